#pragma once
// Calendar tasks in the archive run: their calendars go first (paired by
// name within paired accounts), then the tasks through the common pattern.
// Series masters are handled before their occurrences, so an occurrence's
// copy can point to its master's copy; a master's copy carries the repeat
// rule, occurrences carry none. A task leaves only when its attachments
// are in the archive (those of a series are kept under its master).
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/transfer.h"

namespace qelm {

class TBaseTask;
class TCalendar;
class TTask;

// Pairs the calendars holding old tasks with the archive's calendars of
// the same name (in account 1 on both sides, or in paired accounts) and
// adds the missing ones; commits them with their mapping records.
void ArchiveCalendars(TArchiveRun& run);
// Copies a calendar into the archive (nothing when the copy is read-only).
void CopyCalendar(TArchiveRun& run, const TCalendar& s, TCalendar& t);

// Nothing to delete under a new copy: its empty reminder and participant
// lists need no rewrite at the store.
void LeaveEmptyListsUnwritten(TBaseTask& t);

// Saves the store flags of items (TItem::Save) and which of them are new;
// the result puts both back after a rollback (TItem::Restore).
template <typename TItem, typename TState>
std::function<void()> SaveItemStates(const std::vector<TQELMItem*>& items, std::unordered_set<const TQELMItem*>& isNew,
                                     TState (TItem::*save)() const, void (TItem::*restore)(const TState&)) {
  std::vector<std::pair<TItem*, TState>> saved;
  saved.reserve(items.size());
  for (TQELMItem* i : items) {
    auto* t = static_cast<TItem*>(i);
    saved.emplace_back(t, (t->*save)());
  }
  return [&isNew, restore, saved = std::move(saved), wasNew = isNew] {
    for (auto& [t, state] : saved) (t->*restore)(state);
    isNew = wasNew;
  };
}

class TTaskTransfer : public TKindTransfer {
 public:
  TTaskTransfer();
  ~TTaskTransfer() override;

  TItemType Kind() const override { return itTask; }
  int32_t ListCode() const override { return slTasks; }
  int StatusTextNo() const override { return 8019; }
  int ProgressSteps() const override { return 14; }

  TQELMItemList& LoadSource(TArchiveRun& run) override;
  void TransferReferences(TArchiveRun& run) override;
  TQELMItemList& LoadTarget(TArchiveRun& run) override;
  void Order(TQELMItemList& list) override;
  bool IsOld(const TQELMItem& item) const override;
  bool Equal(const TQELMItem& target, const TQELMItem& source) const override;
  size_t MatchKey(const TQELMItem& item) const override;
  void PrepareCopies(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  TQELMItem& AddNewTarget(TQELMItemList& target) override;
  TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) override;
  bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) override;
  void TransferAttachments(TArchiveRun& run, TSyncInfoList& map) override;
  std::unordered_set<int64_t> HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) override;
  bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                        bool toTrash) override;

 private:
  // What a copy of from needs loaded first: reminders, participants and,
  // for a series master, its rule.
  void LoadDependants(TTask& from);

  const TArchiveOptions* FOptions = nullptr;
  TSyncInfoList* FCalendars = nullptr;
  std::unique_ptr<TTaskList> FTarget;
  // Target items made by this run (not in the database before).
  std::unordered_set<const TQELMItem*> FNew;
  // Masters whose rule was read.
  std::unordered_set<const TQELMItem*> FRuleLoaded;
  // Copies that stopped being series masters: their rule row goes at the
  // store.
  std::unordered_set<const TQELMItem*> FDropRule;
};

}  // namespace qelm
