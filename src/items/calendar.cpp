/*
 * Calendars are loaded from rows of the calendar view and written back as two rows: shared columns
 * through CalendarEditView and per-user columns (index, selection, reminders) through
 * CalendarUserDataView. FModified and FUserDataModified track which of the two rows must be
 * written. The stored ReadOnly column carries both read-only state and type. TCalendarList numbers
 * and positions new calendars and stores all of them in one transaction. The free functions find
 * or create the default calendar and the local birthdays and to-dos calendars.
 */
#include "items/calendar.h"

#include <cstdlib>
#include <vector>

#include "env/langstr.h"
#include "db/tdb.h"
#include "items/category.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {

TCalendar::TCalendar(TQELMItemList& list) : TQELMItem(list, itCalendar), FColor(kNoColor) {}

std::string TCalendar::Name() const {
  // An unnamed calendar of any type except tasks shows a language text chosen by its type; a tasks
  // calendar shows its subject even when empty.
  if (FSubject.empty() && FType != ctTasks) return LangText(FType == ctBirthdays ? 3915 : 2203);
  return FSubject;
}

// Per-user fields only set FUserDataModified and skip DoBeforeChange and Changed. Other fields
// call DoBeforeChange before the change and Changed after it. Setting an equal value changes no
// flag.
#define QELM_CALENDAR_SETTER(Name, Field, Type, PerUser) \
  void TCalendar::Set##Name(Type value) {                \
    if (value == Field) return;                          \
    if (!PerUser) DoBeforeChange();                      \
    Field = value;                                       \
    if (PerUser)                                         \
      FUserDataModified = true;                          \
    else                                                 \
      Changed();                                         \
  }
QELM_CALENDAR_SETTER(idAccount, FidAccount, int32_t, false)
QELM_CALENDAR_SETTER(Color, FColor, int32_t, false)
QELM_CALENDAR_SETTER(CalendarReadOnly, FReadOnly, bool, false)
QELM_CALENDAR_SETTER(Selected, FSelected, bool, true)
QELM_CALENDAR_SETTER(ReminderMinutesBefore, FReminderMinutesBefore, int32_t, true)
QELM_CALENDAR_SETTER(DisableReminders, FDisableReminders, bool, true)
#undef QELM_CALENDAR_SETTER

void TCalendar::SetCalendarType(TCalendarType value) {
  // Other types are ignored, so birthdays and to-dos calendars only come from the stored ReadOnly
  // code.
  if (value != ctTasks && value != ctSubscription) return;
  if (value == FType) return;
  DoBeforeChange();
  FType = value;
  Changed();
}

bool TCalendar::NetworkReadOnly() const { return FReadOnly || TQELMItem::NetworkReadOnly(); }

void TCalendar::LoadRecord(TSQL& sql) {
  // idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,CalendarIndex,
  // Selected,idEditor,ReadAccess,WriteAccess,Reminder,DisableReminders
  SetidItem(sql.Fields(0).AsInt64());
  // Field indexes follow FLoadFields in TCalendarList's constructor; a change to one needs the
  // same change to the other.
  FidAccount = sql.Fields(1).AsInteger();
  FLastChanged = sql.Fields(2).AsDateTime();
  FSubjectHTML = CleanTitle(sql.Fields(3).AsUTF8String());
  FSubject = StripTags(FSubjectHTML);
  FColor = sql.Fields(4).IsNull() ? kNoColor : sql.Fields(4).AsInteger();
  int ro = sql.Fields(5).AsInteger();
  FType = ctTasks;
  // ReadOnly for account 1: -1 gives a read-only tasks calendar, 2 a writable to-dos calendar, and
  // 0 or a value above 3 a writable tasks calendar. For other accounts any non-zero value means
  // read-only, and the type is always tasks.
  if (FidAccount != 1) {
    FReadOnly = ro != 0;
  } else {
    FReadOnly = ro < 0;
    if (ro > 0 && ro <= 3) FType = static_cast<TCalendarType>(ro);
  }
  FIndex = sql.Fields(6).AsInteger();
  // A null Selected counts as selected.
  FSelected = sql.Fields(7).IsNull() || sql.Fields(7).AsInteger() == 1;
  FidEditor = sql.Fields(8).AsInteger();
  FReadAccess = static_cast<uint64_t>(sql.Fields(9).AsInt64());
  FWriteAccess = static_cast<uint64_t>(sql.Fields(10).AsInt64());
  // A null reminder becomes -1, and StoreRows writes -1 back as null.
  FReminderMinutesBefore = sql.Fields(11).IsNull() ? -1 : sql.Fields(11).AsInteger();
  FDisableReminders = sql.Fields(12).AsInteger() == 1;
  LoadedFromRow();
}

void TCalendar::Store(bool inTransaction) {
  if (!FModified && !FUserDataModified) return;
  // A store that fails is rolled back by the caller: the flags stay as they
  // were, so that the next store writes the rows again.
  bool modified = FModified, userDataModified = FUserDataModified, isStored = FIsStored;
  try {
    StoreRows(inTransaction);
  } catch (...) {
    FModified = modified;
    FUserDataModified = userDataModified;
    FIsStored = isStored;
    throw;
  }
}

