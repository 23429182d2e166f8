#pragma once
// To-dos (itToDo) and to-do lists (itToDoList).
//
// A to-do shares times, texts, priority, completion, category, reminders,
// participants and custom field values with calendar tasks (TBaseTask,
// task.h) and adds: its to-do list, a parent to-do (trees inside a list),
// assigned contacts, a place in the calendar (ShowInSchedule), a due date
// that floats forward while the to-do is open, a follow-up mail and a repeat
// rule. Custom field values are stored with the FieldsData encoding of
// fieldsdata.h, split at 1000 bytes.
//
// To-do lists are tree records (treeinfo.h). Deleting a list to the trash
// trashes its to-dos and keeps the list while it holds any.
//
// Stores run in write transaction 1 (their own unless inTransaction); the
// default to-do list and field definition changes a store needs are made and
// committed before its own transaction. On failure nothing of the store is
// committed, the to-dos keep the flags they had (a second store after the
// caller's rollback writes everything again) and the exception propagates.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/assignees.h"
#include "items/repeat.h"
#include "items/task.h"
#include "items/treeinfo.h"

namespace qelm {

class TToDoList;

// A to-do's repeat rule; with Regenerate above 0 the next date is counted
// from the completion instead of from fixed dates.
class TToDoRepeatInfo : public TRepeatInfo {
 public:
  explicit TToDoRepeatInfo(TBaseTask* owner) : TRepeatInfo(owner) {}

 protected:
  bool Regenerating() const override { return FRegenerate > 0; }
};

class TToDo : public TBaseTask {
 public:
  explicit TToDo(TQELMItemList& list);

  TToDoList& ToDoList() const;

  int32_t idList() const { return FidList; }
  // Takes the list's read mask as the to-do's access.
  void SetidList(int32_t value);
  // Moves into the new parent's list when the parent is loaded.
  void SetidParent(int64_t value) override;
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  bool ShowInSchedule() const { return FShowInSchedule; }
  // Refused without start and end.
  void SetShowInSchedule(bool value);
  bool Floating() const { return FFloating; }
  // Refused without an end; the due date floats at once.
  void SetFloating(bool value);
  int64_t FollowUpID() const { return FFollowUpID; }
  void SetFollowUpID(int64_t value);

  // The day the to-do is due: an end at midnight means the day before.
  TDateTime DueDate() const;
  void SetDueDate(TDateTime value);
  bool AllDay() const override;
  void SetAllDay(bool value) override;
  TDateTime CalendarStartTime() const override;
  TDateTime CalendarEndTime() const override;
  void SetStartTime(TDateTime value) override;
  void SetEndTime(TDateTime value) override;
  void SetCompletion(int value) override;
  // Only remembered: a to-do's access does not follow a calendar.
  void SetidCalendar(int32_t value) override { FidCalendar = value; }

  // The assigned contacts' ids (sorted), loaded on first use.
  const std::vector<int64_t>& Assignees();
  void SetAssignees(const std::vector<int64_t>& ids);
  void AddAssignee(int64_t idContact);
  void DeleteAssignee(int64_t idContact);
  // The assigned contacts' names, joined by ", " (as loaded).
  const std::string& AssignedNames();
  void LoadAssignees();
  bool AssigneesChanged() const { return FAssignees.Modified(); }
  // Takes ids and names as the rows read (by a caller that reads the rows
  // of many to-dos at once).
  void SetLoadedAssignees(std::vector<int64_t> ids, std::string names);

  // The repeat rule, made (and read) on first use.
  TToDoRepeatInfo& RepeatInfo();
  bool HasRepeatInfo() const { return FRepeatInfo != nullptr; }

  // The direct children loaded in the same list, in list order.
  int ItemCount();
  TToDo& Items(int index);

  // Moves the due date of an open floating to-do that is overdue to today
  // (not while the list keeps due dates).
  void ApplyFloat();

