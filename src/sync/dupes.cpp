#include "sync/dupes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/errors.h"
#include "base/textutil.h"
#include "env/status.h"
#include "items/contact.h"
#include "items/item.h"
#include "mail/message.h"
#include "items/note.h"
#include "items/password.h"
#include "items/task.h"
#include "items/todo.h"

namespace qelm {

namespace {

// The kinds with a pass of their own, in the order of the passes; the
// trash pass runs over the same kinds in the trash, less mail (messages
// have no trash state: a deleted message is one in a deleted-items folder).
struct TPassInfo {
  TDupeKind Kind;
  TItemType Type;
  bool InTrashPass;
};
constexpr TPassInfo kPasses[] = {
    {dkTasks, itTask, true},
    {dkToDos, itToDo, true},
    {dkNotes, itNote, true},
    {dkContacts, itContact, true},
    {dkMail, itMessage, false},
    {dkPassEntries, itPassEntry, true},
};

std::unique_ptr<TQELMItemList> MakeList(TDB& db, TItemType t, bool deleted) {
  switch (t) {
    case itTask:
      return std::make_unique<TTaskList>(db, deleted);
    case itNote:
      return std::make_unique<TNoteList>(db, deleted);
    case itToDo:
      return std::make_unique<TToDoList>(db, deleted);
    case itContact:
      return std::make_unique<TContactList>(db, false, false, deleted);
    case itPassEntry:
      return std::make_unique<TPassEntryList>(db, deleted);
    case itMessage:
      if (deleted) break;
      return std::make_unique<TMessageList>(db);
    default:
      break;
  }
  throw EQELMError("Items of this kind cannot be searched for duplicates by this build.");
}

// The fields of each kind's equality, hashed and compared without copies.
// A task's title is its subject, or the first line of its text when the
// subject is empty (only then is a copy made).
std::string_view TitleOf(const TBaseTask& t, std::string& scratch) {
  if (!t.Subject().empty()) return t.Subject();
  scratch = t.Title();
  return scratch;
}

inline uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}
inline uint64_t TimeBits(double v) {
  // Compared as stored values: equal doubles give equal bits (-0 is 0).
  if (v == 0) v = 0;
  return std::bit_cast<uint64_t>(v);
}
inline uint64_t TextHash(std::string_view s) { return std::hash<std::string_view>()(s); }

struct TKindKey {
  uint64_t (*Hash)(const TQELMItem&);
  bool (*Equal)(const TQELMItem&, const TQELMItem&);
};

uint64_t TaskHash(const TQELMItem& item) {
  const auto& t = static_cast<const TTask&>(item);
  std::string scratch;
  return Mix(Mix(TimeBits(t.StartTime()), TimeBits(t.EndTime())), TextHash(TitleOf(t, scratch)));
}
bool TaskEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TTask&>(a);
  const auto& y = static_cast<const TTask&>(b);
  std::string sx, sy;
  return x.StartTime() == y.StartTime() && x.EndTime() == y.EndTime() && TitleOf(x, sx) == TitleOf(y, sy);
}

uint64_t NoteHash(const TQELMItem& item) {
  const auto& n = static_cast<const TNote&>(item);
  return Mix(Mix(TextHash(n.Subject()), static_cast<uint64_t>(n.idTree())), static_cast<uint64_t>(n.idParent()));
}
bool NoteEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TNote&>(a);
  const auto& y = static_cast<const TNote&>(b);
  return x.Subject() == y.Subject() && x.idTree() == y.idTree() && x.idParent() == y.idParent();
}

uint64_t ToDoHash(const TQELMItem& item) {
  const auto& t = static_cast<const TToDo&>(item);
  std::string scratch;
  uint64_t h = Mix(Mix(TimeBits(t.StartTime()), TimeBits(t.EndTime())), TextHash(TitleOf(t, scratch)));
  return Mix(Mix(h, static_cast<uint64_t>(t.idList())), static_cast<uint64_t>(t.idParent()));
}
bool ToDoEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TToDo&>(a);
  const auto& y = static_cast<const TToDo&>(b);
  std::string sx, sy;
  return x.StartTime() == y.StartTime() && x.EndTime() == y.EndTime() && x.idList() == y.idList() &&
         x.idParent() == y.idParent() && TitleOf(x, sx) == TitleOf(y, sy);
}

// Contacts: a contact and a group never; otherwise every enabled field of
// the list with the same trimmed value.
uint64_t ContactHash(const TQELMItem& item) {
  const auto& c = static_cast<const TContact&>(item);
  uint64_t h = c.IsGroup() ? 1 : 0;
  for (int i = 0; i < c.Fields().EnabledCount(); ++i) h = Mix(h, TextHash(Trim(c.GetField(i))));
  return h;
}
bool ContactEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TContact&>(a);
  return x.IsDuplicateOf(b);
}

