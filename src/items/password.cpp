/*
 * Loads, edits and stores password entries and password groups. An entry keeps a plain and a
 * tagged value for each field position, and copies the title field into FSubject and FSubjectHTML.
 * LoadRecord reads one row in FLoadFields order and decodes FieldsData, then fills the repetition
 * slot from the password. Groups load their members lazily into a TMemberList. Each store runs
 * DoStore and writes its rows in write transaction 1; if anything throws, it restores the flags it
 * saved and rethrows. List stores give StoreItems three callbacks: save flags, store one item,
 * restore flags.
 */
#include "items/password.h"

#include <algorithm>

#include "base/dateformat.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/assignees.h"
#include "items/attachment.h"
#include "items/itemsql.h"
#include "items/layouts.h"
#include "items/texttags.h"

namespace qelm {

// A field counts as masked when its stored type is ftDate; IsEqual compares such values exactly,
// without trimming.
bool IsMasked(const TBaseField& f) { return f.StoredType() == ftDate; }

namespace {

// Byte length passed to CutUtf8 for the Subject column, for both entries and groups.
constexpr size_t kSubjectBytes = 200;


}  // namespace

// ---------------------------------------------------------------------------
// TPassEntry

TPassEntry::TPassEntry(TQELMItemList& list) : TFieldsItem(list, itPassEntry, kPassGroupNamesID) {}

// The static_cast assumes the owning list is a TPassEntryList, which is how TPassEntryList::AddNew
// creates entries.
TPassEntryList& TPassEntry::EntryList() const { return static_cast<TPassEntryList&>(*FList); }
// The field definitions belong to the list and are shared by all its entries, so a field that
// Assign adds appears in every entry of the list.
TPassEntryFieldList& TPassEntry::Fields() const { return EntryList().Fields(); }
TBaseFieldList& TPassEntry::ValueFields() const { return Fields(); }

// An out-of-range index, including a negative index from IndexOfField when a field is absent,
// gives empty text instead of failing.
std::string TPassEntry::GetField(int index) const {
  return index >= 0 && index < static_cast<int>(Plain().size()) ? Plain()[index] : std::string();
}

// Value links are expanded before the tagged value is read.
std::string TPassEntry::GetFieldHTML(int index) const {
  ExpandValueLinks();
  return index >= 0 && index < static_cast<int>(Tagged().size()) ? Tagged()[index] : std::string();
}

// Callers check the index against EnabledCount first. Pad grows the value vectors so that the
// index is valid. The title field also refreshes FSubject and FSubjectHTML from the plain text, so
// the subject column follows the field.
void TPassEntry::Put(int index, std::string plain, std::string tagged) {
  DoBeforeChange();
  Pad(index);
  if (Fields()[index].idField() == kPassTitleField) {
    FSubject = plain;
    FSubjectHTML = PlainToTagged(plain);
  }
  Plain()[index] = std::move(plain);
  Tagged()[index] = std::move(tagged);
  Kept().ValuesChanged();
  Changed();
}

// Returns false, and changes nothing, when the entry is read-only, the index is outside the
// enabled fields, or the value is unchanged. The tagged form is derived with PlainToTagged.
bool TPassEntry::SetField(int index, const std::string& value) {
  if (NetworkReadOnly() || index < 0 || index >= Fields().EnabledCount() || GetField(index) == value) return false;
  Put(index, value, PlainToTagged(value));
  return true;
}

// The plain form is derived with PlainOfTagged, and the links are marked as loaded because the
// tagged value is taken as given.
bool TPassEntry::SetFieldHTML(int index, const std::string& value) {
  ExpandValueLinks();
  if (NetworkReadOnly() || index < 0 || index >= Fields().EnabledCount() || GetFieldHTML(index) == value) return false;
  Put(index, PlainOfTagged(value), value);
  FFieldsHTMLLinksLoaded = true;
  return true;
}

// When the notes field is not enabled the index is negative and the result is empty.
std::string TPassEntry::NotesHTML() const { return GetFieldHTML(Fields().IndexOfField(kPassNotesField, true)); }

void TPassEntry::SetIconIndex(int32_t value) {
  if (NetworkReadOnly() || value == FIconIndex) return;
  DoBeforeChange();
  FIconIndex = value;
  Changed();
}

// The first call loads the group names of every entry in the list at once.
const std::string& TPassEntry::GroupNames() {
  if (!EntryList().GroupNamesLoaded()) EntryList().LoadGroupNames();
  return FGroupNames;
}

const char* TPassEntry::GroupNamesSQL() const {
  return "select Subject from Assignees A left join PassGroupEditView G on idTask=G.idPassGroup where A.idContact=:P0 "
         "and G.Status=0 and idTask in(select idPassGroup from PassGroupEditView)";
}

bool TPassEntry::IsEmpty() const { return NoValues() && FAttachmentNames.empty(); }

// Iterates over this entry's enabled fields and looks up the other's value by field id, so fields
// at different positions still match. Fields that only the other entry has are not compared.
// Example: "abc " equals "abc" in a plain field but not in a masked one.
bool TPassEntry::IsEqual(TPassEntry& other) const {
  const TPassEntryFieldList& fields = Fields();
  for (int i = 0; i < fields.EnabledCount(); ++i) {
    const TBaseField& f = fields[i];
    std::string theirs = other.GetFieldByID(f.idField());
    // A secret differs by a blank as much as by any other character.
    if (IsMasked(f) ? GetField(i) != theirs : Trim(GetField(i)) != Trim(theirs)) return false;
  }
  return true;
}

// Anything other than a TPassEntry is never a duplicate. The const_cast exists only because
// IsEqual takes a non-const reference.
bool TPassEntry::IsDuplicateOf(const TQELMItem& other) const {
  auto* e = dynamic_cast<const TPassEntry*>(&other);
  return e && IsEqual(const_cast<TPassEntry&>(*e));
}

bool TPassEntry::CheckRepeat() const {
  int password = Fields().IndexOfField(kPassPasswordField, true);
  int repeat = Fields().IndexOfField(kPassRepeatField, true);
  return password < 0 || repeat < 0 || GetField(password) == GetField(repeat);
}

// Builds one "Name: value" line per field and skips the repetition and empty values. Trim removes
// the final CRLF. Example: fields Title "Mail" and Password "x" give "Title: Mail\r\nPassword: x".
std::string TPassEntry::FullText() {
  const TPassEntryFieldList& fields = Fields();
  std::string out;
  for (int i = 0; i < fields.EnabledCount(); ++i) {
    if (fields[i].idField() == kPassRepeatField || GetField(i).empty()) continue;
    out += fields[i].GetName() + ": " + GetField(i) + "\r\n";
  }
  return Trim(out);
}

void TPassEntry::LoadRecord(TSQL& sql) {
  // idPassEntry,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,
  // WriteAccess,FieldsData2,Tags,IconIndex
  SetidItem(sql.Fields(0).AsInt64());
  FCreated = sql.Fields(1).AsDateTime();
  FLastChanged = sql.Fields(2).AsDateTime();
  FSubject = sql.Fields(3).AsUTF8String();
  FSubjectHTML = PlainToTagged(FSubject);
  const TPassEntryFieldList& fields = Fields();
  // The encoded values are split over columns 4 and 8 (FieldsData and FieldsData2), which
  // ReadFieldsData joins before decoding.
  DecodeFieldValues(ReadFieldsData(sql, 4, 8), fields, kPassEntryFieldsFormat, Plain(), Tagged(), Kept());
  FidEditor = sql.Fields(5).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(6).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(7).AsInt64());
  FTags = sql.Fields(9).AsUTF8String();
  // A NULL icon reads as -1, the same as the member's initial value.
  FIconIndex = sql.Fields(10).IsNull() ? -1 : sql.Fields(10).AsInteger();
  // The repetition is never stored: it reads as the password.
  int password = fields.IndexOfField(kPassPasswordField, true);
  int repeat = fields.IndexOfField(kPassRepeatField, true);
  // If the password field is absent, GetField returns empty text, so the repetition becomes empty
  // too.
  if (repeat >= 0) {
    Pad(repeat);
    Plain()[repeat] = GetField(password);
    Tagged()[repeat] = GetFieldHTML(password);
  }
  LoadedFromRow();
  // Cleared after every row load; SetFieldHTML and Assign set it instead.
  FFieldsHTMLLinksLoaded = false;
}

