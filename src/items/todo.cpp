// To-dos: their fields, rules, rows and copies.
#include "items/todo.h"

#include <algorithm>
#include <cmath>

#include "base/dateformat.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "items/assignees.h"
#include "items/attachment.h"
#include "items/fieldsdata.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// Texts longer than this many bytes are split when stored: the first 2000 go to the Text column
// and the rest to the Text2 blob, so a 2500-byte text stores 2000 plus 500 bytes.
constexpr size_t kTextHeadBytes = 2000;

// The whole part of a TDateTime is the day and the fraction the time of day, so Trunc gives that
// day's midnight and HasTime is true for 45000.5 but false for 45000 or 0.
TDateTime Trunc(TDateTime v) { return std::floor(v); }
bool HasTime(TDateTime v) { return v != Trunc(v); }

}  // namespace

TToDo::TToDo(TQELMItemList& list) : TBaseTask(list, itToDo) {}

// Assumes the owning list is a TToDoList; every to-do is expected to be created by one.
TToDoList& TToDo::ToDoList() const { return static_cast<TToDoList&>(*FList); }

// ---------------------------------------------------------------------------
// Setters

void TToDo::SetidList(int32_t value) {
  if (NetworkReadOnly() || value == FidList) return;
  // DoBeforeChange runs before the field changes and Changed after it, the same bracket the other
  // setters use.
  DoBeforeChange();
  FidList = value;
  // A to-do is as visible as its list.
  SetAccess(ToDoList().ListAccess(value));
  SetStatusReadOnly(false);
  Changed();
}

void TToDo::SetidParent(int64_t value) {
  TBaseTask::SetidParent(value);
  // The base setter may refuse the new parent; only when FidParent really took the value does the
  // to-do follow the parent into its list, and only if that parent is loaded and is not this
  // to-do.
  if (FidParent != value) return;
  if (auto* parent = dynamic_cast<TToDo*>(FList->FindItem(value)); parent && parent != this)
    SetidList(parent->FidList);
}

void TToDo::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  FUserDataModified = true;
}

void TToDo::SetShowInSchedule(bool value) {
  if (NetworkReadOnly() || value == FShowInSchedule) return;
  // Switching on needs a start or an end; switching off is always allowed.
  if (value && FStartTime == 0 && FEndTime == 0) return;
  DoBeforeChange();
  FShowInSchedule = value;
  Changed();
}

void TToDo::SetFloating(bool value) {
  if (NetworkReadOnly() || value == FFloating) return;
  if (value && FEndTime == 0) return;
  DoBeforeChange();
  FFloating = value;
  Changed();
  // Runs after Changed so an overdue due date moves as soon as floating is turned on.
  ApplyFloat();
}

void TToDo::SetFollowUpID(int64_t value) {
  if (NetworkReadOnly() || value == FFollowUpID) return;
  FFollowUpID = value;
  Changed();
}

TDateTime TToDo::DueDate() const {
  // An end without a time is the midnight after the due day, so end 45001 gives due 45000; a timed
  // end such as 45000.75, or 0, is returned unchanged.
  if (FEndTime == 0 || HasTime(FEndTime)) return FEndTime;
  return FEndTime - 1;
}

// The inverse of DueDate: due 45000 is stored as end 45001, while a timed 45000.75 is stored as it
// is.
void TToDo::SetDueDate(TDateTime value) { SetEndTime(value != 0 && !HasTime(value) ? value + 1 : value); }

// A to-do with no start and no end counts as all-day, since 0 has no time part.
bool TToDo::AllDay() const { return !HasTime(FStartTime) && !HasTime(FEndTime); }

void TToDo::SetAllDay(bool value) {
  // Only switching on does anything; false never adds times back.
  if (!value || AllDay()) return;
  SetStartTime(Trunc(FStartTime));
  // The end becomes the midnight after its own day: 45000.75 gives 45001, and a missing end stays
  // 0.
  SetEndTime(FEndTime == 0 ? 0 : Trunc(FEndTime) + 1);
}

