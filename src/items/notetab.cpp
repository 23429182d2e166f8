// Note tabs and their lists.
#include <algorithm>
#include <cstdlib>

#include "base/errors.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "items/anchor.h"
#include "items/itemlink.h"
#include "items/itemsql.h"
#include "items/links.h"
#include "items/note.h"
#include "items/packedblob.h"
#include "items/richlinks.h"
#include "items/texttags.h"

namespace qelm {

namespace {

// LoadRecord reads these columns by position: 0 identifier, 3 and 11 the two parts of the text, 4
// the formatted text, and 13 the resized images.
constexpr const char* kTabFields =
    "idNoteTab,LastChanged,Name,Text,FormatedText,CarPos,Color,TabIndex,idEditor,ReadAccess,WriteAccess,Text2,"
    "BackColor,ResizedImages";
// The null keeps the formatted text in slot 4, so every other column keeps the position LoadRecord
// expects while the formatted text is not fetched.
constexpr const char* kTabFieldsWithoutFormatedText =
    "idNoteTab,LastChanged,Name,Text,null,CarPos,Color,TabIndex,idEditor,ReadAccess,WriteAccess,Text2,"
    "BackColor,ResizedImages";

}  // namespace

// ---------------------------------------------------------------------------
// TNoteTab

TNoteTab::TNoteTab(TNoteTabList& list) : TQELMItem(list, itNoteTab) { FidParent = list.Note().idItem(); }

TNoteTab::~TNoteTab() = default;

TNoteTabList& TNoteTab::TabList() const { return static_cast<TNoteTabList&>(*FList); }
TNote& TNoteTab::Note() const { return TabList().Note(); }

int64_t TNoteTab::idParent() const { return TabList().Note().idItem(); }

// The result is empty when the note has no path. Otherwise it is the note's path, its title and a
// backslash: a path "A\" and title "B" give "A\B\".
std::string TNoteTab::Path() {
  TNote& note = Note();
  std::string path = note.Path();
  if (path.empty()) return {};
  return path + note.Title() + "\\";
}

// Path is not const, hence the cast.
std::string TNoteTab::ShortText() const { return const_cast<TNoteTab*>(this)->Path() + FSubject; }

std::string TNoteTab::FullText() { return FSubject + ":\r\n" + FText; }

// Changed runs first, so the note takes the tab's change time as Changed left it.
void TNoteTab::TabChanged() {
  Changed();
  // A note counts as changed when one of its tabs did.
  Note().SetLastChanged(FLastChanged);
}

void TNoteTab::SetName(const std::string& value) {
  if (NetworkReadOnly() || value == FSubject) return;
  DoBeforeChange();
  FSubject = value;
  FSubjectHTML = PlainToTagged(value);
  TabChanged();
}

// The caret position is reset to -1 and the user data row is marked for writing. Because the
// formatted text now counts as loaded, the next Store writes the empty formatted text over the
// stored one.
void TNoteTab::SetText(const std::string& value) {
  if (NetworkReadOnly() || value == FText) return;
  DoBeforeChange();
  FText = value;
  // The formatted text showed the old text.
  FFormatedText.clear();
  FFormatedTextLoaded = true;
  FCarPos = -1;
  FUserDataModified = true;
  TabChanged();
}

void TNoteTab::SetFormatedText(const std::string& value) {
  // A formatted text never read cannot be compared, so any value counts as a change then.
  if (NetworkReadOnly() || (FFormatedTextLoaded && value == FFormatedText)) return;
  DoBeforeChange();
  FFormatedText = value;
  FFormatedTextLoaded = true;
  TabChanged();
}

// The caret is per-user data: there is no read-only check, no DoBeforeChange and no change stamp,
// and only the user data row is marked for writing.
void TNoteTab::SetCarPos(int32_t value) {
  if (value == FCarPos) return;
  FCarPos = value;
  FUserDataModified = true;
}

// Each generated setter follows the same rule: it ignores a read-only tab or an equal value, and
// otherwise notifies, assigns and stamps the tab and its note.
#define QELM_TAB_SETTER(Name, Field, Type)               \
  void TNoteTab::Set##Name(Type value) {                 \
    if (NetworkReadOnly() || value == Field) return;     \
    DoBeforeChange();                                    \
    Field = value;                                       \
    TabChanged();                                        \
  }