// Parameters P0 to P9 follow the same order in the insert and the update text, with idPassEntry
// last, so one binding serves both. BindFieldsData binds P3 and P4 with the encoded values.
// FModified is cleared only after ExecQuery returns.
void TPassEntry::StoreToSQL(TSQL& sql) {
  sql.Params(0).SetDateTime(FCreated);
  sql.Params(1).SetDateTime(FLastChanged);
  sql.Params(2).SetBytes(CutUtf8(FSubject, kSubjectBytes));
  std::string data = EncodedValues(kPassEntryFieldsFormat);
  BindFieldsData(sql, 3, 4, data, kPassEntryFieldsFormat);
  sql.Params(5).SetInt64(static_cast<int64_t>(FReadAccess));
  sql.Params(6).SetInt64(static_cast<int64_t>(FWriteAccess));
  sql.Params(7).SetBytes(FTags);
  sql.Params(8).SetInteger(FIconIndex);
  sql.Params(9).SetInt64(FidItem);
  sql.ExecQuery();
  FModified = false;
}

// Returns at once when neither the row, the user data nor any attachment changed. Otherwise it
// opens transaction 1 itself unless the caller already holds it, and on any exception it restores
// the saved flags and rethrows.
void TPassEntry::Store(bool inTransaction) {
  bool attachmentsModified = FAttachments && FAttachments->AnyModified();
  if (!FModified && !FUserDataModified && !attachmentsModified) return;
  // Whether to insert is decided before DoStore runs.
  bool insert = !IsStored();
  TStoreFlags saved = StoreFlags();
  try {
    DoStore();
    TDB& db = DB();
    if (!inTransaction) db.StartTransaction(1);
    if (FModified) {
      StoreToSQL(db.PrepareWriteSQL(
          1, insert ? "insert into PassEntryEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,"
                      "WriteAccess,Tags,IconIndex,idPassEntry) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)"
                    : "update PassEntryEditView set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                      "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,IconIndex=:P8 where idPassEntry=:P9"));
      // Links are written only together with the entry row.
      StoreLinks(insert);
    }
    FUserDataModified = false;
    // Attachments are stored inside the same transaction.
    if (FAttachments) FAttachments->Store(true);
    if (!inTransaction) db.CommitTransaction(1);
  } catch (...) {
    RestoreStoreFlags(saved);
    throw;
  }
}

// A full copy also applies to a read-only entry. Own values are rebuilt from the other entry's
// enabled fields, matched by field id.
void TPassEntry::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  const auto* other = dynamic_cast<const TPassEntry*>(&item);
  if (other) {
    TPassEntryFieldList& mine = Fields();
    const TPassEntryFieldList& theirs = other->Fields();
    Plain().clear();
    Tagged().clear();
    Kept().ValuesChanged();
    FSubject.clear();
    FSubjectHTML.clear();
    for (int i = 0; i < theirs.EnabledCount(); ++i) {
      int32_t id = theirs[i].idField();
      std::string tagged = other->GetFieldHTML(i);
      int index = mine.IndexOfField(id, true);
      // A field missing here is added only when the other entry has a value for it. If FindField
      // finds an existing definition, only the id is added; otherwise the whole definition is
      // copied from the other list. Empty values for missing fields are skipped.
      if (index < 0 && !tagged.empty())
        index = mine.FindField(id) ? mine.AddField(std::string(), id) : mine.AddField(theirs[i]);
      if (index < 0) continue;
      // Both forms as they are: a masked value is its plain text.
      Pad(index);
      Plain()[index] = other->GetField(i);
      Tagged()[index] = std::move(tagged);
      if (mine[index].idField() == kPassTitleField) {
        FSubject = Plain()[index];
        FSubjectHTML = PlainToTagged(FSubject);
      }
    }
    FFieldsHTMLLinksLoaded = true;
    // Group names are copied as text; the membership itself is not copied.
    FGroupNames = other->FGroupNames;
    FIconIndex = other->FIconIndex;
    FModified = true;
    FLastChanged = Now();
  }
  TQELMItem::Assign(item, fullCopy);
}

// ---------------------------------------------------------------------------
// TPassEntryList

TPassEntryList::TPassEntryList(TDB& db, bool deleted) : TQELMItemList(db, itPassEntry) {
  // The column order must match the indices that TPassEntry::LoadRecord reads; FSelectStr picks
  // live rows (Status=0) or trashed rows (Status=1).
  FLoadFields = "idPassEntry,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,"
                "IconIndex";
  FSelectStr = deleted ? "Status=1" : "Status=0";
  FFields = std::make_unique<TPassEntryFieldList>(db);
}

// Clearing in the body removes the entries while FFields, which they reach through Fields(), still
// exists; members are destroyed only after the body runs.
TPassEntryList::~TPassEntryList() { Clear(); }

TPassEntry& TPassEntryList::AddNew() { return static_cast<TPassEntry&>(Add(std::make_unique<TPassEntry>(*this))); }

// Newly loaded entries have no group names yet, so the loaded flag is reset.
void TPassEntryList::LoadRecords(TSQL& sql) {
  TQELMItemList::LoadRecords(sql);
  FGrNamesLoaded = false;
}

// Runs one query per id.
void TPassEntryList::Load(const std::string& ids) {
  std::vector<int64_t> list = SplitIDs(ids);
  for (int64_t id : list) {
    TSQL& sql = FDB->PrepareReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                    " and idPassEntry=:P0");
    sql.Params(0).SetInt64(id);
    sql.ExecQuery();
    // Private rows only when asked for, as every other load of every kind.
    if (!sql.Eof() && (FLoadPrivate || sql.Fields(6).AsInt64() != 0)) AddNew().LoadRecord(sql);
    sql.Close();
  }
  FGrNamesLoaded = false;
}

