#pragma once
// Membership rows (table Assignees, key idTask + idContact): the contacts
// assigned to a to-do, the members of a contact group, the entries of a
// password group. idTask is the owner (the to-do or group), idContact the
// member.
#include <cstdint>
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

}  // namespace qelm
