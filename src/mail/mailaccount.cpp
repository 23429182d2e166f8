#include "mail/mailaccount.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "base/random.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "items/itemsql.h"
#include "mail/recordlist.h"
#include "mail/mailidentity.h"
#include "mime/asciitext.h"

namespace qelm {
namespace {

constexpr const char* kExistsSQL = "select idAccount from MailAccountView where idAccount=:P0";

const char* const kSlotColumns[kMailFolderTypeCount] = {"InboxFolder",  "OutboxFolder",    "SentFolder",
                                                         "DelFolder",    "DraftsFolder",    "TemplatesFolder",
                                                         "SpamFolder",   "ArchiveFolder"};

// The services' own mail domains, in the order they are tested.
const std::pair<const char*, TMailOAuthService> kServiceDomains[] = {
    {"yahoo.", mosYahoo},          {"yandex.", mosYandex},       {"gmail.com", mosGoogle},
    {"googlemail.com", mosGoogle}, {"outlook.com", mosOutlook},  {"hotmail.com", mosOutlook},
    {"live.com", mosOutlook},      {"office365.com", mosOffice365},
};

// Folders the Outlook services keep for other data.
const char* const kServiceFolders[] = {"Calendar", "Contacts", "Journal", "Notes", "Tasks", "Sync Issues"};

bool NameOfType(TMailFolderType type, const std::string& name) {
  if (SameText(name, MailFolderTypeName(type))) return true;
  const std::string upper = UpperCase(name);
  std::string_view names = MailFolderTypeNames(type);
  size_t start = 0;
  while (start < names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string_view::npos) comma = names.size();
    if (UpperCase(names.substr(start, comma - start)) == upper) return true;
    start = comma + 1;
  }
  return false;
}

}  // namespace

TMailOAuthService OAuthServiceOfHost(const std::string& host) {
  const std::string lower = mimetext::LowerAscii(host);
  for (const auto& [domain, service] : kServiceDomains)
    if (lower.find(domain) != std::string::npos) return service;
  return mosUnknown;
}

// ---------------------------------------------------------------------------
// TMailAccount

TMailAccount::TMailAccount(TMailAccountList& list)
    : FList(&list),
      FidAccount(0),
      FLastChanged(Now()),
      FFolders(std::make_unique<TMailFolderList>(list.DB(), this)) {}

TMailAccount::~TMailAccount() = default;

TDB& TMailAccount::DB() const { return FList->DB(); }

template <typename T>
void TMailAccount::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FLastChanged = Now();
  FModified = true;
}

void TMailAccount::SetidAccount(int32_t value) {
  if (FStored || value == FidAccount) return;
  FidAccount = value;
  FModified = true;
}
void TMailAccount::SetLastChanged(TDateTime value) { Set(FLastChanged, value); }

std::string TMailAccount::Name() const {
  if (!FName.empty()) return FName;
  if (FidAccount == 1) return LangText(6068);
  if (FidAccount == 2) return LangText(6093);
  return FName;
}

void TMailAccount::SetName(const std::string& value) {
  if (value == Name()) return;
  Set(FName, value);
}

void TMailAccount::SetidIdentity(int32_t value) { Set(FidIdentity, value); }
void TMailAccount::SetInProtocol(int32_t value) { Set(FInProtocol, value); }
void TMailAccount::SetInServer(const std::string& value) { Set(FInServer, value); }
void TMailAccount::SetInPort(int32_t value) { Set(FInPort, value); }
void TMailAccount::SetInSSL(int32_t value) { Set(FInSSL, value); }
void TMailAccount::SetInLogin(const std::string& value) { Set(FInLogin, value); }
void TMailAccount::SetInPass(const std::string& value) { Set(FInPass, value); }
void TMailAccount::SetidOutServer(int32_t value) { Set(FidOutServer, value); }
void TMailAccount::SetTimeout(int32_t value) { Set(FTimeout, value); }
void TMailAccount::SetCheckStartup(bool value) { Set(FCheckStartup, value); }
void TMailAccount::SetCheckEvery(int32_t value) { Set(FCheckEvery, value); }
void TMailAccount::SetLeaveMsg(int32_t value) { Set(FLeaveMsg, value); }
void TMailAccount::SetUseGlobalFolders(bool value) { Set(FUseGlobalFolders, value); }
void TMailAccount::SetIndex(int32_t value) { Set(FIndex, value); }
void TMailAccount::SetInReceivingAll(bool value) { Set(FInReceivingAll, value); }
void TMailAccount::SetEmptyTrashOnExit(bool value) { Set(FEmptyTrashOnExit, value); }
void TMailAccount::SetSpamFilter(bool value) { Set(FSpamFilter, value); }
void TMailAccount::SetSpamDeleteDays(int32_t value) { Set(FSpamDeleteDays, value); }
void TMailAccount::SetUseIdle(bool value) { Set(FUseIdle, value); }

