#pragma once
// TQELMItem and TQELMItemList: what every kind of item shares. An item is
// one row of its kind's table held in memory; a list owns its items, loads
// them with one select, finds them by identifier, and deletes them to the
// trash or for good. Kinds derive from both and supply their columns, their
// row reader and their store statements.
//
// Flags decide what a store writes: FModified (the item's own row),
// FUserDataModified (the signed-in user's presentation row) and FIsStored
// (update instead of insert). Setters that change a stored field call
// DoBeforeChange first and stamp FLastChanged.
//
// Main thread only; no locks. Database errors propagate; a transaction that
// a call opened itself stays open on error for the caller to roll back.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TSQL;
class TQELMItemList;
class TLinkList;
class TAttachmentList;

// One item related to another (GetReferencesItemsID): a back reference
// from a link in the other item's text or outside it, or a forward one.
enum TItemRelation : uint8_t { irBackText = 0, irForward = 1, irBackNonText = 2 };
struct TItemReference {
  int64_t idItem;
  TItemRelation Relation;
  bool operator==(const TItemReference&) const = default;
};

enum TItemStatus : uint8_t { isPublic = 0, isPrivate = 1, isCustom = 2 };

class TQELMItem {
 public:
  // A new item of itemType in list: fresh identifier, modified, not stored,
  // masks by where the database lives (a server: private, else public),
  // the signed-in user as editor, created and changed now. The list does
  // not own it until it is added (lists do that in AddNew).
  TQELMItem(TQELMItemList& list, TItemType itemType);
  virtual ~TQELMItem();
  TQELMItem(const TQELMItem&) = delete;
  TQELMItem& operator=(const TQELMItem&) = delete;

  TQELMItemList& List() const { return *FList; }
  TItemType ItemType() const { return FItemType; }

  // --- access
  virtual bool ReadOnly() const;
  // The signed-in user may not change the item (history versions, write
  // masks without the user's bit, unless the user edited it or has full
  // access).
  virtual bool NetworkReadOnly() const;
  virtual bool StatusReadOnly() const { return FWriteAccess == 0; }
  virtual void SetStatusReadOnly(bool value);
  TItemStatus Status() const;
  virtual void SetStatus(TItemStatus value);
  uint64_t ReadAccess() const { return FReadAccess; }
  uint64_t WriteAccess() const { return FWriteAccess; }
  // Writes both masks (the write mask only unless StatusReadOnly).
  void SetAccess(uint64_t value);
  int32_t idEditor() const { return FidEditor; }

  // --- identity and tree
  int64_t idItem() const { return FidItem; }
  virtual void SetidItem(int64_t value);
  virtual int64_t idParent() const { return FidParent; }
  virtual void SetidParent(int64_t value);
  // The parent object in the same list, or nullptr (top level, a series
  // master pointing to itself, or a parent not loaded).
  TQELMItem* Parent();
  // aidParent is the parent, the parent's parent and so on.
  bool HasParent(int64_t aidParent);
  bool HasReadOnlyChild();
  // Number of ancestors; a loop in stored data is broken here (parent 0).
  int Level();
  // "\" for a top-level item, else the parent's path, its subject and "\".
  virtual std::string Path();

  // --- texts
  virtual std::string ShortText() const { return FSubject; }
  virtual std::string FullText() = 0;
  const std::string& Subject() const { return FSubject; }
  // The formatted title with link addresses (expanded from the stored link
  // identifiers on first read).
  const std::string& SubjectHTML() const;
  // Plain title; the formatted form follows it.
  virtual void SetSubject(const std::string& value);
  // Formatted title; the plain form is derived from it.
  virtual void SetSubjectHTML(const std::string& value);
  // Stored tags with a blank after each comma.
  std::string Tags() const;
  std::string TagsHTML() const { return Tags(); }
  // Quotes removed, blanks, semicolons and ", " made commas, empty parts
  // dropped.
  void SetTags(const std::string& value);
  void AddTag(const std::string& tagName);
  const std::string& StoredTags() const { return FTags; }

