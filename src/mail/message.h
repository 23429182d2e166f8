#pragma once
// Mail messages: TMessage (one row of Messages, seen through MessageView)
// and TMessageList.
//
// A message row carries the metadata lists need (folder, account, subject,
// dates, status, size, identifiers) and its content as three zlib streams:
// the header block (Headers), the rest of the source after the empty line
// (Body) and the plain text of the body (BodyText). Lists read the metadata
// only; the content is fetched column by column when first asked for.
//
// The source is bytes and stays bytes: it is never rebuilt from a parsed
// form, never cleaned, and a NUL is an ordinary byte. When a message is
// stored with its content for the first time, the parts that become
// attachment rows are cut out of it by their exact byte ranges (mime/
// sourcecut.h), each row carrying the record of what it took (items/
// cutrecords.h, beside the attachments); the source kept in the row is the original minus those
// ranges, and SourceFull() puts the original back together byte for byte.
// The header block and the body are stored as they are, each with its own
// line ends.
//
// Dates: Created (the "Date" header), Sent and Received (the last and first
// "Received" header) are UTC instants, in memory as in the row; local time
// is only for showing them and for comparing with a local cut-off
// (CreatedLocal). LastChanged is local time, as for every item.
//
// A stored column that cannot be inflated is an error where the content
// matters: reading the content of such a message throws
// EMessageContentError, and nothing reads it as empty. Metadata of the row
// stay readable.
//
// Main thread only. Database errors propagate; a store that fails leaves
// its transaction for the caller to roll back and puts the message's flags
// back, so that storing again after the rollback writes everything.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/errors.h"
#include "items/category.h"
#include "items/item.h"
#include "mime/mailflags.h"

namespace qelm {

class TMessageList;
class TMimeMessage;

// The stored content of a message cannot be read (a column that does not
// inflate, attachments that do not fit the kept source).
class EMessageContentError : public EQELMError {
 public:
  EMessageContentError(int64_t idMessage, const std::string& why);
  int64_t idMessage() const { return FidMessage; }

 private:
  int64_t FidMessage;
};

using TPGPFlags = uint8_t;  // pfEncrypted | pfSigned (mime/mailflags.h)

class TMessage : public TQELMItem {
 public:
  // A new message of list: status msDraft, no source, not stored.
  explicit TMessage(TMessageList& list);
  ~TMessage() override;

  TMessageList& MessageList() const;

  // --- stored fields. Setters do nothing for an unchanged value; otherwise
  // they stamp LastChanged and mark the message modified.
  int32_t idFolder() const { return FidFolder; }
  void SetidFolder(int32_t value);
  int32_t idAccount() const { return FidAccount; }
  // Also sets idParent to -1 (resolved again at the next store with
  // content) unless it is -2.
  void SetidAccount(int32_t value);
  // 0 none; -1 to be resolved from In-Reply-To at the next store with
  // content; -2 left alone when the account changes. A positive identifier
  // of a message in the same list that was created later is refused.
  void SetidParent(int64_t value) override;
  // Created() (the base's) is the "Date" header, UTC.
  TDateTime CreatedLocal() const;
  TDateTime Sent() const { return FSent; }
  void SetSent(TDateTime utc);
  TDateTime Received() const { return FReceived; }
  void SetReceived(TDateTime utc);
  TMessageStatus MessageStatus() const { return FStatus; }
  void SetMessageStatus(TMessageStatus value);
  bool Unread() const { return FUnread; }
  // Also calls the list's OnMDNToBeSent when a message that asks for a
  // receipt becomes read.
  void SetUnread(bool value);
  bool Flagged() const { return FFlagged; }
  void SetFlagged(bool value);
  // The size of the full message (attachments included), in bytes.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t value);
  TPGPFlags PGPFlags() const { return FPGPFlags; }
  void SetPGPFlags(TPGPFlags value);
  bool MDNSent() const { return FMDNSent; }
  void SetMDNSent(bool value);
  bool HasProcessedInvite() const { return FHasProcessedInvite; }
  void SetHasProcessedInvite(bool value);
  // The character set chosen for the message (column CharSet); may be empty.
  const std::string& StoredCharSet() const { return FCharSet; }
  void SetCharSet(const std::string& value);
  TCategory& Category() { return FCategory; }
  const TCategory& Category() const { return FCategory; }
  int32_t idCategory() const { return FCategory.idCategory(); }
  void SetidCategory(int32_t value);
  TMailFlags Flags() const { return FlagsOfMessage(FStatus, FUnread, FFlagged); }
  void SetFlags(TMailFlags value);
  std::string FlagsStr() const { return FlagsToText(Flags()); }
  void SetFlagsStr(std::string_view value);
  // From the row: the length of the stored Body column; from a new source:
  // the bytes of its body lines.
  int32_t BodyLength() const { return FBodyLength; }
  // The row has at least one attachment (as loaded).
  bool HasAttachmentRows() const { return FHasAttachments; }
  // Completion of the open to-do following the message up; -2 none.
  int32_t FollowUp() const { return FFollowUp; }
  void SetFollowUp(int32_t value) { FFollowUp = value; }
  bool DoNotNotify() const { return FDoNotNotify; }
  void SetDoNotNotify(bool value) { FDoNotNotify = value; }

