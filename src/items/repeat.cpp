/*
 * Expands a repeat rule into its occurrence dates and keeps the rule's row in the RepeatInfo
 * table. Each rule setter stores its field and goes through RuleChanged, which calls CalcDates and
 * stamps the owner's last change. CalcDates finds the first date with FirstOnOrAfter, then steps
 * with NextAfter until the occurrence limit or a horizon is reached, and writes the first date,
 * last date and count back into the rule. Load, Store and Delete reach the database through the
 * owner's list, so they need a non-null owner.
 */
#include "items/repeat.h"

#include <algorithm>
#include <cmath>

#include "env/params.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "items/task.h"

namespace qelm {
namespace {

// Upper bound on the dates of one series, whatever OccurCount asks for.
constexpr int kMaxOccurrences = 4000;

TDateTime WholeDay(TDateTime v) { return std::floor(v); }

// The n-th weekday w (1 = Monday) of the month starting at first; n = 5 is
// the last one of the month.
TDateTime NthWeekday(int year, int month, int n, int w) {
  TDateTime f = EncodeDate(year, month, 1);
  int d = DayOfTheWeek(f);
  // Example: a month starting on a Wednesday (d = 3), first Monday (n = 1, w = 1): 7 + 1 + 7 - 7 -
  // 3 = 5, so the 6th. With n = 5 the offset is 33, past a 31-day month, and the check below steps
  // back one week to the 27th, the last Monday.
  TDateTime candidate = f + (7 * n + w + (w < d ? 7 : 0) - 7) - d;
  int cy, cm, cd;
  DecodeDate(candidate, cy, cm, cd);
  if (cm != month) candidate -= 7;
  return candidate;
}

}  // namespace

TDateTime IncMonth(TDateTime date, int months) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  int total = y * 12 + (m - 1) + months;
  int ny = total / 12;
  int nm = total % 12 + 1;
  // The month count runs from year 0; a negative total has no valid year, so the date is returned
  // unchanged.
  if (total < 0) return date;  // before year 0: leave the date as it is
  // Example: January 31 plus one month gives February 28, or the 29th in a leap year.
  int nd = std::min(d, DaysInMonth(ny, nm));
  return EncodeDate(ny, nm, nd) + TimeOf(date);
}

TRepeatInfo::TRepeatInfo(TBaseTask* owner) : FParent(owner) {
  FOccurCount = 10;
  Reset();
}

TDB& TRepeatInfo::DB() const { return FParent->List().DB(); }

TDateTime TRepeatInfo::GetDate(int index) const { return index >= 0 && index < DateCount() ? FDates[index] : 0; }

void TRepeatInfo::RuleChanged() {
  CalcDates();
  if (FParent) FParent->SetLastChanged(Now());
}

void TRepeatInfo::Reset() {
  TDateTime s = FStartDate > 0 ? FStartDate : Today();
  int y, m, d;
  DecodeDate(s, y, m, d);
  FNumber = 1;
  FDay = d;
  FWeekMask = WeekdayBit(s);
  // Days 1-7 give week 1, days 29-31 give 5, which NthWeekday reads as the last such weekday of
  // the month.
  FWeekNumber = (d - 1) / 7 + 1;
  FWeekDay = DayOfTheWeek(s);
  FMonth = m;
  FRegenerate = 0;
  CalcDates();
}

void TRepeatInfo::SetStartDate(TDateTime value) {
  value = WholeDay(value);
  if (value == FStartDate) return;
  if (FStartDate != 0) {
    // Keep the chosen weekdays at the same distance from the start.
    int shift = static_cast<int>(value - FStartDate) % 7;
    if (shift < 0) shift += 7;
    int mask = FWeekMask & 0x7F;
    FWeekMask = ((mask << shift) | (mask >> (7 - shift))) & 0x7F;
    FStartDate = value;
    RuleChanged();
  } else {
    FStartDate = value;
    // No start date before: all rule fields are derived from the new date instead of shifted.
    Reset();
  }
}

void TRepeatInfo::SetRepeatType(TRepeatType value) {
  if (value == FRepeatType) return;
  FRepeatType = value;
  Reset();
  // Reset has already recalculated, so the owner is stamped directly rather than through
  // RuleChanged.
  if (FParent) FParent->SetLastChanged(Now());
}

void TRepeatInfo::SetRepeatEndType(TRepeatEndType value) {
  if (value == FRepeatEndType) return;
  FRepeatEndType = value;
  RuleChanged();
}

