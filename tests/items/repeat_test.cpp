/*
 * These tests check that TRepeatInfo turns a repeat rule into a list of dates: daily, weekly by a
 * weekday mask, monthly by day or by weekday, yearly, and working days. Each rule's dates are
 * compared with dates worked out by hand. Each parametrized case sets the start and the type, runs
 * its own setup, and sets the count last. It then checks that the start and end dates match the
 * first and last dates found. Separate tests cover how an end date, a count and no end bound the
 * list, how the weekday mask follows a moved start, which fields a new start resets, and IncMonth
 * clipping to the end of the month.
 */
#include "items/repeat.h"

#include <gtest/gtest.h>

#include <vector>

#include "env/params.h"

namespace qelm {
namespace {

// Builds a date with no time part.
TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Keeps the first 10 characters of each ISO date, YYYY-MM-DD, so times are ignored and failures
// print readable dates.
std::vector<std::string> Dates(const TRepeatInfo& r) {
  std::vector<std::string> out;
  for (TDateTime t : r.Dates()) out.push_back(FormatDateTimeISO(t).substr(0, 10));
  return out;
}

// A rule starting at start with type, count and the set-up in between.
struct TRuleCase {
  const char* Name;
  TDateTime Start;
  TRepeatType Type;
  int Count;
  // Runs after the start and type are set and before the count; nullptr means no setup.
  void (*Setup)(TRepeatInfo&);
  std::vector<std::string> Expected;
};

// Test names show the case, not the bytes of the struct.
void PrintTo(const TRuleCase& c, std::ostream* os) { *os << c.Name; }

class RepeatCalendarTest : public ::testing::TestWithParam<TRuleCase> {
 protected:
  // One case changes the global WorkDays, so it is reset after every case. By the mask used here
  // (1 for Monday up to 64 for Sunday), 31 = 1|2|4|8|16 means Monday to Friday.
  void TearDown() override { WorkDays = 31; }
};

TEST_P(RepeatCalendarTest, ExpandsToTheHandWorkedDates) {
  const TRuleCase& c = GetParam();
  TRepeatInfo r(nullptr);
  r.SetStartDate(c.Start);
  r.SetRepeatType(c.Type);
  if (c.Setup) c.Setup(r);
  // The count is set last, so it bounds the rule as the setup left it.
  r.SetOccurCount(c.Count);
  EXPECT_EQ(Dates(r), c.Expected);
  // The start moves to the first date found. For example, the case starting on Wednesday
  // 2024-01-03 with Monday|Friday first yields Friday 2024-01-05, and StartDate must then be that
  // date.
  EXPECT_EQ(r.StartDate(), r.GetDate(0));
  EXPECT_EQ(r.EndDate(), r.Dates().back());
}

INSTANTIATE_TEST_SUITE_P(
    Calendars, RepeatCalendarTest,
    ::testing::Values(
        TRuleCase{"DailyEveryOtherDayOverLeapDay", D(2024, 2, 27), rtDaily, 4,
                  [](TRepeatInfo& r) { r.SetNumber(2); },
                  {"2024-02-27", "2024-02-29", "2024-03-02", "2024-03-04"}},
        TRuleCase{"WeeklyEveryOtherWeekMondayAndThursday", D(2024, 1, 1), rtWeekly, 5,
                  [](TRepeatInfo& r) {
                    r.SetNumber(2);
                    // Mondays and Thursdays every other week: 1 and 4 January, then the week of
                    // the 8th is skipped, then the 15th, 18th and 29th.
                    r.SetWeekMask(1 | 8);
                  },
                  {"2024-01-01", "2024-01-04", "2024-01-15", "2024-01-18", "2024-01-29"}},
        TRuleCase{"WeeklyStartingBetweenChosenDays", D(2024, 1, 3), rtWeekly, 3,
                  [](TRepeatInfo& r) { r.SetWeekMask(1 | 16); },
                  {"2024-01-05", "2024-01-08", "2024-01-12"}},
        TRuleCase{"MonthlyOnThe31stClipsToMonthEnds", D(2024, 1, 31), rtMonthly1, 5, nullptr,
                  {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"}},
        TRuleCase{"MonthlyDayAlreadyPassedStartsNextInterval", D(2023, 11, 20), rtMonthly1, 3,
                  [](TRepeatInfo& r) {
                    // Day 10 has already passed when the start is 20 November. With an interval of
                    // two months, the first date is 10 January.
                    r.SetDay(10);
                    r.SetNumber(2);
                    // Each change moves the start to the first date found;
                    // the user sets the start last.
                    r.SetStartDate(D(2023, 11, 20));
                  },
                  {"2024-01-10", "2024-03-10", "2024-05-10"}},
        TRuleCase{"MonthlyLastFriday", D(2024, 1, 1), rtMonthly2, 4,
                  [](TRepeatInfo& r) {
                    // Week number 5 gives the last such weekday. January 2024 has only four
                    // Fridays, so the date is the 26th, while March has five, ending on the 29th.
                    r.SetWeekNumber(5);
                    r.SetWeekDay(5);
                    r.SetStartDate(D(2024, 1, 1));
                  },
                  {"2024-01-26", "2024-02-23", "2024-03-29", "2024-04-26"}},
        TRuleCase{"SecondTuesdayEveryTwoMonths", D(2024, 3, 1), rtMonthly2, 3,
                  [](TRepeatInfo& r) {
                    // The second Tuesday every two months from March: 12 March, 14 May, 9 July.
                    r.SetWeekNumber(2);
                    r.SetWeekDay(2);
                    r.SetNumber(2);
                  },
                  {"2024-03-12", "2024-05-14", "2024-07-09"}},
        TRuleCase{"YearlyOnLeapDay", D(2024, 2, 29), rtYearly1, 5, nullptr,
                  {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
        TRuleCase{"YearlyFourthThursdayOfNovember", D(2023, 1, 1), rtYearly2, 3,
                  [](TRepeatInfo& r) {
                    r.SetMonth(11);
                    r.SetWeekNumber(4);
                    r.SetWeekDay(4);
                    // The start is set again after the setters, since each change moves it to the
                    // first date found.
                    r.SetStartDate(D(2023, 1, 1));
                  },
                  {"2023-11-23", "2024-11-28", "2025-11-27"}},
        TRuleCase{"YearlyDateAlreadyPassed", D(2024, 6, 1), rtYearly1, 2,
                  [](TRepeatInfo& r) {
                    // 15 March has already passed by 1 June 2024, so the first date falls in 2025.
                    r.SetMonth(3);
                    r.SetDay(15);
                  },
                  {"2025-03-15", "2026-03-15"}},
        TRuleCase{"WorkingDaysOverAWeekend", D(2024, 3, 1), rtWorkDays, 4, nullptr,
                  {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06"}},
        TRuleCase{"WorkingDaysFromTheSetting", D(2024, 3, 2), rtWorkDays, 4,
                  [](TRepeatInfo&) { WorkDays = 1 | 4; },
                  {"2024-03-04", "2024-03-06", "2024-03-11", "2024-03-13"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RepeatInfoTest, EndDateLimitsAndSetsTheCount) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2024, 1, 1));
  r.SetRepeatType(rtDaily);
  // The 0.75 of a day in the end time is dropped. The end date is 5 January, and the five days
  // from the 1st to the 5th set both the date count and the occurrence count.
  r.SetEndDate(D(2024, 1, 5) + 0.75);
  EXPECT_EQ(r.RepeatEndType(), retDate);
  EXPECT_EQ(r.EndDate(), D(2024, 1, 5));
  EXPECT_EQ(r.DateCount(), 5);
  EXPECT_EQ(r.OccurCount(), 5);
}

TEST(RepeatInfoTest, EndDateBeforeStartBecomesTenDays) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2024, 1, 10));
  r.SetRepeatType(rtDaily);
  // An end date before the start is replaced by the start plus nine days, giving ten daily dates.
  r.SetEndDate(D(2024, 1, 1));
  EXPECT_EQ(r.EndDate(), D(2024, 1, 19));
  EXPECT_EQ(r.DateCount(), 10);
}

TEST(RepeatInfoTest, RuleEndingOnItsFirstDayHasOneOccurrence) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2024, 1, 10));
  r.SetRepeatType(rtDaily);
  r.SetEndDate(D(2024, 1, 10));
  EXPECT_EQ(r.DateCount(), 1);
}

TEST(RepeatInfoTest, CountIsCappedAndNegativeCountIsZero) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2000, 1, 1));
  r.SetRepeatType(rtDaily);
  // A count of 100000 is capped at 4000 dates. A negative count is kept as 0, giving no dates, and
  // GetDate(0) then returns 0.
  r.SetOccurCount(100000);
  EXPECT_EQ(r.DateCount(), 4000);
  r.SetOccurCount(-5);
  EXPECT_EQ(r.OccurCount(), 0);
  EXPECT_EQ(r.DateCount(), 0);
  EXPECT_EQ(r.GetDate(0), 0);
}

