// Note trees, notes and note lists.
#include "items/note.h"

#include <algorithm>

#include "base/errors.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/attachment.h"
#include "items/itemsql.h"
#include "items/links.h"
#include "items/texttags.h"

namespace qelm {

namespace {

// The column order fixes the positions TNote::LoadRecord reads (0 idNote through 15 LastViewed);
// tree loading and TNoteList both select these columns.
constexpr const char* kNoteFields =
    "idNote,idParent,idNoteTree,Created,LastChanged,Title,Expanded,IconIndex,SelectedTab,NoteIndex,idEditor,"
    "ReadAccess,WriteAccess,Tags,Favorite,LastViewed";

}  // namespace

// ---------------------------------------------------------------------------
// Note trees

TNoteTreeInfoList::TNoteTreeInfoList(TDB& db) : TTreeInfoList(db, itNoteTree) {
  // New trees are named with language text 420 followed by a space.
  FNewName = LangText(420) + " ";
  FOrderBy = "TreeIndex";
  FLoadFields = "idNoteTree,LastChanged,Name,Color,SelectedNote,TreeIndex,idEditor,ReadAccess,WriteAccess,idAccount";
  // The key comes last (P6) in both the update and the insert, after the same five values in the
  // same order.
  FStoreUpdSQL =
      "update NoteTreeEditView set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,idAccount=:P5 "
      "where idNoteTree=:P6";
  FStoreNewSQL =
      "insert into NoteTreeEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,idNoteTree) "
      "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)";
  // The selected note and tree order live in a separate per-user view, apart from the shared tree
  // row.
  FUserDataUpdSQL = "update NoteTreeUserDataView set SelectedNote=:P0,TreeIndex=:P1 where idNoteTree=:P2";
  FUserDataNewSQL = "insert into NoteTreeUserDataView (SelectedNote,TreeIndex,idNoteTree) values(:P0,:P1,:P2)";
  FTreeItemType = itNote;
  FTreeItemColumn = "idNoteTree";
}

std::unique_ptr<TQELMItemList> TNoteTreeInfoList::LoadTreeItems(const std::vector<int64_t>& idTrees) {
  auto notes = std::make_unique<TNoteList>(DB());
  // One query runs for each string InLists yields, each string going inside in(...).
  for (const std::string& in : InLists(idTrees))
    notes->LoadRecords(DB().ExecReadSQL(std::string("select ") + kNoteFields +
                                        " from NoteFullView where Status=0 and idNoteTree in(" + in + ")"));
  // Parents first: trashing from the end takes children before parents.
  notes->SortByLevel(false);
  return notes;
}

int32_t DefaultNoteTree(TDB& db, int32_t idAccount, bool inTransaction) {
  TNoteTreeInfoList trees(db);
  return DefaultTree(trees, idAccount, inTransaction);
}

// ---------------------------------------------------------------------------
// TNote

TNote::TNote(TNoteList& list) : TQELMItem(list, itNote) {
  // FTabs is still null at this point, so SetTitle skips DoBeforeChange.
  SetTitle(LangText(410));
  FTabs = std::make_unique<TNoteTabList>(list.DB(), *this);
}

TNote::~TNote() = default;

TNoteList& TNote::NoteList() const { return static_cast<TNoteList&>(*FList); }

void TNote::SetidTree(int32_t value) {
  // Ignored when network read-only or unchanged; otherwise the note takes the new tree's read mask
  // and loses its status read-only flag.
  if (NetworkReadOnly() || value == FidTree) return;
  DoBeforeChange();
  FidTree = value;
  Changed();
  // A note is as visible as its tree.
  SetAccess(NoteList().TreeAccess(value));
  SetStatusReadOnly(false);
}

void TNote::SetTitle(const std::string& value) {
  if (ReadOnly()) return;
  // The comparison is made after cleaning, so a value that cleans to the current title counts as
  // no change.
  std::string v = CleanTitle(value);
  if (v == FSubject) return;
  // Not while the note is being made (before its tabs exist).
  if (FTabs) DoBeforeChange();
  FSubject = v;
  FSubjectHTML = PlainToTagged(v);
  FSubjectHTMLLinksLoaded = true;
  Changed();
}

void TNote::SetTitleHTML(const std::string& value) {
  if (ReadOnly() || value == SubjectHTML()) return;
  DoBeforeChange();
  FSubjectHTML = value;
  // The plain title is derived from the tags, so both forms stay in step.
  FSubject = CleanTitle(StripTags(value));
  Changed();
}

void TNote::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  // Expanded, selected tab and last viewed are per-user data: they set only FUserDataModified,
  // without DoBeforeChange or Changed.
  FUserDataModified = true;
}

