// The message model against bare work on the same database:
//  - storing 20,000 new messages with their content (a tenth with an
//    attachment) through TMessageList, against deflating the same bytes
//    with zlib and inserting rows of the same sizes directly through TDB:
//    the message rows, their address rows, the attachment rows and the cut
//    records (target: at most 2x);
//  - loading 100,000 messages through TMessageList against a bare select of
//    the same columns into plain records (target: at most 1.5x);
//  - the peak memory of storing one message of about 100 MB (a 75 MB
//    attachment in base64) and of putting it back together, in copies of
//    the message (the message itself counted; target: about three).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/random.h"
#include "base/textutil.h"
#include "benchdb.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "mail/mailaccount.h"
#include "items/cutrecords.h"
#include "mail/message.h"
#include "mail/messagesource.h"
#include "items/packedblob.h"
#include "mime/mailheaders.h"
#include "mime/mimemessage.h"
#include "mime/sourcecut.h"

using namespace qelm;

namespace {

// Messages in each store run; each one is prepared once and reused by every round.
constexpr int kStoreMessages = 20000;
constexpr int kLoadMessages = 100000;
// Store rounds; each round runs both ways, with the order alternating between rounds.
constexpr int kRounds = 2;

// The same seed always gives the same bytes, so the bare and model runs see identical content.
std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245 + 12345;
    // Each byte takes the bits above the low 16 of the running seed, truncated to char.
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// Message i of the store run: plain text, HTML with a text alternative, or
// (every tenth) text with a document attached.
std::string Source(int i) {
  // Sender and recipient vary with i. For i=123 this gives sender26, team4 and a minute of
  // 10+23=33; minutes stay within 10 to 59.
  std::string head = "From: \"Sender " + std::to_string(i % 97) + "\" <sender" + std::to_string(i % 97) +
                     "@example.org>\r\nTo: anna@example.org, team" + std::to_string(i % 7) +
                     "@example.org\r\nSubject: Message number " + std::to_string(i) +
                     " about the project\r\nDate: Mon, 3 Mar 2025 10:" + std::to_string(10 + i % 50) +
                     ":00 +0100\r\nMessage-ID: <bench-" + std::to_string(i) +
                     "@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string text;
  // The body has between 20 and 59 lines (20 + i % 40).
  for (int k = 0; k < 20 + i % 40; ++k)
    text += "Line " + std::to_string(k) + " of the message, with some words to read and compress.\r\n";
  // Tested first, so i=20 gets an attachment, not the alternative form. Out of each ten messages,
  // one has an attachment, four are alternative (even i) and five are plain text (odd i).
  if (i % 10 == 0) {
    return head + "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
           std::to_string(i) + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "--b" +
           std::to_string(i) + "\r\nContent-Type: application/pdf; name=\"doc" + std::to_string(i) +
           ".pdf\"\r\nContent-Disposition: attachment; filename=\"doc" + std::to_string(i) +
           ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           EncodeBase64Lines("%PDF-1.4\n" + Bytes(20000, static_cast<uint32_t>(i))) + "--b" + std::to_string(i) +
           "--\r\n";
  }
  // Even i that are not multiples of ten: the same text as both plain and HTML.
  if (i % 2 == 0)
    return head + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; "
                  "charset=utf-8\r\n\r\n" +
           text + "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + text +
           "</p></body></html>\r\n--a--\r\n";
  return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
}

// What a store writes for one message, worked out beforehand for the bare
// run: the kept source's two columns, the body text, the address rows, the
// attachments and their cut records.
struct TPrepared {
  // The whole original source, used for MsgSize and by the model run.
  std::string Source;
  // Headers and Body are the two stored columns split from the kept source; Text is the extracted
  // body text.
  std::string Headers, Body, Text;
  std::vector<TAddressRow> Addresses;
  std::vector<std::string> Attachments, Records;
};

// Parses the message, extracts attachments, cuts them out of the source, and then splits what is
// left into headers and body. It also derives the address rows from those headers.
TPrepared Prepare(int i) {
  TPrepared p;
  p.Source = Source(i);
  TMimeMessage m(p.Source);
  p.Text = m.BodyText();
  std::vector<TExtractedPart> parts = m.ExtractAttachments();
  // With no attachments the whole source is kept unchanged.
  const std::string kept = parts.empty() ? p.Source : CutSource(p.Source, parts);
  // BareStore reads Records[k] alongside Attachments[k], so this has to give at least one record
  // per extracted part.
  p.Records = MakeSourceCutRecords(m, parts, kept.size());
  for (TExtractedPart& part : parts) p.Attachments.push_back(PackBlob(part.Data));
  const TStoredSource stored = SplitStoredSource(kept);
  p.Headers = std::string(stored.Headers);
  // An absent body becomes an empty string.
  p.Body = std::string(stored.Body.value_or(""));
  p.Addresses = AddressRows(p.Headers);
  return p;
}

// Both ways commit every kBatch messages.
constexpr size_t kBatch = 1000;

// Deflates the prepared columns and inserts the message, address, attachment and cut-record rows.
// All parsing was already done by Prepare, outside the timed part.
void BareStore(TDatabase& db, const std::vector<TPrepared>& messages, int32_t folder, int32_t account) {
  db.StartTransaction(1);
  const TDateTime now = Now();
  for (size_t i = 0; i < messages.size(); ++i) {
    // Commits once every 1000 messages. At i=1000 messages 0 to 999 are committed, and a new
    // transaction opens before message 1000 is written.
    if (i > 0 && i % kBatch == 0) {
      db.CommitTransaction(1);
      db.StartTransaction(1);
    }
    const TPrepared& p = messages[i];
    // Generated before the insert because the address and attachment rows below need it as their
    // parent.
    const int64_t id = NewItemID(itMessage);
    TSQL& q = db.PrepareWriteSQL(
        1,
        "insert into MessageView (idParent,idFolder,idAccount,Created,LastChanged,Subject,Sent,Received,Status,"
        "Unread,MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,idMessageStr,idThread,Category,Headers,Body,BodyText,"
        "idMessage) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,"
        ":P19,:P20,:P21,:P22)");
    q.Params(0).SetInt64(0);
    q.Params(1).SetInteger(folder);
    q.Params(2).SetInteger(account);
    q.Params(3).SetDateTime(now);
    q.Params(4).SetDateTime(now);
    q.Params(5).SetBytes("Message number 12345 about the project");
    q.Params(6).SetDateTime(0);
    q.Params(7).SetDateTime(0);
    q.Params(8).SetInteger(3);
    q.Params(9).SetInteger(0);
    // MsgSize is the length of the whole original source, attachment included.
    q.Params(10).SetInteger(static_cast<int32_t>(p.Source.size()));
    q.Params(11).SetString("");
    q.Params(12).SetInteger(0);
    q.Params(13).SetBytes("");
    q.Params(14).SetInteger(0);
    q.Params(15).SetInteger(0);
    q.Params(16).SetString("bench-12345@example.org");
    q.Params(17).SetString("");
    q.Params(18).SetInteger(0);
    // Headers, body and body text are compressed separately, inside the timed part.
    q.Params(19).SetBlob(ZlibCompress(p.Headers));
    q.Params(20).SetBlob(ZlibCompress(p.Body));
    q.Params(21).SetBlob(ZlibCompress(p.Text));
    q.Params(22).SetInt64(id);
    q.ExecQuery();
    // One row per address that Prepare found in the headers.
    for (const TAddressRow& a : p.Addresses) {
      TSQL& e = db.PrepareWriteSQL(1, "insert into MessageEmailView (idMessage,Email,EmailType) values(:P0,:P1,:P2)");
      e.Params(0).SetInt64(id);
      e.Params(1).SetString(a.Email);
      e.Params(2).SetInteger(a.Type);
      e.ExecQuery();
    }
    for (size_t k = 0; k < p.Attachments.size(); ++k) {
      const int64_t ida = NewItemID(itAttachment);
      TSQL& a = db.PrepareWriteSQL(1,
                                   "insert into AttachmentEditView (LastChanged,FileName,Data,idParent,Size,"
                                   "idAttachment) values(:P0,:P1,:P2,:P3,:P4,:P5)");
      a.Params(0).SetDateTime(now);
      a.Params(1).SetBytes("doc.pdf");
      a.Params(2).SetBlob(p.Attachments[k]);
      a.Params(3).SetInt64(id);
      // 20009 is the attachment's decoded size: 9 bytes of "%PDF-1.4\n" plus 20,000 generated
      // bytes.
      a.Params(4).SetInteger(20009);
      a.Params(5).SetInt64(ida);
      a.ExecQuery();
      // Stored under the attachment's own id, after its row is inserted.
      StoreSourceCutRecord(db, ida, p.Records[k]);
    }
  }
  // Commits the last batch; with 20,000 messages that is messages 19,000 to 19,999.
  db.CommitTransaction(1);
}

// Hands each raw source to the message model and stores the list every kBatch messages. With
// 20,000 messages the 20th Store and Clear leave the list empty, so the final Store has nothing
// left to write.
void ModelStore(TDatabase& db, const std::vector<TPrepared>& messages, int32_t folder, int32_t account) {
  TMessageList list(db);
  for (size_t i = 0; i < messages.size(); ++i) {
    TMessage& m = list.AddNew();
    m.SetSourceText(messages[i].Source);
    m.SetidFolder(folder);
    m.SetidAccount(account);
    if (static_cast<size_t>(list.Count()) == kBatch) {
      list.Store(false);
      // Cleared after each Store so the list never holds more than kBatch messages.
      list.Clear();
    }
  }
  list.Store(false);
}

// One field per column of TMessageList::kLoadFields, which BareSelect reads.
struct TBareMessage {
  int64_t id, parent;
  int32_t folder, account;
  TDateTime created, changed, sent, received;
  std::string subject, charset, tags, messageID, thread;
  int status, unread, size, bodyLength, flagged, pgp, mdn, category, attachments;
};

std::vector<TBareMessage> BareSelect(TDatabase& db) {
  std::vector<TBareMessage> rows;
  // Selects exactly the model's load columns. Fields 0 to 21 below follow their order, so a change
  // to kLoadFields needs the indices here to change with it.
  TSQL& q = db.ExecReadSQL(std::string("select ") + TMessageList::kLoadFields + " from MessageView M");
  while (!q.Eof()) {
    TBareMessage r;
    r.id = q.Fields(0).AsInt64();
    r.parent = q.Fields(1).AsInt64();
    r.folder = q.Fields(2).AsInteger();
    r.account = q.Fields(3).AsInteger();
    r.created = q.Fields(4).AsDateTime();
    // The subject goes through CleanTitle.
    r.subject = CleanTitle(q.Fields(5).AsUTF8String());
    r.changed = q.Fields(6).AsDateTime();
    r.sent = q.Fields(7).AsDateTime();
    r.received = q.Fields(8).AsDateTime();
    r.status = q.Fields(9).AsInteger();
    r.unread = q.Fields(10).AsInteger();
    r.size = q.Fields(11).AsInteger();
    r.charset = q.Fields(12).AsString();
    r.bodyLength = q.Fields(13).AsInteger();
    r.flagged = q.Fields(14).AsInteger();
    r.tags = q.Fields(15).AsUTF8String();
    r.pgp = q.Fields(16).AsInteger();
    r.mdn = q.Fields(17).AsInteger();
    r.messageID = q.Fields(18).AsString();
    r.thread = q.Fields(19).AsString();
    r.category = q.Fields(20).AsInteger();
    r.attachments = q.Fields(21).AsInteger();
    rows.push_back(std::move(r));
    q.Next();
  }
  q.Close();
  return rows;
}

// Rows for the load run, written directly (small content columns).
void FillForLoad(TDatabase& db, int32_t folder, int32_t account) {
  // Compressed once and shared by every row, so filling costs little and the content columns stay
  // small.
  const std::string headers = ZlibCompress("From: a@example.org\r\nSubject: s\r\n");
  const std::string body = ZlibCompress("body\r\n");
  db.StartTransaction(1);
  const TDateTime now = Now();
  for (int i = 0; i < kLoadMessages; ++i) {
    TSQL& q = db.PrepareWriteSQL(1,
                                 "insert into MessageView (idParent,idFolder,idAccount,Created,LastChanged,Subject,"
                                 "Sent,Received,Status,Unread,MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,"
                                 "idMessageStr,idThread,Category,Headers,Body,idMessage) values(0,:P0,:P1,:P2,:P3,:P4,"
                                 ":P5,:P6,0,1,:P7,'utf-8',0,'',0,0,:P8,:P9,0,:P10,:P11,:P12)");
    q.Params(0).SetInteger(folder);
    q.Params(1).SetInteger(account);
    // Created, Sent and Received each move 0.01 further back per row, while LastChanged stays at
    // now.
    q.Params(2).SetDateTime(now - i * 0.01);
    q.Params(3).SetDateTime(now);
    q.Params(4).SetBytes("Message number " + std::to_string(i) + " about the project");
    q.Params(5).SetDateTime(now - i * 0.01);
    q.Params(6).SetDateTime(now - i * 0.01);
    // Sizes cycle from 2000 to 2999.
    q.Params(7).SetInteger(2000 + i % 1000);
    q.Params(8).SetString("load-" + std::to_string(i) + "@example.org");
    q.Params(9).SetString(i % 3 == 0 ? "" : "load-" + std::to_string(i - i % 3) + "@example.org");
    q.Params(10).SetBlob(headers);
    q.Params(11).SetBlob(body);
    q.Params(12).SetInt64(NewItemID(itMessage));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

}  // namespace

int main() {
  RandomizeIDs();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mail-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string empty = (dir / "empty.qelm").string();
  int32_t folder = 0, account = 0;
  {
    TDatabase db;
    db.CreateDatabase(empty);
    bench::Open(db, empty);
    // One account with its default folders; its inbox and account id are used by every later run.
    TMailAccountList accounts(db);
    TMailAccount& a = accounts.AddNew();
    a.CreateDefaultFolders();
    a.Store(false);
    a.StoreFolders(false);
    folder = a.SpecialFolder(mftInbox);
    account = a.idAccount();
    // Closed before any copy is made, so each copy_file takes the finished, closed file.
    db.Close();
  }

  // --- one large message, first: memory freed by the other runs would
  // hide its peak
  {
    const std::string file = (dir / "large.qelm").string();
    std::filesystem::copy_file(empty, file);
    TDatabase db;
    bench::Open(db, file);
    // The 75,000,000 random bytes become about 100 MB in base64, the size the copy ratio divides
    // by.
    std::string source =
        "From: a@example.org\r\nTo: b@example.org\r\nSubject: large\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"BIG\"\r\n\r\n--BIG\r\nContent-Type: text/plain\r\n\r\n"
        "See the attachment.\r\n--BIG\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        EncodeBase64Lines(Bytes(75u * 1000 * 1000, 7)) + "--BIG--\r\n";
    const double size = static_cast<double>(source.size());
    // The source's size is taken off the baseline, so the message counts as one of the copies in
    // the peak.
    const size_t before = bench::StatusValue("VmRSS") - source.size();
    // Resets the peak so VmHWM afterwards reflects only the store below.
    bench::ResetPeak();
    int64_t id = 0;
    const double storeSeconds = bench::Seconds([&] {
      TMessageList list(db);
      TMessage& m = list.AddNew();
      // Moved in, so the only copy of the source is the message's own.
      m.SetSourceText(std::move(source));
      m.SetidFolder(folder);
      m.SetidAccount(account);
      m.Store(false, true, true);
      // Kept so the restore below can load this message by its id.
      id = m.idItem();
    });
    const size_t storePeak = bench::StatusValue("VmHWM");
    std::printf("Store one message of %.1f MB: %.2f s, peak %.1f MB = %.2f copies of the message (it included; "
                "target about 3)\n",
                size / 1e6, storeSeconds, (storePeak - before) / 1e6, (storePeak - before) / size);
    // Flushed so the store figure shows before the slow restore starts.
    std::fflush(stdout);
    // No subtraction here: the rebuilt source is part of what this step produces.
    const size_t before2 = bench::StatusValue("VmRSS");
    bench::ResetPeak();
    size_t restored = 0;
    const double restoreSeconds = bench::Seconds([&] {
      TMessageList list(db);
      // Loads only this message, selected by its id as a string.
      list.Load(std::to_string(id));
      restored = list[0].SourceFull().size();
    });
    const size_t restorePeak = bench::StatusValue("VmHWM");
    std::printf("Put it back together from its rows: %.2f s, %zu bytes, peak %.1f MB = %.2f copies\n", restoreSeconds,
                restored, (restorePeak - before2) / 1e6, (restorePeak - before2) / size);
    db.Close();
  }

  // --- storing
  std::vector<TPrepared> messages;
  size_t bytes = 0;
  for (int i = 0; i < kStoreMessages; ++i) {
    // Parsing and cutting happen here, before any timing. The bare run therefore pays only for
    // deflating and inserting, while the model run does its own parsing from Source.
    messages.push_back(Prepare(i));
    bytes += messages.back().Source.size();
  }
  std::vector<double> bare, model, bareCPU, modelCPU;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      // Same alternation as in the load order: round 0 runs the bare way first, round 1 the model
      // first.
      const bool runModel = (k == 0) == (r % 2 == 1);
      const std::string file = (dir / ("store" + std::to_string(r) + std::to_string(k) + ".qelm")).string();
      std::filesystem::copy_file(empty, file);
      TDatabase db;
      bench::Open(db, file);
      // Processor time is recorded alongside elapsed time, as the difference of two readings
      // around the run.
      const double cpu = bench::ProcessorSeconds();
      const double s = runModel ? bench::Seconds([&] { ModelStore(db, messages, folder, account); })
                                : bench::Seconds([&] { BareStore(db, messages, folder, account); });
      (runModel ? model : bare).push_back(s);
      (runModel ? modelCPU : bareCPU).push_back(bench::ProcessorSeconds() - cpu);
      db.Close();
      // Each store file is deleted straight after its run, so the store files do not pile up on
      // disk.
      std::filesystem::remove(file);
    }
  }
  const double mb = bench::Median(bare), mm = bench::Median(model);
  std::printf("Store %d new messages with content (%.1f MB of mail)\n", kStoreMessages, bytes / 1e6);
  std::printf("  %-34s median %8.3f s   ratio %.3f\n", "deflate + bare inserts (TDB)", mb, 1.0);
  std::printf("  %-34s median %8.3f s   ratio %.3f   (target <= 2)\n", "TMessageList::Store", mm, mm / mb);
  const double cb = bench::Median(bareCPU), cm = bench::Median(modelCPU);
  std::printf("  processor time: bare %.3f s, model %.3f s, ratio %.3f\n", cb, cm, cm / cb);
  std::fflush(stdout);
  // Drops the prepared messages before the load runs.
  messages.clear();

  // --- loading
  {
    const std::string file = (dir / "load.qelm").string();
    std::filesystem::copy_file(empty, file);
    TDatabase db;
    bench::Open(db, file);
    // Filling happens outside Compare, so only the loads are timed.
    FillForLoad(db, folder, account);
    size_t count = 0;
    bench::Compare("Load " + std::to_string(kLoadMessages) + " messages",
                   {{"bare select (TDB)", [&] { count = BareSelect(db).size(); }, {}},
                    {"TMessageList::LoadAll", [&] {
                       TMessageList list(db);
                       list.LoadAll();
                       count = static_cast<size_t>(list.Count());
                     }, {}}},
                   3);
    std::printf("  rows per load: %zu   (target ratio <= 1.5)\n", count);
    db.Close();
  }

  // Removes the empty template, large.qelm and load.qelm with the directory.
  std::filesystem::remove_all(dir);
  return 0;
}
