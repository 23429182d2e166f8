/*
 * Stores an item's attachments: their bytes packed in one database column, a file-name column that
 * may carry a content identifier, and, for message attachments, a separate record of cuts from the
 * kept source. An attachment reads its bytes and cut record only on first use and caches them.
 * Store writes one row on write transaction 1, leaving bytes in the database untouched when they
 * were never loaded. The list loads rows by owner, size, identifiers or kind and stores all of
 * them in one transaction. Calendar attachments are read as unfolded lines to spot invitations,
 * cancellations and replies.
 */
#include "items/attachment.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "base/errors.h"
#include "base/random.h"
#include "db/tdb.h"
#include "env/status.h"
#include "items/item.h"
#include "items/itemsql.h"
#include "items/cutrecords.h"
#include "items/packedblob.h"

namespace qelm {
namespace {

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined range.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "  a b\r\n" gives "a b"; a string of only blanks gives an empty one.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The last part of a stored name that is safe as the name of a new file in
// a folder the user chose: no folders, no "." or "..", no control
// characters, never a content identifier. Empty when nothing is left.
std::string SafeFileName(const std::string& stored) {
  if (StartsWith(Lower(stored), "cid:")) return {};
  // Either separator counts: "..\x.pdf" keeps "x.pdf", while "dir/.." keeps "..", which is then
  // refused.
  size_t sep = stored.find_last_of("/\\");
  std::string name = sep == std::string::npos ? stored : stored.substr(sep + 1);
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  out = Trimmed(out);
  if (out == "." || out == "..") return {};
  return out;
}

constexpr const char* kExistsSQL = "select idAttachment from AttachmentNameView where idAttachment=:P0";

// Only attachments of messages are ever cut out of a source.
bool MayHaveSourceCuts(int64_t idOwner) { return idOwner > 0 && ItemTypeOfID(idOwner) == itMessage; }

EQELMError NotVisible() {
  return EQELMError(
      "The attachment could not be written: the item it belongs to is not visible to the signed-in user.");
}

}  // namespace

// For example, name "a.png" with content identifier "cid:x" gives "cid:x|a.png"; either one alone
// is stored alone. SplitAttachmentFileName reads it back.
std::string AttachmentFileNameColumn(const std::string& fileName, const std::string& cid) {
  if (cid.empty()) return fileName;
  if (fileName.empty()) return cid;
  return cid + "|" + fileName;
}

void SplitAttachmentFileName(const std::string& value, std::string& fileName, std::string& cid) {
  // Only a value starting with "cid:", in any case, is split, and at its first bar, so a name
  // after the bar may itself hold bars.
  if (!StartsWith(Lower(value.substr(0, 4)), "cid:")) {
    fileName = value;
    cid.clear();
    return;
  }
  size_t bar = value.find('|');
  if (bar == std::string::npos) {
    cid = value;
    fileName.clear();
  } else {
    cid = value.substr(0, bar);
    fileName = value.substr(bar + 1);
  }
}

// A value holding only a content identifier has an empty display name.
std::string AttachmentDisplayName(const std::string& value) {
  std::string name, cid;
  SplitAttachmentFileName(value, name, cid);
  return name;
}

// ---------------------------------------------------------------------------
// TAttachment

TAttachment::TAttachment(TAttachmentList& list)
    : FList(&list), FidAttachment(NewItemID(itAttachment)), FidParent(list.idParent()), FLastChanged(Now()) {}

TDB& TAttachment::DB() const { return FList->DB(); }

// Unlike anchors, these setters flag the attachment itself, which Store and the list's AnyModified
// read.
void TAttachment::SetidParent(int64_t value) {
  if (value == FidParent) return;
  FidParent = value;
  FModified = true;
}

void TAttachment::SetLastChanged(TDateTime value) {
  if (value == FLastChanged) return;
  FLastChanged = value;
  FModified = true;
}

void TAttachment::SetFileName(const std::string& value) {
  if (value == FFileName) return;
  FFileName = value;
  FModified = true;
}

void TAttachment::SetCID(const std::string& value) {
  if (value == FCID) return;
  FCID = value;
  FModified = true;
}

// Loaded bytes decide; otherwise the size read with the row or copied by Assign is used.
int32_t TAttachment::Size() {
  if (FData) FSize = static_cast<int32_t>(FData->size());
  return FSize;
}

// A row that is gone caches an empty string, so it is not queried again; reading does not mark the
// attachment modified.
const std::string& TAttachment::Data() {
  if (!FData) {
    std::optional<std::string> stored = ReadAttachmentData();
    FData = stored ? std::move(*stored) : std::string();
  }
  return *FData;
}

void TAttachment::LoadData(std::string bytes) {
  FData = std::move(bytes);
  FSize = static_cast<int32_t>(FData->size());
  FModified = true;
}

// Open and read errors throw before the attachment changes; the name taken is the last part of the
// file's path.
void TAttachment::LoadDataFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EQELMError("The file \"" + fileName + "\" cannot be read.");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw EQELMError("The file \"" + fileName + "\" cannot be read.");
  SetFileName(std::filesystem::path(fileName).filename().string());
  LoadData(std::move(bytes).str());
}

