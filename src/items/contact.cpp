// Contacts and groups: their values, texts, rows and copies.
#include "items/contact.h"

#include <algorithm>

#include "base/dateformat.h"
#include "base/random.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "items/assignees.h"
#include "items/task.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// The avatar colour of a contact stored without one: the same every time,
// from a generator seeded with the low half of its id.
int32_t SeededAvaColor(uint32_t seed) {
  // Each pass steps the seed and scales it: (seed * 200) >> 32 maps the 32-bit seed to 0..199. For
  // example, a stepped seed of 0x80000000 gives 100, so that channel is 125. Each channel
  // therefore lies in 25..224, and the same id always yields the same colour.
  int c[3];
  for (int& v : c) {
    seed = seed * 134775813u + 1u;
    v = 25 + static_cast<int>((static_cast<uint64_t>(seed) * 200) >> 32);
  }
  // Packs the three channels as 0x00RRGGBB. The largest result, 224 at every place, still fits in
  // int32_t.
  return c[0] * 65536 + c[1] * 256 + c[2];
}

int32_t NewAvaColor() {
  int c[3];
  // Fills the channels with RandomBelow(200) plus 25 and packs them the same way as the seeded
  // colour.
  for (int& v : c) v = 25 + static_cast<int>(RandomBelow(200));
  return c[0] * 65536 + c[1] * 256 + c[2];
}

