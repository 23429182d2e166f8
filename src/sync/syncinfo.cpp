/*
 * Keeps mapping records that pair an identifier on one side (idRecord) with one on the other
 * (idLocalRecord), read from and written to SyncInfoView per sync type, device and database.
 * TSyncInfoList owns the records in list order and keeps one hash index per identifier; each index
 * vector holds record pointers sorted by the sequence number Append gives. The TSyncInfo
 * identifier setters move a record between index entries and mark it changed. Store turns the new
 * and changed flags into inserts and updates and clears them only after the writes succeed;
 * SaveStoreState and RestoreStoreState let callers put the flags back.
 */
#include "sync/syncinfo.h"

#include <algorithm>

#include "db/tdb.h"
#include "env/status.h"
#include "items/item.h"

namespace qelm {

// ---------------------------------------------------------------------------
// TSyncInfo

void TSyncInfo::SetidRecord(int64_t value) {
  // An equal value causes no index move and no change mark; otherwise the record leaves its old
  // entry before joining the new one, so FindRecord never returns it under a stale identifier.
  if (value == FidRecord) return;
  TSyncInfoList::IndexRemove(FList->FByRecord, FidRecord, this);
  FidRecord = value;
  TSyncInfoList::IndexAdd(FList->FByRecord, FidRecord, this);
  FChanged = true;
}

void TSyncInfo::SetidLocalRecord(int64_t value) {
  if (value == FidLocalRecord) return;
  TSyncInfoList::IndexRemove(FList->FByLocal, FidLocalRecord, this);
  FidLocalRecord = value;
  TSyncInfoList::IndexAdd(FList->FByLocal, FidLocalRecord, this);
  FChanged = true;
}

void TSyncInfo::SetHash(int32_t value) {
  if (value == FHash) return;
  FHash = value;
  FChanged = true;
}

void TSyncInfo::SetIDStr(const std::string& value) {
  if (value == FIDStr) return;
  FIDStr = value;
  FChanged = true;
}

// Unlike the other setters this does not mark the record changed; the time is written only when
// the record is stored anyway, as its LastChanged stamp.
void TSyncInfo::SetSyncTime(TDateTime value) { FSyncTime = value; }

void TSyncInfo::Store(int32_t idDatabase) {
  // Writes one record in its own level-1 transaction; flags are cleared only after the commit, so
  // after a failure the record is still new or changed and a later Store writes it again.
  if (!FIsNew && !FChanged) return;
  TDB& db = FList->DB();
  db.StartTransaction(1);
  try {
    FList->Bind(db, *this, FIsNew, idDatabase);
    db.CommitTransaction(1);
  } catch (...) {
    db.RollbackTransaction(1);
    throw;
  }
  FIsNew = false;
  FChanged = false;
}

// ---------------------------------------------------------------------------
// TSyncInfoList

TSyncInfoList::TSyncInfoList(TDB& db, TSyncType syncType) : FDB(&db), FSyncType(syncType) {}

TSyncInfoList::~TSyncInfoList() = default;

void TSyncInfoList::IndexAdd(TIndex& index, int64_t id, TSyncInfo* info) {
  auto& v = index[id];
  // Kept in list order, so the front is the first record and the back the
  // last.
  auto at = std::upper_bound(v.begin(), v.end(), info,
                             [](const TSyncInfo* a, const TSyncInfo* b) { return a->FSeq < b->FSeq; });
  // upper_bound on the unique FSeq keeps each vector sorted, so front() is the earliest record
  // under the identifier and back() the latest.
  v.insert(at, info);
}

void TSyncInfoList::IndexRemove(TIndex& index, int64_t id, TSyncInfo* info) {
  auto f = index.find(id);
  if (f == index.end()) return;
  std::erase(f->second, info);
  // An emptied entry is erased, so any entry found holds at least one record and the finders can
  // take front() or back() without a check.
  if (f->second.empty()) index.erase(f);
}

TSyncInfo& TSyncInfoList::Append(std::unique_ptr<TSyncInfo> info) {
  TSyncInfo* p = info.get();
  // Sequence numbers only grow and records are only appended at the end, so FItems stays sorted by
  // FSeq, which IndexOf needs.
  p->FSeq = FNextSeq++;
  FItems.push_back(std::move(info));
  IndexAdd(FByLocal, p->FidLocalRecord, p);
  IndexAdd(FByRecord, p->FidRecord, p);
  return *p;
}

TSyncInfo& TSyncInfoList::AddNew() { return Append(std::make_unique<TSyncInfo>(*this)); }

int TSyncInfoList::Add(int64_t idRecord, int64_t idLocalRecord, int32_t hash, const std::string& idStr) {
  auto info = std::make_unique<TSyncInfo>(*this);
  info->FidRecord = idRecord;
  info->FidLocalRecord = idLocalRecord;
  info->FHash = hash;
  info->FIDStr = idStr;
  Append(std::move(info));
  return Count() - 1;
}

int TSyncInfoList::Add(int64_t idRecord, int64_t idLocalRecord, const std::string& idStr) {
  return Add(idRecord, idLocalRecord, 0, idStr);
}

TSyncInfo& TSyncInfoList::Pair(int64_t idRecord, int64_t idLocalRecord) {
  // An existing pair for this local identifier is retargeted instead of duplicated. Its latest
  // record gets the new idRecord and is marked changed if that differs. Example: local 9 paired
  // with 4, then Pair(7, 9) leaves one record pairing 7 with 9.
  if (TSyncInfo* found = FindLocal(idLocalRecord)) {
    found->SetidRecord(idRecord);
    return *found;
  }
  return Get(Add(idRecord, idLocalRecord));
}

int TSyncInfoList::IndexOf(const TSyncInfo* info) const {
  if (!info) return -1;
  // Records keep their relative order, so the position is found by the
  // sequence number.
  auto at = std::lower_bound(FItems.begin(), FItems.end(), info->FSeq,
                             [](const std::unique_ptr<TSyncInfo>& a, uint64_t seq) { return a->FSeq < seq; });
  // A record not at its sequence position belongs to another list or was removed, giving -1.
  return at != FItems.end() && at->get() == info ? static_cast<int>(at - FItems.begin()) : -1;
}

void TSyncInfoList::Load(int32_t idDevice, int32_t idDatabase) {
  // Reloading drops everything in memory, unsaved new or changed records included.
  FItems.clear();
  FByLocal.clear();
  FByRecord.clear();
  FidDevice = idDevice;
  FidDatabase = idDatabase;
  TSQL& sql = FDB->PrepareReadSQL("select idRecord,Hash,idLocalRecord,LastChanged,IDStr from SyncInfoView where "
                                  "SyncType=" +
                                  std::to_string(FSyncType) + " and idDevice=" + std::to_string(idDevice) +
                                  " and idDatabase=:P0");
  sql.Params(0).SetInteger(idDatabase);
  sql.ExecQuery();
  try {
    while (!sql.Eof()) {
      auto info = std::make_unique<TSyncInfo>(*this);
      info->FidRecord = sql.Fields(0).AsInt64();
      info->FHash = sql.Fields(1).AsInteger();
      info->FidLocalRecord = sql.Fields(2).AsInt64();
      info->FLastChanged = sql.Fields(3).AsDateTime();
      info->FIDStr = sql.Fields(4).AsString();
      // Loaded rows are neither new nor changed, so Store writes nothing for them until a setter
      // or SetChanged marks them.
      info->FIsNew = false;
      info->FChanged = false;
      Append(std::move(info));
      sql.Next();
    }
  } catch (...) {
    sql.Close();
    throw;
  }
  sql.Close();
}

std::string TSyncInfoList::Insert() const {
  // Parameters P0 to P5 are idDatabase, idRecord, Hash, idLocalRecord, LastChanged and IDStr, the
  // order Bind's insert branch fills; SyncType and idDevice are fixed in the text.
  return "insert into SyncInfoView (SyncType,idDevice,idDatabase,idRecord,Hash,idLocalRecord,LastChanged,IDStr) "
         "values(" +
         std::to_string(FSyncType) + "," + std::to_string(FidDevice) + ",:P0,:P1,:P2,:P3,:P4,:P5)";
}

std::string TSyncInfoList::Update() const {
  // Rows are found by sync type, device, database and idLocalRecord; idRecord is among the set
  // columns, so a retargeted pair updates in place.
  return "update SyncInfoView set Hash=:P0,idRecord=:P1,LastChanged=:P2,IDStr=:P3 where SyncType=" +
         std::to_string(FSyncType) + " and idDevice=:P4 and idDatabase=:P5 and idLocalRecord=:P6";
}

void TSyncInfoList::Bind(TDB& db, TSyncInfo& info, bool insert, int32_t idDatabase) {
  // The written LastChanged is the sync time when one was set, else the current time; Load reads
  // this column back as the record's LastChanged.
  TDateTime stamp = info.FSyncTime != 0 ? info.FSyncTime : Now();
  if (insert) {
    TSQL& q = db.PrepareWriteSQL(1, Insert());
    q.Params(0).SetInteger(idDatabase != 0 ? idDatabase : FidDatabase);
    q.Params(1).SetInt64(info.FidRecord);
    q.Params(2).SetInteger(info.FHash);
    q.Params(3).SetInt64(info.FidLocalRecord);
    q.Params(4).SetDateTime(stamp);
    q.Params(5).SetString(info.FIDStr);
    q.ExecQuery();
  } else {
    std::string text = Update();
    // The column is spliced in before the where clause, which still selects by the list's own
    // FidDatabase in P5: the text IDStr=:P3 where becomes IDStr=:P3,idDatabase=7 where.
    if (idDatabase != 0) {
      // Moves the record to another list code.
      text.replace(text.find(" where"), 0, ",idDatabase=" + std::to_string(idDatabase));
    }
    TSQL& q = db.PrepareWriteSQL(1, text);
    q.Params(0).SetInteger(info.FHash);
    q.Params(1).SetInt64(info.FidRecord);
    q.Params(2).SetDateTime(stamp);
    q.Params(3).SetString(info.FIDStr);
    q.Params(4).SetInteger(FidDevice);
    q.Params(5).SetInteger(FidDatabase);
    q.Params(6).SetInt64(info.FidLocalRecord);
    q.ExecQuery();
  }
}

bool TSyncInfoList::HasChanges() const {
  for (const auto& r : FItems)
    if (r->FIsNew || r->FChanged) return true;
  return false;
}

std::vector<std::pair<bool, bool>> TSyncInfoList::SaveStoreState() const {
  std::vector<std::pair<bool, bool>> out;
  out.reserve(FItems.size());
  for (const auto& r : FItems) out.emplace_back(r->FIsNew, r->FChanged);
  return out;
}

void TSyncInfoList::RestoreStoreState(const std::vector<std::pair<bool, bool>>& state) {
  // Restores up to the shorter length; records appended since the save keep their current flags.
  for (size_t i = 0; i < state.size() && i < FItems.size(); ++i) {
    FItems[i]->FIsNew = state[i].first;
    FItems[i]->FChanged = state[i].second;
  }
}

void TSyncInfoList::Store(bool changeStatus, bool inTransaction) {
  // The status step advances even when there is nothing to store.
  if (changeStatus) StatusNextStep();
  if (!HasChanges()) return;
  auto before = SaveStoreState();
  // With inTransaction the caller's transaction is joined and neither committed nor rolled back
  // here.
  if (!inTransaction) FDB->StartTransaction(1);
  try {
    const int n = Count();
    const int of = std::max(2 * n - 1, 1);
    // New records first, then the changed ones, as two passes over the list.
    for (int i = 0; i < n; ++i) {
      TSyncInfo& r = *FItems[i];
      if (r.FIsNew) {
        Bind(*FDB, r, true, 0);
        // An insert writes every column, so the record stops counting as changed and the second
        // pass skips it.
        r.FIsNew = false;
        r.FChanged = false;
      }
      if (changeStatus) StatusProgress(i + 1, of);
    }
    for (int i = 0; i < n; ++i) {
      TSyncInfo& r = *FItems[i];
      if (r.FChanged) {
        Bind(*FDB, r, false, 0);
        r.FChanged = false;
      }
      if (changeStatus) StatusProgress(n + i + 1, of);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    if (!inTransaction) FDB->RollbackTransaction(1);
    // Every record's flags return to their state before this call, so a later Store writes them
    // again.
    RestoreStoreState(before);
    throw;
  }
}

void TSyncInfoList::Delete(int index, bool inTransaction) {
  // An out-of-range index, including -1 from IndexOf, does nothing.
  if (index < 0 || index >= Count()) return;
  TSyncInfo& r = *FItems[index];
  if (!inTransaction) FDB->StartTransaction(1);
  try {
    TSQL& q = FDB->PrepareWriteSQL(1, "delete from SyncInfoView where SyncType=" + std::to_string(FSyncType) +
                                          " and idDevice=" + std::to_string(FidDevice) +
                                          " and idDatabase=:P0 and idLocalRecord=:P1");
    q.Params(0).SetInteger(FidDatabase);
    q.Params(1).SetInt64(r.FidLocalRecord);
    q.ExecQuery();
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    if (!inTransaction) FDB->RollbackTransaction(1);
    throw;
  }
  // The record leaves memory only after its delete ran without error.
  Remove(r);
}

void TSyncInfoList::Delete(TSyncInfo& info, bool inTransaction) { Delete(IndexOf(&info), inTransaction); }

void TSyncInfoList::Delete(int32_t idDevice, int32_t idDatabase) {
  // Deletes every row of this sync type for the given device and database; the records in memory
  // are left as they are.
  FDB->StartTransaction(1);
  try {
    TSQL& q = FDB->PrepareWriteSQL(1, "delete from SyncInfoView where SyncType=" + std::to_string(FSyncType) +
                                          " and idDevice=" + std::to_string(idDevice) + " and idDatabase=:P0");
    q.Params(0).SetInteger(idDatabase);
    q.ExecQuery();
    FDB->CommitTransaction(1);
  } catch (...) {
    FDB->RollbackTransaction(1);
    throw;
  }
}

void TSyncInfoList::Delete(const std::string& ids, bool inTransaction) {
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  try {
    // Each identifier is taken as an idLocalRecord; one with no record gives -1 and is skipped,
    // and all deletes share one transaction.
    for (int64_t id : list) Delete(IndexOfSyncInfo(id, true), true);
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    if (!inTransaction) FDB->RollbackTransaction(1);
    throw;
  }
}

void TSyncInfoList::Remove(TSyncInfo& info) {
  int index = IndexOf(&info);
  if (index < 0) return;
  IndexRemove(FByLocal, info.FidLocalRecord, &info);
  IndexRemove(FByRecord, info.FidRecord, &info);
  FItems.erase(FItems.begin() + index);
}

int TSyncInfoList::IndexOfSyncInfo(int64_t id, bool local) const {
  return IndexOf(local ? FindLocal(id) : FindRecord(id));
}

int TSyncInfoList::IndexOfSyncInfo(const std::string& id) const {
  // Scans from the back, so the last record with that IDStr wins.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FIDStr == id) return i;
  return -1;
}

TSyncInfo* TSyncInfoList::FindLocal(int64_t idLocalRecord) const {
  auto f = FByLocal.find(idLocalRecord);
  return f == FByLocal.end() ? nullptr : f->second.back();
}

TSyncInfo* TSyncInfoList::FindRecord(int64_t idRecord) const {
  auto f = FByRecord.find(idRecord);
  return f == FByRecord.end() ? nullptr : f->second.back();
}

bool TSyncInfoList::FindID(int64_t id1, int64_t& id2, bool onlyLocal) const {
  // The first record, in list order, that matches either way.
  const TSyncInfo* byLocal = nullptr;
  const TSyncInfo* byRecord = nullptr;
  // Example: records #1 (record 7, local 3) and #2 (record 3, local 9); FindID(3) finds #1 by
  // local and #2 by record, and #1 is earlier, so id2 becomes 7. With onlyLocal the record side is
  // skipped.
  if (auto f = FByLocal.find(id1); f != FByLocal.end()) byLocal = f->second.front();
  if (!onlyLocal)
    if (auto f = FByRecord.find(id1); f != FByRecord.end()) byRecord = f->second.front();
  // Equal sequence numbers mean one record holds id1 on both sides; the local direction is then
  // taken.
  if (byLocal && (!byRecord || byLocal->FSeq <= byRecord->FSeq)) {
    id2 = byLocal->FidRecord;
    return true;
  }
  if (byRecord) {
    id2 = byRecord->FidLocalRecord;
    return true;
  }
  return false;
}

bool TSyncInfoList::FindID(int64_t id1, std::string& id2) const {
  auto f = FByLocal.find(id1);
  if (f == FByLocal.end()) return false;
  id2 = f->second.front()->FIDStr;
  return true;
}

bool TSyncInfoList::FindIDs(int64_t id1, int64_t id2) const {
  // Two zero identifiers count as paired without any record.
  if (id1 == 0 && id2 == 0) return true;
  // Looks for id1 as the idRecord of a record under local id2, then the reverse.
  if (auto f = FByLocal.find(id2); f != FByLocal.end())
    for (const TSyncInfo* r : f->second)
      if (r->FidRecord == id1) return true;
  if (auto f = FByLocal.find(id1); f != FByLocal.end())
    for (const TSyncInfo* r : f->second)
      if (r->FidRecord == id2) return true;
  return false;
}

int64_t TSyncInfoList::ToRecord(int64_t idLocalRecord) const {
  const TSyncInfo* r = FindLocal(idLocalRecord);
  return r ? r->FidRecord : 0;
}

int64_t TSyncInfoList::ToLocal(int64_t idRecord) const {
  const TSyncInfo* r = FindRecord(idRecord);
  return r ? r->FidLocalRecord : 0;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TSyncInfoList> LoadSyncInfoList(int32_t code, TDB& source, TDB& target) {
  // The mapping is first looked for in the source, keyed by the target's database identifier. Only
  // when that is empty is the target's list, keyed by the source's identifier, loaded, and it is
  // returned even if empty too. Callers tell the two apart by the list's DB().
  auto list = std::make_unique<TSyncInfoList>(source, stQELMSync);
  list->Load(target.idDB(), code);
  if (!list->Empty()) return list;
  list = std::make_unique<TSyncInfoList>(target, stQELMSync);
  list->Load(source.idDB(), code);
  return list;
}

}  // namespace qelm