// Empty when the row is not found. The query is closed before an unpacking error goes on.
std::optional<std::string> TAttachment::ReadAttachmentData() {
  TSQL& q = DB().PrepareReadSQL("select Data from AttachmentFullView where idAttachment=:P0");
  q.Params(0).SetInt64(FidAttachment);
  q.ExecQuery();
  std::optional<std::string> out;
  try {
    if (!q.Eof()) out = ReadPackedBlob(q.Fields(0));
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  return out;
}

// Bytes not loaded are read from the row, or are empty when the row is gone.
void TAttachment::StoreDataToAttachment(TAttachment& other) {
  other.LoadData(FData ? *FData : ReadAttachmentData().value_or(std::string()));
  // The record belongs to the bytes: a copy of the message's kept source
  // takes the bytes back only with it.
  if (FSourceCuts || MayHaveSourceCuts(FidParent)) other.SetSourceCuts(SourceCuts());
}

const std::string& TAttachment::SourceCuts() {
  if (!FSourceCuts) {
    std::optional<std::string> stored;
    // Only message attachments have a record to read; others, and messages without one, cache an
    // empty string.
    if (MayHaveSourceCuts(FidParent)) stored = LoadSourceCutRecord(DB(), FidAttachment);
    FSourceCuts = stored ? std::move(*stored) : std::string();
  }
  return *FSourceCuts;
}

void TAttachment::SetSourceCuts(std::string record) {
  // When the record was never read, any value marks the attachment modified.
  if (FSourceCuts && *FSourceCuts == record) return;
  FSourceCuts = std::move(record);
  FModified = true;
}

void TAttachment::StoreToFile(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path target(fileName);
  // An empty name, or one ending in a separator, is a folder: the file goes there under
  // SafeFileName's name, or into the current folder when the name is empty. "out/" with stored
  // name "a\b.pdf" writes "out/b.pdf".
  if (fileName.empty() || fileName.back() == '/' || fileName.back() == '\\') {
    std::string name = SafeFileName(FFileName);
    if (name.empty())
      throw EQELMError("The attachment \"" + FFileName + "\" has no name that a file can be saved under.");
    target = fs::path(fileName.empty() ? std::string(".") : fileName) / name;
  }
  // The bytes first: a row that cannot be read must not leave an empty file.
  std::string bytes;
  if (FData) {
    bytes = *FData;
  } else {
    std::optional<std::string> stored = ReadAttachmentData();
    if (!stored) throw EQELMError("The attachment \"" + FFileName + "\" is no longer in the database.");
    bytes = std::move(*stored);
  }
  // Written under a random ".part" name and then renamed, so the target never holds half the
  // bytes; std::filesystem::rename replaces a file already there.
  fs::path temp = target;
  temp += ".part" + std::to_string(RandomBelow(1000000000));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close so that errors of the final flush are caught too; the partial file is
    // removed.
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw EQELMError("The file \"" + target.string() + "\" cannot be written.");
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw EQELMError("The file \"" + target.string() + "\" cannot be written.");
  }
}

