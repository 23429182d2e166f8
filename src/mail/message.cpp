// A message's fields, its content fetched on demand, and what is read from
// its header block.
#include "mail/message.h"

#include <algorithm>
#include <chrono>

#include "base/dateformat.h"
#include "base/localtime.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "items/attachment.h"
#include "items/cutrecords.h"
#include "mail/messagesource.h"
#include "items/packedblob.h"
#include "mime/maildate.h"
#include "mime/mailheaders.h"
#include "mime/mimemessage.h"

namespace qelm {

// Each value is computed on first use. An empty optional means not yet read, while an empty string
// is a real result. Replacing the whole cache drops every value at once.
struct TMessage::THeaderCache {
  std::optional<std::string> HeaderCharSet;
  std::optional<std::string> FromFull, From, FromAddress;
  std::optional<std::string> RecipientFull, Recipient, RecipientAddresses;
  std::optional<std::string> CC, BCC;
  // Filled from the header block, or from the row's index columns.
  std::optional<std::string> MessageID, ThreadID;
  std::optional<TMessageKeys> Keys;
};

EMessageContentError::EMessageContentError(int64_t idMessage, const std::string& why)
    : EQELMError("The stored content of message " + std::to_string(idMessage) + " cannot be read: " + why),
      FidMessage(idMessage) {}

// ---------------------------------------------------------------------------
// TMessage: fields

TMessage::TMessage(TMessageList& list) : TQELMItem(list, itMessage), FCache(std::make_unique<THeaderCache>()) {}

// Defined here, where THeaderCache is complete, since destroying the unique_ptr FCache needs the
// full type.
TMessage::~TMessage() = default;

TMessageList& TMessage::MessageList() const { return static_cast<TMessageList&>(*FList); }

// Always throws, so callers may treat it as not returning.
void TMessage::ContentError(const std::string& why) const { throw EMessageContentError(FidItem, why); }

TMessage::THeaderCache& TMessage::Cache() { return *FCache; }

// The setters follow one pattern: an equal value returns with no change notice; otherwise
// DoBeforeChange runs before the field is written, and Changed runs after.
void TMessage::SetidFolder(int32_t value) {
  if (value == FidFolder) return;
  DoBeforeChange();
  FidFolder = value;
  Changed();
}

void TMessage::SetidAccount(int32_t value) {
  if (value == FidAccount) return;
  DoBeforeChange();
  FidAccount = value;
  // Moving to another account changes the parent: a parent of -2 is kept, and any other becomes
  // -1.
  if (FidParent != -2) FidParent = -1;
  Changed();
}

void TMessage::SetidParent(int64_t value) {
  // A network read-only message keeps its parent. A value at or below 0, the message itself, or a
  // parent not found in the list all skip the date check and go to the base setter.
  if (NetworkReadOnly() || value == FidParent) return;
  if (value > 0 && value != FidItem) {
    TQELMItem* parent = FList->FindItem(value);
    // A reply never answers a message written after it (that would make a
    // loop of the thread).
    if (parent && parent->Created() > FCreated) return;
  }
  TQELMItem::SetidParent(value);
}

TDateTime TMessage::CreatedLocal() const { return UTCToLocal(FCreated); }

void TMessage::SetSent(TDateTime utc) {
  if (utc == FSent) return;
  DoBeforeChange();
  FSent = utc;
  Changed();
}

void TMessage::SetReceived(TDateTime utc) {
  if (utc == FReceived) return;
  DoBeforeChange();
  FReceived = utc;
  Changed();
}

void TMessage::SetMessageStatus(TMessageStatus value) {
  if (value == FStatus) return;
  DoBeforeChange();
  FStatus = value;
  Changed();
}

void TMessage::SetUnread(bool value) {
  if (value == FUnread) return;
  DoBeforeChange();
  FUnread = value;
  Changed();
  // The read-receipt handler runs only on marking read, after Changed. It needs a sent date, no
  // receipt sent yet, a handler set and a Disposition-Notification-To header; reading that header
  // may load the header block from the database.
  if (!value && FSent != 0 && !FMDNSent && MessageList().OnMDNToBeSent &&
      !HeaderValue("Disposition-Notification-To").empty())
    MessageList().OnMDNToBeSent(*this);
}

void TMessage::SetFlagged(bool value) {
  if (value == FFlagged) return;
  DoBeforeChange();
  FFlagged = value;
  Changed();
}

void TMessage::SetSize(int32_t value) {
  if (value == FSize) return;
  DoBeforeChange();
  FSize = value;
  Changed();
}

void TMessage::SetPGPFlags(TPGPFlags value) {
  if (value == FPGPFlags) return;
  DoBeforeChange();
  FPGPFlags = value;
  Changed();
}

void TMessage::SetMDNSent(bool value) {
  if (value == FMDNSent) return;
  DoBeforeChange();
  FMDNSent = value;
  Changed();
}

void TMessage::SetHasProcessedInvite(bool value) {
  if (value == FHasProcessedInvite) return;
  DoBeforeChange();
  FHasProcessedInvite = value;
  Changed();
}

void TMessage::SetCharSet(const std::string& value) {
  if (value == FCharSet) return;
  DoBeforeChange();
  FCharSet = value;
  // Only the header charset is dropped; names already decoded with the old charset stay cached.
  Cache().HeaderCharSet.reset();
  Changed();
}

void TMessage::SetidCategory(int32_t value) {
  if (value == FCategory.idCategory()) return;
  DoBeforeChange();
  // The category object is detached before the new identifier is set.
  FCategory.Assign(nullptr, false);
  FCategory.SetidCategory(value);
  Changed();
}

void TMessage::SetFlags(TMailFlags value) {
  TMessageStatus status;
  bool unread, flagged;
  // Each part goes through its own setter, so each sends its own change notice, and clearing
  // unread can trigger the read receipt.
  MessageOfFlags(value, status, unread, flagged);
  SetMessageStatus(status);
  SetUnread(unread);
  SetFlagged(flagged);
}

void TMessage::SetFlagsStr(std::string_view value) { SetFlags(FlagsFromText(value)); }

// ---------------------------------------------------------------------------
// Content

std::optional<std::string> TMessage::FetchColumn(const char* column) {
  // Gives nothing for an unsaved message, a missing row or a NULL column. An empty blob gives an
  // empty string without inflating, and a non-empty blob that does not inflate completely throws a
  // content error.
  if (!FIsStored) return std::nullopt;
  TSQL& q = DB().PrepareReadSQL(std::string("select ") + column + " from MessageView where idMessage=:P0");
  q.Params(0).SetInt64(FidItem);
  q.ExecQuery();
  std::optional<std::string> stored;
  // The query is closed before a read error propagates, so it is not left open.
  try {
    if (!q.Eof() && !q.Fields(0).IsNull()) stored = q.Fields(0).AsBlob();
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  if (!stored) return std::nullopt;
  std::string out;
  if (!stored->empty() && !ZlibInflate(*stored, out)) ContentError(std::string("the column ") + column +
                                                                   " is not a complete zlib stream");
  return out;
}

void TMessage::FetchSource() {
  std::optional<std::string> headers, body;
  TSQL& q = DB().PrepareReadSQL("select Headers,Body from MessageView where idMessage=:P0");
  q.Params(0).SetInt64(FidItem);
  q.ExecQuery();
  try {
    if (!q.Eof()) {
      if (!q.Fields(0).IsNull()) headers = q.Fields(0).AsBlob();
      if (!q.Fields(1).IsNull()) body = q.Fields(1).AsBlob();
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  // A NULL or empty Headers column gives an empty header block, while a NULL Body is passed on as
  // no body at all rather than as an empty one.
  std::string h, b;
  if (headers && !headers->empty() && !ZlibInflate(*headers, h))
    ContentError("the column Headers is not a complete zlib stream");
  if (body && !body->empty() && !ZlibInflate(*body, b)) ContentError("the column Body is not a complete zlib stream");
  // The compressed header copy is freed early, since only h is used from here on.
  headers.reset();
  FSource = JoinStoredSource(h, body ? std::optional<std::string_view>(b) : std::nullopt);
  FSourceLoaded = true;
  // The source is in its stored form; SourceFull restores it with the attachments' cut records.
  FSourceIsCut = true;
  FHeaders = std::string(SplitSource(FSource).Headers);
  FHeadersLoaded = true;
}

// Prefers the source already in memory, then the Headers column. The loaded flag is set even when
// neither gives anything, so the column is queried at most once until Reset or LoadRecord.
const std::string& TMessage::Headers() {
  if (!FHeadersLoaded) {
    if (FSourceLoaded) {
      FHeaders = std::string(SplitSource(FSource).Headers);
    } else if (std::optional<std::string> h = FetchColumn("Headers")) {
      FHeaders = std::string(StoredHeaderBlock(*h));
    }
    FHeadersLoaded = true;
  }
  return FHeaders;
}

const std::string& TMessage::Source() {
  if (!FSourceLoaded) {
    // An unsaved message has no stored source, so its source stays empty until SetSourceText.
    if (FIsStored)
      FetchSource();
    else
      FSourceLoaded = true;
  }
  return FSource;
}

namespace {

// The current UTC time to the millisecond: 5,500 ms past the Unix epoch gives UnixToDateTime(5)
// plus 500/kMSecsPerDay.
TDateTime NowUTC() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return UnixToDateTime(ms / 1000) + static_cast<double>(ms % 1000) / kMSecsPerDay;
}

// Sizes above INT32_MAX, such as 3,000,000,000 bytes, are stored as INT32_MAX.
int32_t ClampSize(size_t size) { return static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)); }

}  // namespace

void TMessage::SetSourceText(std::string source) {
  FSource = std::move(source);
  FSourceLoaded = true;
  // A source given here is complete, not a stored cut form.
  FSourceIsCut = false;
  SourceChanged();
}

// Rederives from the new source: the cache is replaced, the message identifier included, and the
// subject and dates are read again. The message is marked modified directly, without
// DoBeforeChange or Changed.
void TMessage::SourceChanged() {
  FCache = std::make_unique<THeaderCache>();
  const TSourceSplit split = SplitSource(FSource);
  FHeaders = std::string(split.Headers);
  FHeadersLoaded = true;
  FBodyText.clear();
  FBodyTextLoaded = true;  // the stored text belongs to the old source
  // Body length is kept while storing or when already known, and size is kept while storing;
  // otherwise both come from the new source, clamped.
  if (!FStoring && FBodyLength == 0) FBodyLength = ClampSize(BodyLineBytes(split.Body));
  FCreated = MessageDate(FHeaders);
  // A Date header that gives no date leaves the current time as the creation date.
  if (FCreated == 0) FCreated = NowUTC();
  const TTransportDates transport = TransportDates(FHeaders);
  // Without transport dates the received date is cleared, but the sent date is kept.
  if (transport.Count == 0) {
    FReceived = 0;
  } else {
    FSent = transport.Sent;
    FReceived = transport.Received;
  }
  if (!FStoring) FSize = ClampSize(FSource.size());
  FSubject = CleanTitle(DecodedHeader(FHeaders, "Subject", HeaderCharSet(FHeaders)));
  FSubjectHTML.clear();
  FModified = true;
}

// An unsaved message without attachments returns its source as kept. Otherwise the attachments'
// cut records are gathered and applied to the kept source; a saved message's attachments are
// loaded first when none are in memory.
std::string TMessage::SourceFull() {
  const std::string& kept = Source();
  if (!FIsStored && (!FAttachments || FAttachments->Empty())) return kept;
  TAttachmentList& attachments = Attachments();
  if (FIsStored && attachments.Empty()) attachments.Load(false);
  std::vector<TKeptCut> cuts;
  try {
    for (int i = 0; i < attachments.Count(); ++i) {
      TAttachment& a = attachments[i];
      if (a.SourceCuts().empty()) continue;
      std::vector<TKeptCut> c = ReadSourceCutRecord(a.SourceCuts(), a.Data(), kept.size());
      std::move(c.begin(), c.end(), std::back_inserter(cuts));
    }
    return RestoreKeptSource(kept, std::move(cuts));
  } catch (const EMessageContentError&) {
    throw;
  } catch (const EDatabaseError&) {
    throw;
  } catch (const EQELMError& e) {
    ContentError(e.what());
  }
}

// Attachments loaded only to measure the full source are cleared afterwards. The size goes through
// SetSize, so a different value sends a change notice.
void TMessage::UpdateSize() {
  bool hasAttachments = FAttachments && !FAttachments->Empty();
  bool loadedHere = false;
  if (!hasAttachments && FIsStored) {
    Attachments().Load(false);
    hasAttachments = !FAttachments->Empty();
    loadedHere = true;
  }
  SetSize(ClampSize(hasAttachments ? SourceFull().size() : Source().size()));
  if (loadedHere) FAttachments->Clear();
}

std::string TMessage::BodyHTML() {
  // A stored translation for the current pair replaces the body; its key is "from_to", such as
  // "de_en".
  for (const auto& [pair, text] : FTranslations)
    if (!FCurrTranslationFrom.empty() && pair == FCurrTranslationFrom + "_" + FCurrTranslationTo) return text;
  const std::string& source = Source();
  if (source.empty()) return {};
  return TMimeMessage(source).BodyHTML(FCharSet);
}

// Tries in order: the current translation, the text in memory, the BodyText column (read once),
// and last parsing the source. That parse is skipped when FullLoaded finds no body.
std::string TMessage::BodyText() {
  for (const auto& [pair, text] : FTranslations)
    if (!FCurrTranslationFrom.empty() && pair == FCurrTranslationFrom + "_" + FCurrTranslationTo) return text;
  if (!FBodyText.empty()) return FBodyText;
  if (!FBodyTextLoaded) {
    if (std::optional<std::string> text = FetchColumn("BodyText")) FBodyText = std::move(*text);
    FBodyTextLoaded = true;
    if (!FBodyText.empty()) return FBodyText;
  }
  if (!FullLoaded()) return {};
  const std::string& source = Source();
  if (!source.empty()) FBodyText = TMimeMessage(source).BodyText(FCharSet);
  return FBodyText;
}

void TMessage::SetBodyText(const std::string& value) {
  // Marked loaded even for an equal value, so the column is not fetched over it.
  FBodyTextLoaded = true;
  if (value == FBodyText) return;
  DoBeforeChange();
  FBodyText = value;
  Changed();
}

// With no attachments and a body length of 0, a loaded 502-byte source over a 500-byte header
// block gives false, and 503 bytes gives true. A saved message whose source is not loaded is
// judged by its body length alone.
bool TMessage::FullLoaded() {
  if (FBodyLength > 10 || FHasAttachments || (FAttachments && !FAttachments->Empty())) return true;
  if (!FSourceLoaded && FIsStored) return FBodyLength > 0;
  return FSource.size() > FHeaders.size() + 2;
}

// A saved message keeps its identifiers, which LoadRecord took from the row; everything else is
// read again on demand.
void TMessage::Reset() {
  FAttachments.reset();
  FSource.clear();
  FSourceLoaded = false;
  FHeaders.clear();
  FHeadersLoaded = false;
  FBodyText.clear();
  FBodyTextLoaded = false;
  ClearHeaderCache(FIsStored);
}

void TMessage::ClearHeaderCache(bool keepKeys) {
  // Copied out first, since the cache they live in is replaced next.
  std::optional<std::string> id = Cache().MessageID, thread = Cache().ThreadID;
  FCache = std::make_unique<THeaderCache>();
  if (keepKeys) {
    Cache().MessageID = std::move(id);
    Cache().ThreadID = std::move(thread);
  }
}

// ---------------------------------------------------------------------------
// Header fields

std::string TMessage::HeaderValue(std::string_view name) { return qelm::HeaderValue(Headers(), name); }

namespace {

// For "Ann <a@x>" and "<b@y>" this gives "Ann, b@y", or "a@x, b@y" when addresses are asked for.
std::string JoinNames(const std::vector<TMailAddress>& list, bool addresses) {
  std::string out;
  for (const TMailAddress& a : list) {
    if (!out.empty()) out += ", ";
    out += addresses || a.Name.empty() ? a.Address : a.Name;
  }
  return out;
}

}  // namespace

// Returns a reference into the cache, which stays valid only until FCache is replaced by
// SourceChanged, LoadRecord or ClearHeaderCache.
#define QELM_CACHED(field, expr)              \
  do {                                        \
    if (!Cache().field) Cache().field = expr; \
    return *Cache().field;                    \
  } while (false)

// Not cached: the source is parsed on every call.
std::string TMessage::CharSet() {
  const std::string& source = Source();
  if (source.empty()) return FCharSet;
  return TMimeMessage(source).CharSet(FCharSet);
}

const std::string& TMessage::FromFull() {
  // The stored charset, when set, wins over the one the header block declares.
  QELM_CACHED(FromFull, DecodedHeader(Headers(), "From", FCharSet.empty() ? HeaderCharSet(Headers()) : FCharSet));
}

// One parse fills both From and FromAddress, from the first address only; the display name falls
// back to the address.
const std::string& TMessage::From() {
  if (!Cache().From) {
    const std::string charset = FCharSet.empty() ? HeaderCharSet(Headers()) : FCharSet;
    const std::vector<TMailAddress> list = ParseAddressList(qelm::HeaderValue(Headers(), "From"), charset);
    Cache().From = list.empty() ? std::string() : (list[0].Name.empty() ? list[0].Address : list[0].Name);
    Cache().FromAddress = list.empty() ? std::string() : list[0].Address;
  }
  return *Cache().From;
}

const std::string& TMessage::FromAddress() {
  From();
  return *Cache().FromAddress;
}

const std::string& TMessage::RecipientFull() {
  QELM_CACHED(RecipientFull, DecodedHeader(Headers(), "To", FCharSet.empty() ? HeaderCharSet(Headers()) : FCharSet));
}

const std::string& TMessage::Recipient() {
  // Unlike the decoded headers, the recipient names always use the header block's own charset.
  QELM_CACHED(Recipient, JoinNames(ParseAddressList(qelm::HeaderValue(Headers(), "To"), HeaderCharSet(Headers())),
                                   false));
}

const std::string& TMessage::RecipientAddresses() {
  QELM_CACHED(RecipientAddresses,
              JoinNames(ParseAddressList(qelm::HeaderValue(Headers(), "To"), HeaderCharSet(Headers())), true));
}

const std::string& TMessage::CC() {
  QELM_CACHED(CC, DecodedHeader(Headers(), "Cc", FCharSet.empty() ? HeaderCharSet(Headers()) : FCharSet));
}

const std::string& TMessage::BCC() {
  QELM_CACHED(BCC, DecodedHeader(Headers(), "Bcc", FCharSet.empty() ? HeaderCharSet(Headers()) : FCharSet));
}

// X-Priority wins; Priority is read only when X-Priority is empty or absent.
std::string TMessage::Priority() {
  std::string p = HeaderValue("X-Priority");
  return p.empty() ? HeaderValue("Priority") : p;
}

const std::string& TMessage::MessageID() {
  if (!Cache().MessageID) {
    // Message-ID, In-Reply-To, References and the thread key share one parse of the header block.
    if (!Cache().Keys) Cache().Keys = ReadMessageKeys(Headers());
    // A message without a Message-ID falls back to its identifier as text, so 4711 gives "4711".
    Cache().MessageID = Cache().Keys->MessageID.empty() ? std::to_string(FidItem) : Cache().Keys->MessageID;
  }
  return *Cache().MessageID;
}

const std::string& TMessage::InReplyTo() {
  if (!Cache().Keys) Cache().Keys = ReadMessageKeys(Headers());
  return Cache().Keys->InReplyTo;
}

const std::vector<std::string>& TMessage::References() {
  if (!Cache().Keys) Cache().Keys = ReadMessageKeys(Headers());
  return Cache().Keys->References;
}

const std::string& TMessage::ThreadID() {
  if (!Cache().ThreadID) {
    if (!Cache().Keys) Cache().Keys = ReadMessageKeys(Headers());
    // There is no fallback here. For a message read from a row, LoadRecord has already set this
    // from the index column, even when that column is empty.
    Cache().ThreadID = Cache().Keys->ThreadID;
  }
  return *Cache().ThreadID;
}

#undef QELM_CACHED

// ---------------------------------------------------------------------------
// Copying, reading a row, the preview

void TMessage::Assign(const TQELMItem& item, bool fullCopy) {
  if (item.ItemType() != itMessage) return;
  // Reading the other message's content fills its caches, which needs a non-const object.
  auto& other = const_cast<TMessage&>(static_cast<const TMessage&>(item));
  // Everything that can fail to read comes first: a message whose content
  // is damaged is not copied at all.
  std::string source = other.Source();
  std::string bodyText = other.BodyText();
  const std::string messageID = other.MessageID();
  const std::string threadID = other.ThreadID();
  const std::string inReplyTo = other.InReplyTo();

  DoBeforeChange();
  FidFolder = other.FidFolder;
  FidAccount = other.FidAccount;
  // SetSourceText derives dates, size and subject from the new source. The lines after it
  // overwrite those with the other message's values and restore its cut flag, which SetSourceText
  // cleared.
  SetSourceText(std::move(source));
  FSourceIsCut = other.FSourceIsCut;
  FStatus = other.FStatus;
  FUnread = other.FUnread;
  FFlagged = other.FFlagged;
  FHasProcessedInvite = other.FHasProcessedInvite;
  FCharSet = other.FCharSet;
  FCreated = other.FCreated;
  FSent = other.FSent;
  FReceived = other.FReceived;
  FPGPFlags = other.FPGPFlags;
  FMDNSent = other.FMDNSent;
  Cache().MessageID = messageID;
  Cache().ThreadID = threadID;
  // References stay as parsed from the copied headers, while In-Reply-To takes the other message's
  // value.
  if (!Cache().Keys) Cache().Keys = ReadMessageKeys(FHeaders);
  Cache().Keys->InReplyTo = inReplyTo;
  FSize = other.FSize;
  FBodyLength = other.FBodyLength;
  FBodyText = std::move(bodyText);
  FBodyTextLoaded = true;
  FSubject = other.FSubject;
  FCategory.Assign(&other.FCategory, true);
  // This can only turn the flag on: a message already marked with attachments stays marked.
  FHasAttachments = FHasAttachments || (other.FAttachments && !other.FAttachments->Empty());
  TQELMItem::Assign(item, fullCopy);
  Changed();
}

void TMessage::LoadRecord(TSQL& sql) {
  FidItem = sql.Fields(0).AsInt64();
  FidParent = sql.Fields(1).AsInt64();
  FidFolder = sql.Fields(2).AsInteger();
  FidAccount = sql.Fields(3).AsInteger();
  FCreated = sql.Fields(4).AsDateTime();
  FSubject = CleanTitle(sql.Fields(5).AsUTF8String());
  FSubjectHTML.clear();
  FLastChanged = sql.Fields(6).AsDateTime();
  FSent = sql.Fields(7).AsDateTime();
  FReceived = sql.Fields(8).AsDateTime();
  const int32_t status = sql.Fields(9).AsInteger();
  // The status column packs two values: the low byte is the status, and the next byte is 1 for a
  // processed invite. So 0x0103 gives status 3 and a processed invite.
  FStatus = static_cast<TMessageStatus>(status & 0xFF);
  FHasProcessedInvite = ((status >> 8) & 0xFF) == 1;
  FUnread = sql.Fields(10).AsInteger() == 1;
  FSize = sql.Fields(11).AsInteger();
  FCharSet = sql.Fields(12).AsString();
  FBodyLength = sql.Fields(13).AsInteger();
  FFlagged = sql.Fields(14).AsInteger() == 1;
  FTags = sql.Fields(15).AsUTF8String();
  FPGPFlags = static_cast<TPGPFlags>(sql.Fields(16).AsInteger());
  FMDNSent = sql.Fields(17).AsInteger() == 1;
  FCache = std::make_unique<THeaderCache>();
  // The index columns stand for the header block's keys, so that lists and
  // metadata stores need no header block. An empty identifier is read from
  // the headers when asked for.
  if (std::string id = sql.Fields(18).AsString(); !id.empty()) Cache().MessageID = std::move(id);
  Cache().ThreadID = sql.Fields(19).AsString();
  FCategory.Assign(nullptr, false);
  FCategory.SetidCategory(sql.Fields(20).AsInteger());
  FCategory.SetModified(false);
  FHasAttachments = sql.Fields(21).AsInteger() > 0;
  // Column 22 is optional; when the query lacks it or it is NULL, FFollowUp becomes -2.
  FFollowUp = sql.FieldCount() > 22 && !sql.Fields(22).IsNull() ? sql.Fields(22).AsInteger() : -2;
  // The source, headers, body text and attachments are dropped and marked unloaded, so they are
  // fetched for the new row on demand.
  FSource.clear();
  FSourceLoaded = false;
  FHeaders.clear();
  FHeadersLoaded = false;
  FBodyText.clear();
  FBodyTextLoaded = false;
  FSourceIsCut = true;
  FFreshID = false;
  FCheckedNew = false;
  FAttachments.reset();
  LoadedFromRow();
}

std::string TMessage::FullText() {
  // The date line has three cases, each with its own label. A sent date at or before now shows
  // that date; a sent date of 0 shows the creation date; a sent date after now shows the sent
  // date.
  const std::string cc = CC().empty() ? std::string() : LangText(6006) + ": " + CC() + "\r\n";
  std::string head = LangText(6001) + ": " + FromFull() + "\r\n" + LangText(6002) + ": " + RecipientFull() + "\r\n" + cc;
  const TDateTime nowUTC = NowUTC();
  if (FSent != 0 && FSent <= nowUTC)
    head += LangText(6004) + ": " + DateToStr(UTCToLocal(FSent)) + "\r\n";
  else if (FSent == 0)
    head += LangText(185) + " " + DateToStr(CreatedLocal()) + "\r\n";
  else
    head += LangText(6240) + " " + DateToStr(UTCToLocal(FSent)) + "\r\n";
  head += LangText(1902) + ": " + FSubject + "\r\n\r\n";
  return head + BodyText();
}

// ---------------------------------------------------------------------------
// Translations

bool TMessage::HasTranslation(const std::string& from, const std::string& to) const {
  const std::string pair = from + "_" + to;
  return std::any_of(FTranslations.begin(), FTranslations.end(), [&](const auto& t) { return t.first == pair; });
}

// An existing text for the pair is replaced, and the new one goes to the end. The pair also
// becomes current, so BodyText and BodyHTML return it.
void TMessage::PutTranslation(const std::string& from, const std::string& to, const std::string& text) {
  const std::string pair = from + "_" + to;
  std::erase_if(FTranslations, [&](const auto& t) { return t.first == pair; });
  FTranslations.emplace_back(pair, text);
  FCurrTranslationFrom = from;
  FCurrTranslationTo = to;
}

// Everything is reset first, so a message without a MessagesTrans row ends with no translations
// and FTransIsStored false.
void TMessage::LoadTranslations() {
  FTranslations.clear();
  FCurrTranslationFrom.clear();
  FCurrTranslationTo.clear();
  FDetectedLangs.clear();
  FTransIsHidden = false;
  FTransIsStored = false;
  TSQL& q = DB().PrepareReadSQL("select detected,curtrans,hidden,translations from MessagesTrans where idMessage=:P0");
  q.Params(0).SetInt64(FidItem);
  q.ExecQuery();
  try {
    if (!q.Eof()) {
      FTransIsStored = true;
      FDetectedLangs = q.Fields(0).AsString();
      const std::string current = q.Fields(1).AsString();
      // The current pair splits at its first underscore: "de_en" gives "de" and "en". With no
      // underscore, all of it is the source language and the target is empty.
      const size_t bar = current.find('_');
      FCurrTranslationFrom = current.substr(0, bar);
      FCurrTranslationTo = bar == std::string::npos ? std::string() : current.substr(bar + 1);
      FTransIsHidden = q.Fields(2).AsInteger() == 1;
      FTranslations = ReadCommaText(q.Fields(3).AsBlob());
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
}

// Does nothing for an unsaved message. Otherwise it always opens and commits its own transaction
// 1, updating when a row was loaded or stored before and inserting when not.
void TMessage::StoreTranslations() {
  if (!FIsStored) return;
  TDB& db = DB();
  db.StartTransaction(1);
  TSQL& q = db.PrepareWriteSQL(
      1, FTransIsStored
             ? "update MessagesTrans set detected=:P0,curtrans=:P1,hidden=:P2,translations=:P3 where idMessage=:P4"
             : "insert into MessagesTrans (detected,curtrans,hidden,translations,idMessage) "
               "values(:P0,:P1,:P2,:P3,:P4)");
  q.Params(0).SetString(FDetectedLangs);
  // An empty source language stores an empty pair, whatever the target.
  q.Params(1).SetString(FCurrTranslationFrom.empty() ? std::string() : FCurrTranslationFrom + "_" + FCurrTranslationTo);
  q.Params(2).SetInteger(FTransIsHidden ? 1 : 0);
  q.Params(3).SetBlob(WriteCommaText(FTranslations));
  q.Params(4).SetInt64(FidItem);
  q.ExecQuery();
  db.CommitTransaction(1);
  FTransIsStored = true;
}

}  // namespace qelm
