#include "commands/dupereview.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/contact.h"
#include "items/item.h"
#include "items/itemsql.h"
#include "mail/mailaccount.h"
#include "mail/message.h"
#include "items/note.h"
#include "items/password.h"
#include "items/task.h"
#include "items/todo.h"

namespace qelm {

namespace {

// Deletions are committed in batches: one transaction per item would cost
// more than the deletes themselves.
constexpr int kDeleteBatch = 256;

// The item type a filter entry shows of the trash; itAttachment (never a
// duplicate) for entries that show no trash item.
TItemType TrashTypeOfFilter(int entry) {
  switch (entry) {
    case 1: return itTask;
    case 2: return itToDo;
    case 3: return itNote;
    case 4: return itContact;
    case 6: return itPassEntry;
    default: return itAttachment;
  }
}

// A line per field with a value (names from the field list, secrets masked),
// the groups, then the notes field under its own heading.
template <typename TItem>
std::string FieldsDetails(TItem& item, int32_t notesField, int32_t skipField, int groupsText) {
  const auto& fields = item.Fields();
  std::string out;
  for (int i = 0; i < fields.EnabledCount(); ++i) {
    const auto& f = fields.Get(i);
    if (f.idField() == notesField || f.idField() == skipField) continue;
    std::string value = Trim(item.GetField(i));
    if (value.empty()) continue;
    if (IsMasked(f)) value = "********";
    out += f.GetName() + ": " + value + "\n";
  }
  const std::string& groups = item.GroupNames();
  if (!groups.empty()) out += LangText(groupsText) + ": " + groups + "\n";
  std::string notes = item.GetFieldByID(notesField);
  if (!notes.empty()) out += LangText(123) + ": \n" + notes;
  return out;
}

}  // namespace

TDupeReview::TDupeReview(TDupeSearch& search) : FSearch(&search) {
  const auto& records = search.Records;
  FChecked.assign(records.size(), 0);
  FCheckable.assign(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    TQELMItem* item = search.Lists ? search.Lists->Find(records[i].idItem, records[i].Kind == dkTrash) : nullptr;
    FCheckable[i] = item && !item->ReadOnly();
    FChecked[i] = FCheckable[i] && records[i].IsDuplicate;
  }
  Fill();
}

TDupeReview::~TDupeReview() = default;

void TDupeReview::SetFilter(int entry) {
  FFilter = entry >= 0 && entry < kDupeFilterCount ? entry : 0;
  Fill();
}

void TDupeReview::Fill() {
  FRows.clear();
  const auto& records = FSearch->Records;
  int group = -1;  // the current group row
  int32_t groupKind = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    const TDupeRecord& r = records[i];
    if (group < 0 || r.Kind != groupKind) {
      // A group with no row shown (a filter that leaves nothing of the
      // trash) is not shown either.
      if (group >= 0 && group == RowCount() - 1) FRows.pop_back();
      group = -1;
      groupKind = r.Kind;
      if (FFilter == 0 || FFilter == r.Kind + 1 || r.Kind == dkTrash) {
        FRows.push_back({true, r.Kind, -1});
        group = RowCount() - 1;
      }
    }
    if (group < 0) continue;
    if (!FSearch->Lists || !FSearch->Lists->Find(r.idItem, r.Kind == dkTrash)) continue;
    if (r.Kind == dkTrash && FFilter != 0 && ItemTypeOfID(r.idItem) != TrashTypeOfFilter(FFilter)) continue;
    FRows.push_back({false, r.Kind, static_cast<int>(i)});
  }
  if (group >= 0 && group == RowCount() - 1) FRows.pop_back();
}

const TDupeRecord& TDupeReview::Record(int row) const { return FSearch->Records[FRows[row].Record]; }

TQELMItem* TDupeReview::Item(int row) const {
  if (FRows[row].Group) return nullptr;
  const TDupeRecord& r = Record(row);
  return FSearch->Lists->Find(r.idItem, r.Kind == dkTrash);
}

bool TDupeReview::IsHead(int row) const { return !FRows[row].Group && !Record(row).IsDuplicate; }

