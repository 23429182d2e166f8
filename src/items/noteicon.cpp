/*
 * Keeps the user's note icons in memory and writes them to the NoteIcons table. TNoteIconList owns
 * every TNoteIcon, and each icon points back to its list for the database and the edit right.
 * Setters mark an icon modified. Store on an icon, or on the list, then writes each modified icon
 * by update or insert, inside the caller's transaction or in one of its own. LoadAll replaces the
 * entries with the stored rows.
 */
#include "items/noteicon.h"

#include "base/random.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {

TNoteIcon::TNoteIcon(TNoteIconList& list)
    : FList(&list), FidNoteIcon(NewIntID(kFirstUserNoteIcon)), FLastChanged(Now()) {}

void TNoteIcon::SetIcon(const std::string& bytes) {
  if (bytes == FIcon) return;
  FIcon = bytes;
  FLastChanged = Now();
  FModified = true;
}

void TNoteIcon::SetLastChanged(TDateTime value) {
  if (value == FLastChanged) return;
  FLastChanged = value;
  FModified = true;
}

// Recording a use is not a change, so LastChanged stays as it is, unlike SetIcon and SetIndex.
void TNoteIcon::SetLastUsed(TDateTime value) {
  if (value == FLastUsed) return;
  FLastUsed = value;
  FModified = true;
}

void TNoteIcon::SetIndex(int32_t value) {
  if (value == FIndex) return;
  FIndex = value;
  FLastChanged = Now();
  FModified = true;
}

bool TNoteIcon::Store(bool inTransaction) {
  // An unmodified icon reports success even without the edit right. Without the right the flag
  // stays set, so a later Store can still write the icon.
  if (!FModified) return true;
  if (!FList->CanEdit()) return false;
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  // Both statements take the same five parameters at the same positions, so the one binder below
  // serves whichever statement UpdateOrInsert runs.
  UpdateOrInsert(db, "update NoteIcons set LastChanged=:P0,Icon=:P1,IconIndex=:P2,LastUsed=:P3 where idNoteIcon=:P4",
                 "insert into NoteIcons (LastChanged,Icon,IconIndex,LastUsed,idNoteIcon) values(:P0,:P1,:P2,:P3,:P4)",
                 [&](TSQL& q) {
                   q.Params(0).SetDateTime(FLastChanged);
                   q.Params(1).SetBlob(FIcon);
                   q.Params(2).SetInteger(SmallIndex(FIndex));
                   q.Params(3).SetDateTime(FLastUsed);
                   q.Params(4).SetInteger(FidNoteIcon);
                 });
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
  return true;
}

// ---------------------------------------------------------------------------

TNoteIconList::TNoteIconList(TDB& db) : FDB(&db) {}

bool TNoteIconList::CanEdit() const { return !FDB->Rights().DenyEditNoteIcon; }

void TNoteIconList::LoadAll() {
  FItems.clear();
  TSQL& q = FDB->ExecReadSQL("select idNoteIcon,LastChanged,Icon,IconIndex,LastUsed from NoteIcons order by "
                             "LastChanged,idNoteIcon");
  try {
    for (; !q.Eof(); q.Next()) {
      auto icon = std::make_unique<TNoteIcon>(*this);
      icon->FidNoteIcon = q.Fields(0).AsInteger();
      icon->FLastChanged = q.Fields(1).AsDateTime();
      icon->FIcon = q.Fields(2).AsBlob();
      icon->FIndex = q.Fields(3).AsInteger();
      icon->FLastUsed = q.Fields(4).AsDateTime();
      // Rows as read match the database, so they need no write. The image list index stays at its
      // default of -1.
      icon->FModified = false;
      FItems.push_back(std::move(icon));
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
}

TNoteIcon& TNoteIconList::AddNew() {
  FItems.push_back(std::make_unique<TNoteIcon>(*this));
  return *FItems.back();
}

int TNoteIconList::Store(bool inTransaction) {
  if (!CanEdit()) return 0;
  std::vector<TNoteIcon*> pending;
  for (auto& icon : FItems)
    if (icon->FModified) pending.push_back(icon.get());
  if (pending.empty()) return 0;
  if (!inTransaction) FDB->StartTransaction(1);
  try {
    for (TNoteIcon* icon : pending) icon->Store(true);
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // The caller rolls back: every icon is still to be written.
    for (TNoteIcon* icon : pending) icon->FModified = true;
    throw;
  }
  return static_cast<int>(pending.size());
}

bool TNoteIconList::DeleteIcon(int32_t idNoteIcon, bool inTransaction) {
  if (!CanEdit()) return false;
  FDB->ExecWriteSQL(1, "delete from NoteIcons where idNoteIcon=:P0", idNoteIcon, inTransaction);
  int index = IndexOfIcon(idNoteIcon);
  // The row is deleted even when no entry holds the identifier. The entry is dropped only after
  // the SQL ran, so an exception keeps it.
  if (index >= 0) FItems.erase(FItems.begin() + index);
  return true;
}

int TNoteIconList::IndexOfIcon(int32_t idNoteIcon) const {
  // The search runs from the end, so among entries with a duplicate identifier the last one wins.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidNoteIcon == idNoteIcon) return i;
  return -1;
}

TNoteIcon* TNoteIconList::FindIcon(int32_t idNoteIcon) const {
  int i = IndexOfIcon(idNoteIcon);
  return i < 0 ? nullptr : FItems[i].get();
}

TNoteIcon* TNoteIconList::FindByImageListIndex(int32_t imageListIndex) const {
  for (const auto& icon : FItems)
    if (icon->FImageListIndex == imageListIndex) return icon.get();
  return nullptr;
}

int32_t TNoteIconList::GetImageListIndex(int32_t idNoteIcon) const {
  TNoteIcon* icon = FindIcon(idNoteIcon);
  return icon ? icon->FImageListIndex : -1;
}

}  // namespace qelm