void TRepeatInfo::SetOccurCount(int32_t value) {
  // Unlike the macro setters this always recalculates, even for an unchanged value, and it
  // switches the end type to a count.
  FOccurCount = value;
  FRepeatEndType = retOccurrence;
  RuleChanged();
}

void TRepeatInfo::SetEndDate(TDateTime value) {
  FEndDate = WholeDay(value);
  FRepeatEndType = retDate;
  RuleChanged();
}

// The generated setters return early on an unchanged value, leaving the dates and the owner's
// stamp untouched.
#define QELM_RULE_SETTER(Name, Field, Type) \
  void TRepeatInfo::Set##Name(Type value) { \
    if (value == Field) return;             \
    Field = value;                          \
    RuleChanged();                          \
  }
QELM_RULE_SETTER(Number, FNumber, int)
QELM_RULE_SETTER(Day, FDay, int)
QELM_RULE_SETTER(WeekMask, FWeekMask, int)
QELM_RULE_SETTER(WeekNumber, FWeekNumber, int)
QELM_RULE_SETTER(WeekDay, FWeekDay, int)
QELM_RULE_SETTER(Month, FMonth, int)
QELM_RULE_SETTER(Regenerate, FRegenerate, int32_t)
#undef QELM_RULE_SETTER

void TRepeatInfo::Assign(const TRepeatInfo& other) {
  // The owner and the dates are not copied; the dates are recalculated from the copied fields and
  // the owner is not stamped.
  FStartDate = other.FStartDate;
  FRepeatType = other.FRepeatType;
  FRepeatEndType = other.FRepeatEndType;
  FOccurCount = other.FOccurCount;
  FEndDate = other.FEndDate;
  FNumber = other.FNumber;
  FDay = other.FDay;
  FWeekMask = other.FWeekMask;
  FWeekNumber = other.FWeekNumber;
  FWeekDay = other.FWeekDay;
  FMonth = other.FMonth;
  FRegenerate = other.FRegenerate;
  CalcDates();
}

TDateTime TRepeatInfo::FirstOnOrAfter(TDateTime x) const {
  if (Regenerating()) return x;
  try {
    int y, m, d;
    DecodeDate(x, y, m, d);
    switch (FRepeatType) {
      case rtDaily:
        return x;
      case rtWeekly:
      case rtWorkDays: {
        // An empty mask matches no day in the seven-day scan, so x is returned as it is.
        int mask = FRepeatType == rtWeekly ? FWeekMask : WorkDays;
        for (int i = 0; i < 7; ++i)
          if (mask & WeekdayBit(x + i)) return x + i;
        return x;
      }
      case rtMonthly1: {
        int my = y, mm = m;
        // Once the rule's day has passed in x's month, the date moves on by Number months, not
        // one. Example: day 10, x on the 20th, Number 2 gives the 10th two months later.
        if (FDay < d) {
          TDateTime later = IncMonth(EncodeDate(y, m, 1), FNumber);
          int ld;
          DecodeDate(later, my, mm, ld);
        }
        // The day is clipped to the month's length, so day 31 falls on April 30.
        return EncodeDate(my, mm, std::min(FDay, DaysInMonth(my, mm)));
      }
      case rtMonthly2: {
        TDateTime c = NthWeekday(y, m, FWeekNumber, FWeekDay);
        if (c < x) {
          TDateTime next = IncMonth(EncodeDate(y, m, 1), 1);
          int ny, nm, nd;
          DecodeDate(next, ny, nm, nd);
          c = NthWeekday(ny, nm, FWeekNumber, FWeekDay);
        }
        return c;
      }
      case rtYearly1: {
        TDateTime c = EncodeDate(y, FMonth, std::min(FDay, DaysInMonth(y, FMonth)));
        if (c < x) c = EncodeDate(y + 1, FMonth, std::min(FDay, DaysInMonth(y + 1, FMonth)));
        return c;
      }
      case rtYearly2: {
        TDateTime c = NthWeekday(y, FMonth, FWeekNumber, FWeekDay);
        if (c < x) c = NthWeekday(y + 1, FMonth, FWeekNumber, FWeekDay);
        return c;
      }
    }
  } catch (const std::exception&) {
    // A rule field out of range (a month 13 read from a damaged row): the
    // date stands as it is.
  }
  return x;
}