QELM_TAB_SETTER(Color, FColor, int32_t)
QELM_TAB_SETTER(BackColor, FBackColor, int32_t)
QELM_TAB_SETTER(ResizedImages, FResizedImages, const std::string&)
#undef QELM_TAB_SETTER

void TNoteTab::SetStatus(TItemStatus value) {
  // The base setter may leave the status unchanged, so the status is compared afterwards instead
  // of the value passed in.
  TItemStatus before = Status();
  TQELMItem::SetStatus(value);
  if (Status() == before) return;
  Note().SetLastChanged(FLastChanged);
  // A public tab in a restricted note would be hidden with its note.
  if (value == isPublic) Note().SetStatus(isPublic);
}

void TNoteTab::SetStatusReadOnly(bool value) {
  bool before = StatusReadOnly();
  TQELMItem::SetStatusReadOnly(value);
  if (StatusReadOnly() != before) Note().SetLastChanged(FLastChanged);
}

TAnchorList& TNoteTab::Anchors() {
  // The list is created on first use and read from the database only for a stored tab. A new tab
  // starts with no anchors.
  if (!FAnchors) {
    FAnchors = std::make_unique<TAnchorList>(DB(), FidItem);
    if (FIsStored) FAnchors->Load();
  }
  // The parent is set on every call so that the anchors follow an identifier the tab received
  // after they were created.
  FAnchors->SetidParent(FidItem);
  return *FAnchors;
}

void TNoteTab::LoadRecord(TSQL& sql) {
  SetidItem(sql.Fields(0).AsInt64());
  FidParent = TabList().Note().idItem();
  FLastChanged = sql.Fields(1).AsDateTime();
  FSubject = sql.Fields(2).AsUTF8String();
  FSubjectHTML = PlainToTagged(FSubject);
  // The text is stored in two parts, a head in column 3 and the rest in column 11, and they are
  // joined back here.
  FText = sql.Fields(3).AsBytes() + sql.Fields(11).AsBlob();
  // A null caret becomes -1 and a null color becomes kNoNoteColor, the same values StoreRows
  // writes back as null.
  FCarPos = sql.Fields(5).IsNull() ? -1 : sql.Fields(5).AsInteger();
  FColor = sql.Fields(6).IsNull() ? kNoNoteColor : sql.Fields(6).AsInteger();
  FIndex = sql.Fields(7).AsInteger();
  FidEditor = sql.Fields(8).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(9).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(10).AsInt64());
  FBackColor = sql.Fields(12).IsNull() ? kNoNoteColor : sql.Fields(12).AsInteger();
  FResizedImages = sql.Fields(13).AsUTF8String();
  LoadedFromRow();
  // The list's Load methods set this flag before LoadRecords, so it tells whether column 4 holds
  // the formatted text or the null placeholder.
  FFormatedTextLoaded = TabList().FReadingFormatedText;
  FFormatedText.clear();
  if (FFormatedTextLoaded)
    FFormatedText =
        ExpandRichTextLinks(ReadPackedBlob(sql.Fields(4)), [this](int64_t idLink) { return GetLink(idLink); });
}

