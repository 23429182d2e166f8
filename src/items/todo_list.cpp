// To-do lists: the item list, the to-do list records, the default list and
// restoring from the trash.
#include <algorithm>
#include <unordered_map>

#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/itemsql.h"
#include "items/todo.h"

namespace qelm {

// ---------------------------------------------------------------------------
// TToDoList

TToDoList::TToDoList(TDB& db, bool deleted) : TBaseTaskList(db, itToDo) {
  // The column list for every to-do load in this file, spliced between "select" and "from".
  FLoadFields =
      "idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,Completion,"
      "Completed,Category,Expanded,ToDoIndex,ShowInSch,idEditor,ReadAccess,WriteAccess,Text2,Tags,FieldsData,"
      "FieldsData2,Floating,FollowUpID,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram";
  // A list built with deleted set reads only trashed rows (Status=1), otherwise only live ones
  // (Status=0); RestoreToDos turns trashed rows back by setting Status to 0.
  FSelectStr = deleted ? "Status=1" : "Status=0";
}

// The new to-do is bound to this list and handed to Add, which owns it; the cast holds because the
// object added is a TToDo.
TToDo& TToDoList::AddNew() { return static_cast<TToDo&>(Add(std::make_unique<TToDo>(*this))); }

// The item type is ignored: this list only ever makes to-dos.
TBaseTask& TToDoList::AddNew(TItemType) { return AddNew(); }

// One select per string from InLists, each put into an in(...) clause together with the live or
// trash filter of FSelectStr.
void TToDoList::LoadLists(const std::vector<int64_t>& idLists) {
  for (const std::string& in : InLists(idLists))
    LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                 " and idList in(" + in + ")"));
}

// Gathers pointers to every to-do now in the list; they must not be used after the list changes.
void TToDoList::LoadAssignees() {
  std::vector<TToDo*> all;
  all.reserve(Count());
  for (int i = 0; i < Count(); ++i) all.push_back(&Get(i));
  LoadAssignees(all);
}

