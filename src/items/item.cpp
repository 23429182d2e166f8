/*
 * Shared behaviour of every item kind and of the lists that own them: access masks, the parent
 * tree, titles and tags on the item side; ownership, lookup by identifier, loading from SQL and
 * deletion on the list side. Loading runs LoadAll or Load, then AddRowItem, AddNewItem and the
 * item constructor, and finally the kind's LoadRecord. Editing setters call DoBeforeChange and
 * then Changed, and both forward to the list's event callbacks. The identifier map FIDs is built
 * lazily by FindItem. Add, Delete, Extract and ItemIDChanged keep it current, and Clear discards
 * it until the next lookup.
 */
#include "items/item.h"

#include <algorithm>
#include <charconv>

#include "base/errors.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/links.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// A database addressed as host, colon, path: the colon is the third
// character or later ("C:" of a local drive puts it second).
bool IsServerName(const std::string& name) {
  // Example: "srv:/data/q.fdb" has its colon at 3 and counts as a server; "C:\q.fdb" has it at 1
  // and does not.
  size_t colon = name.find(':');
  return colon != std::string::npos && colon >= 2;
}

// Only blanks, tabs, CR and LF are stripped; an all-whitespace input yields an empty string.
// Example: " ab\t" gives b=1, e=2, so "ab".
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Worked example: "\"a\", b;c ,, d" loses its quotes, ", " collapses to "," giving "a,b;c ,,d",
// blanks and semicolons become commas giving "a,b,c,,,d", and empty parts are dropped, giving
// "a,b,c,d". A blank inside a tag therefore splits it into two tags.
std::string NormalizeTags(const std::string& value) {
  std::string s;
  for (char c : value)
    if (c != '"') s += c;
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ',' && i + 1 < s.size() && s[i + 1] == ' ') {
      t += ',';
      ++i;
    } else {
      t += s[i];
    }
  }
  for (char& c : t)
    if (c == ' ' || c == ';') c = ',';
  std::string out;
  size_t start = 0;
  // The <= visits the part after the last comma as well; an empty t yields one empty part and so
  // an empty result.
  while (start <= t.size()) {
    size_t comma = t.find(',', start);
    if (comma == std::string::npos) comma = t.size();
    std::string part = Trim(std::string_view(t).substr(start, comma - start));
    if (!part.empty()) {
      if (!out.empty()) out += ',';
      out += part;
    }
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Empty entries are skipped, so "1, 2,,3" gives {1,2,3}. Trailing text such as "12a", a leading
// '+' or a value beyond int64 makes from_chars fail or stop early and raises EQELMError.
std::vector<int64_t> SplitIDs(std::string_view ids) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start < ids.size()) {
    size_t comma = ids.find(',', start);
    if (comma == std::string_view::npos) comma = ids.size();
    std::string part = Trim(ids.substr(start, comma - start));
    if (!part.empty()) {
      int64_t v = 0;
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
      if (ec != std::errc() || p != part.data() + part.size())
        throw EQELMError("Not an item identifier: \"" + part + "\"");
      out.push_back(v);
    }
    start = comma + 1;
  }
  return out;
}

std::string CleanTitle(std::string value) {
  // The unsigned cast keeps bytes of 128 and above (UTF-8 sequences) unchanged, since as signed
  // char they would test below 32.
  for (char& c : value)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return value;
}

// ---------------------------------------------------------------------------
// TQELMItem

TQELMItem::TQELMItem(TQELMItemList& list, TItemType itemType) : FList(&list), FItemType(itemType) {
  // Ordered kinds start at the end position, and the per-user row holding that position is flagged
  // for writing.
  if (HasItemType(kOrderedKinds, itemType)) {
    FIndex = list.Count();
    FUserDataModified = true;
  }
  // The row about to be read sets the rest.
  if (list.MakingRowItem()) return;
  FidItem = NewItemID(itemType);
  // On a server the item starts private (read mask 0) yet writable by all; otherwise both masks
  // keep their kAllAccess defaults, so it is public.
  if (IsServerName(list.DB().DatabaseName())) {
    FReadAccess = 0;
    FWriteAccess = kAllAccess;
  }
  FidEditor = list.DB().UserID();
  FCreated = FLastChanged = Now();
}

