// Task lists: loading, storing and the calendars and defaults they share.
#include "items/task.h"

#include <algorithm>
#include <cmath>

#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {

// ---------------------------------------------------------------------------
// Lists

TBaseTaskList::TBaseTaskList(TDB& db, TItemType itemType)
    : TQELMItemList(db, itemType), FFields(std::make_unique<TTaskFieldList>(db, itemType)) {}

// Clears the hooks on the borrowed calendar list, whose callbacks capture this list and would
// otherwise act on it after it is gone.
TBaseTaskList::~TBaseTaskList() { SetCalendars(nullptr); }

void TBaseTaskList::SetCalendars(TCalendarList* calendars) {
  if (FCalendars == calendars) return;
  // The old list's hooks go first: they capture this list and would keep clearing its tasks'
  // calendars after the swap.
  if (FCalendars) {
    FCalendars->OnDelete = nullptr;
    FCalendars->OnClear = nullptr;
  }
  FCalendars = calendars;
  if (!calendars) return;
  // Each hook replaces the one the calendar list had, so only the task list hooked last hears of
  // deletions. Only the cached pointer is cleared; FidCalendar keeps the identifier.
  calendars->OnDelete = [this](TQELMItem& gone) {
    for (int i = 0; i < Count(); ++i)
      if (Get(i).FCalendar == &gone) Get(i).FCalendar = nullptr;
  };
  calendars->OnClear = [this] {
    for (int i = 0; i < Count(); ++i) Get(i).FCalendar = nullptr;
  };
}

// One query loads every category. Each task that names one gets the full record copied in;
// category 0 or an identifier not found leaves the task as it was read.
void TBaseTaskList::LoadCategories() {
  if (Empty()) return;
  TCategoryList categories(DB());
  categories.Load(kAllCategoryTypes);
  for (int i = 0; i < Count(); ++i) {
    TCategory& mine = Get(i).Category();
    if (mine.idCategory() == 0) continue;
    if (TCategory* found = categories.FindCategory(mine.idCategory())) mine.Assign(found, true);
  }
}

void TBaseTaskList::LoadRecords(TSQL& sql) {
  // With FLoadPrivate the access column is ignored (index -1) and every row loads; otherwise rows
  // whose ReadAccess is 0 are skipped.
  int readAccess = FLoadPrivate ? -1 : sql.FieldIndex("ReadAccess");
  while (!sql.Eof()) {
    if (readAccess < 0 || sql.Fields(readAccess).AsInt64() != 0)
      AddNew(ItemTypeOfID(sql.Fields(0).AsInt64())).LoadRecord(sql);
    sql.Next();
  }
  sql.Close();
  // Runs after the last row, so one category query serves the whole load.
  LoadCategories();
}

TTaskList::TTaskList(TDB& db, bool deleted) : TBaseTaskList(db, itTask) {
  FLoadFields =
      "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Completion,Exclusive,"
      "Repeating,AllDay,Completed,Category,idContact,idField,idEditor,ReadAccess,WriteAccess,Text2,Tags,TaskIndex,"
      "Calendar,GoogleMeeting,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram";
  // The same columns serve both lists; only the Status filter differs, 1 for the trash.
  FSelectStr = deleted ? "Status=1" : "Status=0";
}

TTask& TTaskList::AddNew() {
  auto t = std::make_unique<TTask>(*this);
  return static_cast<TTask&>(Add(std::move(t)));
}

TBaseTask& TTaskList::AddNew(TItemType itemType) {
  // To-dos shown in the calendar are read here as tasks of the to-dos
  // calendar until the to-do kind has its own class.
  TTask& t = AddNew();
  if (itemType == itToDo) {
    // 0 means not looked up yet: the to-dos calendar is asked for once per list, inside
    // transaction 1 when one is open.
    if (FToDosidCalendar == 0) FToDosidCalendar = ToDosCalendar(DB(), DB().InTransaction(1));
    t.FidCalendar = FToDosidCalendar;
  }
  return t;
}

void TTaskList::LoadSerie(int64_t idParent) {
  // The master's idParent is its own identifier, so the master is loaded together with its
  // occurrences.
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                               " and idParent=" + std::to_string(idParent) + " order by StartTime,EndTime"));
}

void TTaskList::LoadForContactField(int64_t idContact, int32_t idField) {
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                               " and idField=" + std::to_string(idField) +
                               " and idContact=" + std::to_string(idContact) + "order by StartTime,EndTime"));
}

