#pragma once
// Membership rows (table Assignees, key idTask + idContact): the contacts
// assigned to a to-do, the members of a contact group, the entries of a
// password group. idTask is the owner (the to-do or group), idContact the
// member.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qelm {

class TDB;

// Sorts and drops repeated identifiers (the rows' key is unique).
void NormalizeIDs(std::vector<int64_t>& ids);
// The owner's member identifiers, sorted.
std::vector<int64_t> LoadAssigneeRows(TDB& db, int64_t owner);
// Makes the owner's rows those of after (sorted, without repeats). With
// before (what the rows were when read) only the rows that differ are
// written; without, all rows are replaced. Inside the caller's write
// transaction 1; throws on database errors.
void StoreAssigneeRows(TDB& db, int64_t owner, const std::vector<int64_t>* before, const std::vector<int64_t>& after);

// The members of one owner as an item holds them: read on first use,
// changed in memory, written by difference with what the rows were.
class TMemberList {
 public:
  bool Loaded() const { return FLoaded; }
  bool Modified() const { return FModified; }
  // Sorted, without repeats.
  const std::vector<int64_t>& IDs() const { return FIDs; }
  // Reads the rows (none for an owner not stored yet).
  void Load(TDB& db, int64_t owner, bool ownerStored);
  // Takes ids as the rows read (by a caller that reads more with them).
  void SetLoaded(std::vector<int64_t> ids);
  // Not read, nothing known (after the owner's row was read again).
  void Forget();
  // Each answers whether the members changed (and marks them modified).
  bool Set(std::vector<int64_t> ids);
  bool Add(int64_t id);
  bool Remove(int64_t id);
  // Writes the rows that changed, inside the caller's transaction.
  void Store(TDB& db, int64_t owner);
  // A group's store of its members: the rows that changed, then stampSQL
  // (":P0" the time, ":P1" the owner) with changed, in write transaction 1
  // (its own unless inTransaction). On failure the list keeps its flags.
  void StoreGroup(TDB& db, int64_t owner, bool inTransaction, std::string_view stampSQL, double changed);
  // Another item's members. With flags (a full copy, taking the other's
  // identity) also its modified flag, and which rows the owner has is then
  // unknown (the next store replaces them all); else, after this list was
  // loaded, they count as a change when they differ.
  void CopyFrom(const TMemberList& other, bool withFlags);

  // What a store changes, to put back when the caller rolls it back.
  struct TState {
    bool Modified;
    std::optional<std::vector<int64_t>> Stored;
  };
  TState SaveState() const { return {FModified, FStored}; }
  void RestoreState(const TState& state);

 private:
  std::vector<int64_t> FIDs;
  bool FLoaded = false;
  bool FModified = false;
  // The rows as the database holds them, when known.
  std::optional<std::vector<int64_t>> FStored;
};

}  // namespace qelm
