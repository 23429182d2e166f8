#include "base/localtime.h"

#include <date/tz.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qelm {
namespace {

using TMSecs = std::chrono::milliseconds;


// The days and the time of day are taken apart as DecodeDate and DecodeTime
// see them, so a negative date-time (a day before 1899-12-30 with a positive
// fraction) is converted like any other.
TMSecs ToMSecs(TDateTime value) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  const date::sys_days day = date::year{y} / mo / d;
  return day.time_since_epoch() + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{s} +
         TMSecs{ms};
}

TDateTime FromMSecs(TMSecs value) {
  const auto day = date::floor<date::days>(value);
  const date::year_month_day ymd{date::sys_days{day}};
  const date::hh_mm_ss<TMSecs> tod{value - day};
  return EncodeDateTime(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                        static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(tod.hours().count()),
                        static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                        static_cast<int>(tod.subseconds().count()));
}

// The library's current_zone() looks only at the system's setting and keeps
// it; mail dates follow TZ like the rest of the C library does.
const date::time_zone* Zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    try {
      return date::locate_zone(name);
    } catch (const std::exception&) {
      // An unknown name: the system's zone, as the C library does.
    }
  }
  return date::current_zone();
}

}  // namespace

int LocalUTCOffset(TDateTime localTime) {
  const date::local_time<TMSecs> local{ToMSecs(localTime)};
  const date::local_info info = Zone()->get_info(local);
  // In a gap the later rule (summer time) applies, in an overlap the earlier
  // one (also summer time): the clock is read as it showed before the change
  // back, and as it shows after the change forward.
  const date::sys_info& rule = info.result == date::local_info::nonexistent ? info.second : info.first;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(rule.offset).count());
}

TDateTime LocalToUTC(TDateTime localTime) {
  if (localTime == 0) return 0;
  return FromMSecs(ToMSecs(localTime) - std::chrono::minutes{LocalUTCOffset(localTime)});
}

TDateTime UTCToLocal(TDateTime utcTime) {
  if (utcTime == 0) return 0;
  const date::sys_time<TMSecs> utc{ToMSecs(utcTime)};
  const date::sys_info rule = Zone()->get_info(utc);
  return FromMSecs(utc.time_since_epoch() + std::chrono::duration_cast<TMSecs>(rule.offset));
}

}  // namespace qelm