// Changing a value of any of these fields makes ValueChanged recompute the subject.
bool IsNameField(int32_t id) {
  return id == kFirstNameField || id == kLastNameField || id == kCompanyField || id == kGroupNameField;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// TContact

TContact::TContact(TQELMItemList& list, TItemType itemType)
    : TFieldsItem(list, itemType, kGroupNamesID), FAvaColor(list.MakingRowItem() ? 0 : NewAvaColor()) {
  // The static_cast assumes the item belongs to a TContactList. A row item starts with avatar
  // colour 0, which LoadRecord later replaces.
  FidAccount = static_cast<TContactList&>(list).DefaultidAccount();
}

TContact::~TContact() = default;

TContactList& TContact::ContactList() const { return static_cast<TContactList&>(*FList); }
TContactFieldList& TContact::Fields() const { return ContactList().Fields(); }
TBaseFieldList& TContact::ValueFields() const { return Fields(); }

std::string TContact::GetField(int index) const {
  const TContactFieldList& fields = Fields();
  // Three ranges apply. A position past the stored values reads empty, except an enabled yes/no
  // field, which reads as the caption YesNoCaption gives for 1. A position past the enabled fields
  // returns its raw kept value. Anything else is formatted by its field type.
  if (index < 0) return {};
  if (index >= static_cast<int>(Plain().size())) {
    if (index < fields.EnabledCount() && fields.Get(index).GetFieldType() == ftYesNo)
      return YesNoCaption(fields.Get(index), 1);
    return {};
  }
  if (index >= fields.EnabledCount()) return Plain()[index];
  const TContactField& f = fields.Get(index);
  return FieldValueText(f, f.GetFieldType(), Plain()[index]);
}

std::string TContact::GetFieldHTML(int index) const {
  // Tagged values are read only after ExpandValueLinks. Only fields stored as text return them;
  // every other field falls back to GetField.
  ExpandValueLinks();
  const TContactFieldList& fields = Fields();
  if (index >= 0 && index < fields.EnabledCount() && fields.Get(index).StoredType() == ftText)
    return index < static_cast<int>(Tagged().size()) ? Tagged()[index] : std::string();
  return GetField(index);
}

void TContact::UpdateSubject(int32_t idField, const std::string& value) {
  std::string subject;
  // For a contact, first "Ann" and last "" give "Ann". Empty names give the trimmed company
  // instead. A group simply takes the value it was handed.
  if (IsGroup()) {
    subject = value;
  } else {
    const TContactFieldList& fields = Fields();
    auto plain = [&](int32_t id) {
      int i = fields.IndexOfField(id, true);
      return i >= 0 && i < static_cast<int>(Plain().size()) ? Plain()[i] : std::string();
    };
    subject = Trim(plain(kFirstNameField) + " " + plain(kLastNameField));
    if (subject.empty()) subject = Trim(plain(kCompanyField));
  }
  (void)idField;
  if (subject != FSubject) {
    FSubject = subject;
    FSubjectHTML = PlainToTagged(subject);
  }
  // Set even when the subject stayed the same.
  FSubjectChanged = true;
}

void TContact::ValueChanged(int index, int32_t idField) {
  // Kept() learns of the change before Changed(). A name field then passes its new plain value to
  // UpdateSubject.
  Kept().ValuesChanged();
  Changed();
  if (IsNameField(idField)) UpdateSubject(idField, Plain()[index]);
}

bool TContact::SetField(int index, const std::string& value) {
  if (NetworkReadOnly() || index < 0 || index >= Fields().EnabledCount()) return false;
  const TContactField& f = Fields().Get(index);
  std::string v = NormalizeFieldValue(f, f.GetFieldType(), value, f.idField() == kContactNotesField);
  // A position with no stored value counts as equal when the new value is empty. Clearing a
  // never-set field therefore returns false and pads nothing.
  if (index < static_cast<int>(Plain().size()) ? Plain()[index] == v : v.empty()) return false;
  DoBeforeChange();
  // Plain and Tagged are indexed right after this at index, which the range check above does not
  // ensure they reach. Pad runs first for that reason.
  Pad(index);
  Plain()[index] = v;
  // Both forms are kept in step: the tagged form comes from the plain one here, and SetFieldHTML
  // does the reverse.
  Tagged()[index] = PlainToTagged(v);
  ValueChanged(index, f.idField());
  return true;
}

bool TContact::SetFieldHTML(int index, const std::string& value) {
  if (NetworkReadOnly() || index < 0 || index >= Fields().EnabledCount()) return false;
  ExpandValueLinks();
  const TContactField& f = Fields().Get(index);
  // A check list is normalized as text here, so its tagged value is kept. Equality is then judged
  // on the tagged form, and the plain form is derived from it.
  TFieldType type = f.GetFieldType() == ftCheckList ? ftText : f.GetFieldType();
  std::string v = NormalizeFieldValue(f, type, value, f.idField() == kContactNotesField);
  if (index < static_cast<int>(Tagged().size()) ? Tagged()[index] == v : v.empty()) return false;
  DoBeforeChange();
  Pad(index);
  Tagged()[index] = v;
  Plain()[index] = PlainOfTagged(v);
  FFieldsHTMLLinksLoaded = true;
  ValueChanged(index, f.idField());
  return true;
}

void TContact::AddDateFieldChanged(int32_t idField) {
  // Keeps FDateFieldChanged sorted without duplicates. Adding 60 to {15,70} gives {15,60,70};
  // adding 60 again changes nothing.
  auto at = std::lower_bound(FDateFieldChanged.begin(), FDateFieldChanged.end(), idField);
  if (at == FDateFieldChanged.end() || *at != idField) FDateFieldChanged.insert(at, idField);
}

void TContact::FieldSetByID(int index) {
  // Only fields stored as dates are recorded, for their yearly tasks at the next store.
  if (Fields().Get(index).StoredType() == ftDate) AddDateFieldChanged(Fields().Get(index).idField());
}

std::string TContact::FullName() const {
  const TContactFieldList& fields = Fields();
  // IndexOfField may return -1, which GetField reads as empty, so a missing name field adds
  // nothing.
  return Trim(GetField(fields.IndexOfField(kFirstNameField, true)) + " " +
              GetField(fields.IndexOfField(kLastNameField, true)));
}

void TContact::SetFullName(const std::string& value) {
  // "Anna Maria Lopez" splits into first "Anna Maria" and last "Lopez". "A B C D" splits into "A
  // B" and "C D". A value with no blank sets only the first name and leaves the last name as it
  // was.
  size_t first = value.find(' ');
  if (first == std::string::npos) {
    SetFieldByID(kFirstNameField, value);
    return;
  }
  size_t second = value.find(' ', first + 1);
  size_t cut = second == std::string::npos ? first : second;
  SetFieldByID(kFirstNameField, value.substr(0, cut));
  SetFieldByID(kLastNameField, value.substr(cut + 1));
}

std::string TContact::NotesHTML() const { return GetFieldHTML(Fields().IndexOfField(kContactNotesField, true)); }

void TContact::SetNotesHTML(const std::string& value) { SetFieldByIDHTML(kContactNotesField, value); }

void TContact::SetidAccount(int32_t value) {
  // DoBeforeChange runs before the field is written, and Changed after it.
  if (NetworkReadOnly() || value == FidAccount) return;
  DoBeforeChange();
  FidAccount = value;
  Changed();
}

void TContact::SetAvaColor(int32_t value) {
  if (NetworkReadOnly() || value == FAvaColor) return;
  DoBeforeChange();
  FAvaColor = value;
  Changed();
}

const std::string& TContact::Picture() {
  // The query runs only for a stored non-group contact flagged as having a picture. FPictureLoaded
  // is set in every case, so later calls return the cached bytes without reading again.
  if (!FPictureLoaded && FHasPicture && !IsGroup() && FIsStored) {
    TSQL& q = DB().PrepareReadSQL("select Picture from ContactEditView where idContact=:P0");
    q.Params(0).SetInt64(FidItem);
    q.ExecQuery();
    FPicture = q.Eof() ? std::string() : q.Fields(0).AsBlob();
    q.Close();
    // Fewer than four bytes are no picture.
    if (FPicture.size() < 4) FPicture.clear();
    FPictureChanged = false;
  }
  FPictureLoaded = true;
  return FPicture;
}

void TContact::SetPicture(const std::string& bytes) {
  // Clearing a picture that is already absent does nothing. Groups never take one.
  if (IsGroup() || NetworkReadOnly() || (bytes.empty() && !FHasPicture)) return;
  // Skipped only when the loaded bytes and the has-picture flag both already match.
  if (FPictureLoaded && bytes == FPicture && FHasPicture == !bytes.empty()) return;
  FPicture = bytes;
  FPictureLoaded = true;
  FHasPicture = !bytes.empty();
  FLastChanged = Now();
  // StorePicture relies on this flag. SetPicture does not call Changed().
  FPictureChanged = true;
}

const std::string& TContact::GroupNames() {
  // One call loads the names for the whole list. Groups skip the load and return their own
  // FGroupNames.
  if (!ContactList().GroupNamesLoaded() && !IsGroup()) ContactList().LoadGroupNames();
  return FGroupNames;
}

const char* TContact::GroupNamesSQL() const {
  // Selects the subjects of groups with Status 0 whose Assignees rows name this contact as a
  // member.
  return "select Subject from Assignees A left join GroupEditView G on idTask=G.idContact where A.idContact=:P0 and "
         "G.Status=0 and idTask in(select idContact from GroupEditView)";
}

bool TContact::IsEmpty() const {
  return NoValues() && FAttachmentNames.empty() && !FHasPicture;
}

bool TContact::IsEqual(TContact& other) const {
  // Only this list's enabled fields are compared, matched by field id, so fields that only the
  // other list has are ignored.
  const TContactFieldList& fields = Fields();
  for (int i = 0; i < fields.EnabledCount(); ++i)
    if (Trim(GetField(i)) != Trim(other.GetFieldByID(fields.Get(i).idField()))) return false;
  return true;
}

bool TContact::IsDuplicateOf(const TQELMItem& other) const {
  auto* c = dynamic_cast<const TContact*>(&other);
  // A group never duplicates a contact, whatever their values are.
  return c && c->IsGroup() == IsGroup() && IsEqual(const_cast<TContact&>(*c));
}

std::string TContact::ShortText() const {
  return FSubject + "\r\n" + Trim(GetField(Fields().IndexOfField(kCompanyField, true)));
}

std::string TContact::FullText() {
  const TContactFieldList& fields = Fields();
  std::string out;
  for (int i = 0; i < fields.EnabledCount(); ++i) {
    const TContactField& f = fields.Get(i);
    std::string text;
    if (f.GetFieldType() == ftAddress) {
      // Non-head address fields are skipped here; their values come out under their head.
      if (!f.IsAddressHead()) continue;
      // Gathers the parts whose parent is this head, one line each. TrimRight then removes the
      // final CR LF.
      for (int j = 0; j < fields.EnabledCount(); ++j) {
        const TContactField& part = fields.Get(j);
        if (part.GetFieldType() != ftAddress || part.GetidParent() != f.idField()) continue;
        std::string v = GetField(j);
        if (!v.empty()) text += v + "\r\n";
      }
      text = TrimRight(text);
    } else {
      text = GetField(i);
    }
    if (!text.empty()) out += text + "\r\n";
  }
  // Tags follow after a blank line. With no tags, the outer Trim removes the trailing breaks.
  out += "\r\n" + Tags();
  return Trim(out);
}

void TContact::LoadRecord(TSQL& sql) {
  // id,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,
  // WriteAccess,FieldsData2,Tags, then idAccount and the kind's columns (a
  // history row has the picture in column 10 and nothing after it).
  SetidItem(sql.Fields(0).AsInt64());
  FCreated = sql.Fields(1).AsDateTime();
  FLastChanged = sql.Fields(2).AsDateTime();
  FSubject = sql.Fields(3).AsUTF8String();
  FSubjectHTML = PlainToTagged(FSubject);
  // The FieldsData text may be split over columns 4 and 8; both are handed to DeferValues.
  DeferValues(ReadFieldsData(sql, 4, 8), kContactFieldsFormat);
  FidEditor = sql.Fields(5).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(6).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(7).AsInt64());
  FTags = sql.Fields(9).AsUTF8String();
  FHasPicture = false;
  FPictureLoaded = false;
  FPicture.clear();
  // Eleven columns mark a history row. Any other row carries idAccount in column 10, and contact
  // rows also have the picture flag and colour in 11 and 12.
  if (sql.FieldCount() == 11) {
    // A history version: the picture itself.
    FPicture = sql.Fields(10).AsBlob();
    if (FPicture.size() < 4) FPicture.clear();
    FHasPicture = !FPicture.empty();
    FPictureLoaded = true;
    // A zero colour is replaced by the seeded one, so the contact keeps the same colour across
    // loads.
    if (FAvaColor == 0) FAvaColor = SeededAvaColor(static_cast<uint32_t>(FidItem));
  } else {
    FidAccount = sql.Fields(10).AsInteger();
    // Groups read no picture or colour here, because TContactGroup uses columns 11 to 13.
    if (!IsGroup()) {
      FHasPicture = sql.Fields(11).AsInt64() != 0;
      FAvaColor = sql.Fields(12).AsInteger();
      if (FAvaColor == 0) FAvaColor = SeededAvaColor(static_cast<uint32_t>(FidItem));
    }
  }
  // Every change flag is cleared: a freshly loaded row has nothing pending to store.
  LoadedFromRow();
  FFieldsHTMLLinksLoaded = false;
  FSubjectChanged = false;
  FDateFieldChanged.clear();
  FPictureChanged = false;
}