TQELMItem::~TQELMItem() = default;

TDB& TQELMItem::DB() const { return FList->DB(); }

bool TQELMItem::ReadOnly() const { return NetworkReadOnly(); }

// Writable when the rights mask is non-zero and either shares a bit with the item's write mask or
// the user is the item's editor; otherwise only full access makes it writable. A status-read-only
// item (write mask 0) therefore stays editable by its editor.
bool TQELMItem::NetworkReadOnly() const {
  if (FHistory) return true;
  const TRights& rights = DB().Rights();
  uint64_t mask = static_cast<uint64_t>(rights.WriteAccessMask);
  if (mask != 0 && ((mask & FWriteAccess) != 0 || DB().UserID() == FidEditor)) return false;
  return !rights.FullAccess;
}

TItemStatus TQELMItem::Status() const {
  // Only the two extreme masks map to a named status; every other mask is custom.
  if (FReadAccess == 0) return isPrivate;
  if (FReadAccess == kAllAccess) return isPublic;
  return isCustom;
}

void TQELMItem::Changed() {
  FLastChanged = Now();
  FModified = true;
}

void TQELMItem::SetAccess(uint64_t value) {
  if (NetworkReadOnly()) return;
  // Nothing to do when the read mask is unchanged and the write mask either would not be written
  // (status read-only) or already matches.
  if (value == FReadAccess && (StatusReadOnly() || value == FWriteAccess)) return;
  DoBeforeChange();
  // A zero write mask is kept, so a status-read-only item stays read-only while its visibility
  // changes.
  if (!StatusReadOnly()) FWriteAccess = value;
  FReadAccess = value;
  Changed();
}

void TQELMItem::SetStatus(TItemStatus value) {
  // isCustom has no single mask to write, so it is ignored; the write mask is left as it is.
  if (NetworkReadOnly() || value == Status() || value == isCustom) return;
  DoBeforeChange();
  FReadAccess = value == isPrivate ? 0 : kAllAccess;
  Changed();
}

void TQELMItem::SetStatusReadOnly(bool value) {
  if (value == StatusReadOnly()) return;
  DoBeforeChange();
  if (value)
    FWriteAccess = 0;
  else
    FWriteAccess = FReadAccess == 0 ? static_cast<uint64_t>(DB().Rights().WriteAccessMask) : FReadAccess;
  Changed();
}

void TQELMItem::SetidItem(int64_t value) {
  int64_t old = FidItem;
  if (value == old) return;
  FidItem = value;
  // The row under the new identifier is not known to exist, so IsStored must ask the database
  // again.
  FIsStored = false;
  FList->ItemIDChanged(*this, old, value);
}

TQELMItem* TQELMItem::Parent() {
  int64_t pid = idParent();
  // A self-pointing parent (series master) is treated as no parent.
  if (IsNoParentID(pid) || pid == FidItem) return nullptr;
  // The cache is checked against the current idParent, so changing the parent invalidates it; a
  // parent that is not loaded is cached as nullptr.
  if (FParent && FParent->FidItem == pid) return FParent;
  FParent = FList->FindItem(pid);
  return FParent;
}

bool TQELMItem::HasParent(int64_t aidParent) {
  TQELMItem* p = Parent();
  // The 1000-step cap ends a loop in stored parents; an ancestor deeper than that is reported as
  // not found.
  for (int steps = 0; p && steps < 1000; ++steps) {
    if (p->FidItem == aidParent) return true;
    p = p->Parent();
  }
  return false;
}

bool TQELMItem::HasReadOnlyChild() {
  for (int i = 0; i < FList->Count(); ++i) {
    TQELMItem& other = FList->Get(i);
    // A linear scan that walks each item's ancestry, so the cost grows with count times depth.
    if (&other != this && other.ReadOnly() && other.HasParent(FidItem)) return true;
  }
  return false;
}