void TCalendar::StoreRows(bool inTransaction) {
  TDB& db = DB();
  // Write transaction 1 is started and committed here only when the caller has none open.
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) {
    // This is the inverse of the LoadRecord decoding. Account 1 writable to-dos writes 2; account
    // 1 read-only writes -1 whatever the type; other accounts write 1 or 0.
    int ro = FidAccount == 1 ? (FReadOnly ? -1 : static_cast<int>(FType)) : (FReadOnly ? 1 : 0);
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(FidAccount);
      q.Params(1).SetDateTime(FLastChanged);
      q.Params(2).SetBytes(FSubjectHTML);
      q.Params(3).SetInteger(FColor);
      q.Params(4).SetInteger(ro);
      q.Params(5).SetInt64(static_cast<int64_t>(FReadAccess));
      q.Params(6).SetInt64(static_cast<int64_t>(FWriteAccess));
      q.Params(7).SetInt64(FidItem);
    };
    // Both statements bind the same parameters in the same order, with idCalendar last as P7.
    UpdateOrInsert(db,
                   "update CalendarEditView set idAccount=:P0,LastChanged=:P1,Name=:P2,Color=:P3,"
                   "ReadOnly=:P4,ReadAccess=:P5,WriteAccess=:P6 where idCalendar=:P7",
                   "insert into CalendarEditView (idAccount,LastChanged,Name,Color,ReadOnly,ReadAccess,"
                   "WriteAccess,idCalendar) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)",
                   bind);
    FModified = false;
    FIsStored = true;
  }
  if (FUserDataModified) {
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInteger(FIndex);
      q.Params(1).SetInteger(FSelected ? 1 : 0);
      // -1 means "no reminder" and is stored as null.
      if (FReminderMinutesBefore == -1)
        q.Params(2).SetNull();
      else
        q.Params(2).SetInteger(FReminderMinutesBefore);
      q.Params(3).SetInteger(FDisableReminders ? 1 : 0);
      q.Params(4).SetInt64(FidItem);
    };
    UpdateOrInsert(db,
                   "update CalendarUserDataView set CalendarIndex=:P0,Selected=:P1,Reminder=:P2,"
                   "DisableReminders=:P3 where idCalendar=:P4",
                   "insert into CalendarUserDataView (CalendarIndex,Selected,Reminder,DisableReminders,"
                   "idCalendar) values(:P0,:P1,:P2,:P3,:P4)",
                   bind);
    FUserDataModified = false;
  }
  if (!inTransaction) db.CommitTransaction(1);
}

void TCalendar::Assign(const TQELMItem& item, bool fullCopy) {
  // A read-only calendar ignores a partial copy entirely, including the base class part.
  if (FReadOnly && !fullCopy) return;
  if (const auto* other = dynamic_cast<const TCalendar*>(&item)) {
    // Name() is copied, so an unnamed special calendar's language text becomes this calendar's
    // subject. Both rows are then marked for writing.
    SetSubject(other->Name());
    FColor = other->FColor;
    FReadOnly = other->FReadOnly;
    FSelected = other->FSelected;
    FReminderMinutesBefore = other->FReminderMinutesBefore;
    FDisableReminders = other->FDisableReminders;
    FType = other->FType;
    FModified = FUserDataModified = true;
  }
  TQELMItem::Assign(item, fullCopy);
}

// ---------------------------------------------------------------------------

TCalendarList::TCalendarList(TDB& db) : TQELMItemList(db, itCalendar) {
  // Column order must match the field indexes read in TCalendar::LoadRecord.
  FLoadFields =
      "idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,CalendarIndex,Selected,idEditor,ReadAccess,WriteAccess,"
      "Reminder,DisableReminders";
  FOrderBy = "CalendarIndex";
  // Prefix of new calendar names: a language text followed by a space.
  FNewName = LangText(121) + " ";
}

TCalendar& TCalendarList::AddNew() {
  // The next free number after the new-calendar name.
  int highest = 0;
  // The number after the prefix is read with atoi. For names "<prefix>3" and "<prefix>7x" the
  // highest is 7 and the new name ends in 8. A non-numeric rest counts as 0.
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = Get(i).Subject();
    if (name.size() > FNewName.size() && name.compare(0, FNewName.size(), FNewName) == 0)
      highest = std::max(highest, std::atoi(name.c_str() + FNewName.size()));
  }
  // The last entry's index plus one, or 0 for an empty list. This assumes the list is in
  // CalendarIndex order, as LoadAccount loads it.
  int32_t index = Empty() ? 0 : Get(Count() - 1).Index() + 1;
  auto c = std::make_unique<TCalendar>(*this);
  TCalendar& ref = *c;
  Add(std::move(c));
  ref.FSubject = FNewName + std::to_string(highest + 1);
  ref.FSubjectHTML = PlainToTagged(ref.FSubject);
  ref.SetIndex(index);
  // Marks the user-data row for writing so the chosen index is stored. The account comes from the
  // list's default.
  ref.FUserDataModified = true;
  ref.FidAccount = FDefaultidAccount;
  return ref;
}

