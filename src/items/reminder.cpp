/*
 * Keeps the reminders and participants of a task (TBaseTask). Setters on a reminder mark it and
 * its owner as modified; editing the first reminder of the owner's list copies it into the owner's
 * FReminder. Lists load one owner's rows, or many owners' rows through LoadMany and ForOwnerRows.
 * A list store deletes the owner's rows when the list was modified and then rewrites each item, in
 * write transaction 1 unless the caller already holds it. Organizer rows are moved from the
 * participant list onto the owner when loaded, and written back as a row when stored.
 */
#include "items/reminder.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/random.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "items/task.h"

namespace qelm {
namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string LowerASCII(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Random row id for new reminders and participants, drawn with the largest int64_t as the bound.
int64_t NewRecordID() { return static_cast<int64_t>(RandomBelow(uint64_t(0x7FFFFFFFFFFFFFFF))); }

// ---------------------------------------------------------------------------
// TReminder

TReminder::TReminder(TBaseTask* owner) : FOwner(owner), FidReminder(NewRecordID()) {}

// Marks this reminder and its owner as modified and stamps the owner's LastChanged.
void TReminder::Changed() {
  FModified = true;
  if (!FOwner) return;
  FOwner->FModified = true;
  FOwner->FLastChanged = Now();
  // The owner's first reminder mirrors an edited list entry.
  if (FOwner->FReminder.get() != this && FOwner->FReminders && FOwner->FReminders->Count() > 0 &&
      &(*FOwner->FReminders)[0] == this)
    FOwner->FReminder->Assign(*this, true);
}

// Each setter does nothing for an equal value; otherwise it stores the value and calls Changed.
#define QELM_REMINDER_SETTER(Name, Field, Type) \
  void TReminder::Set##Name(Type value) {       \
    if (value == Field) return;                 \
    Field = value;                              \
    Changed();                                  \
  }
QELM_REMINDER_SETTER(Time, FTime, TDateTime)
QELM_REMINDER_SETTER(SoundType, FSoundType, int)
QELM_REMINDER_SETTER(SoundFile, FSoundFile, const std::string&)
QELM_REMINDER_SETTER(MessageType, FMessageType, int)
QELM_REMINDER_SETTER(MessageText, FMessageText, const std::string&)
QELM_REMINDER_SETTER(RunProgram, FRunProgram, const std::string&)
QELM_REMINDER_SETTER(Email, FEmail, const std::string&)
#undef QELM_REMINDER_SETTER

void TReminder::Reset() {
  // A time of 0 means no reminder to Store. Message type 1 matches LoadFromRow's default for NULL.
  // The id and FModified are left alone.
  FTime = 0;
  FSoundType = 0;
  FSoundFile.clear();
  FMessageType = 1;
  FMessageText.clear();
  FRunProgram.clear();
  FEmail.clear();
}

// Marks only this reminder as modified, without calling Changed, so the owner is not touched.
// Without withID the copy keeps its own fresh id.
void TReminder::Assign(const TReminder& other, bool withID) {
  if (withID) FidReminder = other.FidReminder;
  FTime = other.FTime;
  FSoundType = other.FSoundType;
  FSoundFile = other.FSoundFile;
  FMessageType = other.FMessageType;
  FMessageText = other.FMessageText;
  FRunProgram = other.FRunProgram;
  FEmail = other.FEmail;
  FModified = true;
}

void TReminder::LoadFromRow(TSQL& sql, int first) {
  // Falls back to Reset when there is no row or first is negative. It does the same when the row
  // has fewer than first+7 columns, the id is NULL, or the first column's name is not idreminder
  // (case ignored). Example: LoadMany passes first=1 with 8 columns, which is just enough.
  if (sql.Eof() || first < 0 || first + 6 >= sql.FieldCount() || sql.Fields(first).IsNull() ||
      LowerASCII(sql.Fields(first).Name()) != "idreminder") {
    Reset();
  } else {
    FidReminder = sql.Fields(first).AsInt64();
    FTime = sql.Fields(first + 1).AsDateTime();
    FSoundType = sql.Fields(first + 2).IsNull() ? 0 : sql.Fields(first + 2).AsInteger();
    FSoundFile = sql.Fields(first + 3).IsNull() ? std::string() : sql.Fields(first + 3).AsString();
    FMessageType = sql.Fields(first + 4).IsNull() ? 1 : sql.Fields(first + 4).AsInteger();
    FMessageText = sql.Fields(first + 5).AsUTF8String();
    // The RunProgram column holds the program and, after a tab, the e-mail: "prog\tmail" splits
    // into program "prog" and e-mail "mail".
    std::string run = sql.Fields(first + 6).AsString();
    size_t tab = run.find('\t');
    if (tab != std::string::npos) {
      FEmail = run.substr(tab + 1);
      run.erase(tab);
    } else {
      FEmail.clear();
    }
    FRunProgram = run;
  }
  FModified = false;
}

// Does nothing when unmodified or without an owner. A zero time deletes every ReminderEditView row
// of the owner, not only this reminder's.
void TReminder::Store(bool inTransaction) {
  if (!FModified || !FOwner) return;
  TDB& db = FOwner->List().DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FTime != 0) {
    // The tab is added only for a non-empty e-mail, which is what LoadFromRow splits on.
    std::string run = FEmail.empty() ? FRunProgram : FRunProgram + "\t" + FEmail;
    auto bind = [&](TSQL& q) {
      q.Params(0).SetInt64(FOwner->idItem());
      q.Params(1).SetDateTime(FTime);
      q.Params(2).SetInteger(FSoundType);
      q.Params(3).SetString(FSoundFile);
      q.Params(4).SetInteger(FMessageType);
      q.Params(5).SetBytes(FMessageText);
      q.Params(6).SetString(run);
      q.Params(7).SetInt64(FidReminder);
    };
    UpdateOrInsert(db,
                   "update ReminderEditView set idTask=:P0,ShowTime=:P1,SoundType=:P2,SoundFile=:P3,"
                   "MessageType=:P4,MessageText=:P5,RunProgram=:P6 where idReminder=:P7",
                   "insert into ReminderEditView (idTask,ShowTime,SoundType,SoundFile,MessageType,"
                   "MessageText,RunProgram,idReminder) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)",
                   bind);
  } else {
    db.ExecWriteSQL(1, "delete from ReminderEditView where idTask=:P0", FOwner->idItem(), true);
  }
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

// ---------------------------------------------------------------------------
// TReminderList

void TReminderList::Load(bool includeViewed) {
  // includeViewed reads from ReminderFullView ordered by RemShowTime; otherwise it reads only
  // ReminderActiveView rows, ordered by ShowTime.
  FItems.clear();
  TDB& db = FOwner->List().DB();
  TSQL& sql = db.PrepareReadSQL(
      includeViewed ? "select idReminder,RemShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram from "
                      "ReminderFullView where idTask=:P0 order by RemShowTime"
                    : "select idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram from "
                      "ReminderActiveView where idTask=:P0 order by ShowTime");
  sql.Params(0).SetInt64(FOwner->idItem());
  sql.ExecQuery();
  while (!sql.Eof()) {
    auto r = std::make_unique<TReminder>(FOwner);
    // The first column is named idReminder in both sources.
    r->LoadFromRow(sql, 0);
    FItems.push_back(std::move(r));
    sql.Next();
  }
  sql.Close();
  FModified = false;
}

// Marks the list but not the owner.
TReminder& TReminderList::AddNew() {
  FItems.push_back(std::make_unique<TReminder>(FOwner));
  FModified = true;
  return *FItems.back();
}

// Marks the owner too, so its row is written on the next store.
void TReminderList::Delete(int index) {
  FItems.erase(FItems.begin() + index);
  FModified = true;
  if (FOwner) FOwner->FModified = true;
}

void TReminderList::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  FModified = true;
  // Also zeroes the time of the owner's own FReminder.
  if (FOwner) FOwner->FReminder->FTime = 0;
}

