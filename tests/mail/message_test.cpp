// Messages on real databases, plain and enciphered: the stored form of a
// source byte for byte, attachments cut out and put back, the header
// fields, dates as UTC instants, the parent look-up, address rows, copies,
// damaged columns and new identifiers.
#include <gtest/gtest.h>

#include "base/localtime.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/cutrecords.h"
#include "mail/mailfixture.h"
#include "mail/messagesource.h"
#include "mime/mailheaders.h"
#include "support/scopedenv.h"

namespace qelm {
namespace {

// The shared fixture: a multipart/mixed message with one text/plain leaf and one base64 PDF
// attachment, an encoded-word Subject, a From with a display name, and a Cc that repeats the From
// address in capitals. Several tests compare what comes back against these exact bytes, so any
// edit here changes their expectations too.
const std::string kPdfMessage =
    "From: Anna Berg <anna@example.org>\r\n"
    "To: bert@example.org\r\n"
    "Cc: ANNA@example.org, clara@example.org\r\n"
    "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= and the report\r\n"
    "Date: Tue, 01 Oct 2024 10:00:00 +0200\r\n"
    "Message-ID: <report-1@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
    "\r\n"
    "--XX\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Here is the report.\r\n"
    "--XX\r\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSL0ZpbHRlci9GbGF0ZURl\r\n"
    "Y29kZT4+CnN0cmVhbQp4nDPQM1Qo5ypUMFAw0DMwslAwtTTVMzI3VTAAAFNhBAYKZW5kc3RyZWFt\r\n"
    "CmVuZG9iago=\r\n"
    "--XX--\r\n";

// Runs without a database. It checks the pure split and join helpers on sources with odd edges:
// mixed line ends, no empty line, no line end at all, an embedded NUL byte, and the empty string.
TEST(MessageStoredFormTest, HeaderBlockAndBodyGoBackByteForByte) {
  const std::string cases[] = {
      "A: 1\r\nB: 2\r\n\r\nbody\r\n",      // the usual form
      "A: 1\nB: 2\n\nbody\n",              // LF only
      "A: 1\r\nB: 2\r\n\nbody\r\n",        // an empty line of another kind
      "\r\nbody only\r\n",                 // no header block
      "A: 1\r\nB: 2\r\n",                  // no empty line
      "A: 1\r\nB: 2",                      // no line end at all
      "A: 1\r\n\r\n",                      // an empty body after the empty line
      "A: 1\r\n\r\n\r\n\r\nx",             // empty lines opening the body
      std::string("A: 1\r\n\r\nnul\0byte\r\n.\r\n", 23),
      "",
  };
  // Each case must pass two checks. Joining the split parts must give the source back unchanged.
  // The stored header block must also match the header part that SplitSource returns for the same
  // text.
  for (const std::string& source : cases) {
    const TStoredSource s = SplitStoredSource(source);
    EXPECT_EQ(JoinStoredSource(s.Headers, s.Body), source) << source;
    EXPECT_EQ(std::string(StoredHeaderBlock(s.Headers)), std::string(SplitSource(source).Headers)) << source;
  }
  // What the manager writes and reads: two header lines, one body line.
  const TStoredSource s = SplitStoredSource("A: 1\r\nB: 2\r\n\r\nline\r\n");
  EXPECT_EQ(s.Headers, "A: 1\r\nB: 2\r\n");
  // value_or gives a readable failure when Body holds no value, rather than an exception.
  EXPECT_EQ(s.Body.value_or("NULL"), "line\r\n");
  // When no empty line follows the headers there is no body at all. Body then holds no value,
  // which is different from holding an empty string.
  EXPECT_FALSE(SplitStoredSource("A: 1\r\nB: 2\r\n").Body.has_value());
}

// The database FDB and the StoreSource, RawColumn, Count, Value and Reopen helpers come from
// TMailDBTest. The TEST_P cases below are instantiated through QELM_ALL_CIPHERS at the end of the
// file.
class MessageTest : public test::TMailDBTest {};

// Storing the source cuts the attachment into a row of its own, which then shows in
// AttachmentFullView under its file name.
TEST_P(MessageTest, AttachmentsLeaveTheSourceAndComeBackExactly) {
  const int64_t id = StoreSource(kPdfMessage);
  EXPECT_EQ(Count("AttachmentFullView"), 1);
  EXPECT_EQ(Value("select FileName from AttachmentFullView"), "report.pdf");

  // The columns, inflated by zlib itself, hold the kept source.
  const std::optional<std::string> headers = test::ForeignInflate(RawColumn(id, "Headers").value_or(""));
  const std::optional<std::string> body = test::ForeignInflate(RawColumn(id, "Body").value_or(""));
  ASSERT_TRUE(headers && body);
  // Headers holds the block up to and including the line end before the empty line. find locates
  // the start of the blank-line CRLF pair, and adding 2 keeps the first CRLF.
  EXPECT_EQ(*headers, kPdfMessage.substr(0, kPdfMessage.find("\r\n\r\n") + 2));
  // None of the attachment's base64 is left in Body, but the text part, its boundary and the
  // closing boundary remain.
  EXPECT_EQ(body->find("JVBERi"), std::string::npos);
  EXPECT_NE(body->find("--XX\r\nContent-Type: text/plain"), std::string::npos);
  EXPECT_TRUE(body->ends_with("Here is the report.\r\n--XX--\r\n"));
  // BodyText holds only the plain text, with its trailing CRLF dropped.
  const std::optional<std::string> text = test::ForeignInflate(RawColumn(id, "BodyText").value_or(""));
  EXPECT_EQ(text.value_or(""), "Here is the report.");

  // From here on, every check reads a list loaded from the database after Reopen, not the object
  // that stored the message.
  Reopen();
  TMessageList list(FDB);
  list.LoadAll();
  ASSERT_EQ(list.Count(), 1);
  TMessage& m = list[0];
  EXPECT_TRUE(m.HasAttachmentRows());
  EXPECT_EQ(m.Subject(), "Grüße and the report");
  EXPECT_EQ(m.MessageID(), "report-1@example.org");
  // Size is the length of the full original source, not of the cut source that is kept.
  EXPECT_EQ(m.Size(), static_cast<int32_t>(kPdfMessage.size()));
  // Loading the list leaves the source unloaded, yet SourceFull still returns the original message
  // byte for byte, attachment included.
  EXPECT_FALSE(m.SourceLoaded());
  // From gives the display name and FromAddress gives the bare address.
  EXPECT_EQ(m.From(), "Anna Berg");
  EXPECT_EQ(m.FromAddress(), "anna@example.org");
  EXPECT_EQ(m.SourceFull(), kPdfMessage);
  m.Attachments().Load(true);
  ASSERT_EQ(m.Attachments().Count(), 1);
  // The attachment data comes back decoded from base64, so it starts with the PDF marker rather
  // than base64 text.
  EXPECT_TRUE(m.Attachments()[0].Data().starts_with("%PDF-1.4"));
}

// The Cc repeats the From address in other letter case and adds no row, so the first type seen (0,
// for From) stands. The over-long address yields no row either.
TEST_P(MessageTest, AddressRowsTakeEachAddressOnceWithItsFirstType) {
  const std::string longAddress = std::string(61, 'x') + "@example.org";
  const int64_t id = StoreSource("From: Anna <anna@example.org>\r\nTo: bert@example.org, " + longAddress +
                                 "\r\nCc: ANNA@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  // Ordering by EmailType fixes the order of the expected vector.
  TSQL& q = FDB.PrepareReadSQL("select Email,EmailType from MessageEmailView where idMessage=:P0 order by EmailType");
  q.Params(0).SetInt64(id);
  q.ExecQuery();
  std::vector<std::pair<std::string, int>> rows;
  for (; !q.Eof(); q.Next()) rows.emplace_back(q.Fields(0).AsString(), q.Fields(1).AsInteger());
  q.Close();
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"anna@example.org", 0}, {"bert@example.org", 1}}));
}

