#pragma once
// The machinery every kind of item shares in an archive run: the run's
// context (both databases, the options, the mapping lists by code, the user
// lists) and the one pattern that pairs, copies, stores and removes the
// items of a kind. A kind plugs in by implementing TKindTransfer: how its
// items load, which are old, when two are the same item, how one is copied
// over another, how they are stored and removed. The pattern owns the
// order of the steps and what is committed when.
//
// Committed at each point of a kind (the pattern's contract):
// 1. source items updated from newer archive copies (one source transaction);
// 2. the archive's new and updated items together with their mapping
//    records (one archive transaction, when the records live in the
//    archive; else the records follow in their own transaction);
// 3. the removal of the old items that have a committed, current copy (one
//    source transaction, after a check that nobody changed them since they
//    were loaded; the transaction is a snapshot, so a change another
//    program commits after the check makes the removal fail with an update
//    conflict instead of being lost: the removal of the kind is then undone
//    and its items are kept as changed, for the next run).
// A Cancel or an error inside a step rolls that step's transaction back
// and puts the items' flags back; nothing of the kind is removed then.
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/archive.h"
#include "sync/syncinfo.h"

namespace qelm {

class TDatabase;
class TDB;
class TQELMItem;
class TQELMItemList;
class TTaskList;
class TUserList;

enum TDirection { dirToTarget, dirToSource };

enum TCopyResult {
  crCopied,    // the copy was made (or nothing needed to change)
  crReadOnly,  // the item to copy over may not be changed
  crFailed,    // the copy cannot be made (a reference without a pair)
  crUnreadable,  // the content of the item to copy cannot be read
};

class TArchiveRun {
 public:
  // target may be null (a run that only removes).
  TArchiveRun(TDatabase& source, TDatabase* target, const TArchiveOptions& options, TArchiveReport& report);
  ~TArchiveRun();
  TArchiveRun(const TArchiveRun&) = delete;
  TArchiveRun& operator=(const TArchiveRun&) = delete;

  TDatabase& Source() const { return FSource; }
  TDatabase& Target() const { return *FTarget; }
  bool HasTarget() const { return FTarget != nullptr; }
  TDB& DBOf(TDirection d) const;  // the database a copy in direction d writes
  const TArchiveOptions& Options() const { return FOptions; }
  TArchiveReport& Report() const { return FReport; }
  bool DryRun() const { return FOptions.DryRun; }
  bool Cancelled() const;
  // Marks the run cancelled when the user pressed Cancel; true then.
  bool CheckCancelled();

  // The mapping list of code (with a target only), loaded on first use and
  // kept for the run.
  TSyncInfoList& List(int32_t code);
  // The list of code when it was loaded already, else nullptr.
  TSyncInfoList* LoadedList(int32_t code) const;
  // Deletes a mapping record now (in a dry run only from memory).
  void DropRecord(TSyncInfoList& list, TSyncInfo& record);

  // The users of both sides (loaded at the start of a run with a target).
  TUserList& SourceUsers() const { return *FSourceUsers; }
  TUserList& TargetUsers() const { return *FTargetUsers; }
  void LoadUsers();
  // Rebuilds the mask tables after users were added.
  void UsersChanged();
  // A mask of one side in the bits of the other.
  uint64_t MapMask(uint64_t mask, TDirection d) const;

  // The live tasks of the source, loaded once and shared by the steps that
  // need them (categories, calendars, tasks).
  TTaskList& SourceTasks();
  // The live source items of a kind, as its step loaded them (TransferKind
  // registers them while the kind runs; nullptr otherwise). Not owned.
  TQELMItemList* SourceItems(TItemType kind) const;
  void SetSourceItems(TItemType kind, TQELMItemList* items);
  // Note tabs copied by the note step: source tabs copied into the archive,
  // and archive tabs copied into the source (identifiers); the link step
  // rewrites their links.
  std::vector<int64_t>& TabsCopied() { return FTabsCopied; }
  std::vector<int64_t>& TabsCopiedBack() { return FTabsCopiedBack; }

  // Runs store inside one write transaction of db: commits when it returns
  // true, rolls back and calls restore when it returns false (a Cancel) or
  // throws (the exception then propagates). True when committed. Nothing at
  // all in a dry run. With snapshot the transaction reads db as it was at
  // its start and fails with an update conflict where another program
  // changed a row it changes (TDB::StartSnapshotTransaction).
  bool StoreInTransaction(TDB& db, const std::function<bool()>& store, const std::function<void()>& restore,
                          bool snapshot = false);

  // A kind's removal that waits until the later steps of the run are done
  // (a kind whose items later items refer to). RunDeferredRemovals runs
  // them in the order they came; false when the user cancelled (what is
  // left is not run). A run that ends early runs none of them.
  void DeferRemoval(std::function<bool()> removal);
  bool RunDeferredRemovals();

 private:
  TDatabase& FSource;
  TDatabase* FTarget;
  const TArchiveOptions& FOptions;
  TArchiveReport& FReport;
  std::unordered_map<int32_t, std::unique_ptr<TSyncInfoList>> FLists;
  std::unique_ptr<TUserList> FSourceUsers, FTargetUsers;
  TUserMaskMap FToTarget, FToSource;
  std::unique_ptr<TTaskList> FSourceTasks;
  std::unordered_map<int, TQELMItemList*> FSourceItems;
  std::vector<int64_t> FTabsCopied, FTabsCopiedBack;
  std::vector<std::function<bool()>> FDeferred;
};

// What the pattern needs of one kind.
class TKindTransfer {
 public:
  virtual ~TKindTransfer() = default;

