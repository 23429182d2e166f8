#pragma once
// Calendar tasks (events). TBaseTask holds what tasks share with to-dos:
// times, title and description, location, priority, completion, category,
// reminders, custom field values, participants and the calendar. TTask adds
// the all-day and busy flags and the series.
//
// A series is one master row (idParent = its own identifier, holding the
// repeat rule) and one row per further occurrence (idParent = the master).
// Occurrences changed by hand have Repeating 2 and survive a rewrite of the
// series.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "items/calendar.h"
#include "items/category.h"
#include "items/fields.h"
#include "items/fieldsdata.h"
#include "items/item.h"
#include "items/reminder.h"
#include "items/repeat.h"

namespace qelm {

class TBaseTaskList;
class TTaskList;

class TBaseTask : public TQELMItem {
 public:
  TBaseTask(TQELMItemList& list, TItemType itemType);
  ~TBaseTask() override;

  TBaseTaskList& TaskList() const;

  // --- times
  TDateTime StartTime() const { return FStartTime; }
  virtual void SetStartTime(TDateTime value);
  TDateTime EndTime() const { return FEndTime; }
  virtual void SetEndTime(TDateTime value);
  virtual bool AllDay() const = 0;
  virtual void SetAllDay(bool value) = 0;
  virtual TDateTime CalendarStartTime() const { return FStartTime; }
  virtual TDateTime CalendarEndTime() const { return FEndTime; }

  // --- texts
  // The subject, or the first line of the description when it is empty.
  std::string Title() const;
  virtual void SetTitle(const std::string& value);
  // Formatted title and description with link addresses (expanded from the
  // stored link identifiers on first read).
  const std::string& TitleHTML() const { return SubjectHTML(); }
  virtual void SetTitleHTML(const std::string& value);
  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& value);
  const std::string& TextHTML() const;
  virtual void SetTextHTML(const std::string& value);
  const std::string& Location() const { return FLocation; }
  virtual void SetLocation(const std::string& value);
  std::string LocationForMap() const;

  // --- state
  int Priority() const { return FPriority; }
  virtual void SetPriority(int value);
  int Completion() const { return FCompletion; }
  virtual void SetCompletion(int value);
  TDateTime Completed() const { return FCompleted; }
  virtual void SetCompleted(TDateTime value);
  TCategory& Category() const { return *FCategory; }
  int32_t Color() const { return FCategory->Color(); }

  // --- calendar
  // Assigns the list's default calendar when the item has none.
  virtual int32_t idCalendar();
  // The calendar as it is, 0 for none (never assigns one).
  int32_t StoredidCalendar() const { return FidCalendar; }
  virtual void SetidCalendar(int32_t value) = 0;
  TCalendar* Calendar();
  int32_t CalendarColor();
  bool CalendarReadOnly();

  // --- reminders and participants
  // The first reminder, read with the row.
  TReminder& Reminder() const { return *FReminder; }
  // All reminders, loaded on first use.
  TReminderList& Reminders();
  bool HasReminderList() const { return FReminders != nullptr; }
  TParticipantList& Participants();
  bool HasParticipantList() const { return FParticipants != nullptr; }
  std::string OrganizerName() const { return FOrganizerName.empty() ? FOrganizerEMail : FOrganizerName; }
  const std::string& OrganizerEMail() const { return FOrganizerEMail; }
  bool OrganizerCancelled() const { return FOrganizerCancelled; }
  void SetOrganizer(const std::string& name, const std::string& email, bool cancelled);

  // --- custom field values by field position (the enabled fields of the
  // list): read with the value rules of the field's type (yes/no captions,
  // choices, check lists), set normalised (dates that read as none, yes/no
  // as 1 or 0, control characters as blanks).
  std::string GetField(int index) const;
  void SetField(int index, const std::string& value);
  std::string GetFieldByID(int32_t idField) const;
  void SetFieldByID(int32_t idField, const std::string& value);
  void SetFieldByIDHTML(int32_t idField, const std::string& value);
  const std::vector<std::string>& FieldsHTML() const { return FFieldsHTML; }

