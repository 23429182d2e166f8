/*
 * Supplies the row-level defaults behind the upgrade's item hooks. DefaultTree serves both note
 * trees and to-do lists: the TTreeKind values kNoteTrees and kToDoLists carry the views, columns,
 * kind byte and name text that differ. UpgradeItemHooks keeps one static hooks object, filled with
 * DefaultNoteTreeRows and RestoreToDosRows until replaced. RestoreToDosRows uses
 * DefaultToDoListRows when it must find a list.
 */
#include "db/upgrade_items.h"

#include <cstdlib>
#include <string_view>

#include "env/langstr.h"
#include "base/random.h"

namespace qelm {
namespace {

constexpr std::string_view kSubscriptionPrefix = "_$subscription$_";

// What differs between note trees and to-do lists.
struct TTreeKind {
  int Kind;  // item kind: the top byte of the 32-bit ids
  int NameText;
  const char* FullView;
  const char* Id;
  const char* IndexColumn;
  const char* EditView;
  const char* UserDataInsert;
};

const TTreeKind kNoteTrees{12,
                           420,
                           "NoteTreeFullView",
                           "idNoteTree",
                           "TreeIndex",
                           "NoteTreeEditView",
                           "insert into NoteTreeUserDataView (SelectedNote,TreeIndex,idNoteTree) values(0,:P0,:P1)"};
const TTreeKind kToDoLists{13,
                           1926,
                           "ToDoListFullView",
                           "idToDoList",
                           "ListIndex",
                           "ToDoListEditView",
                           "insert into ToDoListUserDataView (SelectedToDo,ListIndex,idToDoList) values(0,:P0,:P1)"};

// Scans every tree in index order, remembering the first writable one that is not a subscription,
// the highest number after the name prefix, and the largest index. It only writes when nothing
// qualifies. With inTransaction false it starts and commits transaction 1 itself.
int32_t DefaultTree(TDB& db, const TTreeKind& k, int32_t idAccount, bool inTransaction) {
  const std::string prefix = LangText(k.NameText) + " ";
  std::string sql = std::string("select ") + k.Id + ",Name,WriteAccess,idEditor," + k.IndexColumn + " from " +
                    k.FullView;
  if (idAccount != 0) sql += " where idAccount=" + std::to_string(idAccount);
  sql += std::string(" order by ") + k.IndexColumn;
  int32_t found = 0;
  int highest = 0, lastIndex = -1;
  const int32_t user = db.UserID();
  TSQL& r = db.ExecReadSQL(sql);
  for (; !r.Eof(); r.Next()) {
    const std::string name = r.Fields(1).AsUTF8String();
    lastIndex = std::max(lastIndex, r.Fields(4).AsInteger());
    // E.g. names "P 1" and "P 3" leave highest at 3, so a new tree is "P 4"; a suffix atoi cannot
    // read counts as 0.
    if (name.starts_with(prefix)) highest = std::max(highest, std::atoi(name.c_str() + prefix.size()));
    const bool subscription = name.starts_with(kSubscriptionPrefix);
    // Writable means WriteAccess is nonzero or the current user is the editor.
    const bool writable = r.Fields(2).AsInt64() != 0 || r.Fields(3).AsInteger() == user;
    if (!found && !subscription && writable) found = r.Fields(0).AsInteger();
  }
  r.Close();
  if (found) return found;

  // Kind byte on top and 24 random bits below, as in NewCalendarID.
  const int32_t id = (k.Kind << 24) | static_cast<int32_t>(RandomBelow(1u << 24));
  if (!inTransaction) db.StartTransaction(1);
  TSQL& q = db.PrepareWriteSQL(1, std::string("insert into ") + k.EditView + " (LastChanged,Name,Color,ReadAccess,"
                                      "WriteAccess,idAccount," + k.Id + ") values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)");
  q.Params(0).SetDateTime(EncodeDate(2001, 1, 1));
  q.Params(1).SetUTF8String(prefix + std::to_string(highest + 1));
  q.Params(2).SetInt64(536870911);
  q.Params(3).SetInt64(-1);
  q.Params(4).SetInt64(-1);
  q.Params(5).SetInt64(idAccount != 0 ? idAccount : 1);
  q.Params(6).SetInt64(id);
  q.ExecQuery();
  TSQL& u = db.PrepareWriteSQL(1, k.UserDataInsert);
  // Placed after the last index; with no trees lastIndex stays -1 and the new one gets 0.
  u.Params(0).SetInt64(lastIndex + 1);
  u.Params(1).SetInt64(id);
  u.ExecQuery();
  if (!inTransaction) db.CommitTransaction(1);
  return id;
}

}  // namespace

TUpgradeItemHooks& UpgradeItemHooks() {
  static TUpgradeItemHooks hooks{DefaultNoteTreeRows, RestoreToDosRows};
  return hooks;
}

int32_t DefaultNoteTreeRows(TDB& db, int32_t idAccount, bool inTransaction) {
  return DefaultTree(db, kNoteTrees, idAccount, inTransaction);
}

int32_t DefaultToDoListRows(TDB& db, int32_t idAccount, bool inTransaction) {
  return DefaultTree(db, kToDoLists, idAccount, inTransaction);
}

void RestoreToDosRows(TDB& db, const std::string& ids, int32_t idList) {
  if (ids.empty()) return;
  // The default list is found (or made) before the transaction, which it
  // may need for itself.
  const int32_t list = idList != 0 ? idList : DefaultToDoListRows(db, 0, false);
  db.StartTransaction(1);
  // The status is restored first, so the later statements, which only touch Status=0 rows, include
  // these to-dos.
  db.ExecSQLBatch(1, "update ToDoEditView set Status=0 where idToDo=:P0", ids, true);
  db.ExecSQLBatch(1, "update ToDoEditView set Completion=0 where idToDo=:P0 and Completion=100", ids, true);
  db.ExecWriteSQL(1,
                  "update ToDoEditView set idList=" + std::to_string(list) +
                      " where Status=0 and idList not in(select idToDoList from ToDoListEditView)",
                  true);
  // Runs after the trash restore, so a parent brought back by the ids list keeps its children.
  db.ExecWriteSQL(1,
                  "update ToDoEditView set idParent=0 where idParent<>0 and Status=0 and idParent not in(select "
                  "idToDo from ToDoEditView where Status=0)",
                  true);
  db.CommitTransaction(1);
}

}  // namespace qelm