TEST_P(MessageTest, DatesAreUTCInstantsWhateverTheZone) {
  // 02:30 local on the autumn night is there twice in Berlin; the instant
  // in the header is one of them and must come back as that one.
  const std::string source =
      "From: a@x\r\nSubject: autumn\r\nDate: Sun, 27 Oct 2024 02:30:00 +0200\r\n"
      "Received: from b by c; Sun, 27 Oct 2024 00:31:00 +0000\r\n"
      "Received: from a by b; Sun, 27 Oct 2024 00:30:30 +0000\r\n\r\nx\r\n";
  // The one UTC instant that every zone must give back, read both from the column and from the
  // loaded message.
  const TDateTime utc = EncodeDateTime(2024, 10, 27, 0, 30);
  // Each pass empties MessageView first, so the single-row selects below read only the row stored
  // in this pass.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC", "Asia/Kolkata"}) {
    test::TScopedEnv tz("TZ", zone);
    FDB.ExecWriteSQL(1, "delete from MessageView", false);
    StoreSource(source);
    // The tolerance of 1e-9 day is under a tenth of a millisecond, so the stored Created must be
    // the exact instant in every zone.
    EXPECT_NEAR(FDB.ReadFieldAsDateTime("select Created from MessageView"), utc, 1e-9) << zone;
    TMessageList list(FDB);
    list.LoadAll();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_NEAR(list[0].Created(), utc, 1e-9) << zone;
    // Received is taken from the topmost Received header (00:31) and Sent from the last one
    // (00:30:30).
    EXPECT_NEAR(list[0].Received(), EncodeDateTime(2024, 10, 27, 0, 31), 1e-9) << zone;
    EXPECT_NEAR(list[0].Sent(), EncodeDateTime(2024, 10, 27, 0, 30, 30), 1e-9) << zone;
    // Only CreatedLocal may depend on the zone, and it must equal the UTC instant converted to
    // local time.
    EXPECT_NEAR(list[0].CreatedLocal(), UTCToLocal(utc), 1e-9) << zone;
  }
}