void TMailAccount::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  FModified = true;
}

int32_t TMailAccount::SpecialFolder(TMailFolderType type) const {
  return type == mftNone ? 0 : FSpecialFolders[static_cast<size_t>(type)];
}

void TMailAccount::SetSpecialFolder(TMailFolderType type, int32_t idFolder) {
  if (type == mftNone || FSpecialFolders[static_cast<size_t>(type)] == idFolder) return;
  Set(FSpecialFolders[static_cast<size_t>(type)], idFolder);
  FSpecialFoldersModified = true;
}

void TMailAccount::LoadFolders() { FFolders->Load(FidAccount); }
void TMailAccount::StoreFolders(bool inTransaction) { FFolders->Store(inTransaction); }
TMailFolder* TMailAccount::FindFolder(int32_t idFolder) { return FFolders->FindFolder(idFolder); }

TMailFolder* TMailAccount::FindFolder(const std::string& fullName, char separator, bool allowAdd,
                                      const std::string& attributes) {
  const size_t cut = fullName.rfind(separator);
  const std::string leaf = cut == std::string::npos ? fullName : fullName.substr(cut + 1);
  if (leaf.empty()) return nullptr;
  int32_t parent = 0;
  if (cut != std::string::npos) {
    TMailFolder* p = FindFolder(fullName.substr(0, cut), separator, allowAdd, {});
    if (!p) return nullptr;
    parent = p->idFolder();
  }
  return FindFolder(leaf, parent, allowAdd, attributes, true);
}

TMailFolder* TMailAccount::FindFolder(const std::string& name, int32_t parentID, bool allowAdd,
                                      const std::string& attributes, bool searchInSystemFolders) {
  const std::string attrs = mimetext::LowerAscii(attributes);
  for (int i = 0; i < FFolders->Count(); ++i) {
    TMailFolder& f = FFolders->Get(i);
    if (f.idParent() != parentID) continue;
    const TMailFolderType type = f.FolderType();
    bool match;
    if (type == mftNone)
      match = SameText(f.StoredName(), name);
    else if (type == mftInbox && attrs.find("inbox") != std::string::npos)
      match = true;
    else if (searchInSystemFolders)
      match = NameOfType(type, name) || SameText(f.StoredName(), name);
    else
      match = SameText(f.StoredName(), name);
    if (!match) continue;
    if (type != mftNone && f.StoredName() != name) f.SetName(name);
    return &f;
  }
  if (!allowAdd) return nullptr;
  TMailFolder& f = FFolders->AddNew();
  f.SetidParent(parentID);
  f.SetName(name);
  if (attrs.find("noinferiors") != std::string::npos) f.SetNoInferiors(true);
  const TMailOAuthService service = OAuthService();
  const bool outlook = service == mosOutlook || service == mosOffice365;
  if (searchInSystemFolders) {
    for (int t = 0; t < kMailFolderTypeCount; ++t) {
      const auto type = static_cast<TMailFolderType>(t);
      if (SpecialFolder(type) != 0) continue;
      const std::string word = MailFolderTypeAttribute(type);
      if ((!word.empty() && attrs.find(word) != std::string::npos) || NameOfType(type, name)) {
        SetSpecialFolder(type, f.idFolder());
        if (type == mftInbox) f.SetInToday(true);
        if (type == mftOutbox) f.SetSyncType(outlook ? 3 : 2);
        break;
      }
    }
  }
  if (outlook) {
    TMailFolder* top = &f;
    while (top->idParent() != 0 && top->Parent()) top = static_cast<TMailFolder*>(top->Parent());
    for (const char* service : kServiceFolders)
      if (top->StoredName() == service) f.SetSyncType(-1);
  }
  return &f;
}