  // --- times and per-user data
  TDateTime Created() const { return FCreated; }
  void SetCreated(TDateTime value) { FCreated = value; }
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t value) { FTag = value; }

  // --- storing
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool UserDataModified() const { return FUserDataModified; }
  void SetUserDataModified(bool value) { FUserDataModified = value; }
  bool History() const { return FHistory; }
  void SetHistory(bool value) { FHistory = value; }
  // The row is known to exist; asks the database once when not known.
  bool IsStored();
  void SetIsStored(bool value) { FIsStored = value; }
  virtual void Store(bool inTransaction) = 0;
  // Reads the current row of an executed query (the kind's load columns).
  virtual void LoadRecord(TSQL& sql) = 0;
  // The flags a store clears. A store that fails is rolled back by the
  // caller; putting them back lets the next store write everything again.
  struct TStoreFlags {
    bool Modified, UserDataModified, IsStored;
  };
  TStoreFlags StoreFlags() const { return {FModified, FUserDataModified, FIsStored}; }
  // Also marks the attachments to be written again.
  void RestoreStoreFlags(const TStoreFlags& flags);

  // --- copying and comparing
  // Copies the shared part of item: masks and tags; with fullCopy also the
  // identifier, parent, index, times, editor and flags. Nothing when this
  // item is NetworkReadOnly and fullCopy is false.
  virtual void Assign(const TQELMItem& item, bool fullCopy);
  virtual bool CanExport() const { return true; }
  // The duplicate test of the kind (the later item is this one).
  virtual bool IsDuplicateOf(const TQELMItem& other) const;

  // --- links (items/links.h): created on first use; a stored item's rows
  // are loaded then
  TLinkList& Links();
  TLinkList& NonTextLinks();
  bool HasLinks() const { return FLinks != nullptr; }
  bool HasNonTextLinks() const { return FNonTextLinks != nullptr; }
  // The identifier of the text link with this address, added when new.
  int64_t AddLink(const std::string& link);
  // The full address of a text link; empty for 0 and unknown identifiers.
  std::string GetLink(int64_t idLink);
  // Tagged text with link identifiers made addresses, and back. Only the
  // link targets change; every other byte stays.
  std::string ExpandLinks(std::string_view text);
  std::string CollapseLinks(std::string_view text);
  // Writes the link lists that exist (inside the caller's transaction 1).
  void StoreLinks(bool isNew);
  // This item's own address.
  std::string Link();
  // The items related to this one: those whose links name it (with
  // backTextOnly only text links of other items), then those its own
  // links name and, for a contact, the to-dos assigned to it. Addresses of
  // other databases are left out.
  virtual void GetReferencesItemsID(std::vector<TItemReference>& ids, bool backTextOnly);

  // --- attachments (items/attachment.h)
  // Created on first use; the owner is this item, or for a member of a task
  // series its master (the series shares the master's attachments).
  TAttachmentList& Attachments();
  bool HasAttachments() const { return FAttachments != nullptr; }
  int64_t AttachmentsOwner() const;
  // The shown names of the stored attachments, ", "-separated.
  const std::string& AttachmentNames();
  void UpdateAttachmentNames();
  void ClearAttNamesLoaded() { FAttNamesLoaded = false; }

  // --- notifications (forwarded to the list's events)
  virtual void DoBeforeChange();
  virtual void DoStore();
  virtual void DoCancel();
  virtual void DoDelete();

 protected:
  // Marks a change of a stored field: before-change hook, stamp, modified.
  void Changed();
  // After a row was read: clean flags and stored.
  void LoadedFromRow();
  // Runs the writes of a store; when they throw, the flags go back to what
  // they were before the exception propagates.
  template <typename Fn>
  void KeepStoreFlagsOnFailure(Fn&& write) {
    TStoreFlags saved = StoreFlags();
    try {
      write();
    } catch (...) {
      RestoreStoreFlags(saved);
      throw;
    }
  }
  // The formatted title as it goes into the database (links collapsed).
  // The subject as stored. The link rows it needs are bookkeeping of the
  // store, not an edit: the item keeps its change time (a copy keeps its
  // original's).
  std::string StoredSubjectHTML() {
    const TDateTime changed = FLastChanged;
    std::string out = CollapseLinks(FSubjectHTML);
    FLastChanged = changed;
    return out;
  }
  TDB& DB() const;

  int64_t FidItem = 0;
  int32_t FidEditor = 0;
  uint64_t FReadAccess = kAllAccess;
  uint64_t FWriteAccess = kAllAccess;
  int32_t FTag = 0;
  bool FAttNamesLoaded = false;
  bool FHistory = false;
  TQELMItemList* FList;
  bool FModified = true;
  bool FUserDataModified = false;
  int64_t FidParent = 0;
  TQELMItem* FParent = nullptr;
  TDateTime FCreated = 0;
  TDateTime FLastChanged = 0;
  std::string FSubject;
  std::string FSubjectHTML;
  // FSubjectHTML holds addresses, not link identifiers (a new item's does).
  bool FSubjectHTMLLinksLoaded = true;
  int32_t FIndex = 0;
  std::string FAttachmentNames;
  std::string FTags;
  bool FIsStored = false;
  TItemType FItemType;
  std::unique_ptr<TLinkList> FLinks;
  std::unique_ptr<TLinkList> FNonTextLinks;
  std::unique_ptr<TAttachmentList> FAttachments;

  friend class TQELMItemList;
};

using TQELMItemEvent = std::function<void(TQELMItem&)>;

class TQELMItemList {
 public:
  TQELMItemList(TDB& db, TItemType itemType);
  virtual ~TQELMItemList();
  TQELMItemList(const TQELMItemList&) = delete;
  TQELMItemList& operator=(const TQELMItemList&) = delete;