void TQELMItem::SetidParent(int64_t value) {
  if (NetworkReadOnly() || value == FidParent) return;
  TQELMItem* newParent = nullptr;
  if (value != 0 && value != -1) {
    newParent = FList->FindItem(value);
    // Example: B is a child of A; A.SetidParent(B) finds that B descends from A and returns
    // without any change.
    if (newParent && newParent != this && newParent->HasParent(FidItem)) return;  // would close a loop
  }
  DoBeforeChange();
  FidParent = value;
  FParent = nullptr;
  // A child of a restricted parent is not more visible than its parent.
  if (newParent && newParent != this && newParent->Status() != isPublic) {
    // Called after FidParent is set. The child takes the parent's read mask and is unlocked, so
    // its write mask equals that mask (or the rights mask if private); each call runs its own
    // DoBeforeChange and Changed.
    SetAccess(newParent->FReadAccess);
    SetStatusReadOnly(false);
  }
  Changed();
}

int TQELMItem::Level() {
  int level = 0;
  TQELMItem* p = Parent();
  while (p) {
    if (++level >= 1000) {
      // A loop in stored data: cut it here.
      FidParent = 0;
      FParent = nullptr;
      return 0;
    }
    p = p->Parent();
  }
  return level;
}

std::string TQELMItem::Path() {
  // A loop in the parents would recurse for ever; Level breaks it first.
  Level();
  // Example: top-level A gives "\", its child B gives "\A\", and B's child C gives "\A\B\". A
  // parent not found in the list gives "".
  if (idParent() == 0) return "\\";
  TQELMItem* p = Parent();
  if (!p) return "";
  return p->Path() + p->Subject() + "\\";
}

void TQELMItem::SetSubject(const std::string& value) {
  if (value == FSubject) return;
  DoBeforeChange();
  FSubject = value;
  // Text derived from plain text holds no link identifiers, so SubjectHTML has nothing to expand.
  FSubjectHTML = PlainToTagged(value);
  FSubjectHTMLLinksLoaded = true;
  Changed();
}

void TQELMItem::SetSubjectHTML(const std::string& value) {
  // Compared with the expanded form from the getter, so setting back the displayed value counts as
  // no change.
  if (value == SubjectHTML()) return;
  DoBeforeChange();
  FSubjectHTML = value;
  FSubject = StripTags(value);
  Changed();
}

std::string TQELMItem::Tags() const {
  std::string out;
  for (char c : FTags) {
    // Example: stored "a,b" is shown as "a, b".
    out += c;
    if (c == ',') out += ' ';
  }
  return out;
}

void TQELMItem::SetTags(const std::string& value) {
  // Example: "x; y" is stored as "x,y".
  std::string stored = value.empty() ? std::string() : NormalizeTags(value);
  if (stored == FTags) return;
  DoBeforeChange();
  FTags = stored;
  Changed();
}

void TQELMItem::AddTag(const std::string& tagName) {
  std::string name = NormalizeTags(tagName);
  if (name.empty()) return;
  // Padding with commas matches whole names only: FTags "ab,c" padded is ",ab,c,", which does not
  // contain ",b,", so "b" is added.
  std::string padded = "," + FTags + ",";
  if (padded.find("," + name + ",") != std::string::npos) return;
  SetTags(FTags.empty() ? name : FTags + "," + name);
}

void TQELMItem::SetLastChanged(TDateTime value) {
  // Changed is not used because it would overwrite the given time with Now().
  if (value == FLastChanged) return;
  DoBeforeChange();
  FLastChanged = value;
  FModified = true;
}

void TQELMItem::SetIndex(int32_t value) {
  // Positions live in the per-user row, so only that flag is set; no before-change hook and
  // FModified stays as it is.
  if (value == FIndex) return;
  FIndex = value;
  FUserDataModified = true;
}