// Asked of the database on every call, not cached.
bool TAttachment::IsStored() { return RowExists(DB(), kExistsSQL, FidAttachment); }

void TAttachment::Store(bool inTransaction) {
  if (!FModified) return;
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  bool update = IsStored();
  // A list with no parent, such as one read across items, leaves each attachment under its own; a
  // list with a parent moves every attachment to it.
  int64_t owner = FList->idParent() != 0 ? FList->idParent() : FidParent;
  std::string name = AttachmentFileNameColumn(FFileName, FCID);
  TSQL* q;
  if (update && !FData) {
    // The bytes are only in the database: leave them there.
    q = &db.PrepareWriteSQL(
        1, "update AttachmentEditView set LastChanged=:P0,FileName=:P1,idParent=:P2,Size=:P3 where idAttachment=:P4");
    q->Params(0).SetDateTime(FLastChanged);
    q->Params(1).SetBytes(name);
    q->Params(2).SetInt64(owner);
    q->Params(3).SetInteger(Size());
    q->Params(4).SetInt64(FidAttachment);
  } else {
    // Loaded bytes are written packed; an inserted row without loaded bytes gets a null Data.
    q = &db.PrepareWriteSQL(
        1, update ? "update AttachmentEditView set LastChanged=:P0,FileName=:P1,Data=:P2,idParent=:P3,Size=:P4 "
                    "where idAttachment=:P5"
                  : "insert into AttachmentEditView (LastChanged,FileName,Data,idParent,Size,idAttachment) "
                    "values(:P0,:P1,:P2,:P3,:P4,:P5)");
    q->Params(0).SetDateTime(FLastChanged);
    q->Params(1).SetBytes(name);
    if (FData)
      WritePackedBlob(*FData, q->Params(2));
    else
      q->Params(2).SetNull();
    q->Params(3).SetInt64(owner);
    q->Params(4).SetInteger(Size());
    q->Params(5).SetInt64(FidAttachment);
  }
  q->ExecQuery();
  // IsStored found the row, so an update that touched none was refused by the view; the
  // transaction is not committed here.
  if (update && q->RowsAffected() == 0) throw NotVisible();
  // The cut record is written only when it was loaded or set; !update tells it the row is new.
  if (FSourceCuts) StoreSourceCutRecord(db, FidAttachment, *FSourceCuts, !update);
  if (!inTransaction) db.CommitTransaction(1);
  // Set only after the commit, so a failed store keeps the old parent and the modified flag.
  FidParent = owner;
  FModified = false;
}

// Copies the name, content identifier, bytes when loaded, size and cut record, and marks this
// attachment modified; fullCopy also takes the identifier and the source's modified flag.
void TAttachment::Assign(const TAttachment& attachment, bool fullCopy) {
  FFileName = attachment.FFileName;
  FCID = attachment.FCID;
  if (attachment.FData)
    FData = attachment.FData;
  else
    FData.reset();
  FSize = attachment.FData ? static_cast<int32_t>(attachment.FData->size()) : attachment.FSize;
  FSourceCuts = attachment.FSourceCuts;
  FModified = true;
  if (fullCopy) {
    FidAttachment = attachment.FidAttachment;
    FModified = attachment.FModified;
  }
}

std::vector<std::string> TAttachment::CalendarLines() {
  static const char* const kExtensions[] = {".ics", ".ical", ".ifb", ".icalendar", ".vcs"};
  std::string ext = Lower(std::filesystem::path(FFileName).extension().string());
  // Extensions are compared case-insensitively; any other file gives no lines and its bytes are
  // not read.
  if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) == std::end(kExtensions)) return {};
  const std::string& bytes = Data();
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    // CR, LF and CRLF each end a line: "A\r\nB\nC" gives A, B and C.
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // The last line is kept without a closing break; a final break adds no empty line.
  if (!line.empty()) lines.push_back(std::move(line));
  // Folded lines: a line beginning with a blank continues the one before.
  for (size_t i = lines.size(); i-- > 1;) {
    if (!lines[i].empty() && lines[i][0] == ' ') {
      lines[i - 1] += lines[i].substr(1);
      lines.erase(lines.begin() + static_cast<long>(i));
    }
  }
  return lines;
}

