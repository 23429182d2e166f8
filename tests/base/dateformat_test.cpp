/*
 * Tests deriving the program's date formats from the locale's short format, and writing dates with
 * such patterns.
 */
#include "base/dateformat.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

TEST(DateFormatTest, TwoDigitYearsBecomeFourAndDayMonthDropsTheYear) {
  struct TCase {
    const char* Locale;
    const char* Short;
    const char* DayMonth;
  } cases[] = {
      {"dd.mm.yy", "dd.mm.yyyy", "dd.mm"},
      {"mm/dd/yy", "mm/dd/yyyy", "mm/dd"},
      {"yyyy-mm-dd", "yyyy-mm-dd", "mm-dd"},
      {"d/m/yyyy", "d/m/yyyy", "d/m"},
      {"yy.mm.dd", "yyyy.mm.dd", "mm.dd"},
  };
  // A yy year becomes yyyy, and the day-month format drops the year together with the separator
  // beside it, whether the year comes first or last.
  for (const auto& c : cases) {
    std::string shortFormat, dayMonth;
    AdjustDateFormats(c.Locale, shortFormat, dayMonth);
    EXPECT_EQ(shortFormat, c.Short) << c.Locale;
    EXPECT_EQ(dayMonth, c.DayMonth) << c.Locale;
  }
}

TEST(DateFormatTest, FormatsFieldsAndLiterals) {
  TDateTime t = EncodeDateTime(2024, 3, 7, 9, 5, 2);
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", t), "07.03.2024");
  // Single d and m print without a leading zero and yy prints the last two digits: 2024-03-07
  // gives 7/3/24.
  EXPECT_EQ(FormatDateTime("d/m/yy", t), "7/3/24");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", t), "09:05:02");
  EXPECT_EQ(FormatDateTime("h:mm", t), "9:05");  // minutes after an hour
  // Text in double quotes is printed as it stands.
  EXPECT_EQ(FormatDateTime("yyyy\"y\" dd", t), "2024y 07");
  EXPECT_EQ(FormatDateTime("dd.mm", EncodeDate(1900, 12, 24)), "24.12");
}

}  // namespace
}  // namespace qelm
