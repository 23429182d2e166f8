// Storing contacts and groups: the row, the yearly tasks of date fields,
// the picture, the group's own rows and members; the date-field reminders.
#include <cmath>

#include "base/textutil.h"
#include "db/tdb.h"
#include "items/assignees.h"
#include "items/attachment.h"
#include "items/contact.h"
#include "items/itemsql.h"
#include "items/task.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// Byte limits: the subject column for StoreToSQL and the yearly task title for YearlyTaskTitle.
constexpr size_t kSubjectBytes = 200;
constexpr size_t kTaskTitleBytes = 500;

// The title of a yearly task: a link to the contact, its name, the field.
// The name is cut (at a character boundary) so that the whole fits the
// column.
std::string YearlyTaskTitle(const std::string& link, const std::string& subject, const std::string& fieldName) {
  std::string head = "<a href=\"" + link + "\">";
  std::string tail = "</a>. " + fieldName;
  // The subject goes through PlainToTagged first, so the byte limit applies to the converted text.
  std::string name = PlainToTagged(subject);
  // For example, a 40-byte head and a 20-byte tail leave 440 bytes for the name. When head and
  // tail alone reach 500, the joined text is cut as a whole.
  if (head.size() + tail.size() < kTaskTitleBytes) {
    std::string fits = CutUtf8(name, kTaskTitleBytes - head.size() - tail.size());
    // Never end inside an entity.
    size_t amp = fits.rfind('&');
    // If the cut leaves an '&' with no ';' after it, everything from that '&' on is dropped.
    if (amp != std::string::npos && fits.find(';', amp) == std::string::npos) fits.erase(amp);
    return head + fits + tail;
  }
  return CutUtf8(head + name + tail, kTaskTitleBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// TContact

TContact::TStoreState TContact::SaveStoreState() const {
  // The members' state is captured for groups only. For a contact, Members stays empty.
  TStoreState s{FModified, FUserDataModified, FIsStored, FPictureChanged, FSubjectChanged, FDateFieldChanged, {}};
  if (IsGroup()) s.Members = static_cast<const TContactGroup*>(this)->FMembers.SaveState();
  return s;
}

void TContact::RestoreStoreState(const TStoreState& s) {
  FModified = s.Modified;
  FUserDataModified = s.UserDataModified;
  FIsStored = s.IsStored;
  FPictureChanged = s.PictureChanged;
  FSubjectChanged = s.SubjectChanged;
  FDateFieldChanged = s.DateFieldChanged;
  // Rolled back with the rest: written again next time.
  if (FAttachments) FAttachments->MarkModified();
  if (IsGroup()) static_cast<TContactGroup*>(this)->FMembers.RestoreState(s.Members);
}

// Returns field indexes, and nothing when the row is unchanged. A changed subject selects every
// date-typed field, because each yearly task title carries the name. Otherwise only the changed
// field ids that still exist are returned.
std::vector<int> TContact::DateFieldsToStore() const {
  std::vector<int> out;
  if (!FModified) return out;
  const TContactFieldList& fields = Fields();
  if (FSubjectChanged) {
    for (int i = 0; i < fields.Count(); ++i)
      if (fields.Get(i).StoredType() == ftDate) out.push_back(i);
  } else {
    for (int32_t id : FDateFieldChanged) {
      int i = fields.IndexOfField(id, false);
      if (i >= 0) out.push_back(i);
    }
  }
  return out;
}

bool TContact::NeedsYearlyTask() const {
  const TContactFieldList& fields = Fields();
  TDateTime date;
  for (int i : DateFieldsToStore()) {
    const TContactField& f = fields.Get(i);
    // A field counts only if its type is date, its category is not -1, it is among the first
    // EnabledCount fields, and its value reads as a date.
    if (f.GetFieldType() == ftDate && f.TaskCategory() != -1 && i < fields.EnabledCount() &&
        ReadFieldDate(GetField(i), date))
      return true;
  }
  return false;
}

void TContact::StoreToSQL(TSQL& sql) {
  sql.Params(0).SetDateTime(FCreated);
  sql.Params(1).SetDateTime(FLastChanged);
  sql.Params(2).SetBytes(CutUtf8(FSubject, kSubjectBytes));
  // The encoded values are produced once. BindFieldsData spreads them over parameters 3 and 4.
  std::string data = EncodedValues(kContactFieldsFormat);
  BindFieldsData(sql, 3, 4, data, kContactFieldsFormat);
  sql.Params(5).SetInt64(static_cast<int64_t>(FReadAccess));
  sql.Params(6).SetInt64(static_cast<int64_t>(FWriteAccess));
  sql.Params(7).SetBytes(FTags);
  sql.Params(8).SetInteger(FidAccount);
  if (IsGroup())
    sql.Params(9).SetInt64(FidParent);
  else
    sql.Params(9).SetInteger(FAvaColor);
  // The id is always the last parameter, for both the update and the insert.
  sql.Params(10).SetInt64(FidItem);
  sql.ExecQuery();
  FModified = false;
}

void TContact::Store(bool inTransaction) {
  bool contactsModified = IsGroup() && static_cast<TContactGroup*>(this)->ContactsModified();
  bool attachmentsModified = FAttachments && FAttachments->AnyModified();
  // Nothing is written when the row, user data, picture, members and attachments are all
  // unchanged.
  if (!FModified && !FUserDataModified && !FPictureChanged && !contactsModified && !attachmentsModified) return;
  // A single contact stored outside a transaction prepares its own calendar and categories,
  // committed before StoreRows starts.
  if (!inTransaction && NeedsYearlyTask()) ContactList().PrepareDateDefaults({this});
  bool insert = !IsStored();
  TStoreState saved = SaveStoreState();
  try {
    StoreRows(inTransaction, insert);
  } catch (...) {
    FInserting = false;
    RestoreStoreState(saved);
    throw;
  }
}

void TContact::StoreRows(bool inTransaction, bool insert) {
  DoStore();
  TDB& db = DB();
  const TContactList& list = ContactList();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    // Taken before StoreToSQL, which clears FModified. After that DateFieldsToStore would return
    // nothing.
    std::vector<int> dates = DateFieldsToStore();
    StoreToSQL(db.PrepareWriteSQL(1, insert ? list.InsertSQL() : list.UpdateSQL()));
    StoreLinks(insert);
    // A contact written for the first time has no yearly tasks yet.
    FInserting = insert;
    for (int i : dates) StoreDateField(i);
    FInserting = false;
    FSubjectChanged = false;
    FDateFieldChanged.clear();
  }
  if (IsGroup()) {
    auto* group = static_cast<TContactGroup*>(this);
    if (FUserDataModified) {
      // A position past the SMALLINT column is found among the siblings.
      if (FIndex != SmallIndex(FIndex)) FIndex = FList->NextSiblingIndex(FidParent, this);
      // One binder serves both statements: GroupIndex, then Expanded, then idContact.
      UpdateOrInsert(db, "update GroupUserDataView set GroupIndex=:P0,Expanded=:P1 where idContact=:P2",
                     "insert into GroupUserDataView (GroupIndex,Expanded,idContact) values(:P0,:P1,:P2)",
                     [&](TSQL& q) {
                       q.Params(0).SetInteger(FIndex);
                       q.Params(1).SetInteger(group->FExpanded ? 1 : 0);
                       q.Params(2).SetInt64(FidItem);
                     });
      FUserDataModified = false;
    }
  }
  // The picture, attachments and members are written in the same transaction as the row.
  StorePicture(true);
  if (FAttachments) FAttachments->Store(true);
  if (IsGroup()) static_cast<TContactGroup*>(this)->StoreContacts(true);
  if (!inTransaction) db.CommitTransaction(1);
}

void TContact::StoreDateField(int index) {
  TContactFieldList& fields = Fields();
  // Out-of-range indexes and non-date fields are ignored.
  if (index < 0 || index >= fields.Count()) return;
  TContactField& field = fields.Get(index);
  if (field.GetFieldType() != ftDate) return;
  TDB& db = DB();
  TDateTime date = 0;
  bool isDate = index < fields.EnabledCount() && ReadFieldDate(GetField(index), date);
  // With no date, or with category -1, the field's yearly tasks for this contact are deleted. A
  // contact being inserted has none, so that step is skipped.
  if (!isDate || field.TaskCategory() == -1) {
    if (FInserting) return;
    TSQL& q = db.PrepareWriteSQL(1, "delete from TaskEditView where idField=:P0 and idContact=:P1");
    q.Params(0).SetInteger(field.idField());
    q.Params(1).SetInt64(FidItem);
    q.ExecQuery();
    return;
  }
  TTaskList& tasks = ContactList().DateTasks();
  tasks.Clear();
  if (!FInserting) tasks.LoadForContactField(FidItem, field.idField());
  // The existing task is reused. A new task has an empty subject, and only then are its category,
  // contact, field, all-day flag and calendar filled in.
  TTask& task = tasks.Empty() ? tasks.AddNew() : tasks.Get(0);
  if (task.Subject().empty()) {
    // Made before the store's transaction when the store is the list's or
    // the contact's own; here only inside a caller's transaction.
    ContactList().EnsureDateCategory(field, true);
    task.Category().SetidCategory(field.TaskCategory());
    task.SetidContact(FidItem);
    task.SetidField(field.idField());
    task.SetAllDay(true);
    task.SetidCalendar(ContactList().BirthdaysidCalendar());
  }
  int year, month, day, thisYear, m, d;
  DecodeDate(date, year, month, day);
  DecodeDate(Today(), thisYear, m, d);
  // 29 February falls on the 28th in other years.
  TDateTime start = EncodeDate(thisYear, month, std::min(day, DaysInMonth(thisYear, month)));
  // A private contact's read access is copied onto its task.
  if (Status() == isPrivate) {
    task.SetAccess(FReadAccess);
    task.SetStatusReadOnly(false);
  }
  task.SetStartTime(start);
  // The task spans one whole day.
  task.SetEndTime(start + 1);
  task.SetTitleHTML(YearlyTaskTitle(Link(), FSubject, field.GetName()));
  TTaskRepeatInfo& rule = task.RepeatInfo();
  rule.SetStartDate(start);
  rule.SetRepeatType(rtYearly1);
  rule.SetMonth(month);
  rule.SetDay(day);
  rule.SetRepeatEndType(retNoEnd);
  rule.Store(true);
}

// Does nothing unless the picture changed. A present, non-empty picture is written as a blob, and
// otherwise the column is set to null. LastChanged is written in both cases.
void TContact::StorePicture(bool inTransaction) {
  if (!FPictureChanged) return;
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FHasPicture && !FPicture.empty()) {
    TSQL& q = db.PrepareWriteSQL(1, "update ContactEditView set LastChanged=:P0,Picture=:P1 where idContact=:P2");
    q.Params(0).SetDateTime(FLastChanged);
    q.Params(1).SetBlob(FPicture);
    q.Params(2).SetInt64(FidItem);
    q.ExecQuery();
  } else {
    TSQL& q = db.PrepareWriteSQL(1, "update ContactEditView set LastChanged=:P0,Picture=null where idContact=:P1");
    q.Params(0).SetDateTime(FLastChanged);
    q.Params(1).SetInt64(FidItem);
    q.ExecQuery();
  }
  if (!inTransaction) db.CommitTransaction(1);
  FPictureChanged = false;
}