// Up to 16 to-dos read their assignees one at a time. More take a single query over the assignee
// rows of all to-dos, in task then contact order, keeping only those asked for. For example, a
// to-do with contacts 3 "Ann" and 5 "Bob" gets ids {3,5} and names "Ann, Bob".
void TToDoList::LoadAssignees(const std::vector<TToDo*>& todos) {
  if (todos.empty()) return;
  // A few are read one by one; more with one pass over the rows of all
  // to-dos.
  if (todos.size() <= 16) {
    for (TToDo* t : todos) t->LoadAssignees();
    return;
  }
  struct TRows {
    std::vector<int64_t> ids;
    std::string names;
  };
  std::unordered_map<int64_t, TRows> rows;
  for (TToDo* t : todos)
    if (t->IsStored()) rows[t->idItem()];
  // Every to-do is read from the database of the first one's list.
  TDB& db = todos.front()->List().DB();
  TSQL& q = db.ExecReadSQL(
      "select A.idTask,A.idContact,C.Subject from Assignees A join ToDoEditView T on T.idToDo=A.idTask left join "
      "ContactEditView C on A.idContact=C.idContact where C.Status=0 order by A.idTask,A.idContact");
  // The query is closed on both the normal and the failing path; the exception is then passed on.
  try {
    for (; !q.Eof(); q.Next()) {
      auto f = rows.find(q.Fields(0).AsInt64());
      // Rows of to-dos that were not asked for are skipped.
      if (f == rows.end()) continue;
      f->second.ids.push_back(q.Fields(1).AsInt64());
      if (!f->second.names.empty()) f->second.names += ", ";
      f->second.names += q.Fields(2).AsUTF8String();
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  for (TToDo* t : todos) {
    auto f = rows.find(t->idItem());
    if (f == rows.end() || !t->IsStored())
      t->SetLoadedAssignees({}, {});
    else
      t->SetLoadedAssignees(std::move(f->second.ids), std::move(f->second.names));
  }
}

// A new account drops the cached default list and its access, so the next DefaultidList looks it
// up again for that account; setting the same account keeps the cache.
void TToDoList::SetDefaultidAccount(int32_t value) {
  if (value == FDefaultidAccount) return;
  FDefaultidAccount = value;
  FDefaultidList = 0;
  FDefaultListAccess = kAllAccess;
}

// Answers the cached default list once it is confirmed. A pending one is checked on each call:
// ReadCurrentInt64 answering -1 counts as no row. Otherwise DefaultToDoList finds or creates one,
// inside the open transaction if there is one, and it stays pending only when it was created
// there.
int32_t TToDoList::DefaultidList() {
  if (FDefaultidList != 0 && FDefaultListPending) {
    // Made inside a transaction: gone when that was rolled back, for good
    // once seen outside any.
    if (ReadCurrentInt64(DB(), "select idToDoList from ToDoListEditView where idToDoList=:P0", FDefaultidList) == -1)
      FDefaultidList = 0;
    else if (!DB().InTransaction(1))
      FDefaultListPending = false;
  }
  if (FDefaultidList != 0) return FDefaultidList;
  bool created = false;
  int32_t id = DefaultToDoList(DB(), FDefaultidAccount, DB().InTransaction(1), &created);
  SetDefaultidList(id);
  FDefaultListPending = created && DB().InTransaction(1);
  return id;
}

// Also clears the pending flag; DefaultidList sets that flag again after this call when it has
// just created the list.
void TToDoList::SetDefaultidList(int32_t value) {
  // Read first: a failure leaves the list without a default, never with one
  // it cannot vouch for.
  auto access =
      static_cast<uint64_t>(ReadCurrentInt64(DB(), "select ReadAccess from ToDoListEditView where idToDoList=:P0", value));
  FDefaultidList = value;
  FDefaultListPending = false;
  FDefaultListAccess = access;
}

// The default list's access comes from its cache. Any other list uses a one-entry cache of the
// last list asked: asking for 5, 5, 6 reads the database twice. A cached value is not read again
// while the same list is asked.
uint64_t TToDoList::ListAccess(int32_t idList) {
  if (idList == FDefaultidList && FDefaultidList != 0) return FDefaultListAccess;
  if (idList != FLastidList) {
    FLastidList = idList;
    FLastListAccess = static_cast<uint64_t>(
        FDB->ReadFieldAsInt64("select ReadAccess from ToDoListEditView where idToDoList=:P0", idList));
  }
  return FLastListAccess;
}

// Nothing is stored for an empty list. The records are sorted by level before the fields and items
// are written.
void TToDoList::Store(bool inTransaction) {
  if (Empty()) return;
  StatusText(LangText(1003));
  SortByLevel(false);
  if (!inTransaction) {
    // What the store needs, made and committed first (see DefaultidList).
    for (int i = 0; i < Count(); ++i)
      if (Get(i).idList() == 0) {
        // Called only so that the default list exists and is committed before the items are
        // stored; one call covers every to-do that has no list.
        DefaultidList();
        break;
      }
    FFields->Store(false);
  } else {
    FFields->Store(true);
  }
  // StoreItems gets three callbacks: one that saves a to-do's state, one that stores it within the
  // transaction and reports progress from 0 to Count()-1, and one that puts a saved state back.
  StoreItems(
      *FDB, inTransaction, Count(), [&](int i) { return Get(i).SaveToDoState(); },
      [&](int i) {
        Get(i).Store(true);
        StatusProgress(i, Count() - 1);
      },
      [&](int i, const TToDo::TToDoState& state) { Get(i).RestoreToDoState(state); });
}

// ---------------------------------------------------------------------------
// To-do lists

TToDoListInfoList::TToDoListInfoList(TDB& db) : TTreeInfoList(db, itToDoList) {
  // The prefix of new list names; AddNew appends a number, giving "<text> 1", "<text> 2" and so
  // on.
  FNewName = LangText(1926) + " ";
  FOrderBy = "ListIndex";
  // The order must match the field indices 0 to 9 that TTreeInfo::LoadRecord reads.
  FLoadFields = "idToDoList,LastChanged,Name,Color,SelectedToDo,ListIndex,idEditor,ReadAccess,WriteAccess,idAccount";
  // Parameters P0 to P6 follow the order in which TTreeInfo::StoreRows sets them; P6 is the list's
  // identifier.
  FStoreUpdSQL =
      "update ToDoListEditView set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,idAccount=:P5 "
      "where idToDoList=:P6";
  FStoreNewSQL =
      "insert into ToDoListEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,idToDoList) "
      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)";
  // The per-user row: P0 is the selected to-do, P1 the position and P2 the list, as StoreRows sets
  // them.
  FUserDataUpdSQL = "update ToDoListUserDataView set SelectedToDo=:P0,ListIndex=:P1 where idToDoList=:P2";
  FUserDataNewSQL = "insert into ToDoListUserDataView (SelectedToDo,ListIndex,idToDoList) values(:P0,:P1,:P2)";
  // To-dos name their list in column idList; TreeHoldsItems looks there before a trashed list's
  // row is deleted.
  FTreeItemType = itToDo;
  FTreeItemColumn = "idList";
}

// Used when lists go to the trash: a fresh to-do list over the same database, holding the to-dos
// of the given lists.
std::unique_ptr<TQELMItemList> TToDoListInfoList::LoadTreeItems(const std::vector<int64_t>& idTrees) {
  auto items = std::make_unique<TToDoList>(DB());
  items->LoadLists(idTrees);
  return items;
}

// A temporary list-info list is built just for this lookup and dropped afterwards.
int32_t DefaultToDoList(TDB& db, int32_t idAccount, bool inTransaction, bool* created) {
  TToDoListInfoList lists(db);
  return DefaultTree(lists, idAccount, inTransaction, created);
}

// Nothing happens for an empty id string. Each to-do is made live again, and a 100% completion is
// reset to 0. The last two updates cover every live to-do, not only restored ones: a to-do whose
// list no longer exists moves to idList, and one whose parent is not live becomes top-level. All
// of this commits in one transaction.
void RestoreToDos(TDB& db, const std::string& ids, int32_t idList) {
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  // The default list is made and committed before the restore's own
  // transaction.
  if (idList == 0) idList = DefaultToDoList(db, 0, false);
  db.StartTransaction(1);
  for (int64_t id : list) {
    db.ExecWriteSQL(1, "update ToDoEditView set Status=0 where idToDo=:P0", id, true);
    db.ExecWriteSQL(1, "update ToDoEditView set Completion=0 where idToDo=:P0 and Completion=100", id, true);
  }
  db.ExecWriteSQL(1,
                  "update ToDoEditView set idList=:P0 where Status=0 and idList not in(select idToDoList from "
                  "ToDoListEditView)",
                  idList, true);
  db.ExecWriteSQL(1,
                  "update ToDoEditView set idParent=0 where idParent<>0 and Status=0 and idParent not in(select "
                  "idToDo from ToDoEditView where Status=0)",
                  true);
  db.CommitTransaction(1);
}

}  // namespace qelm
