/*
 * Keeps mail identities and SMTP servers in memory and in MailIdentityView and MailSMTPServerView.
 * Each list owns its records, reads them through ReadRecords into each record's LoadRecord, and
 * writes them through StoreRecords. Each record's Store writes with UpdateOrInsert only when
 * FModified is set. Setters go through a Set template that marks the record modified and stamps
 * LastChanged only on a real change. New records get an identifier from UnusedRecordID that is
 * free both in the table and in the list, and an SMTP server keeps its login and password together
 * in one column.
 */
#include "mail/mailidentity.h"

#include "base/random.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "mail/recordlist.h"
#include "mime/asciitext.h"
#include "mime/mailheaders.h"

namespace qelm {
namespace {

// A stored login starting with this prefix is reported by Login() as "XOAUTH2", and DisplayLogin()
// shows what follows the prefix.
constexpr const char* kOAuthPrefix = "XOA2_";

// Draws identifiers with NewIntID(100) until one is not in the list. UnusedID gets a first
// candidate and the lambda for further draws, so the result is also checked against the table with
// existsSQL. TList must provide DB() and IndexOf(int32_t).
template <typename TList>
int32_t UnusedRecordID(TList& list, const char* existsSQL) {
  auto draw = [&list] {
    for (;;) {
      const int32_t id = NewIntID(100);
      if (list.IndexOf(id) < 0) return static_cast<int64_t>(id);
    }
  };
  return static_cast<int32_t>(UnusedID(list.DB(), existsSQL, draw(), draw));
}

}  // namespace

// SplitLogin cuts at the first bar, so joining "me" and "pa|ss" gives "me|pa|ss", which splits
// back to the same pair.
std::string JoinLogin(const std::string& login, const std::string& password) { return login + "|" + password; }

// A value without a bar, the empty value included, clears both outputs rather than being taken as
// a login.
void SplitLogin(const std::string& value, std::string& login, std::string& password) {
  const size_t bar = value.find('|');
  if (bar == std::string::npos) {
    login.clear();
    password.clear();
    return;
  }
  login = value.substr(0, bar);
  password = value.substr(bar + 1);
}

// ---------------------------------------------------------------------------
// Identities

TMailIdentity::TMailIdentity(TMailIdentityList& list) : FList(&list), FidIdentity(0), FLastChanged(Now()) {}

// Only a real change sets FModified and stamps LastChanged with the current time, so setting an
// equal value leaves the record out of the next store.
template <typename T>
void TMailIdentity::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FLastChanged = Now();
  FModified = true;
}

void TMailIdentity::SetidAccount(int32_t value) { Set(FidAccount, value); }
void TMailIdentity::SetLastChanged(TDateTime value) { Set(FLastChanged, value); }
void TMailIdentity::SetUserName(const std::string& value) { Set(FUserName, value); }
void TMailIdentity::SetOrganization(const std::string& value) { Set(FOrganization, value); }
void TMailIdentity::SetEmail(const std::string& value) { Set(FEmail, value); }
void TMailIdentity::SetReply(const std::string& value) { Set(FReply, value); }
void TMailIdentity::SetSignature(bool value) { Set(FSignature, value); }
void TMailIdentity::SetSignatureHTML(const std::string& value) { Set(FSignatureHTML, value); }
void TMailIdentity::SetAlwaysRequestReadReceipt(bool value) { Set(FAlwaysRequest, value); }
void TMailIdentity::SetidServer(int32_t value) { Set(FidServer, value); }

// Gives "Name <email>". Trim removes the leading space when there is no name: an empty name with
// "a@b" gives "<a@b>", and an empty email gives the trimmed name.
std::string TMailIdentity::FromText() const {
  std::string out = FUserName;
  if (!FEmail.empty()) out += " <" + FEmail + ">";
  return Trim(out);
}

