#pragma once
// Mail accounts (MailAccounts through MailAccountView), each owning its
// folder list (mail/mailfolder.h) and, from first use, its identities and
// SMTP servers (mail/mailidentity.h); and the records of the messages an
// account has fetched from its server (ReceivedMessages).
//
// Account 1 holds the global folders, which accounts with UseGlobalFolders
// share; account 2 stands for the inboxes of all accounts and is never
// stored. An account's eight special-folder slots name folders by
// identifier (0: none); they are written only when one of them changed
// since the last load or store, or when the account is new.
//
// Encodings of the row: InLogin is login "|" password; CheckEvery holds the
// interval, or its bitwise complement when the account does not wait on
// the server (UseIdle false); SpamFilter holds the days to keep spam, as
// their complement when the filter is on.
//
// New accounts take a random identifier of at least 100 that no account of
// the signed-in user holds. Main thread only. Database errors propagate; a
// store that fails leaves the transaction for the caller to roll back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "mail/mailfolder.h"

namespace qelm {

class TDB;
class TSQL;
class TMailAccountList;
class TMailIdentity;
class TMailIdentityList;
class TMailSMTPServer;
class TMailSMTPServerList;

enum TMailOAuthService : int {
  mosUnknown = 0,
  mosGoogle = 1,
  mosOutlook = 2,
  mosOffice365 = 3,
  mosYandex = 4,
  mosYahoo = 5,
};
// The service whose mail domain the host name carries.
TMailOAuthService OAuthServiceOfHost(const std::string& host);

class TMailAccount {
 public:
  // A new account of list (a fresh identifier, defaults, modified).
  explicit TMailAccount(TMailAccountList& list);
  ~TMailAccount();
  TMailAccount(const TMailAccount&) = delete;
  TMailAccount& operator=(const TMailAccount&) = delete;

  TMailAccountList& List() const { return *FList; }
  TDB& DB() const;

  int32_t idAccount() const { return FidAccount; }
  // Only for an account not yet stored (the global account is number 1).
  void SetidAccount(int32_t value);
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  // The stored name; for account 1 and 2 without one, their language names.
  std::string Name() const;
  void SetName(const std::string& value);
  int32_t idIdentity() const { return FidIdentity; }
  void SetidIdentity(int32_t value);
  // Codes 1 and 2 keep their folders in step with the server.
  int32_t InProtocol() const { return FInProtocol; }
  void SetInProtocol(int32_t value);
  const std::string& InServer() const { return FInServer; }
  void SetInServer(const std::string& value);
  int32_t InPort() const { return FInPort; }
  void SetInPort(int32_t value);
  int32_t InSSL() const { return FInSSL; }
  void SetInSSL(int32_t value);
  const std::string& InLogin() const { return FInLogin; }
  void SetInLogin(const std::string& value);
  const std::string& InPass() const { return FInPass; }
  void SetInPass(const std::string& value);
  int32_t idOutServer() const { return FidOutServer; }
  void SetidOutServer(int32_t value);
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t value);
  bool CheckStartup() const { return FCheckStartup; }
  void SetCheckStartup(bool value);
  int32_t CheckEvery() const { return FCheckEvery; }
  void SetCheckEvery(int32_t value);
  int32_t LeaveMsg() const { return FLeaveMsg; }
  void SetLeaveMsg(int32_t value);
  bool UseGlobalFolders() const { return FUseGlobalFolders; }
  void SetUseGlobalFolders(bool value);
  // Marks the account modified without stamping its last change.
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  bool InReceivingAll() const { return FInReceivingAll; }
  void SetInReceivingAll(bool value);
  bool EmptyTrashOnExit() const { return FEmptyTrashOnExit; }
  void SetEmptyTrashOnExit(bool value);
  bool SpamFilter() const { return FSpamFilter; }
  void SetSpamFilter(bool value);
  int32_t SpamDeleteDays() const { return FSpamDeleteDays; }
  void SetSpamDeleteDays(int32_t value);
  bool UseIdle() const { return FUseIdle; }
  void SetUseIdle(bool value);
  int32_t SpecialFolder(TMailFolderType type) const;
  void SetSpecialFolder(TMailFolderType type, int32_t idFolder);
  bool Modified() const { return FModified; }
  bool SpecialFoldersModified() const { return FSpecialFoldersModified; }
  TMailOAuthService OAuthService() const { return OAuthServiceOfHost(FInServer); }
  int64_t QuotaUsage = 0;
  int64_t QuotaLimit = 0;

