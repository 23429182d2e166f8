#pragma once
// Sender identities (MailIdentities through MailIdentityView) and SMTP
// servers (MailSMTPServers through MailSMTPServerView), the records mail
// accounts point to.
//
// A server's Login column holds the login name, "|" and the password; a
// login name that starts with "XOA2_" is an OAuth login, which Login()
// reports as "XOAUTH2" and DisplayLogin() shows without the prefix.
//
// New identities and servers take a random identifier of at least 100 that
// no record of the signed-in user holds. Main thread only. Database errors
// propagate; a store inside the caller's transaction leaves it open on
// error.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "mail/mailaccount.h"

namespace qelm {

class TDB;
class TSQL;
class TMailIdentityList;
class TMailSMTPServerList;

class TMailIdentity {
 public:
  // A new identity (fresh identifier, changed now, modified).
  explicit TMailIdentity(TMailIdentityList& list);

  TMailIdentityList& List() const { return *FList; }
  int32_t idIdentity() const { return FidIdentity; }
  int32_t idAccount() const { return FidAccount; }
  void SetidAccount(int32_t value);
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& value);
  const std::string& Organization() const { return FOrganization; }
  void SetOrganization(const std::string& value);
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& value);
  const std::string& Reply() const { return FReply; }
  void SetReply(const std::string& value);
  bool Signature() const { return FSignature; }
  void SetSignature(bool value);
  const std::string& SignatureHTML() const { return FSignatureHTML; }
  void SetSignatureHTML(const std::string& value);
  bool AlwaysRequestReadReceipt() const { return FAlwaysRequest; }
  void SetAlwaysRequestReadReceipt(bool value);
  int32_t idServer() const { return FidServer; }
  void SetidServer(int32_t value);
  bool Modified() const { return FModified; }
  // "Name <address>", or the name alone.
  std::string FromText() const;

  // Nothing unless modified; update, else insert.
  void Store(bool inTransaction);
  void LoadRecord(TSQL& sql);

 private:
  friend class TMailIdentityList;
  template <typename T>
  void Set(T& field, const T& value);

  TMailIdentityList* FList;
  int32_t FidIdentity;
  int32_t FidAccount = 0;
  TDateTime FLastChanged;
  std::string FUserName, FOrganization, FEmail, FReply;
  bool FSignature = false;
  std::string FSignatureHTML;
  bool FModified = true;
  bool FAlwaysRequest = false;
  int32_t FidServer = 0;
};

class TMailIdentityList {
 public:
  // idAccount 0: the identities of all accounts.
  TMailIdentityList(TDB& db, int32_t idAccount);
  ~TMailIdentityList();
  TDB& DB() const { return *FDB; }
  int32_t idAccount() const { return FidAccount; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailIdentity& Get(int index) const { return *FItems[index]; }
  TMailIdentity& operator[](int index) const { return *FItems[index]; }
  // Searched from the last entry.
  int IndexOfIdentity(int32_t idIdentity) const;
  // The identity of a sender text: equal FromText, else equal address, else
  // equal display name (both without regard to case); -1 for none.
  int IndexOfIdentity(const std::string& emailAddresses) const;
  TMailIdentity* FindIdentity(int32_t idIdentity) const;
  // A new identity of the list's account with an unused identifier.
  TMailIdentity& AddNew();
  void DeleteIdentity(int32_t idIdentity);
  void Clear() { FItems.clear(); }

  // The list's account's identities (all, ordered by account, for 0).
  void LoadAll();
  // Appends one identity.
  void Load(int32_t idIdentity);
  // Every identity in one transaction unless inTransaction.
  void Store(bool inTransaction);

  static const char* const kLoadFields;

 private:
  TDB* FDB;
  int32_t FidAccount;
  std::vector<std::unique_ptr<TMailIdentity>> FItems;
};

class TMailSMTPServer {
 public:
  // A new server: port 25, fresh identifier, changed now, modified.
  explicit TMailSMTPServer(TMailSMTPServerList& list);

  TMailSMTPServerList& List() const { return *FList; }
  int32_t idServer() const { return FidServer; }
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  const std::string& Server() const { return FServer; }
  void SetServer(const std::string& value);
  int32_t Port() const { return FPort; }
  void SetPort(int32_t value);
  int32_t SSL() const { return FSSL; }
  void SetSSL(int32_t value);
  // "XOAUTH2" for an OAuth login, else the stored login name.
  std::string Login() const;
  // Stores the login name as given.
  void SetLogin(const std::string& value);
  const std::string& StoredLogin() const { return FLogin; }
  // The login name without the OAuth prefix.
  std::string DisplayLogin() const;
  // Only for an OAuth login: the stored name becomes "XOA2_" + value.
  void SetDisplayLogin(const std::string& value);
  const std::string& Pass() const { return FPass; }
  void SetPass(const std::string& value);
  TMailOAuthService OAuthService() const { return OAuthServiceOfHost(FServer); }
  bool Modified() const { return FModified; }

  void Store(bool inTransaction);
  void LoadRecord(TSQL& sql);

 private:
  friend class TMailSMTPServerList;
  template <typename T>
  void Set(T& field, const T& value);

  TMailSMTPServerList* FList;
  int32_t FidServer;
  TDateTime FLastChanged;
  std::string FServer;
  int32_t FPort = 25;
  int32_t FSSL = 0;
  std::string FLogin, FPass;
  bool FModified = true;
};

class TMailSMTPServerList {
 public:
  explicit TMailSMTPServerList(TDB& db);
  ~TMailSMTPServerList();
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailSMTPServer& Get(int index) const { return *FItems[index]; }
  TMailSMTPServer& operator[](int index) const { return *FItems[index]; }
  int IndexOfServer(int32_t idServer) const;
  TMailSMTPServer* FindServer(int32_t idServer) const;
  TMailSMTPServer& AddNew();
  void DeleteServer(int32_t idServer);
  void Clear() { FItems.clear(); }

  void LoadAll();
  // The list emptied, then the one server.
  void Load(int32_t idServer);
  void Store(bool inTransaction);

  static const char* const kLoadFields;

 private:
  TDB* FDB;
  std::vector<std::unique_ptr<TMailSMTPServer>> FItems;
};

// "login|password" and back (a value without "|" is no login at all).
std::string JoinLogin(const std::string& login, const std::string& password);
void SplitLogin(const std::string& value, std::string& login, std::string& password);

}  // namespace qelm
