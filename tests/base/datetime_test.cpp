/*
 * Checks the day numbering of TDateTime and how a time is taken apart.
 */
#include "base/datetime.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace qelm {
namespace {

TEST(DateTimeTest, KnownDays) {
  struct {
    int y, m, d;
    double value;
  } cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {1858, 11, 17, -15018}};
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2 and earlier dates are negative; each value must
  // also decode back to its date.
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.value, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EQELMError);
}

TEST(DateTimeTest, TimeAndWeekday) {
  TDateTime t = EncodeDateTime(2026, 12, 12, 23, 59, 59, 999);
  int h, mi, s, ms;
  DecodeTime(t, h, mi, s, ms);
  // The parts are packed into one number so that a failure shows all four at once.
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 23 * 10000000 + 59 * 100000 + 59 * 1000 + 999);
  EXPECT_EQ(DateOf(t), EncodeDate(2026, 12, 12));
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 12)), 6);  // a Saturday
  // Monday counts as 1: 2026-12-14 comes two days after that Saturday.
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 14)), 1);
  // The ISO text ends at the seconds; the 999 ms are not rounded up.
  EXPECT_EQ(FormatDateTimeISO(t), "2026-12-12 23:59:59");
}

}  // namespace
}  // namespace qelm
