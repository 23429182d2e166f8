#pragma once
// TRepeatInfo: the repeat rule of a series (one RepeatInfo row, keyed by
// the master's identifier) and the occurrence dates it expands to. The
// dates are recomputed after every change of the rule; a start date of 0
// means the item has no rule.
//
// Weekdays: 1 = Monday ... 7 = Sunday; in WeekMask bit 0 is Monday. The
// working days of rtWorkDays come from the WorkDays setting.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TBaseTask;
class TDB;

enum TRepeatType : uint8_t { rtDaily, rtWeekly, rtMonthly1, rtMonthly2, rtYearly1, rtYearly2, rtWorkDays };
enum TRepeatEndType : uint8_t { retOccurrence, retDate, retNoEnd };

// The same day of the month months later (earlier for a negative count),
// clipped to the last day of a shorter month; the time of day is kept.
TDateTime IncMonth(TDateTime date, int months);

class TRepeatInfo {
 public:
  // owner may be null for a free-standing rule (previews, tests).
  explicit TRepeatInfo(TBaseTask* owner);
  virtual ~TRepeatInfo() = default;

  TBaseTask* Owner() const { return FParent; }

  TDateTime StartDate() const { return FStartDate; }
  void SetStartDate(TDateTime value);
  TRepeatType RepeatType() const { return FRepeatType; }
  void SetRepeatType(TRepeatType value);
  TRepeatEndType RepeatEndType() const { return FRepeatEndType; }
  void SetRepeatEndType(TRepeatEndType value);
  int32_t OccurCount() const { return FOccurCount; }
  void SetOccurCount(int32_t value);
  TDateTime EndDate() const { return FEndDate; }
  void SetEndDate(TDateTime value);
  int Number() const { return FNumber; }
  void SetNumber(int value);
  int Day() const { return FDay; }
  void SetDay(int value);
  int WeekMask() const { return FWeekMask; }
  void SetWeekMask(int value);
  int WeekNumber() const { return FWeekNumber; }
  void SetWeekNumber(int value);
  int WeekDay() const { return FWeekDay; }
  void SetWeekDay(int value);
  int Month() const { return FMonth; }
  void SetMonth(int value);
  int32_t Regenerate() const { return FRegenerate; }
  void SetRegenerate(int32_t value);

  bool HasRule() const { return FStartDate != 0; }
  // No rule: start date 0, no dates.
  void ClearRule() {
    FStartDate = 0;
    FDates.clear();
  }
  const std::vector<TDateTime>& Dates() const { return FDates; }
  int DateCount() const { return static_cast<int>(FDates.size()); }
  // The index-th occurrence, 0 outside the list.
  TDateTime GetDate(int index) const;

  // Number 1 and day, week, weekday and month taken from the start date.
  void Reset();
  // The rule fields of another rule; dates recomputed.
  void Assign(const TRepeatInfo& other);

  // Database: the owner's RepeatInfo row.
  virtual void Load();
  virtual void Store(bool inTransaction);
  virtual void Delete(bool inTransaction);
  // Writes the row (update, else insert) in the caller's transaction.
  void StoreInfo();

  // A readable description of the rule.
  std::string ToString() const;

  // The dates of the rule (public for previews; normally kept current).
  void CalcDates();

 protected:
  TDateTime FirstOnOrAfter(TDateTime x) const;
  TDateTime NextAfter(TDateTime x) const;
  // After a change: recompute and stamp the owner.
  void RuleChanged();
  TDB& DB() const;
  // Regenerating to-dos repeat from their completion, not on fixed dates.
  virtual bool Regenerating() const { return false; }

  TBaseTask* FParent;
  TDateTime FStartDate = 0;
  TRepeatType FRepeatType = rtDaily;
  TRepeatEndType FRepeatEndType = retOccurrence;
  int32_t FOccurCount = 10;
  TDateTime FEndDate = 0;
  int FNumber = 1;
  int FDay = 1;
  int FWeekMask = 1;
  int FWeekNumber = 1;
  int FWeekDay = 1;
  int FMonth = 1;
  int32_t FRegenerate = 0;
  std::vector<TDateTime> FDates;
};

// The weekday of a date as a bit of a week mask (Monday = bit 0).
inline int WeekdayBit(TDateTime date) { return 1 << (DayOfTheWeek(date) - 1); }

}  // namespace qelm
