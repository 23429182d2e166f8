#pragma once
// The field definitions of contacts and of contact groups (ContactFields
// rows; GrIndex -1 marks group fields) and of password entries
// (PassEntryFields rows).
//
// Built-in contact fields have ids below 1000 and take their names from the
// language texts; user-defined ones have random ids of 10000 and more (1000
// and more when the transfer engine copied them). The type a contact value
// follows is derived from the id first (fixed postal-address blocks, phone
// and internet fields, the two yearly date fields 15 and 60), then from the
// stored type. A postal address is a block of five consecutive ids (street,
// city, state, postal code, country); its first id is the block's head and
// holds the address name; further named parts point to the head.
//
// Without the signed-in user's right to edit contact fields every change of
// a definition is ignored and AddField answers -1; values of existing fields
// can still be changed. Main thread only.
#include <cstdint>
#include <string>

#include "items/fields.h"

namespace qelm {

class TContactFieldList;

// Contact field ids with a fixed role.
inline constexpr int32_t kFirstNameField = 1, kLastNameField = 2, kCompanyField = 21, kGroupNameField = 80,
                         kContactNotesField = 99, kBirthdayField = 15, kAnniversaryField = 60;
// Pseudo ids answered without a field: group names, attachment names,
// created, last changed, tags.
inline constexpr int32_t kGroupNamesID = 90, kAttachmentNamesID = 92, kCreatedID = 93, kLastChangedID = 94,
                         kTagsID = 95;

class TContactField : public TBaseField {
 public:
  explicit TContactField(TContactFieldList& list);

  TContactFieldList& FieldList() const;
  TFieldType GetFieldType() const override;
  std::string GetName() const override;
  // On a part of an address the address name is taken off the text, and the
  // default part name is kept as no name.
  void SetName(const std::string& value) override;
  // The head of the field's address block (its own id for a head), 0 for a
  // field that is no address part. Cached once found.
  int32_t GetidParent() const;
  void SetidParent(int32_t value);
  bool IsAddressHead() const { return GetFieldType() == ftAddress && GetidParent() == FidField; }
  // The block's name (the head's name, or the built-in block's text).
  std::string AddressName() const;
  void SetAddressName(const std::string& value);
  // Category of the yearly task of a date field; -1: no task is kept.
  int32_t TaskCategory() const { return FTaskCategory; }
  void SetTaskCategory(int32_t value);
  bool ShowAtBottom() const { return FShowAtBottom; }
  void SetShowAtBottom(bool value);
  // The field's section on the form (GrIndex), kept as read.
  int32_t GrIndex() const { return FGrIndex; }

  void LoadRecord(TSQL& sql) override;
  void StoreToSQL(TSQL& sql) override;
  void Assign(const TBaseField& field) override;

 private:
  friend class TContactFieldList;
  int32_t FTaskCategory = 0;
  bool FShowAtBottom = false;
  mutable int32_t FidParent = 0;
  int32_t FGrIndex;
};

class TContactFieldList : public TBaseFieldList {
 public:
  // Loads the definitions of contacts (or of groups) at once.
  TContactFieldList(TDB& db, bool group);
  TBaseField& AddNew() override;
  TContactField& Get(int index) const { return static_cast<TContactField&>((*this)[index]); }
  TContactField* FindContactField(int32_t id) const { return static_cast<TContactField*>(FindField(id)); }
  bool Group() const { return FGroup; }

  // First field (from position 0) of that derived type whose name (for an
  // address: whose address name) is name; -1 for an empty name or none.
  int IndexOfField(const std::string& name, TFieldType type, bool enabledOnly) const;
  using TBaseFieldList::IndexOfField;
  // The position of an enabled field of that name and type, made when
  // missing (an address: a whole block); -1 without the right.
  int AddField(const std::string& name, TFieldType type);
  using TBaseFieldList::AddField;
  // A block of five consecutive ids starting at id (0: new random ids whose
  // neighbours are free too); answers the head's position, -1 without the
  // right.
  int AddAddress(const std::string& name, int32_t id);
  // An extra named part of the block whose head is idParent.
  int IndexOfAddressField(const std::string& name, int32_t idParent, bool enabledOnly) const;
  int AddAddressField(const std::string& name, int32_t idParent, int32_t id);
  // A head takes its whole block; one of the four fixed parts is only
  // disabled; other fields as in the base.
  void DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) override;

 private:
  bool FGroup;
};

class TPassEntryField : public TBaseField {
 public:
  using TBaseField::TBaseField;
  // Stored type 1.
  bool Masked() const { return FType == ftDate; }
  void SetMasked(bool value);
  std::string GetName() const override;
  void LoadRecord(TSQL& sql) override;
  void StoreToSQL(TSQL& sql) override;
};

// Password entry field ids with a fixed role: the title, the password, its
// repetition (never stored, always a copy of the password) and the notes.
inline constexpr int32_t kPassTitleField = 801, kPassPasswordField = 803, kPassRepeatField = 804,
                         kPassNotesField = 899;
inline constexpr int32_t kPassGroupNamesID = 890, kPassAttachmentNamesID = 892, kPassCreatedID = 893,
                         kPassLastChangedID = 894, kPassTagsID = 895;

class TPassEntryFieldList : public TBaseFieldList {
 public:
  // Loads the definitions at once.
  explicit TPassEntryFieldList(TDB& db);
  TBaseField& AddNew() override;
  TPassEntryField& Get(int index) const { return static_cast<TPassEntryField&>((*this)[index]); }
};

}  // namespace qelm
