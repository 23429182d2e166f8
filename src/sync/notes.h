#pragma once
// Notes in the archive run: note trees, note icons, notes and their tabs.
//
// Trees go first: the trees holding old notes are paired with the
// archive's trees of the same name and colour, or copied; trees are never
// updated once paired. Icons next: every custom icon of the source is
// paired with the archive icon of the same picture (by its full digest) or
// copied. Then the notes through the common pattern (parents before
// children; a note pairs weakly only with an archive note of the same
// title, tree, parent and creation time, so a later note of a used title
// becomes a new archive note), then the tabs of the paired notes (a tab
// pairs weakly only with an archive tab of the same name and text).
// Notes, tabs and icons go both ways: an archive copy edited later than its
// original is copied back into the source. A note's attachments follow its
// copy once the tabs are paired (an inline image's "cid:" then names the
// tab's copy), and a note leaves only with all of them copied.
//
// What is committed when: trees (with their pairs) and icons (with their
// pairs) each in one archive transaction (source icons updated before, in
// one source transaction); notes as the common pattern commits them; then
// the tabs copied back (one source transaction) and the tabs copied into
// the archive with their pairs (one archive transaction). A note leaves the
// source only when it and every tab it has are current in the archive; a
// Cancel or an error before that removes no note. Tab texts are read one
// tab at a time, when the tab is copied.
//
// Removal (one source transaction): children that stay are first moved to
// the top of their tree (stored, keeping their change time), then the old
// notes go (children before parents, to the trash or for good), then the
// trees they leave without any note row of any status (a tree's row takes
// the trashed notes with it for good, so a tree that still holds one
// stays).
//
// Main thread only; database errors propagate.
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/transfer.h"

namespace qelm {

class TNote;
class TNoteIcon;
class TNoteList;
class TNoteTab;
class TTreeInfo;

// The digest a note icon is paired by: MD5 of its stored picture, all 16
// bytes (empty for an icon without a picture).
std::string IconFingerprint(const std::string& picture);

// Pairs the source trees that hold old notes (of sourceNotes) with equal
// archive trees (same name and colour) or copies them; commits the new
// trees with their pairs.
void ArchiveNoteTrees(TArchiveRun& run, TNoteList& sourceNotes);
// A new archive tree from a source tree: name, colour, the read mask in the
// archive's users, created and changed times; account 1.
void CopyNoteTree(TArchiveRun& run, const TTreeInfo& from, TTreeInfo& to);
// Pairs every source icon with the archive's icon of the same picture (or,
// without a picture, of the same identifier), copies the rest, and
// brings paired icons up to date in both directions. Nothing is copied
// into a database whose user may not edit icons.
void ArchiveNoteIcons(TArchiveRun& run);
// The picture and change time (not the list position or last use).
void CopyNoteIcon(const TNoteIcon& from, TNoteIcon& to);

// Copies from over to in direction d (tree, parent and icon through their
// pairs, read mask through the users); to's tabs are left alone.
TCopyResult CopyNote(TArchiveRun& run, TNote& from, TNote& to, TDirection d);
// Copies a tab with its texts (the formatted one read now), anchors and
// masks over to; crReadOnly when to is stored and may not be changed.
// Writes nothing.
TCopyResult CopyNoteTab(TArchiveRun& run, TNoteTab& from, TNoteTab& to, TDirection d);

class TNoteTransfer : public TKindTransfer {
 public:
  TNoteTransfer();
  ~TNoteTransfer() override;

  TItemType Kind() const override { return itNote; }
  int32_t ListCode() const override { return slNotes; }
  int StatusTextNo() const override { return 8018; }
  int ProgressSteps() const override { return 22; }

  TQELMItemList& LoadSource(TArchiveRun& run) override;
  void TransferReferences(TArchiveRun& run) override;
  TQELMItemList& LoadTarget(TArchiveRun& run) override;
  void Order(TQELMItemList& list) override;
  bool IsOld(const TQELMItem& item) const override;
  void TransferAttachments(TArchiveRun& run, TSyncInfoList& map) override;
  std::unordered_set<int64_t> HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) override;
  bool Equal(const TQELMItem& target, const TQELMItem& source) const override;
  size_t MatchKey(const TQELMItem& item) const override;
  TQELMItem& AddNewTarget(TQELMItemList& target) override;
  TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) override;
  bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) override;
  bool TransferDependants(TArchiveRun& run) override;
  TKeptReason KeptBack(TArchiveRun& run, const TQELMItem& item) override;
  bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                        bool toTrash) override;

 private:
  const TArchiveOptions* FOptions = nullptr;
  TSyncInfoList* FTrees = nullptr;
  TSyncInfoList* FNotes = nullptr;
  std::unique_ptr<TNoteList> FSource, FTarget;
  // Target notes made by this run (not in the database before).
  std::unordered_set<const TQELMItem*> FNew;
  // Source notes that must stay, and why (a tab not copied).
  std::unordered_map<int64_t, TKeptReason> FKeptBack;
  // Source notes with a child that may not be moved.
  std::unordered_set<int64_t> FFixedChildren;
  bool FChildrenKnown = false;
};

// The note step of a run (with or without a target); false when the user
// cancelled.
bool ArchiveNotes(TArchiveRun& run);

// The tab pass of the note step: pairs and copies the tabs of the paired
// notes (see above); source notes whose tabs cannot all reach the archive
// are put into kept. False when the user cancelled.
bool TransferNoteTabs(TArchiveRun& run, TNoteList& sourceNotes, TNoteList& targetNotes,
                      const TArchiveOptions& options, std::unordered_map<int64_t, TKeptReason>& kept);

}  // namespace qelm
