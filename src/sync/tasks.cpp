#include "sync/tasks.h"

#include <functional>
#include <string>

#include "db/database.h"
#include "env/status.h"
#include "items/calendar.h"
#include "items/task.h"
#include "sync/attachments.h"

namespace qelm {

// ---------------------------------------------------------------------------
// Calendars

void CopyCalendar(TArchiveRun& run, const TCalendar& s, TCalendar& t) {
  if (t.ReadOnly()) return;
  t.Assign(s, false);
  if (s.idAccount() == 1)
    t.SetidAccount(1);
  else if (int64_t account = run.List(slCalendarAccounts).ToRecord(s.idAccount()))
    t.SetidAccount(static_cast<int32_t>(account));
  t.SetAccess(run.MapMask(s.ReadAccess(), dirToTarget));
  t.SetStatusReadOnly(s.StatusReadOnly());
  t.SetCreated(s.Created());
  t.SetLastChanged(s.LastChanged());
}

void ArchiveCalendars(TArchiveRun& run) {
  TCalendarList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  if (run.CheckCancelled()) return;
  TSyncInfoList& map = run.List(slCalendars);
  TSyncInfoList& accounts = run.List(slCalendarAccounts);
  std::unordered_set<int64_t> holding;
  TTaskList& tasks = run.SourceTasks();
  for (int i = 0; i < tasks.Count(); ++i)
    if (TaskArchivable(tasks.Get(i), run.Options())) holding.insert(tasks.Get(i).StoredidCalendar());
  std::vector<TCalendar*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (holding.count(sources.Get(i).idItem())) candidates.push_back(&sources.Get(i));
  std::vector<bool> taken(candidates.size(), false);
  std::vector<TCalendar*> touched;

  // Calendars pair by name every run; a pair made before is updated, never
  // added again.
  for (int i = 0; i < targets.Count(); ++i) {
    TCalendar& t = targets.Get(i);
    for (size_t k = candidates.size(); k-- > 0;) {
      TCalendar& s = *candidates[k];
      if (taken[k] || s.Name() != t.Name()) continue;
      if (!(t.idAccount() == 1 && s.idAccount() == 1) && !accounts.FindIDs(t.idAccount(), s.idAccount())) continue;
      taken[k] = true;
      TSyncInfo& record = map.Pair(t.idItem(), s.idItem());
      if (t.CanExport() && s.LastChanged() > t.LastChanged()) {
        CopyCalendar(run, s, t);
        if (t.Modified() || t.UserDataModified()) touched.push_back(&t);
      }
      if (record.IsNew() || record.Changed()) record.SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
      break;
    }
  }
  for (size_t k = 0; k < candidates.size(); ++k) {
    TCalendar& s = *candidates[k];
    if (taken[k] || !s.CanExport()) continue;
    TCalendar& t = targets.AddNew();
    CopyCalendar(run, s, t);
    map.Pair(t.idItem(), s.idItem()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    touched.push_back(&t);
    ++run.Report().CalendarsAdded;
  }
  if (run.DryRun()) return;
  TDB& archive = run.Target();
  bool mapInArchive = &map.DB() == &archive;
  if (!touched.empty() || (mapInArchive && map.HasChanges())) {
    auto mapState = map.SaveStoreState();
    run.StoreInTransaction(
        archive,
        [&] {
          for (TCalendar* t : touched) t->Store(true);
          if (mapInArchive) map.Store(false, true);
          return true;
        },
        [&] { map.RestoreStoreState(mapState); });
  }
  if (!mapInArchive) map.Store(false, false);
}

// ---------------------------------------------------------------------------
// Tasks

void LeaveEmptyListsUnwritten(TBaseTask& t) {
  if (t.HasReminderList() && t.Reminders().Count() == 0) t.Reminders().SetModified(false);
  if (t.Reminder().Time() == 0) t.Reminder().SetModified(false);
  if (t.HasParticipantList() && t.Participants().Count() == 0 && t.OrganizerEMail().empty())
    t.Participants().SetModified(false);
}

TTaskTransfer::TTaskTransfer() = default;
TTaskTransfer::~TTaskTransfer() = default;

TQELMItemList& TTaskTransfer::LoadSource(TArchiveRun& run) {
  FOptions = &run.Options();
  return run.SourceTasks();
}

void TTaskTransfer::TransferReferences(TArchiveRun& run) {
  ArchiveCalendars(run);
  FCalendars = &run.List(slCalendars);
}

TQELMItemList& TTaskTransfer::LoadTarget(TArchiveRun& run) {
  FTarget = std::make_unique<TTaskList>(run.Target());
  FTarget->LoadAll();
  return *FTarget;
}

void TTaskTransfer::Order(TQELMItemList& list) {
  // Each master, in list order, to the front: masters come first (the last
  // one first) and are handled before their occurrences.
  auto& tasks = static_cast<TTaskList&>(list);
  for (int i = 0; i < tasks.Count(); ++i)
    if (tasks.Get(i).IsSeriesMaster()) tasks.Move(i, 0);
}

bool TTaskTransfer::IsOld(const TQELMItem& item) const {
  return TaskArchivable(static_cast<const TTask&>(item), *FOptions);
}

void TTaskTransfer::TransferAttachments(TArchiveRun& run, TSyncInfoList& map) {
  ArchiveAttachments(run, itTask, map, nullptr);
}

std::unordered_set<int64_t> TTaskTransfer::HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) {
  // Only the rows a task owns go with it: the attachments of a series are
  // kept under its master, and a master that leaves before its last
  // occurrence hands them on to the occurrence.
  return HeldBackByAttachments(run, itTask, leaving);
}

bool TTaskTransfer::Equal(const TQELMItem& target, const TQELMItem& source) const {
  const auto& t = static_cast<const TTask&>(target);
  const auto& s = static_cast<const TTask&>(source);
  if (t.StartTime() != s.StartTime() || t.EndTime() != s.EndTime() || t.Title() != s.Title()) return false;
  int32_t tc = t.StoredidCalendar(), sc = s.StoredidCalendar();
  return (tc == 0 && sc == 0) || FCalendars->FindIDs(tc, sc);
}

size_t TTaskTransfer::MatchKey(const TQELMItem& item) const {
  const auto& t = static_cast<const TTask&>(item);
  size_t h = std::hash<double>()(t.StartTime());
  h = HashCombine(h, std::hash<double>()(t.EndTime()));
  return HashCombine(h, std::hash<std::string>()(t.Title()));
}

void TTaskTransfer::PrepareCopies(TArchiveRun&, const std::vector<TQELMItem*>& items) {
  std::vector<TBaseTask*> tasks;
  tasks.reserve(items.size());
  for (TQELMItem* i : items) tasks.push_back(static_cast<TBaseTask*>(i));
  TReminderList::LoadMany(tasks, true);
  TParticipantList::LoadMany(tasks);
}

void TTaskTransfer::LoadDependants(TTask& from) {
  std::vector<TBaseTask*> one{&from};
  // Every reminder of the item, also those its user has dismissed: they
  // belong to the item, not to the user.
  TReminderList::LoadMany(one, true);
  TParticipantList::LoadMany(one);
  if (from.IsSeriesMaster() && FRuleLoaded.insert(&from).second) from.RepeatInfo().Load();
}

TQELMItem& TTaskTransfer::AddNewTarget(TQELMItemList& target) {
  TTask& t = static_cast<TTaskList&>(target).AddNew();
  FNew.insert(&t);
  return t;
}

TCopyResult TTaskTransfer::Copy(TArchiveRun& run, TQELMItem& fromItem, TQELMItem& toItem, TDirection d) {
  auto& s = static_cast<TTask&>(fromItem);
  auto& t = static_cast<TTask&>(toItem);
  if (t.ReadOnly()) return crReadOnly;
  const bool isNew = FNew.count(&t) != 0;
  // A copy needs a calendar on its side; without a pair for the calendar
  // an existing item keeps its own, a new one cannot be made.
  int32_t calendar = static_cast<int32_t>(MapID(*FCalendars, s.StoredidCalendar(), d));
  if (calendar == 0 && isNew) {
    FNew.erase(&t);
    return crFailed;
  }
  if (calendar == 0) calendar = t.StoredidCalendar();
  const bool wasMaster = !isNew && t.IsSeriesMaster();

  LoadDependants(s);
  t.Assign(s, false);
  t.SetidCalendar(calendar);
  t.SetAccess(run.MapMask(s.ReadAccess(), d));
  t.SetStatusReadOnly(s.StatusReadOnly());
  int32_t category = s.Category().idCategory();
  TSyncInfoList* categories = run.LoadedList(slCategories);
  t.Category().SetidCategory(category != 0 && categories ? static_cast<int32_t>(MapID(*categories, category, d))
                                                         : 0);
  if (s.Repeating() != 0) {
    if (s.IsSeriesMaster()) {
      t.SetidParent(t.idItem());
    } else if (int64_t master = MapID(run.List(slTasks), s.idParent(), d)) {
      t.SetidParent(master);
    }
  }
  if (s.IsSeriesMaster()) {
    t.RepeatInfo().Assign(s.RepeatInfo());
    FDropRule.erase(&t);
  } else {
    if (t.HasRepeatInfo()) t.RepeatInfo().ClearRule();
    // The rule row of a former master goes with the store, not here: a
    // copy writes nothing itself.
    if (wasMaster) FDropRule.insert(&t);
  }
  t.SetRepeating(s.Repeating());
  t.SetCreated(s.Created());
  t.SetLastChanged(s.LastChanged());
  if (isNew) LeaveEmptyListsUnwritten(t);
  return crCopied;
}

bool TTaskTransfer::StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  if (items.empty()) return true;
  TDB& db = items.front()->List().DB();
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    auto& t = static_cast<TTask&>(*items[i]);
    // Only a series master holds a rule row.
    if (t.IsSeriesMaster() && t.HasRepeatInfo() && t.RepeatInfo().HasRule()) t.RepeatInfo().StoreInfo();
    if (FDropRule.count(&t)) db.ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", t.idItem(), true);
    t.Store(true);
    FNew.erase(&t);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

std::function<void()> TTaskTransfer::SaveStoreState(const std::vector<TQELMItem*>& items) {
  return SaveItemStates(items, FNew, &TBaseTask::SaveStoreState, &TBaseTask::RestoreStoreState);
}

bool TTaskTransfer::RemoveFromSource(TArchiveRun& run, TQELMItemList&, const std::vector<TQELMItem*>& items,
                                     bool toTrash) {
  // Occurrences before their masters: a master deleted alone hands its
  // series to the earliest occurrence still there.
  std::vector<TTask*> order;
  order.reserve(items.size());
  for (TQELMItem* i : items)
    if (!static_cast<TTask*>(i)->IsSeriesMaster()) order.push_back(static_cast<TTask*>(i));
  for (TQELMItem* i : items)
    if (static_cast<TTask*>(i)->IsSeriesMaster()) order.push_back(static_cast<TTask*>(i));
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; ++i) {
    // Removed for good at once when the action is not the trash: the trash
    // step in the same transaction would only write history rows that the
    // delete takes away again.
    DeleteTask(*order[i], dtmThisTask, toTrash, true);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

}  // namespace qelm