bool TDupeReview::Checkable(int row) const { return !FRows[row].Group && FCheckable[FRows[row].Record]; }

bool TDupeReview::Checked(int row) const { return !FRows[row].Group && FChecked[FRows[row].Record]; }

void TDupeReview::SetChecked(int row, bool checked) {
  if (Checkable(row)) FChecked[FRows[row].Record] = checked;
}

void TDupeReview::CheckAll() {
  for (int i = 0; i < RowCount(); ++i) SetChecked(i, true);
}

void TDupeReview::UncheckAll() {
  for (int i = 0; i < RowCount(); ++i) SetChecked(i, false);
}

void TDupeReview::InvertChecks() {
  for (int i = 0; i < RowCount(); ++i) SetChecked(i, !Checked(i));
}

int TDupeReview::CheckedCount() const {
  int n = 0;
  for (int i = 0; i < RowCount(); ++i) n += Checked(i);
  return n;
}

bool TDupeReview::SomeGroupAllChecked() const {
  // Rows of one group follow each other, its head first.
  int64_t head = 0;
  bool all = false;
  for (int i = 0; i <= RowCount(); ++i) {
    bool boundary = i == RowCount() || FRows[i].Group || Record(i).idHead != head;
    if (boundary) {
      if (head != 0 && all) return true;
      head = 0;
      if (i == RowCount() || FRows[i].Group) continue;
      head = Record(i).idHead;
      all = true;
    }
    all = all && Checked(i);
  }
  return false;
}

std::string TDupeReview::SubjectText(int row) const {
  TQELMItem* item = Item(row);
  if (!item) return std::string();
  if (auto* task = dynamic_cast<TBaseTask*>(item)) return task->Title();
  return item->Subject();
}

TDateTime TDupeReview::CreatedTime(int row) const {
  TQELMItem* item = Item(row);
  if (!item) return 0;
  if (auto* message = dynamic_cast<TMessage*>(item)) return message->CreatedLocal();
  return item->Created();
}

std::string TDupeReview::DetailsText(int row) const {
  TQELMItem* item = Item(row);
  if (!item) return std::string();
  std::string text;
  if (auto* note = dynamic_cast<TNote*>(item)) {
    if (note->Tabs().Empty()) note->LoadTabs(false);
    text = note->Path() + "\n" + note->FullText();
  } else if (auto* todo = dynamic_cast<TToDo*>(item)) {
    text = todo->Path() + "\n" + todo->FullText();
  } else if (auto* contact = dynamic_cast<TContact*>(item)) {
    text = FieldsDetails(*contact, 99, 99, 232);
  } else if (auto* entry = dynamic_cast<TPassEntry*>(item)) {
    text = FieldsDetails(*entry, 899, 804, 233);
  } else if (auto* message = dynamic_cast<TMessage*>(item)) {
    // A hint or a preview must not fail on one damaged message: it says
    // why there is nothing to show.
    try {
      text = message->FullText();
    } catch (const EMessageContentError& e) {
      text = e.what();
    }
  } else {
    text = item->FullText();
  }
  // Item texts break lines with CR LF; a plain text shows each as one break.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return Trim(out);
}