// InLists splits the ids into chunks of "in" text, and each chunk runs one query. LoadRecords
// resets the group-names flag.
void TPassEntryList::LoadGroups(const std::string& ids) {
  for (const std::string& in : InLists(SplitIDs(ids)))
    LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                 " and idPassEntry in(select idContact from Assignees where idTask in(" + in + "))"));
}

// Clears every entry's names, loads all groups and sorts them as a tree. It then appends each
// group's title to its member entries in that order, joined by ", ". Example: an entry in "Work"
// and "Mail" gets "Work, Mail". Members that are not in this list are skipped.
void TPassEntryList::LoadGroupNames() {
  for (int i = 0; i < Count(); ++i) Get(i).FGroupNames.clear();
  TPassGroupList groups(DB());
  groups.LoadAll();
  TTreeView::SortTree(groups);
  for (int g = 0; g < groups.Count(); ++g) {
    TPassGroup& group = groups.Get(g);
    for (int64_t id : group.PassEntries()) {
      auto* e = static_cast<TPassEntry*>(FindItem(id));
      if (!e) continue;
      if (!e->FGroupNames.empty()) e->FGroupNames += ", ";
      e->FGroupNames += group.Title();
    }
  }
  FGrNamesLoaded = true;
}

// An empty list stores nothing, not even the field definitions. The definitions are stored before
// any entry, and the progress bar runs from 0 to Count()-1.
void TPassEntryList::Store(bool inTransaction) {
  if (Empty()) return;
  StatusText(LangText(1005));
  FFields->Store(inTransaction);
  StoreItems(
      *FDB, inTransaction, Count(), [&](int i) { return Get(i).StoreFlags(); },
      [&](int i) {
        Get(i).Store(true);
        StatusProgress(i, Count() - 1);
      },
      [&](int i, const TQELMItem::TStoreFlags& flags) { Get(i).RestoreStoreFlags(flags); });
}

