/*
 * Keeps the user records, where each user owns one distinct bit of a 64-bit access space (FMask),
 * and the list tracks used bits in FUsedMask. Setters store a value only when it changes, marking
 * the user modified and stamping LastChanged. A user's Store inserts or updates its row; a new
 * user's identifier is found afterwards by its unique bit. The list's Load rebuilds the users and
 * the used bits from the table, and its Store writes all users in one transaction.
 */
#include "items/users.h"

#include "base/errors.h"
#include "db/tdb.h"

namespace qelm {

// Equal values change nothing, so LastChanged only moves on a real change.
template <typename T>
void TUser::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FModified = true;
  FLastChanged = Now();
}

void TUser::SetReadAccessMask(uint64_t value) { Set(FReadAccessMask, value); }
void TUser::SetWriteAccessMask(uint64_t value) { Set(FWriteAccessMask, value); }
void TUser::SetName(const std::string& value) { Set(FName, value); }
void TUser::SetEditCategory(bool value) { Set(FEditCategory, value); }
void TUser::SetEditContField(bool value) { Set(FEditContField, value); }
void TUser::SetEditNoteIcon(bool value) { Set(FEditNoteIcon, value); }
void TUser::SetFullAccess(bool value) { Set(FFullAccess, value); }
void TUser::SetActive(bool value) { Set(FActive, value); }
void TUser::SetFullName(const std::string& value) { Set(FFullName, value); }

// A new user without a bit takes the next free one, and its read access starts as just that bit.
// The write mask is then derived, overriding SetWriteAccessMask: it equals the read mask, or 0 for
// a read-only user.
void TUser::Store(bool inTransaction) {
  bool isNew = FidUser == 0;
  if (isNew && FMask == 0) {
    FMask = FList->NextFreeMask();
    FReadAccessMask = FMask;
    FModified = true;
  }
  uint64_t write = ReadOnly() ? 0 : FReadAccessMask;
  if (write != FWriteAccessMask) {
    FWriteAccessMask = write;
    FModified = true;
  }
  if (!FModified) return;
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  TSQL& q = db.PrepareWriteSQL(
      1, isNew ? "insert into Users (LastChanged,ReadAccessMask,WriteAccessMask,Name,EditCategory,EditContField,"
                 "EditNoteIcon,FullAccess,UserActive,FullName,UserMask) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,"
                 ":P9,:P10) /*$NoCr*/"
               : "update Users set LastChanged=:P0,ReadAccessMask=:P1,WriteAccessMask=:P2,Name=:P3,EditCategory=:P4,"
                 "EditContField=:P5,EditNoteIcon=:P6,FullAccess=:P7,UserActive=:P8,FullName=:P9 where idUser=:P10 "
                 "/*$NoCr*/");
  // A LastChanged of zero is stored as the current time.
  q.Params(0).SetDateTime(FLastChanged ? FLastChanged : Now());
  q.Params(1).SetInt64(static_cast<int64_t>(FReadAccessMask));
  q.Params(2).SetInt64(static_cast<int64_t>(FWriteAccessMask));
  // Name is written with SetString and read with AsString, the full name with SetBytes and
  // AsUTF8String; each pair must stay matched.
  q.Params(3).SetString(FName);
  q.Params(4).SetInteger(FEditCategory ? 1 : 0);
  q.Params(5).SetInteger(FEditContField ? 1 : 0);
  q.Params(6).SetInteger(FEditNoteIcon ? 1 : 0);
  q.Params(7).SetInteger(FFullAccess ? 1 : 0);
  q.Params(8).SetInteger(FActive ? 1 : 0);
  q.Params(9).SetBytes(FFullName);
  // The last parameter is the bit for an insert and the identifier for an update, following the
  // two statements.
  if (isNew)
    q.Params(10).SetInt64(static_cast<int64_t>(FMask));
  else
    q.Params(10).SetInteger(FidUser);
  q.ExecQuery();
  if (isNew) {
    // The database's generator chose the identifier; the bit is unique, so
    // it finds the row (this transaction sees its own insert).
    TSQL& id = db.PrepareWriteSQL(1, "select idUser from Users where UserMask=:P0 /*$NoCr*/");
    id.Params(0).SetInt64(static_cast<int64_t>(FMask));
    id.ExecQuery();
    // A missing row leaves the identifier 0.
    int32_t found = id.Eof() ? 0 : id.Fields(0).AsInteger();
    id.Close();
    FidUser = found;
  }
  if (!inTransaction) db.CommitTransaction(1);
  // Cleared only after a commit; an exception leaves the user marked modified.
  FModified = false;
}