// Identifiers not loaded in this list are skipped. Each found task is deleted alone and then
// dropped from the list, all in one transaction unless the caller holds one.
void TTaskList::DeleteItems(const std::string& ids, bool toTrash, bool inTransaction) {
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  for (int64_t id : list) {
    auto* task = static_cast<TTask*>(FindItem(id));
    if (!task) continue;
    DeleteTask(*task, dtmThisTask, toTrash, true);
    int index = IndexOfItem(task);
    if (index >= 0) Delete(index);
  }
  if (!inTransaction) FDB->CommitTransaction(1);
}

void TTaskList::Store(bool inTransaction, bool showStatus) {
  if (Empty()) return;
  if (showStatus) StatusText(LangText(1002));
  // A default calendar made inside this transaction would be rolled back
  // with a failed store while the list kept its identifier, and every later
  // store would be refused for a calendar that does not exist: it is made
  // first, in a transaction of its own.
  if (!inTransaction)
    for (int i = 0; i < Count(); ++i) {
      const TBaseTask& t = TBaseTaskList::Get(i);
      if (t.FidCalendar == 0 && (t.Modified() || t.UserDataModified())) {
        // One call caches the identifier for every task, so the loop stops at the first task that
        // needs it.
        DefaultidCalendar();
        break;
      }
    }
  if (!inTransaction) FDB->StartTransaction(1);
  // What each task looked like before this store, to undo the flags of the
  // tasks written so far when a later one (or the commit) fails.
  std::vector<TBaseTask::TStoreState> before;
  before.reserve(Count());
  try {
    for (int i = 0; i < Count(); ++i) {
      // The state is saved before the task is stored, so before[i] always belongs to task i,
      // including a task whose store throws.
      before.push_back(Get(i).SaveStoreState());
      Get(i).Store(true);
      if (showStatus) StatusProgress(i, Count() - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // Only tasks that were reached are restored. When the commit fails, that is every task.
    for (size_t i = 0; i < before.size(); ++i) Get(static_cast<int>(i)).RestoreStoreState(before[i]);
    throw;
  }
}

void TTaskList::SeriesMasterMoved(int64_t oldMaster, int64_t newMaster) {
  for (int i = 0; i < Count(); ++i) {
    TBaseTask& t = TBaseTaskList::Get(i);
    if (t.FidParent != oldMaster) continue;
    t.FidParent = newMaster;
    // FParent is cleared together with the identifier, so it cannot keep pointing at the old
    // master.
    t.FParent = nullptr;
  }
}

void TTaskList::SetDefaultidAccount(int32_t value) {
  if (value == FDefaultidAccount) return;
  FDefaultidAccount = value;
  // A new account forgets the default calendar and its mask, so the next DefaultidCalendar looks
  // one up for that account.
  FDefaultidCalendar = 0;
  FDefaultCalendarAccess = kAllAccess;
}

int32_t TTaskList::DefaultidCalendar() {
  // 0 means not looked up yet. The lookup runs inside transaction 1 when one is open.
  if (FDefaultidCalendar == 0) SetDefaultidCalendar(DefaultCalendar(DB(), FDefaultidAccount, DB().InTransaction(1)));
  return FDefaultidCalendar;
}

void TTaskList::SetDefaultidCalendar(int32_t value) {
  FDefaultidCalendar = value;
  // The default's mask is read as soon as it is set, so CalendarAccess answers for it without a
  // map entry.
  FDefaultCalendarAccess = static_cast<uint64_t>(
      FDB->ReadFieldAsInt64("select ReadAccess from CalendarEditView where idCalendar=:P0", value));
}

uint64_t TTaskList::CalendarAccess(int32_t idCalendar) {
  // The non-zero test keeps calendar 0 from matching a default that is not set yet.
  if (idCalendar == FDefaultidCalendar && FDefaultidCalendar != 0) return FDefaultCalendarAccess;
  auto f = FCalendarAccess.find(idCalendar);
  if (f != FCalendarAccess.end()) return f->second;
  // Any other calendar is read once and then answered from FCalendarAccess.
  uint64_t access = static_cast<uint64_t>(
      FDB->ReadFieldAsInt64("select ReadAccess from CalendarEditView where idCalendar=:P0", idCalendar));
  FCalendarAccess[idCalendar] = access;
  return access;
}

}  // namespace qelm