  virtual TItemType Kind() const = 0;
  // The code of the kind's mapping list.
  virtual int32_t ListCode() const = 0;
  // The status line shown while the kind runs, and its number of progress
  // steps in a run with a target.
  virtual int StatusTextNo() const = 0;
  virtual int ProgressSteps() const = 0;

  // The live items of the source.
  virtual TQELMItemList& LoadSource(TArchiveRun& run) = 0;
  // With a target: brings over what the items refer to (and maps it).
  virtual void TransferReferences(TArchiveRun&) {}
  // The live items of the archive.
  virtual TQELMItemList& LoadTarget(TArchiveRun& run) = 0;
  // Puts items that others refer to first (series masters, parents).
  virtual void Order(TQELMItemList&) {}

  // The kind's cut-off test: the items that leave the source.
  virtual bool IsOld(const TQELMItem& item) const = 0;
  // The items copied into the archive: the old ones, and any the kind
  // copies for others to refer to (they stay in the source when not old).
  virtual bool IsCopied(const TQELMItem& item) const { return IsOld(item); }
  // Whether an archive item changed later than its source is copied back
  // over the source (false: the source stays as it is).
  virtual bool CopiesBack() const { return true; }
  // Whether the edit view's Status column tells a live item (0) from one in
  // the trash; false for a kind whose Status means something else.
  virtual bool StatusMarksDeleted() const { return true; }
  // Why an old source item cannot be archived by this build, or
  // krReasonCount when it can.
  virtual TKeptReason Untransferable(TArchiveRun&, const TQELMItem&) { return krReasonCount; }
  // Whether a target item and a source item are the same item; MatchKey is
  // equal for every two items that are equal.
  virtual bool Equal(const TQELMItem& target, const TQELMItem& source) const = 0;
  virtual size_t MatchKey(const TQELMItem& item) const = 0;

  // Whether the removal waits for the run's later steps
  // (TArchiveRun::RunDeferredRemovals); else it follows at once.
  virtual bool DefersRemoval(const TArchiveRun&) const { return false; }

  // Loads in bulk what copies of these items need, before they are copied
  // (a copy loads it item by item otherwise).
  virtual void PrepareCopies(TArchiveRun&, const std::vector<TQELMItem*>&) {}
  // A new item of the kind in the target list.
  virtual TQELMItem& AddNewTarget(TQELMItemList& target) = 0;
  // Copies from over to (from is a source item for dirToTarget, an archive
  // item for dirToSource), translating references through the run's lists.
  // Writes nothing to a database.
  virtual TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) = 0;

  // Stores the items the run changed (all of one database, in the order
  // they changed) inside the caller's open transaction 1; false when the
  // user cancelled.
  virtual bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) = 0;
  // Saves what StoreItems clears; the result gives it back after a
  // rollback.
  virtual std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) = 0;
  // With a target, after the items and their mapping records are
  // committed (also when nothing of the kind needed pairing), before
  // anything is removed: transfers what hangs on them in rows of their own
  // (a note's tabs, contact groups), committing it in transactions of its
  // own. False when the user cancelled.
  virtual bool TransferDependants(TArchiveRun&) { return true; }
  // Why an old source item that would leave must stay after all, or
  // krReasonCount: its dependants could not all be copied, a child that
  // stays cannot be moved out from under it, another item that stays still
  // needs it. Asked by the removal, also without a target.
  virtual TKeptReason KeptBack(TArchiveRun&, const TQELMItem&) { return krReasonCount; }

  // With a target, once the kind's items and their mapping records (map)
  // are committed and before the removal: brings over the attachments of
  // the items (sync/attachments.h). The default does nothing; a kind that
  // does not copy attachments keeps their owners back (Untransferable).
  virtual void TransferAttachments(TArchiveRun&, TSyncInfoList& /*map*/) {}
  // With a target, inside the removal's transaction before anything is
  // removed: the identifiers of the items of leaving that must stay because
  // an attachment of theirs has no committed copy in the archive. Default:
  // none.
  virtual std::unordered_set<int64_t> HeldBack(TArchiveRun&, const std::vector<TQELMItem*>& /*leaving*/) {
    return {};
  }

  // Removes items (old, current in the archive, checked unchanged) from the
  // source inside the caller's open transaction 1; to the trash with
  // toTrash, else for good. False when the user cancelled.
  virtual bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                                bool toTrash) = 0;
};

// One kind through the whole pattern: pairing and copying (with a target),
// storing, and the removal of the old items (or its deferral, when the
// kind asks for it; kind must then live until the deferred removals ran).
// Returns false when the user cancelled (the run's report says so).
bool TransferKind(TArchiveRun& run, TKindTransfer& kind);

// The later of two change times: the pair's common time after a transfer.
TDateTime LaterOf(TDateTime a, TDateTime b);
// An identifier of the side a copy in direction d reads, as the other side
// knows it through list (0 when unpaired).
int64_t MapID(const TSyncInfoList& list, int64_t id, TDirection d);
// Mixes value into a match key.
size_t HashCombine(size_t seed, size_t value);

}  // namespace qelm