// ---------------------------------------------------------------------------
// TPassGroup

TPassGroup::TPassGroup(TQELMItemList& list) : TQELMItem(list, itPassGroup) {}

void TPassGroup::SetTitle(const std::string& value) {
  // The title is cleaned before it is compared, so input that differs only in what CleanTitle
  // removes is not a change.
  std::string v = CleanTitle(value);
  if (NetworkReadOnly() || v == FSubject) return;
  DoBeforeChange();
  FSubject = v;
  FSubjectHTML = PlainToTagged(v);
  Changed();
}

void TPassGroup::SetIconIndex(int32_t value) {
  if (NetworkReadOnly() || value == FIconIndex) return;
  DoBeforeChange();
  FIconIndex = value;
  Changed();
}

// Expansion is per-user data: this skips the read-only check and Changed, and sets only
// FUserDataModified, which StoreRows writes to PassGroupUserDataView.
void TPassGroup::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  FUserDataModified = true;
}

void TPassGroup::LoadPassEntries() { FMembers.Load(DB(), FidItem, FIsStored); }

// Members are loaded on first use.
const std::vector<int64_t>& TPassGroup::PassEntries() {
  if (!FMembers.Loaded()) LoadPassEntries();
  return FMembers.IDs();
}

// Loads the members first so that Set compares the new list with the stored one. Set returns false
// for an unchanged list. A change is stored at once, in its own transaction.
void TPassGroup::SetPassEntries(const std::vector<int64_t>& ids) {
  PassEntries();
  if (!FMembers.Set(ids)) return;
  FLastChanged = Now();
  StorePassEntries(false);
}