void TMailAccount::CreateDefaultFolders() {
  TMailAccount* global = FUseGlobalFolders && FidAccount != 1 ? &FList->GlobalFolders() : nullptr;
  for (int t = mftInbox; t <= mftDrafts; ++t) {
    const auto type = static_cast<TMailFolderType>(t);
    if (SpecialFolder(type) != 0) continue;
    if (global) {
      SetSpecialFolder(type, global->SpecialFolder(type));
      continue;
    }
    TMailFolder& f = FFolders->AddNew();
    if (type == mftInbox) f.SetInToday(true);
    SetSpecialFolder(type, f.idFolder());
  }
}

TMailFolder* TMailAccount::MakeSpecialFolder(TMailFolderType type, int32_t syncType) {
  if (FFolders->Empty()) LoadFolders();
  TMailFolder* f = nullptr;
  if (type == mftTemplates) {
    int draftsIndex = -1;
    if (TMailFolder* drafts = FindFolder(SpecialFolder(mftDrafts))) draftsIndex = drafts->Index();
    for (int i = 0; i < FFolders->Count(); ++i)
      if (FFolders->Get(i).Index() > draftsIndex) FFolders->Get(i).SetIndex(FFolders->Get(i).Index() + 1);
    f = &FFolders->AddNew();
    f->SetIndex(draftsIndex + 1);
  } else {
    f = FindFolder(MailFolderTypeName(type), 0, true, {}, false);
  }
  f->SetSyncType(syncType);
  SetSpecialFolder(type, f->idFolder());
  return f;
}

void TMailAccount::CreateTemplatesFolder() {
  if (SpecialFolder(mftTemplates) != 0) return;
  if (FUseGlobalFolders && FidAccount != 1) {
    TMailAccount& global = FList->GlobalFolders();
    global.CreateTemplatesFolder();
    SetSpecialFolder(mftTemplates, global.SpecialFolder(mftTemplates));
    Store(false);
    return;
  }
  MakeSpecialFolder(mftTemplates, 3);
  StoreFolders(false);
  Store(false);
}

void TMailAccount::CreateSpamFolder() {
  if (SpecialFolder(mftSpam) != 0) return;
  if (FUseGlobalFolders && FidAccount != 1) {
    TMailAccount& global = FList->GlobalFolders();
    global.CreateSpamFolder();
    SetSpecialFolder(mftSpam, global.SpecialFolder(mftSpam));
    Store(false);
    return;
  }
  MakeSpecialFolder(mftSpam, 2)->Store(false);
  Store(false);
}

void TMailAccount::CreateArchiveFolder() {
  if (SpecialFolder(mftArchive) != 0) return;
  if (FUseGlobalFolders && FidAccount != 1) {
    TMailAccount& global = FList->GlobalFolders();
    global.CreateArchiveFolder();
    SetSpecialFolder(mftArchive, global.SpecialFolder(mftArchive));
    Store(false);
    return;
  }
  MakeSpecialFolder(mftArchive, 3)->Store(false);
  Store(false);
}

void TMailAccount::SortFolders() {
  std::unordered_map<const TQELMItem*, int> level;
  for (int i = 0; i < FFolders->Count(); ++i) level[&FFolders->Get(i)] = FFolders->Get(i).Level();
  FFolders->Sort([&](const TQELMItem& a, const TQELMItem& b) {
    const auto& fa = static_cast<const TMailFolder&>(a);
    const auto& fb = static_cast<const TMailFolder&>(b);
    if (level[&a] != level[&b]) return level[&a] < level[&b];
    const int ta = fa.FolderType(), tb = fb.FolderType();
    if ((ta >= 0) != (tb >= 0)) return ta >= 0;
    if (ta >= 0) return ta < tb;
    return CompareText(fa.Name(), fb.Name()) < 0;
  });
  for (int i = 0; i < FFolders->Count(); ++i) FFolders->Get(i).SetIndex(i);
  StoreFolders(false);
}