TEST_P(MessageTest, ParentIsFoundByItsEncipheredIdentifierOutsideDeletedItems) {
  // An account without a deleted-items folder (NULL slot) must not hide
  // every message from the look-up.
  FDB.ExecWriteSQL(1, "insert into MailAccountView (idAccount,Name,DelFolder) values(777,'bare',NULL)", false);
  const int64_t parent = StoreSource("From: a@x\r\nMessage-ID: <p1@x>\r\nSubject: q\r\n\r\nquestion\r\n");
  TMessageList list(FDB);
  TMessage& reply = NewMessage(list, "From: b@x\r\nIn-Reply-To: <p1@x>\r\nSubject: Re: q\r\n\r\nanswer\r\n");
  // The parent is not looked up when the message is created, only during Store.
  EXPECT_EQ(reply.idParent(), -1);
  reply.Store(false, true, true);
  EXPECT_EQ(reply.idParent(), parent);
  // The found parent is written to the row as well as held on the object.
  EXPECT_EQ(FDB.ReadFieldAsInt64("select idParent from MessageView where idMessage=:P0", reply.idItem()), parent);

  // In the deleted-items folder the question is no parent any more.
  FDB.ExecWriteSQL(1, "update MessageView set idFolder=" + std::to_string(Folder(mftDeletedItems)) +
                          " where idMessage=" + std::to_string(parent), false);
  // With the question moved into deleted items, the same In-Reply-To now finds no parent, and
  // idParent stays -1.
  TMessage& late = NewMessage(list, "From: c@x\r\nIn-Reply-To: <p1@x>\r\nSubject: Re: q\r\n\r\nlate\r\n");
  late.Store(false, true, true);
  EXPECT_EQ(late.idParent(), -1);
}

TEST_P(MessageTest, ACopyKeepsWhatTheMessageIs) {
  TMessageList list(FDB);
  TMessage& m = NewMessage(list, kPdfMessage);
  m.SetMessageStatus(TMessageStatus::msForward);
  m.SetHasProcessedInvite(true);
  m.SetFlagged(true);
  m.Store(false, true, true);
  TMessageList loaded(FDB);
  loaded.LoadAll();
  TMessageList copies(FDB);
  TMessage& copy = copies.AddNew();
  // The copy is assigned from a message loaded from the database, so the status, the flags, the
  // dates and the already-cut source must all come from the stored row.
  copy.Assign(loaded[0], false);
  EXPECT_EQ(copy.MessageStatus(), TMessageStatus::msForward);
  EXPECT_TRUE(copy.HasProcessedInvite());
  EXPECT_TRUE(copy.Flagged());
  EXPECT_EQ(copy.Received(), loaded[0].Received());
  EXPECT_EQ(copy.Created(), loaded[0].Created());
  EXPECT_EQ(copy.BodyText(), "Here is the report.");
  EXPECT_EQ(copy.Size(), static_cast<int32_t>(kPdfMessage.size()));
  // The copy takes over the cut source, so storing it must not extract the attachment a second
  // time.
  EXPECT_TRUE(copy.SourceIsCut());
  copy.SetidFolder(Folder(mftSentItems));
  copy.Store(false, true, true);
  // The kept source was copied as it is: nothing is cut out of it again.
  EXPECT_EQ(Count("AttachmentFullView"), 1);
  EXPECT_EQ(FDB.ReadFieldAsInteger("select Status from MessageView where idMessage=:P0", copy.idItem()), 2 + 256);
}

TEST_P(MessageTest, AColumnThatDoesNotInflateIsAnErrorNotAnEmptyMessage) {
  const int64_t id = StoreSource("From: a@x\r\nSubject: fine\r\n\r\nbody\r\n");
  std::string broken = *RawColumn(id, "Body");
  // Dropping the last three bytes of the compressed Body leaves a stream that no longer inflates.
  broken.resize(broken.size() - 3);
  SetRawColumn(id, "Body", broken);
  TMessageList list(FDB);
  list.LoadAll();
  ASSERT_EQ(list.Count(), 1);
  TMessage& m = list[0];
  EXPECT_EQ(m.Subject(), "fine");  // the row itself reads
  EXPECT_EQ(m.From(), "a@x");      // so does the header block
  // Reading the damaged source throws EMessageContentError instead of returning empty text. Assign
  // throws the same way, so a copy cannot silently lose content.
  EXPECT_THROW(m.Source(), EMessageContentError);
  TMessageList copies(FDB);
  TMessage& copy = copies.AddNew();
  EXPECT_THROW(copy.Assign(m, false), EMessageContentError);

  // This time the Headers column is replaced with bytes that were never compressed, so even From,
  // which needs the header block, throws.
  SetRawColumn(id, "Headers", "not a stream at all");
  TMessageList again(FDB);
  again.LoadAll();
  EXPECT_THROW(again[0].From(), EMessageContentError);
}

