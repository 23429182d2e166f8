#include "sync/attachments.h"

#include <string>
#include <unordered_map>

#include "base/errors.h"
#include "db/database.h"
#include "db/sql.h"
#include "env/status.h"
#include "items/attachment.h"
#include "items/item.h"
#include "items/iteminfo.h"
#include "items/cutrecords.h"
#include "items/task.h"

namespace qelm {
namespace {

constexpr const char* kSyncError = "Attachment sync error.";
// Change times read back from the database are the same stored value when
// they differ by less than a millisecond (the column keeps 1/10 ms).
constexpr TDateTime kSameTime = 1.0 / kMSecsPerDay;

// Contact groups and mail identities have no cut-off of their own: their
// attachments all go along.
bool HasCutOff(TItemType ownerType) { return ownerType != itContGroup && ownerType != itMailIdentity; }

// The time a pair was last transferred at, as its next store writes it or
// as it was loaded.
TDateTime PairTime(const TSyncInfo& pair) { return pair.SyncTime() != 0 ? pair.SyncTime() : pair.LastChanged(); }

// The owner items the cut-off is tested on.
TQELMItemList* OwnerItems(TArchiveRun& run, TItemType ownerType) {
  if (!HasCutOff(ownerType)) return nullptr;
  if (TQELMItemList* items = run.SourceItems(ownerType)) return items;
  if (ownerType == itTask) return &run.SourceTasks();
  throw EQELMError("The items owning the attachments to archive were not loaded.");
}

// One planned copy: from over to, in the database of to.
struct TCopy {
  TAttachment* From;
  TAttachment* To;
};

class TAttachmentRun {
 public:
  TAttachmentRun(TArchiveRun& run, TItemType ownerType, TSyncInfoList& parentMap, TSyncInfoList* cidMap)
      : FRun(run),
        FOwnerType(ownerType),
        FParents(parentMap),
        FCids(cidMap),
        FPairs(run.List(AttachmentListCode(ownerType))),
        FSourceAtts(run.Source(), 0),
        FTargetAtts(run.Target(), 0) {}

  void Run();

 private:
  bool LoadInfo();
  bool Upkeep();
  void SelectWork();
  bool Match();
  bool CopyNew();
  void Store();
  bool Cancelled() { return FRun.CheckCancelled(); }
  // Copies the planned copies into db in one transaction; false on a
  // Cancel (rolled back).
  bool Write(TDB& db, const std::vector<TCopy>& copies, bool withPairs);
  void Plan(TAttachment& from, TAttachment& to, TDirection d) {
    (d == dirToTarget ? FToTarget : FToSource).push_back({&from, &to});
  }