void TNote::SetIconIndex(int32_t value) {
  if (NetworkReadOnly() || value == FIconIndex) return;
  DoBeforeChange();
  FIconIndex = value;
  Changed();
}

void TNote::SetSelectedTab(int64_t value) {
  if (value == FSelectedTab) return;
  FSelectedTab = value;
  FUserDataModified = true;
}

void TNote::SetFavorite(bool value) {
  if (value == FFavorite) return;
  // Favorite is per-user data too, but unlike the others it goes through DoBeforeChange and
  // Changed.
  DoBeforeChange();
  FFavorite = value;
  FUserDataModified = true;
  Changed();
}

void TNote::SetLastViewed(TDateTime value) {
  if (value == FLastViewed) return;
  FLastViewed = value;
  FUserDataModified = true;
}

void TNote::SetidParent(int64_t value) {
  TQELMItem::SetidParent(value);
  // The base setter may refuse the value, and only a value it took makes the note follow the
  // parent's tree; a parent missing from this list, or the note itself, leaves the tree as it is.
  if (FidParent != value) return;
  if (auto* parent = dynamic_cast<TNote*>(FList->FindItem(value)); parent && parent != this)
    SetidTree(parent->FidTree);
}

void TNote::SetStatusReadOnly(bool value) {
  TQELMItem::SetStatusReadOnly(value);
  // Each tab gets the base version, not its own override.
  for (int i = 0; i < FTabs->Count(); ++i) FTabs->Get(i).TQELMItem::SetStatusReadOnly(value);
}

// Any Sticky value of 0 or more counts as sticky.
bool TNote::IsSticky() { return DB().ReadFieldAsInteger("select Sticky from NoteUserDataView where idNote=:P0", FidItem) >= 0; }

std::string TNote::AllTabsText() {
  std::string out;
  for (int i = 0; i < FTabs->Count(); ++i) {
    // Separators come only between tabs: three tabs give A, blank line, B, blank line, C.
    if (i) out += "\r\n\r\n";
    out += FTabs->Get(i).FullText();
  }
  return out;
}

std::string TNote::FullText() {
  std::string out = FSubject;
  std::string path = Path();
  // The path line is added only when Path is not empty.
  if (!path.empty()) out += "\r\n" + LangText(1721) + ": " + path;
  for (int i = 0; i < FTabs->Count(); ++i) out += "\r\n" + FTabs->Get(i).FullText();
  return out;
}

void TNote::LoadRecord(TSQL& sql) {
  SetidItem(sql.Fields(0).AsInt64());
  // Set directly, bypassing SetidParent, and the cached parent pointer is dropped.
  FidParent = sql.Fields(1).AsInt64();
  FParent = nullptr;
  FidTree = sql.Fields(2).AsInteger();
  FCreated = sql.Fields(3).AsDateTime();
  FLastChanged = sql.Fields(4).AsDateTime();
  // The stored title is tagged, and the plain form is derived from it.
  FSubjectHTML = CleanTitle(sql.Fields(5).AsUTF8String());
  FSubject = StripTags(FSubjectHTML);
  FExpanded = sql.Fields(6).AsInteger() == 1;
  FIconIndex = sql.Fields(7).AsInteger();
  FSelectedTab = sql.Fields(8).AsInt64();
  FIndex = sql.Fields(9).AsInteger();
  FidEditor = sql.Fields(10).AsInteger();
  // Masks are stored as signed 64-bit values and reinterpreted as unsigned; the cast back on store
  // keeps the bits.
  FReadAccess = static_cast<uint64_t>(sql.Fields(11).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(12).AsInt64());
  FTags = sql.Fields(13).AsUTF8String();
  FFavorite = sql.Fields(14).AsInteger() == 1;
  FLastViewed = sql.Fields(15).AsDateTime();
  LoadedFromRow();
}