  // --- read from the header block (fetched on first use; each cached until
  // the source changes). Throw EMessageContentError when the stored header
  // block cannot be read.
  std::string HeaderValue(std::string_view name);
  // The decoded "From" header; the first sender's display name (or its
  // address when it has none); the first sender's address.
  const std::string& FromFull();
  const std::string& From();
  const std::string& FromAddress();
  // The same for "To": the decoded header, the recipients' names (or
  // addresses) joined by ", ", their addresses joined by ", ".
  const std::string& RecipientFull();
  const std::string& Recipient();
  const std::string& RecipientAddresses();
  const std::string& CC();
  const std::string& BCC();
  // "X-Priority", else "Priority".
  std::string Priority();
  // "Message-ID" without angle brackets (the decimal item identifier when
  // the message has none); the rest as the threading keys of the header
  // reader (mime/mailheaders.h).
  const std::string& MessageID();
  const std::string& InReplyTo();
  const std::vector<std::string>& References();
  const std::string& ThreadID();
  // The message's character set: empty when the top "Content-Type" names
  // none, else StoredCharSet(), else the body part's, else the top one.
  std::string CharSet();

  // --- content
  // The header block (up to and with the line end of its last line).
  const std::string& Headers();
  // The source as stored: header block, empty line, body; attachments that
  // were cut out are not in it.
  const std::string& Source();
  // Replaces the source (a raw message, attachments still inside): the
  // header caches are dropped, Created, Sent, Received and Size are read
  // from it, and the message is modified. Its attachments are cut out at
  // the next store with content.
  void SetSourceText(std::string source);
  // The original message: Source() with the attachments cut from it put
  // back where they stood (attachments without a cut record, which were
  // never inside this source, stay out). Throws EMessageContentError when
  // the stored attachments do not fit the source.
  std::string SourceFull();
  // The content is in memory (no fetch needed).
  bool SourceLoaded() const { return FSourceLoaded; }
  // The HTML of an HTML body, as text; empty otherwise.
  std::string BodyHTML();
  // The plain text of the body: the text set or stored, else made from the
  // source.
  std::string BodyText();
  void SetBodyText(const std::string& value);
  // The message has content beyond its headers.
  bool FullLoaded();
  // Drops the content and the attachment list from memory (the row is not
  // touched).
  void Reset();
  // Size() from the full message.
  void UpdateSize();
  // Cuts the attachments still inside the source out into new attachment
  // rows (in memory; written with the message). Done by Store when
  // loadAttachments is set; nothing when the source was cut before or the
  // message has attachments already.
  void LoadAttachmentsFromMessage();
  // The source as stored is already a kept source (loaded from a row, or
  // copied from one).
  bool SourceIsCut() const { return FSourceIsCut; }

  // --- translations (MessagesTrans)
  bool HasTranslation(const std::string& from, const std::string& to) const;
  void PutTranslation(const std::string& from, const std::string& to, const std::string& text);
  void LoadTranslations();
  // In its own transaction; only for a stored message.
  void StoreTranslations();
  const std::string& CurrTranslationFrom() const { return FCurrTranslationFrom; }
  const std::string& CurrTranslationTo() const { return FCurrTranslationTo; }
  const std::string& DetectedLangs() const { return FDetectedLangs; }
  void SetDetectedLangs(const std::string& value) { FDetectedLangs = value; }
  bool TransIsHidden() const { return FTransIsHidden; }
  void SetTransIsHidden(bool value) { FTransIsHidden = value; }
  const std::vector<std::pair<std::string, std::string>>& Translations() const { return FTranslations; }

  // --- the item contract
  // Copies what a copy of the message must keep: folder and account, the
  // source as stored (so the attachments travel as attachment rows),
  // status (msForward included), unread, flagged, the invitation flag,
  // character set, Created, Sent, Received, PGP flags, receipt state,
  // identifiers, size, body text, category, and the base item's shared
  // part. Throws EMessageContentError when item's content cannot be read
  // (nothing is copied then). Not the translations.
  void Assign(const TQELMItem& item, bool fullCopy) override;
  // Metadata only (the content stays as stored).
  void Store(bool inTransaction) override { Store(inTransaction, false, true); }
  // With storeMsg the content is written too: a source still holding its
  // attachments has them cut out first (with loadAttachments), the body
  // text and PGP flags are made from the source, and a parent of -1 is
  // resolved. A message never stored before is inserted (its identifier
  // checked unused first, and replaced when another row holds it), then
  // its address rows and, when its parent lies in another folder, its
  // conversation row are written; its attachments are stored in the same
  // transaction. Nothing happens when neither the message nor its category
  // is modified.
  void Store(bool inTransaction, bool storeMsg, bool loadAttachments);
  void LoadRecord(TSQL& sql) override;
  std::string FullText() override;