void TMailAccount::UpdateUnreadCount(int32_t idFolder) {
  TDB& db = DB();
  if (idFolder != 0) {
    TMailFolder* f = FindFolder(idFolder);
    if (!f) return;
    f->SetTotalCount(db.ReadFieldAsInteger("select count(idMessage) from MessageView where idFolder=:P0", idFolder));
    f->SetUnreadCount(f->ShowUnread() ? db.ReadFieldAsInteger(
                                            "select count(idMessage) from MessageView where idFolder=:P0 and Unread=1",
                                            idFolder)
                                      : 0);
    return;
  }
  for (int i = 0; i < FFolders->Count(); ++i) {
    FFolders->Get(i).SetTotalCount(0);
    FFolders->Get(i).SetUnreadCount(0);
  }
  auto fill = [&](const char* sql, bool unread) {
    TSQL& q = db.PrepareReadSQL(sql);
    q.Params(0).SetInteger(FidAccount);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) {
      if (TMailFolder* f = FindFolder(q.Fields(0).AsInteger())) {
        if (unread)
          f->SetUnreadCount(q.Fields(1).AsInteger());
        else
          f->SetTotalCount(q.Fields(1).AsInteger());
      }
    }
    q.Close();
  };
  fill("select F.idFolder,count(idMessage) from MailFolderView F left join MessageView M on F.idFolder=M.idFolder "
       "where F.idAccount=:P0 group by F.idFolder",
       false);
  fill("select F.idFolder,count(idMessage) from MailFolderView F left join MessageView M on F.idFolder=M.idFolder "
       "where F.idAccount=:P0 and BIN_AND(InToday,2)=0 and Unread=1 group by F.idFolder",
       true);
}

TMailIdentityList& TMailAccount::Identities() {
  if (!FIdentities) FIdentities = std::make_unique<TMailIdentityList>(DB(), FidAccount);
  if (!FIdentitiesLoaded) {
    FIdentitiesLoaded = true;
    FIdentities->LoadAll();
  }
  return *FIdentities;
}

TMailSMTPServerList& TMailAccount::SMTPServers() {
  if (!FSMTPServers) FSMTPServers = std::make_unique<TMailSMTPServerList>(DB());
  return *FSMTPServers;
}

TMailSMTPServer& TMailAccount::OutServer() {
  TMailSMTPServerList& servers = SMTPServers();
  if (TMailSMTPServer* s = servers.FindServer(FidOutServer)) return *s;
  if (FidOutServer != 0) {
    servers.Load(FidOutServer);
    if (TMailSMTPServer* s = servers.FindServer(FidOutServer)) return *s;
  }
  TMailSMTPServer& s = servers.AddNew();
  SetidOutServer(s.idServer());
  return s;
}

TMailIdentity& TMailAccount::DefIdentity() {
  TMailIdentityList& identities = Identities();
  if (TMailIdentity* i = identities.FindIdentity(FidIdentity)) return *i;
  TMailIdentity& i = identities.AddNew();
  SetidIdentity(i.idIdentity());
  return i;
}

void TMailAccount::LoadRecord(TSQL& sql) {
  FidAccount = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  FName = sql.Fields(2).AsUTF8String();
  FidIdentity = sql.Fields(3).AsInteger();
  FInProtocol = sql.Fields(4).AsInteger();
  FInServer = sql.Fields(5).AsString();
  FInPort = sql.Fields(6).AsInteger();
  FInSSL = sql.Fields(7).AsInteger();
  SplitLogin(sql.Fields(8).AsString(), FInLogin, FInPass);
  FidOutServer = sql.Fields(9).AsInteger();
  FTimeout = sql.Fields(10).AsInteger();
  FCheckStartup = sql.Fields(11).AsInteger() == 1;
  const int32_t every = sql.Fields(12).AsInteger();
  FUseIdle = every >= 0;
  FCheckEvery = every >= 0 ? every : ~every;
  FLeaveMsg = sql.Fields(13).AsInteger();
  FUseGlobalFolders = sql.Fields(14).AsInteger() == 1;
  for (int t = 0; t < kMailFolderTypeCount; ++t) FSpecialFolders[static_cast<size_t>(t)] = sql.Fields(15 + t).AsInteger();
  FExpanded = sql.Fields(23).AsInteger() == 1;
  FIndex = sql.Fields(24).AsInteger();
  FInReceivingAll = sql.Fields(25).AsInteger() == 1;
  FEmptyTrashOnExit = sql.Fields(26).AsInteger() == 1;
  const int32_t spam = sql.Fields(27).AsInteger();
  FSpamFilter = spam < 0;
  FSpamDeleteDays = spam < 0 ? ~spam : spam;
  FModified = false;
  FSpecialFoldersModified = false;
  FStored = true;
}