// Password entries: the title, the user name and the password (fields
// 801 to 803), exactly.
constexpr int32_t kPassKeyFields[] = {801, 802, 803};
uint64_t PassHash(const TQELMItem& item) {
  auto& e = const_cast<TPassEntry&>(static_cast<const TPassEntry&>(item));
  uint64_t h = 0;
  for (int32_t f : kPassKeyFields) h = Mix(h, TextHash(e.GetFieldByID(f)));
  return h;
}
bool PassEqual(const TQELMItem& a, const TQELMItem& b) {
  auto& x = const_cast<TPassEntry&>(static_cast<const TPassEntry&>(a));
  auto& y = const_cast<TPassEntry&>(static_cast<const TPassEntry&>(b));
  for (int32_t f : kPassKeyFields)
    if (x.GetFieldByID(f) != y.GetFieldByID(f)) return false;
  return true;
}

// Messages: Created and Received (each at whole milliseconds, by
// rounding), the message identifier, the subject, the sender and the
// folder. The sender needs the header block, so it is left out of the hash
// and compared last, only for messages that match in everything else. A
// message whose header block cannot be read equals none: the search never
// offers what it could not compare.
inline int64_t WholeMilliseconds(TDateTime t) { return std::llround(t * 86400000.0); }
uint64_t MailHash(const TQELMItem& item) {
  auto& m = const_cast<TMessage&>(static_cast<const TMessage&>(item));
  uint64_t h = Mix(static_cast<uint64_t>(WholeMilliseconds(m.Created())),
                   static_cast<uint64_t>(WholeMilliseconds(m.Received())));
  h = Mix(Mix(h, TextHash(m.Subject())), static_cast<uint64_t>(static_cast<uint32_t>(m.idFolder())));
  try {
    return Mix(h, TextHash(m.MessageID()));
  } catch (const EMessageContentError&) {
    return h;
  }
}
bool MailEqual(const TQELMItem& a, const TQELMItem& b) {
  auto& x = const_cast<TMessage&>(static_cast<const TMessage&>(a));
  auto& y = const_cast<TMessage&>(static_cast<const TMessage&>(b));
  if (x.idFolder() != y.idFolder() || WholeMilliseconds(x.Created()) != WholeMilliseconds(y.Created()) ||
      WholeMilliseconds(x.Received()) != WholeMilliseconds(y.Received()) || x.Subject() != y.Subject())
    return false;
  try {
    return x.MessageID() == y.MessageID() && x.From() == y.From();
  } catch (const EMessageContentError&) {
    return false;
  }
}

const TKindKey& KeyOf(const TQELMItem& item) {
  static constexpr TKindKey kTask{TaskHash, TaskEqual}, kNote{NoteHash, NoteEqual}, kToDo{ToDoHash, ToDoEqual},
      kContact{ContactHash, ContactEqual}, kPass{PassHash, PassEqual}, kMail{MailHash, MailEqual};
  if (dynamic_cast<const TTask*>(&item)) return kTask;
  if (dynamic_cast<const TToDo*>(&item)) return kToDo;
  if (dynamic_cast<const TNote*>(&item)) return kNote;
  if (dynamic_cast<const TContact*>(&item)) return kContact;
  if (dynamic_cast<const TPassEntry*>(&item)) return kPass;
  if (dynamic_cast<const TMessage*>(&item)) return kMail;
  throw EQELMError("Items of this kind cannot be searched for duplicates by this build.");
}

}  // namespace

int SearchableDupeKinds() {
  int bits = DupeKindBit(dkTrash);
  for (const TPassInfo& p : kPasses) bits |= DupeKindBit(p.Kind);
  return bits;
}

TItemType ItemTypeOfDupeKind(TDupeKind kind) {
  switch (kind) {
    case dkTasks: return itTask;
    case dkToDos: return itToDo;
    case dkNotes: return itNote;
    case dkContacts: return itContact;
    case dkMail: return itMessage;
    case dkPassEntries: return itPassEntry;
    default: return itContact;
  }
}

// ---------------------------------------------------------------------------
// Lists

TDupeLists::TDupeLists(TDB& db) : FDB(&db) {}
TDupeLists::~TDupeLists() = default;

TQELMItemList& TDupeLists::List(TItemType t, bool deleted) {
  std::unique_ptr<TQELMItemList>& slot = FLists[deleted ? 1 : 0][t];
  if (!slot) {
    auto list = MakeList(*FDB, t, deleted);
    list->LoadAll();
    slot = std::move(list);
  }
  return *slot;
}

TQELMItemList* TDupeLists::Loaded(TItemType t, bool deleted) const { return FLists[deleted ? 1 : 0][t].get(); }

