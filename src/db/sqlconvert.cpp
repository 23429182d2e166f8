/*
 * Stateless helpers the statement code calls while converting between engine message buffers and
 * program values: text cleanup, column buffer sizes, dates and times, and scaled decimals.
 */
#include "db/sqlconvert.h"

#include <cctype>
#include <cmath>

namespace qelm::sqlconv {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

unsigned FixedLength(int type) {
  switch (type) {
    case kSQLShort: return 2;
    case kSQLLong: return 4;
    case kSQLInt64: return 8;
    case kSQLFloat: return 4;
    case kSQLDouble: return 8;
    case kSQLTimestamp: return 8;
    case kSQLDate: return 4;
    case kSQLTime: return 4;
    case kSQLBlob: return 8;
    case kSQLBoolean: return 1;
    default: return 0;
  }
}

// TDateTime <-> ISC_TIMESTAMP. Before 1899-12-30 a TDateTime counts the days
// backwards but the time of day forwards, so the fraction is taken unsigned.
void ToTimestamp(TDateTime value, ISC_DATE& date, ISC_TIME& time) {
  double whole = std::trunc(value);
  // The fraction is rounded to whole 1/10000 s: for -1.25 whole is -1 and units 216000000.
  int64_t units = std::llround(std::fabs(value - whole) * kTimeUnitsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a full day, for example 0.99999999999 gives 864000000 units; the day then
  // moves one step away from zero.
  if (units >= kTimeUnitsPerDay) {
    units -= kTimeUnitsPerDay;
    days += value >= 0 ? 1 : -1;
  }
  date = static_cast<ISC_DATE>(days + kFirebirdDateOffset);
  time = static_cast<ISC_TIME>(units);
}

TDateTime FromTimestamp(ISC_DATE date, ISC_TIME time) {
  double days = static_cast<double>(date) - kFirebirdDateOffset;
  double frac = static_cast<double>(time) / kTimeUnitsPerDay;
  // For negative days the fraction is subtracted, so ToTimestamp's -1.25 comes back unchanged.
  return days >= 0 ? days + frac : days - frac;
}

double Pow10(int n) {
  double r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

std::string FormatScaled(int64_t value, int scale) {
  if (scale >= 0) return std::to_string(value);
  size_t digits = static_cast<size_t>(-scale);
  bool neg = value < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 from overflowing.
  uint64_t magnitude = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string s = std::to_string(magnitude);
  while (s.size() <= digits) s.insert(s.begin(), '0');
  s.insert(s.end() - static_cast<std::ptrdiff_t>(digits), '.');
  return neg ? "-" + s : s;
}

}  // namespace qelm::sqlconv