// Only marks the change; the next Store writes it through StorePassEntries.
void TPassGroup::AddPassEntry(int64_t id) {
  PassEntries();
  if (FMembers.Add(id)) FLastChanged = Now();
}

void TPassGroup::AddPassEntries(const std::string& ids) {
  for (int64_t id : SplitIDs(ids)) AddPassEntry(id);
}

void TPassGroup::DeletePassEntry(int64_t id) {
  PassEntries();
  if (FMembers.Remove(id)) FLastChanged = Now();
}

void TPassGroup::StorePassEntries(bool inTransaction) {
  // StoreGroup also gets this update text and FLastChanged, for the group row's LastChanged
  // column.
  FMembers.StoreGroup(DB(), FidItem, inTransaction, "update PassGroupEditView set LastChanged=:P0 where idPassGroup=:P1", FLastChanged);
}

void TPassGroup::LoadRecord(TSQL& sql) {
  // idPassGroup,idParent,Created,LastChanged,Subject,IconIndex,Expanded,
  // GroupIndex,idEditor,ReadAccess,WriteAccess
  SetidItem(sql.Fields(0).AsInt64());
  FidParent = sql.Fields(1).AsInt64();
  // The parent pointer is cleared, so the link is made again from FidParent.
  FParent = nullptr;
  FCreated = sql.Fields(2).AsDateTime();
  FLastChanged = sql.Fields(3).AsDateTime();
  FSubject = sql.Fields(4).AsUTF8String();
  FSubjectHTML = PlainToTagged(FSubject);
  FIconIndex = sql.Fields(5).IsNull() ? -1 : sql.Fields(5).AsInteger();
  // Only exactly 1 counts as expanded.
  FExpanded = sql.Fields(6).AsInteger() == 1;
  FIndex = sql.Fields(7).AsInteger();
  FidEditor = sql.Fields(8).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(9).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(10).AsInt64());
  // Members are dropped so that they reload for the new row.
  FMembers.Forget();
  LoadedFromRow();
}

void TPassGroup::RestoreStoreState(const TStoreState& state) {
  FModified = state.Modified;
  FUserDataModified = state.UserDataModified;
  FIsStored = state.IsStored;
  FMembers.RestoreState(state.Members);
}

// Returns at once when neither the row, the user data nor the members changed. On failure it
// restores all four saved states before rethrowing.
void TPassGroup::Store(bool inTransaction) {
  if (!FModified && !FUserDataModified && !FMembers.Modified()) return;
  TStoreState saved = SaveStoreState();
  try {
    StoreRows(inTransaction);
  } catch (...) {
    RestoreStoreState(saved);
    throw;
  }
}