bool TQELMItem::IsStored() {
  if (FIsStored) return true;
  // A positive identifier names its kind; otherwise the item's own type is used.
  TItemType kind = FidItem > 0 ? ItemTypeOfID(FidItem) : FItemType;
  const TItemKindInfo& info = KindInfo(kind);
  if (!info.EditView || !info.IdColumn) return false;
  std::string sql = std::string("select ") + info.IdColumn + " from " + info.EditView + " where " + info.IdColumn +
                    "=:P0";
  // A result of -1 is taken as no row. Only a positive answer is cached, so a false result is
  // asked again next time; kinds without an edit view or id column always answer false.
  FIsStored = DB().ReadFieldAsInt64(sql, FidItem) != -1;
  return FIsStored;
}

void TQELMItem::LoadedFromRow() {
  FModified = false;
  FUserDataModified = false;
  // A row read from the database holds link identifiers in its title, so they must be expanded on
  // the next read; the attachment names are reloaded too.
  FSubjectHTMLLinksLoaded = false;
  FAttNamesLoaded = false;
  FIsStored = true;
}

void TQELMItem::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  FWriteAccess = item.FWriteAccess;
  FReadAccess = item.FReadAccess;
  // Members of a task series share their master's attachments.
  if (!item.FAttachments) {
    if (FAttachments) FAttachments->Clear();
  } else if (!(FItemType == itTask && FidParent != 0)) {
    Attachments().Assign(*item.FAttachments, fullCopy);
  }
  // Goes through SetTags, which may fire the hook and stamp Changed; with fullCopy the time and
  // FModified are overwritten below, so they end up as the source's.
  SetTags(item.FTags);
  if (!item.FNonTextLinks && fullCopy) {
    FNonTextLinks.reset();
  } else {
    // The source's list is made (and read) on demand; the source object
    // itself is never const.
    TLinkList& source = const_cast<TQELMItem&>(item).NonTextLinks();
    NonTextLinks().Assign(source, fullCopy);
  }
  if (fullCopy) {
    // The identifier is set first through SetidItem so that the list's map moves to the new key.
    SetidItem(item.FidItem);
    FidParent = item.FidParent;
    FParent = nullptr;
    FTag = item.FTag;
    FIndex = item.FIndex;
    FAttNamesLoaded = item.FAttNamesLoaded;
    FAttachmentNames = item.FAttachmentNames;
    FCreated = item.FCreated;
    FLastChanged = item.FLastChanged;
    FidEditor = item.FidEditor;
    FModified = item.FModified;
    FUserDataModified = item.FUserDataModified;
    FHistory = item.FHistory;
  }
}

// The base kind has no duplicate test; kinds override it.
bool TQELMItem::IsDuplicateOf(const TQELMItem&) const { return false; }

void TQELMItem::DoBeforeChange() {
  if (FList->OnBeforeChange) FList->OnBeforeChange(*this);
}
void TQELMItem::DoStore() {
  if (FList->OnStore) FList->OnStore(*this);
  // If the item is still flagged modified after the handler, it is taken as stored now.
  if (FModified) FIsStored = true;
}
void TQELMItem::DoCancel() {
  if (FList->OnCancel) FList->OnCancel(*this);
}
void TQELMItem::DoDelete() {
  if (FList->OnDelete) FList->OnDelete(*this);
}

// ---------------------------------------------------------------------------
// TQELMItemList

TQELMItemList::TQELMItemList(TDB& db, TItemType itemType) : FItemType(itemType), FDB(&db) {
  const TItemKindInfo& info = KindInfo(itemType);
  // Without a load source FLoadTable stays empty.
  if (info.LoadSource) FLoadTable = info.LoadSource;
}

TQELMItemList::~TQELMItemList() {
  // Items may look at the list while they die; empty it first.
  FIDs.clear();
  FItems.clear();
}