TQELMItem* TDupeLists::Find(int64_t id, bool deleted) {
  TQELMItemList* list = Loaded(ItemTypeOfID(id), deleted);
  return list ? list->FindItem(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Keys and grouping

bool DupeEqual(const TQELMItem& a, const TQELMItem& b) {
  const TKindKey& key = KeyOf(a);
  return &key == &KeyOf(b) && key.Equal(a, b);
}

uint64_t DupeHash(const TQELMItem& item) { return KeyOf(item).Hash(item); }

bool DupeOrderLess(const TQELMItem* a, const TQELMItem* b) {
  if (a->LastChanged() != b->LastChanged()) return a->LastChanged() < b->LastChanged();
  if (a->Created() != b->Created()) return a->Created() < b->Created();
  return a->idItem() < b->idItem();
}

bool GroupDuplicates(std::vector<TQELMItem*>& items, int32_t recordKind, std::vector<TDupeRecord>& records,
                     std::vector<int64_t>* keptParents) {
  std::sort(items.begin(), items.end(), DupeOrderLess);
  const size_t n = items.size();
  // The group of every position; groups are numbered in the order of their
  // first (oldest) member, which is the order the heads are met in. An
  // open-addressing table of group numbers, probed by the key's hash and
  // settled by the kind's equality, finds the group of an item.
  std::vector<uint32_t> groupOf(n);
  std::vector<uint32_t> groupSize, groupHead;
  std::vector<uint64_t> groupHash;
  if (n > 0) {
    const TKindKey& key = KeyOf(*items[0]);
    size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    const size_t mask = slots - 1;
    std::vector<uint32_t> table(slots, 0);  // group + 1; 0 is free
    for (size_t i = 0; i < n; ++i) {
      if (i % 4096 == 0) {
        StatusProgress(static_cast<int>(i), static_cast<int>(n));
        if (StatusCancelled()) return false;
      }
      const TQELMItem& item = *items[i];
      if (&KeyOf(item) != &key) throw EQELMError("Items of different kinds cannot be searched together.");
      uint64_t h = key.Hash(item);
      size_t slot = h & mask;
      for (;;) {
        uint32_t g = table[slot];
        if (g == 0) {
          g = static_cast<uint32_t>(groupSize.size());
          table[slot] = g + 1;
          groupSize.push_back(0);
          groupHead.push_back(static_cast<uint32_t>(i));
          groupHash.push_back(h);
          groupOf[i] = g;
          break;
        }
        --g;
        if (groupHash[g] == h && key.Equal(*items[groupHead[g]], item)) {
          groupOf[i] = g;
          break;
        }
        slot = (slot + 1) & mask;
      }
      ++groupSize[groupOf[i]];
    }
  }
  // Members of each group in order, heads first.
  std::vector<uint32_t> start(groupSize.size() + 1, 0);
  for (size_t g = 0; g < groupSize.size(); ++g) start[g + 1] = start[g] + groupSize[g];
  std::vector<uint32_t> members(n), fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) members[fill[groupOf[i]]++] = static_cast<uint32_t>(i);
  for (size_t g = 0; g < groupSize.size(); ++g) {
    if (groupSize[g] < 2) continue;
    int64_t head = items[members[start[g]]]->idItem();
    for (uint32_t k = start[g]; k < start[g + 1]; ++k) {
      int64_t id = items[members[k]]->idItem();
      records.push_back({id, head, recordKind, id != head});
    }
  }
  if (keptParents) {
    std::unordered_set<int64_t> seen(keptParents->begin(), keptParents->end());
    for (size_t i = 0; i < n; ++i) {
      int64_t parent = items[i]->idParent();
      if (groupSize[groupOf[i]] == 1 && parent != 0 && seen.insert(parent).second) keptParents->push_back(parent);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The search

namespace {

std::vector<TQELMItem*> Items(TQELMItemList& list) {
  std::vector<TQELMItem*> items;
  items.reserve(list.Count());
  for (int i = 0; i < list.Count(); ++i) items.push_back(&list.Get(i));
  return items;
}

}  // namespace

void FindDuplicates(TDB& db, int dupeKinds, TDupeSearch& search) {
  int unknown = dupeKinds & ((1 << kDupeKindCount) - 1) & ~SearchableDupeKinds();
  if (unknown) throw EQELMError("Items of this kind cannot be searched for duplicates by this build.");
  if (!search.Lists) search.Lists = std::make_unique<TDupeLists>(db);
  TDupeLists& lists = *search.Lists;
  auto pass = [&](TItemType type, bool deleted, int32_t kind) {
    if (StatusCancelled()) return false;
    std::vector<TQELMItem*> items = Items(lists.List(type, deleted));
    if (StatusCancelled()) return false;
    std::vector<int64_t>* kept = !deleted && type == itTask ? &search.KeptTaskParents : nullptr;
    if (kept) kept->clear();
    return GroupDuplicates(items, kind, search.Records, kept);
  };
  for (const TPassInfo& p : kPasses) {
    if (!(dupeKinds & DupeKindBit(p.Kind))) continue;
    if (!pass(p.Type, false, p.Kind)) {
      search.Cancelled = true;
      return;
    }
  }
  if (dupeKinds & DupeKindBit(dkTrash)) {
    for (const TPassInfo& p : kPasses) {
      if (!p.InTrashPass) continue;
      if (!pass(p.Type, true, dkTrash)) {
        search.Cancelled = true;
        return;
      }
    }
  }
}

}  // namespace qelm