TDateTime TToDo::CalendarStartTime() const {
  if (!FShowInSchedule) return 0;
  if (FStartTime != 0) return FStartTime;
  // Without a start the entry begins at the due day's midnight: a timed end 45000.75 gives 45000,
  // and a whole-day end 45001 also gives 45000.
  return HasTime(FEndTime) ? Trunc(FEndTime) : FEndTime - 1;
}

TDateTime TToDo::CalendarEndTime() const {
  if (!FShowInSchedule) return 0;
  if (FEndTime != 0) return FEndTime;
  // Without an end the entry runs to the midnight after the start's day: start 45000.3 gives
  // 45001.
  return Trunc(FStartTime) + 1;
}

void TToDo::SetStartTime(TDateTime value) {
  if (NetworkReadOnly() || value == FStartTime) return;
  // With neither time left the to-do cannot stay in the schedule.
  if (value == 0 && FEndTime == 0) FShowInSchedule = false;
  TBaseTask::SetStartTime(value);
  // A whole-day end is pushed to at least the midnight after the start's day, written straight to
  // FEndTime: start 45003.4 with end 45001 gives end 45004.
  if (FEndTime != 0 && FStartTime != 0 && !HasTime(FEndTime)) FEndTime = std::max(FEndTime, Trunc(FStartTime) + 1);
}

void TToDo::SetEndTime(TDateTime value) {
  if (NetworkReadOnly() || value == FEndTime) return;
  // Clearing the end also stops floating, which needs an end, and leaves the schedule when no
  // start is left.
  if (value == 0) {
    if (FStartTime == 0) FShowInSchedule = false;
    FFloating = false;
  } else if (FStartTime != 0) {
    // The end is never before the start: with start 45000.5, a timed end 45000.25 becomes 45000.5
    // and a whole-day end 45000 becomes 45001.
    value = HasTime(value) ? std::max(value, FStartTime) : std::max(value, Trunc(FStartTime) + 1);
  }
  TBaseTask::SetEndTime(value);
}

void TToDo::SetCompletion(int value) {
  TBaseTask::SetCompletion(value);
  // Checked after the base setter has applied the value; StoreRows clears the flag again after
  // each store.
  if (FCompletion == 100 && value >= 100) FSetCompleted = true;
}

void TToDo::ApplyFloat() {
  if (ToDoList().KeepDueDates()) return;
  // Only open floating to-dos with an end move, and only when the list does not keep due dates.
  if (!FFloating || FCompletion >= 100 || FEndTime == 0) return;
  TDateTime today = Today(), due = DueDate();
  // The to-do is overdue only when today is past the due day; on the due day itself nothing moves.
  if (today <= Trunc(due)) return;
  if (FStartTime != 0) {
    // Start and end shift by the same whole days, keeping the duration: due 45000 (end 45001) seen
    // on 45003 shifts both by 3, so the end becomes 45004.
    TDateTime days = today - Trunc(due);
    TDateTime start = FStartTime + days, end = FEndTime + days;
    // The end first, so that the start is never moved past it.
    SetEndTime(end);
    SetStartTime(start);
  } else {
    // The due time of day is kept: due 45000.75 seen on 45003 becomes 45003.75, and a whole-day
    // due 45000 becomes 45003 (end 45004).
    SetDueDate(today + (due - Trunc(due)));
  }
}

// ---------------------------------------------------------------------------
// Assignees

void TToDo::LoadAssignees() {
  std::vector<int64_t> ids;
  FAssignedNames.clear();
  // An unstored to-do has no rows, so it gets an empty set that still counts as loaded.
  if (FIsStored) {
    TSQL& q = DB().PrepareReadSQL(
        "select A.idContact,Subject from Assignees A left join ContactEditView C on A.idContact=C.idContact where "
        "A.idTask=:P0 and Status=0");
    q.Params(0).SetInt64(FidItem);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) {
      ids.push_back(q.Fields(0).AsInt64());
      // Names are joined with ", " in the order the rows come.
      if (!FAssignedNames.empty()) FAssignedNames += ", ";
      FAssignedNames += q.Fields(1).AsUTF8String();
    }
    q.Close();
  }
  // Marks the set loaded, so later calls to Assignees and AssignedNames do not query again.
  FAssignees.SetLoaded(std::move(ids));
}