// Writes the group row, then the per-user row, then the members, all in transaction 1. The members
// are written on every call, even when only they changed.
void TPassGroup::StoreRows(bool inTransaction) {
  DoStore();
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    // P7 is idPassGroup in both the update and the insert text, so one binding fills both.
    UpdateOrInsert(db,
                   "update PassGroupEditView set idParent=:P0,Created=:P1,LastChanged=:P2,Subject=:P3,IconIndex=:P4,"
                   "ReadAccess=:P5,WriteAccess=:P6 where idPassGroup=:P7",
                   "insert into PassGroupEditView (idParent,Created,LastChanged,Subject,IconIndex,ReadAccess,"
                   "WriteAccess,idPassGroup) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)",
                   [&](TSQL& q) {
                     q.Params(0).SetInt64(FidParent);
                     q.Params(1).SetDateTime(FCreated);
                     q.Params(2).SetDateTime(FLastChanged);
                     q.Params(3).SetBytes(CutUtf8(FSubject, kSubjectBytes));
                     q.Params(4).SetInteger(FIconIndex);
                     q.Params(5).SetInt64(static_cast<int64_t>(FReadAccess));
                     q.Params(6).SetInt64(static_cast<int64_t>(FWriteAccess));
                     q.Params(7).SetInt64(FidItem);
                   });
    FModified = false;
    FIsStored = true;
  }
  if (FUserDataModified) {
    // A position past the column's range is found among the siblings.
    if (FIndex != SmallIndex(FIndex)) FIndex = FList->NextSiblingIndex(FidParent, this);
    UpdateOrInsert(db, "update PassGroupUserDataView set Expanded=:P0,GroupIndex=:P1 where idPassGroup=:P2",
                   "insert into PassGroupUserDataView (Expanded,GroupIndex,idPassGroup) values(:P0,:P1,:P2)",
                   [&](TSQL& q) {
                     q.Params(0).SetInteger(FExpanded ? 1 : 0);
                     q.Params(1).SetInteger(FIndex);
                     q.Params(2).SetInt64(FidItem);
                   });
    FUserDataModified = false;
  }
  StorePassEntries(true);
  if (!inTransaction) db.CommitTransaction(1);
}

void TPassGroup::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  // The title goes through SetTitle, so it is cleaned and compared as on any edit. Members are
  // copied only on a full copy and only when the other group has loaded them.
  if (const auto* other = dynamic_cast<const TPassGroup*>(&item)) {
    SetTitle(other->FSubject);
    FIconIndex = other->FIconIndex;
    FExpanded = other->FExpanded;
    FModified = FUserDataModified = true;
    if (fullCopy && other->FMembers.Loaded()) FMembers.CopyFrom(other->FMembers, true);
  }
  TQELMItem::Assign(item, fullCopy);
}

// ---------------------------------------------------------------------------
// TPassGroupList

TPassGroupList::TPassGroupList(TDB& db, bool deleted) : TQELMItemList(db, itPassGroup) {
  // The column order must match the indices that TPassGroup::LoadRecord reads.
  FLoadFields = "idPassGroup,idParent,Created,LastChanged,Subject,IconIndex,Expanded,GroupIndex,idEditor,ReadAccess,"
                "WriteAccess";
  FSelectStr = deleted ? "Status=1" : "Status=0";
}

TPassGroup& TPassGroupList::AddNew() { return static_cast<TPassGroup&>(Add(std::make_unique<TPassGroup>(*this))); }

// InLists splits the ids into chunks of "in" text, one query each.
void TPassGroupList::Load(const std::string& ids) {
  for (const std::string& in : InLists(SplitIDs(ids)))
    LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                 " and idPassGroup in(" + in + ")"));
}

// An empty list stores nothing. Each group is saved, stored inside the shared transaction, and
// restored from its saved state if the store fails.
void TPassGroupList::Store(bool inTransaction) {
  if (Empty()) return;
  StoreItems(*FDB, inTransaction, Count(), [&](int i) { return Get(i).SaveStoreState(); },
             [&](int i) { Get(i).Store(true); },
             [&](int i, const TPassGroup::TStoreState& state) { Get(i).RestoreStoreState(state); });
}

}  // namespace qelm
