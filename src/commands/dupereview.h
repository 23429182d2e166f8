#pragma once
// The review of a duplicate search, for every front: the rows (a group row
// per run of one kind, an item row per record whose item is there), their
// check boxes, the kind filter, the details text of an item, and the
// deletion of the checked items.
//
// Rows hold record numbers, which name (kind, identifier); the items are
// looked up in the search's lists when needed, so an item a deletion freed
// is never touched. A row whose item is read-only cannot be checked.
// Changing the filter keeps every record's check state.
//
// Main thread only. The search (and its lists) must outlive the review.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "sync/dupes.h"

namespace qelm {

class TMailAccountList;
class TMessage;
class TQELMItem;

// The filter entries: all kinds, then tasks, to-dos, notes, contacts, mail,
// password entries (entry k shows records of kind k - 1, and of the trash
// the items of that kind).
inline constexpr int kDupeFilterCount = 7;

struct TReviewRow {
  bool Group = false;
  int32_t Kind = 0;  // the group's kind (TDupeKind)
  int Record = -1;   // item rows: the record's position in the search
};

struct TDupeDeletion {
  int Deleted = 0;  // items that left the database (or went to the trash)
  bool Cancelled = false;
};

class TDupeReview {
 public:
  explicit TDupeReview(TDupeSearch& search);
  ~TDupeReview();
  TDupeReview(const TDupeReview&) = delete;
  TDupeReview& operator=(const TDupeReview&) = delete;

  TDupeSearch& Search() const { return *FSearch; }

  // Shows the rows of filter entry 0..6 (others: 0).
  void SetFilter(int entry);
  int Filter() const { return FFilter; }

  int RowCount() const { return static_cast<int>(FRows.size()); }
  const TReviewRow& Row(int row) const { return FRows[row]; }
  bool IsGroup(int row) const { return FRows[row].Group; }
  const TDupeRecord& Record(int row) const;
  // The item of an item row; nullptr for group rows and items gone.
  TQELMItem* Item(int row) const;
  // The first item of its group (the one kept by default).
  bool IsHead(int row) const;
  bool Checkable(int row) const;
  bool Checked(int row) const;
  // Ignored for group rows and rows that cannot be checked.
  void SetChecked(int row, bool checked);
  // Every shown item row.
  void CheckAll();
  void UncheckAll();
  void InvertChecks();
  int CheckedCount() const;
  // Some shown group has every one of its item rows checked (nothing of it
  // would be kept): the front asks before deleting.
  bool SomeGroupAllChecked() const;

  // The subject column: a task's title, another item's subject; empty for
  // group rows and items gone.
  std::string SubjectText(int row) const;
  // The item's creation time in local time, as every time shown (a
  // message keeps its "Date" in UTC); 0 for group rows and items gone.
  TDateTime CreatedTime(int row) const;
  // The item's details as plain text: for a note or a to-do its path, a
  // line break and its text (a note's tabs are read first); for a task its
  // text; for a contact or password entry a line per field with a value
  // (secrets masked), its groups and its notes; for a message its full
  // text (the reason, when its stored content cannot be read). Trimmed.
  std::string DetailsText(int row) const;

  // Deletes the items of the checked shown rows, the last row first, to the
  // trash or for good (items of trash groups always for good). A message
  // goes "to the trash" by moving into its account's deleted-items folder
  // (an account with global folders: the global one); only its folder is
  // written, never its content. A message with no such folder, or already
  // in it, stays where it is and is not counted. Children of
  // a deleted note move under the kept item of its group, or under its own
  // parent when that goes too; a series is deleted whole only when every
  // live occurrence is checked and no occurrence outside the groups keeps
  // it, else the checked task alone (its next occurrence takes over the
  // series). Also removes the repeat rules that only series masters may
  // have. Progress in its own status window (text 8049); Cancel stops after
  // the current item. What was deleted is committed also when an error
  // ends the walk (the error propagates).
  TDupeDeletion DeleteChecked(bool toTrash);

 private:
  void Fill();
  int64_t ChildrenTarget(const TDupeRecord& record, const TQELMItem& item) const;
  int DeleteOne(const TDupeRecord& record, TQELMItem& item, bool toTrash);
  int DeleteTask(TQELMItem& item, bool toTrash);
  int DeleteTrashedMaster(TQELMItem& item);
  void MoveChildren(TQELMItem& item, int64_t target);
  int MoveToDeletedItems(TMessage& message);

  TDupeSearch* FSearch;
  int FFilter = 0;
  std::vector<TReviewRow> FRows;
  std::vector<char> FChecked;    // per record
  std::vector<char> FCheckable;  // per record
  // During DeleteChecked: the identifiers of the rows to delete.
  std::vector<int64_t> FDeleting;
  std::vector<int64_t> FKeptParents;  // sorted
  // The mail accounts with their folders, read at the first message moved
  // to its deleted-items folder.
  std::unique_ptr<TMailAccountList> FAccounts;
};

// A details text cut for a hint: at most 1000 characters (UTF-8), else
// the first 997 without trailing blanks and "...".
std::string HintText(const std::string& details);

}  // namespace qelm
