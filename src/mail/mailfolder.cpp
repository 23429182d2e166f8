/*
 * Keeps one account's mail folders in memory and in MailFolderView. TMailFolderList loads rows
 * through TMailFolder::LoadRecord, hands out new folders whose identifiers are free both in the
 * database and in the list, and stores every folder in one transaction. A folder's special type is
 * not stored on the folder itself: FolderType asks the owning account which slot holds the
 * folder's identifier, and Name, DeleteDays, HighFolderType and Path build on that answer. Setters
 * wrap each change in DoBeforeChange and Changed. Store writes only modified folders; it picks an
 * update that leaves SyncType out when it is negative, and falls back to an insert when no row
 * matched.
 */
#include "mail/mailfolder.h"

#include <cstdlib>

#include "db/tdb.h"
#include "env/langstr.h"
#include "items/itemsql.h"
#include "mail/mailaccount.h"

namespace qelm {
namespace {

// Passed to UnusedID in AddNew; its single parameter is the candidate folder identifier.
constexpr const char* kExistsSQL = "select idFolder from MailFolderView where idFolder=:P0";

// Text for one folder type: the word that marks it among a server folder's attributes, and its
// usual comma-separated lowercase names.
struct TFolderTypeInfo {
  const char* Attribute;
  const char* Names;
};
// Indexed by TMailFolderType value, so the row order must follow the enum from mftInbox (0) to
// mftArchive (7). The templates row is empty, so both lookups return "" for mftTemplates.
const TFolderTypeInfo kFolderTypes[kMailFolderTypeCount] = {
    {"inbox", "inbox,posteingang,входящие,posta in arrivo,recibidos,boîte de réception"},
    {"outbox", "outbox,postausgang,ausgang,исходяшие,posta in uscita,salida,boîte d'envoi"},
    {"sent", "sent items,sent,sent mail,gesendete objekte,gesendet,отправленные,posta inviata,enviados,messages envoyés"},
    {"trash", "deleted items,trash,gelöschte objekte,papierkorb,корзина,удаленные,cestino,papelera,corbeille"},
    {"drafts", "drafts,entwürfe,черновики,borradores,brouillons"},
    {"", ""},
    {"junk", "spam,junk,junk mail,junk email,спам,correo no deseado"},
    {"archive", "archive,archiv,архив,archivo,archivio"},
};

}  // namespace

// mftNone gives an empty string. Every other type picks its part of language text 6000 by its enum
// value.
std::string MailFolderTypeName(TMailFolderType type) {
  return type == mftNone ? std::string() : LangTextPart(6000, static_cast<int>(type));
}

// mftNone is -1, so it must be caught before indexing kFolderTypes, which starts at index 0.
const char* MailFolderTypeNames(TMailFolderType type) {
  return type == mftNone ? "" : kFolderTypes[static_cast<int>(type)].Names;
}

const char* MailFolderTypeAttribute(TMailFolderType type) {
  return type == mftNone ? "" : kFolderTypes[static_cast<int>(type)].Attribute;
}

// ---------------------------------------------------------------------------
// TMailFolder

TMailFolder::TMailFolder(TMailFolderList& list) : TQELMItem(list, itMailFolder) {}

TMailFolderList& TMailFolder::FolderList() const { return static_cast<TMailFolderList&>(*FList); }

TMailAccount* TMailFolder::Account() const { return FolderList().Account(); }

// Searches the account's eight slots in enum order. The first slot holding this folder's
// identifier decides the type, so a folder held by two slots reports the lower one. Without an
// account, every folder is ordinary.
TMailFolderType TMailFolder::FolderType() const {
  const TMailAccount* account = Account();
  if (!account) return mftNone;
  for (int t = 0; t < kMailFolderTypeCount; ++t)
    if (account->SpecialFolder(static_cast<TMailFolderType>(t)) == idFolder()) return static_cast<TMailFolderType>(t);
  return mftNone;
}

TMailFolderType TMailFolder::HighFolderType() {
  TMailFolder* f = this;
  // Walks up through Parent() until some folder has a type. The cap of 1000 steps ends the walk if
  // the stored parents form a loop. Example: an ordinary subfolder of the inbox returns mftInbox
  // from its parent.
  for (int steps = 0; f && steps < 1000; ++steps) {
    const TMailFolderType t = f->FolderType();
    if (t != mftNone) return t;
    f = static_cast<TMailFolder*>(f->Parent());
  }
  return mftNone;
}

// A special folder ignores FSubject, so its stored name never shows while it holds a slot.
std::string TMailFolder::Name() const {
  const TMailFolderType t = FolderType();
  return t == mftNone ? FSubject : MailFolderTypeName(t);
}

void TMailFolder::SetName(const std::string& value) {
  // Both checks are needed. For a special folder Name() is the language name, and setting that
  // name back would otherwise copy it into FSubject.
  if (value == Name() || value == FSubject) return;
  DoBeforeChange();
  FSubject = value;
  Changed();
}

void TMailFolder::SetExpanded(bool value) {
  if (value == FExpanded) return;
  DoBeforeChange();
  FExpanded = value;
  Changed();
}

// If this folder is negative and its parent is negative too, the parent is set to 0 first, and
// that call climbs further the same way. When a non-negative folder goes negative, each direct
// child in the list is set to -1, and those calls repeat the step for their own children. Example:
// with parent -1 and child -1, child.SetSyncType(1) first sets the parent to 0.
void TMailFolder::SetSyncType(int32_t value) {
  if (value == FSyncType) return;
  auto* parent = static_cast<TMailFolder*>(Parent());
  if (FSyncType < 0 && parent && parent->FSyncType < 0) parent->SetSyncType(0);
  if (FSyncType >= 0 && value < 0) {
    TMailFolderList& list = FolderList();
    for (int i = 0; i < list.Count(); ++i) {
      TMailFolder& child = list.Get(i);
      if (&child != this && child.idParent() == FidItem) child.SetSyncType(-1);
    }
  }
  DoBeforeChange();
  FSyncType = value;
  Changed();
}

void TMailFolder::SetInToday(bool value) {
  if (value == FInToday) return;
  DoBeforeChange();
  FInToday = value;
  Changed();
}

void TMailFolder::SetNoInferiors(bool value) {
  if (value == FNoInferiors) return;
  DoBeforeChange();
  FNoInferiors = value;
  Changed();
}

// FolderType returns mftSpam only when an account exists, so Account() is non-null on that path.
int32_t TMailFolder::DeleteDays() const {
  if (FolderType() == mftSpam) return Account()->SpamDeleteDays();
  return FDeleteDays;
}

// The spam folder passes the value on to the account, then still updates its own FDeleteDays like
// any other folder.
void TMailFolder::SetDeleteDays(int32_t value) {
  if (FolderType() == mftSpam) Account()->SetSpamDeleteDays(value);
  if (value == FDeleteDays) return;
  DoBeforeChange();
  FDeleteDays = value;
  Changed();
}

// Unlike the other setters, it does not stop when the value is unchanged. It always goes on to
// push the value to direct children that differ, and each of those does the same for its own
// children.
void TMailFolder::SetShowUnread(bool value) {
  if (value != FShowUnread) {
    DoBeforeChange();
    FShowUnread = value;
    Changed();
  }
  TMailFolderList& list = FolderList();
  for (int i = 0; i < list.Count(); ++i) {
    TMailFolder& child = list.Get(i);
    if (&child != this && child.idParent() == FidItem && child.FShowUnread != value) child.SetShowUnread(value);
  }
}

void TMailFolder::SetAutoArchive(bool value) {
  if (value == FAutoArchive) return;
  DoBeforeChange();
  FAutoArchive = value;
  Changed();
}

// Checks every other folder in the list for a special type with this folder among its parents, as
// tested by HasParent.
bool TMailFolder::HasSysSubFolder() {
  TMailFolderList& list = FolderList();
  for (int i = 0; i < list.Count(); ++i) {
    TMailFolder& f = list.Get(i);
    if (&f != this && f.FolderType() != mftNone && f.HasParent(FidItem)) return true;
  }
  return false;
}

// Compares the stored name case-sensitively with these two exact names; the language name of a
// special folder is not consulted.
bool TMailFolder::IsGmailFolder() const { return FSubject == "[Gmail]" || FSubject == "[Google Mail]"; }

// Built top-down by recursion, using Name() so that special parents show their language name.
// Example: a folder under "Work", which sits under the top folder "Projects", gets
// "\Projects\Work\". A folder whose parent is not in the list returns "", and its subfolders build
// on that empty prefix.
std::string TMailFolder::Path() {
  Level();  // breaks a loop in the stored parents
  if (idParent() == 0) return "\\";
  auto* parent = static_cast<TMailFolder*>(Parent());
  if (!parent) return "";
  return parent->Path() + parent->Name() + "\\";
}

// Columns come in kLoadFields order. InToday packs two flags: bit 1 is InToday, and bit 2 set
// hides unread counts, so 3 reads as InToday on and ShowUnread off. DeleteDays carries AutoArchive
// in its sign: -30 gives AutoArchive with 30 days, 30 gives 30 days without it, and 0 reads as
// AutoArchive.
void TMailFolder::LoadRecord(TSQL& sql) {
  FidItem = sql.Fields(0).AsInteger();
  FidParent = sql.Fields(1).AsInteger();
  FLastChanged = sql.Fields(2).AsDateTime();
  FSubject = sql.Fields(3).AsUTF8String();
  FSubjectHTML.clear();
  FIndex = sql.Fields(4).AsInteger();
  FExpanded = sql.Fields(5).AsInteger() == 1;
  FSyncType = sql.Fields(6).AsInteger();
  const int32_t inToday = sql.Fields(7).AsInteger();
  FInToday = (inToday & 1) != 0;
  FShowUnread = (inToday & 2) == 0;
  FNoInferiors = sql.Fields(8).AsInteger() == 1;
  const int32_t days = sql.Fields(9).AsInteger();
  FAutoArchive = days <= 0;
  FDeleteDays = std::abs(days);
  LoadedFromRow();
}

void TMailFolder::Store(bool inTransaction) {
  if (!FModified && !FUserDataModified) return;
  TDB& db = DB();
  // A folder in a list without an account is written with account 0.
  const int32_t account = Account() ? Account()->idAccount() : 0;
  // Parameters 0 to 5 are the same for both updates and the insert. bindRest fills the last four
  // starting at position at, because SyncType may or may not come before them.
  auto bind = [&](TSQL& q) {
    q.Params(0).SetInteger(static_cast<int32_t>(FidParent));
    q.Params(1).SetInteger(account);
    q.Params(2).SetDateTime(FLastChanged);
    q.Params(3).SetBytes(FSubject);
    q.Params(4).SetInteger(SmallIndex(FIndex));
    q.Params(5).SetInteger(FExpanded ? 1 : 0);
  };
  auto bindRest = [&](TSQL& q, int at) {
    // Packs the flags the same way LoadRecord unpacks them.
    q.Params(at).SetInteger((FInToday ? 1 : 0) | (FShowUnread ? 0 : 2));
    q.Params(at + 1).SetInteger(FNoInferiors ? 1 : 0);
    q.Params(at + 2).SetInteger(FAutoArchive ? -FDeleteDays : FDeleteDays);
    q.Params(at + 3).SetInteger(idFolder());
  };
  KeepStoreFlagsOnFailure([&] {
    if (!inTransaction) db.StartTransaction(1);
    TSQL* update;
    if (FSyncType < 0) {
      // A negative value written over a stored one makes the database
      // delete the folder's messages: a stored folder keeps its own.
      update = &db.PrepareWriteSQL(1,
                                   "update MailFolderView set idParent=:P0,idAccount=:P1,LastChanged=:P2,Name=:P3,"
                                   "FolderIndex=:P4,Expanded=:P5,InToday=:P6,NoInferiors=:P7,DeleteDays=:P8 "
                                   "where idFolder=:P9");
      bind(*update);
      bindRest(*update, 6);
    } else {
      update = &db.PrepareWriteSQL(1,
                                   "update MailFolderView set idParent=:P0,idAccount=:P1,LastChanged=:P2,Name=:P3,"
                                   "FolderIndex=:P4,Expanded=:P5,SyncType=:P6,InToday=:P7,NoInferiors=:P8,"
                                   "DeleteDays=:P9 where idFolder=:P10");
      bind(*update);
      update->Params(6).SetInteger(FSyncType);
      bindRest(*update, 7);
    }
    update->ExecQuery();
    // No row matched, so the folder is new. The insert always writes SyncType, a negative value
    // included.
    if (update->RowsAffected() == 0) {
      TSQL& insert = db.PrepareWriteSQL(
          1,
          "insert into MailFolderView (idParent,idAccount,LastChanged,Name,FolderIndex,Expanded,SyncType,InToday,"
          "NoInferiors,DeleteDays,idFolder) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10)");
      bind(insert);
      insert.Params(6).SetInteger(FSyncType);
      bindRest(insert, 7);
      insert.ExecQuery();
    }
    if (!inTransaction) db.CommitTransaction(1);
    // The flags are cleared only after the row is written and, when this call owns the
    // transaction, committed.
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
  });
}

// ---------------------------------------------------------------------------
// TMailFolderList

const char* const TMailFolderList::kLoadFields =
    "idFolder,idParent,LastChanged,Name,FolderIndex,Expanded,SyncType,InToday,NoInferiors,DeleteDays";

// Points the base loader at MailFolderView and at the column order that LoadRecord reads.
TMailFolderList::TMailFolderList(TDB& db, TMailAccount* account) : TQELMItemList(db, itMailFolder), FAccount(account) {
  FLoadFields = kLoadFields;
  FLoadTable = "MailFolderView";
}

// The identifier must be free among stored rows (checked with kExistsSQL) and among folders made
// in this list but not stored yet. The lambda draws candidates until one is not in the list, and
// the loop below checks the result against the list once more.
TMailFolder& TMailFolderList::AddNew() {
  auto folder = std::make_unique<TMailFolder>(*this);
  folder->FidItem = UnusedID(DB(), kExistsSQL, folder->FidItem, [this] {
    // Also free among the folders made but not stored yet.
    for (;;) {
      const int64_t id = NewItemID(itMailFolder);
      if (!FindItem(id)) return id;
    }
  });
  while (FindItem(folder->FidItem)) folder->FidItem = NewItemID(itMailFolder);
  // The index equals the count before adding, so the folder sorts last.
  folder->FIndex = Count();
  return static_cast<TMailFolder&>(Add(std::move(folder)));
}

// Leaves the identifier and index for LoadRecord to fill.
TQELMItem& TMailFolderList::AddNewItem() { return Add(std::make_unique<TMailFolder>(*this)); }

void TMailFolderList::Load(int32_t idAccount) {
  Clear();
  TSQL& q = FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailFolderView where idAccount=:P0");
  q.Params(0).SetInteger(idAccount);
  q.ExecQuery();
  LoadRecords(q);
}

// Runs one query per identifier and appends to the list without clearing it.
void TMailFolderList::Load(const std::string& ids) {
  for (int64_t id : SplitIDs(ids)) {
    TSQL& q = FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailFolderView where idFolder=:P0");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    LoadRecords(q);
  }
}

// Each folder stores with inTransaction true, so all of them share one transaction. The flags are
// saved first so that a throw partway through can restore them, including for folders already
// written, whose rows the caller's rollback undoes.
void TMailFolderList::Store(bool inTransaction) {
  if (Empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  std::vector<TQELMItem::TStoreFlags> before;
  for (int i = 0; i < Count(); ++i) before.push_back(Get(i).StoreFlags());
  try {
    for (int i = 0; i < Count(); ++i) Get(i).Store(true);
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // Rolled back by the caller: written again by the next store.
    for (int i = 0; i < Count(); ++i) Get(i).RestoreStoreFlags(before[static_cast<size_t>(i)]);
    throw;
  }
}

// A folder already under the deleted-items folder is deleted at once from the database and the
// list. Any other folder is moved under the deleted-items folder in one transaction; when the slot
// is 0, the first branch never applies.
void TMailFolderList::DeleteFolder(int32_t idFolder) {
  TMailFolder* folder = FindFolder(idFolder);
  if (!folder || !FAccount) return;
  const int32_t trash = FAccount->SpecialFolder(mftDeletedItems);
  if (trash != 0 && folder->HasParent(trash)) {
    FDB->ExecWriteSQL(1, "delete from MailFolderView where idFolder=:P0", idFolder, false);
    Delete(IndexOfItem(folder));
    return;
  }
  const TMailFolderType type = folder->FolderType();
  FDB->StartTransaction(1);
  // A templates or archive folder also clears its account slot, and its shown name is written as
  // the stored name. Without the slot, Name() would fall back to FSubject.
  if (type == mftTemplates || type == mftArchive) {
    // The folder leaves its slot and keeps the name it showed.
    const char* slot = type == mftTemplates ? "TemplatesFolder" : "ArchiveFolder";
    TSQL& a = FDB->PrepareWriteSQL(
        1, std::string("update MailAccountView set LastChanged=current_timestamp,") + slot + "=0 where idAccount=:P0");
    a.Params(0).SetInteger(FAccount->idAccount());
    a.ExecQuery();
    TSQL& f = FDB->PrepareWriteSQL(
        1, "update MailFolderView set idParent=:P0,LastChanged=current_timestamp,Name=:P1 where idFolder=:P2");
    f.Params(0).SetInteger(trash);
    f.Params(1).SetBytes(folder->Name());
    f.Params(2).SetInteger(idFolder);
    f.ExecQuery();
  } else {
    TSQL& f = FDB->PrepareWriteSQL(
        1, "update MailFolderView set idParent=:P0,LastChanged=current_timestamp where idFolder=:P1");
    f.Params(0).SetInteger(trash);
    f.Params(1).SetInteger(idFolder);
    f.ExecQuery();
  }
  FDB->CommitTransaction(1);
  // Memory is updated only after the commit. FSubject is set before the slot is cleared because
  // Name() still returns the language name at this point.
  if (type == mftTemplates || type == mftArchive) {
    folder->FSubject = folder->Name();
    FAccount->SetSpecialFolder(type, 0);
  }
  folder->FidParent = trash;
  folder->FParent = nullptr;
}

}  // namespace qelm