void TToDo::SetLoadedAssignees(std::vector<int64_t> ids, std::string names) {
  FAssignedNames = std::move(names);
  FAssignees.SetLoaded(std::move(ids));
}

const std::vector<int64_t>& TToDo::Assignees() {
  if (!FAssignees.Loaded()) LoadAssignees();
  return FAssignees.IDs();
}

const std::string& TToDo::AssignedNames() {
  if (!FAssignees.Loaded()) LoadAssignees();
  return FAssignedNames;
}

void TToDo::SetAssignees(const std::vector<int64_t>& ids) {
  if (NetworkReadOnly()) return;
  // Loads the current set first, so the change is compared with the stored assignees and Changed
  // runs only when the member list reports a difference.
  Assignees();
  if (FAssignees.Set(ids)) Changed();
}

void TToDo::AddAssignee(int64_t idContact) {
  if (NetworkReadOnly()) return;
  Assignees();
  if (FAssignees.Add(idContact)) Changed();
}

void TToDo::DeleteAssignee(int64_t idContact) {
  if (NetworkReadOnly()) return;
  Assignees();
  if (FAssignees.Remove(idContact)) Changed();
}

TToDoRepeatInfo& TToDo::RepeatInfo() {
  if (!FRepeatInfo) {
    FRepeatInfo = std::make_unique<TToDoRepeatInfo>(this);
    // The rule is cleared first, so an unstored to-do gets an empty rule and a stored one reads
    // its own.
    FRepeatInfo->ClearRule();
    if (FIsStored) FRepeatInfo->Load();
  }
  return *FRepeatInfo;
}

int TToDo::ItemCount() {
  int n = 0;
  for (int i = 0; i < FList->Count(); ++i)
    if (FList->Get(i).idParent() == FidItem && &FList->Get(i) != this) ++n;
  return n;
}

TToDo& TToDo::Items(int index) {
  for (int i = 0; i < FList->Count(); ++i) {
    TQELMItem& it = FList->Get(i);
    // index counts down past each matching child; asking past the last child throws out_of_range.
    if (it.idParent() == FidItem && &it != this && index-- == 0) return static_cast<TToDo&>(it);
  }
  throw std::out_of_range("No such child to-do");
}

// ---------------------------------------------------------------------------
// Rows

void TToDo::LoadRecord(TSQL& sql) {
  // Columns come in a fixed order: 0 to 19, 20 as the second text part read with 6, 21 to 25, and
  // the reminder fields in the last 7 columns.
  SetidItem(sql.Fields(0).AsInt64());
  FidParent = sql.Fields(1).AsInt64();
  FParent = nullptr;
  FidList = sql.Fields(2).AsInteger();
  FCreated = sql.Fields(3).AsDateTime();
  FLastChanged = sql.Fields(4).AsDateTime();
  FSubjectHTML = CleanTitle(sql.Fields(5).AsUTF8String());
  FSubject = PlainOfTagged(FSubjectHTML);
  ReadText(sql, 6, 20);
  FStartTime = sql.Fields(7).AsDateTime();
  FEndTime = sql.Fields(8).AsDateTime();
  FLocation = sql.Fields(9).AsUTF8String();
  FPriority = static_cast<int8_t>(sql.Fields(10).AsInteger());
  // A null completion loads as -1, which FullText leaves out.
  FCompletion = static_cast<int8_t>(sql.Fields(11).IsNull() ? -1 : sql.Fields(11).AsInteger());
  FCompleted = sql.Fields(12).AsDateTime();
  {
    // The category's change callback is detached while it is set, so loading neither fires it nor
    // leaves the category modified.
    auto saved = std::move(FCategory->OnChanged);
    FCategory->SetidCategory(sql.Fields(13).AsInteger());
    FCategory->SetModified(false);
    FCategory->OnChanged = std::move(saved);
  }
  FExpanded = sql.Fields(14).AsInteger() == 1;
  FIndex = sql.Fields(15).AsInteger();
  FShowInSchedule = sql.Fields(16).AsInteger() == 1;
  FidEditor = sql.Fields(17).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(18).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(19).AsInt64());
  FTags = sql.Fields(21).AsUTF8String();
  DecodeFieldValues(ReadFieldsData(sql, 22, 23), TaskList().Fields(), kToDoFieldsFormat, FFields, FFieldsHTML,
                    FFieldsKept);
  FFloating = sql.Fields(24).AsInteger() == 1;
  FFollowUpID = sql.Fields(25).AsInt64();
  FReminder->LoadFromRow(sql, sql.FieldCount() - 7);
  LoadedFromRow();
  // Assignees, repeat rule and the completed flag belong to the old row; they are dropped so the
  // lazy getters read them again.
  FAssignees.Forget();
  FAssignedNames.clear();
  FSetCompleted = false;
  FRepeatInfo.reset();
}