  // --- folders
  TMailFolderList& Folders() { return *FFolders; }
  void LoadFolders();
  void StoreFolders(bool inTransaction);
  TMailFolder* FindFolder(int32_t idFolder);
  // The folder at a path of names joined by separator ("Inbox/Work"),
  // searched under its parent; with allowAdd missing folders are added
  // (not stored). Nothing for an empty last name.
  TMailFolder* FindFolder(const std::string& fullName, char separator, bool allowAdd,
                          const std::string& attributes = {});
  // The folder called name under parentID: an ordinary folder by name
  // (any letter case); a special one by the "inbox" attribute or, with
  // searchInSystemFolders, by the language name or a usual server name of
  // its type. With allowAdd a missing folder is added (taking a free slot
  // whose type its attributes or name tell).
  TMailFolder* FindFolder(const std::string& name, int32_t parentID, bool allowAdd, const std::string& attributes,
                          bool searchInSystemFolders);
  // Fills the empty slots of inbox to drafts: from the global account's
  // folders with UseGlobalFolders, else with new unnamed folders (the inbox
  // counts for today). Stores nothing.
  void CreateDefaultFolders();
  // Each makes its folder when the slot is empty and stores the folders
  // and the account (for an account with global folders, on account 1,
  // copying the slot).
  void CreateTemplatesFolder();
  void CreateSpamFolder();
  void CreateArchiveFolder();
  // By level; special folders first by type, then by name; positions
  // renumbered and stored.
  void SortFolders();
  // Message counts of one folder, or of all folders with 0.
  void UpdateUnreadCount(int32_t idFolder);

  // --- identities and SMTP servers (lists created on first use)
  TMailIdentityList& Identities();
  TMailSMTPServerList& SMTPServers();
  // The account's server, loaded when missing; a new one when it has none.
  TMailSMTPServer& OutServer();
  // Likewise the default identity.
  TMailIdentity& DefIdentity();

  // In one transaction 1 unless inTransaction; nothing when not modified
  // and for account 2.
  void Store(bool inTransaction);
  // The columns of TMailAccountList::kLoadFields.
  void LoadRecord(TSQL& sql);

 private:
  friend class TMailAccountList;
  template <typename T>
  void Set(T& field, const T& value);
  TMailFolder* MakeSpecialFolder(TMailFolderType type, int32_t syncType);

  TMailAccountList* FList;
  int32_t FidAccount;
  TDateTime FLastChanged;
  std::string FName;
  int32_t FidIdentity = 0;
  int32_t FInProtocol = 0;
  std::string FInServer;
  int32_t FInPort = 110;
  int32_t FInSSL = 0;
  std::string FInLogin, FInPass;
  int32_t FidOutServer = 0;
  int32_t FTimeout = 60;
  bool FCheckStartup = true;
  int32_t FCheckEvery = 0;
  int32_t FLeaveMsg = 7;
  bool FUseGlobalFolders = false;
  std::array<int32_t, kMailFolderTypeCount> FSpecialFolders{};
  std::unique_ptr<TMailFolderList> FFolders;
  bool FModified = true;
  bool FExpanded = true;
  int32_t FIndex = 0;
  bool FInReceivingAll = true;
  bool FSpecialFoldersModified = false;
  bool FStored = false;
  std::unique_ptr<TMailSMTPServerList> FSMTPServers;
  std::unique_ptr<TMailIdentityList> FIdentities;
  bool FIdentitiesLoaded = false;
  bool FEmptyTrashOnExit = false;
  bool FSpamFilter = true;
  int32_t FSpamDeleteDays = 30;
  bool FUseIdle = true;
};

class TMailAccountList {
 public:
  explicit TMailAccountList(TDB& db);
  ~TMailAccountList();
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailAccount& Get(int index) const { return *FItems[index]; }
  TMailAccount& operator[](int index) const { return *FItems[index]; }
  int IndexOfAccount(int32_t idAccount) const;
  TMailAccount* FindAccount(int32_t idAccount) const;
  // The folder with that identifier in any account's list.
  TMailFolder* FindFolder(int32_t idFolder) const;
  // The deleted-items folder of the account, named by its slot; for an
  // account with global folders whose slot is empty, account 1's. 0 when
  // the account is not in the list, has no such folder, or its slot names a
  // folder none of the listed accounts has (their folders must be loaded).
  int32_t DeletedItemsFolder(int32_t idAccount) const;
  // A new account with an unused identifier, last in the list.
  TMailAccount& AddNew();
  void Clear() { FItems.clear(); }

  void LoadAll();
  void Load(int32_t idAccount, bool clearList);
  // Every account's folders in one select (accounts not in the list are
  // passed over).
  void LoadFolders();
  // Every account, then every account's folders, each in one transaction.
  void Store(bool inTransaction = false);
  void StoreFolders(bool inTransaction = false);
  // Deletes the account (its own transaction; the database deletes its
  // folders with their messages, and its received records).
  void DeleteAccount(int32_t idAccount);
  // Account 1: from the list, else loaded, else made with its default
  // folders and stored.
  TMailAccount& GlobalFolders();
  // Account 2 (all inboxes) at the front; never stored.
  void AddAllInboxes();
  int32_t AllInboxesUnreadCount();
  int32_t AllInboxesTotalCount();

  static const char* const kLoadFields;

 private:
  TDB* FDB;
  std::vector<std::unique_ptr<TMailAccount>> FItems;
};

// --- received-message records

struct TRetrievedMessageInfo {
  std::string ID;  // the server's identifier of the message
  TDateTime Date = 0;
  int32_t Size = 0;
};
std::vector<TRetrievedMessageInfo> LoadReceivedMessages(TDB& db, int32_t idAccount);
// Adds one record in its own transaction.
void AddReceivedMessage(TDB& db, int32_t idAccount, const std::string& id, TDateTime date, int32_t size = 0);

}  // namespace qelm