std::string HintText(const std::string& details) {
  std::string text = Trim(details);
  // Characters, not bytes: a cut never splits one.
  size_t chars = 0, cut = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == 997) cut = i;
    if (++chars > 1000) {
      std::string head = text.substr(0, cut);
      while (!head.empty() && static_cast<unsigned char>(head.back()) <= ' ') head.pop_back();
      return head + "...";
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// Deleting

int64_t TDupeReview::ChildrenTarget(const TDupeRecord& record, const TQELMItem& item) const {
  bool deleted = record.Kind == dkTrash;
  bool headStays = record.idHead != record.idItem && FSearch->Lists->Find(record.idHead, deleted) &&
                   !std::binary_search(FDeleting.begin(), FDeleting.end(), record.idHead);
  return headStays ? record.idHead : item.idParent();
}

void TDupeReview::MoveChildren(TQELMItem& item, int64_t target) {
  const TItemKindInfo& info = KindInfo(item.ItemType());
  if (!info.ParentColumn || !HasItemType(kTreeKinds, item.ItemType())) return;
  // Every child row, loaded or not, live or in the trash.
  TDB& db = FSearch->Lists->DB();
  TSQL& move = db.PrepareWriteSQL(1, std::string("update ") + info.EditView + " set " + info.ParentColumn +
                                         "=:P0,LastChanged=current_timestamp where " + info.ParentColumn + "=:P1");
  move.Params(0).SetInt64(target);
  move.Params(1).SetInt64(item.idItem());
  move.ExecQuery();
  for (bool inTrash : {false, true}) {
    TQELMItemList* list = FSearch->Lists->Loaded(item.ItemType(), inTrash);
    if (!list) continue;
    for (int i = 0; i < list->Count(); ++i) {
      TQELMItem& child = list->Get(i);
      if (&child == &item || child.idParent() != item.idItem()) continue;
      bool modified = child.Modified();
      child.SetidParent(target);
      child.SetModified(modified);
    }
  }
}

int TDupeReview::DeleteTask(TQELMItem& item, bool toTrash) {
  auto& task = static_cast<TTask&>(item);
  TQELMItemList& list = item.List();
  const int64_t id = task.idItem();
  if (task.IsSeriesMaster() && !std::binary_search(FKeptParents.begin(), FKeptParents.end(), id)) {
    // Whole only when nothing of the series stays: every row of it (in the
    // database, not only those loaded; in the trash too, which a deletion
    // for good would take along) is being deleted.
    int64_t rows = list.DB().ReadFieldAsInt64("select count(*) from TaskEditView where idParent=:P0", id);
    int64_t checked = 0;
    for (bool deleted : {false, true})
      if (TQELMItemList* tasks = FSearch->Lists->Loaded(itTask, deleted))
        for (int i = 0; i < tasks->Count(); ++i)
          if (tasks->Get(i).idParent() == id &&
              std::binary_search(FDeleting.begin(), FDeleting.end(), tasks->Get(i).idItem()))
            ++checked;
    if (checked == rows) {
      qelm::DeleteTask(task, dtmSeries, toTrash, true);
      int removed = 0;
      for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Get(i).idParent() == id) {
          list.Delete(i);
          ++removed;
        }
      // For good, the rows in the trash went too.
      if (TQELMItemList* trash = FSearch->Lists->Loaded(itTask, true); trash && !toTrash)
        for (int i = trash->Count() - 1; i >= 0; --i)
          if (trash->Get(i).idParent() == id) {
            trash->Delete(i);
            ++removed;
          }
      return removed;
    }
  }
  qelm::DeleteTask(task, dtmThisTask, toTrash, true);
  list.Delete(list.IndexOfItem(&item));
  return 1;
}

int TDupeReview::DeleteTrashedMaster(TQELMItem& item) {
  // The database deletes every row of a series with its master, whatever
  // their status: the rows that stay get a master of their own first.
  auto& task = static_cast<TTask&>(item);
  TDB& db = item.List().DB();
  const int64_t id = task.idItem();
  int64_t next = 0;
  TSQL& q = db.PrepareWriteSQL(1, "select idTask from TaskEditView where idParent=:P0 and idTask<>:P0 order by StartTime");
  q.Params(0).SetInt64(id);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    int64_t occurrence = q.Fields(0).AsInt64();
    if (!std::binary_search(FDeleting.begin(), FDeleting.end(), occurrence)) {
      next = occurrence;
      break;
    }
  }
  q.Close();
  if (next != 0) {
    HandSeriesTo(db, id, next, "update TaskEditView set idParent=:P0 where idParent=:P1 and idTask<>:P1");
    for (bool deleted : {false, true})
      if (auto* tasks = dynamic_cast<TTaskList*>(FSearch->Lists->Loaded(itTask, deleted)))
        tasks->SeriesMasterMoved(id, next);
  }
  TQELMItemList& list = item.List();
  list.DeleteItem(&item, false, true);
  // Without a successor every occurrence was being deleted and went with
  // the master.
  int removed = 1;
  for (bool deleted : {false, true})
    if (TQELMItemList* tasks = FSearch->Lists->Loaded(itTask, deleted))
      for (int i = tasks->Count() - 1; i >= 0; --i)
        if (tasks->Get(i).idParent() == id) {
          tasks->Delete(i);
          ++removed;
        }
  return removed;
}

