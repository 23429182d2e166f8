#pragma once
// Calendars (kind itCalendar, 32-bit identifiers): every task lies in one.
// A calendar belongs to a calendar account (1 = the local account). The
// stored ReadOnly column is coded: for account 1 a negative value means
// read-only and a positive one the calendar type; for other accounts any
// non-zero value means read-only.
#include <cstdint>
#include <string>

#include "items/item.h"

namespace qelm {

enum TCalendarType : uint8_t { ctTasks = 0, ctBirthdays = 1, ctToDos = 2, ctSubscription = 3 };

class TCalendarList;

class TCalendar : public TQELMItem {
 public:
  explicit TCalendar(TQELMItemList& list);

  int32_t idAccount() const { return FidAccount; }
  void SetidAccount(int32_t value);
  std::string Name() const;
  void SetName(const std::string& value) { SetSubject(value); }
  int32_t Color() const { return FColor; }
  void SetColor(int32_t value);
  bool CalendarReadOnly() const { return FReadOnly; }
  void SetCalendarReadOnly(bool value);
  bool Selected() const { return FSelected; }
  void SetSelected(bool value);
  TCalendarType CalendarType() const { return FType; }
  // Only ordinary and subscription calendars can be chosen.
  void SetCalendarType(TCalendarType value);
  int32_t ReminderMinutesBefore() const { return FReminderMinutesBefore; }
  void SetReminderMinutesBefore(int32_t value);
  bool DisableReminders() const { return FDisableReminders; }
  void SetDisableReminders(bool value);

  bool NetworkReadOnly() const override;
  void LoadRecord(TSQL& sql) override;
  void Store(bool inTransaction) override;
  std::string FullText() override { return Name(); }
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TCalendarList;
  void StoreRows(bool inTransaction);
  int32_t FidAccount = 1;
  int32_t FColor;
  bool FReadOnly = false;
  bool FSelected = true;
  TCalendarType FType = ctTasks;
  int32_t FReminderMinutesBefore = -1;
  bool FDisableReminders = false;
};

class TCalendarList : public TQELMItemList {
 public:
  explicit TCalendarList(TDB& db);
  TCalendar& Get(int index) const { return static_cast<TCalendar&>(TQELMItemList::Get(index)); }
  TCalendar& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  void LoadRecords(TSQL& sql) override;
  // Calendars by identifier ("select ... where idCalendar in(...)").
  void Load(const std::string& ids) override;
  // The calendars of an account, which becomes the default account.
  void LoadAccount(int32_t idAccount);
  int IndexOfCalendar(const std::string& name) const;
  TCalendar* FindCalendar(const std::string& name) const;
  void Store(bool inTransaction);

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value) { FDefaultidAccount = value; }
  const std::string& NewName() const { return FNewName; }

 private:
  int32_t FDefaultidAccount = 1;
  std::string FNewName;
};

// The first writable ordinary calendar of the account (all accounts for 0),
// made and stored when there is none.
int32_t DefaultCalendar(TDB& db, int32_t idAccount, bool inTransaction);
// The special calendars of the local account, made when missing.
int32_t BirthdaysCalendar(TDB& db, bool inTransaction);
int32_t ToDosCalendar(TDB& db, bool inTransaction);

}  // namespace qelm