bool TAttachment::IsInviteFor(const std::string& email) {
  std::string wanted = Lower(Trimmed(email));
  if (wanted.empty()) return false;
  std::vector<std::string> lines = CalendarLines();
  // "_any_" makes any request an invite, whoever the attendees are.
  bool request = false, attendee = wanted == "_any_";
  for (const std::string& l : lines) {
    if (StartsWith(l, "METHOD:REQUEST")) request = true;
    // The address matches as a part of an ATTENDEE line, case ignored; the METHOD and ATTENDEE
    // prefixes must be in capitals.
    if (StartsWith(l, "ATTENDEE") && Lower(l).find(Lower(email)) != std::string::npos) attendee = true;
  }
  return request && attendee;
}

bool TAttachment::IsCancelFor(const std::string& email) {
  std::vector<std::string> lines = CalendarLines();
  bool cancel = false, attendee = false;
  for (const std::string& l : lines) {
    if (StartsWith(l, "METHOD:CANCEL")) cancel = true;
    // An empty address never matches, so the attachment is then never a cancel.
    if (!email.empty() && StartsWith(l, "ATTENDEE") && Lower(l).find(Lower(email)) != std::string::npos)
      attendee = true;
  }
  return cancel && attendee;
}

bool TAttachment::IsReply() {
  std::vector<std::string> lines = CalendarLines();
  bool reply = false;
  for (const std::string& l : lines)
    if (StartsWith(l, "METHOD:REPLY")) reply = true;
  if (!reply) return false;
  // One attendee answers a reply; a second one makes it unclear who.
  std::string attendee;
  bool set = false;
  for (const std::string& l : lines) {
    if (!StartsWith(l, "ATTENDEE")) continue;
    if (set) {
      attendee.clear();
      break;
    }
    std::string lower = Lower(l);
    // The lower-cased rest of the line after "mailto:" is the address; an ATTENDEE line without
    // one does not count as the first.
    size_t p = lower.find("mailto:");
    if (p != std::string::npos) {
      attendee = lower.substr(p + 7);
      set = true;
    }
  }
  // The result is true even when the attendee is unclear, and FReplyAttendee is then empty.
  FReplyAttendee = Trimmed(attendee);
  return true;
}

// ---------------------------------------------------------------------------
// TAttachmentList

TAttachmentList::TAttachmentList(TDB& db, int64_t idParent) : FDB(&db), FidParent(idParent) {}

TAttachment& TAttachmentList::AddNew() {
  FItems.push_back(std::make_unique<TAttachment>(*this));
  return *FItems.back();
}