TDateTime TRepeatInfo::NextAfter(TDateTime x) const {
  switch (FRepeatType) {
    case rtDaily:
      return x + FNumber;
    case rtMonthly1:
      // IncMonth may clip the day, and FirstOnOrAfter applies Day again. Example: Day 31 goes
      // January 31, February 28, then March 28 is lifted back to March 31.
      return FirstOnOrAfter(IncMonth(x, FNumber));
    case rtMonthly2: {
      int y, m, d;
      DecodeDate(x, y, m, d);
      return FirstOnOrAfter(IncMonth(EncodeDate(y, m, 1), FNumber));
    }
    case rtYearly1:
    case rtYearly2:
      // Going back 31 days from the same day in the target year lets FirstOnOrAfter find a yearly
      // date that falls earlier in that year's month, such as a last Monday of a month that moves
      // from the 31st to the 26th.
      return FirstOnOrAfter(IncMonth(x, 12 * FNumber) - 31);
    case rtWeekly:
    case rtWorkDays: {
      TDateTime r = FirstOnOrAfter(x + 1);
      // A result on the same or an earlier weekday has wrapped into the next week, so Number - 1
      // further weeks are added. Example: a Monday and Thursday mask with Number 2 goes Monday,
      // Thursday, then the Monday two weeks later.
      if (DayOfTheWeek(r) <= DayOfTheWeek(x)) r += 7 * (FNumber - 1);
      return r;
    }
  }
  // An unknown type yields 0, which CalcDates treats as a rule that cannot move on.
  return 0;
}

void TRepeatInfo::CalcDates() {
  FDates.clear();
  // A zero start is raised to day 1 so the expansion has a base; the guard on FStartDate below
  // keeps it at 0.
  TDateTime s = FStartDate > 1 ? FStartDate : 1;
  TDateTime a = FirstOnOrAfter(s);
  // Horizon: 130 years after the first date, but no more than 20 years ahead of today.
  TDateTime c = std::min(IncMonth(a, 1560), IncMonth(Today(), 240));
  if (FRepeatEndType == retOccurrence && FOccurCount < 0) FOccurCount = 0;
  // An end date before the start is replaced by the start plus nine days.
  if (FRepeatEndType == retDate && FEndDate < FStartDate) FEndDate = FStartDate + 9;
  int limit = kMaxOccurrences;
  if (FRepeatEndType == retDate) c = std::min(c, FEndDate);
  if (FRepeatEndType == retOccurrence) limit = std::min(FOccurCount, kMaxOccurrences);
  // The end date itself is a day of the series: a rule that ends on its
  // first day has that one occurrence.
  if (a != 0 && limit != 0 && a <= c) {
    for (;;) {
      FDates.push_back(a);
      if (static_cast<int>(FDates.size()) >= limit) break;
      TDateTime next = NextAfter(a);
      // A rule that cannot move on (an empty or broken rule) stops here
      // instead of repeating one day.
      if (next <= a) break;
      a = next;
      if (a > c) break;
    }
  }
  // The start date moves to the first real occurrence. Example: a Tuesday start with a Monday-only
  // weekly mask becomes the following Monday.
  if (!FDates.empty() && FStartDate != 0) FStartDate = FDates.front();
  // Whichever of end date and count does not end the series is derived from the dates; with
  // retNoEnd both are.
  if (FRepeatEndType != retDate) FEndDate = FDates.empty() ? FStartDate : FDates.back();
  if (FRepeatEndType != retOccurrence) FOccurCount = static_cast<int32_t>(FDates.size());
}

std::string TRepeatInfo::ToString() const {
  // Index 0 is Monday, matching bit 0 of WeekMask; the clamps below keep damaged fields inside
  // both tables.
  static const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  static const char* kNth[] = {"first", "second", "third", "fourth", "last"};
  auto every = [&](const char* unit) {
    return FNumber <= 1 ? std::string("Every ") + unit : "Every " + std::to_string(FNumber) + " " + unit + "s";
  };
  std::string s;
  switch (FRepeatType) {
    case rtDaily:
      s = every("day");
      break;
    case rtWeekly: {
      s = every("week") + " on";
      for (int i = 0; i < 7; ++i)
        if (FWeekMask & (1 << i)) s += std::string(" ") + kDays[i];
      break;
    }
    case rtMonthly1:
      s = every("month") + " on day " + std::to_string(FDay);
      break;
    case rtMonthly2:
      s = every("month") + " on the " + kNth[std::clamp(FWeekNumber, 1, 5) - 1] + " " +
          kDays[std::clamp(FWeekDay, 1, 7) - 1];
      break;
    case rtYearly1:
      s = every("year") + " on " + std::to_string(FDay) + "." + std::to_string(FMonth) + ".";
      break;
    case rtYearly2:
      s = every("year") + " on the " + kNth[std::clamp(FWeekNumber, 1, 5) - 1] + " " +
          kDays[std::clamp(FWeekDay, 1, 7) - 1] + " of month " + std::to_string(FMonth);
      break;
    case rtWorkDays:
      s = "Every working day";
      break;
  }
  if (FRepeatEndType == retOccurrence) s += ", " + std::to_string(FOccurCount) + " times";
  // The first ten characters of the ISO form are the date without its time.
  if (FRepeatEndType == retDate) s += ", until " + FormatDateTimeISO(FEndDate).substr(0, 10);
  return s;
}