void TContact::Assign(const TQELMItem& item, bool fullCopy) {
  // A read-only item takes only full copies. A source that is not a contact goes straight to the
  // base class.
  if (NetworkReadOnly() && !fullCopy) return;
  const auto* other = dynamic_cast<const TContact*>(&item);
  if (!other) {
    TQELMItem::Assign(item, fullCopy);
    return;
  }
  TContactFieldList& mine = Fields();
  const TContactFieldList& theirs = other->Fields();
  FidAccount = other->FidAccount;
  // Values travel by field id: the lists may order fields differently or
  // lack some. Records this contact kept for fields it does not show stay.
  std::vector<std::string> oldPlain = std::move(Plain());
  // oldPlain keeps the values as they were, so put can tell which date fields really changed.
  Plain().clear();
  Tagged().clear();
  Kept().ValuesChanged();
  auto put = [&](int32_t idField, const std::string& value) {
    int index = mine.IndexOfField(idField, true);
    // When an id has no position but FindField knows it, a non-empty value makes AddField give it
    // one. An empty value leaves it unplaced.
    if (index < 0 && !value.empty() && mine.FindField(idField)) index = mine.AddField(std::string(), idField);
    if (index < 0) return;
    Pad(index);
    Tagged()[index] = value;
    Plain()[index] = PlainOfTagged(value);
    // Positions past oldPlain count as changed. A changed date field is recorded for its yearly
    // task.
    bool changed = index >= static_cast<int>(oldPlain.size()) || oldPlain[index] != Plain()[index];
    if (changed && mine.Get(index).StoredType() == ftDate) AddDateFieldChanged(idField);
  };
  // Addresses travel, not the other database's link identifiers.
  other->ExpandValueLinks();
  // Out-of-range positions read as empty.
  auto theirValue = [&](int index) {
    return index >= 0 && index < static_cast<int>(other->Tagged().size()) ? other->Tagged()[index]
                                                                              : std::string();
  };
  // Address blocks this list lacks come whole (head, four parts and their
  // extra named parts) when any of their fields has a value: a block is more
  // than its street.
  for (int i = 0; i < theirs.EnabledCount(); ++i) {
    // Only heads missing from this list are considered. Their block is made through AddAddress
    // only when some part of it holds a value.
    const TContactField& head = theirs.Get(i);
    if (!head.IsAddressHead() || mine.FindField(head.idField())) continue;
    bool any = false;
    for (int j = 0; j < theirs.EnabledCount(); ++j)
      if (theirs.Get(j).GetFieldType() == ftAddress && theirs.Get(j).GetidParent() == head.idField() &&
          !theirValue(j).empty())
        any = true;
    if (!any || mine.AddAddress(head.AddressName(), head.idField()) < 0) continue;
    for (int j = 0; j < theirs.EnabledCount(); ++j) {
      const TContactField& extra = theirs.Get(j);
      if (extra.GetFieldType() != ftAddress || extra.GetidParent() != head.idField()) continue;
      // Ids head to head+4 are the head and its four parts, which AddAddress already made. Only
      // the extra parts are added one by one here.
      if (extra.idField() >= head.idField() && extra.idField() < head.idField() + 5) continue;
      int at = mine.AddAddressField(extra.TBaseField::GetName(), head.idField(), extra.idField());
      if (at >= 0) put(mine.Get(at).idField(), theirValue(j));
    }
  }
  for (int i = 0; i < theirs.EnabledCount(); ++i) {
    const TContactField& f = theirs.Get(i);
    const std::string value = theirValue(i);
    if (!mine.FindField(f.idField())) {
      if (value.empty()) continue;
      // Found by name or made anew: the value goes to that field.
      int at = mine.AddField(f);
      // The value goes to whatever id the added field ended up with.
      if (at >= 0) put(mine.Get(at).idField(), value);
      continue;
    }
    put(f.idField(), value);
  }
  // The subject follows the names.
  std::string subject = FSubject;
  bool subjectChanged = FSubjectChanged;
  if (IsGroup()) {
    FSubject = other->FSubject;
    FSubjectHTML = other->FSubjectHTML;
  } else {
    UpdateSubject(0, std::string());
  }
  FSubjectChanged = subjectChanged || FSubject != subject;
  FFieldsHTMLLinksLoaded = true;
  FGroupNames = other->FGroupNames;
  // A full copy takes the picture state and flags as they are. Otherwise the source's picture is
  // loaded and passed through SetPicture, which flags a change.
  if (fullCopy) {
    FPicture = other->FPicture;
    FPictureLoaded = other->FPictureLoaded;
    FHasPicture = other->FHasPicture;
    FPictureChanged = other->FPictureChanged;
  } else if (!IsGroup()) {
    SetPicture(const_cast<TContact*>(other)->Picture());
  }
  FAvaColor = other->FAvaColor;
  FModified = true;
  FLastChanged = Now();
  // The base class copies its part last, after all contact values are in place.
  TQELMItem::Assign(item, fullCopy);
}

