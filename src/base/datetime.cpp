/*
 * Converts between TDateTime values and calendar fields, the system clock and UNIX seconds. Two
 * integer routines do the calendar arithmetic on a day count anchored at the UNIX epoch, and
 * kDelphiEpochFromUnix shifts that count to the TDateTime origin. Decoding goes through
 * TotalMSecs, so every field comes from one whole-millisecond value. Values before the origin
 * carry a negative day with a time counting forward; EncodeDateTime builds them that way, and
 * DecodeDate and DecodeTime take them apart accordingly.
 */
#include "base/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/errors.h"

namespace qelm {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day falls at a year's end. era is the 400-year cycle of
  // 146097 days, and the -399 makes the division round down for negative years.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: the first of March gives 0 and the first of April gives 31, since
  // (153*1+2)/5 is 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // 365 days per year of the cycle, plus a leap day every fourth year, minus one every hundredth.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Corrects for the leap days in the cycle before dividing by 365, so yoe comes out within 0 to
  // 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the following calendar year in the March-based count.
  year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kDelphiEpochFromUnix = -25569;

// The whole milliseconds of a date-time, rounded the way a stored value
// is read back (so 0.99999999 of a day is the next midnight, not 23:59:59.999).
int64_t TotalMSecs(TDateTime value) { return static_cast<int64_t>(std::llround(value * kMSecsPerDay)); }

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An invalid month yields 0, so IsValidDate rejects every day for it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EQELMError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             kDelphiEpochFromUnix);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    throw EQELMError("Invalid argument to time encode");
  // Computed in double from whole milliseconds; 12:00 gives 43200000/86400000 = 0.5.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, msec);
  // Subtracting the time for a negative day produces the layout DecodeDate and DecodeTime expect.
  return date < 0 ? date - time : date + time;
}

// Before 1899-12-30 the day counts backwards while the time of day still
// counts forwards (-1.25 is 1899-12-29 06:00), so the day is the value
// truncated toward zero and the time its unsigned fraction.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days = TotalMSecs(value) / 86400000;
  CivilFromDays(days + kDelphiEpochFromUnix, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  // llabs makes the time of a negative value count forward: -1.25 leaves 21600000 ms, which is
  // 06:00.
  int64_t ms = std::llabs(TotalMSecs(value)) % 86400000;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfTheWeek(TDateTime value) {
  // 1899-12-30 was a Saturday (6).
  int64_t days = static_cast<int64_t>(std::floor(DateOf(value)));
  int64_t dow = ((days + 5) % 7 + 7) % 7;  // 0 = Monday
  return static_cast<int>(dow) + 1;
}

TDateTime DateOf(TDateTime value) { return static_cast<double>(TotalMSecs(value) / 86400000); }

TDateTime TimeOf(TDateTime value) { return value - DateOf(value); }

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  // A leap second reported as 60 is clamped to 59, since EncodeTime rejects 60.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec == 60 ? 59 : local.tm_sec, static_cast<int>(ms % 1000));
}

TDateTime Today() { return DateOf(Now()); }

TDateTime UnixToDateTime(int64_t unixSeconds) {
  // Seconds become a day fraction, and subtracting the negative offset adds 25569 days to reach
  // the TDateTime origin.
  return static_cast<double>(unixSeconds) / 86400.0 - static_cast<double>(kDelphiEpochFromUnix);
}

int64_t DateTimeToUnix(TDateTime value) {
  // Rounds to the nearest whole second, so milliseconds are lost.
  return static_cast<int64_t>(std::llround((value + static_cast<double>(kDelphiEpochFromUnix)) * 86400.0));
}

std::string FormatDateTimeISO(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

std::string FileTimeStamp(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, mi, s, ms);
  char buf[32];
  // Minutes are the finest field, so two stamps within one minute are equal.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d", y, mo, d, h, mi);
  return buf;
}

}  // namespace qelm
