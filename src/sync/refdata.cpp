/*
 * Brings the users, categories and calendar accounts that old items refer to into the archive, and
 * pairs each with its source record in mapping lists. Each step loads both sides and drops pairs
 * whose records are gone. It then pairs unpaired records by a likeness test through TakeFromBack,
 * copies the leftovers into the archive and ends in StoreWithRecords. StoreWithRecords writes the
 * archive's records, and any mapping list kept in the archive, in one transaction, then stores the
 * lists kept elsewhere. Each new pair's sync time is the later LastChanged of both sides, and the
 * next run compares against it to see which side changed.
 */
#include "sync/refdata.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "base/random.h"
#include "db/database.h"
#include "items/accounts.h"
#include "items/category.h"
#include "items/treeinfo.h"
#include "items/task.h"
#include "items/users.h"
#include "sync/todos.h"
#include "sync/transfer.h"

namespace qelm {

void StoreWithRecords(TArchiveRun& run, bool itemsChanged, const std::function<void()>& storeItems,
                      std::initializer_list<TSyncInfoList*> lists) {
  // A dry run writes nothing, mapping lists included; any pairs made in memory stay there.
  if (run.DryRun()) return;
  TDB& archive = run.Target();
  bool any = itemsChanged;
  // One (new, changed) flag pair per mapping record of each list, taken before anything is
  // written; restore puts them back by position in the same list order.
  std::vector<std::vector<std::pair<bool, bool>>> states;
  for (TSyncInfoList* list : lists) {
    states.push_back(list->SaveStoreState());
    // Mapping changes make the transaction worth starting only for lists kept in the archive
    // itself; lists kept in the other database never count here.
    if (&list->DB() == &archive && list->HasChanges()) any = true;
  }
  auto restore = [&] {
    size_t i = 0;
    for (TSyncInfoList* list : lists) list->RestoreStoreState(states[i++]);
  };
  if (any)
    run.StoreInTransaction(
        archive,
        [&] {
          // Items go first, so storeItems can still add pairs (as the users step does) before the
          // archive's lists are written; inTransaction is true, so each list joins this
          // transaction instead of opening its own.
          storeItems();
          for (TSyncInfoList* list : lists)
            if (&list->DB() == &archive) list->Store(false, true);
          return true;
        },
        restore);
  // Lists kept in the other database are stored after the archive's commit, each in its own
  // transaction, and are reached even when nothing in the archive changed; their Store returns
  // early when they have no changes.
  for (TSyncInfoList* list : lists)
    if (&list->DB() != &archive) list->Store(false, false);
}

namespace {

// Whether a candidate taken from the back of the list matches.
template <typename T, typename Pred>
T* TakeFromBack(std::vector<T*>& candidates, std::vector<bool>& taken, Pred pred) {
  // Walks from the back, so the last matching candidate is chosen: with candidates A, B, C where A
  // and C match, the first call returns C and marks it, the next returns A, a third returns
  // nullptr.
  for (size_t i = candidates.size(); i-- > 0;) {
    if (taken[i] || !pred(*candidates[i])) continue;
    taken[i] = true;
    return candidates[i];
  }
  return nullptr;
}

}  // namespace

bool SameNameAndColour(const TTreeInfo& a, const TTreeInfo& b) { return a.Name() == b.Name() && a.Color() == b.Color(); }

std::vector<TTreeInfo*> PairTreeRecords(TArchiveRun& run, TTreeInfoList& sources, TTreeInfoList& targets,
                                        TSyncInfoList& map, const std::unordered_set<int64_t>& holding,
                                        const std::function<bool(const TTreeInfo&, const TTreeInfo&)>& same,
                                        const std::function<bool(const TTreeInfo&)>& mayCopy,
                                        const std::function<void(const TTreeInfo&, TTreeInfo&)>& copy) {
  // Records are containers, paired anew by what they look like when they
  // hold old items again; paired records are never copied over each other.
  for (int i = map.Count() - 1; i >= 0; --i) {
    // Walks the pairs from the back, so a drop that removes the current pair leaves the indices
    // still to visit in place; a pair survives only when both records exist and same still holds
    // for them.
    TSyncInfo& r = map[i];
    TTreeInfo* s = sources.FindTree(r.idLocalRecord());
    TTreeInfo* t = targets.FindTree(r.idRecord());
    if (!s || !t || !same(*s, *t)) run.DropRecord(map, r);
  }
  std::vector<TTreeInfo*> candidates;
  for (int i = 0; i < sources.Count(); ++i) {
    TTreeInfo& s = sources.Get(i);
    // Only unpaired source records whose idItem is in holding become candidates; the other source
    // records are neither paired nor copied.
    if (holding.count(s.idItem()) && !map.FindLocal(s.idItem())) candidates.push_back(&s);
  }
  std::vector<bool> taken(candidates.size(), false);
  // Stops once there are no candidates at all, not once all are taken; an archive record already
  // in the map is skipped, and each other one takes at most one candidate.
  for (int i = 0; i < targets.Count() && !candidates.empty(); ++i) {
    TTreeInfo& t = targets.Get(i);
    if (map.FindRecord(t.idItem())) continue;
    // The sync time is the later LastChanged of the two, and Store writes it as the pair's
    // LastChanged, so the next run's comparisons see no change on either side until one is made.
    if (TTreeInfo* s = TakeFromBack(candidates, taken, [&](const TTreeInfo& c) { return same(c, t); }))
      map.Pair(t.idItem(), s->idItem()).SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
  }
  std::vector<TTreeInfo*> added;
  for (size_t k = 0; k < candidates.size(); ++k) {
    // Candidates left untaken and refused by mayCopy stay unpaired and get no archive copy.
    if (taken[k] || !mayCopy(*candidates[k])) continue;
    TTreeInfo& t = targets.AddNew();
    copy(*candidates[k], t);
    map.Pair(t.idItem(), candidates[k]->idItem()).SetSyncTime(LaterOf(candidates[k]->LastChanged(), t.LastChanged()));
    added.push_back(&t);
  }
  return added;
}

// ---------------------------------------------------------------------------
// Users

void CopyUser(const TUser& s, TUser& t, bool keepRights) {
  // The write mask becomes the target's read mask when the source has any write bit, else zero;
  // with keepRights a target that already has write bits keeps them. Example: source write
  // nonzero, target read 0b110 and write 0 gives write 0b110.
  uint64_t write = s.WriteAccessMask() != 0 ? t.ReadAccessMask() : 0;
  if (keepRights && t.WriteAccessMask() != 0) write = t.WriteAccessMask();
  t.SetWriteAccessMask(write);
  t.SetName(s.Name());
  // Each right is the source's, or with keepRights also the target's own: source off and target on
  // gives on with keepRights, off without it.
  t.SetEditCategory(s.EditCategory() || (keepRights && t.EditCategory()));
  t.SetEditContField(s.EditContField() || (keepRights && t.EditContField()));
  t.SetEditNoteIcon(s.EditNoteIcon() || (keepRights && t.EditNoteIcon()));
  t.SetFullAccess(s.FullAccess() || (keepRights && t.FullAccess()));
  t.SetActive(s.Active() || (keepRights && t.Active()));
}

void ArchiveUsers(TArchiveRun& run) {
  run.LoadUsers();
  TUserList& sources = run.SourceUsers();
  TUserList& targets = run.TargetUsers();
  TSyncInfoList& map = run.List(slUsers);
  for (int i = map.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = map[i];
    if (!targets.FindUser(static_cast<int32_t>(r.idRecord())) ||
        !sources.FindUser(static_cast<int32_t>(r.idLocalRecord())))
      run.DropRecord(map, r);
  }
  std::vector<TUser*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (!map.FindLocal(sources[i].idUser())) candidates.push_back(&sources[i]);
  std::vector<bool> taken(candidates.size(), false);

  const int32_t signedIn = run.Target().UserID();
  bool changed = false;
  // Users flow from the source into the archive only: the working
  // database's users are its owner's business.
  auto copy = [&](const TUser& s, TUser& t) {
    // keepRights only for the archive's signed-in user, so that user never loses a right or write
    // bit; changed records whether any copy left a target modified.
    CopyUser(s, t, t.idUser() == signedIn);
    changed = changed || t.Modified();
  };
  const int count = targets.Count();
  for (int i = 0; i < count; ++i) {
    TUser& t = targets[i];
    if (TSyncInfo* r = map.FindRecord(t.idUser())) {
      TUser* s = sources.FindUser(static_cast<int32_t>(r->idLocalRecord()));
      if (!s) continue;
      // A side counts as changed when its LastChanged is past the pair's. The source wins when
      // only it changed, or when both changed and it changed later. Example: pair 10, source 15,
      // archive 12 copies. Pair 10, source 12, archive 15 copies nothing and leaves the pair as it
      // is, and so does any case where the source did not change.
      bool sourceNewer = s->LastChanged() > r->LastChanged();
      bool targetNewer = t.LastChanged() > r->LastChanged();
      if (sourceNewer && (!targetNewer || s->LastChanged() > t.LastChanged())) {
        copy(*s, t);
        // SetSyncTime alone does not mark the record changed, so SetChanged is needed for the new
        // time to be written.
        r->SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
        r->SetChanged();
      }
    } else if (TUser* s = TakeFromBack(candidates, taken, [&](const TUser& c) { return c.Name() == t.Name(); })) {
      // An unpaired archive user takes the last unpaired source user of the same name; data is
      // copied only when the source's LastChanged is later, otherwise the pair forms without a
      // copy.
      if (s->LastChanged() > t.LastChanged()) copy(*s, t);
      map.Pair(t.idUser(), s->idUser()).SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
    }
  }
  std::vector<std::pair<TUser*, TUser*>> added;
  // Source users left unmatched become new archive users, copied without keepRights, so they get
  // exactly the source's rights.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (taken[i]) continue;
    TUser& t = targets.AddNew();
    CopyUser(*candidates[i], t, false);
    added.emplace_back(candidates[i], &t);
  }
  run.Report().UsersAdded += static_cast<int>(added.size());
  auto pairAdded = [&] {
    // Paired under the identifier the archive gave the user, so the pair
    // holds at the next run.
    for (auto& [s, t] : added) map.Pair(t->idUser(), s->idUser()).SetSyncTime(LaterOf(s->LastChanged(), t->LastChanged()));
  };
  // StoreWithRecords returns at once in a dry run, so the new pairs are made here in memory
  // instead.
  if (run.DryRun()) pairAdded();
  StoreWithRecords(
      run, changed || !added.empty(),
      [&] {
        for (int i = 0; i < targets.Count(); ++i)
          if (targets[i].Modified() || targets[i].idUser() == 0) targets[i].Store(true);
        pairAdded();
      },
      {&map});
  run.UsersChanged();
}