// Copies get fresh ids, so storing them adds rows instead of moving the source's rows.
void TReminderList::Assign(const TReminderList& other) {
  FItems.clear();
  for (const auto& r : other.FItems) {
    auto copy = std::make_unique<TReminder>(FOwner);
    copy->Assign(*r, false);
    FItems.push_back(std::move(copy));
  }
  FModified = true;
}

// Only reminders with a time are shifted. SetTime runs Changed, which marks the owner and
// refreshes the mirrored first reminder.
void TReminderList::ChangeTime(TDateTime delta) {
  for (auto& r : FItems)
    if (r->FTime != 0) r->SetTime(r->FTime + delta);
}

// Linear search by id; -1 when not found.
int TReminderList::IndexOfReminder(int64_t id) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->FidReminder == id) return i;
  return -1;
}

TReminder* TReminderList::FindReminder(int64_t id) const {
  int i = IndexOfReminder(id);
  return i < 0 ? nullptr : FItems[i].get();
}

// Returns when nothing is held and nothing changed. Reminders with a zero time are dropped from
// memory first, so they are never written.
void TReminderList::Store(bool inTransaction) {
  if (FItems.empty() && !FModified) return;
  TDB& db = FOwner->List().DB();
  FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [](const auto& r) { return r->FTime == 0; }), FItems.end());
  if (!inTransaction) db.StartTransaction(1);
  // After the owner's rows are deleted, every remaining reminder is marked modified so that each
  // is written again; otherwise only edited ones are written.
  if (FModified) {
    db.ExecWriteSQL(1, "delete from ReminderEditView where idTask=:P0", FOwner->idItem(), true);
    for (auto& r : FItems) r->FModified = true;
  }
  for (auto& r : FItems) r->Store(true);
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

