/*
 * Keeps the anchors of one note tab in memory and in the database. Each anchor's setters flag the
 * owning list, not the anchor, so the list is stored as a whole: the tab's rows in AnchorEditView
 * are deleted and every entry is inserted again on write transaction 1, which Store expects the
 * caller to have open. Rows are read back through AnchorFullView. Path and idTree look the tab up
 * in a note list that the anchor list reads once, on first use.
 */
#include "items/anchor.h"

#include "base/errors.h"
#include "db/tdb.h"
#include "items/itemlink.h"
#include "items/note.h"

namespace qelm {

// Takes a fresh identifier and the list's tab; it starts as not known to be stored.
TAnchor::TAnchor(TAnchorList& list)
    : FList(&list), FidAnchor(static_cast<int32_t>(NewItemID(itAnchor))), FidParent(list.idParent()) {}

void TAnchor::SetidAnchor(int32_t value) {
  if (value == FidAnchor) return;
  FidAnchor = value;
  // The new identifier has not been looked up, so IsStored must ask the database again.
  FIsStored = false;
  FList->SetModified(true);
}

void TAnchor::SetidParent(int64_t value) {
  if (value == FidParent) return;
  FidParent = value;
  FList->SetModified(true);
}

void TAnchor::SetName(const std::string& value) {
  if (value == FName) return;
  FName = value;
  FList->SetModified(true);
}

void TAnchor::SetItemNo(int32_t value) {
  if (value == FItemNo) return;
  FItemNo = value;
  FList->SetModified(true);
}

std::string TAnchor::Link() { return ItemLink(FList->DB(), itAnchor, FidParent, FidAnchor); }

std::string TAnchor::Path() {
  TNoteTab* tab = FList->Notes().FindTab(FidParent);
  if (!tab) return {};
  return tab->Path() + tab->Name() + "\\";
}

int32_t TAnchor::idTree() {
  TNoteTab* tab = FList->Notes().FindTab(FidParent);
  return tab ? tab->Note().idTree() : 0;
}

// Only a found row is remembered; while the answer is no, each call queries again. -1 is the value
// compared against as no row.
bool TAnchor::IsStored() {
  if (!FIsStored)
    FIsStored =
        FList->DB().ReadFieldAsInt64("select idAnchor from AnchorFullView where idAnchor=:P0", FidAnchor) != -1;
  return FIsStored;
}

// ---------------------------------------------------------------------------

TAnchorList::TAnchorList(TDB& db, int64_t idParent) : FDB(&db), FidParent(idParent) {}

TAnchorList::~TAnchorList() = default;

TAnchor& TAnchorList::AddNew() {
  FItems.push_back(std::make_unique<TAnchor>(*this));
  FModified = true;
  return *FItems.back();
}

void TAnchorList::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  FModified = true;
}

// Replaces the entries. Fields are read by position, so both select lists must keep the order
// idAnchor, idParent, Name, ItemNo. Only the per-tab query has a parameter to bind.
void TAnchorList::LoadRows(const char* text, bool byParent) {
  FItems.clear();
  TSQL& q = FDB->PrepareReadSQL(text);
  if (byParent) q.Params(0).SetInt64(FidParent);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    auto a = std::make_unique<TAnchor>(*this);
    a->FidAnchor = q.Fields(0).AsInteger();
    a->FidParent = q.Fields(1).AsInt64();
    a->FName = q.Fields(2).AsUTF8String();
    a->FItemNo = q.Fields(3).AsInteger();
    a->FIsStored = true;
    FItems.push_back(std::move(a));
  }
  q.Close();
  FModified = false;
}

void TAnchorList::Load() {
  LoadRows("select idAnchor,idParent,Name,ItemNo from AnchorFullView where idParent=:P0", true);
}

void TAnchorList::LoadAll() {
  LoadRows("select idAnchor,idParent,Name,ItemNo from AnchorFullView where Status=0", false);
}

// FModified is left set, so a second call writes the same rows again.
void TAnchorList::Store(bool isNew) {
  if (!FModified) return;
  if (!isNew) FDB->ExecWriteSQL(1, "delete from AnchorEditView where idParent=:P0", FidParent, true);
  // With no entries, the delete alone leaves the tab without anchors.
  if (FItems.empty()) return;
  TSQL& q = FDB->PrepareWriteSQL(1, "insert into AnchorEditView (idAnchor,idParent,Name,ItemNo) values(:P0,:P1,:P2,:P3)");
  for (const auto& a : FItems) {
    // Each row takes the anchor's own idParent, while the delete above goes by the list's.
    q.Params(0).SetInteger(a->FidAnchor);
    q.Params(1).SetInt64(a->FidParent);
    q.Params(2).SetBytes(a->FName);
    q.Params(3).SetInteger(a->FItemNo);
    q.ExecQuery();
  }
}

// The index is not checked. When the refusal is thrown, the entry is kept; an anchor not known to
// be stored is dropped even though no row was deleted.
void TAnchorList::Delete(int index, bool inTransaction) {
  int32_t id = FItems[index]->FidAnchor;
  if (!inTransaction) FDB->StartTransaction(1);
  TSQL& q = FDB->ExecWriteSQL(1, "delete from AnchorEditView where idAnchor=:P0", id, true);
  // The view hides anchors of tabs the user may not see: a row that is
  // there and was not deleted was refused, not missing.
  if (q.RowsAffected() == 0 && FItems[index]->FIsStored)
    throw EQELMError("The anchor could not be deleted: its note tab is not visible to the signed-in user.");
  if (!inTransaction) FDB->CommitTransaction(1);
  FItems.erase(FItems.begin() + index);
}

void TAnchorList::DeleteAnchor(int32_t idAnchor, bool inTransaction) {
  int index = IndexOfAnchor(idAnchor);
  if (index >= 0) Delete(index, inTransaction);
}

// Searches from the end, so with repeated identifiers the last entry is found; -1 when none
// matches.
int TAnchorList::IndexOfAnchor(int32_t idAnchor) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidAnchor == idAnchor) return i;
  return -1;
}

int TAnchorList::IndexOfAnchor(const std::string& name) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FName == name) return i;
  return -1;
}

// AddNew gives each copy a new identifier and this list's tab; fullCopy then puts the source's
// identifier back.
void TAnchorList::Assign(const TAnchorList& anchors, bool fullCopy) {
  FItems.clear();
  for (const auto& source : anchors.FItems) {
    TAnchor& a = AddNew();
    a.FName = source->FName;
    a.FItemNo = source->FItemNo;
    if (fullCopy) a.FidAnchor = source->FidAnchor;
  }
  FModified = fullCopy ? anchors.FModified : true;
}

// Built once per list: notes and tabs changed later are not seen by Path or idTree.
TNoteList& TAnchorList::Notes() {
  if (!FNotes) {
    FNotes = std::make_unique<TNoteList>(*FDB);
    FNotes->LoadAll();
    FNotes->LoadTabs(false);
  }
  return *FNotes;
}

}  // namespace qelm