// ---------------------------------------------------------------------------
// Categories

void CopyCategory(const TCategory& s, TCategory& t, bool mayEdit) {
  if (!mayEdit) return;
  t.SetName(s.Name());
  t.SetColor(s.Color());
  t.SetIndex(s.Index());
}

namespace {

// Built-in categories pair by identifier, the others by name.
bool SameCategory(const TCategory& a, const TCategory& b) {
  // Below 100 both identifiers must be equal; at 100 and above both names must be equal; a
  // category below 100 never matches one at or above it. Example: 5 and 5 match, 120 and 130 both
  // named Work match, 5 and 120 never do.
  if (a.idCategory() < 100 && b.idCategory() < 100) return a.idCategory() == b.idCategory();
  if (a.idCategory() >= 100 && b.idCategory() >= 100) return a.Name() == b.Name();
  return false;
}

}  // namespace

void ArchiveCategories(TArchiveRun& run) {
  TCategoryList sources(run.Source()), targets(run.Target());
  const TCategoryTypes plain = TCategoryTypes(1) << ctCategory;
  sources.Load(plain);
  targets.Load(plain);
  TSyncInfoList& map = run.List(slCategories);
  for (int i = map.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = map[i];
    TCategory* s = sources.FindCategory(static_cast<int32_t>(r.idLocalRecord()));
    TCategory* t = targets.FindCategory(static_cast<int32_t>(r.idRecord()));
    // A kept pair must still pass SameCategory, so a renamed category of 100 or above loses its
    // pair here.
    if (!s || !t || !SameCategory(*t, *s)) run.DropRecord(map, r);
  }
  // The categories of old items are the ones the archive needs.
  std::unordered_set<int32_t> used;
  if (HasItemType(run.Options().ItemKinds, itTask)) {
    TTaskList& tasks = run.SourceTasks();
    // Only tasks that pass TaskArchivable contribute their category.
    for (int i = 0; i < tasks.Count(); ++i)
      if (TaskArchivable(tasks.Get(i), run.Options())) used.insert(tasks.Get(i).Category().idCategory());
  }
  if (HasItemType(run.Options().ItemKinds, itToDo)) AddOldToDoCategories(run, used);
  std::vector<TCategory*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (used.count(sources[i].idCategory()) && !map.FindLocal(sources[i].idCategory()))
      candidates.push_back(&sources[i]);
  std::vector<bool> taken(candidates.size(), false);
  for (int i = 0; i < targets.Count(); ++i) {
    TCategory& t = targets[i];
    // Already paired archive categories are skipped, and pairing copies no data, so a paired
    // category keeps its archive name and colour.
    if (map.FindRecord(t.idCategory())) continue;
    if (TCategory* s = TakeFromBack(candidates, taken, [&](const TCategory& c) { return SameCategory(t, c); }))
      map.Pair(t.idCategory(), s->idCategory()).SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
  }
  // A category the archive's user may not create gets no pair: its items
  // get no category there, instead of one that does not exist.
  const bool mayEdit = !run.Target().Rights().DenyEditCategory;
  std::vector<TCategory*> added;
  // Without the right the loop never runs, so the mayEdit passed to CopyCategory is always true
  // here and untaken candidates stay unpaired.
  for (size_t i = 0; i < candidates.size() && mayEdit; ++i) {
    if (taken[i]) continue;
    TCategory& t = targets.AddNew();
    CopyCategory(*candidates[i], t, mayEdit);
    // The sync time here is the new record's own LastChanged, not the later of both sides as in
    // the other pairings.
    map.Pair(t.idCategory(), candidates[i]->idCategory()).SetSyncTime(t.LastChanged());
    added.push_back(&t);
  }
  run.Report().CategoriesAdded += static_cast<int>(added.size());
  StoreWithRecords(
      run, !added.empty(),
      [&] {
        // Only added categories are stored; the pairs made above are written with the map, since
        // StoreWithRecords counts its changes when it lives in the archive.
        for (TCategory* t : added) t->Store(run.Target(), true);
      },
      {&map});
}

