/*
 * Loads the accounts of a database into a TAccountList and writes each TAccount's changes back.
 * The setters only mark changes: FModified (the name, stamped with LastChanged) and
 * FUserDataModified (Collapsed) are written by Store, while FIndexModified is handled by the
 * list's StoreIndex, which rewrites the positions of every account. Each write passes
 * UpdateOrInsert an update and an insert statement that share the same parameters. It runs in
 * transaction 1 unless the caller says it already holds a transaction.
 */
#include "items/accounts.h"

#include "env/langstr.h"
#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {

std::string TAccount::Name() const {
  // Account id 1 shows a language text chosen by the list's item type instead of its stored name.
  if (FidAccount != 1) return FName;
  switch (FList->ItemType()) {
    case itNote:
    case itNoteTree:
      return LangText(492);
    case itContact:
    case itContGroup:
      return LangText(237);
    case itToDo:
    case itToDoList:
      return LangText(3954);
    default:
      return LangText(3950);
  }
}

void TAccount::SetName(const std::string& value) {
  // Setting the same name changes nothing, so LastChanged moves only on a real change.
  if (value == FName) return;
  FName = value;
  FModified = true;
  FLastChanged = Now();
}

void TAccount::SetIndex(int32_t value) {
  if (value == FIndex) return;
  FIndex = value;
  // Store ignores this flag; only TAccountList::StoreIndex writes positions.
  FIndexModified = true;
}

void TAccount::SetCollapsed(bool value) {
  if (value == FCollapsed) return;
  FCollapsed = value;
  FUserDataModified = true;
}

void TAccount::Store(bool inTransaction) {
  TDB& db = FList->DB();
  // Nothing to write means no transaction is started. inTransaction true means the caller starts
  // and commits the transaction.
  if (!FModified && !FUserDataModified) return;
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    auto bind = [&](TSQL& q) {
      // The bind order must match :P0..:P2, because both statements use the same parameters.
      q.Params(0).SetDateTime(FLastChanged);
      q.Params(1).SetBytes(FName);
      q.Params(2).SetInteger(FidAccount);
    };
    UpdateOrInsert(db, "update Accounts set LastChanged=:P0,Name=:P1 where idAccount=:P2",
                   "insert into Accounts (LastChanged,Name,idAccount) values(:P0,:P1,:P2)", bind);
    FModified = false;
  }
  if (FUserDataModified) {
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(FCollapsed ? 1 : 0);
      q.Params(1).SetInteger(FidAccount);
    };
    UpdateOrInsert(db, "update AccountUserDataView set Collapsed=:P0 where idAccount=:P1",
                   "insert into AccountUserDataView (Collapsed,idAccount) values(:P0,:P1)", bind);
    FUserDataModified = false;
  }
  if (!inTransaction) db.CommitTransaction(1);
}

// The left join also brings accounts that have no IndexView row. Rows are ordered by position,
// then by LastChanged. The flags are cleared because the fields were set directly, bypassing the
// setters.
void TAccountList::Load() {
  FItems.clear();
  TSQL& sql = FDB->ExecReadSQL(
      "select idAccount,LastChanged,Name,ItemIndex,Collapsed from AccountFullView left join IndexView on "
      "idItem=idAccount order by ItemIndex,LastChanged");
  while (!sql.Eof()) {
    TAccount& a = AddNew();
    a.FidAccount = sql.Fields(0).AsInteger();
    a.FLastChanged = sql.Fields(1).AsDateTime();
    a.FName = sql.Fields(2).AsUTF8String();
    a.FIndex = sql.Fields(3).AsInteger();
    a.FCollapsed = sql.Fields(4).AsInteger() == 1;
    a.FModified = a.FUserDataModified = a.FIndexModified = false;
    sql.Next();
  }
  sql.Close();
}

TAccount& TAccountList::AddNew() {
  // Each account is held by pointer, so references to a TAccount stay valid as the list grows.
  // Each account keeps a reference back to this list.
  FItems.push_back(std::make_unique<TAccount>(*this));
  return *FItems.back();
}

int TAccountList::IndexOfAccount(int32_t id) const {
  // The search runs from the end, so a duplicate id gives its last index. -1 means the id was not
  // found.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidAccount == id) return i;
  return -1;
}

TAccount* TAccountList::FindAccount(int32_t id) const {
  int i = IndexOfAccount(id);
  return i < 0 ? nullptr : FItems[i].get();
}

void TAccountList::Store(bool inTransaction) {
  if (FItems.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  // Each account is passed true, so all of them write inside this one transaction.
  for (auto& a : FItems) a->Store(true);
  if (!inTransaction) FDB->CommitTransaction(1);
}

void TAccountList::StoreIndex() {
  // StoreIndex always opens its own transaction. Accounts are the rows with idParent 0, as in the
  // delete and the insert below.
  FDB->StartTransaction(1);
  FDB->ExecWriteSQL(1, "delete from IndexView where idParent=0", true);
  // The delete took the rows of every account, moved or not: all are
  // written again, or the accounts left in place would lose their position.
  for (auto& a : FItems) {
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(a->FIndex);
      q.Params(1).SetInteger(a->FidAccount);
    };
    UpdateOrInsert(*FDB, "update IndexView set ItemIndex=:P0 where idItem=:P1",
                   "insert into IndexView (ItemIndex,idItem,idParent) values(:P0,:P1,0)", bind);
    // The flag is cleared for every account, since every account was just written.
    a->FIndexModified = false;
  }
  FDB->CommitTransaction(1);
}

}  // namespace qelm
