/*
 * Holds the data and editing rules of task items and reads and writes their database rows.
 * TBaseTask keeps fields such as times, title and text in plain and tagged forms, priority,
 * completion, category, a reminder, lazily created reminder and participant lists, and custom
 * fields. Most setters follow the same pattern: return when read-only or unchanged, call
 * DoBeforeChange, assign, then call Changed or TaskChanged. TTask adds all-day handling,
 * repetition and calendar membership. LoadRecord reads a row by column position, and Store writes
 * the row and its dependent lists, restoring the modified flags if writing throws. Stored text
 * keeps link identifiers, which are expanded on first read.
 */
#include "items/task.h"

#include <algorithm>
#include <cmath>

#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// Stored text is split: the first 2000 bytes go in the Text column and the rest in the Text2 blob,
// and ReadText joins them again.
constexpr size_t kTextHeadBytes = 2000;
// TDateTime counts days, so one millisecond is 1/kMSecsPerDay of a day.
constexpr TDateTime kOneMSec = 1.0 / kMSecsPerDay;

// Flooring a TDateTime gives the start of its day, which is how all-day times are snapped.
TDateTime Trunc(TDateTime v) { return std::floor(v); }

// Returns the text up to the first CR or LF, or the whole text if it has neither.
std::string FirstLine(const std::string& text) {
  size_t e = text.find_first_of("\r\n");
  return e == std::string::npos ? text : text.substr(0, e);
}

// A string of whitespace only gives an empty result rather than a negative-length substring.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// TBaseTask

TBaseTask::TBaseTask(TQELMItemList& list, TItemType itemType)
    : TQELMItem(list, itemType),
      FCategory(std::make_unique<TCategory>()),
      FReminder(std::make_unique<TReminder>(this)) {
  // A category change marks the task modified and stamps LastChanged directly, without
  // DoBeforeChange. For that reason AssignTask and LoadRecord detach this handler while they set
  // the category.
  FCategory->OnChanged = [this] {
    FModified = true;
    FLastChanged = Now();
    SeriesChanged();
  };
}

TBaseTask::~TBaseTask() = default;

TBaseTaskList& TBaseTask::TaskList() const { return static_cast<TBaseTaskList&>(*FList); }

void TBaseTask::TaskChanged() {
  Changed();
  SeriesChanged();
}

// An end of 0 means no end. Otherwise a start past the end pulls the end along: start 5 with end 3
// makes the end 5.
void TBaseTask::SetStartTime(TDateTime value) {
  if (NetworkReadOnly() || value == FStartTime) return;
  DoBeforeChange();
  FStartTime = value;
  if (FEndTime != 0 && FStartTime > FEndTime) FEndTime = FStartTime;
  TaskChanged();
}

// The reverse of SetStartTime: an end placed before the start pulls the start back to it.
void TBaseTask::SetEndTime(TDateTime value) {
  if (NetworkReadOnly() || value == FEndTime) return;
  DoBeforeChange();
  FEndTime = value;
  if (FEndTime != 0 && FStartTime > FEndTime) FStartTime = FEndTime;
  TaskChanged();
}

// With no subject, the first line of the text serves as the title.
std::string TBaseTask::Title() const { return FSubject.empty() ? FirstLine(FText) : FSubject; }

// The tagged form is built from plain text, so it holds no link identifiers and is marked as
// already expanded.
void TBaseTask::SetTitle(const std::string& value) {
  std::string v = CleanTitle(value);
  if (NetworkReadOnly() || v == FSubject) return;
  DoBeforeChange();
  FSubject = v;
  FSubjectHTML = PlainToTagged(v);
  FSubjectHTMLLinksLoaded = true;
  TaskChanged();
}

void TBaseTask::SetTitleHTML(const std::string& value) {
  std::string v = CleanTitle(value);
  // Compares with TitleHTML(), the expanded form, so stored link identifiers do not count as a
  // change.
  if (NetworkReadOnly() || v == TitleHTML()) return;
  DoBeforeChange();
  FSubjectHTML = v;
  FSubject = StripTags(v);
  TaskChanged();
}

void TBaseTask::SetText(const std::string& value) {
  if (NetworkReadOnly() || value == FText) return;
  DoBeforeChange();
  FText = value;
  FTextHTML = PlainToTagged(value);
  FTextHTMLLinksLoaded = true;
  TaskChanged();
}

