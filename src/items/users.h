#pragma once
// The database users with their own access bit, their read and write
// masks and their rights. A new user gets the lowest bit no other user
// holds; the database assigns its identifier.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TDB;
class TUserList;

class TUser {
 public:
  explicit TUser(TUserList& list) : FList(&list) {}

  int32_t idUser() const { return FidUser; }
  uint64_t Mask() const { return FMask; }
  uint64_t ReadAccessMask() const { return FReadAccessMask; }
  void SetReadAccessMask(uint64_t value);
  uint64_t WriteAccessMask() const { return FWriteAccessMask; }
  void SetWriteAccessMask(uint64_t value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  bool EditCategory() const { return FEditCategory; }
  void SetEditCategory(bool value);
  bool EditContField() const { return FEditContField; }
  void SetEditContField(bool value);
  bool EditNoteIcon() const { return FEditNoteIcon; }
  void SetEditNoteIcon(bool value);
  bool FullAccess() const { return FFullAccess; }
  void SetFullAccess(bool value);
  bool Active() const { return FActive; }
  void SetActive(bool value);
  const std::string& FullName() const { return FFullName; }
  void SetFullName(const std::string& value);
  bool ReadOnly() const { return FWriteAccessMask == 0; }
  void SetReadOnly(bool value) { SetWriteAccessMask(value ? 0 : FReadAccessMask); }
  bool Modified() const { return FModified; }
  TDateTime LastChanged() const { return FLastChanged; }

  // Writes the user; a new user gets the lowest free bit and, from the
  // database, its identifier (read back inside the same transaction).
  void Store(bool inTransaction);

 private:
  friend class TUserList;
  template <typename T>
  void Set(T& field, const T& value);

  TUserList* FList;
  int32_t FidUser = 0;
  bool FModified = true;
  TDateTime FLastChanged = 0;
  uint64_t FMask = 0;
  uint64_t FReadAccessMask = 1;
  uint64_t FWriteAccessMask = 1;
  std::string FName;
  bool FEditCategory = false, FEditContField = false, FEditNoteIcon = false, FFullAccess = false;
  bool FActive = true;
  std::string FFullName;
};

class TUserList {
 public:
  explicit TUserList(TDB& db) : FDB(&db) {}
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TUser& operator[](int i) const { return *FItems[i]; }

  void Load();
  TUser& AddNew();
  int IndexOfUser(int32_t id) const;
  TUser* FindUser(int32_t idUser) const;
  TUser* FindUser(const std::string& name) const;
  TUser* FindUserByMask(uint64_t mask) const;
  // The lowest bit no user holds, now taken. Throws when all 64 are used:
  // a bit must never be shared.
  uint64_t NextFreeMask();
  uint64_t UsedMask() const { return FUsedMask; }
  void Store();

 private:
  TDB* FDB;
  uint64_t FUsedMask = 0;
  std::vector<std::unique_ptr<TUser>> FItems;
};

}  // namespace qelm