// Columns come in kLoadFields order. The record starts unmodified because it matches its row.
void TMailIdentity::LoadRecord(TSQL& sql) {
  FidIdentity = sql.Fields(0).AsInteger();
  FidAccount = sql.Fields(1).AsInteger();
  FLastChanged = sql.Fields(2).AsDateTime();
  FUserName = sql.Fields(3).AsUTF8String();
  FOrganization = sql.Fields(4).AsUTF8String();
  FEmail = sql.Fields(5).AsString();
  FReply = sql.Fields(6).AsString();
  FSignature = sql.Fields(7).AsInteger() == 1;
  FSignatureHTML = sql.Fields(8).AsBlob();
  FAlwaysRequest = sql.Fields(9).AsInteger() == 1;
  FidServer = sql.Fields(10).AsInteger();
  FModified = false;
}

// The update and the insert take their parameters in the same order, so one binder serves both.
// Transaction 1 is opened and committed here only when the caller has not opened one.
void TMailIdentity::Store(bool inTransaction) {
  if (!FModified) return;
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  UpdateOrInsert(db,
                 "update MailIdentityView set idAccount=:P0,LastChanged=:P1,UserName=:P2,Organization=:P3,Email=:P4,"
                 "Reply=:P5,Signature=:P6,SignatureHTML=:P7,AlwaysRequest=:P8,idServer=:P9 where idIdentity=:P10",
                 "insert into MailIdentityView (idAccount,LastChanged,UserName,Organization,Email,Reply,Signature,"
                 "SignatureHTML,AlwaysRequest,idServer,idIdentity) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10)",
                 [&](TSQL& q) {
                   q.Params(0).SetInteger(FidAccount);
                   q.Params(1).SetDateTime(FLastChanged);
                   q.Params(2).SetBytes(FUserName);
                   q.Params(3).SetBytes(FOrganization);
                   q.Params(4).SetString(FEmail);
                   q.Params(5).SetString(FReply);
                   q.Params(6).SetInteger(FSignature ? 1 : 0);
                   q.Params(7).SetBlob(FSignatureHTML);
                   q.Params(8).SetInteger(FAlwaysRequest ? 1 : 0);
                   q.Params(9).SetInteger(FidServer);
                   q.Params(10).SetInteger(FidIdentity);
                 });
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

// The I. prefix is needed because LoadAll joins MailAccountView, which also has idAccount and
// LastChanged columns.
const char* const TMailIdentityList::kLoadFields =
    "I.idIdentity,I.idAccount,I.LastChanged,UserName,Organization,Email,Reply,Signature,SignatureHTML,AlwaysRequest,"
    "idServer";

TMailIdentityList::TMailIdentityList(TDB& db, int32_t idAccount) : FDB(&db), FidAccount(idAccount) {}
TMailIdentityList::~TMailIdentityList() = default;

// Searches from the end, so with duplicate identifiers the last one wins.
int TMailIdentityList::IndexOfIdentity(int32_t idIdentity) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidIdentity == idIdentity) return i;
  return -1;
}

int TMailIdentityList::IndexOfIdentity(const std::string& emailAddresses) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FromText() == emailAddresses) return i;
  const std::vector<TMailAddress> list = ParseAddressList(mimetext::LowerAscii(emailAddresses));
  if (list.empty()) return -1;
  const TMailAddress& first = list.front();
  for (int i = Count() - 1; i >= 0; --i)
    if (mimetext::LowerAscii(FItems[i]->FEmail) == first.Address) return i;
  if (!first.Name.empty())
    for (int i = Count() - 1; i >= 0; --i)
      if (mimetext::LowerAscii(FItems[i]->FUserName) == first.Name) return i;
  return -1;
}

TMailIdentity* TMailIdentityList::FindIdentity(int32_t idIdentity) const {
  const int i = IndexOfIdentity(idIdentity);
  return i < 0 ? nullptr : FItems[i].get();
}

