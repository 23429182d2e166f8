#pragma once
// Password entries (itPassEntry) and password groups (itPassGroup).
//
// An entry is a value for each user-defined password field (contactfields.h:
// 801 the title, which is also the subject; 803 the password; 804 its
// repetition, never stored and always read as a copy of 803; 899 the notes),
// stored with the FieldsData encoding of fieldsdata.h (split at 2000 bytes;
// a masked field, stored type 1, keeps its plain text, which is compared
// exactly). Groups form a tree and list their entries (Assignees rows:
// idTask the group, idContact the entry).
//
// Stores run in write transaction 1 (their own unless inTransaction); field
// definition changes are committed before a list's own transaction. On
// failure nothing of the store is committed, the items keep the flags they
// had and the exception propagates. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/assignees.h"
#include "items/contactfields.h"
#include "items/fieldsdata.h"
#include "items/fieldsitem.h"

namespace qelm {

class TPassEntryList;

// A masked field (stored type 1): its value is a secret, compared exactly
// and never shown as it is.
bool IsMasked(const TBaseField& f);

class TPassEntry : public TFieldsItem {
 public:
  explicit TPassEntry(TQELMItemList& list);

  TPassEntryList& EntryList() const;
  TPassEntryFieldList& Fields() const;

  // --- values by position: the plain and the tagged value as they are.
  std::string GetField(int index) const override;
  bool SetField(int index, const std::string& value) override;
  std::string GetFieldHTML(int index) const override;
  bool SetFieldHTML(int index, const std::string& value) override;
  std::string NotesHTML() const;

  int32_t IconIndex() const { return FIconIndex; }
  void SetIconIndex(int32_t value);
  const std::string& GroupNames() override;

  bool IsEmpty() const;
  // Every enabled field has the same value in other: masked values exactly,
  // the others trimmed.
  bool IsEqual(TPassEntry& other) const;
  bool IsDuplicateOf(const TQELMItem& other) const override;
  // False only when the password and its repetition are both shown and
  // differ.
  bool CheckRepeat() const;

  std::string FullText() override;
  void LoadRecord(TSQL& sql) override;
  void StoreToSQL(TSQL& sql);
  void Store(bool inTransaction) override;
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TPassEntryList;
  TBaseFieldList& ValueFields() const override;
  const char* GroupNamesSQL() const override;
  void Put(int index, std::string plain, std::string tagged);

  int32_t FIconIndex = -1;
};

class TPassEntryList : public TQELMItemList {
 public:
  // Live entries, or those in the trash. Loads the field definitions.
  explicit TPassEntryList(TDB& db, bool deleted = false);
  ~TPassEntryList() override;
  TPassEntry& Get(int index) const { return static_cast<TPassEntry&>(TQELMItemList::Get(index)); }
  TPassEntry& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  TPassEntryFieldList& Fields() const { return *FFields; }

  void LoadRecords(TSQL& sql) override;
  // Appends the listed entries (numbers only), skipping private rows unless
  // LoadPrivate.
  void Load(const std::string& ids) override;
  // Appends the entries of the listed groups.
  void LoadGroups(const std::string& ids);
  void LoadGroupNames();
  bool GroupNamesLoaded() const { return FGrNamesLoaded; }
  // The field definitions (committed first), then every entry in one
  // transaction.
  void Store(bool inTransaction);

 private:
  std::unique_ptr<TPassEntryFieldList> FFields;
  bool FGrNamesLoaded = false;
};

class TPassGroup : public TQELMItem {
 public:
  explicit TPassGroup(TQELMItemList& list);

  const std::string& Title() const { return FSubject; }
  void SetTitle(const std::string& value);
  int32_t IconIndex() const { return FIconIndex; }
  void SetIconIndex(int32_t value);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  // Member entry ids, sorted, loaded on first use.
  const std::vector<int64_t>& PassEntries();
  // Replaces the members and stores them at once.
  void SetPassEntries(const std::vector<int64_t>& ids);
  void AddPassEntry(int64_t id);
  void AddPassEntries(const std::string& ids);
  void DeletePassEntry(int64_t id);
  bool PassEntriesModified() const { return FMembers.Modified(); }
  void LoadPassEntries();
  // Rewrites the member rows that changed.
  void StorePassEntries(bool inTransaction);

  std::string FullText() override { return FSubject; }
  void LoadRecord(TSQL& sql) override;
  // The group row, its per-user row and its members.
  void Store(bool inTransaction) override;
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TPassGroupList;
  struct TStoreState {
    bool Modified, UserDataModified, IsStored;
    TMemberList::TState Members;
  };
  TStoreState SaveStoreState() const { return {FModified, FUserDataModified, FIsStored, FMembers.SaveState()}; }
  void RestoreStoreState(const TStoreState& state);
  void StoreRows(bool inTransaction);

  int32_t FIconIndex = -1;
  bool FExpanded = true;
  TMemberList FMembers;
};

class TPassGroupList : public TQELMItemList {
 public:
  explicit TPassGroupList(TDB& db, bool deleted = false);
  TPassGroup& Get(int index) const { return static_cast<TPassGroup&>(TQELMItemList::Get(index)); }
  TPassGroup& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  // Appends the listed groups (numbers only).
  void Load(const std::string& ids) override;
  // Every group with its members, in one transaction.
  void Store(bool inTransaction);
};

}  // namespace qelm