// TextHTML() may expand links first, so the comparison is made against the same form a caller
// sees.
void TBaseTask::SetTextHTML(const std::string& value) {
  if (NetworkReadOnly() || value == TextHTML()) return;
  DoBeforeChange();
  FTextHTML = value;
  FText = StripTags(value);
  TaskChanged();
}

// Text read from the database still holds link identifiers. The first read expands them once
// through ExpandLinks, and later reads return the cache.
const std::string& TBaseTask::TextHTML() const {
  if (!FTextHTMLLinksLoaded) {
    // A lazily expanded cache; items are never const objects.
    auto* self = const_cast<TBaseTask*>(this);
    self->FTextHTMLLinksLoaded = true;
    self->FTextHTML = self->ExpandLinks(FTextHTML);
  }
  return FTextHTML;
}

void TBaseTask::SetLocation(const std::string& value) {
  std::string v = CleanTitle(value);
  if (NetworkReadOnly() || v == FLocation) return;
  DoBeforeChange();
  FLocation = v;
  TaskChanged();
}

std::string TBaseTask::LocationForMap() const { return Trimmed(FLocation); }

void TBaseTask::SetPriority(int value) {
  // Clamps before comparing, so 9 is stored as 3 and counts as unchanged if 3 is already set.
  value = std::clamp(value, -3, 3);
  if (NetworkReadOnly() || value == FPriority) return;
  DoBeforeChange();
  FPriority = static_cast<int8_t>(value);
  TaskChanged();
}

void TBaseTask::SetCompletion(int value) {
  // The range is -1..100. LoadRecord maps a NULL completion to -1, and FullText omits negative
  // values.
  value = std::clamp(value, -1, 100);
  if (NetworkReadOnly() || value == FCompletion) return;
  DoBeforeChange();
  FCompletion = static_cast<int8_t>(value);
  TaskChanged();
  if (value == 100) {
    // FCompleted is assigned after TaskChanged, so it takes the LastChanged stamp left by the
    // change. The reminder list is discarded, and the next Reminders() call recreates it, loading
    // stored rows.
    FCompleted = FLastChanged;
    // A completed item reminds no more.
    if (FReminder->FTime != 0) {
      FReminder->FTime = 0;
      FReminder->FModified = true;
    }
    FReminders.reset();
  } else {
    FCompleted = 0;
  }
}

// A non-zero value first drives completion to 100, which stamps FCompleted. If the requested time
// still differs, it overwrites that stamp. A zero value on a completed task calls
// SetCompletion(0), which already clears FCompleted, so the check below returns.
void TBaseTask::SetCompleted(TDateTime value) {
  if (NetworkReadOnly() || value == FCompleted) return;
  if (value != 0) {
    SetCompletion(100);
  } else if (FCompletion == 100) {
    SetCompletion(0);
  }
  if (value == FCompleted) return;
  DoBeforeChange();
  FCompleted = value;
  Changed();
}

// Not a pure getter: it fills in the list's default calendar the first time and keeps it. Store
// calls it so that a written row always names a calendar.
int32_t TBaseTask::idCalendar() {
  if (FidCalendar == 0) FidCalendar = TaskList().DefaultidCalendar();
  return FidCalendar;
}

// The cached pointer counts only while it matches FidCalendar. A failed lookup, or no calendar
// list, leaves nullptr.
TCalendar* TBaseTask::Calendar() {
  if (FCalendar && FCalendar->idItem() == FidCalendar) return FCalendar;
  FCalendar = nullptr;
  if (TCalendarList* cals = TaskList().Calendars()) FCalendar = static_cast<TCalendar*>(cals->FindItem(FidCalendar));
  return FCalendar;
}

int32_t TBaseTask::CalendarColor() {
  TCalendar* c = Calendar();
  return c ? c->Color() : kNoColor;
}

// A task without a resolvable calendar is not read-only on this account.
bool TBaseTask::CalendarReadOnly() {
  TCalendar* c = Calendar();
  return c && (c->CalendarReadOnly() || c->CalendarType() == ctSubscription);
}

bool TBaseTask::NetworkReadOnly() const {
  if (TQELMItem::NetworkReadOnly()) return true;
  if (FCategory->ReadOnly()) return true;
  // Tasks in a read-only or subscription calendar cannot be changed; only
  // a calendar already at hand is asked, reading never loads one.
  if (FCalendar && FCalendar->idItem() == FidCalendar &&
      (FCalendar->CalendarReadOnly() || FCalendar->CalendarType() == ctSubscription))
    return true;
  return false;
}