TToDo::TToDoState TToDo::SaveToDoState() const {
  return {SaveStoreState(), FSetCompleted, FAssignees.SaveState(), FidList};
}

void TToDo::RestoreToDoState(const TToDoState& s) {
  RestoreStoreState(s.Task);
  FSetCompleted = s.SetCompleted;
  FAssignees.RestoreState(s.Assignees);
  // A default list made inside the rolled back transaction is gone again.
  FidList = s.idList;
}

void TToDo::Store(bool inTransaction) {
  // Runs before the modified check, so a due date moved by floating marks the to-do changed and
  // gets stored.
  ApplyFloat();
  bool remindersModified = FReminders ? FReminders->Modified() : FReminder->Modified();
  bool participantsModified = FParticipants && FParticipants->Modified();
  bool attachmentsModified = FAttachments && FAttachments->AnyModified();
  // Nothing is written when no part of the to-do is modified.
  if (!FModified && !FCategory->Modified() && !FAssignees.Modified() && !remindersModified && !participantsModified &&
      !FUserDataModified && !attachmentsModified)
    return;
  // Taken before the default list is filled in, so a failed store puts idList back to 0.
  TToDoState saved = SaveToDoState();
  // The default list is made before the transaction when the store has one
  // of its own (the list does not keep one made inside a caller's).
  if (FidList == 0) FidList = ToDoList().DefaultidList();
  // Read here because StoreRows sets FIsStored.
  bool insert = !IsStored();
  try {
    StoreRows(inTransaction, insert);
  } catch (...) {
    RestoreToDoState(saved);
    throw;
  }
}

