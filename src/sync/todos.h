#pragma once
// To-dos in the archive run: their to-do lists go first (paired by name
// and colour, the missing ones added), then the custom field definitions,
// then the to-dos through the common pattern, parents before children, so
// that a child's copy can point to its parent's copy. A copy carries its
// list, parent, assignees (through the contact pairs), field values, repeat
// rule and follow-up message (through the message pairs), each translated
// to the other side; what has no pair there is dropped from the copy.
//
// An old to-do leaves with its old children; a child that stays (not old,
// or kept) becomes a top-level to-do in the same source transaction, its
// last change untouched, so that nothing is left pointing to a parent in
// the trash and the database's cascade from parent to children takes
// nothing that is not archived. A parent with a child the user may not
// change stays. To-do lists stay in the source, emptied or not. A to-do's
// attachments follow its copy, and it leaves only with all of them copied
// (sync/attachments.h).
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/transfer.h"

namespace qelm {

class TToDo;
class TToDoList;
class TTreeInfo;

// Pairs the to-do lists holding old to-dos of sourceToDos with the
// archive's lists of the same name and colour and adds the missing ones;
// commits them with their mapping records (list code 11).
void ArchiveToDoLists(TArchiveRun& run, TToDoList& sourceToDos);
// Name, colour, read-only state and access (nothing when the archive's
// list is read-only).
void CopyToDoList(TArchiveRun& run, const TTreeInfo& s, TTreeInfo& t);

// Adds the categories of the source's old to-dos to used.
void AddOldToDoCategories(TArchiveRun& run, std::unordered_set<int32_t>& used);

class TToDoTransfer : public TKindTransfer {
 public:
  TToDoTransfer();
  ~TToDoTransfer() override;

  TItemType Kind() const override { return itToDo; }
  int32_t ListCode() const override { return slToDos; }
  int StatusTextNo() const override { return 8020; }
  int ProgressSteps() const override { return 15; }

  TQELMItemList& LoadSource(TArchiveRun& run) override;
  void TransferReferences(TArchiveRun& run) override;
  TQELMItemList& LoadTarget(TArchiveRun& run) override;
  void Order(TQELMItemList& list) override;
  bool IsOld(const TQELMItem& item) const override;
  void TransferAttachments(TArchiveRun& run, TSyncInfoList& map) override;
  std::unordered_set<int64_t> HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) override;
  TKeptReason KeptBack(TArchiveRun& run, const TQELMItem& item) override;
  bool Equal(const TQELMItem& target, const TQELMItem& source) const override;
  size_t MatchKey(const TQELMItem& item) const override;
  void PrepareCopies(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  TQELMItem& AddNewTarget(TQELMItemList& target) override;
  TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) override;
  bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) override;
  // The removed items leave the source list (and are freed).
  bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                        bool toTrash) override;

 private:
  // The identifiers of the to-dos of db that have a repeat-rule row (read
  // once per database and run).
  const std::unordered_set<int64_t>& RuleOwners(TDB& db);
  // What a copy of from needs loaded first: assignees, reminders,
  // participants and its rule.
  void LoadDependants(TToDo& from);

  const TArchiveOptions* FOptions = nullptr;
  std::unique_ptr<TToDoList> FSource, FTarget;
  TSyncInfoList* FLists = nullptr;
  TSyncInfoList* FToDos = nullptr;
  // Target items made by this run (not in the database before).
  std::unordered_set<const TQELMItem*> FNew;
  // Copies whose rule row goes at the store (their source has none).
  std::unordered_set<const TQELMItem*> FDropRule;
  std::unordered_map<const TDB*, std::unordered_set<int64_t>> FRuleOwners;
  // The source to-dos by parent (made on first use).
  std::unordered_map<int64_t, std::vector<TToDo*>> FChildren;
  bool FChildrenMade = false;
};

}  // namespace qelm
