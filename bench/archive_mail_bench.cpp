// The mail step of the archive run against a bare copy-and-delete of the
// same rows and bytes:
//  - a source of 20,000 messages in the global folders, half of them old,
//    archived into a new archive by RunArchive, against selecting the old
//    message rows (and their address rows) through TDB, inserting them into
//    the archive and deleting them from the source (target: at most 2.5x);
//  - a second run that finds nothing new, against the first run (target:
//    at most 0.2x);
//  - a third run, also with nothing new, for comparison: the second run's
//    reads meet the row versions the first run deleted, and the engine
//    clears them then (its garbage collection, writes included);
//  - the peak resident memory of the process.
// A share of the messages may carry an attachment (the third argument, in
// percent; 0 by default): such old messages stay in the source while this
// build cannot copy attachments, so both ways then move only the others.
// Every round works on fresh copies of the same two files.
// Arguments: [messages] [rounds] [attachment percent] (default 20000 1 0).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archiveutil.h"
#include "base/datetime.h"
#include "base/random.h"
#include "db/database.h"
#include "db/tdb.h"
#include "mail/mailaccount.h"
#include "mail/message.h"
#include "sync/archive.h"

using namespace qelm;

namespace {

int kMessages = 20000;
int kRounds = 1;
int kAttachmentPercent = 0;
const TDateTime kCutOff = EncodeDate(2024, 1, 1);

const char* kColumns =
    "idMessage,idParent,idFolder,idAccount,idMessageStr,idThread,Created,LastChanged,Subject,Headers,Body,BodyText,"
    "Sent,Received,Status,Unread,MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,Category";
const char* kInsert =
    "insert into MessageView (idMessage,idParent,idFolder,idAccount,idMessageStr,idThread,Created,LastChanged,"
    "Subject,Headers,Body,BodyText,Sent,Received,Status,Unread,MsgSize,CharSet,Flagged,Tags,PGPFlags,MDNSent,"
    "Category) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,"
    ":P20,:P21,:P22)";

std::string MailDate(TDateTime utc) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y, m, d, h, n, s, ms;
  DecodeDate(utc, y, m, d);
  DecodeTime(utc, h, n, s, ms);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d %s %04d %02d:%02d:%02d +0000", d, kMonths[m - 1], y, h, n, s);
  return buffer;
}

// A message of about 2 KB, or with an attachment of 6 KB.
std::string MakeMessage(int i, TDateTime date, bool attachment) {
  std::string body;
  for (int k = 0; k < 25; ++k) body += "Line " + std::to_string(k) + " of message " + std::to_string(i) + ", with some words to read.\r\n";
  std::string head = "From: Anna Berg <anna@example.org>\r\nTo: Bert Klein <bert@example.org>\r\nSubject: Report number " +
                     std::to_string(i) + "\r\nDate: " + MailDate(date) + "\r\nMessage-ID: <m" + std::to_string(i) +
                     "@bench.example.org>\r\nMIME-Version: 1.0\r\n";
  if (!attachment) return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  std::string data;
  for (int k = 0; k < 100; ++k) data += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\r\n";
  return head + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n" + body +
         "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Disposition: attachment; "
         "filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + data + "--b1--\r\n";
}

// Messages two years around the cut-off in the inbox of the global folders.
void MakeSource(const std::string& file) {
  TDatabase db;
  db.CreateDatabase(file);
  bench::Open(db, file);
  TMailAccountList accounts(db);
  accounts.LoadAll();
  TMailAccount& global = accounts.GlobalFolders();
  global.LoadFolders();
  const int32_t inbox = global.SpecialFolder(mftInbox);
  TMessageList list(db);
  for (int i = 0; i < kMessages; ++i) {
    TMessage& m = list.AddNew();
    const TDateTime date = kCutOff - 365 + (730.0 * i) / kMessages + 9.0 / 24;
    m.SetSourceText(MakeMessage(i, date, kAttachmentPercent > 0 && i % 100 < kAttachmentPercent));
    m.SetidFolder(inbox);
    m.SetidAccount(1);
    if (list.Count() == 2000) {
      list.Store(false);
      list.Clear();
    }
  }
  list.Store(false);
  db.Close();
}

void CopyRows(TDatabase& from, TDatabase& to, const std::string& select, const std::string& insert,
              const std::function<void(TSQL&, TSQL&, int)>& bind) {
  TSQL& q = from.PrepareReadSQL(select);
  q.Params(0).SetDateTime(kCutOff);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    TSQL& ins = to.PrepareWriteSQL(1, insert);
    for (int c = 0; c < q.FieldCount(); ++c) bind(q, ins, c);
    ins.ExecQuery();
  }
  q.Close();
}