void TNote::Store(bool inTransaction) {
  // Modified attachments are reason enough to store, even when the note's own flags are clear.
  bool attachmentsModified = FAttachments && FAttachments->AnyModified();
  if (!FModified && !FUserDataModified && !attachmentsModified) return;
  // Fixed before any row is written, so the whole store uses one choice of insert or update.
  bool insert = !IsStored();
  KeepStoreFlagsOnFailure([&] { StoreRows(inTransaction, insert); });
}

void TNote::StoreRows(bool inTransaction, bool insert) {
  DoStore();
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  // A note without a tree gets the list's default; DefaultidTree may create a tree here, inside
  // the open transaction.
  if (FidTree == 0) SetidTree(NoteList().DefaultidTree());
  if (FModified) {
    std::string title = StoredSubjectHTML();
    // Both texts bind the same parameters in the same order, with idNote last as P9.
    TSQL& q = db.PrepareWriteSQL(
        1, insert ? "insert into NoteEditView (idParent,idNoteTree,Created,LastChanged,Title,IconIndex,ReadAccess,"
                    "WriteAccess,Tags,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)"
                  : "update NoteEditView set idParent=:P0,idNoteTree=:P1,Created=:P2,LastChanged=:P3,Title=:P4,"
                    "IconIndex=:P5,ReadAccess=:P6,WriteAccess=:P7,Tags=:P8 where idNote=:P9");
    q.Params(0).SetInt64(FidParent);
    q.Params(1).SetInteger(FidTree);
    q.Params(2).SetDateTime(FCreated);
    q.Params(3).SetDateTime(FLastChanged);
    q.Params(4).SetBytes(title);
    q.Params(5).SetInteger(FIconIndex);
    q.Params(6).SetInt64(static_cast<int64_t>(FReadAccess));
    q.Params(7).SetInt64(static_cast<int64_t>(FWriteAccess));
    q.Params(8).SetBytes(FTags);
    q.Params(9).SetInt64(FidItem);
    q.ExecQuery();
    // Only updates are checked; a note the edit view hides affects no row.
    if (!insert && q.RowsAffected() == 0)
      throw EQELMError("The note \"" + FSubject + "\" could not be written: it is not visible to the signed-in user.");
    // Links are written only with the main row, so a change to user data alone leaves them alone.
    StoreLinks(insert);
    FModified = false;
  }
  if (FUserDataModified) {
    UpdateOrInsert(db,
                   "update NoteUserDataView set Expanded=:P0,SelectedTab=:P1,NoteIndex=:P2,Favorite=:P3,LastViewed=:P4 "
                   "where idNote=:P5",
                   "insert into NoteUserDataView (Expanded,SelectedTab,NoteIndex,Favorite,LastViewed,idNote) "
                   "values(:P0,:P1,:P2,:P3,:P4,:P5)",
                   [&](TSQL& q) {
                     q.Params(0).SetInteger(FExpanded ? 1 : 0);
                     q.Params(1).SetInt64(FSelectedTab);
                     q.Params(2).SetInteger(SmallIndex(FIndex));
                     q.Params(3).SetInteger(FFavorite ? 1 : 0);
                     q.Params(4).SetDateTime(FLastViewed);
                     q.Params(5).SetInt64(FidItem);
                   });
    FUserDataModified = false;
  }
  // Attachments always store with inTransaction set, joining transaction 1 whether it was opened
  // here or by the caller.
  if (FAttachments) FAttachments->Store(true);
  if (!inTransaction) db.CommitTransaction(1);
}