// TIndex adapts this list to what UnusedRecordID needs. The new identity takes the list's
// FidAccount, which is 0 for a list of all accounts.
TMailIdentity& TMailIdentityList::AddNew() {
  auto identity = std::make_unique<TMailIdentity>(*this);
  struct TIndex {
    const TMailIdentityList& List;
    TDB& DB() const { return List.DB(); }
    int IndexOf(int32_t id) const { return List.IndexOfIdentity(id); }
  } index{*this};
  identity->FidIdentity = UnusedRecordID(index, "select idIdentity from MailIdentityView where idIdentity=:P0");
  identity->FidAccount = FidAccount;
  FItems.push_back(std::move(identity));
  return *FItems.back();
}

// Deletes the row at once, outside any Store. An unknown identifier does nothing.
void TMailIdentityList::DeleteIdentity(int32_t idIdentity) {
  const int i = IndexOfIdentity(idIdentity);
  if (i < 0) return;
  FDB->ExecWriteSQL(1, "delete from MailIdentityView where idIdentity=:P0", idIdentity, false);
  FItems.erase(FItems.begin() + i);
}

// With an account, the list loads only that account's identities. With FidAccount 0 it loads every
// identity, ordered by its account's AccountIndex; the left join still reads identities that have
// no matching account.
void TMailIdentityList::LoadAll() {
  FItems.clear();
  TSQL* q;
  if (FidAccount != 0) {
    q = &FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailIdentityView I where idAccount=:P0");
    q->Params(0).SetInteger(FidAccount);
    q->ExecQuery();
  } else {
    q = &FDB->ExecReadSQL(std::string("select ") + kLoadFields +
                          " from MailIdentityView I left join MailAccountView A on I.idAccount=A.idAccount order by "
                          "A.AccountIndex");
  }
  ReadRecords(*this, FItems, *q);
}

// Appends without clearing, unlike TMailSMTPServerList::Load.
void TMailIdentityList::Load(int32_t idIdentity) {
  TSQL& q = FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailIdentityView I where idIdentity=:P0");
  q.Params(0).SetInteger(idIdentity);
  q.ExecQuery();
  ReadRecords(*this, FItems, q);
}

void TMailIdentityList::Store(bool inTransaction) {
  StoreRecords(*FDB, FItems, inTransaction, {&TMailIdentity::FModified});
}

// ---------------------------------------------------------------------------
// SMTP servers

TMailSMTPServer::TMailSMTPServer(TMailSMTPServerList& list) : FList(&list), FidServer(0), FLastChanged(Now()) {}

template <typename T>
void TMailSMTPServer::Set(T& field, const T& value) {
  if (field == value) return;
  field = value;
  FLastChanged = Now();
  FModified = true;
}

void TMailSMTPServer::SetLastChanged(TDateTime value) { Set(FLastChanged, value); }
void TMailSMTPServer::SetServer(const std::string& value) { Set(FServer, value); }
void TMailSMTPServer::SetPort(int32_t value) { Set(FPort, value); }
void TMailSMTPServer::SetSSL(int32_t value) { Set(FSSL, value); }
void TMailSMTPServer::SetLogin(const std::string& value) { Set(FLogin, value); }
void TMailSMTPServer::SetPass(const std::string& value) { Set(FPass, value); }

std::string TMailSMTPServer::Login() const { return FLogin.starts_with(kOAuthPrefix) ? "XOAUTH2" : FLogin; }

std::string TMailSMTPServer::DisplayLogin() const {
  return FLogin.starts_with(kOAuthPrefix) ? FLogin.substr(std::string_view(kOAuthPrefix).size()) : FLogin;
}

// Only a prefixed login can be changed this way. The prefix is put back, so the login still reads
// as XOAUTH2.
void TMailSMTPServer::SetDisplayLogin(const std::string& value) {
  if (Login() != "XOAUTH2" || value == DisplayLogin()) return;
  Set(FLogin, kOAuthPrefix + value);
}

