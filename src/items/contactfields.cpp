/*
 * Defines the contact and password entry field lists: what each field is, its name, and how it is
 * read from and written to the database. Addresses form blocks of five consecutive ids, a head and
 * four parts; built-in blocks start at 6, 27, 44 and 85, and other blocks get random ids.
 * GetFieldType derives a field's kind from fixed id sets before its stored type, and GetidParent
 * finds a block's head by walking down the ids, caching it in FidParent. A part's displayed name
 * is built from the head's address name, and SetName strips that back off. Each list builds its
 * SQL and loads itself in its constructor.
 */
#include "items/contactfields.h"

#include <algorithm>

#include "base/random.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"

namespace qelm {
namespace {

bool In(int32_t id, std::initializer_list<int32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The heads of the four built-in address blocks.
int32_t BuiltInHead(int32_t id) {
  for (int32_t head : {6, 27, 44, 85})
    if (id >= head && id < head + 5) return head;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TContactField

TContactField::TContactField(TContactFieldList& list) : TBaseField(list), FGrIndex(list.Group() ? -1 : 0) {
  // The id above a new field stays free, for an address block growing on.
  while (list.FindField(FidField + 1)) FidField = NewIntID(10000);
}

TContactFieldList& TContactField::FieldList() const { return static_cast<TContactFieldList&>(*FList); }

// The order of the checks matters. Built-in blocks are addresses, then fixed phone ids. A stored
// address with id ≤ 1000 outside a built-in block is read as text, so user blocks need larger ids.
// Fixed internet ids and the two date fields follow, and anything else keeps its stored type.
TFieldType TContactField::GetFieldType() const {
  int32_t id = FidField;
  if (BuiltInHead(id) != 0) return ftAddress;
  if (In(id, {3, 4, 23, 24, 32, 38, 39, 40, 41, 42, 50, 56, 57, 58, 59, 81, 82})) return ftPhone;
  if (id <= 1000 && FType == ftAddress) return ftText;
  if (In(id, {5, 11, 12, 13, 14, 18, 25, 26, 33, 34, 35, 36, 49, 51, 52, 53, 54, 55, 61, 62, 63, 83, 84}))
    return ftInternet;
  if (id == kBirthdayField || id == kAnniversaryField) return ftDate;
  return FType;
}

// Non-address fields give 0. The walk stops at a field with a known parent or at the id whose
// predecessor is not an address. For a block 12000–12004, field 12003 steps down to 12000 and
// stops because 11999 is not an address. The result is cached in FidParent.
int32_t TContactField::GetidParent() const {
  if (GetFieldType() != ftAddress) return 0;
  if (FidParent != 0) return FidParent;
  if (int32_t head = BuiltInHead(FidField)) return FidParent = head;
  // Down the consecutive ids to the first one that has no address field
  // before it; the walk is bounded so that damaged rows cannot loop.
  const TContactField* f = this;
  for (int steps = 0; steps < 1000; ++steps) {
    if (f->FidParent != 0) return FidParent = f->FidParent;
    const TContactField* before = FieldList().FindContactField(f->FidField - 1);
    if (!before || before->GetFieldType() != ftAddress) return FidParent = f->FidField;
    f = before;
  }
  return FidParent = FidField;
}

void TContactField::SetidParent(int32_t value) {
  // Like the other setters, this ignores an unchanged value or a list that cannot be edited, and
  // otherwise stamps LastChanged and Modified.
  if (value == FidParent || !FList->CanEdit()) return;
  FidParent = value;
  FLastChanged = Now();
  FModified = true;
}

// Takes the head's own stored name. When that is empty, built-in heads fall back to their language
// text, and user blocks return empty.
std::string TContactField::AddressName() const {
  int32_t head = GetidParent();
  const TContactField* h = head == FidField ? this : FieldList().FindContactField(head);
  std::string name = h ? h->FName : std::string();
  if (name.empty()) {
    static const std::pair<int32_t, int> kNames[] = {{6, 616}, {27, 617}, {44, 618}, {85, 619}};
    for (auto [id, text] : kNames)
      if (head == id) name = LangText(text);
  }
  return name;
}

void TContactField::SetAddressName(const std::string& value) {
  int32_t head = GetidParent();
  TBaseField* h = head == FidField ? this : FieldList().FindField(head);
  if (h) h->TBaseField::SetName(value);
}

std::string TContactField::GetName() const {
  if (FidField == kContactNotesField) return LangText(226);
  bool address = GetFieldType() == ftAddress;
  int32_t head = address ? GetidParent() : 0;
  // A head's own name is not used here: it names the whole block through AddressName.
  std::string name = address && head == FidField ? std::string() : FName;
  if (name.empty() && FidField < 1000) name = LangText(250 + FidField);
  // For a part, 256 plus its offset from the head gives one of the five default texts, offsets 0
  // to 4.
  if (address && name.empty()) name = LangText(256 + FidField - head);
  // In a user block, for example a head named "Cottage" at 12000, part 12002 with no name of its
  // own shows "Cottage" followed by that part's default text.
  if (address && head >= 1000) name = Trim(AddressName() + " " + name);
  return name;
}

void TContactField::SetName(const std::string& value) {
  if (GetFieldType() != ftAddress || IsAddressHead()) {
    TBaseField::SetName(value);
    return;
  }
  std::string name = value;
  std::string address = AddressName();
  // Undoes GetName's composition. The address name is removed from the front and the rest trimmed,
  // and a remaining default part text is stored as empty, so GetName keeps composing it.
  if (!address.empty() && name.compare(0, address.size(), address) == 0) name.erase(0, address.size());
  name = Trim(name);
  int part = FidField - GetidParent();
  if (part >= 0 && part < 5 && name == LangText(256 + part)) name.clear();
  TBaseField::SetName(name);
}

void TContactField::SetTaskCategory(int32_t value) {
  if (value == FTaskCategory || !FList->CanEdit()) return;
  FTaskCategory = value;
  FLastChanged = Now();
  FModified = true;
}

void TContactField::SetShowAtBottom(bool value) {
  if (value == FShowAtBottom || !FList->CanEdit()) return;
  FShowAtBottom = value;
  FLastChanged = Now();
  FModified = true;
}

void TContactField::LoadRecord(TSQL& sql) {
  // idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,
  // ShowAtBottom,FieldIndex,FieldValues,GrIndex
  FidField = sql.Fields(0).AsInteger();
  FidParent = sql.Fields(1).AsInteger();
  FLastChanged = sql.Fields(2).AsDateTime();
  FEnabled = static_cast<int8_t>(sql.Fields(3).AsInteger());
  FName = sql.Fields(4).AsUTF8String();
  // The type is clamped to 0..8. The first name, last name and company fields are always text.
  FType = static_cast<TFieldType>(std::clamp(sql.Fields(5).AsInteger(), 0, 8));
  if (FidField == kFirstNameField || FidField == kLastNameField || FidField == kCompanyField) FType = ftText;
  FTaskCategory = sql.Fields(6).AsInteger();
  FShowAtBottom = sql.Fields(7).AsInteger() == 1;
  FIndex = sql.Fields(8).AsInteger();
  FValues = SplitFieldValues(sql.Fields(9).AsUTF8String());
  FGrIndex = sql.Fields(10).AsInteger();
  FModified = FUserDataModified = false;
}

// Parameter order matches FUpdateSQL and FInsertSQL, with idField last at :P9.
void TContactField::StoreToSQL(TSQL& sql) {
  sql.Params(0).SetDateTime(FLastChanged);
  sql.Params(1).SetInteger(FEnabled);
  sql.Params(2).SetBytes(FName);
  sql.Params(3).SetInteger(FGrIndex);
  sql.Params(4).SetInteger(FType);
  sql.Params(5).SetInteger(FTaskCategory);
  sql.Params(6).SetInteger(FShowAtBottom ? 1 : 0);
  sql.Params(7).SetBytes(JoinFieldValues(FValues));
  sql.Params(8).SetInteger(FidParent);
  sql.Params(9).SetInteger(FidField);
  sql.ExecQuery();
  FModified = false;
}

void TContactField::Assign(const TBaseField& field) {
  if (!FList->CanEdit()) return;
  // The stored name: for a head the address name, for a part its own.
  TBaseField::SetName(field.TBaseField::GetName());
  SetIndex(field.Index());
  SetFieldType(field.StoredType());
  SetValues(field.Values());
  // The task category and show-at-bottom values are copied only from another TContactField.
  if (const auto* other = dynamic_cast<const TContactField*>(&field)) {
    SetTaskCategory(other->FTaskCategory);
    SetShowAtBottom(other->FShowAtBottom);
  }
}

// ---------------------------------------------------------------------------
// TContactFieldList

TContactFieldList::TContactFieldList(TDB& db, bool group) : TBaseFieldList(db), FGroup(group) {
  FLoadTable = "ContactFieldFullView";
  FLoadFields = "idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,ShowAtBottom,FieldIndex,FieldValues,"
                "GrIndex";
  FidNoteField = kContactNotesField;
  // Group lists take GrIndex<0 and contact lists GrIndex>=0. This matches the -1 or 0 that a new
  // TContactField gets.
  FSelectStr = group ? "GrIndex<0" : "GrIndex>=0";
  FLoadSQL = "select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
             " order by FieldIndex,DefFieldIndex";
  FUserDataTable = "ContactFieldUserDataView";
  FUpdateSQL =
      "update ContactFields set LastChanged=:P0,Enabled=:P1,Name=:P2,GrIndex=:P3,FieldType=:P4,TaskCategory=:P5,"
      "ShowAtBottom=:P6,FieldValues=:P7,idParent=:P8 where idField=:P9";
  FInsertSQL =
      "insert into ContactFields (LastChanged,Enabled,Name,GrIndex,FieldType,TaskCategory,ShowAtBottom,FieldValues,"
      "idParent,idField) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)";
  FDeleteTable = "ContactFields";
  // Loads only after every SQL text above is set.
  LoadAll();
}

TBaseField& TContactFieldList::AddNew() {
  // The new field's constructor chooses its id and leaves the id above it free.
  FItems.push_back(std::make_unique<TContactField>(*this));
  return *FItems.back();
}

int TContactFieldList::IndexOfField(const std::string& name, TFieldType type, bool enabledOnly) const {
  if (name.empty()) return -1;
  // With enabledOnly, only the first FEnabledCount entries are searched.
  int last = enabledOnly ? FEnabledCount : Count();
  for (int i = 0; i < last; ++i) {
    const TContactField& f = Get(i);
    if (f.GetFieldType() != type) continue;
    // Addresses are matched by their block's AddressName, so a whole block is found by the head's
    // name.
    if ((type == ftAddress ? f.AddressName() : f.GetName()) == name) return i;
  }
  return -1;
}

int TContactFieldList::AddField(const std::string& name, TFieldType type) {
  if (!CanEdit()) return -1;
  if (type == ftAddress) return AddAddress(name, 0);
  int i = IndexOfField(name, type, false);
  // An existing field of that name and type is passed on by id with an empty name instead of a new
  // field being created.
  if (i >= 0) return TBaseFieldList::AddField(std::string(), Get(i).idField());
  i = TBaseFieldList::AddField(name, NewIntID(10000));
  if (i >= 0) Get(i).SetFieldType(type);
  return i;
}

int TContactFieldList::AddAddress(const std::string& name, int32_t id) {
  if (!CanEdit()) return -1;
  if (id == 0) {
    // Free neighbours too, so that no block is taken for part of another.
    auto freeBlock = [&](int32_t first) {
      for (int32_t k = first - 1; k <= first + 5; ++k)
        if (FindField(k)) return false;
      return true;
    };
    do id = NewIntID(10000);
    while (!freeBlock(id));
  }
  TContactField* head = FindContactField(id);
  // The head is renamed only when its address name differs from the requested one.
  bool rename = !head || head->AddressName() != name;
  if (TBaseFieldList::AddField(rename ? name : std::string(), id) < 0) return -1;
  FindContactField(id)->SetFieldType(ftAddress);
  // Adds the four parts, each typed as an address. The method returns early if any add fails.
  for (int32_t part = id + 1; part < id + 5; ++part) {
    if (TBaseFieldList::AddField(std::string(), part) < 0) return -1;
    FindContactField(part)->SetFieldType(ftAddress);
  }
  return TBaseFieldList::IndexOfField(id, true);
}

int TContactFieldList::IndexOfAddressField(const std::string& name, int32_t idParent, bool enabledOnly) const {
  int last = enabledOnly ? FEnabledCount : Count();
  for (int i = 0; i < last; ++i) {
    const TContactField& f = Get(i);
    // This compares the stored FidParent rather than the computed head, excludes the head itself,
    // and matches by stored name.
    if (f.GetFieldType() == ftAddress && f.FidParent == idParent && f.idField() != idParent &&
        f.TBaseField::GetName() == name)
      return i;
  }
  return -1;
}

int TContactFieldList::AddAddressField(const std::string& name, int32_t idParent, int32_t id) {
  if (!CanEdit()) return -1;
  int i = IndexOfAddressField(name, idParent, false);
  if (i >= 0) return TBaseFieldList::AddField(std::string(), Get(i).idField());
  // The suggested id is replaced when it is 0 or already taken.
  if (id == 0 || FindField(id)) id = NewIntID(10000);
  i = TBaseFieldList::AddField(name, id);
  if (i < 0) return -1;
  Get(i).SetFieldType(ftAddress);
  Get(i).SetidParent(idParent);
  return i;
}

void TContactFieldList::DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) {
  if (!CanEdit()) return;
  TContactField* f = FindContactField(idField);
  if (!f) return;
  if (f->GetFieldType() != ftAddress) {
    TBaseFieldList::DeleteField(idField, deleteInDB, inTransaction);
    return;
  }
  int32_t head = f->GetidParent();
  // The four fixed parts of a block are only disabled, keeping the block's ids consecutive. Other
  // fields attached to the head are deleted.
  if (idField != head) {
    if (idField > head && idField < head + 5)
      DisableField(TBaseFieldList::IndexOfField(idField, false));
    else
      TBaseFieldList::DeleteField(idField, deleteInDB, inTransaction);
    return;
  }
  // The block's ids are collected before any delete, because deleting changes the list's indexes.
  std::vector<int32_t> block;
  for (int i = 0; i < Count(); ++i)
    if (Get(i).GetFieldType() == ftAddress && Get(i).GetidParent() == head) block.push_back(Get(i).idField());
  // When deleting in the database with no caller's transaction, the whole block goes in one
  // transaction.
  if (!inTransaction && deleteInDB) FDB->StartTransaction(1);
  for (int32_t id : block) TBaseFieldList::DeleteField(id, deleteInDB, true);
  if (!inTransaction && deleteInDB) FDB->CommitTransaction(1);
}

// ---------------------------------------------------------------------------
// Password entry fields

void TPassEntryField::SetMasked(bool value) { SetFieldType(value ? ftDate : ftText); }

std::string TPassEntryField::GetName() const {
  if (FidField == kPassNotesField) return LangText(226);
  // An unnamed built-in field shows the language text at its id plus 6050.
  if (FName.empty() && FidField < 1000) return LangText(FidField + 6050);
  return FName;
}

// Six columns in the order of FLoadFields. The type is clamped to 0..8 as for contact fields.
void TPassEntryField::LoadRecord(TSQL& sql) {
  // idField,LastChanged,Enabled,Name,FieldType,FieldIndex
  FidField = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  FEnabled = static_cast<int8_t>(sql.Fields(2).AsInteger());
  FName = sql.Fields(3).AsUTF8String();
  FType = static_cast<TFieldType>(std::clamp(sql.Fields(4).AsInteger(), 0, 8));
  FIndex = sql.Fields(5).AsInteger();
  FModified = FUserDataModified = false;
}

// Parameter order matches FUpdateSQL and FInsertSQL, with idField last.
void TPassEntryField::StoreToSQL(TSQL& sql) {
  sql.Params(0).SetDateTime(FLastChanged);
  sql.Params(1).SetInteger(FEnabled);
  sql.Params(2).SetBytes(FName);
  sql.Params(3).SetInteger(FType);
  sql.Params(4).SetInteger(FidField);
  sql.ExecQuery();
  FModified = false;
}

TPassEntryFieldList::TPassEntryFieldList(TDB& db) : TBaseFieldList(db) {
  FLoadTable = "PassEntryFieldFullView";
  FLoadFields = "idField,LastChanged,Enabled,Name,FieldType,FieldIndex";
  FidNoteField = kPassNotesField;
  // Unlike contact fields, these are loaded without any filter.
  FLoadSQL = "select " + FLoadFields + " from " + FLoadTable + " order by FieldIndex,DefFieldIndex";
  FUserDataTable = "PassEntryFieldUserDataView";
  FUpdateSQL = "update PassEntryFields set LastChanged=:P0,Enabled=:P1,Name=:P2,FieldType=:P3 where idField=:P4";
  FInsertSQL = "insert into PassEntryFields (LastChanged,Enabled,Name,FieldType,idField) values(:P0,:P1,:P2,:P3,:P4)";
  FDeleteTable = "PassEntryFields";
  LoadAll();
}

TBaseField& TPassEntryFieldList::AddNew() {
  FItems.push_back(std::make_unique<TPassEntryField>(*this));
  return *FItems.back();
}

}  // namespace qelm