void TNote::Assign(const TQELMItem& item, bool fullCopy) {
  // A full copy goes ahead even on a network read-only note; a partial one does not.
  if (NetworkReadOnly() && !fullCopy) return;
  const auto* note = dynamic_cast<const TNote*>(&item);
  if (note) {
    // These fields are copied only when the source is a TNote; the base part below runs for any
    // item.
    FidTree = note->FidTree;
    // The expanded title: identifiers would name the other note's link rows.
    FSubjectHTML = note->TitleHTML();
    FSubject = note->FSubject;
    FSubjectHTMLLinksLoaded = true;
    FExpanded = note->FExpanded;
    FIconIndex = note->FIconIndex;
    FFavorite = note->FFavorite;
    FLastViewed = note->FLastViewed;
    // Only a full copy takes the selected tab, whose identifier names one of the source's tabs.
    if (fullCopy) FSelectedTab = note->FSelectedTab;
    // New tabs are appended one per source tab, so position k in both lists pairs up for the
    // renaming below.
    FTabs->Clear();
    for (int i = 0; i < note->FTabs->Count(); ++i) FTabs->AddNew().Assign(note->FTabs->Get(i), fullCopy);
  }
  TQELMItem::Assign(item, fullCopy);
  if (note && FAttachments) {
    // Inline pictures of a tab are attachments named after the tab.
    for (int i = 0; i < FAttachments->Count(); ++i) {
      TAttachment& a = (*FAttachments)[i];
      for (int k = 0; k < note->FTabs->Count() && k < FTabs->Count(); ++k)
        if (a.CID() == "cid:" + std::to_string(note->FTabs->Get(k).idItem())) {
          a.SetCID("cid:" + std::to_string(FTabs->Get(k).idItem()));
          break;
        }
    }
  }
  // A full copy leaves FModified as the base Assign set it.
  if (!fullCopy) FModified = true;
}

// ---------------------------------------------------------------------------
// TNoteList

TNoteList::TNoteList(TDB& db, bool deleted) : TQELMItemList(db, itNote) {
  FLoadFields = kNoteFields;
  // Deleted() compares against this exact text.
  FSelectStr = deleted ? "Status=1" : "Status=0";
}

TNote& TNoteList::AddNew() {
  auto note = std::make_unique<TNote>(*this);
  TNote& ref = static_cast<TNote&>(Add(std::move(note)));
  // SetidTree also gives the note the tree's access; AddNewItem skips this for rows being read.
  ref.SetidTree(DefaultidTree());
  return ref;
}

TQELMItem& TNoteList::AddNewItem() {
  // Rows being read need no default tree.
  return Add(std::make_unique<TNote>(*this));
}

TNoteTab* TNoteList::FindTab(int64_t idTab) {
  // Only tabs already loaded are searched, so notes whose tabs were not loaded never match.
  for (int i = 0; i < Count(); ++i)
    if (TNoteTab* tab = Get(i).Tabs().FindTab(idTab)) return tab;
  return nullptr;
}

void TNoteList::LoadAccount(int32_t idAccount) {
  // The account identifier enters the statement text as decimal digits.
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                               " and idNoteTree in(select idNoteTree from NoteTreeEditView where idAccount=" +
                               std::to_string(idAccount) + ")"));
}

void TNoteList::LoadTree(int32_t idTree) {
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                               " and idNoteTree=" + std::to_string(idTree)));
}

void TNoteList::LoadTabs(bool loadFormatedText, int32_t maxSize) {
  for (int i = 0; i < Count(); ++i) {
    TNoteTabList& tabs = Get(i).Tabs();
    // Each note's tabs are replaced, even when the query returns none.
    tabs.Clear();
    TSQL& q = FDB->PrepareReadSQL(tabs.TabsSQL(loadFormatedText, maxSize));
    q.Params(0).SetInt64(Get(i).idItem());
    q.ExecQuery();
    // Set before LoadRecords, so the tabs know whether the formatted-text column was read.
    tabs.FReadingFormatedText = loadFormatedText;
    tabs.LoadRecords(q);
  }
}