// The Login column holds login and password together. They are split here and joined again by
// Store.
void TMailSMTPServer::LoadRecord(TSQL& sql) {
  FidServer = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  FServer = sql.Fields(2).AsString();
  FPort = sql.Fields(3).AsInteger();
  FSSL = sql.Fields(4).AsInteger();
  SplitLogin(sql.Fields(5).AsString(), FLogin, FPass);
  FModified = false;
}

// Follows the same flow as TMailIdentity::Store, with the password written inside the Login column
// through JoinLogin.
void TMailSMTPServer::Store(bool inTransaction) {
  if (!FModified) return;
  TDB& db = FList->DB();
  if (!inTransaction) db.StartTransaction(1);
  UpdateOrInsert(db, "update MailSMTPServerView set LastChanged=:P0,Server=:P1,Port=:P2,SSL=:P3,Login=:P4 where idServer=:P5",
                 "insert into MailSMTPServerView (LastChanged,Server,Port,SSL,Login,idServer) "
                 "values(:P0,:P1,:P2,:P3,:P4,:P5)",
                 [&](TSQL& q) {
                   q.Params(0).SetDateTime(FLastChanged);
                   q.Params(1).SetString(FServer);
                   q.Params(2).SetInteger(FPort);
                   q.Params(3).SetInteger(FSSL);
                   q.Params(4).SetString(JoinLogin(FLogin, FPass));
                   q.Params(5).SetInteger(FidServer);
                 });
  if (!inTransaction) db.CommitTransaction(1);
  FModified = false;
}

const char* const TMailSMTPServerList::kLoadFields = "idServer,LastChanged,Server,Port,SSL,Login";

TMailSMTPServerList::TMailSMTPServerList(TDB& db) : FDB(&db) {}
TMailSMTPServerList::~TMailSMTPServerList() = default;

int TMailSMTPServerList::IndexOfServer(int32_t idServer) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidServer == idServer) return i;
  return -1;
}

TMailSMTPServer* TMailSMTPServerList::FindServer(int32_t idServer) const {
  const int i = IndexOfServer(idServer);
  return i < 0 ? nullptr : FItems[i].get();
}

// Unlike an identity, a new server is given no account; only its identifier is set.
TMailSMTPServer& TMailSMTPServerList::AddNew() {
  auto server = std::make_unique<TMailSMTPServer>(*this);
  struct TIndex {
    const TMailSMTPServerList& List;
    TDB& DB() const { return List.DB(); }
    int IndexOf(int32_t id) const { return List.IndexOfServer(id); }
  } index{*this};
  server->FidServer = UnusedRecordID(index, "select idServer from MailSMTPServerView where idServer=:P0");
  FItems.push_back(std::move(server));
  return *FItems.back();
}

// Deletes the row at once, outside any Store. An unknown identifier does nothing.
void TMailSMTPServerList::DeleteServer(int32_t idServer) {
  const int i = IndexOfServer(idServer);
  if (i < 0) return;
  FDB->ExecWriteSQL(1, "delete from MailSMTPServerView where idServer=:P0", idServer, false);
  FItems.erase(FItems.begin() + i);
}

// Reads every server, with no account filter.
void TMailSMTPServerList::LoadAll() {
  FItems.clear();
  TSQL& q = FDB->ExecReadSQL(std::string("select ") + kLoadFields + " from MailSMTPServerView");
  ReadRecords(*this, FItems, q);
}

// Clears the list first, so afterwards it holds only what the query returns for that identifier.
void TMailSMTPServerList::Load(int32_t idServer) {
  FItems.clear();
  TSQL& q = FDB->PrepareReadSQL(std::string("select ") + kLoadFields + " from MailSMTPServerView where idServer=:P0");
  q.Params(0).SetInteger(idServer);
  q.ExecQuery();
  ReadRecords(*this, FItems, q);
}

void TMailSMTPServerList::Store(bool inTransaction) {
  StoreRecords(*FDB, FItems, inTransaction, {&TMailSMTPServer::FModified});
}

}  // namespace qelm