// Created on first use. Only a stored task loads rows, so a new task starts with an empty list.
TReminderList& TBaseTask::Reminders() {
  if (!FReminders) {
    FReminders = std::make_unique<TReminderList>(this);
    if (FIsStored) FReminders->Load(false);
  }
  return *FReminders;
}

TParticipantList& TBaseTask::Participants() {
  if (!FParticipants) {
    FParticipants = std::make_unique<TParticipantList>(this);
    if (FIsStored) FParticipants->Load();
  }
  return *FParticipants;
}

// Store takes this snapshot before writing, so that a failed write leaves the item still marked
// unsaved.
TBaseTask::TStoreState TBaseTask::SaveStoreState() const {
  return {FModified, FUserDataModified, FIsStored, FReminder->FModified};
}

// The dependent lists may have cleared their own flags partway through the failed write, so they
// are marked to be rewritten in full instead of restored.
void TBaseTask::RestoreStoreState(const TStoreState& state) {
  FModified = state.Modified;
  FUserDataModified = state.UserDataModified;
  FIsStored = state.IsStored;
  FReminder->FModified = state.ReminderModified;
  // Dependent lists are rewritten whole next time.
  if (FAttachments) FAttachments->MarkModified();
  if (FReminders) FReminders->SetModified(true);
  if (FParticipants) FParticipants->SetModifiedForOrganizer();
}

void TBaseTask::SetOrganizer(const std::string& name, const std::string& email, bool cancelled) {
  if (name == FOrganizerName && email == FOrganizerEMail && cancelled == FOrganizerCancelled) return;
  // Makes sure the participant list exists, loaded for stored tasks, before it is marked modified.
  Participants();
  FOrganizerName = name;
  FOrganizerEMail = email;
  FOrganizerCancelled = cancelled;
  FParticipants->SetModifiedForOrganizer();
  Changed();
}

std::string TBaseTask::GetField(int index) const {
  // An index outside the stored values gives an empty string, as for a field that was never set.
  return index >= 0 && index < static_cast<int>(FFields.size()) ? FFields[index] : std::string();
}

void TBaseTask::SetField(int index, const std::string& value) {
  // A negative index, as given for a field that is not found, is ignored. Both vectors grow
  // together so that they always have the same length.
  if (index < 0) return;
  std::string v = CleanTitle(value);
  if (index >= static_cast<int>(FFieldsHTML.size())) {
    FFieldsHTML.resize(index + 1);
    FFields.resize(index + 1);
  }
  if (FFields[index] == v) return;
  DoBeforeChange();
  FFields[index] = v;
  FFieldsHTML[index] = PlainToTagged(v);
  Changed();
}

std::string TBaseTask::GetFieldByID(int32_t idField) const {
  return GetField(TaskList().Fields().IndexOfField(idField, true));
}

void TBaseTask::SetFieldByID(int32_t idField, const std::string& value) {
  SetField(TaskList().Fields().IndexOfField(idField, true), value);
}

void TBaseTask::SetFieldByIDHTML(int32_t idField, const std::string& value) {
  int index = TaskList().Fields().IndexOfField(idField, true);
  if (index < 0) return;
  if (index >= static_cast<int>(FFieldsHTML.size())) {
    FFieldsHTML.resize(index + 1);
    FFields.resize(index + 1);
  }
  // The tagged value is the one compared. The plain value is derived from it by stripping tags and
  // cleaning.
  if (FFieldsHTML[index] == value) return;
  DoBeforeChange();
  FFieldsHTML[index] = value;
  FFields[index] = CleanTitle(StripTags(value));
  Changed();
}

// Joins the two text columns. Links stay collapsed until TextHTML first expands them.
void TBaseTask::ReadText(TSQL& sql, int textColumn, int text2Column) {
  FTextHTML = sql.Fields(textColumn).AsBytes() + sql.Fields(text2Column).AsBlob();
  FText = StripTags(FTextHTML);
  FTextHTMLLinksLoaded = false;
}