void TMailAccount::Store(bool inTransaction) {
  if (!FModified || FidAccount == 2) return;
  TDB& db = DB();
  auto bind = [&](TSQL& q) {
    q.Params(0).SetDateTime(FLastChanged);
    q.Params(1).SetBytes(FName);
    q.Params(2).SetInteger(FidIdentity);
    q.Params(3).SetInteger(FInProtocol);
    q.Params(4).SetString(FInServer);
    q.Params(5).SetInteger(FInPort);
    q.Params(6).SetInteger(FInSSL);
    q.Params(7).SetString(JoinLogin(FInLogin, FInPass));
    q.Params(8).SetInteger(FidOutServer);
    q.Params(9).SetInteger(FTimeout);
    q.Params(10).SetInteger(FCheckStartup ? 1 : 0);
    q.Params(11).SetInteger(FUseIdle ? FCheckEvery : ~FCheckEvery);
    q.Params(12).SetInteger(FLeaveMsg);
    q.Params(13).SetInteger(FUseGlobalFolders ? 1 : 0);
    q.Params(14).SetInteger(FExpanded ? 1 : 0);
    q.Params(15).SetInteger(SmallIndex(FIndex));
    q.Params(16).SetInteger(FInReceivingAll ? 1 : 0);
    q.Params(17).SetInteger(FEmptyTrashOnExit ? 1 : 0);
    q.Params(18).SetInteger(FSpamFilter ? ~FSpamDeleteDays : FSpamDeleteDays);
  };
  auto bindSlots = [&](TSQL& q) {
    for (int t = 0; t < kMailFolderTypeCount; ++t) q.Params(19 + t).SetInteger(FSpecialFolders[static_cast<size_t>(t)]);
    q.Params(27).SetInteger(FidAccount);
  };
  constexpr const char* kUpdate =
      "update MailAccountView set LastChanged=:P0,Name=:P1,idIdentity=:P2,InProtocol=:P3,InServer=:P4,InPort=:P5,"
      "InSSL=:P6,InLogin=:P7,idOutServer=:P8,Timeout=:P9,CheckStartup=:P10,CheckEvery=:P11,LeaveMsg=:P12,"
      "UseGlobalFolders=:P13,Expanded=:P14,AccountIndex=:P15,InReceivingAll=:P16,EmptyTrashOnExit=:P17,"
      "SpamFilter=:P18";
  if (!inTransaction) db.StartTransaction(1);
  TSQL* update;
  if (FSpecialFoldersModified) {
    update = &db.PrepareWriteSQL(1, std::string(kUpdate) +
                                        ",InboxFolder=:P19,OutboxFolder=:P20,SentFolder=:P21,DelFolder=:P22,"
                                        "DraftsFolder=:P23,TemplatesFolder=:P24,SpamFolder=:P25,ArchiveFolder=:P26 "
                                        "where idAccount=:P27");
    bind(*update);
    bindSlots(*update);
  } else {
    // The slots stay as stored (another program may have changed them).
    update = &db.PrepareWriteSQL(1, std::string(kUpdate) + " where idAccount=:P27");
    bind(*update);
    update->Params(19).SetInteger(FidAccount);
  }
  update->ExecQuery();
  if (update->RowsAffected() == 0) {
    TSQL& insert = db.PrepareWriteSQL(
        1,
        "insert into MailAccountView (LastChanged,Name,idIdentity,InProtocol,InServer,InPort,InSSL,InLogin,"
        "idOutServer,Timeout,CheckStartup,CheckEvery,LeaveMsg,UseGlobalFolders,Expanded,AccountIndex,InReceivingAll,"
        "EmptyTrashOnExit,SpamFilter,InboxFolder,OutboxFolder,SentFolder,DelFolder,DraftsFolder,TemplatesFolder,"
        "SpamFolder,ArchiveFolder,idAccount) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,"
        ":P15,:P16,:P17,:P18,:P19,:P20,:P21,:P22,:P23,:P24,:P25,:P26,:P27)");
    bind(insert);
    bindSlots(insert);
    insert.ExecQuery();
  }
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
  FSpecialFoldersModified = false;
  FStored = true;
}