TQELMItem& TQELMItemList::Add(std::unique_ptr<TQELMItem> item) {
  TQELMItem& ref = *item;
  // The item may have been built for another list; its owner is re-pointed here.
  ref.FList = this;
  FItems.push_back(std::move(item));
  // The map is only maintained once built; EnsureIndex covers items added earlier. A repeated
  // identifier overwrites the entry, so the later item wins.
  if (FIDsBuilt) FIDs[ref.FidItem] = &ref;
  return ref;
}

void TQELMItemList::Delete(int index) {
  TQELMItem* gone = FItems[index].get();
  // Cached parent pointers are cleared only for tree-delete kinds.
  if (HasItemType(kTreeDeleteKinds, FItemType))
    for (auto& it : FItems)
      if (it->FParent == gone) it->FParent = nullptr;
  if (FIDsBuilt) {
    auto f = FIDs.find(gone->FidItem);
    // With repeated identifiers the map entry may belong to another item; it is kept then.
    if (f != FIDs.end() && f->second == gone) FIDs.erase(f);
  }
  FItems.erase(FItems.begin() + index);
}

std::unique_ptr<TQELMItem> TQELMItemList::Extract(TQELMItem& item) {
  int index = IndexOfItem(&item);
  // Returns nullptr when the item is not in this list; cached parent pointers are cleared for
  // every kind.
  if (index < 0) return nullptr;
  for (auto& it : FItems)
    if (it->FParent == &item) it->FParent = nullptr;
  if (FIDsBuilt) {
    auto f = FIDs.find(item.FidItem);
    if (f != FIDs.end() && f->second == &item) FIDs.erase(f);
  }
  std::unique_ptr<TQELMItem> out = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
  return out;
}

void TQELMItemList::Move(int from, int to) {
  if (from == to) return;
  auto item = std::move(FItems[from]);
  // to indexes the shortened vector: [A,B,C] with Move(0,2) erases A to give [B,C], then inserts
  // to give [B,C,A]. Ranges are not checked.
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + to, std::move(item));
}

void TQELMItemList::Clear() {
  bool wasEmpty = FItems.empty();
  FIDs.clear();
  FIDsBuilt = false;
  FItems.clear();
  // OnClear fires only when something was removed; FIDsBuilt false makes the next FindItem rebuild
  // the map.
  if (!wasEmpty && OnClear) OnClear();
}

std::string TQELMItemList::GetID() const {
  std::string out;
  for (const auto& it : FItems) {
    if (!out.empty()) out += ',';
    out += std::to_string(it->FidItem);
  }
  return out;
}

int TQELMItemList::IndexOfItem(int64_t id) const {
  // The search runs from the end so the last of repeated identifiers is found, matching
  // EnsureIndex.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidItem == id) return i;
  return -1;
}

int TQELMItemList::IndexOfItem(const TQELMItem* item) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i].get() == item) return i;
  return -1;
}

void TQELMItemList::EnsureIndex() {
  if (FIDsBuilt) return;
  FIDs.reserve(FItems.size());
  // Front to back, so that with repeated identifiers the last one wins, as a
  // search from the end would find it.
  for (auto& it : FItems) FIDs[it->FidItem] = it.get();
  FIDsBuilt = true;
}

TQELMItem* TQELMItemList::FindItem(int64_t id) {
  // An empty list answers before any map is built.
  if (IsNoItemID(id) || FItems.empty()) return nullptr;
  EnsureIndex();
  auto f = FIDs.find(id);
  return f == FIDs.end() ? nullptr : f->second;
}

int TQELMItemList::IndexOfItem(const std::string& subject) const {
  // Exact, case-sensitive match; the last item with the subject wins.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FSubject == subject) return i;
  return -1;
}

TQELMItem* TQELMItemList::FindItem(const std::string& subject) {
  int i = IndexOfItem(subject);
  return i < 0 ? nullptr : FItems[i].get();
}

void TQELMItemList::ItemIDChanged(TQELMItem& item, int64_t oldID, int64_t newID) {
  if (!FIDsBuilt) return;
  auto f = FIDs.find(oldID);
  if (f != FIDs.end() && f->second == &item) FIDs.erase(f);
  // The new key is added only while the item is still in this list.
  if (IndexOfItem(&item) >= 0) FIDs[newID] = &item;
}