// Replaces every user and rebuilds the used bits from their masks, so users added afterwards take
// bits no loaded user holds.
void TUserList::Load() {
  FItems.clear();
  FUsedMask = 0;
  TSQL& sql = FDB->ExecReadSQL(
      "select idUser,LastChanged,UserMask,ReadAccessMask,WriteAccessMask,Name,EditCategory,EditContField,"
      "EditNoteIcon,FullAccess,UserActive,FullName from Users /*$NoCr*/");
  while (!sql.Eof()) {
    auto u = std::make_unique<TUser>(*this);
    u->FidUser = sql.Fields(0).AsInteger();
    u->FLastChanged = sql.Fields(1).AsDateTime();
    u->FMask = static_cast<uint64_t>(sql.Fields(2).AsInt64());
    u->FReadAccessMask = static_cast<uint64_t>(sql.Fields(3).AsInt64());
    u->FWriteAccessMask = static_cast<uint64_t>(sql.Fields(4).AsInt64());
    u->FName = sql.Fields(5).AsString();
    u->FEditCategory = sql.Fields(6).AsInteger() == 1;
    u->FEditContField = sql.Fields(7).AsInteger() == 1;
    u->FEditNoteIcon = sql.Fields(8).AsInteger() == 1;
    u->FFullAccess = sql.Fields(9).AsInteger() == 1;
    u->FActive = sql.Fields(10).AsInteger() == 1;
    u->FFullName = sql.Fields(11).AsUTF8String();
    u->FModified = false;
    FUsedMask |= u->FMask;
    FItems.push_back(std::move(u));
    sql.Next();
  }
  sql.Close();
}

TUser& TUserList::AddNew() {
  FItems.push_back(std::make_unique<TUser>(*this));
  return *FItems.back();
}

// Searched from the end, so with duplicates the last match wins; -1 when none.
int TUserList::IndexOfUser(int32_t id) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidUser == id) return i;
  return -1;
}
TUser* TUserList::FindUser(int32_t idUser) const {
  int i = IndexOfUser(idUser);
  return i < 0 ? nullptr : FItems[i].get();
}
TUser* TUserList::FindUser(const std::string& name) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FName == name) return FItems[i].get();
  return nullptr;
}
TUser* TUserList::FindUserByMask(uint64_t mask) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FMask == mask) return FItems[i].get();
  return nullptr;
}

// The lowest clear bit is taken and marked used at once, so two unsaved new users never share one.
// For example, FUsedMask 0b1011 gives 0b0100.
uint64_t TUserList::NextFreeMask() {
  for (int bit = 0; bit < 64; ++bit) {
    uint64_t m = uint64_t(1) << bit;
    if (!(FUsedMask & m)) {
      FUsedMask |= m;
      return m;
    }
  }
  throw EQELMError("All 64 user access bits are in use; no further user can be added");
}

// With inTransaction true, no user commits on its own; one failure means nothing is committed.
void TUserList::Store() {
  if (FItems.empty()) return;
  FDB->StartTransaction(1);
  for (auto& u : FItems) u->Store(true);
  FDB->CommitTransaction(1);
}

}  // namespace qelm
