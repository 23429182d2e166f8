/*
 * Reads and writes the owner's rows in Assignees and keeps one owner's members in memory. Every
 * list passed around is sorted and without repeats, which lets comparisons use == and lets the
 * store work out the rows to remove and add by set difference. TMemberList holds the members as
 * edited and, when known, as the rows are stored. Store writes only the difference, or replaces
 * every row when the stored set is unknown. StoreGroup wraps that with a timestamp update and puts
 * the flags back if anything throws.
 */
#include "items/assignees.h"

#include <algorithm>

#include "db/tdb.h"

namespace qelm {

// For example, {5,3,5} becomes {3,5}.
void NormalizeIDs(std::vector<int64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::vector<int64_t> LoadAssigneeRows(TDB& db, int64_t owner) {
  std::vector<int64_t> ids;
  TSQL& q = db.PrepareReadSQL("select idContact from Assignees where idTask=:P0");
  q.Params(0).SetInt64(owner);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInt64());
  q.Close();
  NormalizeIDs(ids);
  return ids;
}

void StoreAssigneeRows(TDB& db, int64_t owner, const std::vector<int64_t>* before, const std::vector<int64_t>& after) {
  std::vector<int64_t> removed, added;
  if (before) {
    // Both inputs must be sorted: before {1,2,3} and after {2,4} give removed {1,3} and added {4}.
    std::set_difference(before->begin(), before->end(), after.begin(), after.end(), std::back_inserter(removed));
    std::set_difference(after.begin(), after.end(), before->begin(), before->end(), std::back_inserter(added));
    for (int64_t id : removed) {
      TSQL& q = db.PrepareWriteSQL(1, "delete from Assignees where idTask=:P0 and idContact=:P1");
      q.Params(0).SetInt64(owner);
      q.Params(1).SetInt64(id);
      q.ExecQuery();
    }
  } else {
    // Nothing is known about the rows, so all of the owner's are deleted and every member is
    // inserted.
    db.ExecWriteSQL(1, "delete from Assignees where idTask=:P0", owner, true);
    added = after;
  }
  for (int64_t id : added) {
    TSQL& q = db.PrepareWriteSQL(1, "insert into Assignees (idTask,idContact) values(:P0,:P1)");
    q.Params(0).SetInt64(owner);
    q.Params(1).SetInt64(id);
    q.ExecQuery();
  }
}

}  // namespace qelm

namespace qelm {

void TMemberList::Load(TDB& db, int64_t owner, bool ownerStored) {
  // An owner not stored yet counts as having no rows, so its first store inserts by difference
  // from empty.
  SetLoaded(ownerStored ? LoadAssigneeRows(db, owner) : std::vector<int64_t>());
}

void TMemberList::SetLoaded(std::vector<int64_t> ids) {
  NormalizeIDs(ids);
  FIDs = std::move(ids);
  FStored = FIDs;
  FLoaded = true;
  FModified = false;
}

void TMemberList::Forget() {
  FIDs.clear();
  FStored.reset();
  FLoaded = false;
  FModified = false;
}

bool TMemberList::Set(std::vector<int64_t> ids) {
  NormalizeIDs(ids);
  if (ids == FIDs) return false;
  FIDs = std::move(ids);
  FModified = true;
  return true;
}

bool TMemberList::Add(int64_t id) {
  // Binary search keeps FIDs sorted; an identifier already there changes nothing.
  auto at = std::lower_bound(FIDs.begin(), FIDs.end(), id);
  if (at != FIDs.end() && *at == id) return false;
  FIDs.insert(at, id);
  FModified = true;
  return true;
}

bool TMemberList::Remove(int64_t id) {
  auto at = std::lower_bound(FIDs.begin(), FIDs.end(), id);
  if (at == FIDs.end() || *at != id) return false;
  FIDs.erase(at);
  FModified = true;
  return true;
}

void TMemberList::Store(TDB& db, int64_t owner) {
  if (!FModified) return;
  StoreAssigneeRows(db, owner, FStored ? &*FStored : nullptr, FIDs);
  FStored = FIDs;
  FModified = false;
}

void TMemberList::StoreGroup(TDB& db, int64_t owner, bool inTransaction, std::string_view stampSQL,
                             double changed) {
  if (!FModified) return;
  // Store updates the flags and the stored set before the stamp and commit run; a failure after it
  // puts them back, so the next store writes the same difference.
  TState saved = SaveState();
  try {
    if (!inTransaction) db.StartTransaction(1);
    Store(db, owner);
    TSQL& q = db.PrepareWriteSQL(1, stampSQL);
    q.Params(0).SetDateTime(changed);
    q.Params(1).SetInt64(owner);
    q.ExecQuery();
    if (!inTransaction) db.CommitTransaction(1);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

// Without flags the stored set is kept, so the next store writes only how the copy differs from
// the rows.
void TMemberList::CopyFrom(const TMemberList& other, bool withFlags) {
  if (withFlags) {
    // The owner takes the other's identity: which rows it has is not known.
    FIDs = other.FIDs;
    FLoaded = true;
    FStored.reset();
    FModified = other.FModified;
    return;
  }
  FLoaded = true;
  Set(other.FIDs);
}

void TMemberList::RestoreState(const TState& state) {
  FModified = state.Modified;
  FStored = state.Stored;
}

}  // namespace qelm
