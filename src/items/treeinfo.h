#pragma once
// Tree records: the named containers that items are kept in, note trees
// (itNoteTree) and to-do lists (itToDoList), both with 32-bit identifiers.
// A record has a name (the item subject), a colour, a calendar account and,
// per user, the item selected last and its position among the records
// (FIndex). A read-only subscription is stored under a name that begins
// with "_$subscription$_"; the record hides the prefix and puts it back on
// writing.
//
// TTreeInfoList loads, stores and deletes the records of one kind. A kind
// derives from it and supplies its statements (update, insert and the two
// per-user statements, the order column) and how the live items of some of
// its trees are loaded, which deleting a tree to the trash needs.
//
// Stores and deletes run in write transaction 1 (their own unless
// inTransaction); on failure nothing of the call is committed, the records
// keep the flags they had (so storing again after the caller's rollback
// writes them again) and the exception propagates. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/item.h"

namespace qelm {

class TTreeInfoList;

// What the stored name of a subscription begins with.
inline constexpr const char* kSubscriptionPrefix = "_$subscription$_";

class TTreeInfo : public TQELMItem {
 public:
  TTreeInfo(TQELMItemList& list, TItemType itemType);

  TTreeInfoList& TreeList() const;
  int32_t idAccount() const { return FidAccount; }
  void SetidAccount(int32_t value);
  const std::string& Name() const { return FSubject; }
  void SetName(const std::string& value);
  // 0x00BBGGRR; kNoColor (0x1FFFFFFF) for none.
  int32_t Color() const { return FColor; }
  void SetColor(int32_t value);
  // The item selected last in this tree by the signed-in user (per user).
  int64_t SelectedItem() const { return FSelectedItem; }
  void SetSelectedItem(int64_t value);
  // A subscription is read-only for everybody.
  bool IsSubscription() const { return FSubs; }
  void SetIsSubscription(bool value);

  bool NetworkReadOnly() const override;
  bool StatusReadOnly() const override;
  // The columns id, LastChanged, Name, Color, the selected item, the index,
  // idEditor, ReadAccess, WriteAccess, idAccount.
  void LoadRecord(TSQL& sql) override;
  // The record row (update, else insert) when modified; the per-user row
  // (update, else insert) when its data changed.
  void Store(bool inTransaction) override;
  std::string FullText() override { return Name(); }
  // Name and colour, then the shared item part.
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TTreeInfoList;
  void StoreRows(bool inTransaction);

  int32_t FidAccount = 1;
  int32_t FColor;
  int64_t FSelectedItem = 0;
  bool FSubs = false;
};

class TTreeInfoList : public TQELMItemList {
 public:
  TTreeInfoList(TDB& db, TItemType itemType);

  TTreeInfo& Get(int index) const { return static_cast<TTreeInfo&>(TQELMItemList::Get(index)); }
  TTreeInfo* FindTree(int64_t id) { return static_cast<TTreeInfo*>(FindItem(id)); }
  // A new record appended: the default name with the next free number,
  // last position, the list's default account, created and changed on
  // 2001-01-01 (so that any real change elsewhere is newer).
  TTreeInfo& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }

  // Appends the records with the listed identifiers (all, in order, through
  // LoadAll).
  void Load(const std::string& ids) override;
  // Only the records of one calendar account, in order.
  void LoadAccount(int32_t idAccount);
  void LoadRecords(TSQL& sql) override;
  // Every record, in one transaction.
  void Store(bool inTransaction);

  // Deletes trees the user may change (others are left alone). For good:
  // the rows go, and the database takes their items with them. To the
  // trash: every live item of those trees goes to the trash first (children
  // before parents); the rows are then deleted only when they hold no items
  // any more, since the database would otherwise delete the trashed items
  // for good with their tree. Kept trees stay in the list.
  using TQELMItemList::DeleteItem;
  void DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql = nullptr) override;
  void DeleteItems(const std::string& ids, bool toTrash, bool inTransaction) override;

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value) { FDefaultidAccount = value; }
  const std::string& NewName() const { return FNewName; }
  // Statements of the kind, for the records' store.
  const std::string& UpdateSQL() const { return FStoreUpdSQL; }
  const std::string& InsertSQL() const { return FStoreNewSQL; }
  const std::string& UserDataUpdateSQL() const { return FUserDataUpdSQL; }
  const std::string& UserDataInsertSQL() const { return FUserDataNewSQL; }

 protected:
  // The live items kept in the given trees, in a new list of their kind
  // (to-dos of to-do lists, notes of note trees).
  virtual std::unique_ptr<TQELMItemList> LoadTreeItems(const std::vector<int64_t>& idTrees) = 0;
  // Some item (live or in the trash) still names the tree.
  bool TreeHoldsItems(int64_t idTree);
  void DeleteTrees(std::vector<TTreeInfo*> trees, bool toTrash, bool inTransaction);

  // Set by the kind: the prefix of default names, and where its items name
  // their tree (the items' kind and column, e.g. itToDo and "idList").
  std::string FNewName;
  TItemType FTreeItemType = itContact;
  std::string FTreeItemColumn;
  int32_t FDefaultidAccount = 1;
};

// The first tree of the list's kind that the user may change (of the
// account, or of all accounts for 0), in order; when there is none, a new
// one (default name, in that account) is stored and its identifier
// answered. Loads list. Throws on database errors; a tree it had to store
// is committed unless inTransaction.
int32_t DefaultTree(TTreeInfoList& list, int32_t idAccount, bool inTransaction);

}  // namespace qelm
