/*
 * Keeps tree records: the named containers for items, each with a colour, an account and per-user
 * data. A TTreeInfo record's setters skip read-only records and unchanged values; Store writes the
 * record row and the per-user row through statements that the list's kind supplies. TTreeInfoList
 * fills itself through LoadRecords and numbers new records. It stores all records in one
 * transaction and puts back their dirty flags when that fails. It deletes trees, moving their
 * items to the trash first when asked. DefaultTree finds or creates a tree the user may change.
 */
#include "items/treeinfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/tdb.h"
#include "items/category.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {

// ---------------------------------------------------------------------------
// TTreeInfo

TTreeInfo::TTreeInfo(TQELMItemList& list, TItemType itemType) : TQELMItem(list, itemType), FColor(kNoColor) {}

// Valid for records that belong to a TTreeInfoList, as those created by AddNew and LoadRecords do.
TTreeInfoList& TTreeInfo::TreeList() const { return static_cast<TTreeInfoList&>(*FList); }

// A subscription is read-only whatever the base class answers; the same holds for the status check
// below.
bool TTreeInfo::NetworkReadOnly() const { return FSubs || TQELMItem::NetworkReadOnly(); }

bool TTreeInfo::StatusReadOnly() const { return FSubs || TQELMItem::StatusReadOnly(); }

// Read-only records and unchanged values cause no change notification; otherwise DoBeforeChange
// runs before the write and Changed after it.
void TTreeInfo::SetidAccount(int32_t value) {
  if (NetworkReadOnly() || value == FidAccount) return;
  DoBeforeChange();
  FidAccount = value;
  Changed();
}

// The value is cleaned before the comparison, so input that cleans to the current name counts as
// no change. The tagged form is kept in step.
void TTreeInfo::SetName(const std::string& value) {
  std::string name = CleanTitle(value);
  if (NetworkReadOnly() || name == FSubject) return;
  DoBeforeChange();
  FSubject = name;
  FSubjectHTML = PlainToTagged(name);
  Changed();
}

void TTreeInfo::SetColor(int32_t value) {
  if (NetworkReadOnly() || value == FColor) return;
  DoBeforeChange();
  FColor = value;
  Changed();
}

// Per-user data: no read-only check and no change notifications, only the per-user row is marked,
// so a subscription can still store its selection.
void TTreeInfo::SetSelectedItem(int64_t value) {
  if (value == FSelectedItem) return;
  FSelectedItem = value;
  FUserDataModified = true;
}

// Not guarded by NetworkReadOnly, which this flag itself makes true; otherwise a subscription
// could never be turned back.
void TTreeInfo::SetIsSubscription(bool value) {
  if (value == FSubs) return;
  DoBeforeChange();
  FSubs = value;
  Changed();
}

// A stored name "_$subscription$_Team" loads as a subscription named "Team"; a NULL colour loads
// as kNoColor.
void TTreeInfo::LoadRecord(TSQL& sql) {
  SetidItem(sql.Fields(0).AsInt64());
  FLastChanged = sql.Fields(1).AsDateTime();
  std::string name = sql.Fields(2).AsUTF8String();
  size_t prefix = std::strlen(kSubscriptionPrefix);
  FSubs = name.compare(0, prefix, kSubscriptionPrefix) == 0;
  if (FSubs) name.erase(0, prefix);
  FSubject = CleanTitle(name);
  FSubjectHTML = PlainToTagged(FSubject);
  FColor = sql.Fields(3).IsNull() ? kNoColor : sql.Fields(3).AsInteger();
  FSelectedItem = sql.Fields(4).AsInt64();
  FIndex = sql.Fields(5).AsInteger();
  FidEditor = sql.Fields(6).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(7).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(8).AsInt64());
  FidAccount = sql.Fields(9).AsInteger();
  LoadedFromRow();
}

// StoreRows clears the flags as it writes. If the per-user row fails after the record row was
// written, FModified is set true again, so a retry after rollback writes both rows.
void TTreeInfo::Store(bool inTransaction) {
  if (!FModified && !FUserDataModified) return;
  bool modified = FModified, userDataModified = FUserDataModified, isStored = FIsStored;
  try {
    StoreRows(inTransaction);
  } catch (...) {
    // The caller rolls back: keep what is still to be written.
    FModified = modified;
    FUserDataModified = userDataModified;
    FIsStored = isStored;
    throw;
  }
}