void TToDo::StoreRows(bool inTransaction, bool insert) {
  TDB& db = DB();
  // Without a caller's transaction the store opens write transaction 1 itself and commits it at
  // the end; an exception skips that commit.
  if (!inTransaction) db.StartTransaction(1);
  // A category change alone also rewrites the whole row.
  bool rowModified = FModified || FCategory->Modified();
  if (rowModified) {
    FModified = true;
    DoStore();
    // The row's LastChanged never falls behind a later category change.
    if (FCategory->Modified() && FCategory->LastChanged() > FLastChanged) FLastChanged = FCategory->LastChanged();
    TSQL& q = db.PrepareWriteSQL(
        1, insert ? "insert into ToDoEditView (idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,"
                    "Location,Priority,Completion,Completed,Category,ShowInSch,ReadAccess,WriteAccess,Text2,Tags,"
                    "FieldsData,FieldsData2,Floating,FollowUpID,idToDo) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,"
                    ":P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,:P21,:P22)"
                  : "update ToDoEditView set idParent=:P0,idList=:P1,Created=:P2,LastChanged=:P3,Title=:P4,Text=:P5,"
                    "StartTime=:P6,EndTime=:P7,Location=:P8,Priority=:P9,Completion=:P10,Completed=:P11,"
                    "Category=:P12,ShowInSch=:P13,ReadAccess=:P14,WriteAccess=:P15,Text2=:P16,Tags=:P17,"
                    "FieldsData=:P18,FieldsData2=:P19,Floating=:P20,FollowUpID=:P21 where idToDo=:P22");
    // Links are collapsed before the row is bound: that may add link rows.
    std::string title = StoredSubjectHTML();
    std::string stored = CollapseLinks(FTextHTML);
    std::string data = EncodeFieldValues(TaskList().Fields(), kToDoFieldsFormat, FFields, FFieldsHTML, FFieldsKept,
                                         [this](const std::string& value) { return CollapseLinks(value); });
    std::string_view text(stored);
    q.Params(0).SetInt64(FidParent);
    q.Params(1).SetInteger(FidList);
    q.Params(2).SetDateTime(FCreated);
    q.Params(3).SetDateTime(FLastChanged);
    q.Params(4).SetBytes(title);
    q.Params(5).SetBytes(text.substr(0, std::min(text.size(), kTextHeadBytes)));
    q.Params(6).SetDateTime(FStartTime);
    q.Params(7).SetDateTime(FEndTime);
    q.Params(8).SetBytes(FLocation);
    q.Params(9).SetInteger(FPriority);
    q.Params(10).SetInteger(FCompletion);
    q.Params(11).SetDateTime(FCompleted);
    q.Params(12).SetInteger(FCategory->idCategory());
    q.Params(13).SetInteger(FShowInSchedule ? 1 : 0);
    q.Params(14).SetInt64(static_cast<int64_t>(FReadAccess));
    q.Params(15).SetInt64(static_cast<int64_t>(FWriteAccess));
    // A text of 2000 bytes or less binds an empty Text2, so a shortened text leaves no old tail
    // behind.
    q.Params(16).SetBlob(text.size() > kTextHeadBytes ? text.substr(kTextHeadBytes) : std::string_view());
    q.Params(17).SetBytes(FTags);
    BindFieldsData(q, 18, 19, data, kToDoFieldsFormat);
    q.Params(20).SetInteger(FFloating ? 1 : 0);
    q.Params(21).SetInt64(FFollowUpID);
    // The id is bound last in both statements: the insert gives it as idToDo, the update uses it
    // in its where clause.
    q.Params(22).SetInt64(FidItem);
    q.ExecQuery();
    StoreLinks(insert);
    FModified = false;
    FIsStored = true;
    FCategory->SetModified(false);
  }
  if (FUserDataModified) {
    // A position past the SMALLINT column is found among the siblings of
    // the same list.
    if (FIndex != SmallIndex(FIndex))
      FIndex = FList->NextSiblingIndex(FidParent, this, [this](const TQELMItem& other) {
        auto* t = dynamic_cast<const TToDo*>(&other);
        return t && t->FidList == FidList;
      });
    UpdateOrInsert(db, "update ToDoUserDataView set Expanded=:P0,ToDoIndex=:P1 where idToDo=:P2",
                   "insert into ToDoUserDataView (Expanded,ToDoIndex,idToDo) values(:P0,:P1,:P2)", [&](TSQL& q) {
                     q.Params(0).SetInteger(FExpanded ? 1 : 0);
                     q.Params(1).SetInteger(FIndex);
                     q.Params(2).SetInt64(FidItem);
                   });
    FUserDataModified = false;
  }
  FSetCompleted = false;
  // Reminders, participants, assignees and attachments are written inside the same transaction,
  // passing true so none opens its own.
  if (FReminders)
    FReminders->Store(true);
  else
    FReminder->Store(true);
  if (FParticipants) FParticipants->Store(true);
  FAssignees.Store(db, FidItem);
  if (FAttachments) FAttachments->Store(true);
  // The repeat rule is written only when it has been made and its start date is at least 10000.
  if (FRepeatInfo && FRepeatInfo->StartDate() >= 10000) FRepeatInfo->Store(true);
  if (!inTransaction) db.CommitTransaction(1);
}