  void LoadRecord(TSQL& sql) override;
  void Store(bool inTransaction) override;
  std::string FullText() override;
  void Assign(const TQELMItem& item, bool fullCopy) override;
  // Same start, end, title, list and parent.
  bool IsDuplicateOf(const TQELMItem& other) const override;
  // The item's references, and (unless backTextOnly) its assignees.
  void GetReferencesItemsID(std::vector<TItemReference>& ids, bool backTextOnly) override;

  // What a store changes, to put back after the caller rolled it back.
  struct TToDoState {
    TStoreState Task;
    bool SetCompleted;
    TMemberList::TState Assignees;
    int32_t idList;
  };
  TToDoState SaveToDoState() const;
  void RestoreToDoState(const TToDoState& state);

 private:
  friend class TToDoList;
  void StoreRows(bool inTransaction, bool insert);

  int32_t FidList = 0;
  bool FExpanded = true;
  bool FShowInSchedule = false;
  TMemberList FAssignees;
  std::string FAssignedNames;
  std::unique_ptr<TToDoRepeatInfo> FRepeatInfo;
  bool FSetCompleted = false;
  bool FFloating = false;
  int64_t FFollowUpID = 0;
};

class TToDoList : public TBaseTaskList {
 public:
  // Live to-dos, or those in the trash.
  explicit TToDoList(TDB& db, bool deleted = false);
  TToDo& Get(int index) const { return static_cast<TToDo&>(TQELMItemList::Get(index)); }
  TToDo& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  TBaseTask& AddNew(TItemType itemType) override;
  // The to-dos of the listed lists.
  void LoadLists(const std::vector<int64_t>& idLists);
  // Every to-do's assignees.
  void LoadAssignees();
  // The assignees of the listed to-dos (of one database), read in one pass.
  static void LoadAssignees(const std::vector<TToDo*>& todos);
  // The field definitions, then every to-do, parents before children, in one
  // transaction.
  void Store(bool inTransaction);

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value);
  // The list new to-dos go to: the first writable one, made when there is
  // none.
  int32_t DefaultidList();
  void SetDefaultidList(int32_t value);
  // The read mask of a to-do list (cached for the default and the last one).
  uint64_t ListAccess(int32_t idList);
  bool BlockRepeat() const { return FBlockRepeat; }
  void SetBlockRepeat(bool value) { FBlockRepeat = value; }
  // Stores keep the due dates of floating to-dos as they are (copies
  // between databases carry the dates they have).
  bool KeepDueDates() const { return FKeepDueDates; }
  void SetKeepDueDates(bool value) { FKeepDueDates = value; }

  int32_t DefaultidCalendar() override { return 0; }
  uint64_t CalendarAccess(int32_t) override { return kAllAccess; }

 private:
  int32_t FDefaultidAccount = 1;
  int32_t FDefaultidList = 0;
  // The default list was made inside a transaction not known to be
  // committed: it is looked for again before it is used.
  bool FDefaultListPending = false;
  uint64_t FDefaultListAccess = kAllAccess;
  bool FBlockRepeat = false;
  bool FKeepDueDates = false;
  int32_t FLastidList = 0;
  uint64_t FLastListAccess = kAllAccess;
};

// The to-do lists.
class TToDoListInfoList : public TTreeInfoList {
 public:
  explicit TToDoListInfoList(TDB& db);

 protected:
  std::unique_ptr<TQELMItemList> LoadTreeItems(const std::vector<int64_t>& idTrees) override;
};

// The first to-do list the user may change (of the account; of all for 0),
// made and stored when there is none; created tells whether it was made.
int32_t DefaultToDoList(TDB& db, int32_t idAccount, bool inTransaction, bool* created = nullptr);
// Brings the listed to-dos back from the trash (completion 100 becomes 0),
// moves live to-dos of vanished lists into idList (the default list for 0)
// and lifts to-dos whose parent is gone to the top. Nothing for no ids.
void RestoreToDos(TDB& db, const std::string& ids, int32_t idList);

}  // namespace qelm