void TNoteTab::LoadFormatedText() {
  TSQL& q = DB().PrepareReadSQL("select FormatedText from NoteTabEditView where idNoteTab=:P0");
  q.Params(0).SetInt64(FidItem);
  q.ExecQuery();
  std::string packed;
  try {
    // When no row comes back, the formatted text becomes empty yet still counts as loaded.
    if (!q.Eof()) packed = ReadPackedBlob(q.Fields(0));
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  FFormatedText = ExpandRichTextLinks(packed, [this](int64_t idLink) { return GetLink(idLink); });
  FFormatedTextLoaded = true;
}

void TNoteTab::Store(bool inTransaction) {
  bool anchorsModified = FAnchors && FAnchors->Modified();
  if (!FModified && !FUserDataModified && !anchorsModified) return;
  // Whether to insert is decided before anything is written.
  bool insert = !IsStored();
  KeepStoreFlagsOnFailure([&] { StoreRows(inTransaction, insert); });
}

void TNoteTab::StoreRows(bool inTransaction, bool insert) {
  // The statements run in this order: the main row, then the anchors, then the per-user row, all
  // in one transaction.
  DoStore();
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    // Only what is in memory is written: a formatted text never read stays
    // as it is stored, and the creation time is written once.
    bool withText = FFormatedTextLoaded || insert;
    const char* sql;
    // There are three statements. The parameter counter p binds values in column order, the
    // formatted text only with withText and the creation time only on insert. Without the text,
    // for example, the update has eleven parameters and the identifier is P10.
    if (insert)
      sql = "insert into NoteTabEditView (idNote,Name,Text,FormatedText,Color,ReadAccess,WriteAccess,LastChanged,"
            "Text2,BackColor,ResizedImages,Created,idNoteTab) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,"
            ":P11,:P12)";
    else if (withText)
      sql = "update NoteTabEditView set idNote=:P0,Name=:P1,Text=:P2,FormatedText=:P3,Color=:P4,ReadAccess=:P5,"
            "WriteAccess=:P6,LastChanged=:P7,Text2=:P8,BackColor=:P9,ResizedImages=:P10 where idNoteTab=:P11";
    else
      sql = "update NoteTabEditView set idNote=:P0,Name=:P1,Text=:P2,Color=:P3,ReadAccess=:P4,WriteAccess=:P5,"
            "LastChanged=:P6,Text2=:P7,BackColor=:P8,ResizedImages=:P9 where idNoteTab=:P10";
    std::string formated;
    if (withText) {
      // The link rows of the text are bookkeeping of the store, not an
      // edit: the tab keeps its change time (a copy keeps its original's).
      const TDateTime changed = FLastChanged;
      formated = CollapseRichTextLinks(FFormatedText, [&](const std::string& address) -> int64_t {
        // An address too long for a link row stays in the text.
        return LinkFitsRow(address, db.DatabaseName()) ? AddLink(address) : 0;
      });
      FLastChanged = changed;
    }
    TSQL& q = db.PrepareWriteSQL(1, sql);
    // The first kNoteTabTextHeadBytes bytes go to Text and the rest to the Text2 blob. A text of
    // kNoteTabTextHeadBytes + 5 bytes leaves 5 bytes in Text2, and a shorter text leaves Text2
    // empty.
    std::string_view text(FText);
    int p = 0;
    q.Params(p++).SetInt64(Note().idItem());
    q.Params(p++).SetBytes(FSubject);
    q.Params(p++).SetBytes(text.substr(0, std::min(text.size(), kNoteTabTextHeadBytes)));
    if (withText) WritePackedBlob(formated, q.Params(p++));
    // kNoNoteColor is stored as null, which LoadRecord reads back as kNoNoteColor.
    if (FColor == kNoNoteColor)
      q.Params(p++).SetNull();
    else
      q.Params(p++).SetInteger(FColor);
    q.Params(p++).SetInt64(static_cast<int64_t>(FReadAccess));
    q.Params(p++).SetInt64(static_cast<int64_t>(FWriteAccess));
    q.Params(p++).SetDateTime(FLastChanged);
    q.Params(p++).SetBlob(text.size() > kNoteTabTextHeadBytes ? text.substr(kNoteTabTextHeadBytes)
                                                              : std::string_view());
    if (FBackColor == kNoNoteColor)
      q.Params(p++).SetNull();
    else
      q.Params(p++).SetInteger(FBackColor);
    q.Params(p++).SetBytes(FResizedImages);
    if (insert) q.Params(p++).SetDateTime(FCreated);
    q.Params(p++).SetInt64(FidItem);
    q.ExecQuery();
    // An update that touches no row means the view hides the row from this user. The exception
    // comes before FModified is cleared, so the tab stays modified.
    if (!insert && q.RowsAffected() == 0)
      throw EQELMError("The note tab \"" + FSubject + "\" could not be written: it is not visible to the signed-in user.");
    StoreLinks(insert);
    FModified = false;
  }
  if (FAnchors) FAnchors->Store(insert);
  if (FUserDataModified) {
    // The caret position and tab position live in a separate per-user row. Both statements bind
    // the same positions, so one binder serves them.
    UpdateOrInsert(db, "update NoteTabUserDataView set CarPos=:P0,TabIndex=:P1 where idNoteTab=:P2",
                   "insert into NoteTabUserDataView (CarPos,TabIndex,idNoteTab) values(:P0,:P1,:P2)", [&](TSQL& q) {
                     q.Params(0).SetInteger(FCarPos);
                     q.Params(1).SetInteger(SmallIndex(FIndex));
                     q.Params(2).SetInt64(FidItem);
                   });
    FUserDataModified = false;
  }
  // The transaction is committed only when StoreRows started it.
  if (!inTransaction) db.CommitTransaction(1);
}

