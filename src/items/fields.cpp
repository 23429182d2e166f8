/*
 * Holds the base behaviour of field definitions and their lists. A list keeps its enabled fields
 * first, FEnabledCount of them, an order that MoveToEnabled and DisableField maintain. Each field
 * has two dirty flags: FModified for its definition row, written through the list's update or
 * insert SQL, and FUserDataModified for the per-user FieldIndex row. Subclasses supply AddNew,
 * LoadRecord, StoreToSQL and the SQL strings, as TTaskFieldList does for task fields of one item
 * type. Changes to name and type are dropped without the edit right; changes to position and
 * values are not.
 */
#include "items/fields.h"

#include <algorithm>

#include "base/random.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {

// Splits on LF and drops a CR before it, so CRLF and LF lines both work. A trailing line end adds
// no empty entry: "a\r\n\r\n" gives {"a", ""}, and empty text gives no values.
std::vector<std::string> SplitFieldValues(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

std::string JoinFieldValues(const std::vector<std::string>& lines) {
  std::string out;
  // Every value is followed by CRLF, so SplitFieldValues gives back the same list as long as no
  // value holds a line end.
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Lists overwrite this id for fields with a given id (AddField) and for the note field
// (LoadRecords).
TBaseField::TBaseField(TBaseFieldList& list) : FList(&list), FidField(NewIntID(10000)), FLastChanged(Now()) {}

void TBaseField::SetFieldType(TFieldType value) {
  if (value == FType || !FList->CanEdit()) return;
  FType = value;
  FLastChanged = Now();
  FModified = true;
}

void TBaseField::SetName(const std::string& value) {
  if (value == FName || !FList->CanEdit()) return;
  FName = value;
  FLastChanged = Now();
  FModified = true;
}

// The position is per-user data, so it needs no edit right, marks only the user-data row and
// leaves LastChanged unchanged.
void TBaseField::SetIndex(int32_t value) {
  if (value == FIndex) return;
  FIndex = value;
  FUserDataModified = true;
}

// Values change without the edit right; only definitions need it.
void TBaseField::SetValues(const std::vector<std::string>& values) {
  if (values == FValues) return;
  FValues = values;
  FLastChanged = Now();
  FModified = true;
}

// Goes through the setters, so the edit right and the dirty flags apply; without the right, name
// and type stay as they were.
void TBaseField::Assign(const TBaseField& field) {
  SetName(field.FName);
  SetIndex(field.FIndex);
  SetFieldType(field.FType);
  SetValues(field.FValues);
}

void TBaseField::StoreField(bool inTransaction) {
  if (!FModified && !FUserDataModified) return;
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  // Tries the update first and inserts only when no row was touched; StoreToSQL binds the same
  // parameter order for both statements and runs them.
  if (FModified) {
    TSQL& upd = db.PrepareWriteSQL(1, FList->UpdateSQL());
    StoreToSQL(upd);
    if (upd.RowsAffected() == 0) StoreToSQL(db.PrepareWriteSQL(1, FList->InsertSQL()));
    FModified = false;
  }
  if (FUserDataModified) {
    UpdateOrInsert(db, "update " + FList->UserDataTable() + " set FieldIndex=:P0 where idField=:P1",
                   "insert into " + FList->UserDataTable() + " (FieldIndex,idField) values(:P0,:P1)", [&](TSQL& q) {
                     q.Params(0).SetInteger(FIndex);
                     q.Params(1).SetInteger(FidField);
                   });
    FUserDataModified = false;
  }
  if (!inTransaction) db.CommitTransaction(1);
}

// ---------------------------------------------------------------------------

bool TBaseFieldList::CanEdit() const { return !DB().Rights().DenyEditContField; }

void TBaseFieldList::LoadAll() { LoadRecords(FDB->ExecReadSQL(FLoadSQL)); }

// Only enabled rows are loaded, filtered further by FSelectStr when it is set.
void TBaseFieldList::LoadEnabled() {
  std::string cond = FSelectStr.empty() ? std::string() : " and " + FSelectStr;
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where Enabled>0" + cond +
                               " order by FieldIndex,DefFieldIndex"));
}