namespace {

// Above this many owners one pass over all rows is cheaper than a lookup
// per owner (and than long "in" lists, whose every text the engine
// compiles anew).
constexpr size_t kScanAbove = 64;

// Hands each row of select (column 0: the owner) that belongs to one of
// owners to read, with that owner: by one select of all rows, or for a few
// owners by one lookup each on keyColumn.
void ForOwnerRows(const std::vector<TBaseTask*>& owners, const std::string& select, const std::string& keyColumn,
                  const std::function<void(TSQL&, TBaseTask&)>& read) {
  // The database is taken from the first owner, so all owners must share it.
  if (owners.empty()) return;
  TDB& db = owners.front()->List().DB();
  // Rows whose owner is not found are skipped. The query is closed on normal and exceptional exit
  // alike.
  auto each = [&](TSQL& sql, const std::function<TBaseTask*(int64_t)>& owner) {
    try {
      for (; !sql.Eof(); sql.Next())
        if (TBaseTask* o = owner(sql.Fields(0).AsInt64())) read(sql, *o);
    } catch (...) {
      sql.Close();
      throw;
    }
    sql.Close();
  };
  // Example: 65 owners make one scan of all rows, while 64 make 64 lookups.
  if (owners.size() > kScanAbove) {
    std::unordered_map<int64_t, TBaseTask*> byID;
    byID.reserve(owners.size());
    // An id listed twice keeps one map entry, the later owner.
    for (TBaseTask* o : owners) byID[o->idItem()] = o;
    each(db.ExecReadSQL(select), [&](int64_t id) {
      auto f = byID.find(id);
      return f == byID.end() ? nullptr : f->second;
    });
    return;
  }
  for (TBaseTask* o : owners) {
    // The key condition is appended with " where ", so select must not have a where clause of its
    // own.
    TSQL& sql = db.PrepareReadSQL(select + " where " + keyColumn + "=:P0");
    sql.Params(0).SetInt64(o->idItem());
    sql.ExecQuery();
    each(sql, [&](int64_t) { return o; });
  }
}

}  // namespace

// Owners without a list get an empty one, and only stored owners among them are queried. Owners
// that already had a list keep it and are not reloaded.
void TReminderList::LoadMany(const std::vector<TBaseTask*>& owners, bool includeViewed) {
  std::vector<TBaseTask*> missing;
  for (TBaseTask* o : owners)
    if (!o->FReminders) {
      o->FReminders = std::make_unique<TReminderList>(o);
      if (o->FIsStored) missing.push_back(o);
    }
  ForOwnerRows(missing,
               includeViewed ? "select idTask,idReminder,RemShowTime,SoundType,SoundFile,MessageType,MessageText,"
                               "RunProgram from ReminderFullView"
                             : "select idTask,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,"
                               "RunProgram from ReminderActiveView",
               "idTask",
               [](TSQL& sql, TBaseTask& owner) {
                 auto r = std::make_unique<TReminder>(&owner);
                 // Column 0 is idTask, so the reminder's columns start at 1.
                 r->LoadFromRow(sql, 1);
                 owner.FReminders->FItems.push_back(std::move(r));
               });
  // In the order a single load gives.
  for (TBaseTask* o : missing) {
    auto& items = o->FReminders->FItems;
    // The sort is stable, so reminders with equal times keep their row order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->FTime < b->FTime; });
  }
}