// ---------------------------------------------------------------------------
// TContactGroup

void TContactGroup::StoreContacts(bool inTransaction) {
  // The members store also updates the group's LastChanged through the given statement.
  FMembers.StoreGroup(DB(), FidItem, inTransaction, "update GroupEditView set LastChanged=:P0 where idContact=:P1", FLastChanged);
}

// ---------------------------------------------------------------------------
// TContFieldReminder

TContFieldReminder::TContFieldReminder(TDB& db, int64_t idContact, int32_t idField)
    : TReminder(nullptr), FDB(&db), FidContact(idContact), FidField(idField) {}

// Reads this contact field's reminder rows ordered by ShowTime and takes values from the query
// through LoadFromRow.
void TContFieldReminder::Load() {
  TSQL& q = FDB->PrepareReadSQL(
      "select idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram from ReminderEditView "
      "where idTask=:P0 and idField=:P1 order by ShowTime");
  q.Params(0).SetInt64(FidContact);
  q.Params(1).SetInteger(FidField);
  q.ExecQuery();
  LoadFromRow(q, 0);
  q.Close();
  // The text the reminders were generated with is no text of the user's.
  if (!MessageText().empty() && MessageText()[0] == '!') SetMessageText(std::string());
  // A freshly loaded reminder counts as unmodified.
  SetModified(false);
}