 private:
  friend class TMessageList;
  struct THeaderCache;

  // The source changed: everything derived from it is read again.
  void SourceChanged();
  THeaderCache& Cache();
  // Forgets what was read from the header block; with keepKeys the message
  // and thread identifiers stay (the row's, or those of a source whose
  // header block did not change).
  void ClearHeaderCache(bool keepKeys);
  // The inflated value of one content column; nothing when it is NULL.
  std::optional<std::string> FetchColumn(const char* column);
  // Sets FSource from the stored Headers and Body columns.
  void FetchSource();
  void PrepareContent(bool loadAttachments);
  void ResolveParent();
  void WriteRow(bool storeMsg, bool isNew);
  void WriteAddressRows(bool isNew);
  void WriteConversationRow();
  [[noreturn]] void ContentError(const std::string& why) const;

  int32_t FidFolder = 0;
  int32_t FidAccount = 0;
  // The header block; for a message whose source is in memory, the front
  // of FSource.
  std::string FHeaders;
  bool FHeadersLoaded = false;
  std::string FSource;
  bool FSourceLoaded = false;
  bool FSourceIsCut = false;
  std::unique_ptr<THeaderCache> FCache;
  TDateTime FSent = 0;
  TDateTime FReceived = 0;
  TMessageStatus FStatus = TMessageStatus::msDraft;
  bool FUnread = false;
  int32_t FSize = 0;
  std::string FCharSet;
  std::string FBodyText;
  bool FBodyTextLoaded = false;
  bool FStoring = false;
  int32_t FBodyLength = 0;
  bool FFlagged = false;
  TPGPFlags FPGPFlags = 0;
  bool FMDNSent = false;
  bool FHasProcessedInvite = false;
  TCategory FCategory;
  bool FDoNotNotify = false;
  int32_t FFollowUp = -2;
  // A fresh random identifier that no row has been checked against yet;
  // one that was checked and found free (the first store inserts).
  bool FFreshID = true;
  bool FCheckedNew = false;
  std::vector<std::pair<std::string, std::string>> FTranslations;  // "from_to", text
  std::string FCurrTranslationFrom, FCurrTranslationTo;
  std::string FDetectedLangs;
  bool FTransIsHidden = false;
  bool FTransIsStored = false;
  bool FHasAttachments = false;
};

class TMessageList : public TQELMItemList {
 public:
  explicit TMessageList(TDB& db);

  TMessage& Get(int index) const { return static_cast<TMessage&>(TQELMItemList::Get(index)); }
  TMessage& operator[](int index) const { return Get(index); }
  TMessage* FindMessage(int64_t id) { return static_cast<TMessage*>(FindItem(id)); }
  TMessage& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }

  // --- loading (metadata only; each form but Load empties the list first)
  // Appends the listed messages (comma-separated identifiers).
  void Load(const std::string& ids) override;
  void LoadRecords(TSQL& sql) override;
  void LoadFromFolder(int32_t idFolder, bool loadThreads);
  // Account 2 stands for the inboxes of all accounts.
  void LoadFromAccount(int32_t idAccount, bool loadThreads);
  // Copies the full category into each message whose category exists.
  void LoadCategories();
  void UpdateFollowUp();

  // --- storing and deleting
  // Every message with its content, in one transaction 1 (progress shown
  // with showStatus).
  void Store(bool showStatus);
  // Deletes the message (its own transaction) when it is in the list: the
  // database deletes its attachments, address rows, translation and
  // conversation rows; the cut records of its attachments go too.
  void DeleteMessage(int64_t idMessage);
  void DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql = nullptr) override;
  // The conversation rows of a folder: every message of the list that lies
  // in another folder is listed in idFolder.
  void StoreConversations(int32_t idFolder);

  // Parents before replies (by level), within one level the newest first.
  void SortByLevel(bool desc = false);

  std::function<void(TMessage&)> OnNewMessage;
  std::function<void(TMessage&)> OnMDNToBeSent;

  // The load columns (23rd, Completion, added by the forms that join the
  // follow-up to-dos).
  static const char* const kLoadFields;

 private:
  // Checks the identifiers of the new messages against the stored ones.
  void CheckNewIdentifiers();
};

}  // namespace qelm
