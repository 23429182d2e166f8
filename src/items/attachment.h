#pragma once
// Attachments: files (name, size, bytes) owned by an item (contact, group,
// note, task, to-do, mail message, mail identity, password entry), one row
// each in the Attachments table. The bytes are stored packed
// (items/packedblob.h) and are loaded only on request; the name and the
// content identifier share the FileName column.
//
// TAttachmentList holds the attachments of one owner (or, with owner 0,
// any set of attachments). An item's list is stored with the item, inside
// the item's transaction; a list stored on its own uses write transaction
// 1 and commits only when it started the transaction itself.
//
// Every write through AttachmentEditView that must touch a row and touches
// none (its owner is not visible to the signed-in user) throws EQELMError;
// database errors propagate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TSQL;
class TAttachmentList;

// The FileName column value of a name and a content identifier: the name
// alone, the identifier alone, or identifier "|" name.
std::string AttachmentFileNameColumn(const std::string& fileName, const std::string& cid);
// Splits a FileName column value: one beginning with "cid:" holds the
// content identifier up to the first "|" and the name after it (no "|": no
// name); any other value is the name.
void SplitAttachmentFileName(const std::string& value, std::string& fileName, std::string& cid);
// The name a FileName column value shows: the part after the first "|" of
// a value beginning with "cid:" (empty without "|"), else the value.
std::string AttachmentDisplayName(const std::string& value);

class TAttachment {
 public:
  // Made by its list: a fresh identifier, modified, changed now.
  explicit TAttachment(TAttachmentList& list);

  TAttachmentList& List() const { return *FList; }
  int64_t idAttachment() const { return FidAttachment; }
  // The owner the row is written under: the list's when it has one.
  int64_t idParent() const { return FidParent; }
  void SetidParent(int64_t value);
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  TDateTime LastChanged() const { return FLastChanged; }
  void SetLastChanged(TDateTime value);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value);
  // "cid:..." of an inline mail part or of a note tab; empty for a file.
  const std::string& CID() const { return FCID; }
  void SetCID(const std::string& value);

  // The size of the bytes in memory when loaded, else the stored size.
  int32_t Size();
  // The bytes are in memory.
  bool HasData() const { return FData.has_value(); }
  // The bytes, read from the database on first use when not in memory.
  const std::string& Data();
  // Replaces the bytes (and the size); modified.
  void LoadData(std::string bytes);
  // Replaces the bytes by those of a file; the name becomes the file's.
  void LoadDataFromFile(const std::string& fileName);
  // Drops the bytes from memory (the stored ones stay).
  void ReleaseData() { FData.reset(); }
  // The stored bytes of this attachment; nullopt when there is no row.
  std::optional<std::string> ReadAttachmentData();
  // Gives other this attachment's bytes and size.
  void StoreDataToAttachment(TAttachment& other);
  // Writes the bytes to a file. A target ending with a separator is a
  // folder: the file is then named after the last part of the stored name
  // (folders, "..", control characters and content identifiers are never
  // taken from the name). The bytes are read first, written under a
  // temporary name and moved into place, so a failure leaves no partial
  // file. Throws EQELMError when the name is not usable, the row cannot be
  // read or the file cannot be written.
  void StoreToFile(const std::string& fileName);
  // The row exists (asked every time).
  bool IsStored();
  // Writes the row when modified (update when stored, else insert), in its
  // own transaction unless inTransaction. An update of an attachment whose
  // bytes are not in memory leaves the stored bytes as they are.
  void Store(bool inTransaction);
  // Name, content identifier, size and the bytes when attachment has them
  // in memory (otherwise this one's are released); with fullCopy also the
  // identifier and the modified flag.
  void Assign(const TAttachment& attachment, bool fullCopy);

  // For an attachment cut out of a mail source: the record of the bytes it
  // took from the source (items/cutrecords.h), read from the database on
  // first use for a stored attachment of a message; empty when there is
  // none. It is written with the row, copied by Assign and handed on by
  // StoreDataToAttachment, and deleted with the row.
  const std::string& SourceCuts();
  void SetSourceCuts(std::string record);
  bool HasSourceCuts() const { return FSourceCuts.has_value(); }

  // Calendar messages (.ics, .ical, .ifb, .icalendar, .vcs).
  bool IsInviteFor(const std::string& email);
  bool IsCancelFor(const std::string& email);
  bool IsReply();
  const std::string& ReplyAttendee() const { return FReplyAttendee; }
  // Held for the mail model; never stored.
  bool InviteAccepted = false;
  std::string InviteEMail;
  std::string InviteUserName;

 private:
  friend class TAttachmentList;
  // The unfolded lines of a calendar message; empty for other files.
  std::vector<std::string> CalendarLines();
  TDB& DB() const;

  TAttachmentList* FList;
  bool FModified = true;
  int64_t FidAttachment;
  int64_t FidParent = 0;
  TDateTime FLastChanged;
  std::string FFileName;
  std::string FCID;
  std::optional<std::string> FData;
  std::optional<std::string> FSourceCuts;
  int32_t FSize = 0;
  std::string FReplyAttendee;
};