// ---------------------------------------------------------------------------
// TMailAccountList

const char* const TMailAccountList::kLoadFields =
    "idAccount,LastChanged,Name,idIdentity,InProtocol,InServer,InPort,InSSL,InLogin,idOutServer,Timeout,CheckStartup,"
    "CheckEvery,LeaveMsg,UseGlobalFolders,InboxFolder,OutboxFolder,SentFolder,DelFolder,DraftsFolder,"
    "TemplatesFolder,SpamFolder,ArchiveFolder,Expanded,AccountIndex,InReceivingAll,EmptyTrashOnExit,SpamFilter";

TMailAccountList::TMailAccountList(TDB& db) : FDB(&db) {}
TMailAccountList::~TMailAccountList() = default;

int TMailAccountList::IndexOfAccount(int32_t idAccount) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidAccount == idAccount) return i;
  return -1;
}

TMailAccount* TMailAccountList::FindAccount(int32_t idAccount) const {
  const int i = IndexOfAccount(idAccount);
  return i < 0 ? nullptr : FItems[i].get();
}

TMailFolder* TMailAccountList::FindFolder(int32_t idFolder) const {
  for (const auto& account : FItems)
    if (TMailFolder* f = account->FindFolder(idFolder)) return f;
  return nullptr;
}

int32_t TMailAccountList::DeletedItemsFolder(int32_t idAccount) const {
  const TMailAccount* account = FindAccount(idAccount);
  if (!account) return 0;
  int32_t id = account->SpecialFolder(mftDeletedItems);
  if (id == 0 && account->UseGlobalFolders() && idAccount != 1)
    if (const TMailAccount* global = FindAccount(1)) id = global->SpecialFolder(mftDeletedItems);
  // A slot left naming a folder that was deleted moves nothing.
  return id != 0 && FindFolder(id) ? id : 0;
}

TMailAccount& TMailAccountList::AddNew() {
  auto account = std::make_unique<TMailAccount>(*this);
  auto draw = [this] {
    for (;;) {
      const int32_t id = NewIntID(100);
      if (IndexOfAccount(id) < 0) return static_cast<int64_t>(id);
    }
  };
  account->FidAccount = static_cast<int32_t>(UnusedID(*FDB, kExistsSQL, draw(), draw));
  account->FIndex = Count();
  FItems.push_back(std::move(account));
  return *FItems.back();
}

void TMailAccountList::LoadAll() {
  FItems.clear();
  ReadRecords(*this, FItems,
               FDB->ExecReadSQL(std::string("select ") + kLoadFields +
                                " from MailAccountView order by AccountIndex,idAccount"));
}

void TMailAccountList::Load(int32_t idAccount, bool clearList) {
  if (clearList) FItems.clear();
  TSQL& q = FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailAccountView where idAccount=:P0");
  q.Params(0).SetInteger(idAccount);
  q.ExecQuery();
  ReadRecords(*this, FItems, q);
}

void TMailAccountList::LoadFolders() {
  if (FItems.empty()) return;
  for (auto& account : FItems) account->Folders().Clear();
  TSQL& q = FDB->ExecReadSQL(std::string("select ") + TMailFolderList::kLoadFields + ",idAccount from MailFolderView");
  ReadRows(q, [this](TSQL& row) {
    if (TMailAccount* account = FindAccount(row.Fields(10).AsInteger())) account->Folders().AddNewItem().LoadRecord(row);
  });
}

