/*
 * Loads and stores per-user column layouts and view settings, and orders tree items.
 * TFieldList::Load reads one table's and parent's columns in FieldIndex order. Callers edit TField
 * entries and set Modified, and Store writes only those entries. TView marks itself modified only
 * on a real change, and its Store does nothing otherwise. Both stores use write transaction 1,
 * opening and committing it themselves unless inTransaction says the caller has it open.
 */
#include "items/layouts.h"

#include "db/tdb.h"
#include "items/item.h"
#include "items/itemsql.h"

namespace qelm {

void TFieldList::Load() {
  // Clearing first makes a reload replace the entries, and pointers taken earlier from FindField
  // become invalid.
  FItems.clear();
  TSQL& q = FDB->PrepareReadSQL(
      "select idField,Visible,Width,FieldIndex from FieldFullView where idTable=:P0 and idParent=:P1 order by "
      "FieldIndex");
  q.Params(0).SetInteger(FidTable);
  q.Params(1).SetInt64(FidParent);
  q.ExecQuery();
  while (!q.Eof()) {
    TField f;
    f.idField = q.Fields(0).AsInteger();
    // Any stored value other than 1 reads as hidden.
    f.Visible = q.Fields(1).AsInteger() == 1;
    f.Width = q.Fields(2).AsInteger();
    f.Index = q.Fields(3).AsInteger();
    FItems.push_back(f);
    q.Next();
  }
  q.Close();
}

// Linear search that returns a pointer into FItems, or null when idField is absent.
TField* TFieldList::FindField(int32_t idField) {
  for (TField& f : FItems)
    if (f.idField == idField) return &f;
  return nullptr;
}

void TFieldList::Store(bool inTransaction) {
  if (!inTransaction) FDB->StartTransaction(1);
  for (TField& f : FItems) {
    if (!f.Modified) continue;
    // One binding serves both statements, whose parameters share one order: the values first, then
    // the three keys.
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(f.Visible ? 1 : 0);
      q.Params(1).SetInteger(f.Width);
      q.Params(2).SetInteger(f.Index);
      q.Params(3).SetInteger(f.idField);
      q.Params(4).SetInteger(FidTable);
      q.Params(5).SetInt64(FidParent);
    };
    UpdateOrInsert(*FDB,
                   "update FieldEditView set Visible=:P0,Width=:P1,FieldIndex=:P2 where idField=:P3 "
                   "and idTable=:P4 and idParent=:P5",
                   "insert into FieldEditView (Visible,Width,FieldIndex,idField,idTable,idParent) "
                   "values(:P0,:P1,:P2,:P3,:P4,:P5)",
                   bind);
    f.Modified = false;
  }
  if (!inTransaction) FDB->CommitTransaction(1);
}

void TView::Load() {
  TSQL& q = FDB->PrepareReadSQL("select SortFields,SelectedItem from ViewParamView where idView=:P0 and idParent=:P1");
  q.Params(0).SetInteger(FidView);
  q.Params(1).SetInt64(FidParent);
  q.ExecQuery();
  // With no row, the sort string is empty and the selected item is 0.
  FSortFields = q.Eof() ? std::string() : q.Fields(0).AsString();
  FSelectedItem = q.Eof() ? 0 : q.Fields(1).AsInt64();
  q.Close();
  FModified = false;
}

void TView::SetSortFields(const std::string& value) {
  // An equal value leaves the flag untouched, so Store stays a no-op.
  if (value == FSortFields) return;
  FSortFields = value;
  FModified = true;
}

void TView::SetSelectedItem(int64_t value) {
  if (value == FSelectedItem) return;
  FSelectedItem = value;
  FModified = true;
}

void TView::Store(bool inTransaction) {
  if (!FModified) return;
  if (!inTransaction) FDB->StartTransaction(1);
  auto bind = [&](TSQL& q) {
    q.Params(0).SetString(FSortFields);
    q.Params(1).SetInt64(FSelectedItem);
    q.Params(2).SetInteger(FidView);
    q.Params(3).SetInt64(FidParent);
  };
  UpdateOrInsert(*FDB, "update ViewParamView set SortFields=:P0,SelectedItem=:P1 where idView=:P2 and idParent=:P3",
                 "insert into ViewParamView (SortFields,SelectedItem,idView,idParent) values(:P0,:P1,:P2,:P3)", bind);
  if (!inTransaction) FDB->CommitTransaction(1);
  // Cleared only after the commit, so if a statement throws the flag stays set and a later Store
  // writes again.
  FModified = false;
}

int TTreeView::CompareItem(TQELMItem& a, TQELMItem& b) {
  if (&a == &b) return 0;
  // Level decides first, for example levels 1 and 2 give -1 whatever the indexes are; equal levels
  // with indexes 3 and 3 give 0.
  int la = a.Level(), lb = b.Level();
  if (la != lb) return la < lb ? -1 : 1;
  return a.Index() < b.Index() ? -1 : (a.Index() > b.Index() ? 1 : 0);
}

void TTreeView::SortTree(TQELMItemList& list) { list.SortByLevel(false); }

}  // namespace qelm