// Works like TReminderList::LoadMany: only owners without a list are filled, and only stored ones
// are queried. Each owner's organizer is moved off its list afterwards.
void TParticipantList::LoadMany(const std::vector<TBaseTask*>& owners) {
  std::vector<TBaseTask*> missing;
  for (TBaseTask* o : owners)
    if (!o->FParticipants) {
      o->FParticipants = std::make_unique<TParticipantList>(o);
      if (o->FIsStored) missing.push_back(o);
    }
  ForOwnerRows(missing,
               "select idItem,idParticipant,Name,EMail,idContact,status,optional,asked,sent from ParticipantView",
               "idItem",
               [](TSQL& sql, TBaseTask& owner) { owner.FParticipants->ReadRow(sql, 1); });
  for (TBaseTask* o : missing) o->FParticipants->TakeOrganizer();
}

// ---------------------------------------------------------------------------
// Participants

TParticipant::TParticipant(TBaseTask* owner) : FOwner(owner), FidParticipant(NewRecordID()) {}

// Equal values change nothing; otherwise the participant and its owner are marked modified, and
// the owner's LastChanged is stamped.
template <typename T>
void TParticipant::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FModified = true;
  if (FOwner) {
    FOwner->FModified = true;
    FOwner->FLastChanged = Now();
  }
}

void TParticipant::SetEmail(const std::string& value) { Set(FEmail, value); }
void TParticipant::SetName(const std::string& value) { Set(FName, value); }
void TParticipant::SetidContact(int64_t value) { Set(FidContact, value); }
void TParticipant::SetOptional(bool value) { Set(FOptional, value); }
void TParticipant::SetStatus(TParticipantStatus value) { Set(FStatus, value); }
void TParticipant::SetInviteAsked(bool value) { Set(FInviteAsked, value); }
void TParticipant::SetInviteSent(bool value) { Set(FInviteSent, value); }

// Only modified participants are written. P8 is idParticipant in both the update and the insert
// text, so one binding fills both.
void TParticipant::Store(TDB& db) {
  if (!FModified) return;
  auto bind = [&](TSQL& q) {
    q.Params(0).SetInt64(FOwner->idItem());
    q.Params(1).SetBytes(FName);
    q.Params(2).SetBytes(FEmail);
    q.Params(3).SetInt64(FidContact);
    q.Params(4).SetInteger(FStatus);
    q.Params(5).SetInteger(FOptional ? 1 : 0);
    q.Params(6).SetInteger(FInviteAsked ? 1 : 0);
    q.Params(7).SetInteger(FInviteSent ? 1 : 0);
    q.Params(8).SetInt64(FidParticipant);
  };
  UpdateOrInsert(db,
                 "update ParticipantView set idItem=:P0,Name=:P1,EMail=:P2,idContact=:P3,status=:P4,"
                 "optional=:P5,asked=:P6,sent=:P7 where idParticipant=:P8",
                 "insert into ParticipantView (idItem,Name,EMail,idContact,status,optional,asked,sent,"
                 "idParticipant) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8)",
                 bind);
  FModified = false;
}

void TParticipantList::ReadRow(TSQL& sql, int first) {
  auto p = std::make_unique<TParticipant>(FOwner);
  p->FidParticipant = sql.Fields(first).AsInt64();
  p->FName = sql.Fields(first + 1).AsUTF8String();
  p->FEmail = sql.Fields(first + 2).AsUTF8String();
  p->FidContact = sql.Fields(first + 3).AsInt64();
  // Status values outside 0 to 5 are clamped into that range.
  p->FStatus = static_cast<TParticipantStatus>(std::clamp(sql.Fields(first + 4).AsInteger(), 0, 5));
  // Flags are true only for a stored 1.
  p->FOptional = sql.Fields(first + 5).AsInteger() == 1;
  p->FInviteAsked = sql.Fields(first + 6).AsInteger() == 1;
  p->FInviteSent = sql.Fields(first + 7).AsInteger() == 1;
  p->FModified = false;
  FItems.push_back(std::move(p));
}

