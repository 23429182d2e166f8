#pragma once
// Contacts and contact groups in the archive run.
//
// The field definitions go first: built-in fields pair by id, user-defined
// ones by derived type and name (an address block by its address name);
// the archive gets the fields it lacks, user-defined ones under ids of 1000
// and more that no field of either list (contacts or groups) uses. Then the
// contacts through the common pattern: values travel by the field pairs,
// the yearly reminders of date fields with them (the yearly tasks are made
// by the archive's own store, as for any contact). A contact with a value
// that has no field in the archive (an extra named part of an address; a
// field the archive's user may not add) is not copied and stays. Contacts
// an archivable to-do is assigned to are copied too, and a contact stays
// while a to-do that stays in the source is assigned to it; when to-dos are
// archived in the same run the contacts leave after them, so that the to-do
// step finds them and their copies.
//
// Groups follow their contacts: a group holding a copied contact is copied
// with its parents (parents first) and keeps its pair; a paired archive
// group gains the copies of the members archived later and never loses a
// member. Groups stay in the source. Archive groups and their pairs are
// committed in one archive transaction after the contacts.
//
// Attachments follow the copies (sync/attachments.h): a contact's once it
// is old, a group's at every run; a contact leaves only with all of its
// attachments copied.
//
// The collected addresses (contacts gathered from mail) are a second run
// with their own lists: every one of them is copied, none is removed, and
// their groups hang under the paired mail account.
//
// Main thread only. Database errors propagate after the open transaction
// is rolled back; a Cancel ends the step with nothing of the open pass
// stored and nothing removed.
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/transfer.h"

namespace qelm {

class TContact;
class TContactFieldList;
class TContactList;

// One stored reminder of a contact's date field.
struct TFieldReminderRow {
  TDateTime ShowTime = 0;
  int SoundType = 0;
  std::string SoundFile;
  int MessageType = 1;
  std::string MessageText;
  std::string RunProgram;
};
// The reminders a copy writes with its contact: by the copy's field id.
using TFieldReminders = std::map<int32_t, std::vector<TFieldReminderRow>>;

// Merges the field definitions of source into target (pairs in map: the
// source field is the local record). Writes nothing; the caller stores
// target and map. Answers the number of fields added to target.
int CopyContactFields(TArchiveRun& run, const TContactFieldList& source, TSyncInfoList& map,
                      TContactFieldList& target);

// Copies a contact or group from over to in direction d: the values of the
// paired fields, account, masks, read-only state, picture, times and
// position (no parent, no members). The yearly reminders of date fields to
// write with to are added to reminders. Writes nothing to a database.
// crFailed when a value of from has no field on the other side (to may
// then be partly changed); crReadOnly when to may not be changed.
TCopyResult CopyContact(TArchiveRun& run, TContact& from, TContact& to, TDirection d, const TSyncInfoList& fieldMap,
                        TFieldReminders& reminders);

// Commits a merged field list of the archive with its pairs (nothing in a
// dry run).
void StoreContactFields(TArchiveRun& run, TContactFieldList& fields, TSyncInfoList& map);
// Whether an archive contact (or group) and a source one are the same: the
// same names (fields 1, 2, 21 and 80, of which one at least is not empty)
// in account 1 on both sides or in paired accounts; ContactMatchKey is
// equal for every two that are.
bool SameContact(const TContact& t, const TContact& s, const TSyncInfoList* accounts);
size_t ContactMatchKey(const TContact& c);

// Replaces the reminders of a stored contact's date fields, inside the
// caller's open transaction 1 of db.
void StoreFieldReminders(TDB& db, int64_t idContact, const TFieldReminders& reminders, bool isNew);

class TContactTransfer : public TKindTransfer {
 public:
  // collected: the run of the collected addresses.
  explicit TContactTransfer(bool collected);
  ~TContactTransfer() override;

  TItemType Kind() const override { return itContact; }
  int32_t ListCode() const override { return FCollected ? slMailContacts : slContacts; }
  int StatusTextNo() const override { return 8017; }
  int ProgressSteps() const override { return 28; }

  TQELMItemList& LoadSource(TArchiveRun& run) override;
  void TransferReferences(TArchiveRun& run) override;
  TQELMItemList& LoadTarget(TArchiveRun& run) override;
  bool IsOld(const TQELMItem& item) const override;
  bool IsCopied(const TQELMItem& item) const override;
  TKeptReason KeptBack(TArchiveRun& run, const TQELMItem& item) override;
  void TransferAttachments(TArchiveRun& run, TSyncInfoList& map) override;
  std::unordered_set<int64_t> HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) override;
  bool Equal(const TQELMItem& target, const TQELMItem& source) const override;
  size_t MatchKey(const TQELMItem& item) const override;
  TQELMItem& AddNewTarget(TQELMItemList& target) override;
  TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) override;
  bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) override;
  bool TransferDependants(TArchiveRun& run) override;
  bool DefersRemoval(const TArchiveRun& run) const override;
  bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                        bool toTrash) override;

 private:
  // The contacts of the source's to-dos: those of archivable to-dos, and
  // those of to-dos that stay.
  void LoadAssignees(TArchiveRun& run);

  bool FCollected;
  const TArchiveOptions* FOptions = nullptr;
  TSyncInfoList* FAccounts = nullptr;
  TSyncInfoList* FFieldMap = nullptr;
  std::unique_ptr<TContactList> FSource, FTarget;
  std::unordered_set<int64_t> FNeededByArchived, FNeededByLive;
  // The to-dos that stay were read again when the removal began.
  bool FLiveReadAtRemoval = false;
  // Target items made by this run (not in the database before).
  std::unordered_set<const TQELMItem*> FNew;
  // Reminders to write with an item at its store.
  std::unordered_map<const TQELMItem*, TFieldReminders> FReminders;
};

// The second contact run: the collected addresses with their groups (under
// the mail accounts paired in the run's mail-account list). False when the
// user cancelled.
bool ArchiveCollectedAddresses(TArchiveRun& run);

// The groups of one run (collected or not) after its contacts: pairs,
// copies, members; contactMap pairs the contacts. False when the user
// cancelled (nothing of the groups is stored then).
bool ArchiveContactGroups(TArchiveRun& run, bool collected, TSyncInfoList& contactMap);

}  // namespace qelm