  // The flags a store clears, so that a store that fails (and is rolled
  // back by the caller) can leave the item as it was: a second store then
  // writes everything again instead of skipping what the rollback undid.
  struct TStoreState {
    bool Modified, UserDataModified, IsStored, ReminderModified;
  };
  TStoreState SaveStoreState() const;
  void RestoreStoreState(const TStoreState& state);

  bool NetworkReadOnly() const override;
  std::string ShortText() const override { return Title(); }
  virtual void AssignTask(const TBaseTask& task, bool fullCopy);

 protected:
  friend class TReminder;
  friend class TReminderList;
  friend class TParticipant;
  friend class TParticipantList;
  friend class TTaskRepeatInfo;
  friend class TBaseTaskList;
  friend class TTaskList;
  // A change that turns a generated occurrence into one changed by hand.
  virtual void SeriesChanged() {}
  // Stamps, marks modified and tells the series; the value was stored.
  void TaskChanged();
  // The description from the Text and Text2 columns.
  void ReadText(TSQL& sql, int textColumn, int text2Column);
  // Sets a formatted value without the read-only test (copies).
  void PutFieldHTML(int index, const std::string& value);

  TDateTime FStartTime = 0, FEndTime = 0;
  std::string FText, FTextHTML;
  bool FTextHTMLLinksLoaded = true;
  std::string FLocation;
  int8_t FPriority = 0;
  int8_t FCompletion = -1;
  TDateTime FCompleted = 0;
  std::unique_ptr<TCategory> FCategory;
  std::unique_ptr<TReminder> FReminder;
  std::vector<std::string> FFields, FFieldsHTML;
  bool FFieldsHTMLLinksLoaded = false;
  std::string FFieldsText;
  // What the stored field data held besides the values shown (fieldsdata.h).
  TFieldsKept FFieldsKept;
  std::unique_ptr<TReminderList> FReminders;
  int32_t FidCalendar = 0;
  TCalendar* FCalendar = nullptr;
  std::unique_ptr<TParticipantList> FParticipants;
  std::string FOrganizerName, FOrganizerEMail;
  bool FOrganizerCancelled = false;
};

class TTaskRepeatInfo : public TRepeatInfo {
 public:
  explicit TTaskRepeatInfo(TBaseTask* owner) : TRepeatInfo(owner) {}
  // Makes the owner the master of a series and writes the rule, the master
  // and one row per further occurrence date (hand-changed rows stay).
  void Store(bool inTransaction) override;
  // Removes the rule and the generated occurrences of the series.
  void Delete(bool inTransaction) override;

 private:
  void StoreSeries(bool inTransaction);
  std::unique_ptr<TTaskList> FTasks;
};

class TTask : public TBaseTask {
 public:
  explicit TTask(TQELMItemList& list);

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // 0 single, 1 generated member of a series, 2 member changed by hand;
  // always 0 without a parent.
  int Repeating() const { return FidParent == 0 ? 0 : FRepeating; }
  void SetRepeating(int value);
  bool AllDay() const override { return FAllDay; }
  void SetAllDay(bool value) override;
  int64_t idContact() const { return FidContact; }
  void SetidContact(int64_t value);
  int32_t idField() const { return FidField; }
  void SetidField(int32_t value);
  const std::string& GoogleMeeting() const { return FGoogleMeeting; }
  void SetGoogleMeeting(const std::string& value);
  // The repeat rule, made on first use (most tasks never have one); not
  // read from the database until Load is called on it.
  TTaskRepeatInfo& RepeatInfo();
  bool HasRepeatInfo() const { return FRepeatInfo != nullptr; }
  // A series master points to itself.
  bool IsSeriesMaster() const { return FidParent != 0 && FidParent == FidItem; }
  bool IsOccurrence() const { return FidParent != 0 && FidParent != FidItem; }
  // Not all-day, at least a full day long, ending on another day.
  bool AsAllDay() const;

  void SetStartTime(TDateTime value) override;
  void SetEndTime(TDateTime value) override;
  void SetidCalendar(int32_t value) override;

  void LoadRecord(TSQL& sql) override;
  void Store(bool inTransaction) override;
  std::string FullText() override;
  void Assign(const TQELMItem& item, bool fullCopy) override;
  // Same start, same end, same title.
  bool IsDuplicateOf(const TQELMItem& other) const override;

 protected:
  void SeriesChanged() override;