void TBaseTask::AssignTask(const TBaseTask& task, bool fullCopy) {
  // The expanded forms: a text holding link identifiers names link rows of
  // the source item, which this item (or database) does not have.
  FSubject = task.FSubject;
  FSubjectHTML = task.TitleHTML();
  FSubjectHTMLLinksLoaded = true;
  FText = task.FText;
  FTextHTML = task.TextHTML();
  FTextHTMLLinksLoaded = true;
  FStartTime = task.FStartTime;
  FEndTime = task.FEndTime;
  FLocation = task.FLocation;
  FPriority = task.FPriority;
  FCompletion = task.FCompletion;
  FCompleted = task.FCompleted;
  {
    // The category handler is detached while the category is copied, so that copying does not
    // itself mark the task modified or touch the series.
    auto saved = std::move(FCategory->OnChanged);
    FCategory->Assign(task.FCategory.get(), true);
    FCategory->OnChanged = std::move(saved);
  }
  FReminder->Assign(*task.FReminder, fullCopy);
  FReminder->FModified = true;
  // The reminder list is touched only when either side has one. Reminders() loads this task's list
  // before it is replaced or cleared.
  if (task.FReminders || FReminders) {
    TReminderList& mine = Reminders();
    if (task.FReminders)
      mine.Assign(*task.FReminders);
    else
      mine.Clear();
  }
  if (task.FParticipants) Participants().Assign(*task.FParticipants, fullCopy);
  FOrganizerName = task.FOrganizerName;
  FOrganizerEMail = task.FOrganizerEMail;
  FOrganizerCancelled = task.FOrganizerCancelled;
  // A full copy takes the calendar identifier raw. Otherwise SetidCalendar also applies the
  // calendar's access, and a source without a calendar keeps this task's own.
  if (fullCopy)
    FidCalendar = task.FidCalendar;
  else if (task.FidCalendar != 0)
    SetidCalendar(task.FidCalendar);
  FCalendar = nullptr;
  // Custom fields travel by identifier: the target list may order them
  // differently or lack some.
  FFields.clear();
  FFieldsHTML.clear();
  TTaskFieldList& from = task.TaskList().Fields();
  TTaskFieldList& to = TaskList().Fields();
  // Visits enabled source fields that have a value slot. A field the target lacks is added only if
  // its value is non-empty and rights allow editing field definitions, and it is skipped if adding
  // fails.
  for (int i = 0; i < from.EnabledCount() && i < static_cast<int>(task.FFieldsHTML.size()); ++i) {
    const TBaseField& f = from[i];
    const std::string& value = task.FFieldsHTML[i];
    if (to.IndexOfField(f.idField(), true) < 0) {
      if (value.empty() || DB().Rights().DenyEditContField) continue;
      if (to.AddField(f) < 0) continue;
    }
    SetFieldByIDHTML(f.idField(), value);
  }
  FFieldsText = task.FFieldsText;
  FModified = true;
}

// ---------------------------------------------------------------------------
// TTask

TTask::TTask(TQELMItemList& list) : TBaseTask(list, itTask) {}

// Created on first use with an empty rule.
TTaskRepeatInfo& TTask::RepeatInfo() {
  if (!FRepeatInfo) {
    FRepeatInfo = std::make_unique<TTaskRepeatInfo>(this);
    FRepeatInfo->ClearRule();
  }
  return *FRepeatInfo;
}

// Setters for fields that do not affect the series: they call Changed rather than TaskChanged.
#define QELM_TASK_SETTER(Name, Field, Type)          \
  void TTask::Set##Name(Type value) {                \
    if (NetworkReadOnly() || value == Field) return; \
    DoBeforeChange();                                \
    Field = value;                                   \
    Changed();                                       \
  }
QELM_TASK_SETTER(idContact, FidContact, int64_t)
QELM_TASK_SETTER(idField, FidField, int32_t)
QELM_TASK_SETTER(GoogleMeeting, FGoogleMeeting, const std::string&)
#undef QELM_TASK_SETTER

void TTask::SetExclusive(bool value) {
  if (NetworkReadOnly() || value == FExclusive) return;
  DoBeforeChange();
  FExclusive = value;
  TaskChanged();
}

void TTask::SetRepeating(int value) {
  if (NetworkReadOnly() || value == FRepeating) return;
  DoBeforeChange();
  FRepeating = static_cast<int8_t>(value);
  // A task that no longer repeats is detached from its parent.
  if (value == 0) FidParent = 0;
  Changed();
}

