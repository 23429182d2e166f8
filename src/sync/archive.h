#pragma once
// The archive run: every item of the chosen kinds that is older than the
// cut-off leaves the working database (the source), either copied into an
// archive database first, or to the trash, or for good.
//
// What holds whatever happens (a failure, a Cancel, the process killed):
// - an item leaves the source only after its copy and its mapping record
//   are committed in the archive; the set removed is the set copied;
// - a kind's removal is one source transaction, so an interrupted run
//   leaves the kind either untouched or done;
// - a second run with the same options finishes what the first left and
//   copies nothing twice; a run that finds nothing new writes nothing.
// The run reads no settings: the command hands it the options as a value.
//
// Main thread only. Database errors propagate (the open transaction is
// rolled back first); a Cancel ends the run at the next item, keeping what
// was committed.
#include <array>
#include <cstdint>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDatabase;
class TQELMItem;
class TTask;
class TUserList;

// What happens to the old items.
enum TArchiveAction : int { aaDelete = 0, aaTrash = 1, aaArchive = 2 };

struct TArchiveOptions {
  // The kinds to archive (bits over TItemType).
  TItemTypes ItemKinds = 0;
  // The cut-off: its whole day counts (the time of day is dropped).
  TDateTime OlderDate = 0;
  // Only completed tasks / to-dos are old.
  bool TasksCompleted = false;
  bool ToDosCompleted = false;
  TArchiveAction Action = aaArchive;
  // Runs everything in memory and reports what would happen; writes
  // nothing to either database.
  bool DryRun = false;
};

// The kinds this build can archive.
inline constexpr TItemTypes kArchivableKinds =
    ItemTypeBit(itTask) | ItemTypeBit(itToDo) | ItemTypeBit(itNote) | ItemTypeBit(itContact) | ItemTypeBit(itMessage);
// The kinds the archive command offers, in the order of the report.
inline constexpr std::array<TItemType, 5> kArchiveKindOrder = {itTask, itToDo, itNote, itContact, itMessage};

// Why an old item stays in the source.
enum TKeptReason : int {
  krReadOnly = 0,    // the signed-in user may not change it, or its copy
  krAttachments,     // no longer given (attachments travel with their
                     // owners); kept for the reasons' numbers and names
  krChanged,         // someone changed or removed it while the run went on
  krNotCopied,       // its copy could not be made (no calendar for it, a
                     // value without a field the archive may add)
  krUnreadable,      // its stored content cannot be read
  krInUse,           // an item that stays in the source still needs it
  krReasonCount
};

struct TKindReport {
  bool Done = false;          // the kind was processed to its end
  int Removed = 0;            // left the source (would leave, in a dry run)
  int Copied = 0;             // new copies in the archive
  int Updated = 0;            // archive copies brought up to date
  int UpdatedInSource = 0;    // source items updated from newer copies
  std::array<int, krReasonCount> Kept{};
  int KeptTotal() const {
    int n = 0;
    for (int k : Kept) n += k;
    return n;
  }
};

struct TArchiveReport {
  std::array<TKindReport, kItemTypeCount> Kinds{};
  // Reference data added to the archive.
  int UsersAdded = 0;
  int CategoriesAdded = 0;
  int AccountsAdded = 0;
  int CalendarsAdded = 0;
  // The archive was a copy of the source: it got a new identity.
  bool ArchiveIdentityRenewed = false;
  bool Cancelled = false;

  TKindReport& Kind(TItemType t) { return Kinds[t]; }
  const TKindReport& Kind(TItemType t) const { return Kinds[t]; }
  // The removed-items counters.
  int TasksArchived() const { return Kinds[itTask].Removed; }
  int ToDosArchived() const { return Kinds[itToDo].Removed; }
  int NotesArchived() const { return Kinds[itNote].Removed; }
  int ContactsArchived() const { return Kinds[itContact].Removed; }
  int MailArchived() const { return Kinds[itMessage].Removed; }
};

// --- cut-off tests (false when options.ItemKinds lacks the kind)

// The cut-off as midnight at the start of its day.
TDateTime CutOffDay(const TArchiveOptions& options);
// Ends at or before the cut-off; with TasksCompleted also completed. The
// yearly task of a contact's date field is never old by itself.
bool TaskArchivable(const TTask& task, const TArchiveOptions& options);
// To-dos are judged by end, else start, else (when completed) last change.
bool ToDoArchivable(TDateTime startTime, TDateTime endTime, int completion, TDateTime lastChanged,
                    const TArchiveOptions& options);
// Contacts and notes: last changed before the cut-off day.
bool ChangedBeforeCutOff(TDateTime lastChanged, const TArchiveOptions& options);
// False for no item and for kinds outside options.ItemKinds (item types
// above 31 count as outside); else the kind's test (true for a kind
// without one).
bool IsArchivable(const TQELMItem* item, TItemType itemType, const TArchiveOptions& options);

// --- access masks

// Translates a read or write mask of one database into the user bits of
// another by user name: 0 stays 0, all bits stay all bits; every other bit
// becomes the bit of the user of the same name on the other side, and is
// dropped when either side has no such user.
uint64_t MapUserMask(uint64_t mask, const TUserList& fromUsers, const TUserList& toUsers);

// The same rule as a table built once for two user lists.
class TUserMaskMap {
 public:
  TUserMaskMap() = default;
  TUserMaskMap(const TUserList& fromUsers, const TUserList& toUsers);
  uint64_t Map(uint64_t mask) const;

 private:
  std::array<uint64_t, 64> FBits{};
};

// --- the run

// Runs the transfer steps in their fixed order: with a target (the archive,
// open) the users, categories and calendar accounts first, then each chosen
// kind; without one each chosen kind is only removed from the source.
// Fills report (also when cancelled: Cancelled is set). Throws EQELMError
// for a kind this build cannot archive, before anything is written.
void RunArchive(TDatabase& source, TDatabase* target, const TArchiveOptions& options, TArchiveReport& report);

}  // namespace qelm