 private:
  friend class TTaskRepeatInfo;
  void StoreRows(bool inTransaction, bool insert);
  bool FExclusive = false;
  int8_t FRepeating = 0;
  bool FAllDay = false;
  int64_t FidContact = 0;
  int32_t FidField = 0;
  std::unique_ptr<TTaskRepeatInfo> FRepeatInfo;
  std::string FGoogleMeeting;
};

class TBaseTaskList : public TQELMItemList {
 public:
  TBaseTaskList(TDB& db, TItemType itemType);
  ~TBaseTaskList() override;
  TBaseTask& Get(int index) const { return static_cast<TBaseTask&>(TQELMItemList::Get(index)); }
  // The custom field definitions of the list's kind (loaded with the list).
  TTaskFieldList& Fields() { return *FFields; }
  TCalendarList* Calendars() const { return FCalendars; }
  // Borrowed; tasks forget cached calendars it deletes or clears.
  void SetCalendars(TCalendarList* calendars);
  virtual int32_t DefaultidCalendar() = 0;
  // The read mask of a calendar (asked of the database once per calendar
  // and list).
  virtual uint64_t CalendarAccess(int32_t idCalendar) = 0;
  // Copies the named categories into the items that refer to them.
  void LoadCategories();
  void LoadRecords(TSQL& sql) override;
  virtual TBaseTask& AddNew(TItemType itemType) = 0;

 protected:
  std::unique_ptr<TTaskFieldList> FFields;
  TCalendarList* FCalendars = nullptr;
};

class TTaskList : public TBaseTaskList {
 public:
  // Live tasks, or with deleted the tasks in the trash.
  TTaskList(TDB& db, bool deleted = false);
  TTask& Get(int index) const { return static_cast<TTask&>(TQELMItemList::Get(index)); }
  TTask& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  TBaseTask& AddNew(TItemType itemType) override;

  // The occurrences (and master) of a series, by start.
  void LoadSerie(int64_t idParent);
  void LoadForContactField(int64_t idContact, int32_t idField);
  // Series-aware: each listed task alone, as DeleteTask mode 0.
  void DeleteItems(const std::string& ids, bool toTrash, bool inTransaction) override;
  void Store(bool inTransaction, bool showStatus = false);
  // The database moved every row under oldMaster to newMaster (a master
  // deleted alone); the items of the list follow.
  void SeriesMasterMoved(int64_t oldMaster, int64_t newMaster);

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value);
  int32_t DefaultidCalendar() override;
  void SetDefaultidCalendar(int32_t value);
  uint64_t CalendarAccess(int32_t idCalendar) override;
  int32_t ToDosidCalendar() const { return FToDosidCalendar; }

 private:
  int32_t FDefaultidAccount = 1;
  int32_t FDefaultidCalendar = 0;
  uint64_t FDefaultCalendarAccess = kAllAccess;
  // Read masks of calendars already asked for.
  std::unordered_map<int32_t, uint64_t> FCalendarAccess;
  int32_t FToDosidCalendar = 0;
};

enum TDeleteTaskMode { dtmThisTask = 0, dtmSeries = 2 };

// Deletes one task, or with dtmSeries its whole series, to the trash or for
// good. Deleting a series master alone promotes the earliest remaining
// occurrence to master, inside the same transaction (so a caller deleting
// many tasks in one transaction deletes all of them or none).
void DeleteTask(TTask& task, TDeleteTaskMode mode, bool toTrash, bool inTransaction);
// Makes next the master of master's series in write transaction 1:
// updateOccurrencesSQL (":P0" next, ":P1" master) re-points the rows, and
// next takes the series' repeat rule and the attachments the occurrences
// share. The caller tells its loaded lists (TTaskList::SeriesMasterMoved).
void HandSeriesTo(TDB& db, int64_t master, int64_t next, std::string_view updateOccurrencesSQL);
// The live tasks with the listed identifiers, occurrences before masters.
void DeleteTasks(TDB& db, const std::string& ids, bool toTrash);
// Brings trashed tasks back (Status 0): each listed task, and with a series
// master its trashed occurrences.
void RestoreTasks(TDB& db, const std::string& ids);
// Sets the last change of a stored item to now (inside transaction 1 when
// one is open).
void TouchItem(TDB& db, int64_t idItem);

}  // namespace qelm