// Fields go by position; Data is unpacked only when the select has a sixth column. Rows are
// appended, so callers Clear first, and the query is closed on errors too.
void TAttachmentList::LoadRows(TSQL& q) {
  try {
    for (; !q.Eof(); q.Next()) {
      auto a = std::make_unique<TAttachment>(*this);
      a->FidAttachment = q.Fields(0).AsInt64();
      a->FidParent = q.Fields(1).AsInt64();
      a->FLastChanged = q.Fields(2).AsDateTime();
      SplitAttachmentFileName(q.Fields(3).AsUTF8String(), a->FFileName, a->FCID);
      a->FSize = q.Fields(4).AsInteger();
      if (q.FieldCount() > 5) a->FData = ReadPackedBlob(q.Fields(5));
      a->FModified = false;
      FItems.push_back(std::move(a));
    }
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
}

void TAttachmentList::Load(bool loadData) {
  Clear();
  TSQL& q = FDB->PrepareReadSQL(loadData ? "select idAttachment,idParent,LastChanged,FileName,Size,Data from "
                                           "AttachmentFullView where idParent=:P0"
                                         : "select idAttachment,idParent,LastChanged,FileName,Size from "
                                           "AttachmentFullView where idParent=:P0");
  q.Params(0).SetInt64(FidParent);
  q.ExecQuery();
  LoadRows(q);
}

// Only rows whose Size is at most maxSize are read.
void TAttachmentList::LoadMaxSize(int32_t maxSize, bool loadData) {
  Clear();
  TSQL& q = FDB->PrepareReadSQL(loadData ? "select idAttachment,idParent,LastChanged,FileName,Size,Data from "
                                           "AttachmentFullView where idParent=:P0 and Size<=:P1"
                                         : "select idAttachment,idParent,LastChanged,FileName,Size from "
                                           "AttachmentFullView where idParent=:P0 and Size<=:P1");
  q.Params(0).SetInt64(FidParent);
  q.Params(1).SetInteger(maxSize);
  q.ExecQuery();
  LoadRows(q);
}

// One lookup per identifier; identifiers with no row are skipped.
void TAttachmentList::LoadIDs(const std::string& ids) {
  Clear();
  for (int64_t id : SplitIDs(ids)) {
    TSQL& q = FDB->PrepareReadSQL(
        "select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView where idAttachment=:P0");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    LoadRows(q);
  }
}

void TAttachmentList::LoadIDs(const std::vector<int64_t>& ids) {
  // Up to 64 identifiers each get a lookup; more read the whole view, deleted rows included, and
  // keep the wanted ones. The order then follows the view, and a repeated identifier loads once
  // instead of each time.
  constexpr size_t kLookupsUpTo = 64;
  Clear();
  if (ids.size() <= kLookupsUpTo) {
    for (int64_t id : ids) {
      TSQL& q = FDB->PrepareReadSQL(
          "select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView where idAttachment=:P0");
      q.Params(0).SetInt64(id);
      q.ExecQuery();
      LoadRows(q);
    }
    return;
  }
  std::unordered_set<int64_t> wanted(ids.begin(), ids.end());
  LoadRows(FDB->ExecReadSQL("select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView"));
  std::erase_if(FItems, [&](const std::unique_ptr<TAttachment>& a) { return !wanted.count(a->FidAttachment); });
}

void TAttachmentList::LoadAll(bool includeDeleted) {
  Clear();
  LoadRows(FDB->ExecReadSQL(includeDeleted
                                ? "select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView"
                                : "select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView "
                                  "where Status=0"));
}

void TAttachmentList::LoadKind(TItemType itemType, int32_t idAccount) {
  Clear();
  std::string sql =
      "select idAttachment,idParent,LastChanged,FileName,Size from AttachmentFullView where ItemType=:P0 and "
      "Status=0";
  // The account narrows only itTask and itToDo rows; for other kinds it is ignored.
  if (idAccount != 0 && itemType == itTask)
    sql += " and idParent in(select idTask from TaskEditView where Calendar in(select idCalendar from "
           "CalendarEditView where idAccount=" +
           std::to_string(idAccount) + "))";
  else if (idAccount != 0 && itemType == itToDo)
    sql += " and idParent in(select idToDo from ToDoEditView where idList in(select idToDoList from "
           "ToDoListEditView where idAccount=" +
           std::to_string(idAccount) + "))";
  TSQL& q = FDB->PrepareReadSQL(sql);
  q.Params(0).SetInteger(itemType);
  q.ExecQuery();
  LoadRows(q);
}

void TAttachmentList::Store(bool inTransaction, bool showStatus) {
  if (FItems.empty()) return;
  if (showStatus) StatusNextStep();
  // A transaction is started only when the caller has none and write transaction 1 is not already
  // open.
  bool own = !inTransaction && !FDB->InTransaction(1);
  if (own) FDB->StartTransaction(1);
  std::vector<bool> before;
  before.reserve(FItems.size());
  // Saved because each successful Store clears its flag before the whole transaction is known to
  // hold.
  for (const auto& a : FItems) before.push_back(a->FModified);
  try {
    for (size_t i = 0; i < FItems.size(); ++i) {
      FItems[i]->Store(true);
      // Progress runs from 0 to Count()-1.
      if (showStatus) StatusProgress(static_cast<int>(i), Count() - 1);
    }
    if (own) FDB->CommitTransaction(1);
  } catch (...) {
    // The caller rolls the transaction back; what it undid is written again
    // by the next store.
    for (size_t i = 0; i < FItems.size() && i < before.size(); ++i)
      if (before[i]) FItems[i]->FModified = true;
    throw;
  }
}

void TAttachmentList::Delete(int index, bool inTransaction) {
  TAttachment& a = *FItems[index];
  if (!inTransaction) FDB->StartTransaction(1);
  TSQL& q = FDB->ExecWriteSQL(1, "delete from AttachmentEditView where idAttachment=:P0", a.FidAttachment, true);
  // Refused when no row went but the row is still there; the entry is then kept.
  if (q.RowsAffected() == 0 && RowExists(*FDB, kExistsSQL, a.FidAttachment))
    throw EQELMError(
        "The attachment could not be deleted: the item it belongs to is not visible to the signed-in user.");
  // The cut record is deleted when one was loaded and is not empty, or when none was loaded and
  // the parent is a message.
  if (a.FSourceCuts ? !a.FSourceCuts->empty() : MayHaveSourceCuts(a.FidParent))
    DeleteSourceCutRecord(*FDB, a.FidAttachment);
  if (!inTransaction) FDB->CommitTransaction(1);
  FItems.erase(FItems.begin() + index);
}

void TAttachmentList::DeleteItem(int64_t idAttachment, bool inTransaction) {
  int index = IndexOfItem(idAttachment);
  if (index >= 0) Delete(index, inTransaction);
}

void TAttachmentList::Assign(const TAttachmentList& attachments, bool fullCopy, bool adding) {
  if (!adding) Clear();
  // Each source becomes a new entry of this list; without fullCopy it keeps the new identifier
  // AddNew gave it.
  for (const auto& source : attachments.FItems) AddNew().Assign(*source, fullCopy);
}

// Makes the next Store write every row, bytes included when loaded.
void TAttachmentList::MarkModified() {
  for (auto& a : FItems) a->FModified = true;
}

bool TAttachmentList::AnyModified() const {
  for (const auto& a : FItems)
    if (a->FModified) return true;
  return false;
}

int TAttachmentList::IndexOfItem(int64_t idAttachment) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FidAttachment == idAttachment) return i;
  return -1;
}

