#pragma once
// Contacts (itContact) and contact groups (itContGroup): items whose content
// is a value for each user-defined contact field (contactfields.h), stored
// with the FieldsData encoding of fieldsdata.h (split at 3000 bytes).
//
// A contact's subject is its full name (fields 1 and 2, else field 21); a
// group's subject is the value last set into field 1, 2, 21 or 80. A date
// field (15 and 60 built in) keeps a yearly all-day task in the birthdays
// calendar, written with the contact. A contact may have a picture, kept as
// the stored bytes (never decoded or re-encoded). Groups form a tree and list
// their members (Assignees rows: idTask the group, idContact the member).
//
// Stores run in write transaction 1 (their own unless inTransaction). What a
// store needs that does not exist yet (the birthdays calendar, the built-in
// date categories, a field definition's task category) is made and committed
// before the store's own transaction, so a rollback never leaves an item or a
// cached id pointing at nothing. On failure nothing of the store is
// committed, the items keep the flags they had (a second store after the
// caller's rollback writes everything again) and the exception propagates.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/assignees.h"
#include "items/contactfields.h"
#include "items/fieldsdata.h"
#include "items/fieldsitem.h"
#include "items/reminder.h"

namespace qelm {

class TContactList;
class TTaskList;

class TContact : public TFieldsItem {
 public:
  explicit TContact(TQELMItemList& list, TItemType itemType = itContact);
  ~TContact() override;

  TContactList& ContactList() const;
  TContactFieldList& Fields() const;
  bool IsGroup() const { return FItemType == itContGroup; }

  // --- values by field position: what a value reads as (yes/no captions,
  // choices, check lists); the tagged value of a text field, else the same.
  std::string GetField(int index) const override;
  bool SetField(int index, const std::string& value) override;
  std::string GetFieldHTML(int index) const override;
  bool SetFieldHTML(int index, const std::string& value) override;

  // Fields 1 and 2 joined.
  std::string FullName() const;
  // Splits at the second blank (at the first when there is only one).
  void SetFullName(const std::string& value);
  std::string NotesHTML() const;
  void SetNotesHTML(const std::string& value);

  int32_t idAccount() const { return FidAccount; }
  void SetidAccount(int32_t value);
  // 0x00RRGGBB.
  int32_t AvaColor() const { return FAvaColor; }
  void SetAvaColor(int32_t value);
  // The picture's stored bytes (empty: none), loaded on first use.
  const std::string& Picture();
  bool HasPicture() const { return FHasPicture; }
  void SetPicture(const std::string& bytes);
  // Loaded for the whole list on first use.
  const std::string& GroupNames() override;

  bool IsEmpty() const;
  // Every enabled field of this list has the same trimmed value in other.
  bool IsEqual(TContact& other) const;
  bool IsDuplicateOf(const TQELMItem& other) const override;

  std::string ShortText() const override;
  std::string FullText() override;
  void LoadRecord(TSQL& sql) override;
  // Binds the row's parameters to the list's insert or update and runs it.
  void StoreToSQL(TSQL& sql);
  void Store(bool inTransaction) override;
  // The yearly task of the date field at index (any position of the field
  // list): made or moved when the value is a date and the field keeps tasks,
  // else deleted. Inside the caller's transaction.
  void StoreDateField(int index);
  void StorePicture(bool inTransaction);
  void Assign(const TQELMItem& item, bool fullCopy) override;

  // The flags a store clears, to put back when the caller rolls the store's
  // transaction back (the next store then writes everything again).
  struct TStoreState {
    bool Modified, UserDataModified, IsStored, PictureChanged, SubjectChanged;
    std::vector<int32_t> DateFieldChanged;
    TMemberList::TState Members;
  };
  TStoreState SaveStoreState() const;
  void RestoreStoreState(const TStoreState& state);

 protected:
  friend class TContactList;
  void StoreRows(bool inTransaction, bool insert);
  // The date fields a store visits: all after a name changed, else the
  // changed ones (positions in the field list).
  std::vector<int> DateFieldsToStore() const;
  // Some yearly task will be written (so that its defaults are made first).
  bool NeedsYearlyTask() const;
  TBaseFieldList& ValueFields() const override;
  const char* GroupNamesSQL() const override;
  // A date field set by id keeps its yearly task current at the next store.
  void FieldSetByID(int index) override;
  void ValueChanged(int index, int32_t idField);
  void UpdateSubject(int32_t idField, const std::string& value);
  void AddDateFieldChanged(int32_t idField);