// ---------------------------------------------------------------------------
// Database

void TRepeatInfo::Load() {
  TSQL& sql = DB().PrepareReadSQL(
      "select StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,WeekNumber,NWeekDay,NMonth,"
      "Regenerate from RepeatInfo where idTask=:P0");
  sql.Params(0).SetInt64(FParent->idItem());
  sql.ExecQuery();
  if (sql.Eof()) {
    // No row means no rule; the other fields keep their values.
    FStartDate = 0;
  } else {
    FStartDate = sql.Fields(0).AsDateTime();
    // The stored types are clamped into their enum ranges, and Number is kept at 1 or more so
    // daily steps always advance.
    FRepeatType = static_cast<TRepeatType>(std::clamp(sql.Fields(1).AsInteger(), 0, 6));
    FRepeatEndType = static_cast<TRepeatEndType>(std::clamp(sql.Fields(2).AsInteger(), 0, 2));
    FOccurCount = sql.Fields(3).AsInteger();
    FEndDate = sql.Fields(4).AsDateTime();
    FNumber = std::max(sql.Fields(5).AsInteger(), 1);
    FDay = sql.Fields(6).AsInteger();
    FWeekMask = sql.Fields(7).AsInteger();
    FWeekNumber = sql.Fields(8).AsInteger();
    FWeekDay = sql.Fields(9).AsInteger();
    FMonth = sql.Fields(10).AsInteger();
    FRegenerate = sql.Fields(11).AsInteger();
  }
  sql.Close();
  if (FStartDate != 0) CalcDates();
}

void TRepeatInfo::StoreInfo() {
  // A rule without a start date takes the owner's start time, else its end time; SetStartDate then
  // derives the rule fields through Reset.
  if (FStartDate == 0) SetStartDate(FParent->StartTime() != 0 ? FParent->StartTime() : FParent->EndTime());
  auto bind = [&](TSQL& q) {
    q.Params(0).SetDateTime(FStartDate);
    q.Params(1).SetInteger(FRepeatType);
    q.Params(2).SetInteger(FRepeatEndType);
    q.Params(3).SetInteger(FOccurCount);
    q.Params(4).SetDateTime(FEndDate);
    q.Params(5).SetInteger(FNumber);
    q.Params(6).SetInteger(FDay);
    q.Params(7).SetInteger(FWeekMask);
    q.Params(8).SetInteger(FWeekNumber);
    q.Params(9).SetInteger(FWeekDay);
    q.Params(10).SetInteger(FMonth);
    q.Params(11).SetInteger(FRegenerate);
    // The parameter order is the same in both statements, with idTask last, so one binder serves
    // both the update and the insert.
    q.Params(12).SetInt64(FParent->idItem());
  };
  UpdateOrInsert(
      DB(),
      "update RepeatInfo set StartDate=:P0,RepeatType=:P1,RepeatEndType=:P2,OccurCount=:P3,EndDate=:P4,Number=:P5,"
      "NDay=:P6,WeekMask=:P7,WeekNumber=:P8,NWeekDay=:P9,NMonth=:P10,Regenerate=:P11 where idTask=:P12",
      "insert into RepeatInfo (StartDate,RepeatType,RepeatEndType,OccurCount,EndDate,Number,NDay,WeekMask,"
      "WeekNumber,NWeekDay,NMonth,Regenerate,idTask) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,"
      ":P12)",
      bind);
}

void TRepeatInfo::Store(bool inTransaction) {
  // A transaction is opened and committed only when the caller is not already inside one.
  if (!inTransaction) DB().StartTransaction(1);
  StoreInfo();
  if (!inTransaction) DB().CommitTransaction(1);
}

void TRepeatInfo::Delete(bool inTransaction) {
  if (FParent && FParent->idItem() != 0 &&
      DB().ReadFieldAsInt64("select idTask from RepeatInfo where idTask=:P0", FParent->idItem()) != -1) {
    DB().ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", FParent->idItem(), inTransaction);
    FParent->SetLastChanged(Now());
  }
  // The rule is cleared in memory even when there was no row to delete.
  FStartDate = 0;
  FDates.clear();
}

}  // namespace qelm
