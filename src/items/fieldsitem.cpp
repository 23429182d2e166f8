/*
 * Implements the shared part of field-valued items. Values arrive as stored bytes through
 * DeferValues and are decoded only when Plain, Tagged or Kept first reach them through Decoded.
 * Reads and writes by id first resolve the kind's pseudo ids, then map the id to an enabled
 * position and hand over to the kind's positional GetField and SetField methods.
 */
#include "items/fieldsitem.h"

#include "base/dateformat.h"
#include "db/tdb.h"

namespace qelm {

// Clearing the lists and the kept data here keeps an earlier row's values from showing before the
// deferred decode runs.
void TFieldsItem::DeferValues(std::string data, const TFieldsFormat& format) {
  FPlain.clear();
  FTagged.clear();
  FKept.Clear();
  FPending = std::move(data);
  FPendingFormat = &format;
}

void TFieldsItem::DecodePending() {
  const TFieldsFormat& format = *FPendingFormat;
  // Cleared before decoding, so the item counts as decoded from here on and the pending bytes are
  // released.
  FPendingFormat = nullptr;
  std::string data = std::move(FPending);
  FPending = std::string();
  DecodeFieldValues(data, ValueFields(), format, FPlain, FTagged, FKept);
}

void TFieldsItem::Pad(int index) {
  // A list of size 2 grown to reach index 4 makes both lists five long, with the new entries
  // empty.
  if (index < static_cast<int>(Tagged().size())) return;
  Tagged().resize(index + 1);
  Plain().resize(index + 1);
}

bool TFieldsItem::NoValues() const {
  // Only enabled positions count; plain entries beyond them are ignored.
  for (int i = 0; i < ValueFields().EnabledCount() && i < static_cast<int>(Plain().size()); ++i)
    if (!Plain()[i].empty()) return false;
  return true;
}

void TFieldsItem::UpdateGroupNames() {
  FGroupNames.clear();
  TSQL& q = DB().PrepareReadSQL(GroupNamesSQL());
  q.Params(0).SetInt64(FidItem);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    if (!FGroupNames.empty()) FGroupNames += ", ";
    FGroupNames += q.Fields(0).AsUTF8String();
  }
  q.Close();
}

void TFieldsItem::ExpandValueLinks() const {
  if (FFieldsHTMLLinksLoaded) return;
  // A lazily expanded cache; items are never const objects.
  auto* self = const_cast<TFieldsItem*>(this);
  // The flag is set before expanding, so every later call returns at once.
  self->FFieldsHTMLLinksLoaded = true;
  for (std::string& value : self->Tagged()) value = self->ExpandLinks(value);
}

std::string TFieldsItem::EncodedValues(const TFieldsFormat& format) {
  return EncodeFieldValues(ValueFields(), format, Plain(), Tagged(), Kept(),
                           [this](const std::string& value) { return CollapseLinks(value); });
}

std::string TFieldsItem::GetFieldByID(int32_t idField) {
  switch (PseudoField(idField, FPseudoBase)) {
    case TPseudoField::GroupNames:
      return GroupNames();
    case TPseudoField::AttachmentNames:
      return FAttachmentNames;
    case TPseudoField::Created:
      return DateTimeToStr(FCreated);
    case TPseudoField::LastChanged:
      return DateTimeToStr(FLastChanged);
    case TPseudoField::Tags:
      return Tags();
    case TPseudoField::None:
      break;
  }
  return GetField(ValueFields().IndexOfField(idField, true));
}

std::string TFieldsItem::GetFieldByIDHTML(int32_t idField) {
  TPseudoField pseudo = PseudoField(idField, FPseudoBase);
  if (pseudo == TPseudoField::Tags) return TagsHTML();
  if (pseudo != TPseudoField::None) return GetFieldByID(idField);
  return GetFieldHTML(ValueFields().IndexOfField(idField, true));
}

bool TFieldsItem::SetFieldByID(int32_t idField, const std::string& value) {
  // An unshown field may be shown here; FieldSetByID runs only when the kind's SetField reported a
  // change.
  int index = FieldIndexToSet(ValueFields(), idField, value, NetworkReadOnly());
  if (index < 0 || !SetField(index, value)) return false;
  FieldSetByID(index);
  return true;
}

bool TFieldsItem::SetFieldByIDHTML(int32_t idField, const std::string& value) {
  int index = FieldIndexToSet(ValueFields(), idField, value, NetworkReadOnly());
  if (index < 0 || !SetFieldHTML(index, value)) return false;
  FieldSetByID(index);
  return true;
}

}  // namespace qelm