  int32_t FidAccount = 1;
  bool FHasPicture = false;
  bool FPictureLoaded = false;
  bool FPictureChanged = false;
  std::string FPicture;
  bool FSubjectChanged = false;
  std::vector<int32_t> FDateFieldChanged;
  int32_t FAvaColor = 0;
  // Set while a store writes a contact that was not stored before: it has
  // no yearly tasks to look for.
  bool FInserting = false;
};

class TContactGroup : public TContact {
 public:
  explicit TContactGroup(TQELMItemList& list);

  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  // The member ids, sorted, loaded on first use.
  const std::vector<int64_t>& Contacts();
  // Replaces the members and stores them at once (own transaction).
  void SetContacts(const std::vector<int64_t>& ids);
  void AddContact(int64_t id);
  // A comma-separated list of ids.
  void AddContacts(const std::string& ids);
  void DeleteContact(int64_t id);
  bool ContactsModified() const { return FMembers.Modified(); }
  void LoadContacts();
  // Rewrites the member rows when they changed.
  void StoreContacts(bool inTransaction);

  void LoadRecord(TSQL& sql) override;
  void Assign(const TQELMItem& item, bool fullCopy) override;

 protected:
  friend class TContact;
  friend class TContactList;
  void ContactsChanged();

  bool FExpanded = true;
  TMemberList FMembers;
};

class TContactList : public TQELMItemList {
 public:
  // Contacts (or groups), live or in the trash; with collectedAdr the
  // addresses gathered from mail. Loads the field definitions at once.
  TContactList(TDB& db, bool group = false, bool collectedAdr = false, bool deleted = false);
  ~TContactList() override;

  TContact& Get(int index) const { return static_cast<TContact&>(TQELMItemList::Get(index)); }
  TContact& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }
  TContactFieldList& Fields() const { return *FFields; }
  bool Group() const { return FItemType == itContGroup; }
  bool CollectedAdr() const { return FCollectedAdr; }

  void LoadRecords(TSQL& sql) override;
  // Appends the contacts with the listed identifiers (numbers, comma-
  // separated; anything else is refused).
  void Load(const std::string& ids) override;
  // The contacts of one account, which becomes the default account.
  void LoadAccount(int32_t idAccount);
  // Appends the members of the listed groups.
  void LoadGroups(const std::string& ids);
  // The group names of every contact of this list.
  void LoadGroupNames();
  bool GroupNamesLoaded() const { return FGrNamesLoaded; }
  // The field definitions, then every contact, in one transaction.
  void Store(bool inTransaction);

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value) { FDefaultidAccount = value; }
  const std::string& UpdateSQL() const { return FStoreUpdSQL; }
  const std::string& InsertSQL() const { return FStoreNewSQL; }

 protected:
  friend class TContact;
  bool RowSetsBase() const override { return true; }
  // What the yearly tasks of the listed contacts need, made and committed
  // (outside any transaction of the caller's).
  void PrepareDateDefaults(const std::vector<TContact*>& contacts);
  // The category the tasks of a built-in date field are filed under, made
  // when missing, and the field pointed at it.
  void EnsureDateCategory(TContactField& field, bool inTransaction);
  // The birthdays calendar; looked up (and made inside the open transaction)
  // when it was not prepared, and then looked for again before each use.
  int32_t BirthdaysidCalendar();
  TTaskList& DateTasks();

  std::unique_ptr<TContactFieldList> FFields;
  int32_t FDefaultidAccount = 1;
  bool FGrNamesLoaded = false;
  bool FCollectedAdr = false;
  int32_t FBirthdaysCalendar = 0;
  // Made inside a transaction not known to be committed (see
  // BirthdaysidCalendar).
  bool FBirthdaysPending = false;
  std::unique_ptr<TTaskList> FDateTasks;
};

// The yearly reminders of a contact's date field (Reminders rows keyed by
// the contact and the field).
class TContFieldReminder : public TReminder {
 public:
  TContFieldReminder(TDB& db, int64_t idContact, int32_t idField);
  // The first reminder of the field; a generated message text reads empty.
  void Load();
  // Replaces the field's reminders: with a time (the date of the field), 20
  // yearly ones from the next anniversary on, days before each. Nothing when
  // checkModified and nothing changed.
  void Store(int days, bool checkModified, bool inTransaction);

 private:
  TDB* FDB;
  int64_t FidContact;
  int32_t FidField;
};

}  // namespace qelm