class TAttachmentList {
 public:
  TAttachmentList(TDB& db, int64_t idParent);
  TAttachmentList(const TAttachmentList&) = delete;
  TAttachmentList& operator=(const TAttachmentList&) = delete;

  TDB& DB() const { return *FDB; }
  // The owner (0: a list not bound to one owner).
  int64_t idParent() const { return FidParent; }
  void SetidParent(int64_t value) { FidParent = value; }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TAttachment& Get(int index) const { return *FItems[index]; }
  TAttachment& operator[](int index) const { return *FItems[index]; }

  // A new attachment of the owner, appended.
  TAttachment& AddNew();
  void Clear() { FItems.clear(); }

  // Every load form empties the list first. The owner's attachments, with
  // or without their bytes:
  void Load(bool loadData);
  // ... of at most maxSize bytes:
  void LoadMaxSize(int32_t maxSize, bool loadData);
  // The attachments listed (decimal identifiers, comma-separated).
  void LoadIDs(const std::string& ids);
  // The same from a vector, in the order the rows come: a few by lookups,
  // many with one pass over the rows the user may read.
  void LoadIDs(const std::vector<int64_t>& ids);
  // Every attachment the user may read (of live owners unless
  // includeDeleted).
  void LoadAll(bool includeDeleted);
  // The attachments of live items of one kind; for tasks and to-dos of an
  // account with idAccount other than 0.
  void LoadKind(TItemType itemType, int32_t idAccount);

  // Stores every attachment; commits only a transaction it started.
  void Store(bool inTransaction, bool showStatus = false);
  // Deletes the row (its own transaction unless inTransaction) and the entry.
  void Delete(int index, bool inTransaction);
  void DeleteItem(int64_t idAttachment, bool inTransaction);
  // Copies of attachments appended (after emptying the list unless adding).
  void Assign(const TAttachmentList& attachments, bool fullCopy, bool adding = false);
  // Marks every attachment modified (after a store that was rolled back).
  void MarkModified();
  bool AnyModified() const;

  int IndexOfItem(int64_t idAttachment) const;
  TAttachment* FindItem(int64_t idAttachment) const;
  // The last entry whose name or content identifier is fileName, or for
  // which "cid:" and its identifier is.
  int IndexOfItem(const std::string& fileName) const;
  int IndexOfAttachment(const std::string& fileName, int32_t size);
  // Entries without a content identifier.
  int RealAttachmentsCount() const;
  TAttachment* GetInviteFor(const std::string& email);
  TAttachment* GetCancelFor(const std::string& email);
  TAttachment* GetReply();

 private:
  void LoadRows(TSQL& sql);
  TDB* FDB;
  int64_t FidParent;
  std::vector<std::unique_ptr<TAttachment>> FItems;
};

// The columns every attachment load reads (the bytes follow when loaded).
inline constexpr const char* kAttachmentLoadFields = "idAttachment,idParent,LastChanged,FileName,Size";

}  // namespace qelm