void TNoteList::Store(bool inTransaction, bool showStatus) {
  if (Empty()) return;
  if (showStatus) StatusText(LangText(1001));
  // A default tree made inside this transaction would be rolled back with a
  // failed store while the list kept its identifier: it is made first.
  if (!inTransaction)
    for (int i = 0; i < Count(); ++i)
      if (Get(i).FidTree == 0 && Get(i).Modified()) {
        // Called for its side effect: the tree is created and cached before the transaction opens.
        DefaultidTree();
        break;
      }
  // Parents before children: the database puts a note whose parent it
  // cannot see at the top of its tree.
  SortByLevel(false);
  if (!inTransaction) FDB->StartTransaction(1);
  std::vector<TQELMItem::TStoreFlags> notes;
  std::vector<std::vector<TQELMItem::TStoreFlags>> tabs;
  try {
    for (int i = 0; i < Count(); ++i) {
      TNote& note = Get(i);
      // The flags are saved before each store, so a failure restores every note and tab reached,
      // including the one that failed, to its state before this call.
      notes.push_back(note.StoreFlags());
      tabs.emplace_back();
      for (int k = 0; k < note.Tabs().Count(); ++k) tabs.back().push_back(note.Tabs().Get(k).StoreFlags());
      note.Store(true);
      // A note's tabs are stored after the note, so the note's row exists first.
      note.Tabs().Store(true);
      // Progress runs 0..Count()-1; with a single note it reports 0 of 0.
      if (showStatus) StatusProgress(i, Count() - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    for (size_t i = 0; i < notes.size(); ++i) {
      TNote& note = Get(static_cast<int>(i));
      note.RestoreStoreFlags(notes[i]);
      // Bounded by both the saved and the current tab count.
      for (size_t k = 0; k < tabs[i].size() && static_cast<int>(k) < note.Tabs().Count(); ++k)
        note.Tabs().Get(static_cast<int>(k)).RestoreStoreFlags(tabs[i][k]);
    }
    throw;
  }
}

void TNoteList::DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
  // Null, read-only and foreign items are ignored.
  if (!item || item->ReadOnly() || IndexOfItem(item) < 0) return;
  // When the trash applies, the base class does all the work and no link rows are touched.
  if (CanTrash(toTrash)) {
    TQELMItemList::DeleteItem(item, toTrash, inTransaction, asql);
    return;
  }
  // The database deletes a note's tabs with their links, but not the note's
  // own link rows, nor those of the live notes below it that it deletes
  // with it: they go in the same transaction.
  int64_t id = item->idItem();
  if (!inTransaction) FDB->StartTransaction(1);
  std::vector<int64_t> below;
  // The notes below are listed before the base delete runs; a list of trashed notes skips this
  // step.
  if (!Deleted()) {
    TSQL& q = FDB->PrepareWriteSQL(1, "select IdItem from SelectSubNotes(:P0)");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) below.push_back(q.Fields(0).AsInt64());
    q.Close();
  }
  // Passing true makes the delete join the transaction that is already open.
  TQELMItemList::DeleteItem(item, toTrash, true, asql);
  FDB->ExecWriteSQL(1, "delete from Links where idItem=:P0", id, true);
  for (int64_t child : below) {
    // A note below that is still there (sent to the trash instead) keeps
    // its links; the views show it to whoever could see it before.
    TSQL& q = FDB->PrepareWriteSQL(1, "select idNote from NoteEditView where idNote=:P0");
    q.Params(0).SetInt64(child);
    q.ExecQuery();
    bool kept = !q.Eof();
    q.Close();
    if (!kept) FDB->ExecWriteSQL(1, "delete from Links where idItem=:P0", child, true);
  }
  if (!inTransaction) FDB->CommitTransaction(1);
}

void TNoteList::SetDefaultidAccount(int32_t value) {
  if (value == FDefaultidAccount) return;
  FDefaultidAccount = value;
  // A new account drops the cached tree, and DefaultidTree finds or makes one on its next call.
  FDefaultidTree = 0;
  FDefaultTreeAccess = kAllAccess;
}

int32_t TNoteList::DefaultidTree() {
  // Passes whether transaction 1 is open, so a tree made here is committed at once only when no
  // transaction is running.
  if (FDefaultidTree == 0) SetDefaultidTree(DefaultNoteTree(DB(), FDefaultidAccount, DB().InTransaction(1)));
  return FDefaultidTree;
}

void TNoteList::SetDefaultidTree(int32_t value) {
  FDefaultidTree = value;
  // The tree's read mask is cached with it for TreeAccess.
  FDefaultTreeAccess = static_cast<uint64_t>(
      FDB->ReadFieldAsInt64("select ReadAccess from NoteTreeEditView where idNoteTree=:P0", value));
}

uint64_t TNoteList::TreeAccess(int32_t idTree) {
  // Identifier 0 never uses the default cache. With default tree 5, TreeAccess(5) answers the
  // cached mask, TreeAccess(7) reads and caches tree 7, and a repeated TreeAccess(7) reads
  // nothing.
  if (idTree == FDefaultidTree && FDefaultidTree != 0) return FDefaultTreeAccess;
  if (idTree != FLastidTree) {
    FLastidTree = idTree;
    FLastTreeAccess = static_cast<uint64_t>(
        FDB->ReadFieldAsInt64("select ReadAccess from NoteTreeEditView where idNoteTree=:P0", idTree));
  }
  return FLastTreeAccess;
}

}  // namespace qelm