TAttachment* TAttachmentList::FindItem(int64_t idAttachment) const {
  int i = IndexOfItem(idAttachment);
  return i < 0 ? nullptr : FItems[i].get();
}

int TAttachmentList::IndexOfItem(const std::string& fileName) const {
  for (int i = Count() - 1; i >= 0; --i) {
    const TAttachment& a = *FItems[i];
    // For example, attachment 42 also answers to "cid:42". The search runs from the end, so the
    // last match wins.
    if (a.FFileName == fileName || a.FCID == fileName || "cid:" + std::to_string(a.FidAttachment) == fileName)
      return i;
  }
  return -1;
}

int TAttachmentList::IndexOfAttachment(const std::string& fileName, int32_t size) {
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->FFileName == fileName && FItems[i]->Size() == size) return i;
  return -1;
}

int TAttachmentList::RealAttachmentsCount() const {
  int n = 0;
  // Only entries without a content identifier are counted.
  for (const auto& a : FItems)
    if (a->FCID.empty()) ++n;
  return n;
}

TAttachment* TAttachmentList::GetInviteFor(const std::string& email) {
  // The first match in list order is returned; each check may read the bytes of calendar files.
  for (auto& a : FItems)
    if (a->IsInviteFor(email)) return a.get();
  return nullptr;
}

TAttachment* TAttachmentList::GetCancelFor(const std::string& email) {
  for (auto& a : FItems)
    if (a->IsCancelFor(email)) return a.get();
  return nullptr;
}

TAttachment* TAttachmentList::GetReply() {
  for (auto& a : FItems)
    if (a->IsReply()) return a.get();
  return nullptr;
}

}  // namespace qelm
