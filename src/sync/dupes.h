#pragma once
// The duplicate search: the items of the chosen kinds are loaded, ordered
// by their last change and grouped under the oldest item of each set of
// equal ones. The search changes nothing in the database.
//
// Equality is exact per kind (see DupeEqual) and therefore transitive, so
// a group is all items equal to its oldest one; grouping is done through a
// hash table in one pass over the ordered items (O(n log n) for the order,
// O(n) expected for the groups) and gives the same groups, in the same
// order, as comparing every item with every later one.
//
// Main thread only. Database errors while loading propagate; the records
// and lists made until then stay in the TDupeSearch for its owner to free.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TQELMItem;
class TQELMItemList;

// The kinds of duplicate records, also the bit numbers of DupeKinds. Mail
// has no trash pass: a deleted message is one in a deleted-items folder.
enum TDupeKind : int32_t {
  dkTasks = 0,
  dkToDos = 1,
  dkNotes = 2,
  dkContacts = 3,
  dkMail = 4,
  dkPassEntries = 5,
  dkTrash = 6,  // tasks, to-dos, notes, contacts and password entries in the trash
};
inline constexpr int kDupeKindCount = 7;
constexpr int DupeKindBit(TDupeKind kind) { return 1 << kind; }

// The DupeKinds bits this build can search.
int SearchableDupeKinds();
// The item kind a dupe kind searches (dkTrash: none; itContact is answered).
TItemType ItemTypeOfDupeKind(TDupeKind kind);

// One record per item involved in a group.
struct TDupeRecord {
  int64_t idItem = 0;
  int64_t idHead = 0;  // the kept item of the group (the oldest)
  int32_t Kind = 0;    // TDupeKind
  bool IsDuplicate = false;  // false for the head itself
  bool operator==(const TDupeRecord&) const = default;
};

// The item lists a search loaded, owned here; the review works on the same
// lists (no second copy). A list not loaded yet is loaded on first need.
class TDupeLists {
 public:
  explicit TDupeLists(TDB& db);
  ~TDupeLists();
  TDupeLists(const TDupeLists&) = delete;
  TDupeLists& operator=(const TDupeLists&) = delete;

  TDB& DB() const { return *FDB; }
  // The live items of kind t, or those in the trash; loaded on first call.
  // Throws EQELMError for a kind this build has no list of.
  TQELMItemList& List(TItemType t, bool deleted);
  // nullptr when not loaded.
  TQELMItemList* Loaded(TItemType t, bool deleted) const;
  // The item of the identifier in the list of its kind; nullptr when it is
  // not (or no longer) there.
  TQELMItem* Find(int64_t id, bool deleted);

 private:
  TDB* FDB;
  std::unique_ptr<TQELMItemList> FLists[2][kItemTypeCount];
};

struct TDupeSearch {
  std::vector<TDupeRecord> Records;
  // The parents of tasks outside every group, each once, in order of
  // collection: a series with such a member keeps a live occurrence.
  std::vector<int64_t> KeptTaskParents;
  bool Cancelled = false;
  std::unique_ptr<TDupeLists> Lists;
};

// Searches the kinds whose bits are set in dupeKinds, in the order of the
// kinds (tasks, to-dos, notes, contacts, mail, password entries, trash) and
// appends the records to search.Records; search.Lists is made when it is
// null. Throws EQELMError for a kind this build cannot search. Reports
// progress in the current status step and stops, with Cancelled set, when
// the user cancels.
void FindDuplicates(TDB& db, int dupeKinds, TDupeSearch& search);

// The equality of an item's kind, exact and therefore transitive:
//   tasks: start, end, title
//   to-dos: start, end, title, to-do list, parent
//   notes: subject, note tree, parent
//   contacts: contact or group, and the trimmed value of every enabled field
//   mail: Created and Received (at whole milliseconds, by rounding), the
//         message identifier, subject, sender (From) and folder; the
//         sender is read from the stored header block, and a message whose
//         header block cannot be read equals no message
//   password entries: fields 801 to 803 (title, user name, password), exact
// Items of different kinds are never equal. Throws EQELMError for a kind
// this build cannot search.
bool DupeEqual(const TQELMItem& a, const TQELMItem& b);
// A hash over the same fields: equal items have equal hashes.
uint64_t DupeHash(const TQELMItem& item);

// The order of a pass: LastChanged, then Created, then the identifier.
bool DupeOrderLess(const TQELMItem* a, const TQELMItem* b);

// One pass over loaded items of one kind: orders them (in place) and
// appends the groups' records with the given record kind. With keptParents
// the parents (not 0) of the items outside every group are appended there,
// each once. False when the user cancelled (the records of the groups
// completed so far are appended).
bool GroupDuplicates(std::vector<TQELMItem*>& items, int32_t recordKind, std::vector<TDupeRecord>& records,
                     std::vector<int64_t>* keptParents = nullptr);

}  // namespace qelm
