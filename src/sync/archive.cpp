/*
 * Decides which items are old enough to archive and drives the archive run. IsArchivable checks
 * the item and its kind, then dispatches to the cut-off tests. TUserMaskMap translates access
 * masks between two user lists by user name. RunArchive first rejects kinds this build cannot
 * archive. With a target it renews a copied archive's identity and copies users, categories and
 * calendar accounts. It then transfers each chosen kind in a fixed order, runs the deferred
 * removals, and copies links last; a Cancel ends it at the next check.
 */
#include "sync/archive.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/random.h"
#include "db/database.h"
#include "env/status.h"
#include "mail/message.h"
#include "items/task.h"
#include "items/users.h"
#include "sync/contacts.h"
#include "sync/links.h"
#include "sync/mail.h"
#include "sync/notes.h"
#include "sync/refdata.h"
#include "sync/tasks.h"
#include "sync/todos.h"
#include "sync/transfer.h"

namespace qelm {

// ---------------------------------------------------------------------------
// Cut-off tests

TDateTime CutOffDay(const TArchiveOptions& options) { return std::floor(options.OlderDate); }

// Example: OlderDate 45000.7 gives a cut-off of 45000.0, so a task ending at 45000.0 is old and
// one ending at 45000.5 is not.
bool TaskArchivable(const TTask& task, const TArchiveOptions& options) {
  // The yearly task of a contact's date is the contact's: the contact's
  // store makes it, and it leaves with the contact.
  if (!HasItemType(options.ItemKinds, itTask) || task.idContact() != 0) return false;
  if (task.EndTime() > CutOffDay(options)) return false;
  // Without TasksCompleted, passing the end test is enough; with it, Completion must also reach
  // 100.
  return !options.TasksCompleted || task.Completion() >= 100;
}

bool ToDoArchivable(TDateTime startTime, TDateTime endTime, int completion, TDateTime lastChanged,
                    const TArchiveOptions& options) {
  if (!HasItemType(options.ItemKinds, itToDo)) return false;
  const TDateTime c = CutOffDay(options);
  bool old;
  // The end date is inclusive and the start date strict: with a cut-off of 45000, an end of 45000
  // is old, but a start of 45000 with no end is not. A to-do with neither date is old only when
  // completed and last changed before the cut-off.
  if (endTime != 0)
    old = endTime <= c;
  else if (startTime != 0)
    old = startTime < c;
  else
    old = completion >= 100 && lastChanged < c;
  return old && (!options.ToDosCompleted || completion >= 100);
}

bool ChangedBeforeCutOff(TDateTime lastChanged, const TArchiveOptions& options) {
  return lastChanged < CutOffDay(options);
}

bool IsArchivable(const TQELMItem* item, TItemType itemType, const TArchiveOptions& options) {
  // Types above 31 are turned away before HasItemType is asked about them.
  if (!item || static_cast<unsigned>(itemType) > 31 || !HasItemType(options.ItemKinds, itemType)) return false;
  switch (itemType) {
    case itContact:
    case itNote:
      return ChangedBeforeCutOff(item->LastChanged(), options);
    case itTask:
      // An item whose class does not match its stated kind is never archivable.
      if (const auto* task = dynamic_cast<const TTask*>(item)) return TaskArchivable(*task, options);
      return false;
    case itToDo:
      if (const auto* todo = dynamic_cast<const TBaseTask*>(item))
        return ToDoArchivable(todo->StartTime(), todo->EndTime(), todo->Completion(), todo->LastChanged(), options);
      return false;
    case itMessage:
      // A message's Created is UTC; the cut-off is a local day.
      if (const auto* m = dynamic_cast<const TMessage*>(item)) return m->CreatedLocal() < CutOffDay(options);
      // Items of this kind that are not TMessage objects are judged by Created as stored.
      return item->Created() < CutOffDay(options);
    default:
      // A chosen kind without a test of its own is always old.
      return true;
  }
}

// ---------------------------------------------------------------------------
// Masks

TUserMaskMap::TUserMaskMap(const TUserList& fromUsers, const TUserList& toUsers) {
  // One table slot per source bit, filled from the target user of the same name. Slots whose bit
  // has no user, or whose user has no namesake, stay 0, so Map drops those bits.
  for (int bit = 0; bit < 64; ++bit) {
    const TUser* from = fromUsers.FindUserByMask(uint64_t(1) << bit);
    if (!from) continue;
    if (const TUser* to = toUsers.FindUser(from->Name())) FBits[bit] = to->Mask();
  }
}

uint64_t TUserMaskMap::Map(uint64_t mask) const {
  // Example: mask 0b101, with source users A on bit 0 and C on bit 2. If the target has A at 0x8
  // and no C, the result is 0x8.
  if (mask == 0 || mask == kAllAccess) return mask;
  uint64_t out = 0;
  for (int bit = 0; bit < 64; ++bit)
    if (mask & (uint64_t(1) << bit)) out |= FBits[bit];
  return out;
}

uint64_t MapUserMask(uint64_t mask, const TUserList& fromUsers, const TUserList& toUsers) {
  // Builds a fresh 64-entry table on every call; code mapping many masks can keep one TUserMaskMap
  // instead.
  return TUserMaskMap(fromUsers, toUsers).Map(mask);
}

// ---------------------------------------------------------------------------
// The run

namespace {

const char* KindName(TItemType t) {
  switch (t) {
    case itTask:
      return "tasks";
    case itToDo:
      return "to-dos";
    case itNote:
      return "notes";
    case itContact:
      return "contacts";
    case itMessage:
      return "mail";
    default:
      return "items";
  }
}

std::unique_ptr<TKindTransfer> MakeTransfer(TItemType t) {
  switch (t) {
    case itTask:
      return std::make_unique<TTaskTransfer>();
    case itToDo:
      return std::make_unique<TToDoTransfer>();
    case itContact:
      return std::make_unique<TContactTransfer>(false);
    case itMessage:
      return std::make_unique<TMailTransfer>();
    case itNote:
      return std::make_unique<TNoteTransfer>();
    default:
      return nullptr;
  }
}

// The archive began as a copy of the working file: both carry one
// identity. The archive gets a new one; the working database keeps its
// own, which other archives and devices hold. The records either side kept
// for that identity describe the copy, not a pairing, and go.
void RenewArchiveIdentity(TArchiveRun& run) {
  TDatabase& source = run.Source();
  TDatabase& target = run.Target();
  const int32_t id = source.idDB();
  // Differing identities mean the archive is no copy, and nothing changes.
  if (id != target.idDB()) return;
  const std::string drop = "delete from SyncInfoView where SyncType=" + std::to_string(stQELMSync) +
                           " and idDevice=" + std::to_string(id);
  source.ExecWriteSQL(1, drop, false);
  int32_t fresh = id;
  while (fresh == id) fresh = NewIntID(1);
  run.StoreInTransaction(
      target,
      [&] {
        target.ExecWriteSQL(1, drop, true);
        target.ExecWriteSQL(1, "update DBParams set ID=:P0", fresh, true);
        return true;
      },
      [] {});
  // The in-memory identity follows the stored one, so the later steps see the new value.
  target.SetidDB(fresh);
  run.Report().ArchiveIdentityRenewed = true;
}

}  // namespace

void RunArchive(TDatabase& source, TDatabase* target, const TArchiveOptions& options, TArchiveReport& report) {
  // Checked before TArchiveRun exists, so a rejected kind leaves both databases untouched.
  for (TItemType t : kArchiveKindOrder)
    if (HasItemType(options.ItemKinds, t) && !HasItemType(kArchivableKinds, t))
      throw EQELMError(std::string("This build cannot archive ") + KindName(t) + " yet.");
  TArchiveRun run(source, target, options, report);
  // Mail, contacts, notes, tasks, to-dos: the order of the steps.
  static constexpr TItemType kOrder[] = {itMessage, itContact, itNote, itTask, itToDo};
  const TItemTypes kinds = options.ItemKinds;
  if (target) {
    // The renewal writes to both databases, so a dry run skips it.
    if (!options.DryRun) RenewArchiveIdentity(run);
    ArchiveUsers(run);
    if (run.CheckCancelled()) return;
    if (kinds & (ItemTypeBit(itTask) | ItemTypeBit(itToDo) | ItemTypeBit(itMessage))) {
      ArchiveCategories(run);
      if (run.CheckCancelled()) return;
    }
    if (kinds & 0x1d) {
      ArchiveCalendarAccounts(run);
      if (run.CheckCancelled()) return;
    }
  }
  // Kept to the end of the run: a kind may leave its removal for later.
  std::vector<std::unique_ptr<TKindTransfer>> transfers;
  for (TItemType t : kOrder) {
    if (!HasItemType(kinds, t)) continue;
    transfers.push_back(MakeTransfer(t));
    // A false from a kind's transfer, or a Cancel, ends the run; later kinds are not touched.
    if (!TransferKind(run, *transfers.back()) || run.CheckCancelled()) return;
    // Collected addresses go only with a target and with mail also chosen; they run right after
    // contacts, which follow mail in kOrder.
    if (t == itContact && target && HasItemType(kinds, itMessage) &&
        (!ArchiveCollectedAddresses(run) || run.CheckCancelled()))
      return;
  }
  // Removals a kind deferred run only after every chosen kind is transferred.
  if (!run.RunDeferredRemovals() || run.CheckCancelled()) return;
  // The links follow what every kind copied and moved.
  if (target && HasItemType(kinds, itNote)) ArchiveLinks(run);
}

}  // namespace qelm