// Replaces all reminder rows for this contact and field. When Time() is zero, only the delete
// happens.
void TContFieldReminder::Store(int days, bool checkModified, bool inTransaction) {
  if (checkModified && !Modified()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  TSQL& del = FDB->PrepareWriteSQL(1, "delete from ReminderEditView where idTask=:P0 and idField=:P1");
  del.Params(0).SetInt64(FidContact);
  del.Params(1).SetInteger(FidField);
  del.ExecQuery();
  if (Time() != 0) {
    int year, month, day, thisYear, m, d;
    DecodeDate(Time(), year, month, day);
    DecodeDate(Today(), thisYear, m, d);
    auto anniversary = [&](int y) { return EncodeDate(y, month, std::min(day, DaysInMonth(y, month))); };
    // An anniversary already past this year starts the series next year, and today itself still
    // counts. For example, Time 1990-05-10 with today 2024-06-01 gives a first year of 2025.
    int first = anniversary(thisYear) < Today() ? thisYear + 1 : thisYear;
    // The e-mail address, when present, is appended after a tab.
    std::string run = Email().empty() ? RunProgram() : RunProgram() + "\t" + Email();
    // Writes 20 yearly rows. Each shows `days` days before the anniversary, at Time()'s time of
    // day.
    for (int k = 0; k < 20; ++k) {
      int y = first + k;
      TDateTime date = anniversary(y);
      std::string text = MessageText();
      // Empty or generated text is regenerated per year. For 2025 in the example above it becomes
      // "!  3520250510": the age width 4, then the year, month and day.
      if (text.empty() || text[0] == '!') {
        char buf[32];
        int dy, dm, dd;
        DecodeDate(date, dy, dm, dd);
        std::snprintf(buf, sizeof buf, "!%4d%04d%02d%02d", y - year, dy, dm, dd);
        text = buf;
      }
      TSQL& q = FDB->PrepareWriteSQL(1,
                                     "insert into ReminderEditView (idTask,idField,ShowTime,SoundType,SoundFile,"
                                     "MessageType,MessageText,RunProgram,idReminder) values(:P0,:P1,:P2,:P3,:P4,:P5,"
                                     ":P6,:P7,:P8)");
      q.Params(0).SetInt64(FidContact);
      q.Params(1).SetInteger(FidField);
      q.Params(2).SetDateTime(date - days + TimeOf(Time()));
      q.Params(3).SetInteger(SoundType());
      q.Params(4).SetString(SoundFile());
      q.Params(5).SetInteger(MessageType());
      q.Params(6).SetBytes(text);
      q.Params(7).SetString(run);
      // Each row gets a new id.
      q.Params(8).SetInt64(NewRecordID());
      q.ExecQuery();
    }
  }
  if (!inTransaction) FDB->CommitTransaction(1);
  SetModified(false);
}

}  // namespace qelm