// ---------------------------------------------------------------------------
// Calendar accounts

void CopyAccount(const TAccount& s, TAccount& t) {
  // Account 1's name stays as each side has it; any other pair of accounts takes the source's
  // name, and position and collapsed state are copied for all.
  if (s.idAccount() != 1 && t.idAccount() != 1) t.SetName(s.Name());
  t.SetIndex(s.Index());
  t.SetCollapsed(s.Collapsed());
}

void ArchiveCalendarAccounts(TArchiveRun& run) {
  TAccountList sources(run.Source()), targets(run.Target());
  sources.Load();
  targets.Load();
  // pairs is the list this step cleans and updates; accounts is consulted to match unpaired
  // accounts and is also given every new pair.
  TSyncInfoList& pairs = run.List(slAccountPairs);
  TSyncInfoList& accounts = run.List(slCalendarAccounts);
  for (int i = pairs.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = pairs[i];
    if (!sources.FindAccount(static_cast<int32_t>(r.idLocalRecord())) ||
        !targets.FindAccount(static_cast<int32_t>(r.idRecord())))
      run.DropRecord(pairs, r);
  }
  std::vector<TAccount*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (!pairs.FindLocal(sources[i].idAccount())) candidates.push_back(&sources[i]);
  std::vector<bool> taken(candidates.size(), false);
  bool changed = false;
  auto copy = [&](const TAccount& s, TAccount& t) {
    CopyAccount(s, t);
    changed = changed || t.Modified() || t.UserDataModified();
  };
  for (int i = targets.Count() - 1; i >= 0; --i) {
    TAccount& t = targets[i];
    if (TSyncInfo* r = pairs.FindRecord(t.idAccount())) {
      TAccount* s = sources.FindAccount(static_cast<int32_t>(r->idLocalRecord()));
      if (!s) continue;
      // Accounts are never copied back into the source.
      if (t.LastChanged() > r->LastChanged()) {
        if (t.LastChanged() < s->LastChanged()) copy(*s, t);
      } else if (s->LastChanged() > r->LastChanged()) {
        copy(*s, t);
      } else {
        // Neither side changed: the pair keeps its time and is not marked changed.
        continue;
      }
      r->SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
      r->SetChanged();
    } else if (TAccount* s = TakeFromBack(candidates, taken, [&](const TAccount& c) {
                 // Account 1 matches only account 1; others match when the accounts list holds a
                 // record linking the two identifiers in either direction, or when both are 0.
                 return (t.idAccount() == 1 && c.idAccount() == 1) || accounts.FindIDs(t.idAccount(), c.idAccount());
               })) {
      if (s->LastChanged() > t.LastChanged()) copy(*s, t);
      pairs.Pair(t.idAccount(), s->idAccount()).SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
    }
  }
  int added = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (taken[i]) continue;
    // Identifiers 1 and below are never kept, so an unmatched source account 1 gets another
    // identifier from NewIntID(2), drawn again until no archive account has it.
    const TAccount& s = *candidates[i];
    // An identifier free in the archive: the source's own when it is.
    int32_t id = s.idAccount();
    while (id <= 1 || targets.FindAccount(id)) id = NewIntID(2);
    TAccount& t = targets.AddNew();
    t.SetidAccount(id);
    copy(s, t);
    pairs.Pair(id, s.idAccount()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    // Both lists get the pair under the identifier chosen above, so FindIDs on accounts can match
    // these two again.
    accounts.Pair(id, s.idAccount()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    ++added;
  }
  run.Report().AccountsAdded += added;
  StoreWithRecords(
      run, changed,
      [&] {
        for (int i = 0; i < targets.Count(); ++i)
          if (targets[i].Modified() || targets[i].UserDataModified()) targets[i].Store(true);
      },
      {&pairs, &accounts});
}

}  // namespace qelm
