#include "sync/notes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "crypto/hash.h"
#include "db/database.h"
#include "env/status.h"
#include "items/note.h"
#include "items/noteicon.h"
#include "sync/attachments.h"
#include "sync/refdata.h"

namespace qelm {
namespace {

// Two times read from the database are one stored value when they differ
// by less than a millisecond (the column keeps 1/10 ms).
constexpr TDateTime kSameTime = 1.0 / kMSecsPerDay;

}  // namespace

std::string IconFingerprint(const std::string& picture) {
  if (picture.empty()) return {};
  THash_MD5 md5;
  md5.Init();
  md5.Calc(picture.data(), picture.size());
  md5.Done();
  return std::string(reinterpret_cast<const char*>(md5.DigestKey()), md5.DigestKeySize());
}

// ---------------------------------------------------------------------------
// Trees

void CopyNoteTree(TArchiveRun& run, const TTreeInfo& from, TTreeInfo& to) {
  if (to.ReadOnly()) return;
  to.Assign(from, false);
  to.SetidAccount(1);
  to.SetAccess(run.MapMask(from.ReadAccess(), dirToTarget));
  to.SetStatusReadOnly(from.StatusReadOnly());
  to.SetCreated(from.Created());
  to.SetLastChanged(from.LastChanged());
}

void ArchiveNoteTrees(TArchiveRun& run, TNoteList& sourceNotes) {
  TNoteTreeInfoList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  if (run.CheckCancelled()) return;
  TSyncInfoList& map = run.List(slNoteTrees);
  std::unordered_set<int64_t> holding;
  for (int i = 0; i < sourceNotes.Count(); ++i)
    if (IsArchivable(&sourceNotes.Get(i), itNote, run.Options())) holding.insert(sourceNotes.Get(i).idTree());
  std::vector<TTreeInfo*> added = PairTreeRecords(
      run, sources, targets, map, holding, SameNameAndColour, [](const TTreeInfo& s) { return s.CanExport(); },
      [&](const TTreeInfo& s, TTreeInfo& t) { CopyNoteTree(run, s, t); });
  StoreWithRecords(
      run, !added.empty(),
      [&] {
        for (TTreeInfo* t : added) t->Store(true);
      },
      {&map});
}

// ---------------------------------------------------------------------------
// Icons

void CopyNoteIcon(const TNoteIcon& from, TNoteIcon& to) {
  to.SetIcon(from.Icon());
  to.SetLastChanged(from.LastChanged());
}

void ArchiveNoteIcons(TArchiveRun& run) {
  TNoteIconList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  if (run.CheckCancelled()) return;
  TSyncInfoList& map = run.List(slNoteIcons);
  for (int i = map.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = map[i];
    if (!sources.FindIcon(static_cast<int32_t>(r.idLocalRecord())) || !targets.FindIcon(static_cast<int32_t>(r.idRecord())))
      run.DropRecord(map, r);
  }
  std::vector<TNoteIcon*> candidates;
  std::vector<std::string> prints;
  for (int i = 0; i < sources.Count(); ++i)
    if (!map.FindLocal(sources[i].idNoteIcon())) {
      candidates.push_back(&sources[i]);
      prints.push_back(IconFingerprint(sources[i].Icon()));
    }
  std::vector<bool> taken(candidates.size(), false);
  bool sourceChanged = false, targetChanged = false;
  // Copies the newer of a pair over the older; false when the older side's
  // user may not edit icons.
  auto copy = [&](TNoteIcon& s, TNoteIcon& t, bool toTarget) {
    TNoteIcon& from = toTarget ? s : t;
    TNoteIcon& to = toTarget ? t : s;
    if (!to.List().CanEdit()) return false;
    CopyNoteIcon(from, to);
    (toTarget ? targetChanged : sourceChanged) = true;
    return true;
  };
  for (int i = 0; i < targets.Count(); ++i) {
    TNoteIcon& t = targets[i];
    if (TSyncInfo* record = map.FindRecord(t.idNoteIcon())) {
      TNoteIcon* s = sources.FindIcon(static_cast<int32_t>(record->idLocalRecord()));
      if (!s) continue;
      TDateTime since = record->LastChanged();
      bool targetNewer = t.LastChanged() > since, sourceNewer = s->LastChanged() > since;
      if (!targetNewer && !sourceNewer) continue;
      bool toTarget = targetNewer && sourceNewer ? s->LastChanged() > t.LastChanged() : sourceNewer;
      if (copy(*s, t, toTarget)) {
        record->SetChanged();
        record->SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
      }
      continue;
    }
    const std::string print = IconFingerprint(t.Icon());
    for (size_t k = candidates.size(); k-- > 0;) {
      if (taken[k]) continue;
      bool same = print.empty() ? candidates[k]->Icon().empty() && candidates[k]->idNoteIcon() == t.idNoteIcon()
                                : prints[k] == print;
      if (!same) continue;
      taken[k] = true;
      TNoteIcon& s = *candidates[k];
      if (std::fabs(s.LastChanged() - t.LastChanged()) >= kSameTime) copy(s, t, s.LastChanged() > t.LastChanged());
      map.Pair(t.idNoteIcon(), s.idNoteIcon()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
      break;
    }
  }
  if (targets.CanEdit())
    for (size_t k = 0; k < candidates.size(); ++k) {
      if (taken[k]) continue;
      TNoteIcon& t = targets.AddNew();
      CopyNoteIcon(*candidates[k], t);
      map.Pair(t.idNoteIcon(), candidates[k]->idNoteIcon()).SetSyncTime(candidates[k]->LastChanged());
      targetChanged = true;
    }
  if (run.DryRun()) return;
  if (sourceChanged)
    run.StoreInTransaction(
        run.Source(),
        [&] {
          sources.Store(true);
          return true;
        },
        [] {});
  StoreWithRecords(run, targetChanged, [&] { targets.Store(true); }, {&map});
}

// ---------------------------------------------------------------------------
// Notes

TCopyResult CopyNote(TArchiveRun& run, TNote& from, TNote& to, TDirection d) {
  if (to.ReadOnly()) return crReadOnly;
  int32_t tree = to.idTree();
  if (TSyncInfoList* trees = run.LoadedList(slNoteTrees))
    if (int64_t other = MapID(*trees, from.idTree(), d)) tree = static_cast<int32_t>(other);
  if (tree == 0) return crFailed;
  // The note's own content; its tabs are copied on their own.
  to.Assign(from, false);
  to.SetidTree(tree);
  int64_t parent = 0;
  if (from.idParent() != 0)
    if (int64_t other = MapID(run.List(slNotes), from.idParent(), d); other && to.List().FindItem(other))
      parent = other;
  to.SetidParent(parent);
  to.SetAccess(run.MapMask(from.ReadAccess(), d));
  to.SetStatusReadOnly(from.StatusReadOnly());
  // Built-in icons are the same on both sides; a custom one through its
  // pair.
  int32_t icon = from.IconIndex();
  if (icon >= kFirstUserNoteIcon) {
    TSyncInfoList* icons = run.LoadedList(slNoteIcons);
    icon = icons ? static_cast<int32_t>(MapID(*icons, icon, d)) : 0;
  }
  to.SetIconIndex(icon);
  to.SetIndex(from.Index());
  to.SetCreated(from.Created());
  to.SetLastChanged(from.LastChanged());
  return crCopied;
}

TNoteTransfer::TNoteTransfer() = default;
TNoteTransfer::~TNoteTransfer() = default;

TQELMItemList& TNoteTransfer::LoadSource(TArchiveRun& run) {
  FOptions = &run.Options();
  FSource = std::make_unique<TNoteList>(run.Source());
  FSource->LoadAll();
  FSource->SortByLevel(false);
  return *FSource;
}

void TNoteTransfer::TransferReferences(TArchiveRun& run) {
  ArchiveNoteTrees(run, *FSource);
  FTrees = &run.List(slNoteTrees);
  if (run.CheckCancelled()) return;
  ArchiveNoteIcons(run);
}

TQELMItemList& TNoteTransfer::LoadTarget(TArchiveRun& run) {
  FTarget = std::make_unique<TNoteList>(run.Target());
  FTarget->LoadAll();
  FNotes = &run.List(slNotes);
  return *FTarget;
}

void TNoteTransfer::Order(TQELMItemList& list) { list.SortByLevel(false); }

bool TNoteTransfer::IsOld(const TQELMItem& item) const { return IsArchivable(&item, itNote, *FOptions); }

void TNoteTransfer::TransferAttachments(TArchiveRun& run, TSyncInfoList& map) {
  // An inline image names the tab it shows on: its copy names the tab's
  // copy, paired by the tab step before.
  ArchiveAttachments(run, itNote, map, &run.List(slNoteTabs));
}

std::unordered_set<int64_t> TNoteTransfer::HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) {
  return HeldBackByAttachments(run, itNote, leaving);
}

bool TNoteTransfer::Equal(const TQELMItem& target, const TQELMItem& source) const {
  const auto& t = static_cast<const TNote&>(target);
  const auto& s = static_cast<const TNote&>(source);
  // A copy keeps the creation time of its original: a later note that only
  // shares the title (every new note starts as "New note") is another note.
  if (t.Title() != s.Title() || std::fabs(t.Created() - s.Created()) >= kSameTime) return false;
  return FTrees->FindIDs(t.idTree(), s.idTree()) && FNotes->FindIDs(t.idParent(), s.idParent());
}

size_t TNoteTransfer::MatchKey(const TQELMItem& item) const {
  return std::hash<std::string>()(static_cast<const TNote&>(item).Title());
}

TQELMItem& TNoteTransfer::AddNewTarget(TQELMItemList& target) {
  // Without the list's default tree: a copy always names its tree, and
  // finding the default could write one.
  TQELMItem& t = static_cast<TNoteList&>(target).AddNewItem();
  FNew.insert(&t);
  return t;
}

TCopyResult TNoteTransfer::Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) {
  auto& t = static_cast<TNote&>(to);
  if (FNew.count(&t) && MapID(*FTrees, static_cast<TNote&>(from).idTree(), d) == 0) {
    FNew.erase(&t);
    return crFailed;
  }
  return CopyNote(run, static_cast<TNote&>(from), t, d);
}