void TNoteTab::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  const auto* tab = dynamic_cast<const TNoteTab*>(&item);
  if (tab) {
    // A copy without the formatted text would store none: it is read first.
    auto* source = const_cast<TNoteTab*>(tab);
    // Loading fills the source's cache, which is why the const source is cast.
    if (!source->FFormatedTextLoaded && source->FIsStored) source->LoadFormatedText();
    FSubject = tab->FSubject;
    FSubjectHTML = tab->FSubjectHTML;
    FText = tab->FText;
    FFormatedText = tab->FFormatedText;
    FFormatedTextLoaded = tab->FFormatedTextLoaded;
    FCarPos = tab->FCarPos;
    FColor = tab->FColor;
    FBackColor = tab->FBackColor;
    FResizedImages = tab->FResizedImages;
  }
  // The base copy runs after the tab's own fields are copied.
  TQELMItem::Assign(item, fullCopy);
  if (tab) {
    // The anchors too: links elsewhere may point at them.
    auto* source = const_cast<TNoteTab*>(tab);
    // Anchors() loads a stored source's anchors before they are copied. When the source has none,
    // the copy's own anchors are cleared.
    if (source->FAnchors || source->FIsStored)
      Anchors().Assign(source->Anchors(), fullCopy);
    else if (FAnchors)
      FAnchors->Clear();
  }
  // A copy that is not a full copy must be written even if the base copy left it unmodified.
  if (!fullCopy) FModified = true;
}

// ---------------------------------------------------------------------------
// TNoteTabList

TNoteTabList::TNoteTabList(TDB& db, TNote& note) : TQELMItemList(db, itNoteTab), FNote(&note) {
  // AddNew numbers new tabs after this prefix.
  FNewName = LangText(419) + " ";
  FLoadFields = kTabFields;
  const TQELMItemList& notes = note.List();
  // Tabs are read with the same Status filter as the note list: "Status=1" when the list's
  // selection contains it, and "Status=0" otherwise.
  FSelectStr = notes.SelectStr().find("Status=1") != std::string::npos ? "Status=1" : "Status=0";
  FLoadPrivate = notes.LoadPrivate();
  // The tabs tell the note list about their changes as the notes do.
  OnBeforeChange = notes.OnBeforeChange;
  OnStore = notes.OnStore;
  OnDelete = notes.OnDelete;
}

TNoteTab& TNoteTabList::AddNew() {
  // The new name takes the highest number found after the prefix, plus one; atoi counts a
  // non-numeric tail as 0. With "<prefix>2" and "<prefix>5", the new tab is "<prefix>6". Its
  // position is the last entry's Index plus one, and -1 + 1 = 0 for an empty list.
  int highest = 0;
  int32_t lastIndex = -1;
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = Get(i).Name();
    if (name.compare(0, FNewName.size(), FNewName) == 0)
      highest = std::max(highest, std::atoi(name.c_str() + FNewName.size()));
    lastIndex = Get(i).Index();
  }
  auto tab = std::make_unique<TNoteTab>(*this);
  TNoteTab& ref = static_cast<TNoteTab&>(Add(std::move(tab)));
  ref.FSubject = FNewName + std::to_string(highest + 1);
  ref.FSubjectHTML = PlainToTagged(ref.FSubject);
  ref.FIndex = lastIndex + 1;
  // The new tab's position must reach the per-user row, and its access is taken from the note.
  ref.FUserDataModified = true;
  ref.FReadAccess = FNote->ReadAccess();
  ref.FWriteAccess = FNote->WriteAccess();
  return ref;
}