int TDupeReview::MoveToDeletedItems(TMessage& message) {
  if (!FAccounts) {
    auto accounts = std::make_unique<TMailAccountList>(FSearch->Lists->DB());
    accounts->LoadAll();
    accounts->LoadFolders();
    FAccounts = std::move(accounts);
  }
  const int32_t target = FAccounts->DeletedItemsFolder(message.idAccount());
  if (target == 0 || message.idFolder() == target) return 0;
  // The store writes by update-then-insert: a message another program
  // deleted since the search would come back as a row without content.
  if (!RowExists(FSearch->Lists->DB(), "select idMessage from MessageView where idMessage=:P0", message.idItem()))
    return 0;
  const int32_t from = message.idFolder();
  message.SetidFolder(target);
  try {
    message.Store(true);  // the row's metadata; the content stays as stored
  } catch (...) {
    message.SetidFolder(from);
    throw;
  }
  // Out of the live list, as an item sent to the trash: its row leaves the
  // review.
  TQELMItemList& list = message.List();
  list.Delete(list.IndexOfItem(&message));
  return 1;
}

int TDupeReview::DeleteOne(const TDupeRecord& record, TQELMItem& item, bool toTrash) {
  const bool inTrash = record.Kind == dkTrash;
  MoveChildren(item, ChildrenTarget(record, item));
  TQELMItemList& list = item.List();
  // An item in the trash leaves it for good (the list's delete binds the
  // identifier and also drops the item's link rows).
  if (!inTrash && item.ItemType() == itTask) return DeleteTask(item, toTrash);
  if (toTrash && item.ItemType() == itMessage) return MoveToDeletedItems(static_cast<TMessage&>(item));
  if (inTrash && item.ItemType() == itTask && static_cast<TTask&>(item).IsSeriesMaster())
    return DeleteTrashedMaster(item);
  int before = list.Count();
  list.DeleteItem(&item, toTrash && !inTrash, true);
  return before - list.Count();
}

TDupeDeletion TDupeReview::DeleteChecked(bool toTrash) {
  TDupeDeletion result;
  if (!FSearch->Lists) return result;
  TDB& db = FSearch->Lists->DB();
  // Repeat rules belong to series masters only.
  db.ExecWriteSQL(1, "delete from RepeatInfo where idTask = any(select idTask from Tasks where idTask != idParent)",
                  false);
  StatusShow(std::string(), 1, true);
  TStatusCloser closeStatus;
  StatusText(LangText(8049));
  FKeptParents = FSearch->KeptTaskParents;
  std::sort(FKeptParents.begin(), FKeptParents.end());
  FDeleting.clear();
  for (int i = 0; i < RowCount(); ++i)
    if (Checked(i)) FDeleting.push_back(Record(i).idItem);
  std::sort(FDeleting.begin(), FDeleting.end());

  int inBatch = 0;
  try {
    for (int i = RowCount() - 1; i >= 0; --i) {
      StatusProgress(RowCount() - 1 - i, RowCount());
      if (StatusCancelled()) {
        result.Cancelled = true;
        break;
      }
      if (!Checked(i)) continue;
      TQELMItem* item = Item(i);
      if (!item || item->ReadOnly()) continue;
      if (!db.InTransaction(1)) db.StartTransaction(1);
      result.Deleted += DeleteOne(Record(i), *item, toTrash);
      if (++inBatch == kDeleteBatch) {
        db.CommitTransaction(1);
        inBatch = 0;
      }
    }
    if (db.InTransaction(1)) db.CommitTransaction(1);
  } catch (...) {
    // A failed statement changed nothing; what the items before it did
    // stays.
    try {
      if (db.InTransaction(1)) db.CommitTransaction(1);
    } catch (...) {
      db.RollbackTransaction(1);
    }
    FDeleting.clear();
    throw;
  }
  FDeleting.clear();
  // Rows of items that are gone stay out of the shown list.
  Fill();
  return result;
}

}  // namespace qelm