// For an all-day task the start snaps to its day and the end stays at least one day later. Start
// 10.7 becomes 10, and an end of 10.2 becomes max(10, 11) = 11.
void TTask::SetStartTime(TDateTime value) {
  if (FAllDay) value = Trunc(value);
  if (NetworkReadOnly() || value == FStartTime) return;
  DoBeforeChange();
  FStartTime = value;
  // Re-apply the end so that it never precedes the start.
  TDateTime end = FEndTime;
  if (FAllDay)
    end = std::max(Trunc(end), FStartTime + 1);
  else
    end = std::max(end, FStartTime);
  FEndTime = end;
  TaskChanged();
}

void TTask::SetEndTime(TDateTime value) {
  // Clamps before the unchanged check, so an end that clamps to the current value writes nothing.
  if (FAllDay)
    value = std::max(Trunc(value), FStartTime + 1);
  else
    value = std::max(value, FStartTime);
  if (NetworkReadOnly() || value == FEndTime) return;
  DoBeforeChange();
  FEndTime = value;
  TaskChanged();
}

void TTask::SetAllDay(bool value) {
  if (NetworkReadOnly() || value == FAllDay) return;
  DoBeforeChange();
  FAllDay = value;
  // Switching all-day on snaps the times to whole days. Switching it off leaves them as they are.
  if (value) {
    FStartTime = Trunc(FStartTime);
    FEndTime = std::max(Trunc(FEndTime), FStartTime + 1);
  }
  Changed();
}

bool TTask::AsAllDay() const {
  // True for a timed task that is at least a day long and reaches into another day. Start 10.5
  // with end 11.5 gives true, because 11.5 less 1 ms floors to 11. Start 10.0 with end 11.0 gives
  // false, because the end less 1 ms floors to 10.
  return !FAllDay && FEndTime - FStartTime >= 1 && Trunc(FEndTime - kOneMSec) != Trunc(FStartTime);
}

void TTask::SetidCalendar(int32_t value) {
  if (NetworkReadOnly() || value == FidCalendar) return;
  // The series is touched only on a move between calendars, not when the first calendar is
  // assigned.
  bool hadCalendar = FidCalendar != 0;
  DoBeforeChange();
  FidCalendar = value;
  FCalendar = nullptr;
  // The task is as visible as its calendar.
  SetAccess(TaskList().CalendarAccess(value));
  SetStatusReadOnly(false);
  Changed();
  if (hadCalendar) SeriesChanged();
}

void TTask::SeriesChanged() {
  // Value 1 becomes 2 on any change. For an occurrence, the master's LastChanged is bumped in
  // memory if it is loaded, and otherwise in the database through TouchItem.
  if (FRepeating == 1) FRepeating = 2;
  if (IsOccurrence()) {
    if (TQELMItem* master = FList->FindItem(FidParent))
      master->SetLastChanged(Now());
    else
      TouchItem(DB(), FidParent);
  }
}

void TTask::LoadRecord(TSQL& sql) {
  // Columns are read by fixed position. Column 21 is the second text part, and the reminder
  // occupies the last 7 columns of the row.
  SetidItem(sql.Fields(0).AsInt64());
  FidParent = sql.Fields(1).AsInt64();
  FParent = nullptr;
  FCreated = sql.Fields(2).AsDateTime();
  FLastChanged = sql.Fields(3).AsDateTime();
  FStartTime = sql.Fields(4).AsDateTime();
  FEndTime = sql.Fields(5).AsDateTime();
  FSubjectHTML = CleanTitle(sql.Fields(6).AsUTF8String());
  FSubject = StripTags(FSubjectHTML);
  FLocation = sql.Fields(7).AsUTF8String();
  ReadText(sql, 8, 21);
  FPriority = static_cast<int8_t>(sql.Fields(9).AsInteger());
  FCompletion = static_cast<int8_t>(sql.Fields(10).IsNull() ? -1 : sql.Fields(10).AsInteger());
  FExclusive = sql.Fields(11).AsInteger() > 0;
  FRepeating = static_cast<int8_t>(sql.Fields(12).AsInteger());
  FAllDay = sql.Fields(13).AsInteger() > 0;
  FCompleted = sql.Fields(14).AsDateTime();
  {
    // Detached so that loading does not mark the task modified.
    auto saved = std::move(FCategory->OnChanged);
    FCategory->SetidCategory(sql.Fields(15).AsInteger());
    FCategory->SetModified(false);
    FCategory->OnChanged = std::move(saved);
  }
  FidContact = sql.Fields(16).AsInt64();
  FidField = sql.Fields(17).AsInteger();
  FidEditor = sql.Fields(18).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(19).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(20).AsInt64());
  FTags = sql.Fields(22).AsUTF8String();
  FIndex = sql.Fields(23).AsInteger();
  FidCalendar = sql.Fields(24).AsInteger();
  FGoogleMeeting = sql.Fields(25).AsUTF8String();
  FReminder->LoadFromRow(sql, sql.FieldCount() - 7);
  LoadedFromRow();
  FCalendar = nullptr;
}