  TDB& DB() const { return *FDB; }
  TItemType ItemType() const { return FItemType; }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TQELMItem& Get(int index) const { return *FItems[index]; }
  TQELMItem& operator[](int index) const { return *FItems[index]; }

  bool LoadPrivate() const { return FLoadPrivate; }
  void SetLoadPrivate(bool value) { FLoadPrivate = value; }
  const std::string& SelectStr() const { return FSelectStr; }
  const std::string& LoadFields() const { return FLoadFields; }
  const std::string& LoadTable() const { return FLoadTable; }

  // Takes ownership and appends; keeps the identifier index current.
  TQELMItem& Add(std::unique_ptr<TQELMItem> item);
  // Removes and frees; children forget a cached pointer to it.
  void Delete(int index);
  // Removes without freeing; the caller owns the item.
  std::unique_ptr<TQELMItem> Extract(TQELMItem& item);
  // Moves the item at from to position to.
  void Move(int from, int to);
  virtual void Clear();

  // Identifiers of all items, decimal, joined by ",".
  std::string GetID() const;
  int IndexOfItem(int64_t id) const;
  int IndexOfItem(const TQELMItem* item) const;
  TQELMItem* FindItem(int64_t id);
  int IndexOfItem(const std::string& subject) const;
  TQELMItem* FindItem(const std::string& subject);

  // --- loading
  void LoadAll();
  // Appends the items whose identifiers are listed (comma-separated).
  virtual void Load(const std::string& ids);
  // Earlier version idHistory of an item; the first item becomes a
  // read-only history item.
  virtual void LoadHistory(int idHistory);
  // Reads every row of an executed query into new items, then closes it.
  virtual void LoadRecords(TSQL& sql);

  // Every item's attachment list (with or without the bytes), non-text
  // link list; every item's attachment names made stale.
  void LoadAttachments(bool loadData);
  void LoadNonTextLinks();
  void ClearAttNamesLoaded();

  // --- deleting (to the trash when the kind has one and toTrash is set)
  void DeleteItem(int64_t idItem, bool toTrash, bool inTransaction, TSQL* asql = nullptr);
  virtual void DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql = nullptr);
  virtual void DeleteItems(const std::string& ids, bool toTrash, bool inTransaction);

  // A position for a new child of idParent (among the items for which
  // sameGroup holds, when given): one more than the highest position there,
  // kept within the SMALLINT columns positions are stored in (past their
  // range, the count of those siblings).
  int32_t NextSiblingIndex(int64_t idParent, const TQELMItem* skip = nullptr,
                           const std::function<bool(const TQELMItem&)>& sameGroup = nullptr) const;
  // By level, ties by index; descending with desc.
  void SortByLevel(bool desc);
  void Sort(const std::function<bool(const TQELMItem&, const TQELMItem&)>& less);
  virtual std::string FullText();

  // Creates an item of the list's kind, appends it and returns it.
  virtual TQELMItem& AddNewItem() = 0;
  // While an item is made to take a row that sets its identifier, times,
  // editor and access (RowSetsBase): the fresh item's defaults are skipped.
  bool MakingRowItem() const { return FMakingRowItem; }

  TQELMItemEvent OnBeforeChange, OnStore, OnDelete, OnCancel;
  std::function<void()> OnClear;

  // Called by TQELMItem::SetidItem.
  void ItemIDChanged(TQELMItem& item, int64_t oldID, int64_t newID);

 protected:
  // The trash or delete statement of the kind, prepared on transaction 1.
  TSQL& PrepareDeleteSQL(bool toTrash);
  bool CanTrash(bool toTrash) const;
  void EnsureIndex();
  // Whether the kind's LoadRecord sets identifier, times, editor and access
  // of every row it reads (large lists then make their items faster).
  virtual bool RowSetsBase() const { return false; }
  // A new item filled from the current row.
  void AddRowItem(TSQL& sql);

  TItemType FItemType;
  std::unordered_map<int64_t, TQELMItem*> FIDs;
  bool FIDsBuilt = false;
  TDB* FDB;
  std::string FLoadTable;
  std::string FStoreUpdSQL, FStoreNewSQL;
  std::string FLoadFields;
  std::string FSelectStr;
  std::string FOrderBy;
  std::string FUserDataUpdSQL, FUserDataNewSQL;
  bool FLoadPrivate = true;
  bool FMakingRowItem = false;
  std::vector<std::unique_ptr<TQELMItem>> FItems;
};

// Splits a comma-separated list of decimal identifiers; blanks around
// entries are allowed, an entry that is not a number is an error.
std::vector<int64_t> SplitIDs(std::string_view ids);
// The plain text of a formatted title read from the database: characters
// below 32 become blanks.
std::string CleanTitle(std::string value);

}  // namespace qelm