void TCalendarList::LoadRecords(TSQL& sql) {
  // Emptying first makes every load replace the list's contents.
  Clear();
  TQELMItemList::LoadRecords(sql);
}

void TCalendarList::Load(const std::string& ids) {
  // An id string that yields no identifiers runs no query and leaves the list as it was.
  if (SplitIDs(ids).empty()) return;
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where idCalendar in(" + ids + ")"));
}

void TCalendarList::LoadAccount(int32_t idAccount) {
  // Later AddNew calls create calendars in this account.
  FDefaultidAccount = idAccount;
  LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable +
                               " where idAccount=" + std::to_string(idAccount) + " order by " + FOrderBy));
}

int TCalendarList::IndexOfCalendar(const std::string& name) const {
  // Compares Name(), so a special calendar matches its language text. Searching from the end
  // returns the last match, or -1.
  for (int i = Count() - 1; i >= 0; --i)
    if (Get(i).Name() == name) return i;
  return -1;
}

TCalendar* TCalendarList::FindCalendar(const std::string& name) const {
  int i = IndexOfCalendar(name);
  return i < 0 ? nullptr : &Get(i);
}

void TCalendarList::Store(bool inTransaction) {
  if (Empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  // The flags of the calendars written so far, undone when a later one (or
  // the commit) fails.
  struct TFlags {
    bool Modified, UserDataModified, IsStored;
  };
  std::vector<TFlags> before;
  try {
    for (int i = 0; i < Count(); ++i) {
      TCalendar& c = Get(i);
      // Each flag set is saved before its Store call, so `before` covers every calendar reached,
      // including the one that failed.
      before.push_back({c.FModified, c.FUserDataModified, c.FIsStored});
      c.Store(true);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // Calendars stored earlier are also reset, because their rows went into the same transaction,
    // which did not commit here.
    for (size_t i = 0; i < before.size(); ++i) {
      TCalendar& c = Get(static_cast<int>(i));
      c.FModified = before[i].Modified;
      c.FUserDataModified = before[i].UserDataModified;
      c.FIsStored = before[i].IsStored;
    }
    throw;
  }
}

// ---------------------------------------------------------------------------

int32_t DefaultCalendar(TDB& db, int32_t idAccount, bool inTransaction) {
  TCalendarList list(db);
  if (idAccount != 0)
    list.LoadAccount(idAccount);
  else
    list.LoadAll();
  // Takes the first calendar in load order that is not ReadOnly() and is of the tasks type.
  for (int i = 0; i < list.Count(); ++i) {
    TCalendar& c = list.Get(i);
    if (!c.ReadOnly() && c.CalendarType() == ctTasks) return static_cast<int32_t>(c.idItem());
  }
  // With account 0 the list's default account stays at its initial 1, so the new calendar goes to
  // the local account.
  if (idAccount != 0) list.SetDefaultidAccount(idAccount);
  TCalendar& c = list.AddNew();
  list.Store(inTransaction);
  return static_cast<int32_t>(c.idItem());
}

namespace {

int32_t SpecialCalendar(TDB& db, bool inTransaction, int readOnlyCode, const char* indexValue) {
  // Under the ReadOnly encoding, code 1 on account 1 is the birthdays calendar and code 2 the
  // to-dos calendar.
  int64_t id = db.ReadFieldAsInt64("select idCalendar from CalendarEditView where idAccount=1 and ReadOnly=" +
                                   std::to_string(readOnlyCode));
  if (id > 0) return static_cast<int32_t>(id);
  int32_t nid = static_cast<int32_t>(NewItemID(itCalendar));
  // A single script inserts both rows under a fresh identifier. No name is stored, so Name()
  // supplies the language text. Both access masks are -1, and the calendar starts selected.
  std::string script =
      "insert into CalendarEditView (idAccount,LastChanged,Color,ReadOnly,ReadAccess,WriteAccess,"
      "idCalendar) values(1,'1.1.1'," +
      std::to_string(kNoColor) + "," + std::to_string(readOnlyCode) + ",-1,-1," + std::to_string(nid) +
      ");insert into CalendarUserDataView (CalendarIndex,Selected,idCalendar) values(" + indexValue + ",1," +
      std::to_string(nid) + ")";
  db.ExecSQLStrings(1, script, inTransaction, false);
  return nid;
}

}  // namespace

int32_t BirthdaysCalendar(TDB& db, bool inTransaction) {
  // Placed one past the highest CalendarIndex already stored.
  return SpecialCalendar(db, inTransaction, 1, "(select max(CalendarIndex)+1 from CalendarUserDataView)");
}

// Always placed at index 99.
int32_t ToDosCalendar(TDB& db, bool inTransaction) { return SpecialCalendar(db, inTransaction, 2, "99"); }

}  // namespace qelm
