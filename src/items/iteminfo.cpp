/*
 * Keeps a flat vector of item summaries, filled by one of three Load overloads that each clear it
 * first, and a map from identifier to position that IndexOfItem builds lazily and Add then keeps
 * current. Clear drops the map and its built flag together, so lookups after a reload never see
 * positions from an earlier load.
 */
#include "items/iteminfo.h"

#include "db/tdb.h"
#include "items/item.h"
#include "items/task.h"

namespace qelm {

void TQELMItemInfoList::Clear() {
  FItems.clear();
  FIDs.clear();
  FIDsBuilt = false;
}

void TQELMItemInfoList::Add(const TQELMItemInfo& info) {
  FItems.push_back(info);
  // Until the first lookup the map is left alone; IndexOfItem will then index every row, this one
  // included. For a repeated identifier the later row wins.
  if (FIDsBuilt) FIDs[info.idItem] = Count() - 1;
}

void TQELMItemInfoList::Load(TDB& db, TItemType itemType, const std::string& searchStr, bool fullTable) {
  Clear();
  const TItemKindInfo& info = KindInfo(itemType);
  std::string extra;
  // Only a full-table load of tasks or to-dos selects ShowTime, as the third column; a parent
  // column, when the kind has one, always comes last.
  bool reminder = fullTable && (itemType == itTask || itemType == itToDo);
  if (reminder) extra += ",ShowTime";
  if (info.ParentColumn) extra += std::string(",") + info.ParentColumn;
  const char* source = fullTable ? info.InfoSource : info.EditView;
  std::string text = std::string("select ") + info.IdColumn + ",LastChanged" + extra + " from " + source;
  if (!searchStr.empty()) text += " where " + searchStr;
  TSQL& sql = db.ExecReadSQL(text);
  while (!sql.Eof()) {
    TQELMItemInfo r;
    r.idItem = sql.Fields(0).AsInt64();
    r.LastChanged = sql.Fields(1).AsDateTime();
    if (reminder) r.ReminderTime = sql.Fields(2).AsDateTime();
    int n = sql.FieldCount();
    // A task load selects idTask,LastChanged,ShowTime,idParent, so n = 4 and the parent is read
    // from column 3; with a reminder and n = 3 the third column is ShowTime, not a parent.
    if (n > 2 && (!reminder || n > 3)) r.idParent = sql.Fields(n - 1).AsInt64();
    FItems.push_back(r);
    sql.Next();
  }
  sql.Close();
}

void TQELMItemInfoList::Load(TDB& db, const std::string& text) {
  Clear();
  TSQL& sql = db.ExecReadSQL(text);
  while (!sql.Eof()) {
    TQELMItemInfo r;
    r.idItem = sql.Fields(0).AsInt64();
    r.LastChanged = sql.Fields(1).AsDateTime();
    if (sql.FieldCount() > 2) r.idParent = sql.Fields(sql.FieldCount() - 1).AsInt64();
    FItems.push_back(r);
    sql.Next();
  }
  sql.Close();
}

void TQELMItemInfoList::Load(TQELMItemList& list) {
  Clear();
  for (int i = 0; i < list.Count(); ++i) {
    TQELMItem& item = list[i];
    TQELMItemInfo r;
    r.idItem = item.idItem();
    r.idParent = item.idParent();
    r.LastChanged = item.LastChanged();
    // Only items that are TBaseTask get a reminder time; the rest keep 0.
    if (auto* task = dynamic_cast<TBaseTask*>(&item)) r.ReminderTime = task->Reminder().Time();
    FItems.push_back(r);
  }
}

int TQELMItemInfoList::IndexOfItem(int64_t id) {
  if (FItems.empty()) return -1;
  if (!FIDsBuilt) {
    for (int i = 0; i < Count(); ++i) FIDs[FItems[i].idItem] = i;
    FIDsBuilt = true;
  }
  auto f = FIDs.find(id);
  return f == FIDs.end() ? -1 : f->second;
}

}  // namespace qelm