void TTask::Store(bool inTransaction) {
  // When the reminder list is loaded it stands for the reminders; otherwise the single reminder
  // does.
  bool remindersModified = FReminders ? FReminders->Modified() : FReminder->Modified();
  bool participantsModified = FParticipants && FParticipants->Modified();
  bool attachmentsModified = FAttachments && FAttachments->AnyModified();
  if (!FModified && !FUserDataModified && !remindersModified && !participantsModified && !attachmentsModified) return;
  // Fills in the default calendar before the row is bound.
  idCalendar();
  // Insert or update is decided once, before writing, and the flags are restored and the error
  // rethrown if any part fails.
  bool insert = !IsStored();
  TStoreState saved = SaveStoreState();
  try {
    StoreRows(inTransaction, insert);
  } catch (...) {
    RestoreStoreState(saved);
    throw;
  }
}

// Opens its own transaction only when the caller has none. Parameter 23 is idTask in both
// statements, so one set of bindings serves insert and update. FModified is cleared only after the
// row and its links are written.
void TTask::StoreRows(bool inTransaction, bool insert) {
  DoStore();
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    TSQL& q = db.PrepareWriteSQL(
        1, insert ? "insert into TaskEditView (idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,"
                    "Priority,Category,Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,"
                    "WriteAccess,Text2,Tags,Calendar,GoogleMeeting,idTask) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,"
                    ":P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,:P21,:P22,:P23)"
                  : "update TaskEditView set idParent=:P0,Created=:P1,LastChanged=:P2,StartTime=:P3,EndTime=:P4,"
                    "Title=:P5,Location=:P6,Text=:P7,Priority=:P8,Category=:P9,Completion=:P10,Exclusive=:P11,"
                    "Repeating=:P12,AllDay=:P13,Completed=:P14,idContact=:P15,idField=:P16,ReadAccess=:P17,"
                    "WriteAccess=:P18,Text2=:P19,Tags=:P20,Calendar=:P21,GoogleMeeting=:P22 where idTask=:P23");
    // Links are collapsed before the row is bound: that may add link rows.
    std::string title = StoredSubjectHTML();
    std::string stored = CollapseLinks(FTextHTML);
    std::string_view text(stored);
    q.Params(0).SetInt64(FidParent);
    q.Params(1).SetDateTime(FCreated);
    q.Params(2).SetDateTime(FLastChanged);
    q.Params(3).SetDateTime(FStartTime);
    q.Params(4).SetDateTime(FEndTime);
    q.Params(5).SetBytes(title);
    q.Params(6).SetBytes(FLocation);
    // A 4500-byte text puts 2000 bytes here and 2500 in Text2. A text of 2000 bytes or less leaves
    // Text2 empty.
    q.Params(7).SetBytes(text.substr(0, std::min(text.size(), kTextHeadBytes)));
    q.Params(8).SetInteger(FPriority);
    q.Params(9).SetInteger(FCategory->idCategory());
    q.Params(10).SetInteger(FCompletion);
    q.Params(11).SetInteger(FExclusive ? 1 : 0);
    q.Params(12).SetInteger(FRepeating);
    q.Params(13).SetInteger(FAllDay ? 1 : 0);
    q.Params(14).SetDateTime(FCompleted);
    q.Params(15).SetInt64(FidContact);
    q.Params(16).SetInteger(FidField);
    q.Params(17).SetInt64(static_cast<int64_t>(FReadAccess));
    q.Params(18).SetInt64(static_cast<int64_t>(FWriteAccess));
    q.Params(19).SetBlob(text.size() > kTextHeadBytes ? text.substr(kTextHeadBytes) : std::string_view());
    q.Params(20).SetBytes(FTags);
    q.Params(21).SetInteger(FidCalendar);
    q.Params(22).SetBytes(FGoogleMeeting);
    q.Params(23).SetInt64(FidItem);
    q.ExecQuery();
    StoreLinks(insert);
    FModified = false;
    FCategory->SetModified(false);
  }
  if (FUserDataModified) {
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(FIndex);
      q.Params(1).SetInt64(FidItem);
    };
    // Tries the update first and inserts the row if there is none.
    UpdateOrInsert(db, "update TaskUserDataView set TaskIndex=:P0 where idTask=:P1",
                   "insert into TaskUserDataView (TaskIndex,idTask) values(:P0,:P1)", bind);
    FUserDataModified = false;
  }
  if (FReminders)
    FReminders->Store(true);
  else
    FReminder->Store(true);
  if (FParticipants) FParticipants->Store(true);
  if (FAttachments) FAttachments->Store(true);
  if (!inTransaction) db.CommitTransaction(1);
}