void TQELMItemList::LoadAll() {
  Clear();
  std::string tail;
  // FSelectStr and FOrderBy are pasted into the SQL text as they are.
  if (!FSelectStr.empty()) tail += " where " + FSelectStr;
  if (!FOrderBy.empty()) tail += " order by " + FOrderBy;
  TSQL& sql = FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + tail);
  LoadRecords(sql);
}

void TQELMItemList::Load(const std::string& ids) {
  // Appends to the current items without clearing; identifiers with no matching row are skipped
  // silently.
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  const char* idColumn = KindInfo(FItemType).IdColumn;
  std::string where = FSelectStr.empty() ? std::string() : FSelectStr + " and ";
  std::string text = "select " + FLoadFields + " from " + FLoadTable + " where " + where + idColumn + "=:P0";
  for (int64_t id : list) {
    TSQL& sql = FDB->PrepareReadSQL(text);
    // The identifier is bound as a string parameter, one execution per identifier.
    sql.Params(0).SetString(std::to_string(id));
    sql.ExecQuery();
    if (!sql.Eof()) AddRowItem(sql);
    sql.Close();
  }
}

void TQELMItemList::AddRowItem(TSQL& sql) {
  TQELMItem* item;
  {
    struct TReset {
      bool& Flag;
      // The destructor resets the flag even if AddNewItem throws, and resets it before LoadRecord,
      // so only the constructor sees it.
      ~TReset() { Flag = false; }
    } reset{FMakingRowItem};
    FMakingRowItem = RowSetsBase();
    item = &AddNewItem();
  }
  item->LoadRecord(sql);
}

void TQELMItemList::LoadRecords(TSQL& sql) {
  // With FLoadPrivate false, rows whose ReadAccess is 0 (private) are skipped; a negative column
  // index loads every row.
  int readAccess = FLoadPrivate ? -1 : sql.FieldIndex("ReadAccess");
  while (!sql.Eof()) {
    if (readAccess < 0 || sql.Fields(readAccess).AsInt64() != 0) AddRowItem(sql);
    sql.Next();
  }
  sql.Close();
}

void TQELMItemList::LoadHistory(int idHistory) {
  Clear();
  const TItemKindInfo& info = KindInfo(FItemType);
  if (!info.HistoryView) return;
  TSQL& sql = FDB->ExecReadSQL(std::string("select ") + info.HistoryColumns + " from " + info.HistoryView +
                               " where idHistory=" + std::to_string(idHistory));
  LoadRecords(sql);
  // Only the first item is flagged, and that makes it NetworkReadOnly.
  if (!FItems.empty()) FItems.front()->FHistory = true;
}

bool TQELMItemList::CanTrash(bool toTrash) const {
  // A substring test: trashing is used only when the list's filter mentions Status, the column the
  // trash update sets to 1.
  return toTrash && FSelectStr.find("Status") != std::string::npos;
}

TSQL& TQELMItemList::PrepareDeleteSQL(bool toTrash) {
  const TItemKindInfo& info = KindInfo(FItemType);
  if (!info.EditView) throw EQELMError("Items of this kind cannot be deleted here");
  // Parameters differ by statement: the trash update takes the path as P0 and the identifier as
  // P1, while the delete takes the identifier as P0. DeleteItem fills them to match.
  std::string text = CanTrash(toTrash) ? std::string("update ") + info.EditView +
                                             " set Status=1,Deleted=current_timestamp,Path=:P0 where " +
                                             info.IdColumn + "=:P1"
                                       : std::string("delete from ") + info.EditView + " where " + info.IdColumn +
                                             "=:P0";
  return FDB->PrepareWriteSQL(1, text);
}

void TQELMItemList::DeleteItem(int64_t idItem, bool toTrash, bool inTransaction, TSQL* asql) {
  // An item that is not loaded is not deleted in the database either.
  TQELMItem* item = FindItem(idItem);
  if (item) DeleteItem(item, toTrash, inTransaction, asql);
}