  TArchiveRun& FRun;
  TItemType FOwnerType;
  TSyncInfoList& FParents;
  TSyncInfoList* FCids;
  TSyncInfoList& FPairs;
  TQELMItemInfoList FSourceInfo, FTargetInfo;
  // Source attachments to copy or pair, in the order of the rows.
  std::vector<int64_t> FCandidates;
  std::vector<int64_t> FSourceToLoad, FTargetToLoad;
  TAttachmentList FSourceAtts, FTargetAtts;
  std::unordered_map<int64_t, TAttachment*> FSourceByID;
  std::vector<TCopy> FToTarget, FToSource;
};

bool TAttachmentRun::LoadInfo() {
  const std::string sql = "select idAttachment,LastChanged,idParent from AttachmentFullView where ItemType=" +
                          std::to_string(static_cast<int>(FOwnerType));
  FSourceInfo.Load(FRun.Source(), sql);
  FTargetInfo.Load(FRun.Target(), sql);
  return !Cancelled();
}

bool TAttachmentRun::Upkeep() {
  // A pair whose archive copy is gone while the source attachment is there
  // goes, so that the attachment is copied again. A pair whose source
  // attachment is gone (archived with its owner) stays: it costs nothing,
  // where dropping it would leave the archive copy to be loaded and
  // searched at every later run.
  for (int i = FPairs.Count() - 1; i >= 0; --i) {
    TSyncInfo& p = FPairs[i];
    if (FTargetInfo.IndexOfItem(p.idRecord()) < 0 && FSourceInfo.IndexOfItem(p.idLocalRecord()) >= 0)
      FRun.DropRecord(FPairs, p);
  }
  return !Cancelled();
}

void TAttachmentRun::SelectWork() {
  TQELMItemList* owners = OwnerItems(FRun, FOwnerType);
  // Source owners with candidates, and their archive counterparts: only an
  // unpaired archive attachment under one of those can match a candidate.
  std::unordered_set<int64_t> candidateOwners;
  for (int i = 0; i < FSourceInfo.Count(); ++i) {
    const TQELMItemInfo& s = FSourceInfo[i];
    if (FPairs.FindLocal(s.idItem)) continue;
    // Only an owner with a copy in the archive can give its attachments
    // one; an old owner the kind kept back keeps them too.
    if (FParents.ToRecord(s.idParent) == 0) continue;
    if (owners) {
      TQELMItem* owner = owners->FindItem(s.idParent);
      if (!owner || !IsArchivable(owner, FOwnerType, FRun.Options())) continue;
    }
    FCandidates.push_back(s.idItem);
    FSourceToLoad.push_back(s.idItem);
    candidateOwners.insert(s.idParent);
  }
  for (int i = 0; i < FTargetInfo.Count(); ++i) {
    const TQELMItemInfo& t = FTargetInfo[i];
    TSyncInfo* p = FPairs.FindRecord(t.idItem);
    if (!p) {
      if (candidateOwners.empty()) continue;
      if (candidateOwners.count(FParents.ToLocal(t.idParent)) || candidateOwners.count(FParents.ToRecord(t.idParent)))
        FTargetToLoad.push_back(t.idItem);
      continue;
    }
    int k = FSourceInfo.IndexOfItem(p->idLocalRecord());
    if (k < 0) continue;
    const TDateTime since = PairTime(*p);
    if (t.LastChanged > since || FSourceInfo[k].LastChanged > since) {
      FSourceToLoad.push_back(p->idLocalRecord());
      FTargetToLoad.push_back(t.idItem);
    }
  }
}

bool TAttachmentRun::Match() {
  // Candidates by file name, each bucket in row order; a search walks a
  // bucket from its end, as a scan of all candidates from the last would.
  std::unordered_map<std::string, std::vector<size_t>> byName;
  std::vector<bool> taken(FCandidates.size(), false);
  for (size_t i = 0; i < FCandidates.size(); ++i)
    if (TAttachment* s = FSourceByID[FCandidates[i]]) byName[s->FileName()].push_back(i);
  std::unordered_map<int64_t, TAttachment*> targetByID;
  for (int i = 0; i < FTargetAtts.Count(); ++i) targetByID[FTargetAtts[i].idAttachment()] = &FTargetAtts[i];

  const int count = static_cast<int>(FTargetToLoad.size());
  for (int i = 0; i < count; ++i) {
    auto ft = targetByID.find(FTargetToLoad[i]);
    if (ft == targetByID.end()) continue;  // gone since the list of rows was read
    TAttachment& t = *ft->second;
    if (TSyncInfo* p = FPairs.FindRecord(t.idAttachment())) {
      TAttachment* s = FSourceByID[p->idLocalRecord()];
      if (!s) continue;
      const TDateTime since = PairTime(*p);
      const bool targetNewer = t.LastChanged() > since, sourceNewer = s->LastChanged() > since;
      if (targetNewer && sourceNewer)
        Plan(t.LastChanged() > s->LastChanged() ? t : *s, t.LastChanged() > s->LastChanged() ? *s : t,
             t.LastChanged() > s->LastChanged() ? dirToSource : dirToTarget);
      else if (targetNewer)
        Plan(t, *s, dirToSource);
      else if (sourceNewer)
        Plan(*s, t, dirToTarget);
      else
        continue;
      p->SetChanged();
      p->SetSyncTime(std::max(t.LastChanged(), s->LastChanged()));
    } else if (auto bucket = byName.find(t.FileName()); bucket != byName.end()) {
      for (auto it = bucket->second.rbegin(); it != bucket->second.rend(); ++it) {
        TAttachment* s = FSourceByID[FCandidates[*it]];
        if (taken[*it] || !SameAttachment(t, s, FParents)) continue;
        taken[*it] = true;
        FPairs.Pair(t.idAttachment(), s->idAttachment())
            .SetSyncTime(std::max(t.LastChanged(), s->LastChanged()));
        if (s->LastChanged() > t.LastChanged())
          Plan(*s, t, dirToTarget);
        else if (t.LastChanged() > s->LastChanged())
          Plan(t, *s, dirToSource);
        break;
      }
    }
    StatusProgress(i + 1, count);
    if (Cancelled()) return false;
  }
  std::vector<int64_t> left;
  for (size_t i = 0; i < FCandidates.size(); ++i)
    if (!taken[i]) left.push_back(FCandidates[i]);
  FCandidates.swap(left);
  return true;
}

bool TAttachmentRun::CopyNew() {
  const int count = static_cast<int>(FCandidates.size());
  for (int i = 0; i < count; ++i) {
    TAttachment* s = FSourceByID[FCandidates[i]];
    if (!s) continue;  // gone since the list of rows was read
    TAttachment& n = FTargetAtts.AddNew();
    Plan(*s, n, dirToTarget);
    FPairs.Pair(n.idAttachment(), s->idAttachment()).SetSyncTime(s->LastChanged());
    StatusProgress(i + 1, count);
    if (Cancelled()) return false;
  }
  return true;
}

bool TAttachmentRun::Write(TDB& db, const std::vector<TCopy>& copies, bool withPairs) {
  if (copies.empty() && !(withPairs && FPairs.HasChanges())) return true;
  auto pairState = FPairs.SaveStoreState();
  return FRun.StoreInTransaction(
      db,
      [&] {
        const int count = static_cast<int>(copies.size());
        for (int i = 0; i < count; ++i) {
          CopyAttachment(*copies[i].From, *copies[i].To, FParents, FCids);
          StatusProgress(i + 1, count);
          if (Cancelled()) return false;
        }
        if (withPairs) FPairs.Store(false, true);
        return !Cancelled();
      },
      [&] {
        if (withPairs) FPairs.RestoreStoreState(pairState);
        for (const TCopy& c : copies) c.To->SetModified(true);
      });
}

void TAttachmentRun::Store() {
  if (FRun.DryRun()) return;
  TDB& archive = FRun.Target();
  const bool pairsInArchive = &FPairs.DB() == &archive;
  // Archive copies into the source first: a copy into the archive then
  // never waits on one that might fail after it.
  if (!Write(FRun.Source(), FToSource, false)) return;
  if (!Write(archive, FToTarget, pairsInArchive)) return;
  // Records kept in the source follow the copies they point to.
  if (!pairsInArchive) FPairs.Store(false, false);
}

void TAttachmentRun::Run() {
  if (!LoadInfo() || !Upkeep()) return;
  SelectWork();
  if (FSourceToLoad.empty() && FTargetToLoad.empty()) return;
  FSourceAtts.LoadIDs(FSourceToLoad);
  FTargetAtts.LoadIDs(FTargetToLoad);
  for (int i = 0; i < FSourceAtts.Count(); ++i) FSourceByID[FSourceAtts[i].idAttachment()] = &FSourceAtts[i];
  if (Cancelled()) return;
  if (!Match() || !CopyNew()) return;
  Store();
}

// The stored bytes of an attachment in their packed form; nullopt when the
// row has none (NULL) or is gone.
std::optional<std::string> StoredBytes(TDB& db, int64_t idAttachment) {
  TSQL& q = db.PrepareReadSQL("select Data from AttachmentFullView where idAttachment=:P0");
  q.Params(0).SetInt64(idAttachment);
  q.ExecQuery();
  std::optional<std::string> out;
  try {
    if (!q.Eof() && !q.Fields(0).IsNull()) out = q.Fields(0).AsBlob();
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  return out;
}

}  // namespace

void ArchiveAttachments(TArchiveRun& run, TItemType ownerType, TSyncInfoList& parentMap, TSyncInfoList* cidMap) {
  if (!run.HasTarget() || run.Cancelled()) return;
  TAttachmentRun(run, ownerType, parentMap, cidMap).Run();
}

bool SameAttachment(const TAttachment& t, const TAttachment* s, const TSyncInfoList& parentMap) {
  if (!s) return false;
  return t.FileName() == s->FileName() && parentMap.FindIDs(t.idParent(), s->idParent());
}

void CopyAttachment(TAttachment& from, TAttachment& to, const TSyncInfoList& parentMap,
                    const TSyncInfoList* cidMap) {
  int64_t owner = 0;
  if (!parentMap.FindID(from.idParent(), owner, false) || owner == 0) throw EQELMError(kSyncError);
  TDB& fromDB = from.List().DB();
  TDB& db = to.List().DB();
  const bool existed = to.IsStored();
  const int32_t storedSize = existed ? to.Size() : 0;
  const bool fromMessage = ItemTypeOfID(from.idParent()) == itMessage;

  to.Assign(from, false);
  // A stored copy keeps its owner: the owner's pair may name an item that
  // has since handed its attachments on (a series master that left before
  // its occurrences), and a row under a gone owner would be lost.
  if (!existed) to.SetidParent(owner);
  // A note's inline image names its tab: the copy names the tab's copy.
  if (cidMap && to.CID().rfind("cid:", 0) == 0) {
    int64_t tab = 0, mapped = 0;
    try {
      size_t used = 0;
      std::string digits = to.CID().substr(4);
      tab = std::stoll(digits, &used);
      if (used != digits.size()) tab = 0;
    } catch (const std::exception&) {
      tab = 0;
    }
    if (tab != 0 && cidMap->FindID(tab, mapped, false)) to.SetCID("cid:" + std::to_string(mapped));
  }
  // The record of bytes cut out of a message's source belongs to the bytes.
  if (fromMessage) to.SetSourceCuts(from.SourceCuts());
  to.SetLastChanged(from.LastChanged());
  to.SetModified(true);

  // The bytes travel in their stored (packed) form, one attachment at a
  // time; whatever the name holds, a row with bytes gives them to its copy.
  std::optional<std::string> bytes = StoredBytes(fromDB, from.idAttachment());
  const bool own = !db.InTransaction(1);
  if (own) db.StartTransaction(1);
  try {
    to.Store(true);
    if (bytes) {
      TSQL& q = db.PrepareWriteSQL(1, "update AttachmentEditView set Data=:P0,Size=:P1 where idAttachment=:P2");
      q.Params(0).SetBlob(*bytes);
      q.Params(1).SetInteger(from.Size());
      q.Params(2).SetInt64(to.idAttachment());
      q.ExecQuery();
      bytes.reset();
    } else if (existed) {
      // No bytes to give: the copy keeps its own, and the size that goes
      // with them.
      TSQL& q = db.PrepareWriteSQL(1, "update AttachmentEditView set Size=:P0 where idAttachment=:P1");
      q.Params(0).SetInteger(storedSize);
      q.Params(1).SetInt64(to.idAttachment());
      q.ExecQuery();
    }
    if (own) db.CommitTransaction(1);
  } catch (...) {
    if (own) {
      try {
        db.RollbackTransaction(1);
      } catch (...) {
      }
    }
    to.SetModified(true);
    throw;
  }
}

std::unordered_set<int64_t> OwnersWithUnpairedAttachments(TArchiveRun& run, TItemType ownerType,
                                                          const std::vector<int64_t>& owners) {
  std::unordered_set<int64_t> out;
  if (owners.empty() || !run.HasTarget()) return out;
  TSyncInfoList& pairs = run.List(AttachmentListCode(ownerType));
  std::unordered_set<int64_t> wanted(owners.begin(), owners.end());
  TDB& db = run.Source();
  const bool inRemoval = db.InTransaction(1);
  auto query = [&](const std::string& text) -> TSQL& {
    return inRemoval ? db.PrepareWriteSQL(1, text) : db.PrepareReadSQL(text);
  };
  auto read = [&](TSQL& q) {
    try {
      for (; !q.Eof(); q.Next()) {
        const int64_t owner = q.Fields(1).AsInt64();
        if (!wanted.count(owner) || out.count(owner)) continue;
        const TSyncInfo* p = pairs.FindLocal(q.Fields(0).AsInt64());
        bool paired = p != nullptr;
        // Committed, and current: a change made since the pair was
        // transferred has not reached the archive.
        if (paired && !run.DryRun())
          paired = !p->IsNew() && !p->Changed() && q.Fields(2).AsDateTime() - PairTime(*p) < kSameTime;
        if (!paired) out.insert(owner);
      }
    } catch (...) {
      q.Close();
      throw;
    }
    q.Close();
  };
  // The owners by lists of their identifiers (numbers of our own making):
  // one statement per hundreds of owners, each served by the owner index.
  constexpr size_t kPerStatement = 200;
  std::vector<int64_t> list(wanted.begin(), wanted.end());
  for (size_t from = 0; from < list.size(); from += kPerStatement) {
    std::string text = "select idAttachment,idParent,LastChanged from AttachmentNameView where idParent in (";
    for (size_t i = from; i < list.size() && i < from + kPerStatement; ++i)
      text += (i == from ? "" : ",") + std::to_string(list[i]);
    TSQL& q = query(text + ")");
    q.ExecQuery();
    read(q);
  }
  return out;
}

std::unordered_set<int64_t> HeldBackByAttachments(TArchiveRun& run, TItemType ownerType,
                                                  const std::vector<TQELMItem*>& leaving) {
  std::vector<int64_t> owners;
  owners.reserve(leaving.size());
  for (const TQELMItem* i : leaving) owners.push_back(i->idItem());
  return OwnersWithUnpairedAttachments(run, ownerType, owners);
}

}  // namespace qelm
