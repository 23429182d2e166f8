#include "sync/todos.h"

#include <algorithm>
#include <functional>
#include <string>

#include "db/database.h"
#include "env/status.h"
#include "items/todo.h"
#include "sync/basefields.h"
#include "sync/refdata.h"
#include "sync/tasks.h"
#include "sync/attachments.h"

namespace qelm {
namespace {

// How deep each item lies in its tree (0 at the top), among the items of
// the list.
std::unordered_map<const TQELMItem*, int> Depths(TQELMItemList& list, const std::vector<TQELMItem*>& items) {
  std::unordered_map<const TQELMItem*, int> depth;
  for (TQELMItem* item : items) {
    int d = 0;
    std::unordered_set<int64_t> seen{item->idItem()};
    for (TQELMItem* p = list.FindItem(item->idParent()); p && seen.insert(p->idItem()).second;
         p = list.FindItem(p->idParent()))
      ++d;
    depth[item] = d;
  }
  return depth;
}

}  // namespace

// ---------------------------------------------------------------------------
// To-do lists

void CopyToDoList(TArchiveRun& run, const TTreeInfo& s, TTreeInfo& t) {
  if (t.ReadOnly()) return;
  t.SetName(s.Name());
  t.SetColor(s.Color());
  t.SetStatusReadOnly(s.StatusReadOnly());
  t.SetAccess(run.MapMask(s.ReadAccess(), dirToTarget));
}

void ArchiveToDoLists(TArchiveRun& run, TToDoList& sourceToDos) {
  TToDoListInfoList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  if (run.CheckCancelled()) return;
  TSyncInfoList& map = run.List(slToDoLists);
  std::unordered_set<int64_t> holding;
  for (int i = 0; i < sourceToDos.Count(); ++i) {
    const TToDo& t = sourceToDos.Get(i);
    if (ToDoArchivable(t.StartTime(), t.EndTime(), t.Completion(), t.LastChanged(), run.Options()))
      holding.insert(t.idList());
  }
  std::vector<TTreeInfo*> added = PairTreeRecords(
      run, sources, targets, map, holding, SameNameAndColour, [](const TTreeInfo&) { return true; },
      [&](const TTreeInfo& s, TTreeInfo& t) { CopyToDoList(run, s, t); });
  StoreWithRecords(
      run, !added.empty(),
      [&] {
        for (TTreeInfo* t : added) t->Store(true);
      },
      {&map});
}

void AddOldToDoCategories(TArchiveRun& run, std::unordered_set<int32_t>& used) {
  // Read before the to-do step loads its items: only what the cut-off needs.
  TSQL& q = run.Source().ExecReadSQL(
      "select Category,StartTime,EndTime,Completion,LastChanged from ToDoEditView where Status=0 and Category<>0");
  try {
    for (; !q.Eof(); q.Next()) {
      int completion = q.Fields(3).IsNull() ? -1 : q.Fields(3).AsInteger();
      if (ToDoArchivable(q.Fields(1).AsDateTime(), q.Fields(2).AsDateTime(), completion, q.Fields(4).AsDateTime(),
                         run.Options()))
        used.insert(q.Fields(0).AsInteger());
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
}

// ---------------------------------------------------------------------------
// To-dos

TToDoTransfer::TToDoTransfer() = default;
TToDoTransfer::~TToDoTransfer() = default;

TQELMItemList& TToDoTransfer::LoadSource(TArchiveRun& run) {
  FOptions = &run.Options();
  FSource = std::make_unique<TToDoList>(run.Source());
  // The run's stores carry dates as they are: an overdue floating to-do is
  // not moved to today by being copied or re-parented.
  FSource->SetKeepDueDates(true);
  FSource->LoadAll();
  return *FSource;
}

void TToDoTransfer::TransferReferences(TArchiveRun& run) {
  ArchiveToDoLists(run, *FSource);
  if (run.CheckCancelled()) return;
  FLists = &run.List(slToDoLists);
  FToDos = &run.List(slToDos);
  // The archive's field definitions are merged before its to-dos are read,
  // so that their values are read with the merged list.
  FTarget = std::make_unique<TToDoList>(run.Target());
  FTarget->SetKeepDueDates(true);
  CopyBaseFields(run, FSource->Fields(), FTarget->Fields(), run.List(slToDoFields));
}

TQELMItemList& TToDoTransfer::LoadTarget(TArchiveRun&) {
  FTarget->LoadAll();
  return *FTarget;
}

void TToDoTransfer::Order(TQELMItemList& list) { list.SortByLevel(false); }

bool TToDoTransfer::IsOld(const TQELMItem& item) const {
  const auto& t = static_cast<const TToDo&>(item);
  return ToDoArchivable(t.StartTime(), t.EndTime(), t.Completion(), t.LastChanged(), *FOptions);
}

void TToDoTransfer::TransferAttachments(TArchiveRun& run, TSyncInfoList& map) {
  ArchiveAttachments(run, itToDo, map, nullptr);
}

std::unordered_set<int64_t> TToDoTransfer::HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) {
  return HeldBackByAttachments(run, itToDo, leaving);
}

TKeptReason TToDoTransfer::KeptBack(TArchiveRun&, const TQELMItem& item) {
  if (!FChildrenMade) {
    for (int i = 0; i < FSource->Count(); ++i) {
      TToDo& t = FSource->Get(i);
      if (t.idParent() != 0 && t.idParent() != t.idItem()) FChildren[t.idParent()].push_back(&t);
    }
    FChildrenMade = true;
  }
  // A child that stays is lifted to the top, which its user must be able to
  // do.
  auto f = FChildren.find(item.idItem());
  if (f != FChildren.end())
    for (TToDo* child : f->second)
      if (child->ReadOnly()) return krReadOnly;
  return krReasonCount;
}

bool TToDoTransfer::Equal(const TQELMItem& target, const TQELMItem& source) const {
  const auto& t = static_cast<const TToDo&>(target);
  const auto& s = static_cast<const TToDo&>(source);
  return t.StartTime() == s.StartTime() && t.EndTime() == s.EndTime() && t.Title() == s.Title() &&
         FLists->FindIDs(t.idList(), s.idList()) && FToDos->FindIDs(t.idParent(), s.idParent());
}

size_t TToDoTransfer::MatchKey(const TQELMItem& item) const {
  const auto& t = static_cast<const TToDo&>(item);
  size_t h = std::hash<double>()(t.StartTime());
  h = HashCombine(h, std::hash<double>()(t.EndTime()));
  return HashCombine(h, std::hash<std::string>()(t.Title()));
}

const std::unordered_set<int64_t>& TToDoTransfer::RuleOwners(TDB& db) {
  auto f = FRuleOwners.find(&db);
  if (f != FRuleOwners.end()) return f->second;
  auto& owners = FRuleOwners[&db];
  TSQL& q = db.ExecReadSQL("select R.idTask from RepeatInfo R join ToDoEditView T on T.idToDo=R.idTask");
  try {
    for (; !q.Eof(); q.Next()) owners.insert(q.Fields(0).AsInt64());
  } catch (...) {
    q.Close();
    FRuleOwners.erase(&db);
    throw;
  }
  q.Close();
  return owners;
}

void TToDoTransfer::PrepareCopies(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  if (items.empty()) return;
  std::vector<TBaseTask*> tasks;
  std::vector<TToDo*> todos;
  tasks.reserve(items.size());
  todos.reserve(items.size());
  for (TQELMItem* i : items) {
    tasks.push_back(static_cast<TBaseTask*>(i));
    todos.push_back(static_cast<TToDo*>(i));
  }
  // Every reminder of the item, also those its user has dismissed: they
  // belong to the item, not to the user.
  TReminderList::LoadMany(tasks, true);
  TParticipantList::LoadMany(tasks);
  TToDoList::LoadAssignees(todos);
  RuleOwners(run.Source());
}

void TToDoTransfer::LoadDependants(TToDo& from) {
  std::vector<TBaseTask*> one{&from};
  TReminderList::LoadMany(one, true);
  TParticipantList::LoadMany(one);
  from.Assignees();
  // Read only where a row exists: most to-dos have no rule.
  if (!from.HasRepeatInfo() && RuleOwners(from.List().DB()).count(from.idItem())) from.RepeatInfo();
}

TQELMItem& TToDoTransfer::AddNewTarget(TQELMItemList& target) {
  TToDo& t = static_cast<TToDoList&>(target).AddNew();
  FNew.insert(&t);
  return t;
}

TCopyResult TToDoTransfer::Copy(TArchiveRun& run, TQELMItem& fromItem, TQELMItem& toItem, TDirection d) {
  auto& s = static_cast<TToDo&>(fromItem);
  auto& t = static_cast<TToDo&>(toItem);
  if (t.ReadOnly()) return crReadOnly;
  const bool isNew = FNew.count(&t) != 0;
  const int32_t ownList = t.idList();
  const bool hadRule = !isNew && RuleOwners(t.List().DB()).count(t.idItem());

  LoadDependants(s);
  // Values travel by field identifier (the merged definitions keep them).
  t.Assign(s, false);
  int32_t list = static_cast<int32_t>(MapID(*FLists, s.idList(), d));
  t.SetidList(list != 0 ? list : ownList);
  t.SetidParent(s.idParent() != 0 ? MapID(*FToDos, s.idParent(), d) : 0);
  t.SetAccess(run.MapMask(s.ReadAccess(), d));
  t.SetStatusReadOnly(s.StatusReadOnly());
  int32_t category = s.Category().idCategory();
  TSyncInfoList* categories = run.LoadedList(slCategories);
  t.Category().SetidCategory(category != 0 && categories ? static_cast<int32_t>(MapID(*categories, category, d))
                                                         : 0);
  std::vector<int64_t> assignees;
  if (!s.Assignees().empty()) {
    TSyncInfoList& contacts = run.List(slContacts);
    for (int64_t id : s.Assignees())
      if (int64_t mapped = MapID(contacts, id, d)) assignees.push_back(mapped);
  }
  t.SetAssignees(assignees);
  // A rule before 1927-05-18 is no rule.
  const bool hasRule = t.HasRepeatInfo() && t.RepeatInfo().StartDate() >= 10000;
  if (hadRule && !hasRule)
    FDropRule.insert(&t);
  else
    FDropRule.erase(&t);
  t.SetFollowUpID(s.FollowUpID() != 0 ? MapID(run.List(slMessages), s.FollowUpID(), d) : 0);
  t.SetCreated(s.Created());
  // The category's change time counts as the item's at the store.
  t.Category().SetLastChanged(s.LastChanged());
  t.SetLastChanged(s.LastChanged());
  if (isNew) LeaveEmptyListsUnwritten(t);
  return crCopied;
}

bool TToDoTransfer::StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  if (items.empty()) return true;
  TQELMItemList& list = items.front()->List();
  TDB& db = list.DB();
  // Parents before children: the database makes a child whose parent is
  // not there yet a top-level one.
  std::vector<TQELMItem*> order = items;
  auto depth = Depths(list, order);
  std::stable_sort(order.begin(), order.end(), [&](TQELMItem* a, TQELMItem* b) { return depth[a] < depth[b]; });
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; ++i) {
    auto& t = static_cast<TToDo&>(*order[i]);
    if (FDropRule.count(&t)) db.ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", t.idItem(), true);
    t.Store(true);
    FNew.erase(&t);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

std::function<void()> TToDoTransfer::SaveStoreState(const std::vector<TQELMItem*>& items) {
  return SaveItemStates(items, FNew, &TToDo::SaveToDoState, &TToDo::RestoreToDoState);
}

bool TToDoTransfer::RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                                     bool toTrash) {
  auto& list = static_cast<TToDoList&>(source);
  std::unordered_set<int64_t> leaving;
  for (TQELMItem* i : items) leaving.insert(i->idItem());
  // Children that stay are lifted to the top first: the database would
  // take them along to the trash, or delete them, with their parent. The
  // move is the run's, not the user's: the child keeps its last change.
  for (int i = 0; i < list.Count(); ++i) {
    TToDo& child = list.Get(i);
    if (child.idParent() == 0 || child.idParent() == child.idItem() || leaving.count(child.idItem()) ||
        !leaving.count(child.idParent()))
      continue;
    TDateTime changed = child.LastChanged();
    child.SetidParent(0);
    child.SetLastChanged(changed);
    child.Store(true);
    if (run.CheckCancelled()) return false;
  }
  // Children before their parents, each with the path it had.
  std::vector<TQELMItem*> order = items;
  auto depth = Depths(list, order);
  std::stable_sort(order.begin(), order.end(), [&](TQELMItem* a, TQELMItem* b) { return depth[a] > depth[b]; });
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; ++i) {
    list.DeleteItem(order[i], toTrash, true);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

}  // namespace qelm
