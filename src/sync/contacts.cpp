/*
 * Implements the contact side of the archive run: merging contact field definitions, copying one
 * contact's values and date reminders, and the TContactTransfer hooks that the common transfer
 * pattern calls. CopyContactFields pairs and adds fields in memory and StoreContactFields commits
 * them. TransferReferences runs both before LoadTarget loads the archive's contacts, so those
 * contacts are read with the merged fields. Copy records each new target in FNew and its reminders
 * in FReminders. StoreItems writes each item, then its reminders, and SaveStoreState snapshots
 * both for a rollback. LoadAssignees splits the contacts of status-0 to-dos into those needed by
 * archivable to-dos and those needed by to-dos that stay, and KeptBack reads them again once when
 * removal begins.
 */
#include "sync/contacts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>

#include "base/random.h"
#include "db/database.h"
#include "env/status.h"
#include "items/contact.h"
#include "sync/attachments.h"

namespace qelm {
namespace {

// One of the four parts of an address block after its head, or an extra
// named part.
bool IsAddressPart(const TContactField& f) { return f.GetFieldType() == ftAddress && !f.IsAddressHead(); }

// Null when IndexOfField, called with its flag set, does not find id. CopyContactFields drops a
// pair or skips a definition copy on null.
const TContactField* EnabledField(const TContactFieldList& list, int32_t id) {
  int i = list.IndexOfField(id, true);
  return i >= 0 ? &list.Get(i) : nullptr;
}

// Built-in fields are the same field when their ids are; user-defined ones
// when their derived types and names (an address block's: its address
// name) are. A built-in field is never a user-defined one.
bool SameField(const TContactField& s, const TContactField& t) {
  // Ids below 1000 are built-in, so if either side is built-in only equal ids match. A built-in
  // field 5 never pairs with a user field 1005, even when the names agree.
  if (s.idField() < 1000 || t.idField() < 1000) return s.idField() == t.idField();
  if (s.GetFieldType() != t.GetFieldType()) return false;
  // A head never matches a non-head. Heads compare their address names and other fields their
  // names.
  if (s.IsAddressHead() != t.IsAddressHead()) return false;
  return s.IsAddressHead() ? s.AddressName() == t.AddressName() : s.GetName() == t.GetName();
}

// The definition of s (an address head: with the four parts after it).
void CopyDefinition(const TContactFieldList& source, const TContactField& s, TContactFieldList& target,
                    TContactField& t) {
  t.Assign(s);
  if (!s.IsAddressHead()) return;
  // The parts sit at head id +1 to +4 on each side. Source head 1200 copies parts 1201–1204 onto
  // target head 3000's 3001–3004, and a part missing on either side is skipped.
  for (int32_t k = 1; k <= 4; ++k) {
    const TContactField* sp = source.FindContactField(s.idField() + k);
    TContactField* tp = target.FindContactField(t.idField() + k);
    if (sp && tp) tp->Assign(*sp);
  }
}

// Every field id of the archive's ContactFields rows (contacts and groups
// share the table) and of the list in memory.
std::set<int32_t> UsedFieldIDs(TDB& db, const TContactFieldList& list) {
  std::set<int32_t> used;
  TSQL& q = db.ExecReadSQL("select idField from ContactFields");
  // The query is closed on both exits: before rethrowing an exception and after the loop.
  try {
    for (; !q.Eof(); q.Next()) used.insert(q.Fields(0).AsInteger());
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  // Adds the ids of the list in memory, which include fields added in this pass and not yet
  // stored.
  for (int i = 0; i < list.Count(); ++i) used.insert(list[i].idField());
  return used;
}

// A new id for a copied user-defined field: 1000 or more, unused, with
// unused neighbours (an address block finds its parts by their ids).
int32_t FreeFieldID(std::set<int32_t>& used) {
  for (;;) {
    // Draws ids until one passes: below 0x7ffffff0, with neither itself nor a neighbour in used.
    // With 1500 used, 1499, 1500 and 1501 are all rejected. The id is added to used, so later
    // calls in the same merge also avoid it and its neighbours.
    int32_t id = NewIntID(1000);
    if (id >= 0x7ffffff0 || used.count(id) || used.count(id - 1) || used.count(id + 1)) continue;
    used.insert(id);
    return id;
  }
}

std::vector<TFieldReminderRow> ReadFieldReminders(TDB& db, int64_t idContact, int32_t idField) {
  std::vector<TFieldReminderRow> rows;
  // idTask holds the contact id here, and rows come ordered by ShowTime.
  TSQL& q = db.PrepareReadSQL(
      "select ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram from ReminderEditView where "
      "idTask=:P0 and idField=:P1 order by ShowTime");
  q.Params(0).SetInt64(idContact);
  q.Params(1).SetInteger(idField);
  q.ExecQuery();
  try {
    for (; !q.Eof(); q.Next()) {
      TFieldReminderRow r;
      r.ShowTime = q.Fields(0).AsDateTime();
      // Null columns take the defaults of TFieldReminderRow: sound type 0, message type 1 and
      // empty strings.
      r.SoundType = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
      r.SoundFile = q.Fields(2).IsNull() ? std::string() : q.Fields(2).AsString();
      r.MessageType = q.Fields(3).IsNull() ? 1 : q.Fields(3).AsInteger();
      r.MessageText = q.Fields(4).AsUTF8String();
      r.RunProgram = q.Fields(5).IsNull() ? std::string() : q.Fields(5).AsString();
      rows.push_back(std::move(r));
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  return rows;
}

// The contact's names as the match compares them.
std::array<std::string, 4> MatchNames(const TContact& c) {
  auto& item = const_cast<TContact&>(c);
  // The fixed order (first name, last name, company, group name) matters: SameContact compares the
  // arrays element by element and ContactMatchKey hashes them in this order.
  return {item.GetFieldByID(kFirstNameField), item.GetFieldByID(kLastNameField), item.GetFieldByID(kCompanyField),
          item.GetFieldByID(kGroupNameField)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Field definitions

int CopyContactFields(TArchiveRun& run, const TContactFieldList& source, TSyncInfoList& map,
                      TContactFieldList& target) {
  // Pairs of fields no longer in use on either side go.
  for (int i = map.Count() - 1; i >= 0; --i) {
    // Walks backward so a pair dropped from map does not shift the pairs not yet visited.
    TSyncInfo& r = map[i];
    if (!EnabledField(target, static_cast<int32_t>(r.idRecord())) ||
        !EnabledField(source, static_cast<int32_t>(r.idLocalRecord())))
      run.DropRecord(map, r);
  }
  // Unpaired source fields, without address parts, since the parts follow their head.
  std::vector<const TContactField*> candidates;
  for (int i = 0; i < source.EnabledCount(); ++i) {
    const TContactField& f = source.Get(i);
    if (!IsAddressPart(f) && !map.FindLocal(f.idField())) candidates.push_back(&f);
  }
  std::vector<bool> taken(candidates.size(), false);
  // A paired archive field takes the source definition only when the source changed after the
  // pair's sync time. An unpaired one takes at most one matching candidate, searched from the end.
  // Marking the candidate taken leaves a second archive field of the same type and name unpaired.
  for (int i = target.EnabledCount() - 1; i >= 0; --i) {
    TContactField& t = target.Get(i);
    if (IsAddressPart(t)) continue;
    if (TSyncInfo* r = map.FindRecord(t.idField())) {
      const TContactField* s = EnabledField(source, static_cast<int32_t>(r->idLocalRecord()));
      if (s && s->LastChanged() > r->LastChanged()) {
        CopyDefinition(source, *s, target, t);
        // Example: source changed at 10:00, pair synced at 9:00, archive field changed at 11:00.
        // The definition is copied and the sync time becomes 11:00.
        r->SetSyncTime(LaterOf(s->LastChanged(), t.LastChanged()));
        r->SetChanged();
      }
      continue;
    }
    for (size_t k = candidates.size(); k-- > 0;) {
      if (taken[k] || !SameField(*candidates[k], t)) continue;
      taken[k] = true;
      const TContactField& s = *candidates[k];
      // A newly matched pair takes the source definition only when the source is newer than the
      // archive field; the pair is made either way.
      if (s.LastChanged() > t.LastChanged()) CopyDefinition(source, s, target, t);
      map.Pair(t.idField(), s.idField()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
      break;
    }
  }
  int added = 0;
  std::set<int32_t> used;
  bool usedRead = false;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (taken[k]) continue;
    const TContactField& s = *candidates[k];
    int at;
    // A head passes its own id when built-in and 0 otherwise. Other built-in fields keep their id,
    // and user-defined ones get a free id of 1000 or more.
    if (s.IsAddressHead()) {
      at = target.AddAddress(s.AddressName(), s.idField() < 1000 ? s.idField() : 0);
    } else if (s.idField() < 1000) {
      at = target.AddField(std::string(), s.idField());
    } else {
      // The archive's used ids are queried at most once per merge, and only when a user-defined
      // non-head field needs an id.
      if (!usedRead) {
        used = UsedFieldIDs(target.DB(), target);
        usedRead = true;
      }
      at = target.AddField(s.TBaseField::GetName(), FreeFieldID(used));
    }
    // Without the right to add fields the values of s have no place in the
    // archive: their contacts stay in the source.
    if (at < 0) continue;
    TContactField& t = target.Get(at);
    CopyDefinition(source, s, target, t);
    map.Pair(t.idField(), s.idField()).SetSyncTime(LaterOf(s.LastChanged(), t.LastChanged()));
    // Counts only fields created in target; matched pairs are not counted.
    ++added;
  }
  return added;
}

// ---------------------------------------------------------------------------
// One contact

TCopyResult CopyContact(TArchiveRun& run, TContact& from, TContact& to, TDirection d, const TSyncInfoList& fieldMap,
                        TFieldReminders& reminders) {
  // A read-only target is refused before anything is planned or changed.
  if (to.ReadOnly()) return crReadOnly;
  const TContactFieldList& sf = from.Fields();
  TContactFieldList& tf = to.Fields();
  const std::vector<std::string>& stored = from.FieldsHTML();
  // Where each value goes; a value without a place fails the copy before
  // anything changes.
  struct TMove {
    // Index of the value among from's enabled fields.
    int From;
    int32_t To;
    bool HasValue;
  };
  std::vector<TMove> moves;
  for (int i = 0; i < sf.EnabledCount(); ++i) {
    const TContactField& f = sf.Get(i);
    // FieldsHTML is indexed by enabled position, and a position past its end counts as no value.
    bool hasValue = i < static_cast<int>(stored.size()) && !stored[i].empty();
    int32_t place = 0;
    if (IsAddressPart(f)) {
      // The four parts travel with their head; extra named parts have no
      // pair.
      int32_t head = f.GetidParent(), offset = f.idField() - head;
      if (offset >= 1 && offset <= 4)
        if (int32_t th = static_cast<int32_t>(MapID(fieldMap, head, d))) place = th + offset;
    } else {
      place = static_cast<int32_t>(MapID(fieldMap, f.idField(), d));
    }
    // The target field must be enabled, or be known to the list while the list may be edited.
    bool placed = place != 0 && (tf.IndexOfField(place, true) >= 0 || (tf.FindField(place) && tf.CanEdit()));
    if (!placed) {
      // Planning ends before to is touched: an unplaced empty value is skipped, while an unplaced
      // value fails the whole copy.
      if (hasValue) return crFailed;
      continue;
    }
    moves.push_back({i, place, hasValue});
  }

  // Item data is assigned only after every value has a place.
  to.TQELMItem::Assign(from, false);
  auto value = [&](const TMove& m) {
    if (!m.HasValue) return std::string();
    // Checklists travel as plain values through GetField and SetFieldByID, and every other type as
    // HTML.
    return sf.Get(m.From).GetFieldType() == ftCheckList ? from.GetField(m.From) : from.GetFieldHTML(m.From);
  };
  for (const TMove& m : moves) {
    if (sf.Get(m.From).GetFieldType() == ftCheckList)
      to.SetFieldByID(m.To, value(m));
    else
      to.SetFieldByIDHTML(m.To, value(m));
  }
  // What the other side reads must be what this side reads.
  for (const TMove& m : moves)
    if (to.GetFieldByIDHTML(m.To) != from.GetFieldHTML(m.From)) return crFailed;

  // For a new contact a date field's rows are kept only when there are some. For a stored one an
  // empty list is kept too, so StoreFieldReminders deletes that field's old reminders. A date
  // field without a value yields an empty list.
  const bool toIsNew = !to.IsStored();
  TDB& fromDB = from.List().DB();
  for (const TMove& m : moves) {
    if (sf.Get(m.From).GetFieldType() != ftDate) continue;
    std::vector<TFieldReminderRow> rows;
    if (m.HasValue) rows = ReadFieldReminders(fromDB, from.idItem(), sf.Get(m.From).idField());
    if (!rows.empty() || !toIsNew) reminders[m.To] = std::move(rows);
  }

  // Account 1 stays account 1. Other accounts map through the calendar-account pairs when that
  // list is loaded; without a pair, to's account is not set here.
  if (from.idAccount() == 1) {
    to.SetidAccount(1);
  } else if (TSyncInfoList* accounts = run.LoadedList(slCalendarAccounts)) {
    if (int64_t account = MapID(*accounts, from.idAccount(), d)) to.SetidAccount(static_cast<int32_t>(account));
  }
  to.SetAccess(run.MapMask(from.ReadAccess(), d));
  to.SetStatusReadOnly(from.StatusReadOnly());
  // Groups take no picture.
  if (!to.IsGroup()) to.SetPicture(from.Picture());
  to.SetCreated(from.Created());
  to.SetIndex(from.Index());
  to.SetLastChanged(from.LastChanged());
  return crCopied;
}

void StoreContactFields(TArchiveRun& run, TContactFieldList& fields, TSyncInfoList& map) {
  // A dry run stores neither the fields nor the map.
  if (run.DryRun()) return;
  TDB& archive = run.Target();
  // A map kept in the archive is stored inside the transaction. Any other map is stored
  // afterwards, outside it.
  bool mapInArchive = &map.DB() == &archive;
  bool fieldsChanged = false;
  for (int i = 0; i < fields.Count(); ++i) fieldsChanged = fieldsChanged || fields[i].Modified() || fields[i].UserDataModified();
  if (fieldsChanged || (mapInArchive && map.HasChanges())) {
    // The rollback restores the map's saved state.
    auto mapState = map.SaveStoreState();
    run.StoreInTransaction(
        archive,
        [&] {
          fields.Store(true);
          if (mapInArchive) map.Store(false, true);
          return true;
        },
        [&] { map.RestoreStoreState(mapState); });
  }
  if (!mapInArchive) map.Store(false, false);
}

bool SameContact(const TContact& t, const TContact& s, const TSyncInfoList* accounts) {
  // A t whose four names are all empty never matches, even an s that is empty too. When either
  // side is in account 1, both must be; otherwise the accounts must be paired, and a null accounts
  // list matches nothing.
  auto names = MatchNames(t);
  // Contacts without any name match nothing: an empty one is no evidence
  // of the same contact.
  if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) return false;
  if (names != MatchNames(s)) return false;
  if (t.idAccount() == 1 || s.idAccount() == 1) return t.idAccount() == s.idAccount();
  return accounts && accounts->FindIDs(t.idAccount(), s.idAccount());
}

size_t ContactMatchKey(const TContact& c) {
  // Equal names give equal keys, which keeps the key consistent with SameContact. Different names
  // may still collide, so Equal decides.
  size_t h = 0;
  for (const std::string& n : MatchNames(c)) h = HashCombine(h, std::hash<std::string>()(n));
  return h;
}

void StoreFieldReminders(TDB& db, int64_t idContact, const TFieldReminders& reminders, bool isNew) {
  for (const auto& [idField, rows] : reminders) {
    // A new contact has no old rows, so the delete is skipped. For a stored one, an empty rows
    // list only clears the field's reminders.
    if (!isNew) {
      TSQL& del = db.PrepareWriteSQL(1, "delete from ReminderEditView where idTask=:P0 and idField=:P1");
      del.Params(0).SetInt64(idContact);
      del.Params(1).SetInteger(idField);
      del.ExecQuery();
    }
    for (const TFieldReminderRow& r : rows) {
      TSQL& q = db.PrepareWriteSQL(1,
                                   "insert into ReminderEditView (idTask,idField,ShowTime,SoundType,SoundFile,"
                                   "MessageType,MessageText,RunProgram,idReminder) values(:P0,:P1,:P2,:P3,:P4,:P5,"
                                   ":P6,:P7,:P8)");
      q.Params(0).SetInt64(idContact);
      q.Params(1).SetInteger(idField);
      q.Params(2).SetDateTime(r.ShowTime);
      q.Params(3).SetInteger(r.SoundType);
      q.Params(4).SetString(r.SoundFile);
      q.Params(5).SetInteger(r.MessageType);
      q.Params(6).SetBytes(r.MessageText);
      q.Params(7).SetString(r.RunProgram);
      // Each inserted reminder gets a fresh record id.
      q.Params(8).SetInt64(NewRecordID());
      q.ExecQuery();
    }
  }
}

// ---------------------------------------------------------------------------
// Contacts

TContactTransfer::TContactTransfer(bool collected) : FCollected(collected) {}
TContactTransfer::~TContactTransfer() = default;

TQELMItemList& TContactTransfer::LoadSource(TArchiveRun& run) {
  // IsOld and LoadAssignees read FOptions, so LoadSource must come before them.
  FOptions = &run.Options();
  FSource = std::make_unique<TContactList>(run.Source(), false, FCollected);
  FSource->LoadAll();
  // The collected run skips assignees, since IsCopied copies every collected contact.
  if (!FCollected) LoadAssignees(run);
  return *FSource;
}

void TContactTransfer::LoadAssignees(TArchiveRun& run) {
  // One contact can land in both sets when it is assigned to both kinds of to-do.
  FNeededByArchived.clear();
  FNeededByLive.clear();
  TSQL& q = run.Source().ExecReadSQL(
      "select A.idContact,T.StartTime,T.EndTime,T.Completion,T.LastChanged from Assignees A join ToDoEditView T "
      "on T.idToDo=A.idTask where T.Status=0");
  try {
    for (; !q.Eof(); q.Next()) {
      int64_t contact = q.Fields(0).AsInt64();
      bool archivable = ToDoArchivable(q.Fields(1).IsNull() ? 0 : q.Fields(1).AsDateTime(),
                                       q.Fields(2).IsNull() ? 0 : q.Fields(2).AsDateTime(),
                                       q.Fields(3).IsNull() ? 0 : q.Fields(3).AsInteger(),
                                       q.Fields(4).IsNull() ? 0 : q.Fields(4).AsDateTime(), *FOptions);
      (archivable ? FNeededByArchived : FNeededByLive).insert(contact);
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
}

void TContactTransfer::TransferReferences(TArchiveRun& run) {
  // Null when the calendar accounts are not loaded; Equal then matches only contacts in account 1.
  FAccounts = run.LoadedList(slCalendarAccounts);
  FFieldMap = &run.List(slContactFields);
  // The archive's contacts are read with the merged fields.
  FTarget = std::make_unique<TContactList>(run.Target(), false, FCollected);
  CopyContactFields(run, FSource->Fields(), *FFieldMap, FTarget->Fields());
  StoreContactFields(run, FTarget->Fields(), *FFieldMap);
}

TQELMItemList& TContactTransfer::LoadTarget(TArchiveRun&) {
  FTarget->LoadAll();
  return *FTarget;
}

bool TContactTransfer::IsOld(const TQELMItem& item) const {
  // Collected contacts are never old.
  return !FCollected && IsArchivable(&item, itContact, *FOptions);
}

bool TContactTransfer::IsCopied(const TQELMItem& item) const {
  // Copied when collected, old, or assigned to an archivable to-do.
  return FCollected || IsOld(item) || FNeededByArchived.count(item.idItem()) != 0;
}

TKeptReason TContactTransfer::KeptBack(TArchiveRun& run, const TQELMItem& item) {
  // When the to-dos went before, what stays of them is read again: a to-do
  // that could not leave keeps its assignees.
  if (!FLiveReadAtRemoval && DefersRemoval(run) && !run.DryRun()) {
    std::unordered_set<int64_t> live = std::move(FNeededByLive);
    LoadAssignees(run);
    for (int64_t id : FNeededByArchived) FNeededByLive.insert(id);
    FNeededByLive.insert(live.begin(), live.end());
    FLiveReadAtRemoval = true;
  }
  // krReasonCount means there is no reason to keep the contact.
  return FNeededByLive.count(item.idItem()) ? krInUse : krReasonCount;
}

void TContactTransfer::TransferAttachments(TArchiveRun& run, TSyncInfoList& map) {
  ArchiveAttachments(run, itContact, map, nullptr);
}

std::unordered_set<int64_t> TContactTransfer::HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) {
  return HeldBackByAttachments(run, itContact, leaving);
}

bool TContactTransfer::Equal(const TQELMItem& target, const TQELMItem& source) const {
  return SameContact(static_cast<const TContact&>(target), static_cast<const TContact&>(source), FAccounts);
}

size_t TContactTransfer::MatchKey(const TQELMItem& item) const {
  return ContactMatchKey(static_cast<const TContact&>(item));
}

TQELMItem& TContactTransfer::AddNewTarget(TQELMItemList& target) {
  // FNew marks targets made in this run until they are stored or their copy fails.
  TContact& t = static_cast<TContactList&>(target).AddNew();
  FNew.insert(&t);
  return t;
}

TCopyResult TContactTransfer::Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) {
  TFieldReminders reminders;
  TCopyResult result =
      CopyContact(run, static_cast<TContact&>(from), static_cast<TContact&>(to), d, *FFieldMap, reminders);
  // A failed copy is no longer new and records no reminders.
  if (result != crCopied) {
    FNew.erase(&to);
    return result;
  }
  if (!reminders.empty()) FReminders[&to] = std::move(reminders);
  return crCopied;
}

bool TContactTransfer::StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    auto& c = static_cast<TContact&>(*items[i]);
    // Read before Store, which makes the contact stored. It decides whether old reminders are
    // deleted.
    bool isNew = FNew.count(&c) != 0;
    c.Store(true);
    if (auto r = FReminders.find(&c); r != FReminders.end()) {
      StoreFieldReminders(c.List().DB(), c.idItem(), r->second, isNew);
      // Written entries are removed; the restorer of SaveStoreState brings them back on a
      // rollback.
      FReminders.erase(r);
    }
    FNew.erase(&c);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

std::function<void()> TContactTransfer::SaveStoreState(const std::vector<TQELMItem*>& items) {
  std::vector<std::pair<TContact*, TContact::TStoreState>> saved;
  saved.reserve(items.size());
  for (TQELMItem* i : items) {
    auto* c = static_cast<TContact*>(i);
    saved.emplace_back(c, c->SaveStoreState());
  }
  // Captures copies of FNew and FReminders as they are now, along with each contact's store state.
  // The returned function uses this, so the transfer must outlive it.
  return [this, saved = std::move(saved), isNew = FNew, reminders = FReminders] {
    for (auto& [c, state] : saved) c->RestoreStoreState(state);
    FNew = isNew;
    FReminders = reminders;
  };
}

bool TContactTransfer::TransferDependants(TArchiveRun& run) {
  // The groups pair their members through this run's contact pairs.
  return ArchiveContactGroups(run, FCollected, run.List(ListCode()));
}

bool TContactTransfer::DefersRemoval(const TArchiveRun& run) const {
  // Only ordinary contacts wait, and only when to-dos are among the kinds archived.
  return !FCollected && HasItemType(run.Options().ItemKinds, itToDo);
}

bool TContactTransfer::RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                                        bool toTrash) {
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    // For good at once when that is the action: the trash step in the same
    // transaction would only write rows the delete takes away again.
    source.DeleteItem(items[i], toTrash, true);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Collected addresses

bool ArchiveCollectedAddresses(TArchiveRun& run) {
  // The run's report of contacts stays that of the ordinary contacts; the
  // collected ones add what they copied.
  TKindReport ordinary = run.Report().Kind(itContact);
  // The ordinary counts are copied before the collected run. Its copied, updated and kept counts
  // are then added to that copy, which replaces the report. All other report fields stay as the
  // ordinary run left them.
  TContactTransfer collected(true);
  bool done = TransferKind(run, collected);
  TKindReport& report = run.Report().Kind(itContact);
  TKindReport merged = ordinary;
  merged.Copied += report.Copied;
  merged.Updated += report.Updated;
  merged.UpdatedInSource += report.UpdatedInSource;
  for (int k = 0; k < krReasonCount; ++k) merged.Kept[k] += report.Kept[k];
  report = merged;
  return done;
}

}  // namespace qelm