bool TNoteTransfer::StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  // Parents before children: the database puts a note whose parent it
  // cannot see yet at the top of its tree.
  std::vector<std::pair<int, TQELMItem*>> order;
  order.reserve(items.size());
  for (TQELMItem* i : items) order.emplace_back(i->Level(), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; ++i) {
    order[i].second->Store(true);
    FNew.erase(order[i].second);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

std::function<void()> TNoteTransfer::SaveStoreState(const std::vector<TQELMItem*>& items) {
  std::vector<std::pair<TQELMItem*, TQELMItem::TStoreFlags>> saved;
  saved.reserve(items.size());
  for (TQELMItem* i : items) saved.emplace_back(i, i->StoreFlags());
  std::unordered_set<const TQELMItem*> isNew = FNew;
  return [this, saved = std::move(saved), isNew = std::move(isNew)] {
    for (auto& [item, flags] : saved) item->RestoreStoreFlags(flags);
    FNew = isNew;
  };
}

bool TNoteTransfer::TransferDependants(TArchiveRun& run) {
  if (!FTarget) return true;
  return TransferNoteTabs(run, *FSource, *FTarget, *FOptions, FKeptBack);
}

TKeptReason TNoteTransfer::KeptBack(TArchiveRun&, const TQELMItem& item) {
  if (auto f = FKeptBack.find(item.idItem()); f != FKeptBack.end()) return f->second;
  if (!FChildrenKnown) {
    // Moving a note in its tree needs the right to change it and every
    // note below it. A note above one that may not be changed would take
    // that one with it, so it stays.
    FChildrenKnown = true;
    for (int i = 0; i < FSource->Count(); ++i) {
      TNote& n = FSource->Get(i);
      if (!n.ReadOnly()) continue;
      int guard = 0;
      for (TQELMItem* p = n.Parent(); p && guard < 1000; p = p->Parent(), ++guard)
        if (!FFixedChildren.insert(p->idItem()).second) break;
    }
  }
  return FFixedChildren.count(item.idItem()) ? krReadOnly : krReasonCount;
}

bool TNoteTransfer::RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                                     bool toTrash) {
  auto& notes = static_cast<TNoteList&>(source);
  TDB& db = run.Source();
  std::unordered_set<int64_t> leaving;
  std::unordered_set<int32_t> trees;
  std::vector<std::pair<int, TNote*>> order;
  for (TQELMItem* i : items) {
    auto* n = static_cast<TNote*>(i);
    leaving.insert(n->idItem());
    trees.insert(n->idTree());
    order.emplace_back(n->Level(), n);
  }
  // Children that stay move to the top of their tree, stored before their
  // parent goes: the database would take them along otherwise. They keep
  // their change time; the move is not an edit of theirs.
  for (int i = 0; i < notes.Count(); ++i) {
    TNote& n = notes.Get(i);
    if (leaving.count(n.idItem()) || n.idParent() == 0 || !leaving.count(n.idParent())) continue;
    TDateTime changed = n.LastChanged();
    n.SetidParent(0);
    n.SetLastChanged(changed);
    n.Store(true);
  }
  if (run.CheckCancelled()) return false;
  // Children before parents.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; ++i) {
    notes.DeleteItem(order[i].second, toTrash, true);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  // A tree goes only when no note row of any status names it any more:
  // deleting its row would delete the trashed notes for good.
  std::string empty;
  for (int32_t tree : trees) {
    TSQL& q = db.PrepareWriteSQL(1, "select first 1 idNote from NoteEditView where idNoteTree=:P0");
    q.Params(0).SetInteger(tree);
    q.ExecQuery();
    bool holds = !q.Eof();
    q.Close();
    if (holds) continue;
    if (!empty.empty()) empty += ',';
    empty += std::to_string(tree);
  }
  if (!empty.empty()) {
    TNoteTreeInfoList list(db);
    list.Load(empty);
    list.DeleteItems(empty, false, true);
  }
  return true;
}

bool ArchiveNotes(TArchiveRun& run) {
  TNoteTransfer transfer;
  return TransferKind(run, transfer);
}

}  // namespace qelm