// The bare way: the old message rows (without attachments) and their
// address rows selected, inserted into the archive's inbox in one
// transaction, deleted from the source in another.
void BareCopyAndDelete(const std::string& sourceFile, const std::string& archiveFile) {
  TDatabase source, archive;
  bench::Open(source, sourceFile);
  bench::Open(archive, archiveFile);
  TMailAccountList accounts(archive);
  accounts.LoadAll();
  const int32_t inbox = accounts.GlobalFolders().SpecialFolder(mftInbox);
  const std::string old =
      " where Created<:P0 and not exists(select 1 from AttachmentNameView T where T.idParent=M.idMessage)";
  std::vector<int64_t> ids;
  archive.StartTransaction(1);
  CopyRows(source, archive, std::string("select ") + kColumns + " from MessageView M" + old, kInsert,
           [&](TSQL& q, TSQL& ins, int c) {
             const TSQLField& f = q.Fields(c);
             if (c == 0) ids.push_back(f.AsInt64());
             if (c == 2)
               ins.Params(c).SetInteger(inbox);
             else if (f.IsNull())
               ins.Params(c).SetNull();
             else if (c == 6 || c == 7 || c == 12 || c == 13)
               ins.Params(c).SetDateTime(f.AsDateTime());
             else if (c >= 9 && c <= 11)
               ins.Params(c).SetBlob(f.AsBlob());
             else
               ins.Params(c).SetBytes(f.AsBytes());
           });
  CopyRows(source, archive,
           "select E.idMessage,E.Email,E.EmailType from MessageEmailView E join MessageView M on "
           "M.idMessage=E.idMessage" + old,
           "insert into MessageEmailView (idMessage,Email,EmailType) values(:P0,:P1,:P2)",
           [](TSQL& q, TSQL& ins, int c) { ins.Params(c).SetBytes(q.Fields(c).AsBytes()); });
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  for (int64_t id : ids) source.ExecWriteSQL(1, "delete from MessageView where idMessage=:P0", id, true);
  source.CommitTransaction(1);
}

void ArchiveRun(const std::string& sourceFile, const std::string& archiveFile, TKindReport* out = nullptr) {
  TArchiveReport report = bench::ArchiveRun(sourceFile, archiveFile, ItemTypeBit(itMessage), kCutOff);
  if (out) *out = report.Kind(itMessage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kMessages = std::max(100, std::atoi(argv[1]));
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  if (argc > 3) kAttachmentPercent = std::clamp(std::atoi(argv[3]), 0, 100);
  RandomizeIDs();
  bench::TBenchFolder dir("archive-mail-bench");
  const std::string source = dir.File("source.qelm");
  MakeSource(source);
  const std::string empty = dir.EmptyDatabase("empty.qelm");
  std::printf("Peak resident memory after making the source: %zu KB\n", bench::StatusValue("VmHWM") / 1024);
  std::fflush(stdout);

  bench::TTimings bare, first, second, third;
  TKindReport report;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = dir.Copy(source, "s.qelm"), a = dir.Copy(empty, "a.qelm");
      if (runArchive) {
        first.Time([&] { ArchiveRun(s, a, &report); });
        second.Time([&] { ArchiveRun(s, a); });
        third.Time([&] { ArchiveRun(s, a); });
      } else {
        bare.Time([&] { BareCopyAndDelete(s, a); });
      }
    }
  }
  std::printf("Archive %d of %d messages (%d%% with an attachment, %d of them kept) into a new archive "
              "(%d rounds; medians)\n",
              report.Removed, kMessages, kAttachmentPercent, report.Kept[krAttachments], kRounds);
  bench::PrintBothClocks([&](bool wall) {
    double mb = bare.Median(wall), mf = first.Median(wall), ms = second.Median(wall), mt = third.Median(wall);
    bench::PrintRatio("bare copy and delete (TDB)", mb, 1.0);
    bench::PrintRatio("RunArchive, first run", mf, mf / mb, "target <= 2.5");
    bench::PrintRatio("RunArchive, nothing new", ms, ms / mf, "of the first run; target <= 0.2");
    bench::PrintRatio("RunArchive, nothing new, again", mt, mt / mf, "of the first run");
  });
  std::printf("Peak resident memory: %zu KB\n", bench::StatusValue("VmHWM") / 1024);
  return 0;
}