void TMailAccountList::Store(bool inTransaction) {
  StoreRecords(*FDB, FItems, inTransaction, {&TMailAccount::FModified, &TMailAccount::FSpecialFoldersModified});
}

void TMailAccountList::StoreFolders(bool inTransaction) {
  if (FItems.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  std::vector<TQELMItem::TStoreFlags> before;
  for (auto& account : FItems)
    for (int i = 0; i < account->Folders().Count(); ++i) before.push_back(account->Folders()[i].StoreFlags());
  try {
    for (auto& account : FItems) account->StoreFolders(true);
    if (!inTransaction) FDB->CommitTransaction(1);
  } catch (...) {
    // Rolled back by the caller: written again by the next store.
    size_t k = 0;
    for (auto& account : FItems)
      for (int i = 0; i < account->Folders().Count(); ++i) account->Folders()[i].RestoreStoreFlags(before[k++]);
    throw;
  }
}

void TMailAccountList::DeleteAccount(int32_t idAccount) {
  const int i = IndexOfAccount(idAccount);
  if (i < 0) return;
  FDB->ExecWriteSQL(1, "delete from MailAccountView where idAccount=:P0", idAccount, false);
  FItems.erase(FItems.begin() + i);
}

TMailAccount& TMailAccountList::GlobalFolders() {
  if (TMailAccount* a = FindAccount(1)) return *a;
  Load(1, false);
  if (TMailAccount* a = FindAccount(1)) return *a;
  auto account = std::make_unique<TMailAccount>(*this);
  account->FidAccount = 1;
  account->FIndex = Count();
  FItems.push_back(std::move(account));
  TMailAccount& global = *FItems.back();
  global.CreateDefaultFolders();
  FDB->StartTransaction(1);
  global.Store(true);
  global.StoreFolders(true);
  FDB->CommitTransaction(1);
  return global;
}

void TMailAccountList::AddAllInboxes() {
  auto account = std::make_unique<TMailAccount>(*this);
  account->FidAccount = 2;
  account->FInReceivingAll = false;
  FItems.insert(FItems.begin(), std::move(account));
}

int32_t TMailAccountList::AllInboxesUnreadCount() {
  int32_t n = 0;
  for (auto& a : FItems)
    if (TMailFolder* inbox = a->FindFolder(a->SpecialFolder(mftInbox))) n += inbox->UnreadCount();
  return n;
}

int32_t TMailAccountList::AllInboxesTotalCount() {
  int32_t n = 0;
  for (auto& a : FItems)
    if (TMailFolder* inbox = a->FindFolder(a->SpecialFolder(mftInbox))) n += inbox->TotalCount();
  return n;
}

// ---------------------------------------------------------------------------
// Received-message records

std::vector<TRetrievedMessageInfo> LoadReceivedMessages(TDB& db, int32_t idAccount) {
  std::vector<TRetrievedMessageInfo> out;
  TSQL& q = db.PrepareReadSQL("select idMessage,RecDate,MsgSize from ReceivedMessageView where idAccount=:P0");
  q.Params(0).SetInteger(idAccount);
  q.ExecQuery();
  ReadRows(q, [&out](TSQL& row) {
    out.push_back({row.Fields(0).AsString(), row.Fields(1).AsDateTime(), row.Fields(2).AsInteger()});
  });
  return out;
}

void AddReceivedMessage(TDB& db, int32_t idAccount, const std::string& id, TDateTime date, int32_t size) {
  db.StartTransaction(1);
  TSQL& q = db.PrepareWriteSQL(
      1, "insert into ReceivedMessageView (idAccount,idMessage,RecDate,MsgSize) values(:P0,:P1,:P2,:P3)");
  q.Params(0).SetInteger(idAccount);
  q.Params(1).SetString(id);
  q.Params(2).SetDateTime(date);
  q.Params(3).SetInteger(size);
  q.ExecQuery();
  db.CommitTransaction(1);
}

}  // namespace qelm