void TTreeInfo::StoreRows(bool inTransaction) {
  TDB& db = DB();
  const TTreeInfoList& list = TreeList();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    // The subscription prefix is put back on the stored name.
    std::string name = FSubs ? kSubscriptionPrefix + FSubject : FSubject;
    UpdateOrInsert(db, list.UpdateSQL(), list.InsertSQL(), [&](TSQL& q) {
      q.Params(0).SetDateTime(FLastChanged);
      q.Params(1).SetBytes(name);
      q.Params(2).SetInteger(FColor);
      q.Params(3).SetInt64(static_cast<int64_t>(FReadAccess));
      q.Params(4).SetInt64(static_cast<int64_t>(FWriteAccess));
      q.Params(5).SetInteger(FidAccount);
      q.Params(6).SetInt64(FidItem);
    });
    FModified = false;
    FIsStored = true;
  }
  if (FUserDataModified) {
    UpdateOrInsert(db, list.UserDataUpdateSQL(), list.UserDataInsertSQL(), [&](TSQL& q) {
      q.Params(0).SetInt64(FSelectedItem);
      // SmallIndex keeps the position within the column's range.
      q.Params(1).SetInteger(SmallIndex(FIndex));
      q.Params(2).SetInt64(FidItem);
    });
    FUserDataModified = false;
  }
  if (!inTransaction) db.CommitTransaction(1);
}

// A read-only record ignores copies that are not full. On a full copy, SetName and SetColor still
// skip a read-only record, so only the shared part changes.
void TTreeInfo::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  if (const auto* other = dynamic_cast<const TTreeInfo*>(&item)) {
    SetName(other->FSubject);
    SetColor(other->FColor);
  }
  TQELMItem::Assign(item, fullCopy);
}

// ---------------------------------------------------------------------------
// TTreeInfoList

TTreeInfoList::TTreeInfoList(TDB& db, TItemType itemType) : TQELMItemList(db, itemType) {}

// Existing names are scanned for the prefix, and atoi reads the number after it. For example,
// "<prefix>2", "<prefix>7" and "Other" give 7, so the new name is "<prefix>8". A non-numeric rest
// counts as 0. On an empty list lastIndex stays -1, giving position 0 and number 1.
TTreeInfo& TTreeInfoList::AddNew() {
  int highest = 0;
  int64_t lastIndex = -1;
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = Get(i).Subject();
    if (name.compare(0, FNewName.size(), FNewName) == 0)
      highest = std::max(highest, std::atoi(name.c_str() + FNewName.size()));
    lastIndex = std::max<int64_t>(lastIndex, Get(i).Index());
  }
  // Every record is a sibling of every other; past the column's range the
  // count still gives a usable position.
  int64_t index = lastIndex + 1 <= kMaxSmallIndex ? lastIndex + 1 : Count();
  auto record = std::make_unique<TTreeInfo>(*this, FItemType);
  TTreeInfo& ref = *record;
  Add(std::move(record));
  ref.FSubject = FNewName + std::to_string(highest + 1);
  ref.FSubjectHTML = PlainToTagged(ref.FSubject);
  ref.FIndex = SmallIndex(index);
  ref.FUserDataModified = true;
  ref.FidAccount = FDefaultidAccount;
  ref.FCreated = ref.FLastChanged = EncodeDate(2001, 1, 1);
  return ref;
}

// Appends records and does not clear the list; the id column comes from the kind's info.
void TTreeInfoList::Load(const std::string& ids) {
  const char* idColumn = KindInfo(FItemType).IdColumn;
  for (const std::string& in : InLists(SplitIDs(ids)))
    LoadRecords(
        FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + idColumn + " in(" + in + ")"));
}

// Clears the list first, unlike Load.
void TTreeInfoList::LoadAccount(int32_t idAccount) {
  Clear();
  TSQL& sql = FDB->PrepareReadSQL("select " + FLoadFields + " from " + FLoadTable + " where idAccount=:P0 order by " +
                                  FOrderBy);
  sql.Params(0).SetInteger(idAccount);
  sql.ExecQuery();
  LoadRecords(sql);
}

// The ReadAccess column is looked up once. Unless FLoadPrivate is set, rows with ReadAccess 0 are
// skipped; the query is closed after the last row.
void TTreeInfoList::LoadRecords(TSQL& sql) {
  // Loaded records need no default name or position: not through AddNew.
  int readAccess = FLoadPrivate ? -1 : sql.FieldIndex("ReadAccess");
  while (!sql.Eof()) {
    if (readAccess < 0 || sql.Fields(readAccess).AsInt64() != 0)
      Add(std::make_unique<TTreeInfo>(*this, FItemType)).LoadRecord(sql);
    sql.Next();
  }
  sql.Close();
}