std::string TNoteTabList::TabsSQL(bool loadFormatedText, int32_t maxSize) const {
  std::string sql = std::string("select ") + (loadFormatedText ? kTabFields : kTabFieldsWithoutFormatedText) +
                    " from NoteTabFullView where idNote=:P0 and " + FSelectStr;
  // A positive maxSize keeps only tabs whose formatted text is no longer than maxSize; a null
  // formatted text counts as length 0. LoadTabs passes 0, so no size filter applies.
  if (maxSize > 0) sql += " and coalesce(char_length(FormatedText),0)<=" + std::to_string(maxSize);
  return sql + " order by TabIndex";
}

void TNoteTabList::LoadTabs(bool loadFormatedText) {
  Clear();
  TSQL& q = FDB->PrepareReadSQL(TabsSQL(loadFormatedText, 0));
  q.Params(0).SetInt64(FNote->idItem());
  q.ExecQuery();
  FReadingFormatedText = loadFormatedText;
  LoadRecords(q);
}

void TNoteTabList::LoadTab(int64_t idTab, bool loadFormatedText) {
  // Both the tab and the note must match, so a tab of another note is not loaded. Unlike LoadTabs,
  // the list is not cleared first, so the tab is appended.
  TSQL& q = FDB->PrepareReadSQL(std::string("select ") + (loadFormatedText ? kTabFields : kTabFieldsWithoutFormatedText) +
                                " from NoteTabFullView where idNoteTab=:P0 and idNote=:P1 and " + FSelectStr);
  q.Params(0).SetInt64(idTab);
  q.Params(1).SetInt64(FNote->idItem());
  q.ExecQuery();
  FReadingFormatedText = loadFormatedText;
  LoadRecords(q);
}

void TNoteTabList::Load(const std::string& ids) {
  for (int64_t id : SplitIDs(ids)) LoadTab(id, true);
}

void TNoteTabList::LoadHistory(int idHistory) {
  Clear();
  // History rows always carry the formatted text, and every tab read is marked as history.
  FReadingFormatedText = true;
  LoadRecords(FDB->ExecReadSQL(std::string("select ") + KindInfo(itNoteTab).HistoryColumns +
                               " from HistNoteTabView where idNoteHistory=" + std::to_string(idHistory)));
  for (int i = 0; i < Count(); ++i) Get(i).SetHistory(true);
}

void TNoteTabList::LoadRecords(TSQL& sql) {
  // Rows read need no default name: not through AddNew.
  int readAccess = FLoadPrivate ? -1 : sql.FieldIndex("ReadAccess");
  try {
    while (!sql.Eof()) {
      if (readAccess < 0 || sql.Fields(readAccess).AsInt64() != 0)
        Add(std::make_unique<TNoteTab>(*this)).LoadRecord(sql);
      sql.Next();
    }
  } catch (...) {
    sql.Close();
    throw;
  }
  sql.Close();
}

void TNoteTabList::DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
  // A null item, a read-only item, or one not in this list is ignored. Otherwise the note is
  // stamped with the current time after the delete.
  if (!item || item->ReadOnly() || IndexOfItem(item) < 0) return;
  TQELMItemList::DeleteItem(item, toTrash, inTransaction, asql);
  FNote->SetLastChanged(Now());
}

void TNoteTabList::Store(bool inTransaction) {
  if (Empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  // Every tab is passed the open transaction, and a tab with no pending changes returns at once.
  for (int i = 0; i < Count(); ++i) Get(i).Store(true);
  if (!inTransaction) FDB->CommitTransaction(1);
}

}  // namespace qelm