TEST_P(MessageTest, ANewIdentifierNeverOverwritesAnotherMessage) {
  const int64_t first = StoreSource("From: a@x\r\nSubject: first\r\n\r\nkeep me\r\n");
  TMessageList list(FDB);
  TMessage& m = NewMessage(list, "From: b@x\r\nSubject: second\r\n\r\nnew\r\n");
  m.SetidItem(first);  // as a generator that repeats itself would give it
  m.Store(false, true, true);
  // The store still succeeds: a second row exists, the new message carries a different id, and the
  // first message's Subject is unchanged.
  EXPECT_EQ(Count("MessageView"), 2);
  EXPECT_NE(m.idItem(), first);
  EXPECT_EQ(Value("select Subject from MessageView where idMessage=" + std::to_string(first)), "first");
}

TEST_P(MessageTest, OverLongValuesAreCutAtACharacterBoundary) {
  std::string subject;
  while (subject.size() < 500) subject += "ä";
  const std::string charset(30, 'c');
  TMessageList list(FDB);
  TMessage& m = NewMessage(list, "From: a@x\r\nSubject: x" + subject + "\r\n\r\nbody\r\n");
  m.SetCharSet(charset);
  m.Store(false, true, true);
  TSQL& q = FDB.ExecReadSQL("select Subject from MessageView");
  const std::string stored = q.Fields(0).AsUTF8String();
  q.Close();
  // The stored Subject is 399 bytes: "x" followed by 199 whole characters. A cut at an odd byte
  // would have left half a character behind.
  EXPECT_EQ(stored, "x" + subject.substr(0, 398));  // 199 two-byte characters fit after "x"
  // CharSet is cut to its first 20 bytes.
  EXPECT_EQ(Value("select CharSet from MessageView"), charset.substr(0, 20));
}

TEST_P(MessageTest, DeletingTakesTheCutRecordsAlong) {
  StoreSource(kPdfMessage);
  StoreSource("From: a@x\r\nSubject: plain\r\n\r\nbody\r\n");
  // Only the message that had an attachment cut out leaves a record in Param2View.
  EXPECT_EQ(Count("Param2View"), 1);
  TMessageList list(FDB);
  list.LoadAll();
  for (int i = list.Count() - 1; i >= 0; --i) list.DeleteMessage(list[i].idItem());
  EXPECT_EQ(Count("MessageView"), 0);
  // Deleting through the list also removes the attachment rows and the Param2View records.
  EXPECT_EQ(Count("Attachments"), 0);
  EXPECT_EQ(Count("Param2View"), 0);

  // A message the database deletes on its own (with its folder) leaves a
  // record behind, which the sweep removes.
  StoreSource(kPdfMessage);
  // A delete in SQL bypasses the list, so the record stays until DeleteOrphanSourceCutRecords
  // removes it and reports the count it removed.
  FDB.ExecWriteSQL(1, "delete from MessageView", false);
  EXPECT_EQ(Count("Param2View"), 1);
  EXPECT_EQ(DeleteOrphanSourceCutRecords(FDB), 1);
  EXPECT_EQ(Count("Param2View"), 0);
}

TEST_P(MessageTest, AMetadataStoreLeavesTheContentAsStored) {
  const int64_t id = StoreSource(kPdfMessage);
  const std::string body = *RawColumn(id, "Body");
  TMessageList list(FDB);
  list.LoadAll();
  list[0].SetUnread(true);
  list[0].SetidFolder(Folder(mftDeletedItems));
  // Store(false) writes the changed metadata but leaves the stored content untouched. The raw Body
  // bytes stay identical, the attachment row survives, and the full source still rebuilds.
  list[0].Store(false);
  EXPECT_EQ(*RawColumn(id, "Body"), body);
  EXPECT_EQ(FDB.ReadFieldAsInteger("select Unread from MessageView"), 1);
  EXPECT_EQ(Count("AttachmentFullView"), 1);
  TMessageList again(FDB);
  again.LoadAll();
  EXPECT_EQ(again[0].SourceFull(), kPdfMessage);
}

// Instantiates the parameterised MessageTest suite, so every TEST_P case above runs.
QELM_ALL_CIPHERS(MessageTest);

}  // namespace
}  // namespace qelm
