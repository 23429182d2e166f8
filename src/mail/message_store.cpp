// Storing a message: preparing its content (cutting the attachments out of
// the source, the body text, the PGP flags, the parent), its row, its
// address rows and its conversation row.
#include <algorithm>

#include "base/ansi.h"
#include "base/textutil.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/itemsql.h"
#include "items/cutrecords.h"
#include "mail/message.h"
#include "mail/messagesource.h"
#include "items/packedblob.h"
#include "mime/mailfilename.h"
#include "mime/mailheaders.h"
#include "mime/mimemessage.h"
#include "mime/sourcecut.h"

namespace qelm {
namespace {

constexpr size_t kCharSetRoom = 20;
constexpr size_t kFileNameColumnRoom = 400;

constexpr const char* kExistsSQL = "select idMessage from MessageView where idMessage=:P0";

constexpr const char* kUpdateMetaSQL =
    "update MessageView set idParent=:P0,idFolder=:P1,idAccount=:P2,Created=:P3,LastChanged=:P4,Subject=:P5,"
    "Sent=:P6,Received=:P7,Status=:P8,Unread=:P9,MsgSize=:P10,CharSet=:P11,Flagged=:P12,Tags=:P13,PGPFlags=:P14,"
    "MDNSent=:P15,idMessageStr=:P16,idThread=:P17,Category=:P18 where idMessage=:P19";
constexpr const char* kInsertMetaSQL =
    "insert into MessageView (idParent,idFolder,idAccount,Created,LastChanged,Subject,Sent,Received,Status,Unread,"
    "MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,idMessageStr,idThread,Category,idMessage) "
    "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19)";
constexpr const char* kUpdateFullSQL =
    "update MessageView set idParent=:P0,idFolder=:P1,idAccount=:P2,Created=:P3,LastChanged=:P4,Subject=:P5,"
    "Sent=:P6,Received=:P7,Status=:P8,Unread=:P9,MsgSize=:P10,CharSet=:P11,Flagged=:P12,Tags=:P13,PGPFlags=:P14,"
    "MDNSent=:P15,idMessageStr=:P16,idThread=:P17,Category=:P18,Headers=:P19,Body=:P20,BodyText=:P21 "
    "where idMessage=:P22";
constexpr const char* kInsertFullSQL =
    "insert into MessageView (idParent,idFolder,idAccount,Created,LastChanged,Subject,Sent,Received,Status,Unread,"
    "MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,idMessageStr,idThread,Category,Headers,Body,BodyText,idMessage) "
    "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,:P21,"
    ":P22)";

void BindCompressed(TSQLParam& param, std::string_view bytes) {
  if (bytes.empty())
    param.SetNull();
  else
    param.SetBlob(ZlibCompress(bytes));
}

// The name and content identifier of an attachment as they fit the
// FileName column together ("cid:..." "|" name): the name gives way first,
// keeping its extension; an identifier that leaves no room for a name is
// dropped (the picture then shows as an ordinary attachment).
void FitFileName(std::string& name, std::string& cid) {
  if (cid.empty()) return;
  if (cid.size() + 1 + 16 > kFileNameColumnRoom) {
    cid.clear();
    return;
  }
  name = CutFileName(name, kFileNameColumnRoom - cid.size() - 1);
}

// Resets the storing flag on every way out.
struct TStoringScope {
  explicit TStoringScope(bool& flag) : Flag(flag) { Flag = true; }
  ~TStoringScope() { Flag = false; }
  bool& Flag;
};

}  // namespace

void TMessage::LoadAttachmentsFromMessage() {
  if (FSourceIsCut || FHasAttachments || (FAttachments && !FAttachments->Empty())) return;
  const std::string& source = Source();
  std::string kept;
  std::vector<std::string> records;
  std::vector<TExtractedPart> parts;
  {
    TMimeMessage message(source);
    if (FStoring && !source.empty()) FBodyText = message.BodyText(FCharSet);
    parts = message.ExtractAttachments();
    if (!parts.empty()) {
      kept = CutSource(source, parts);
      records = MakeSourceCutRecords(message, parts, kept.size());
    }
  }
  FSourceIsCut = true;
  if (parts.empty()) return;
  for (size_t i = 0; i < parts.size(); ++i) {
    TExtractedPart& part = parts[i];
    part.Cuts.clear();
    part.Cuts.shrink_to_fit();
    std::string name = part.FileName, cid = part.CID;
    FitFileName(name, cid);
    TAttachment& a = Attachments().AddNew();
    a.SetFileName(name);
    a.SetCID(cid);
    a.LoadData(std::move(part.Data));
    a.SetSourceCuts(std::move(records[i]));
  }
  // The kept source: the header block may have lost the Content-Disposition
  // of a message that is an attachment itself; dates and size stay those
  // of the message as received.
  FSource = std::move(kept);
  FHeaders = std::string(SplitSource(FSource).Headers);
  ClearHeaderCache(true);
  FModified = true;
}

void TMessage::PrepareContent(bool loadAttachments) {
  TStoringScope storing(FStoring);
  const std::string& source = Source();
  const bool cut = loadAttachments && !FSourceIsCut && !FHasAttachments && (!FAttachments || FAttachments->Empty());
  if (cut)
    LoadAttachmentsFromMessage();
  else if (!source.empty())
    FBodyText = TMimeMessage(source).BodyText(FCharSet);
  FBodyTextLoaded = true;
  FPGPFlags = PGPFlagsOfBody(FBodyText);
  if (FidParent == -1) ResolveParent();
}

void TMessage::ResolveParent() {
  const std::string inReplyTo = Trim(InReplyTo());
  int64_t parent = 0;
  if (!inReplyTo.empty()) {
    // The identifier column is enciphered under a content password, and a
    // select's parameters are not: compare with the enciphered value.
    std::string key = ToAnsi(inReplyTo);
    TDB& db = DB();
    if (db.HasReadCipher() && db.HasWriteCipher()) db.EncodeBuffer(key);
    // NOT EXISTS: an account without a deleted-items folder (NULL) must not
    // hide every message, as "not in (...)" would.
    const char* sql =
        "select M.idMessage from MessageView M where M.idMessageStr=:P0 and M.idAccount=:P1 and not exists("
        "select 1 from MailAccountView A where A.DelFolder=M.idFolder)";
    // The parent may be written in the transaction this store runs in.
    TSQL& q = db.InTransaction(1) ? db.PrepareWriteSQL(1, sql) : db.PrepareReadSQL(sql);
    q.Params(0).SetBytes(key);
    q.Params(1).SetInteger(FidAccount);
    q.ExecQuery();
    parent = q.Eof() ? -1 : q.Fields(0).AsInt64();
    q.Close();
  }
  FidParent = parent;
  FParent = nullptr;
  FLastChanged = Now();
}

void TMessage::Store(bool inTransaction, bool storeMsg, bool loadAttachments) {
  if (!FModified && !FCategory.Modified()) return;
  bool isNew = false;
  KeepStoreFlagsOnFailure([&] {
    // Content that cannot be read fails here, before anything is written.
    if (storeMsg) PrepareContent(loadAttachments);
    MessageID();
    ThreadID();
    TDB& db = DB();
    if (!inTransaction) db.StartTransaction(1);
    if (FCategory.Modified() && FCategory.LastChanged() > FLastChanged) FLastChanged = FCategory.LastChanged();
    if (FFreshID && !FIsStored) {
      // The random identifier must not be another message's: an update
      // would overwrite that one.
      const int64_t id = UnusedID(db, kExistsSQL, FidItem, [] { return NewItemID(itMessage); });
      if (id != FidItem) {
        SetidItem(id);
        if (FAttachments) FAttachments->SetidParent(id);
      }
      isNew = storeMsg;
    } else if (FCheckedNew && !FIsStored) {
      isNew = storeMsg;
    } else if (storeMsg) {
      isNew = !IsStored();
    }
    WriteRow(storeMsg, isNew);
    if (storeMsg) {
      WriteAddressRows(isNew);
      if (isNew && idParent() > 0) WriteConversationRow();
    }
    if (FAttachments) {
      FAttachments->SetidParent(FidItem);
      FAttachments->Store(true);
      if (!FAttachments->Empty()) FHasAttachments = true;
    }
    if (!inTransaction) db.CommitTransaction(1);
    FCategory.SetModified(false);
    FModified = false;
    FIsStored = true;
    FFreshID = false;
    FCheckedNew = false;
  });
  if (isNew && MessageList().OnNewMessage) MessageList().OnNewMessage(*this);
}

void TMessage::WriteRow(bool storeMsg, bool isNew) {
  TDB& db = DB();
  auto bind = [&](TSQL& q) {
    q.Params(0).SetInt64(FidParent);
    q.Params(1).SetInteger(FidFolder);
    q.Params(2).SetInteger(FidAccount);
    q.Params(3).SetDateTime(FCreated);
    q.Params(4).SetDateTime(FLastChanged);
    q.Params(5).SetBytes(CutUtf8(FSubject, kSubjectRoom));
    q.Params(6).SetDateTime(FSent);
    q.Params(7).SetDateTime(FReceived);
    q.Params(8).SetInteger(static_cast<int32_t>(FStatus) + (FHasProcessedInvite ? 256 : 0));
    q.Params(9).SetInteger(FUnread ? 1 : 0);
    q.Params(10).SetInteger(FSize);
    q.Params(11).SetString(CutUtf8(FCharSet, kCharSetRoom));
    q.Params(12).SetInteger(FFlagged ? 1 : 0);
    q.Params(13).SetBytes(FTags);
    q.Params(14).SetInteger(FPGPFlags);
    q.Params(15).SetInteger(FMDNSent ? 1 : 0);
    q.Params(16).SetString(MessageID());
    q.Params(17).SetString(ThreadID());
    q.Params(18).SetInteger(FCategory.idCategory());
  };
  if (!storeMsg) {
    UpdateOrInsert(db, kUpdateMetaSQL, kInsertMetaSQL, [&](TSQL& q) {
      bind(q);
      q.Params(19).SetInt64(FidItem);
    });
    return;
  }
  TSQL& q = db.PrepareWriteSQL(1, isNew ? kInsertFullSQL : kUpdateFullSQL);
  bind(q);
  const TStoredSource stored = SplitStoredSource(FSource);
  BindCompressed(q.Params(19), stored.Headers);
  if (stored.Body)
    BindCompressed(q.Params(20), *stored.Body);
  else
    q.Params(20).SetNull();
  BindCompressed(q.Params(21), FBodyText);
  q.Params(22).SetInt64(FidItem);
  q.ExecQuery();
  // The compressed columns can be large: let them go now.
  for (int i = 19; i <= 21; ++i) q.Params(i).SetNull();
}

void TMessage::WriteAddressRows(bool isNew) {
  TDB& db = DB();
  if (!isNew) db.ExecWriteSQL(1, "delete from MessageEmailView where idMessage=:P0", FidItem, true);
  for (const TAddressRow& row : AddressRows(Headers())) {
    TSQL& q = db.PrepareWriteSQL(1, "insert into MessageEmailView (idMessage,Email,EmailType) values(:P0,:P1,:P2)");
    q.Params(0).SetInt64(FidItem);
    q.Params(1).SetString(row.Email);
    q.Params(2).SetInteger(row.Type);
    q.ExecQuery();
  }
}

void TMessage::WriteConversationRow() {
  TDB& db = DB();
  // The parent may have been written in this same transaction.
  TSQL& q = db.PrepareWriteSQL(1, "select idFolder from MessageView where idMessage=:P0");
  q.Params(0).SetInt64(idParent());
  q.ExecQuery();
  const int32_t folder = q.Eof() ? -1 : q.Fields(0).AsInteger();
  q.Close();
  if (folder < 1 || folder == FidFolder) return;
  TSQL& insert = db.PrepareWriteSQL(1, "insert into IndexView(idItem,idParent) values(:P0,:P1)");
  insert.Params(0).SetInt64(FidItem);
  insert.Params(1).SetInt64(folder);
  insert.ExecQuery();
}

}  // namespace qelm
