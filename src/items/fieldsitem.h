#pragma once
// TFieldsItem: what contacts, contact groups and password entries share, an
// item whose content is a value for each user-defined field of its list
// (fieldsdata.h). It holds the values by field position (tagged and plain),
// what the stored data held besides them, and the names of the groups that
// hold the item; it answers values by field id, including the pseudo ids
// every such kind has. The kinds supply the field list and the rules of
// reading and setting a value by position.
#include <cstdint>
#include <string>
#include <vector>

#include "items/fields.h"
#include "items/fieldsdata.h"
#include "items/item.h"

namespace qelm {

class TFieldsItem : public TQELMItem {
 public:
  // --- values by position (the enabled fields of the list)
  virtual std::string GetField(int index) const = 0;
  // False when nothing changed (read-only, a position outside the enabled
  // fields, the same value).
  virtual bool SetField(int index, const std::string& value) = 0;
  virtual std::string GetFieldHTML(int index) const = 0;
  virtual bool SetFieldHTML(int index, const std::string& value) = 0;
  // The stored values themselves (tagged), by position.
  const std::vector<std::string>& FieldsHTML() const { return Tagged(); }

  // --- by field id; also the kind's pseudo ids (base + 0 group names, + 2
  // attachment names, + 3 created, + 4 last change, + 5 tags). Setting a
  // value of a defined field that is not shown shows it first when the value
  // is not empty (needs the right to edit fields).
  std::string GetFieldByID(int32_t idField);
  std::string GetFieldByIDHTML(int32_t idField);
  bool SetFieldByID(int32_t idField, const std::string& value);
  bool SetFieldByIDHTML(int32_t idField, const std::string& value);

  // Names of the groups holding the item, joined by ", ".
  virtual const std::string& GroupNames() = 0;
  // Reads this item's group names from the database.
  void UpdateGroupNames();

 protected:
  TFieldsItem(TQELMItemList& list, TItemType itemType, int32_t pseudoBase)
      : TQELMItem(list, itemType), FPseudoBase(pseudoBase) {}
  virtual TBaseFieldList& ValueFields() const = 0;
  // Subjects of the live groups holding the item (":P0" the item).
  virtual const char* GroupNamesSQL() const = 0;
  // No shown field has a value.
  bool NoValues() const;
  // After a value was set by id (at index).
  virtual void FieldSetByID(int /*index*/) {}
  // Both value lists reach index.
  void Pad(int index);
  // The tagged values with their link identifiers made addresses (once,
  // on the first read of a tagged value).
  void ExpandValueLinks() const;
  // The stored form of the values, link addresses made identifiers.
  std::string EncodedValues(const TFieldsFormat& format);

  // The values by position, plain and tagged, and what the stored data held
  // besides them. Values a row deferred are decoded on the first call.
  std::vector<std::string>& Plain() { return Decoded().FPlain; }
  const std::vector<std::string>& Plain() const { return Decoded().FPlain; }
  std::vector<std::string>& Tagged() { return Decoded().FTagged; }
  const std::vector<std::string>& Tagged() const { return Decoded().FTagged; }
  TFieldsKept& Kept() { return Decoded().FKept; }
  // Takes a row's stored values, decoded when first asked for: a large list
  // loads without decoding what is never looked at, and a list read to be
  // searched decodes once all the same.
  void DeferValues(std::string data, const TFieldsFormat& format);

  int32_t FPseudoBase;
  bool FFieldsHTMLLinksLoaded = false;
  std::string FGroupNames;

 private:
  // This item with its deferred values decoded (a cache: items are never
  // const objects).
  TFieldsItem& Decoded() const {
    auto* self = const_cast<TFieldsItem*>(this);
    if (self->FPendingFormat) self->DecodePending();
    return *self;
  }
  void DecodePending();

  std::vector<std::string> FPlain, FTagged;
  TFieldsKept FKept;
  std::string FPending;
  const TFieldsFormat* FPendingFormat = nullptr;
};

}  // namespace qelm