TEST(RepeatInfoTest, NoEndStopsAtTheHorizon) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2024, 1, 1));
  r.SetRepeatType(rtYearly1);
  r.SetRepeatEndType(retNoEnd);
  // Twenty years from today bound a rule without end.
  EXPECT_GT(r.DateCount(), 15);
  EXPECT_LT(r.DateCount(), 30);
  EXPECT_EQ(r.OccurCount(), r.DateCount());
}

TEST(RepeatInfoTest, MovingTheStartRotatesTheWeekdays) {
  TRepeatInfo r(nullptr);
  r.SetStartDate(D(2024, 1, 1));  // Monday
  r.SetRepeatType(rtWeekly);
  r.SetWeekMask(1 | 4);  // Monday, Wednesday
  // The mask keeps the same day offsets from the start, not the same weekdays.
  r.SetStartDate(D(2024, 1, 2));  // one day later: Tuesday, Thursday
  EXPECT_EQ(r.WeekMask(), 2 | 8);
  r.SetStartDate(D(2023, 12, 31));  // two days back: Sunday, Tuesday
  EXPECT_EQ(r.WeekMask(), 64 | 2);
}

TEST(RepeatInfoTest, ResetTakesTheFieldsFromTheStart) {
  TRepeatInfo r(nullptr);
  // 23 lies in days 22 to 28, which makes it the fourth Thursday. The interval number resets to 1.
  r.SetStartDate(D(2024, 5, 23));  // Thursday, fourth in the month
  EXPECT_EQ(r.Day(), 23);
  EXPECT_EQ(r.WeekMask(), 8);
  EXPECT_EQ(r.WeekNumber(), 4);
  EXPECT_EQ(r.WeekDay(), 4);
  EXPECT_EQ(r.Month(), 5);
  EXPECT_EQ(r.Number(), 1);
}

TEST(RepeatInfoTest, IncMonthClipsToTheMonthEnd) {
  // The day is clipped to the end of the target month: 31 January gives 29 February in 2024 and 28
  // February in 2023. Going backwards clips the same way, and December rolls over into the next
  // year.
  EXPECT_EQ(IncMonth(D(2024, 1, 31), 1), D(2024, 2, 29));
  EXPECT_EQ(IncMonth(D(2023, 1, 31), 1), D(2023, 2, 28));
  EXPECT_EQ(IncMonth(D(2024, 3, 31), -1), D(2024, 2, 29));
  EXPECT_EQ(IncMonth(D(2024, 12, 15), 1), D(2025, 1, 15));
}

}  // namespace
}  // namespace qelm