// An empty list opens no transaction. Flags are saved before each record's store. On failure every
// record visited gets its flags back, including records that were stored, since their writes are
// rolled back too.
void TTreeInfoList::Store(bool inTransaction) {
  if (Empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  struct TFlags {
    bool Modified, UserDataModified, IsStored;
  };
  std::vector<TFlags> before;
  try {
    for (int i = 0; i < Count(); ++i) {
      TTreeInfo& t = Get(i);
      before.push_back({t.FModified, t.FUserDataModified, t.FIsStored});
      t.Store(true);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // Records written before the failure are rolled back with it.
    for (size_t i = 0; i < before.size(); ++i) {
      TTreeInfo& t = Get(static_cast<int>(i));
      t.FModified = before[i].Modified;
      t.FUserDataModified = before[i].UserDataModified;
      t.FIsStored = before[i].IsStored;
    }
    throw;
  }
}

bool TTreeInfoList::TreeHoldsItems(int64_t idTree) {
  const TItemKindInfo& info = KindInfo(FTreeItemType);
  // Asked inside the write transaction, which sees its own trashing and
  // every committed item, however new.
  TSQL& q = FDB->PrepareWriteSQL(1, std::string("select first 1 ") + info.IdColumn + " from " + info.EditView +
                                        " where " + FTreeItemColumn + "=:P0");
  q.Params(0).SetInt64(idTree);
  q.ExecQuery();
  // One row is enough to answer yes.
  bool holds = !q.Eof();
  q.Close();
  return holds;
}

// Null entries, trees not in this list and read-only trees are dropped first. DoDelete runs on
// each remaining tree before the transaction opens.
void TTreeInfoList::DeleteTrees(std::vector<TTreeInfo*> trees, bool toTrash, bool inTransaction) {
  std::erase_if(trees, [&](TTreeInfo* t) { return !t || IndexOfItem(t) < 0 || t->ReadOnly(); });
  if (trees.empty()) return;
  for (TTreeInfo* t : trees) t->DoDelete();
  if (!inTransaction) FDB->StartTransaction(1);
  std::vector<int64_t> ids;
  for (TTreeInfo* t : trees) ids.push_back(t->idItem());
  if (toTrash) {
    std::unique_ptr<TQELMItemList> items = LoadTreeItems(ids);
    // From the end, so that each item still finds its parents for its path;
    // children go before their parent.
    for (int i = items ? items->Count() - 1 : -1; i >= 0; --i) {
      // Deleting an item can take more than one entry out of items, so an index may have passed
      // the end and is skipped.
      if (i >= items->Count()) continue;
      items->DeleteItem(&items->Get(i), true, true);
    }
  }
  std::vector<TTreeInfo*> deleted;
  TSQL* del = nullptr;
  for (TTreeInfo* t : trees) {
    // The database deletes a tree's items for good with the tree: a tree
    // whose items went to the trash (or that holds items the user could not
    // trash) stays.
    if (toTrash && TreeHoldsItems(t->idItem())) continue;
    // The delete statement is prepared once, on first use, and reused for every tree.
    if (!del) del = &PrepareDeleteSQL(false);
    del->Params(0).SetInt64(t->idItem());
    del->ExecQuery();
    deleted.push_back(t);
  }
  if (!inTransaction) FDB->CommitTransaction(1);
  // Records leave the list only after the commit, so a failure leaves them all in place.
  for (TTreeInfo* t : deleted) {
    int index = IndexOfItem(t);
    if (index >= 0) Delete(index);
  }
}

void TTreeInfoList::DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL*) {
  DeleteTrees({static_cast<TTreeInfo*>(item)}, toTrash, inTransaction);
}

// Identifiers not found in this list are dropped.
void TTreeInfoList::DeleteItems(const std::string& ids, bool toTrash, bool inTransaction) {
  std::vector<TTreeInfo*> trees;
  for (int64_t id : SplitIDs(ids))
    if (TTreeInfo* t = FindTree(id)) trees.push_back(t);
  DeleteTrees(trees, toTrash, inTransaction);
}

// ---------------------------------------------------------------------------

int32_t DefaultTree(TTreeInfoList& list, int32_t idAccount, bool inTransaction) {
  // Loads the account's trees, or every tree for 0, and answers the first one that is not
  // read-only, in load order.
  if (idAccount != 0)
    list.LoadAccount(idAccount);
  else
    list.LoadAll();
  for (int i = 0; i < list.Count(); ++i)
    if (!list.Get(i).ReadOnly()) return static_cast<int32_t>(list.Get(i).idItem());
  // A new tree gets the asked account only when it is nonzero; for 0 it takes the list's default
  // account, which starts as 1.
  if (idAccount != 0) list.SetDefaultidAccount(idAccount);
  TTreeInfo& tree = list.AddNew();
  tree.Store(inTransaction);
  return static_cast<int32_t>(tree.idItem());
}

}  // namespace qelm
