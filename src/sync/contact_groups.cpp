// Contact groups after their contacts: paired once and kept paired, copied
// with their parents, gaining the copies of members archived later.
#include <unordered_set>

#include "db/database.h"
#include "env/status.h"
#include "items/contact.h"
#include "sync/contacts.h"
#include "sync/attachments.h"

namespace qelm {
namespace {

// A group has no age: its attachments follow its committed copy at every
// run.
bool ArchiveGroupAttachments(TArchiveRun& run, TSyncInfoList& map) {
  ArchiveAttachments(run, itContGroup, map, nullptr);
  return !run.CheckCancelled();
}

}  // namespace

bool ArchiveContactGroups(TArchiveRun& run, bool collected, TSyncInfoList& contactMap) {
  TContactList sources(run.Source(), true, collected), targets(run.Target(), true, collected);
  TSyncInfoList& fieldMap = run.List(slGroupFields);
  CopyContactFields(run, sources.Fields(), fieldMap, targets.Fields());
  StoreContactFields(run, targets.Fields(), fieldMap);
  if (run.CheckCancelled()) return false;
  StatusNextStep();
  TSyncInfoList& map = run.List(collected ? slMailGroups : slContactGroups);
  TSyncInfoList* accounts = run.LoadedList(slCalendarAccounts);
  // Groups of collected addresses hang under the mail account they were
  // collected for.
  TSyncInfoList* mailAccounts = collected ? &run.List(slMailAccounts) : nullptr;
  sources.LoadAll();
  sources.SortByLevel(false);

  // Groups holding a contact that has a copy, with their parents.
  std::unordered_set<const TQELMItem*> holding;
  for (int i = 0; i < sources.Count(); ++i) {
    auto& g = static_cast<TContactGroup&>(sources.Get(i));
    bool holds = false;
    for (int64_t id : g.Contacts()) holds = holds || contactMap.ToRecord(id) != 0;
    for (TQELMItem* p = holds ? &g : nullptr; p && holding.insert(p).second; p = sources.FindItem(p->idParent()))
      if (p->idParent() == 0 || p->idParent() == p->idItem()) break;
  }
  bool anyPaired = false;
  for (int i = 0; i < map.Count() && !anyPaired; ++i) anyPaired = sources.FindItem(map[i].idLocalRecord()) != nullptr;
  if (holding.empty() && !anyPaired) return !run.CheckCancelled();
  targets.LoadAll();
  targets.SortByLevel(false);

  // A pair whose archive group is gone while the source group lives goes:
  // the group is copied again when it holds a copied contact.
  for (int i = map.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = map[i];
    if (sources.FindItem(r.idLocalRecord()) && !targets.FindItem(r.idRecord())) run.DropRecord(map, r);
  }
  std::vector<TContact*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (holding.count(&sources.Get(i)) && !map.FindLocal(sources.Get(i).idItem())) candidates.push_back(&sources.Get(i));
  std::vector<bool> taken(candidates.size(), false);
  for (int i = 0; i < targets.Count(); ++i) {
    TContact& t = targets.Get(i);
    if (map.FindRecord(t.idItem())) continue;
    for (size_t k = candidates.size(); k-- > 0;) {
      if (taken[k] || !SameContact(t, *candidates[k], accounts)) continue;
      taken[k] = true;
      map.Pair(t.idItem(), candidates[k]->idItem()).SetSyncTime(t.LastChanged());
      break;
    }
    if (run.CheckCancelled()) return false;
  }
  StatusNextStep();

  std::vector<TContact*> touched;
  std::unordered_map<const TQELMItem*, TFieldReminders> reminders;
  std::unordered_set<const TQELMItem*> isNew;
  auto parentOf = [&](const TContact& s) -> int64_t {
    if (s.idParent() == 0) return 0;
    if (int64_t p = map.ToRecord(s.idParent())) return p;
    if (mailAccounts) return mailAccounts->ToRecord(s.idParent());
    return 0;
  };
  // Members join, never leave: the archive keeps the members archived
  // before, which have left the source.
  auto addMembers = [&](TContactGroup& s, TContactGroup& t) {
    for (int64_t id : s.Contacts())
      if (int64_t copy = contactMap.ToRecord(id)) t.AddContact(copy);
  };
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (taken[k]) continue;
    auto& s = static_cast<TContactGroup&>(*candidates[k]);
    auto& t = static_cast<TContactGroup&>(targets.AddNew());
    addMembers(s, t);
    TFieldReminders r;
    if (CopyContact(run, s, t, dirToTarget, fieldMap, r) != crCopied) {
      targets.Delete(targets.IndexOfItem(&t));
      continue;
    }
    t.SetidParent(parentOf(s));
    map.Pair(t.idItem(), s.idItem()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    if (!r.empty()) reminders[&t] = std::move(r);
    isNew.insert(&t);
    touched.push_back(&t);
    if (run.CheckCancelled()) return false;
  }
  // Paired groups: a newer source group is copied over its archive group
  // (which keeps its members); every one gains its new members.
  for (int i = 0; i < map.Count(); ++i) {
    TSyncInfo& rec = map[i];
    auto* s = static_cast<TContactGroup*>(sources.FindItem(rec.idLocalRecord()));
    auto* t = static_cast<TContactGroup*>(targets.FindItem(rec.idRecord()));
    if (!s || !t || isNew.count(t) || t->ReadOnly()) continue;
    bool changed = false;
    if (s->LastChanged() > rec.LastChanged() && s->LastChanged() > t->LastChanged()) {
      TFieldReminders r;
      if (CopyContact(run, *s, *t, dirToTarget, fieldMap, r) == crCopied) {
        t->SetidParent(parentOf(*s));
        if (!r.empty()) reminders[t] = std::move(r);
        changed = true;
      }
    }
    size_t before = t->Contacts().size();
    addMembers(*s, *t);
    changed = changed || t->Contacts().size() != before;
    if (changed) {
      rec.SetSyncTime(LaterOf(s->LastChanged(), t->LastChanged()));
      rec.SetChanged();
      touched.push_back(t);
    }
    if (run.CheckCancelled()) return false;
  }
  StatusNextStep();
  if (run.DryRun()) return ArchiveGroupAttachments(run, map);

  TDB& archive = run.Target();
  bool mapInArchive = &map.DB() == &archive;
  if (!touched.empty() || (mapInArchive && map.HasChanges())) {
    std::vector<std::pair<TContact*, TContact::TStoreState>> saved;
    for (TContact* t : touched) saved.emplace_back(t, t->SaveStoreState());
    auto mapState = map.SaveStoreState();
    bool stored = run.StoreInTransaction(
        archive,
        [&] {
          for (size_t i = 0; i < touched.size(); ++i) {
            TContact* t = touched[i];
            t->Store(true);
            if (auto r = reminders.find(t); r != reminders.end())
              StoreFieldReminders(archive, t->idItem(), r->second, isNew.count(t) != 0);
            StatusProgress(static_cast<int>(i + 1), static_cast<int>(touched.size()));
            if (run.CheckCancelled()) return false;
          }
          if (mapInArchive) map.Store(true, true);
          return !run.CheckCancelled();
        },
        [&] {
          for (auto& [t, state] : saved) t->RestoreStoreState(state);
          map.RestoreStoreState(mapState);
        });
    if (!stored) return false;
  }
  if (!mapInArchive) map.Store(true, false);
  return !run.CheckCancelled() && ArchiveGroupAttachments(run, map);
}

}  // namespace qelm