std::string TToDo::FullText() {
  // The text is the subject, a blank line, one labelled line per set value, a blank line, the
  // plain text, and then the non-empty custom fields, trimmed at the ends.
  std::string out = FSubject + "\r\n\r\n";
  if (FStartTime != 0) out += LangText(1918) + ": " + DateTimeToStr(FStartTime) + "\r\n";
  // Shows DueDate, so a whole-day end prints as the day before it.
  if (FEndTime != 0) out += LangText(1901) + ": " + DateTimeToStr(DueDate()) + "\r\n";
  if (!FLocation.empty()) out += LangText(1938) + ": " + FLocation + "\r\n";
  std::string path = Path();
  if (path != "\\" && !path.empty()) out += LangText(1721) + ": " + path + "\r\n";
  if (FReminder->Time() != 0) out += LangText(866) + ": " + DateTimeToStr(FReminder->Time()) + "\r\n";
  if (FPriority != 0) out += LangText(1915) + ": " + std::to_string(FPriority) + "\r\n";
  if (FCompletion >= 0) out += LangText(1903) + ": " + std::to_string(FCompletion) + "%\r\n";
  if (FCategory->idCategory() != 0) out += LangText(1916) + ": " + FCategory->Name() + "\r\n";
  // AssignedNames loads the assignees when needed before FAssignedNames is read.
  if (!AssignedNames().empty()) out += LangText(1917) + ": " + FAssignedNames + "\r\n";
  if (FRepeatInfo && FRepeatInfo->HasRule()) out += FRepeatInfo->ToString() + "\r\n";
  if (!FOrganizerEMail.empty()) out += LangText(6133) + ": " + OrganizerName() + "\r\n";
  if (FParticipants && FParticipants->Count() > 0) out += LangText(6132) + ": " + FParticipants->AsText() + "\r\n";
  out += "\r\n" + FText;
  const TTaskFieldList& fields = TaskList().Fields();
  for (int i = 0; i < fields.EnabledCount(); ++i) {
    std::string v = GetField(i);
    if (!v.empty()) out += "\r\n" + fields[i].GetName() + ": " + v;
  }
  return Trim(out);
}

void TToDo::Assign(const TQELMItem& item, bool fullCopy) {
  // A read-only to-do takes only full copies.
  if (NetworkReadOnly() && !fullCopy) return;
  if (const auto* other = dynamic_cast<const TToDo*>(&item)) {
    FidList = other->FidList;
    FShowInSchedule = other->FShowInSchedule;
    FExpanded = other->FExpanded;
    FFloating = other->FFloating;
    FFollowUpID = other->FFollowUpID;
    // The assignees travel with their names.
    auto* source = const_cast<TToDo*>(other);
    source->Assignees();
    // Unless fullCopy, this to-do's own set is loaded too before the copy.
    if (!fullCopy) Assignees();
    FAssignees.CopyFrom(source->FAssignees, fullCopy);
    FAssignedNames = source->FAssignedNames;
    if (other->FRepeatInfo) {
      // RepeatInfo makes and reads this to-do's rule first, then takes the source's; a source
      // without a rule drops this one's.
      RepeatInfo().Assign(*other->FRepeatInfo);
    } else {
      FRepeatInfo.reset();
    }
  }
  if (const auto* base = dynamic_cast<const TBaseTask*>(&item)) AssignTask(*base, fullCopy);
  TQELMItem::Assign(item, fullCopy);
  // A full copy takes the source's modified flag; any other copy is always modified.
  FModified = fullCopy ? item.Modified() : true;
}

void TToDo::GetReferencesItemsID(std::vector<TItemReference>& ids, bool backTextOnly) {
  TBaseTask::GetReferencesItemsID(ids, backTextOnly);
  if (backTextOnly) return;
  // Assignees are added as forward references, skipping any id already listed.
  for (int64_t id : Assignees())
    if (std::none_of(ids.begin(), ids.end(), [&](const TItemReference& r) { return r.idItem == id; }))
      ids.push_back({id, irForward});
}

bool TToDo::IsDuplicateOf(const TQELMItem& other) const {
  const auto* t = dynamic_cast<const TToDo*>(&other);
  // Texts, completion and other fields are not compared; times must match exactly.
  return t && t->FStartTime == FStartTime && t->FEndTime == FEndTime && t->Title() == Title() &&
         t->FidList == FidList && t->FidParent == FidParent;
}

}  // namespace qelm
