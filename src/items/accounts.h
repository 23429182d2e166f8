#pragma once
// Calendar accounts: the groups under which calendars, contacts, note trees
// and to-do lists are shown. Account 1 is the local account; it has no
// stored name and reads one from the language file by the kind it serves.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TAccountList;

class TAccount {
 public:
  explicit TAccount(TAccountList& list) : FList(&list) {}
  int32_t idAccount() const { return FidAccount; }
  void SetidAccount(int32_t value) { FidAccount = value; }
  std::string Name() const;
  void SetName(const std::string& value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  bool Collapsed() const { return FCollapsed; }
  void SetCollapsed(bool value);
  bool Modified() const { return FModified; }
  bool UserDataModified() const { return FUserDataModified; }
  TDateTime LastChanged() const { return FLastChanged; }
  void Store(bool inTransaction);

 private:
  friend class TAccountList;
  TAccountList* FList;
  int32_t FidAccount = 0;
  bool FModified = true;
  bool FUserDataModified = false;
  bool FIndexModified = false;
  TDateTime FLastChanged = 0;
  std::string FName;
  int32_t FIndex = 0;
  bool FCollapsed = false;
};

class TAccountList {
 public:
  TAccountList(TDB& db, TItemType itemType = itTask) : FDB(&db), FItemType(itemType) {}
  TDB& DB() const { return *FDB; }
  TItemType ItemType() const { return FItemType; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TAccount& operator[](int i) const { return *FItems[i]; }
  void Load();
  TAccount& AddNew();
  int IndexOfAccount(int32_t id) const;
  TAccount* FindAccount(int32_t id) const;
  void Store(bool inTransaction);
  void StoreIndex();

 private:
  TDB* FDB;
  TItemType FItemType;
  std::vector<std::unique_ptr<TAccount>> FItems;
};

}  // namespace qelm
