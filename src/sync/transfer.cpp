#include "sync/transfer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "db/database.h"
#include "db/dberrors.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/item.h"
#include "items/task.h"
#include "items/users.h"

namespace qelm {
namespace {

// Two change times read from the database are the same stored value when
// they differ by less than a millisecond (the column keeps 1/10 ms).
constexpr TDateTime kSameTime = 1.0 / kMSecsPerDay;
// Up to this many items are looked up one by one; more are read with one
// pass over all rows.
constexpr size_t kLookupsUpTo = 64;

}  // namespace

TDateTime LaterOf(TDateTime a, TDateTime b) { return std::max(a, b); }

int64_t MapID(const TSyncInfoList& list, int64_t id, TDirection d) {
  return d == dirToTarget ? list.ToRecord(id) : list.ToLocal(id);
}

size_t HashCombine(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

namespace {

TKeptReason KeptFor(TCopyResult result) {
  switch (result) {
    case crReadOnly:
      return krReadOnly;
    case crUnreadable:
      return krUnreadable;
    default:
      return krNotCopied;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TArchiveRun

TArchiveRun::TArchiveRun(TDatabase& source, TDatabase* target, const TArchiveOptions& options,
                         TArchiveReport& report)
    : FSource(source), FTarget(target), FOptions(options), FReport(report) {}

TArchiveRun::~TArchiveRun() = default;

TDB& TArchiveRun::DBOf(TDirection d) const { return d == dirToTarget ? static_cast<TDB&>(*FTarget) : FSource; }

bool TArchiveRun::Cancelled() const { return FReport.Cancelled; }

bool TArchiveRun::CheckCancelled() {
  if (!FReport.Cancelled && StatusCancelled()) FReport.Cancelled = true;
  return FReport.Cancelled;
}

TSyncInfoList& TArchiveRun::List(int32_t code) {
  auto& slot = FLists[code];
  if (!slot) {
    if (!FTarget) throw EQELMError("Mapping records need an archive database");
    if (DryRun() && FSource.idDB() == FTarget->idDB()) {
      // An archive that began as a copy of the source: a real run drops the
      // records of that identity first, so a dry run starts without them.
      slot = std::make_unique<TSyncInfoList>(*FTarget);
    } else {
      slot = LoadSyncInfoList(code, FSource, *FTarget);
    }
  }
  return *slot;
}

TSyncInfoList* TArchiveRun::LoadedList(int32_t code) const {
  auto f = FLists.find(code);
  return f == FLists.end() ? nullptr : f->second.get();
}

void TArchiveRun::DropRecord(TSyncInfoList& list, TSyncInfo& record) {
  if (DryRun() || record.IsNew())
    list.Remove(record);
  else
    list.Delete(record, false);
}

void TArchiveRun::LoadUsers() {
  FSourceUsers = std::make_unique<TUserList>(FSource);
  FTargetUsers = std::make_unique<TUserList>(*FTarget);
  FSourceUsers->Load();
  FTargetUsers->Load();
  UsersChanged();
}

void TArchiveRun::UsersChanged() {
  FToTarget = TUserMaskMap(*FSourceUsers, *FTargetUsers);
  FToSource = TUserMaskMap(*FTargetUsers, *FSourceUsers);
}

uint64_t TArchiveRun::MapMask(uint64_t mask, TDirection d) const {
  return d == dirToTarget ? FToTarget.Map(mask) : FToSource.Map(mask);
}

TTaskList& TArchiveRun::SourceTasks() {
  if (!FSourceTasks) {
    FSourceTasks = std::make_unique<TTaskList>(FSource);
    FSourceTasks->LoadAll();
  }
  return *FSourceTasks;
}

TQELMItemList* TArchiveRun::SourceItems(TItemType kind) const {
  auto f = FSourceItems.find(kind);
  return f == FSourceItems.end() ? nullptr : f->second;
}

void TArchiveRun::SetSourceItems(TItemType kind, TQELMItemList* items) { FSourceItems[kind] = items; }

bool TArchiveRun::StoreInTransaction(TDB& db, const std::function<bool()>& store,
                                     const std::function<void()>& restore, bool snapshot) {
  if (DryRun()) return true;
  if (snapshot)
    db.StartSnapshotTransaction(1);
  else
    db.StartTransaction(1);
  bool done = false;
  try {
    done = store();
    if (done) db.CommitTransaction(1);
  } catch (...) {
    // Nothing of a failed step stays half-written, and the items say again
    // that they are to be written.
    try {
      db.RollbackTransaction(1);
    } catch (...) {
    }
    restore();
    throw;
  }
  if (!done) {
    db.RollbackTransaction(1);
    restore();
  }
  return done;
}

void TArchiveRun::DeferRemoval(std::function<bool()> removal) { FDeferred.push_back(std::move(removal)); }

bool TArchiveRun::RunDeferredRemovals() {
  auto deferred = std::move(FDeferred);
  FDeferred.clear();
  for (auto& removal : deferred)
    if (CheckCancelled() || !removal()) return false;
  return !CheckCancelled();
}

// ---------------------------------------------------------------------------
// The pattern

namespace {

class TKindRun {
 public:
  TKindRun(TArchiveRun& run, TKindTransfer& kind)
      : FRun(run), FKind(kind), FReport(run.Report().Kind(kind.Kind())) {}

  // With removeNow false it stops before the removal (Finish does it).
  bool Run(bool removeNow = true);
  // The removal stage and the kind's end.
  bool Finish();

 private:
  bool Pair();
  bool LoadTargetWhenNeeded();
  bool Upkeep();
  bool Match();
  bool CopyNew();
  bool Store();
  bool Remove();
  // Copies one pair in direction d; false when the copy was refused.
  bool Transfer(TQELMItem& s, TQELMItem& t, TSyncInfo& record, TDirection d);
  void Touched(TQELMItem& item, TDirection d);
  bool Cancelled() { return FRun.CheckCancelled(); }
  // The change times of ids as the database has them now, in the open
  // transaction 1 of the source.
  std::unordered_map<int64_t, TDateTime> CurrentChangeTimes(const std::vector<TQELMItem*>& items);

  TArchiveRun& FRun;
  TKindTransfer& FKind;
  TKindReport& FReport;
  TQELMItemList* FSource = nullptr;
  TQELMItemList* FTarget = nullptr;
  TSyncInfoList* FMap = nullptr;
  // Old source items that cannot leave, and why.
  std::unordered_map<const TQELMItem*, TKeptReason> FKept;
  std::vector<TQELMItem*> FCandidates;
  std::vector<bool> FTaken;
  // Items changed by this run, per database, in the order they changed.
  std::vector<TQELMItem*> FTouchedSource, FTouchedTarget;
  std::unordered_set<const TQELMItem*> FTouched;
};

bool TKindRun::Run(bool removeNow) {
  FReport = TKindReport();
  StatusText(LangText(FKind.StatusTextNo()));
  FSource = &FKind.LoadSource(FRun);
  // Registered while the kind runs: the list may belong to the kind.
  FRun.SetSourceItems(FKind.Kind(), FSource);
  struct TUnregister {
    TArchiveRun& Run;
    TItemType Kind;
    ~TUnregister() { Run.SetSourceItems(Kind, nullptr); }
  } unregister{FRun, FKind.Kind()};
  if (Cancelled()) return false;
  if (FRun.HasTarget() && !Pair()) return false;
  if (Cancelled()) return false;
  // The attachments follow their owners' committed copies, before any
  // owner can leave.
  if (FRun.HasTarget()) FKind.TransferAttachments(FRun, *FMap);
  if (Cancelled()) return false;
  return !removeNow || Finish();
}

bool TKindRun::Finish() {
  if (!Remove()) return false;
  FReport.Done = true;
  return true;
}

bool TKindRun::Pair() {
  StatusSetSteps(7);
  FKind.TransferReferences(FRun);
  if (Cancelled()) return false;
  FMap = &FRun.List(FKind.ListCode());
  StatusNextStep();

  // Old items that cannot be archived by this build stay whole.
  for (int i = 0; i < FSource->Count(); ++i) {
    TQELMItem& s = (*FSource)[i];
    if (!FKind.IsCopied(s)) continue;
    TKeptReason reason = FKind.Untransferable(FRun, s);
    if (reason != krReasonCount) FKept[&s] = reason;
  }
  if (!LoadTargetWhenNeeded()) return FKind.TransferDependants(FRun) && !Cancelled();
  return Upkeep() && Match() && CopyNew() && Store() && FKind.TransferDependants(FRun) && !Cancelled();
}

// The archive's items are needed only when something old is to be paired
// or a pair of a live source item is to be checked: a run that finds
// nothing new does not load them.
bool TKindRun::LoadTargetWhenNeeded() {
  bool needed = false;
  for (int i = 0; i < FMap->Count() && !needed; ++i)
    needed = FSource->FindItem((*FMap)[i].idLocalRecord()) != nullptr;
  for (int i = 0; i < FSource->Count() && !needed; ++i) {
    TQELMItem& s = (*FSource)[i];
    needed = FKind.IsCopied(s) && !FKept.count(&s) && !FMap->FindLocal(s.idItem());
  }
  if (!needed) return false;
  FTarget = &FKind.LoadTarget(FRun);
  return true;
}

bool TKindRun::Upkeep() {
  StatusNextStep();
  // A pair whose archive copy is gone while the source item lives is
  // dropped, so that the item is copied again. A pair whose source item is
  // gone (archived) stays: it describes what the archive holds and costs
  // nothing, where dropping it would write at every later run.
  for (int i = FMap->Count() - 1; i >= 0; --i) {
    TSyncInfo& r = (*FMap)[i];
    if (FSource->FindItem(r.idLocalRecord()) && !FTarget->FindItem(r.idRecord())) FRun.DropRecord(*FMap, r);
    StatusProgress(FMap->Count() - i, FMap->Count());
    if (Cancelled()) return false;
  }
  return true;
}

void TKindRun::Touched(TQELMItem& item, TDirection d) {
  if (!FTouched.insert(&item).second) return;
  (d == dirToTarget ? FTouchedTarget : FTouchedSource).push_back(&item);
}

bool TKindRun::Transfer(TQELMItem& s, TQELMItem& t, TSyncInfo& record, TDirection d) {
  TQELMItem& from = d == dirToTarget ? s : t;
  TQELMItem& to = d == dirToTarget ? t : s;
  TCopyResult result = FKind.Copy(FRun, from, to, d);
  if (result == crCopied) {
    Touched(to, d);
    record.SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    ++(d == dirToTarget ? FReport.Updated : FReport.UpdatedInSource);
    return true;
  }
  // The newer side stays newer than the record, so the next run tries
  // again; until the copy is made the source item stays.
  record.SetSyncTime(std::min(s.LastChanged(), t.LastChanged()));
  FKept.emplace(&s, KeptFor(result));
  return false;
}

bool TKindRun::Match() {
  StatusNextStep();
  FKind.Order(*FSource);
  FKind.Order(*FTarget);
  for (int i = 0; i < FSource->Count(); ++i) {
    TQELMItem& s = (*FSource)[i];
    if (FKind.IsCopied(s) && !FKept.count(&s) && !FMap->FindLocal(s.idItem())) FCandidates.push_back(&s);
  }
  FTaken.assign(FCandidates.size(), false);
  FKind.PrepareCopies(FRun, FCandidates);
  if (Cancelled()) return false;

  // Candidates by their match key, each bucket in list order; a search
  // walks a bucket from its end, as a scan of all candidates from the last
  // backwards would meet them.
  std::unordered_map<size_t, std::vector<size_t>> buckets;
  for (size_t i = 0; i < FCandidates.size(); ++i) buckets[FKind.MatchKey(*FCandidates[i])].push_back(i);

  const int count = FTarget->Count();
  for (int i = 0; i < count; ++i) {
    TQELMItem& t = (*FTarget)[i];
    if (TSyncInfo* record = FMap->FindRecord(t.idItem())) {
      TQELMItem* s = FSource->FindItem(record->idLocalRecord());
      if (s) {
        TDateTime since = record->LastChanged();
        bool targetNewer = t.LastChanged() > since, sourceNewer = s->LastChanged() > since;
        TDirection d = dirToTarget;
        bool copy = true;
        if (targetNewer && sourceNewer)
          d = s->LastChanged() > t.LastChanged() ? dirToTarget : dirToSource;
        else if (targetNewer)
          d = dirToSource;
        else if (!sourceNewer)
          copy = false;
        if (d == dirToSource && !FKind.CopiesBack()) copy = false;
        if (copy && Transfer(*s, t, *record, d)) record->SetChanged();
      }
    } else if (!FCandidates.empty()) {
      auto bucket = buckets.find(FKind.MatchKey(t));
      if (bucket != buckets.end()) {
        for (auto it = bucket->second.rbegin(); it != bucket->second.rend(); ++it) {
          if (FTaken[*it] || !FKind.Equal(t, *FCandidates[*it])) continue;
          FTaken[*it] = true;
          TQELMItem& s = *FCandidates[*it];
          TSyncInfo& record = FMap->Pair(t.idItem(), s.idItem());
          record.SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
          if (s.LastChanged() > t.LastChanged() || (s.LastChanged() < t.LastChanged() && FKind.CopiesBack()))
            Transfer(s, t, record, s.LastChanged() > t.LastChanged() ? dirToTarget : dirToSource);
          break;
        }
      }
    }
    StatusProgress(i + 1, count);
    if (Cancelled()) return false;
  }
  return true;
}

bool TKindRun::CopyNew() {
  StatusNextStep();
  const size_t count = FCandidates.size();
  for (size_t i = 0; i < count; ++i) {
    if (FTaken[i]) continue;
    TQELMItem& s = *FCandidates[i];
    TQELMItem& t = FKind.AddNewTarget(*FTarget);
    TCopyResult result = FKind.Copy(FRun, s, t, dirToTarget);
    if (result == crCopied) {
      TSyncInfo& record = FMap->Pair(t.idItem(), s.idItem());
      record.SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
      Touched(t, dirToTarget);
      ++FReport.Copied;
    } else {
      FTarget->Delete(FTarget->IndexOfItem(&t));
      FKept[&s] = KeptFor(result);
    }
    StatusProgress(static_cast<int>(i + 1), static_cast<int>(count));
    if (Cancelled()) return false;
  }
  return true;
}

bool TKindRun::Store() {
  StatusNextStep();
  if (!FTouchedSource.empty()) {
    auto restore = FKind.SaveStoreState(FTouchedSource);
    if (!FRun.StoreInTransaction(
            FRun.Source(), [&] { return FKind.StoreItems(FRun, FTouchedSource); }, restore))
      return false;
  }
  StatusNextStep();
  // The archive's items and the records that pair them are committed
  // together: a record never points to a copy that is not there, and a copy
  // is never there without its record.
  TDB& archive = FRun.Target();
  bool mapInArchive = &FMap->DB() == &archive;
  if (!FTouchedTarget.empty() || (mapInArchive && FMap->HasChanges())) {
    auto restoreItems = FKind.SaveStoreState(FTouchedTarget);
    auto mapState = FMap->SaveStoreState();
    auto restore = [&] {
      restoreItems();
      FMap->RestoreStoreState(mapState);
    };
    bool stored = FRun.StoreInTransaction(
        archive,
        [&] {
          if (!FKind.StoreItems(FRun, FTouchedTarget)) return false;
          if (mapInArchive) FMap->Store(true, true);
          return !Cancelled();
        },
        restore);
    if (!stored) return false;
  }
  // Records kept in the source follow the copies they point to.
  if (!mapInArchive && !FRun.DryRun()) FMap->Store(true, false);
  return !Cancelled();
}

std::unordered_map<int64_t, TDateTime> TKindRun::CurrentChangeTimes(const std::vector<TQELMItem*>& items) {
  const TItemKindInfo& info = KindInfo(FKind.Kind());
  std::unordered_map<int64_t, TDateTime> out;
  out.reserve(items.size());
  TDB& db = FRun.Source();
  const bool byStatus = FKind.StatusMarksDeleted();
  // Read in the removal's own transaction: what it sees is what it
  // removes. Many items in one pass over the live rows, a few by lookups.
  auto read = [&](TSQL& q) {
    try {
      for (; !q.Eof(); q.Next())
        if (!byStatus || q.Fields(2).AsInteger() == 0) out[q.Fields(0).AsInt64()] = q.Fields(1).AsDateTime();
    } catch (...) {
      q.Close();
      throw;
    }
    q.Close();
  };
  const std::string select = std::string("select ") + info.IdColumn + ",LastChanged," +
                             (byStatus ? "Status" : "0") + " from " + info.EditView;
  if (items.size() > kLookupsUpTo) {
    TSQL& q = db.PrepareWriteSQL(1, byStatus ? select + " where Status=0" : select);
    q.ExecQuery();
    read(q);
    return out;
  }
  for (TQELMItem* item : items) {
    TSQL& q = db.PrepareWriteSQL(1, select + " where " + info.IdColumn + "=:P0");
    q.Params(0).SetInt64(item->idItem());
    q.ExecQuery();
    read(q);
  }
  return out;
}

bool TKindRun::Remove() {
  StatusText(LangText(8022));
  std::vector<TQELMItem*> leaving;
  for (int i = FSource->Count() - 1; i >= 0; --i) {
    TQELMItem& s = (*FSource)[i];
    if (!FKind.IsOld(s)) continue;
    TKeptReason reason = krReasonCount;
    if (auto f = FKept.find(&s); f != FKept.end())
      reason = f->second;
    else if (s.ReadOnly())
      reason = krReadOnly;
    else if (TKeptReason stay = FKind.KeptBack(FRun, s); stay != krReasonCount)
      reason = stay;
    else if (FRun.HasTarget()) {
      // Only an item whose copy is in the archive, paired and current,
      // leaves.
      TSyncInfo* record = FMap->FindLocal(s.idItem());
      if (!record || !FTarget || !FTarget->FindItem(record->idRecord())) reason = krNotCopied;
    }
    if (reason != krReasonCount)
      ++FReport.Kept[reason];
    else
      leaving.push_back(&s);
  }
  if (leaving.empty()) return true;
  // An owner leaves only with all its attachments in the archive.
  auto keepHeldBack = [&](std::vector<TQELMItem*>& items) {
    if (!FRun.HasTarget()) return;
    std::unordered_set<int64_t> held = FKind.HeldBack(FRun, items);
    if (held.empty()) return;
    std::vector<TQELMItem*> rest;
    rest.reserve(items.size());
    for (TQELMItem* s : items)
      if (held.count(s->idItem()))
        ++FReport.Kept[krNotCopied];
      else
        rest.push_back(s);
    items.swap(rest);
  };
  if (FRun.DryRun()) {
    keepHeldBack(leaving);
    FReport.Removed = static_cast<int>(leaving.size());
    return true;
  }
  int removed = 0;
  auto remove = [&] {
    // Someone else may have changed an item since it was loaded; such an
    // item stays (its change reaches the archive at the next run).
    auto now = CurrentChangeTimes(leaving);
    std::vector<TQELMItem*> unchanged;
    unchanged.reserve(leaving.size());
    for (TQELMItem* s : leaving) {
      auto f = now.find(s->idItem());
      if (f == now.end() || std::fabs(f->second - s->LastChanged()) >= kSameTime)
        ++FReport.Kept[krChanged];
      else
        unchanged.push_back(s);
    }
    keepHeldBack(unchanged);
    if (Cancelled()) return false;
    if (!FKind.RemoveFromSource(FRun, *FSource, unchanged, FRun.Options().Action == aaTrash)) return false;
    removed = static_cast<int>(unchanged.size());
    return !Cancelled();
  };
  const auto keptBefore = FReport.Kept;
  auto restore = [&] { FReport.Kept = keptBefore; };
  // Another program that changes an item after the check and before the
  // commit makes the removal fail with an update conflict instead of
  // losing that change. The removal is then undone as a whole and its items
  // stay, as changed during the run: their copies are paired, so the next
  // run finds them current (or brings the change over) and removes them.
  try {
    if (!FRun.StoreInTransaction(FRun.Source(), remove, restore, true)) return false;
  } catch (const EDatabaseError& e) {
    if (!IsUpdateConflict(e)) throw;
    FReport.Kept[krChanged] += static_cast<int>(leaving.size());
    return true;
  }
  FReport.Removed = removed;
  return true;
}

}  // namespace

bool TransferKind(TArchiveRun& run, TKindTransfer& kind) {
  if (!kind.DefersRemoval(run)) return TKindRun(run, kind).Run();
  // The removal waits: the pairing and copying run now, the rest later.
  auto later = std::make_shared<TKindRun>(run, kind);
  if (!later->Run(false)) return false;
  run.DeferRemoval([later] { return later->Finish(); });
  return true;
}

}  // namespace qelm
