#pragma once
// Mail folders: TMailFolder (one row of MailFolders, seen through
// MailFolderView) and TMailFolderList, the folders of one mail account
// (mail/mailaccount.h), which owns its list.
//
// A folder is special when one of its account's eight slots (inbox,
// outbox, sent items, deleted items, drafts, templates, spam, archive)
// holds its identifier; a special folder shows the language name of its
// type whatever name is stored.
//
// A stored folder's SyncType is never updated to a negative value: the
// database would then delete the folder's messages. A new folder inserts
// its SyncType as it is. New folders take an identifier that no folder of
// the signed-in user holds.
//
// Main thread only. Database errors propagate; a store that fails leaves
// the transaction for the caller to roll back and the flags as they were.
#include <cstdint>
#include <string>

#include "items/item.h"

namespace qelm {

class TMailAccount;
class TMailFolderList;

enum TMailFolderType : int {
  mftNone = -1,
  mftInbox = 0,
  mftOutbox = 1,
  mftSentItems = 2,
  mftDeletedItems = 3,
  mftDrafts = 4,
  mftTemplates = 5,
  mftSpam = 6,
  mftArchive = 7,
};
inline constexpr int kMailFolderTypeCount = 8;

// The language name of a folder type.
std::string MailFolderTypeName(TMailFolderType type);
// The usual names of a folder type on mail servers (lower case), and the
// word that marks it among a server folder's attributes ("" for none).
const char* MailFolderTypeNames(TMailFolderType type);
const char* MailFolderTypeAttribute(TMailFolderType type);

class TMailFolder : public TQELMItem {
 public:
  // A new folder: expanded, SyncType 1, unread counts shown, AutoArchive.
  explicit TMailFolder(TMailFolderList& list);

  TMailFolderList& FolderList() const;
  // The account that owns the list (nullptr for a list without one).
  TMailAccount* Account() const;
  int32_t idFolder() const { return static_cast<int32_t>(FidItem); }

  // The stored name for an ordinary folder, the language name of its type
  // for a special one.
  std::string Name() const;
  // Stores value only when it differs from both Name() and the stored name.
  void SetName(const std::string& value);
  const std::string& StoredName() const { return FSubject; }
  // The slot of the account that holds this folder; mftNone for none.
  TMailFolderType FolderType() const;
  // The type of the folder or of its nearest ancestor that has one.
  TMailFolderType HighFolderType();

  int32_t UnreadCount() const { return FUnreadCount; }
  void SetUnreadCount(int32_t value) { FUnreadCount = value; }
  int32_t TotalCount() const { return FTotalCount; }
  void SetTotalCount(int32_t value) { FTotalCount = value; }
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  // Negative: not synchronised with the server. Turning it negative turns
  // the subfolders in the list to -1 first; turning a folder on whose
  // parent is off turns the parent to 0 first.
  int32_t SyncType() const { return FSyncType; }
  void SetSyncType(int32_t value);
  bool InToday() const { return FInToday; }
  void SetInToday(bool value);
  bool NoInferiors() const { return FNoInferiors; }
  void SetNoInferiors(bool value);
  // For the spam folder: the account's spam days.
  int32_t DeleteDays() const;
  void SetDeleteDays(int32_t value);
  bool ShowUnread() const { return FShowUnread; }
  // Also for every subfolder in the list.
  void SetShowUnread(bool value);
  bool AutoArchive() const { return FAutoArchive; }
  void SetAutoArchive(bool value);
  int64_t QuotaUsage = 0;
  int64_t QuotaLimit = 0;

  // Some subfolder, at any depth, is special.
  bool HasSysSubFolder();
  bool IsGmailFolder() const;

  // "\" for a top folder; for a subfolder the parent's Path, the parent's
  // Name and "\"; empty when the parent is not in the list.
  std::string Path() override;
  std::string FullText() override { return Name(); }
  void Store(bool inTransaction) override;
  // The columns of TMailFolderList::kLoadFields.
  void LoadRecord(TSQL& sql) override;

 private:
  friend class TMailFolderList;
  int32_t FUnreadCount = 0;
  int32_t FTotalCount = 0;
  bool FExpanded = true;
  int32_t FSyncType = 1;
  bool FInToday = false;
  bool FNoInferiors = false;
  int32_t FDeleteDays = 0;
  bool FShowUnread = true;
  bool FAutoArchive = true;
};

class TMailFolderList : public TQELMItemList {
 public:
  TMailFolderList(TDB& db, TMailAccount* account);

  TMailAccount* Account() const { return FAccount; }
  TMailFolder& Get(int index) const { return static_cast<TMailFolder&>(TQELMItemList::Get(index)); }
  TMailFolder& operator[](int index) const { return Get(index); }
  TMailFolder* FindFolder(int32_t idFolder) { return static_cast<TMailFolder*>(FindItem(idFolder)); }
  // A new folder with an unused identifier, last among the folders.
  TMailFolder& AddNew();
  // A folder for a row to be read into (LoadRecord gives it its
  // identifier).
  TQELMItem& AddNewItem() override;

  // The folders of an account (the list emptied first).
  void Load(int32_t idAccount);
  // Appends the listed folders (comma-separated identifiers).
  void Load(const std::string& ids) override;
  // Every folder, in one transaction 1 unless inTransaction.
  void Store(bool inTransaction);
  // A folder already inside the deleted-items folder is deleted (its own
  // transaction); any other moves under the deleted-items folder (a
  // templates or archive folder leaves its slot).
  void DeleteFolder(int32_t idFolder);

  static const char* const kLoadFields;

 private:
  TMailAccount* FAccount;
};

}  // namespace qelm