// Moves a disabled field to the end of the enabled section. Example: with 5 fields of which 2 are
// enabled, index 4 moves to position 2 and 3 fields are enabled.
void TBaseFieldList::MoveToEnabled(int index) {
  auto f = std::move(FItems[index]);
  FItems.erase(FItems.begin() + index);
  FItems.insert(FItems.begin() + FEnabledCount, std::move(f));
  ++FEnabledCount;
}

// Each row is appended and, if enabled, moved up, so enabled fields keep their load order ahead of
// disabled ones.
void TBaseFieldList::LoadRecords(TSQL& sql) {
  FItems.clear();
  FEnabledCount = 0;
  while (!sql.Eof()) {
    TBaseField& f = AddNew();
    f.LoadRecord(sql);
    if (f.FEnabled > 0) MoveToEnabled(Count() - 1);
    sql.Next();
  }
  sql.Close();
  // The note field is added as enabled and unmodified, and Store never writes it.
  if (FidNoteField != 0) {
    TBaseField& f = AddNew();
    f.FidField = FidNoteField;
    f.FEnabled = 1;
    f.FLastChanged = 0;
    f.FModified = false;
    MoveToEnabled(Count() - 1);
  }
}

int TBaseFieldList::IndexOfField(int32_t id, bool enabledOnly) const {
  // Searches from the end, over the enabled part only when enabledOnly is true.
  int last = enabledOnly ? FEnabledCount : Count();
  for (int i = last - 1; i >= 0; --i)
    if (FItems[i]->FidField == id) return i;
  return -1;
}

TBaseField* TBaseFieldList::FindField(int32_t id) const {
  int i = IndexOfField(id, false);
  return i < 0 ? nullptr : FItems[i].get();
}

int TBaseFieldList::IndexOfFieldByName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->GetName() == name) return i;
  return -1;
}

std::string TBaseFieldList::GetEnabledID() const {
  std::string out;
  for (int i = 0; i < FEnabledCount; ++i) {
    if (i) out += ',';
    out += std::to_string(FItems[i]->FidField);
  }
  return out;
}

int TBaseFieldList::AddField(const std::string& name, int32_t id) {
  if (!CanEdit()) return -1;
  // An id wins over a name. With an empty name and id 0 nothing is found, so a new field is made
  // with a random id.
  int i = id != 0 ? IndexOfField(id, false) : (!name.empty() ? IndexOfFieldByName(name) : -1);
  if (i < 0) {
    TBaseField& f = AddNew();
    if (id != 0) f.FidField = id;
    // A new field takes the last position, and both of its rows are marked for writing.
    f.FIndex = Count() - 1;
    f.FModified = true;
    f.FUserDataModified = true;
    i = Count() - 1;
  }
  if (!name.empty()) FItems[i]->SetName(name);
  if (FItems[i]->FEnabled <= 0) {
    FItems[i]->FEnabled = 1;
    FItems[i]->FLastChanged = Now();
    FItems[i]->FModified = true;
    // The enabled field lands at FEnabledCount - 1, which is the position returned.
    MoveToEnabled(i);
    return FEnabledCount - 1;
  }
  return i;
}

int TBaseFieldList::AddField(const TBaseField& field) {
  // User-defined fields (ids above 9999) are matched by name so that the copy keeps this list's
  // own id; built-in fields are matched by id.
  int i = field.idField() > 9999 ? AddField(field.GetName(), 0) : AddField(std::string(), field.idField());
  if (i >= 0) FItems[i]->Assign(field);
  return i;
}

int TBaseFieldList::DisableField(int i) {
  // Returns the position unchanged when the field is already disabled.
  if (FItems[i]->FEnabled <= 0 || i >= FEnabledCount) return i;
  FItems[i]->FEnabled = 0;
  FItems[i]->FLastChanged = Now();
  FItems[i]->FModified = true;
  auto f = std::move(FItems[i]);
  FItems.erase(FItems.begin() + i);
  // The field takes the last enabled slot and the enabled count then shrinks, so it becomes the
  // first disabled field, at the returned position.
  FItems.insert(FItems.begin() + FEnabledCount - 1, std::move(f));
  --FEnabledCount;
  return FEnabledCount;
}