// ---------------------------------------------------------------------------
// TContactGroup

TContactGroup::TContactGroup(TQELMItemList& list) : TContact(list, itContGroup) {}

void TContactGroup::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  // Marks user data only, not the item itself.
  FUserDataModified = true;
}

void TContactGroup::LoadContacts() { FMembers.Load(DB(), FidItem, FIsStored); }

const std::vector<int64_t>& TContactGroup::Contacts() {
  // The members load on first use.
  if (!FMembers.Loaded()) LoadContacts();
  return FMembers.IDs();
}

void TContactGroup::ContactsChanged() { FLastChanged = Now(); }

void TContactGroup::SetContacts(const std::vector<int64_t>& ids) {
  // Loads the members first, so Set compares against the stored list. A real change is stored at
  // once.
  Contacts();
  if (!FMembers.Set(ids)) return;
  ContactsChanged();
  StoreContacts(false);
}

void TContactGroup::AddContact(int64_t id) {
  Contacts();
  // Only the change time is set here; the rows are written later by StoreContacts.
  if (FMembers.Add(id)) ContactsChanged();
}

void TContactGroup::AddContacts(const std::string& ids) {
  for (int64_t id : SplitIDs(ids)) AddContact(id);
}

void TContactGroup::DeleteContact(int64_t id) {
  Contacts();
  if (FMembers.Remove(id)) ContactsChanged();
}

void TContactGroup::LoadRecord(TSQL& sql) {
  TContact::LoadRecord(sql);
  // ...,idAccount,idParent,GroupIndex,Expanded
  if (sql.FieldCount() > 12) {
    // These columns exist only for a group row. FParent is cleared so the parent gets resolved
    // again from the new id.
    FidParent = sql.Fields(11).AsInt64();
    FParent = nullptr;
    FIndex = sql.Fields(12).AsInteger();
  }
  // A row without column 13 leaves the group collapsed, unlike the default of a new group.
  FExpanded = sql.FieldCount() > 13 && sql.Fields(13).AsInteger() == 1;
  // Loaded members are dropped, so Contacts() reads them again for this row.
  FMembers.Forget();
}

void TContactGroup::Assign(const TQELMItem& item, bool fullCopy) {
  if (NetworkReadOnly() && !fullCopy) return;
  TContact::Assign(item, fullCopy);
  if (const auto* other = dynamic_cast<const TContactGroup*>(&item)) {
    FExpanded = other->FExpanded;
    // Members are copied only on a full copy, and only when the source has loaded them.
    if (fullCopy && other->FMembers.Loaded()) FMembers.CopyFrom(other->FMembers, true);
  }
}

}  // namespace qelm
