#include "sync/dupes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/errors.h"
#include "env/status.h"
#include "items/item.h"
#include "items/note.h"
#include "items/task.h"

namespace qelm {

namespace {

// The kinds with a pass of their own, in the order of the passes; the
// trash pass runs over the same kinds in the trash.
struct TPassInfo {
  TDupeKind Kind;
  TItemType Type;
};
constexpr TPassInfo kPasses[] = {
    {dkTasks, itTask},
    {dkNotes, itNote},
};

std::unique_ptr<TQELMItemList> MakeList(TDB& db, TItemType t, bool deleted) {
  switch (t) {
    case itTask:
      return std::make_unique<TTaskList>(db, deleted);
    case itNote:
      return std::make_unique<TNoteList>(db, deleted);
    default:
      throw EQELMError("Items of this kind cannot be searched for duplicates by this build.");
  }
}

// Key parts: fixed-width numbers and length-prefixed texts, so that no two
// different field tuples give one key.
void PutBytes(std::string& key, const void* p, size_t n) { key.append(static_cast<const char*>(p), n); }
void PutInt(std::string& key, int64_t v) { PutBytes(key, &v, sizeof v); }
void PutTime(std::string& key, double v) {
  // Compared as stored values: equal doubles give equal bits (-0 is 0).
  if (v == 0) v = 0;
  PutInt(key, std::bit_cast<int64_t>(v));
}
void PutText(std::string& key, const std::string& s) {
  PutInt(key, static_cast<int64_t>(s.size()));
  key += s;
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

std::string DupeKey(const TQELMItem& item) {
  std::string key;
  key.reserve(64);
  if (const auto* t = dynamic_cast<const TTask*>(&item)) {
    PutTime(key, t->StartTime());
    PutTime(key, t->EndTime());
    PutText(key, t->Title());
  } else if (const auto* n = dynamic_cast<const TNote*>(&item)) {
    PutText(key, n->Subject());
    PutInt(key, n->idTree());
    PutInt(key, n->idParent());
  } else {
    throw EQELMError("Items of this kind cannot be searched for duplicates by this build.");
  }
  return key;
}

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
  // first (oldest) member, which is the order the heads are met in.
  std::vector<uint32_t> groupOf(n);
  std::vector<uint32_t> groupSize;
  {
    std::unordered_map<std::string, uint32_t> groups;
    groups.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (i % 4096 == 0) {
        StatusProgress(static_cast<int>(i), static_cast<int>(n));
        if (StatusCancelled()) return false;
      }
      auto [it, added] = groups.try_emplace(DupeKey(*items[i]), static_cast<uint32_t>(groupSize.size()));
      if (added) groupSize.push_back(0);
      groupOf[i] = it->second;
      ++groupSize[it->second];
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
      if (!pass(p.Type, true, dkTrash)) {
        search.Cancelled = true;
        return;
      }
    }
  }
}

}  // namespace qelm
