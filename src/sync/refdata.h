#pragma once
// The records the archived items refer to, brought into the archive and
// paired before the items: users (so that access masks translate by user
// name), categories and calendar accounts. Nothing here is removed from
// the source, and the source is never changed: users flow from the source
// into the archive only.
//
// Each step commits the archive's new and changed records together with
// their mapping records (when those live in the archive), so an
// interrupted run leaves nothing that a second run would add again.
// Database errors propagate after the open transaction is rolled back.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_set>
#include <vector>

namespace qelm {

class TArchiveRun;
class TUser;
class TCategory;
class TAccount;
class TSyncInfoList;
class TTreeInfo;
class TTreeInfoList;

// Commits the archive's changed records through storeItems together with
// the mapping lists kept in the archive, then the lists kept in the source.
// Nothing is started when nothing is to be written; nothing at all in a dry
// run.
void StoreWithRecords(TArchiveRun& run, bool itemsChanged, const std::function<void()>& storeItems,
                      std::initializer_list<TSyncInfoList*> lists);

// Note trees and to-do lists are the same record on both sides when their
// names and colours are.
bool SameNameAndColour(const TTreeInfo& a, const TTreeInfo& b);

// The tree records old items sit in (note trees, to-do lists), both sides
// loaded: drops the pairs whose records are gone or no longer the same;
// pairs each unpaired source record of holding with an unpaired archive
// record that is the same (the last such candidate first); adds an archive
// copy (through copy) of each remaining one that mayCopy allows, and pairs
// it. Returns the new copies, not stored.
std::vector<TTreeInfo*> PairTreeRecords(TArchiveRun& run, TTreeInfoList& sources, TTreeInfoList& targets,
                                        TSyncInfoList& map, const std::unordered_set<int64_t>& holding,
                                        const std::function<bool(const TTreeInfo&, const TTreeInfo&)>& same,
                                        const std::function<bool(const TTreeInfo&)>& mayCopy,
                                        const std::function<void(const TTreeInfo&, TTreeInfo&)>& copy);

// Pairs the users of both sides by name and adds the source's other users
// to the archive (each with the lowest free bit there). The archive's
// signed-in user is never given fewer rights.
void ArchiveUsers(TArchiveRun& run);
// Pairs the categories of the old tasks and to-dos and adds the missing
// ones; when the archive's user may not create categories, a missing one
// stays unpaired and its items get no category.
void ArchiveCategories(TArchiveRun& run);
// Pairs the calendar accounts (account 1 with account 1, the others
// through earlier pairs) and adds the missing ones under identifiers free
// in the archive.
void ArchiveCalendarAccounts(TArchiveRun& run);

// The copies (write nothing themselves).
// The user's name and rights; the write mask follows the source's
// read-only state. With keepRights the target loses no right it has.
void CopyUser(const TUser& s, TUser& t, bool keepRights);
// Name and color and position, when the target's user may edit categories.
void CopyCategory(const TCategory& s, TCategory& t, bool mayEdit);
// The position and the collapsed state, and the name of any account but
// account 1 (whose name is its kind's text on each side).
void CopyAccount(const TAccount& s, TAccount& t);

}  // namespace qelm