void TQELMItemList::DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
  if (!item || item->ReadOnly() || IndexOfItem(item) < 0) return;
  // The delete event fires before any SQL runs.
  item->DoDelete();
  if (!inTransaction) FDB->StartTransaction(1);
  bool trash = CanTrash(toTrash);
  TSQL* sql = asql ? asql : &PrepareDeleteSQL(toTrash);
  if (trash) {
    if (HasItemType(kTreeKinds, FItemType)) {
      // Children first, each with its own path while the parent is still
      // there to name it.
      for (int i = Count() - 1; i >= 0; --i) {
        // Recursive deletes can remove several items, so i may now be past the end.
        if (i >= Count()) continue;
        TQELMItem* child = FItems[i].get();
        // Children share the same statement and the outer transaction.
        if (child != item && child->idParent() == item->FidItem) DeleteItem(child, toTrash, true, sql);
      }
    }
    sql->Params(0).SetBytes(item->Path());
    sql->Params(1).SetInt64(item->FidItem);
  } else {
    sql->Params(0).SetInt64(item->FidItem);
  }
  sql->ExecQuery();
  if (!inTransaction) FDB->CommitTransaction(1);
  // Looked up again because the recursion may have shifted positions.
  int index = IndexOfItem(item);
  if (index >= 0) Delete(index);
}

void TQELMItemList::DeleteItems(const std::string& ids, bool toTrash, bool inTransaction) {
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  TSQL& sql = PrepareDeleteSQL(toTrash);
  // One prepared statement serves every identifier; identifiers that are not loaded are skipped.
  for (int64_t id : list) DeleteItem(id, toTrash, true, &sql);
  if (!inTransaction) FDB->CommitTransaction(1);
}

int32_t TQELMItemList::NextSiblingIndex(int64_t idParent, const TQELMItem* skip,
                                        const std::function<bool(const TQELMItem&)>& sameGroup) const {
  int64_t highest = -1, count = 0;
  for (const auto& it : FItems) {
    if (it.get() == skip || it->idParent() != idParent || (sameGroup && !sameGroup(*it))) continue;
    highest = std::max<int64_t>(highest, it->FIndex);
    ++count;
  }
  constexpr int64_t kMaxSmallInt = 32767;
  // Examples: siblings at 0, 3 and 7 give 8; no siblings give 0; a highest position of 32767 with
  // 5 siblings gives 5.
  return static_cast<int32_t>(highest + 1 <= kMaxSmallInt ? highest + 1 : std::min(count, kMaxSmallInt));
}

void TQELMItemList::Sort(const std::function<bool(const TQELMItem&, const TQELMItem&)>& less) {
  // A stable sort, so items that compare equal keep their order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](const std::unique_ptr<TQELMItem>& a, const std::unique_ptr<TQELMItem>& b) {
                     return less(*a, *b);
                   });
}

void TQELMItemList::SortByLevel(bool desc) {
  std::vector<std::pair<int, TQELMItem*>> levels;
  std::unordered_map<TQELMItem*, int> level;
  // Levels are computed once before sorting, because Level walks the parents and may cut a loop;
  // the map is keyed by pointer, which stays valid as the unique_ptrs move.
  for (auto& it : FItems) level[it.get()] = it->Level();
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](const std::unique_ptr<TQELMItem>& a, const std::unique_ptr<TQELMItem>& b) {
                     int la = level[a.get()], lb = level[b.get()];
                     if (la != lb) return desc ? la > lb : la < lb;
                     return desc ? a->Index() > b->Index() : a->Index() < b->Index();
                   });
}

std::string TQELMItemList::FullText() {
  std::string out;
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Items are separated by a blank line, a dashed rule and another blank line, with CRLF line
    // ends.
    if (i) out += "\r\n\r\n-------------------------\r\n\r\n";
    out += FItems[i]->FullText();
  }
  return out;
}

}  // namespace qelm