void TParticipantList::TakeOrganizer() {
  // The organizer is stored as a row but kept on the owner.
  for (size_t i = 0; i < FItems.size();) {
    TParticipant& p = *FItems[i];
    // With several organizer rows the last one found sets the owner's fields, and every one of
    // them leaves the list.
    if (p.FStatus == tpsOrganizer || p.FStatus == tpsOrganizerCancelled) {
      FOwner->FOrganizerName = p.FName;
      FOwner->FOrganizerEMail = p.FEmail;
      FOwner->FOrganizerCancelled = p.FStatus == tpsOrganizerCancelled;
      FItems.erase(FItems.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  FModified = false;
}

void TParticipantList::Load() {
  FItems.clear();
  TDB& db = FOwner->List().DB();
  TSQL& sql = db.PrepareReadSQL(
      "select idParticipant,Name,EMail,idContact,status,optional,asked,sent from ParticipantView where idItem=:P0");
  sql.Params(0).SetInt64(FOwner->idItem());
  sql.ExecQuery();
  while (!sql.Eof()) {
    ReadRow(sql, 0);
    sql.Next();
  }
  sql.Close();
  TakeOrganizer();
}

// When the list was modified, every participant row of the owner is deleted and each participant
// is rewritten.
void TParticipantList::Store(bool inTransaction) {
  if (FItems.empty() && !FModified) return;
  TDB& db = FOwner->List().DB();
  if (!inTransaction) db.StartTransaction(1);
  if (FModified) db.ExecWriteSQL(1, "delete from ParticipantView where idItem=:P0", FOwner->idItem(), true);
  std::unique_ptr<TParticipant> organizer;
  // An organizer row is built from the owner's fields, with a fresh id, only when it has an
  // e-mail. It is written only when the list was modified, because its rows were deleted only
  // then.
  if (!FOwner->FOrganizerEMail.empty()) {
    organizer = std::make_unique<TParticipant>(FOwner);
    organizer->FStatus = FOwner->FOrganizerCancelled ? tpsOrganizerCancelled : tpsOrganizer;
    organizer->FName = FOwner->FOrganizerName;
    organizer->FEmail = FOwner->FOrganizerEMail;
    organizer->FModified = FModified;
  }
  for (auto& p : FItems) {
    if (FModified) p->FModified = true;
    p->Store(db);
  }
  if (organizer) organizer->Store(db);
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

// The setters run on each new participant, so the owner is marked modified. Only a full copy keeps
// the source's ids and flags.
void TParticipantList::Assign(const TParticipantList& other, bool fullCopy) {
  FItems.clear();
  for (const auto& src : other.FItems) {
    TParticipant& p = AddNew();
    p.SetEmail(src->FEmail);
    p.SetName(src->FName);
    p.SetidContact(src->FidContact);
    p.SetOptional(src->FOptional);
    p.SetStatus(src->FStatus);
    p.SetInviteAsked(src->FInviteAsked);
    p.SetInviteSent(src->FInviteSent);
    if (fullCopy) {
      p.FidParticipant = src->FidParticipant;
      p.FModified = src->FModified;
    }
  }
  FModified = fullCopy ? other.FModified : true;
}

TParticipant& TParticipantList::AddNew() {
  FItems.push_back(std::make_unique<TParticipant>(FOwner));
  FModified = true;
  return *FItems.back();
}

// Unlike a reminder deletion, this does not mark the owner.
void TParticipantList::Delete(int index) {
  FItems.erase(FItems.begin() + index);
  FModified = true;
}

void TParticipantList::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  FModified = true;
}

namespace {
// Commas are removed from the name so that it cannot be confused with AsText's separator. A name
// that is empty or all spaces gives the e-mail alone. Example: name "Doe, Jo" with address A gives
// "Doe Jo <A>".
std::string Entry(const TParticipant& p, bool namesOnly) {
  std::string name;
  for (char c : p.Name())
    if (c != ',') name += c;
  bool blank = name.find_first_not_of(' ') == std::string::npos;
  if (namesOnly) return blank ? p.Email() : name;
  return blank ? p.Email() : name + " <" + p.Email() + ">";
}
}  // namespace

std::string TParticipantList::AsText() const {
  std::string out;
  for (const auto& p : FItems) {
    if (!out.empty()) out += ',';
    out += Entry(*p, false);
  }
  return out;
}

std::string TParticipantList::AsTextList(bool namesOnly) const {
  std::string out;
  for (const auto& p : FItems) {
    if (!out.empty()) out += "\r\n";
    out += Entry(*p, namesOnly);
  }
  return out;
}

// Case is ignored through LowerASCII, and the first match wins.
TParticipant* TParticipantList::FindByAddress(const std::string& email) const {
  std::string key = LowerASCII(email);
  for (const auto& p : FItems)
    if (LowerASCII(p->FEmail) == key) return p.get();
  return nullptr;
}

// Linear search by id; -1 when not found.
int TParticipantList::IndexOfParticipant(int64_t id) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->FidParticipant == id) return i;
  return -1;
}

}  // namespace qelm