std::string TTask::FullText() {
  std::string head = FSubject + "\r\n\r\n";
  head += LangText(1918) + ": " + FormatDateTimeISO(FStartTime) + "\r\n";
  // The stored end of an all-day task is the next midnight, so one day is subtracted to show the
  // last day itself.
  head += LangText(833) + ": " + FormatDateTimeISO(FAllDay ? FEndTime - 1 : FEndTime) + "\r\n\r\n";
  if (!FLocation.empty()) head += LangText(1938) + ": " + FLocation + "\r\n";
  if (FPriority != 0) head += LangText(1915) + ": " + std::to_string(FPriority) + "\r\n";
  if (FCompletion >= 0) head += LangText(1903) + ": " + std::to_string(FCompletion) + "%\r\n";
  if (FCategory->idCategory() != 0) head += LangText(1916) + ": " + FCategory->Name() + "\r\n";
  if (FReminder->Time() != 0) {
    // Minutes between reminder and start: a reminder 0.25 day before the start shows 360.
    long minutes = std::lround((FStartTime - FReminder->Time()) * 24 * 60);
    head += LangText(866) + ": " + std::to_string(minutes) + " min\r\n";
  }
  if (FidParent != 0 && FRepeatInfo && FRepeatInfo->HasRule()) head += FRepeatInfo->ToString() + "\r\n";
  if (!FOrganizerEMail.empty()) head += LangText(6133) + ": " + OrganizerName() + "\r\n";
  if (FParticipants && FParticipants->Count() > 0) head += LangText(6132) + ": " + FParticipants->AsText() + "\r\n";
  // Head and text are trimmed separately and then again together, so an empty text leaves no
  // trailing blank lines.
  return Trimmed(Trimmed(head) + "\r\n\r\n" + Trimmed(FText));
}

void TTask::Assign(const TQELMItem& item, bool fullCopy) {
  // A read-only task accepts only full copies.
  if (NetworkReadOnly() && !fullCopy) return;
  if (const auto* task = dynamic_cast<const TTask*>(&item)) {
    FExclusive = task->FExclusive;
    FAllDay = task->FAllDay;
    FidContact = task->FidContact;
    FidField = task->FidField;
    FGoogleMeeting = task->FGoogleMeeting;
    // When this task is an occurrence of the source, a partial copy from its master keeps the
    // occurrence's own repeat rule.
    bool occurrenceOfSource = FidParent == task->FidItem && FidParent != FidItem;
    if ((fullCopy || !occurrenceOfSource) && (task->FRepeatInfo || FRepeatInfo)) {
      if (task->FRepeatInfo)
        RepeatInfo().Assign(*task->FRepeatInfo);
      else
        FRepeatInfo->ClearRule();
    }
  }
  if (const auto* base = dynamic_cast<const TBaseTask*>(&item)) AssignTask(*base, fullCopy);
  TQELMItem::Assign(item, fullCopy);
  // The repeat state is copied after the base Assign and only on a full copy. A full copy also
  // mirrors the source's modified flag, while any other copy marks the task modified.
  if (fullCopy)
    if (const auto* task = dynamic_cast<const TTask*>(&item)) FRepeating = static_cast<int8_t>(task->Repeating());
  FModified = fullCopy ? item.Modified() : true;
}

bool TTask::IsDuplicateOf(const TQELMItem& other) const {
  const auto* t = dynamic_cast<const TTask*>(&other);
  // Two tasks are duplicates when start, end and title match. The title falls back to the first
  // text line, and no other field is compared.
  return t && t->FStartTime == FStartTime && t->FEndTime == FEndTime && t->Title() == Title();
}


}  // namespace qelm