void TBaseFieldList::DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) {
  if (!CanEdit()) return;
  int i = IndexOfField(idField, false);
  if (i < 0) return;
  i = DisableField(i);
  // Built-in ids only end up disabled; user-defined fields leave the list, and their row leaves
  // FDeleteTable when deleteInDB is set.
  if (idField > 9999) {
    FItems.erase(FItems.begin() + i);
    if (deleteInDB) FDB->ExecWriteSQL(1, "delete from " + FDeleteTable + " where idField=:P0", idField, inTransaction);
  }
}

void TBaseFieldList::Store(bool inTransaction) {
  bool any = std::any_of(FItems.begin(), FItems.end(), [](auto& f) { return f->FModified || f->FUserDataModified; });
  if (!any) return;
  // The flags of the definitions written, put back when a later one (or the
  // commit) fails: the caller's rollback undoes their rows too.
  std::vector<std::pair<bool, bool>> before;
  for (auto& f : FItems) before.emplace_back(f->FModified, f->FUserDataModified);
  try {
    if (!inTransaction) FDB->StartTransaction(1);
    for (auto& f : FItems)
      if (f->FidField != FidNoteField || FidNoteField == 0) f->StoreField(true);
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    for (size_t i = 0; i < FItems.size(); ++i) {
      FItems[i]->FModified = before[i].first;
      FItems[i]->FUserDataModified = before[i].second;
    }
    throw;
  }
}

void TBaseFieldList::Delete(int index) {
  // Keeps the enabled count in step when an enabled field goes.
  if (index < FEnabledCount) --FEnabledCount;
  FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------------------

void TTaskField::LoadRecord(TSQL& sql) {
  // Columns follow FLoadFields; task fields are always enabled.
  FidField = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  FName = sql.Fields(2).AsUTF8String();
  FIndex = sql.Fields(3).AsInteger();
  FType = static_cast<TFieldType>(sql.Fields(4).AsInteger());
  FValues = SplitFieldValues(sql.Fields(5).AsUTF8String());
  FEnabled = 1;
  FModified = FUserDataModified = false;
}

void TTaskField::StoreToSQL(TSQL& sql) {
  // The parameter order fits both FUpdateSQL and FInsertSQL, with idField last.
  sql.Params(0).SetInteger(static_cast<TTaskFieldList*>(FList)->ParentItemType());
  sql.Params(1).SetDateTime(FLastChanged);
  sql.Params(2).SetBytes(FName);
  sql.Params(3).SetInteger(FType);
  sql.Params(4).SetBytes(JoinFieldValues(FValues));
  sql.Params(5).SetInteger(FidField);
  sql.ExecQuery();
}

TTaskFieldList::TTaskFieldList(TDB& db, TItemType parentItemType) : TBaseFieldList(db), FParentItemType(parentItemType) {
  FLoadFields = "idField,LastChanged,Name,FieldIndex,FieldType,FieldValues";
  FLoadTable = "TaskFieldFullView";
  FLoadSQL = "select " + FLoadFields + " from " + FLoadTable + " where ItemType=" +
             std::to_string(static_cast<int>(parentItemType)) + " order by FieldIndex";
  FUpdateSQL =
      "update TaskFields set ItemType=:P0,LastChanged=:P1,Name=:P2,FieldType=:P3,FieldValues=:P4 where idField=:P5";
  FInsertSQL =
      "insert into TaskFields (ItemType,LastChanged,Name,FieldType,FieldValues,idField) "
      "values(:P0,:P1,:P2,:P3,:P4,:P5)";
  FUserDataTable = "TaskFieldUserDataView";
  FDeleteTable = "TaskFields";
  // The definitions of this item type are loaded at once, ordered by FieldIndex.
  LoadAll();
}

TBaseField& TTaskFieldList::AddNew() {
  FItems.push_back(std::make_unique<TTaskField>(*this));
  return *FItems.back();
}

}  // namespace qelm
