// Attachments on real databases, plain and enciphered: the FileName column,
// every kind of content stored with its owner and read back byte for byte,
// updates that leave stored bytes alone, saving to files, and the calendar
// message tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/cipherfixture.h"
#include "items/packedblob.h"
#include "items/randombytes.h"
#include "items/task.h"

namespace qelm {
namespace {

using test::RandomBytes;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A value starting with cid: holds a content identifier, followed after the first | by the name;
// any later | belongs to the name. Splitting a value and joining the parts gives back the stored
// value.
TEST(AttachmentFileNameTest, NameAndContentIdentifierShareTheColumn) {
  struct {
    std::string Value, Name, CID;
  } cases[] = {
      {"cid:part1|photo.png", "photo.png", "cid:part1"},
      {"cid:part1", "", "cid:part1"},
      {"report.pdf", "report.pdf", ""},
      {"cid:a|b|c.txt", "b|c.txt", "cid:a"},
      {"\xC3\xA4rger.txt", "\xC3\xA4rger.txt", ""},
  };
  for (const auto& c : cases) {
    std::string name, cid;
    SplitAttachmentFileName(c.Value, name, cid);
    EXPECT_EQ(name, c.Name) << c.Value;
    EXPECT_EQ(cid, c.CID) << c.Value;
    EXPECT_EQ(AttachmentFileNameColumn(name, cid), c.Value);
    EXPECT_EQ(AttachmentDisplayName(c.Value), c.Name);
  }
}

// Runs once for each cipher parameter. StoreTask saves a one-hour task filled by the callback and
// returns its id; RawData reads an attachment's Data column exactly as stored.
class AttachmentTest : public test::TCipherItemsTest {
 protected:
  int64_t StoreTask(const std::function<void(TTask&)>& fill) {
    TTaskList list(FDB);
    TTask& t = list.AddNew();
    t.SetTitle("with attachments");
    t.SetStartTime(EncodeDateTime(2025, 5, 1, 9, 0));
    t.SetEndTime(EncodeDateTime(2025, 5, 1, 10, 0));
    fill(t);
    list.Store(false);
    return t.idItem();
  }
  std::string RawData(int64_t idAttachment) {
    TSQL& q = FDB.PrepareReadSQL("select Data from Attachments where idAttachment=:P0");
    q.Params(0).SetInt64(idAttachment);
    q.ExecQuery();
    std::string v = q.Fields(0).AsBlob();
    q.Close();
    return v;
  }
};

// Seven contents cover empty, short text, short binary, an inline part, a part with only an
// identifier, and two large items. Each must read back with the same name, identifier, size and
// bytes after the database is reopened.
TEST_P(AttachmentTest, EveryKindOfContentComesBackByteForByte) {
  struct TContent {
    std::string Name, CID, Bytes;
  };
  // Repeated lines grow to at least 450000 bytes of highly repetitive text.
  std::string text;
  while (text.size() < 450000) text += "Line of a long report, " + std::to_string(text.size()) + "\r\n";
  const std::vector<TContent> contents = {
      {"empty.txt", "", ""},
      {"notes.txt", "", "Some ordinary text \xC3\xA4\xC3\xB6\xC3\xBC"},
      {"stream.bin", "", std::string("\x78\x9C", 2) + RandomBytes(100, 1)},
      {"inline.png", "cid:part1@x", RandomBytes(3000, 2)},
      {"", "cid:nameless", "abc"},
      {"big.log", "", text},
      {"big.bin", "", RandomBytes(420000, 3)},
  };
  int64_t id = StoreTask([&](TTask& t) {
    for (const auto& c : contents) {
      TAttachment& a = t.Attachments().AddNew();
      a.SetFileName(c.Name);
      a.SetCID(c.CID);
      a.LoadData(c.Bytes);
    }
  });
  Reopen();
  TAttachmentList list(FDB, id);
  list.Load(true);
  ASSERT_EQ(list.Count(), static_cast<int>(contents.size()));
  for (const auto& c : contents) {
    // Items are looked up by name, or by their identifier when the name is empty.
    int i = list.IndexOfItem(c.Name.empty() ? c.CID : c.Name);
    ASSERT_GE(i, 0) << c.Name;
    EXPECT_EQ(list[i].FileName(), c.Name);
    EXPECT_EQ(list[i].CID(), c.CID);
    EXPECT_EQ(list[i].Size(), static_cast<int32_t>(c.Bytes.size())) << c.Name;
    EXPECT_TRUE(list[i].Data() == c.Bytes) << c.Name;
    // For negative parameters, the large text must be stored packed, which is checked through the
    // header of the raw column.
    if (GetParam() < 0 && c.Name == "big.log") {
      EXPECT_TRUE(HasPackedHeader(RawData(list[i].idAttachment())));
    }
  }
  EXPECT_EQ(list.RealAttachmentsCount(), 5);
  // Without the bytes, each is read on first use.
  TAttachmentList names(FDB, id);
  // Load(false) reads names and sizes only; Data() then fetches the bytes from the database on
  // first use.
  names.Load(false);
  int big = names.IndexOfItem("big.bin");
  ASSERT_GE(big, 0);
  EXPECT_FALSE(names[big].HasData());
  EXPECT_EQ(names[big].Size(), 420000);
  EXPECT_TRUE(names[big].Data() == RandomBytes(420000, 3));
}

// Renaming an attachment that was loaded without its bytes updates only the name; the stored
// content and its size of 11 stay.
TEST_P(AttachmentTest, AnUpdateWithoutBytesInMemoryKeepsTheStoredOnes) {
  int64_t id = StoreTask([](TTask& t) {
    TAttachment& a = t.Attachments().AddNew();
    a.SetFileName("a.txt");
    a.LoadData("the content");
  });
  TAttachmentList list(FDB, id);
  list.Load(false);
  list[0].SetFileName("renamed.txt");
  list.Store(false);
  TAttachmentList again(FDB, id);
  again.Load(true);
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again[0].FileName(), "renamed.txt");
  EXPECT_EQ(again[0].Data(), "the content");
  EXPECT_EQ(again[0].Size(), 11);
}

// Store(true) inside the caller's transaction 1 does not commit, so the caller's rollback removes
// the row. SetModified marks it to be written again, and Store(false) then commits on its own.
TEST_P(AttachmentTest, AListCommitsOnlyATransactionItStarted) {
  int64_t id = StoreTask([](TTask&) {});
  TAttachmentList list(FDB, id);
  list.AddNew().LoadData("x");
  FDB.StartTransaction(1);
  list.Store(true);
  FDB.RollbackTransaction(1);
  EXPECT_EQ(Count("Attachments"), 0) << "the caller's rollback undid the store";
  list[0].SetModified(true);
  list.Store(false);
  EXPECT_EQ(Count("Attachments"), 1);
}

TEST_P(AttachmentTest, AttachmentNamesLeaveOutInlineParts) {
  int64_t id = StoreTask([](TTask& t) {
    for (auto [name, cid] : {std::pair{"a.txt", ""}, {"photo.png", "cid:p1"}, {"", "cid:p2"}}) {
      TAttachment& a = t.Attachments().AddNew();
      a.SetFileName(name);
      a.SetCID(cid);
    }
  });
  TTaskList list(FDB);
  list.Load(std::to_string(id));
  std::string names = list.Get(0).AttachmentNames();
  // The part with only an identifier is left out; the order of the two named parts is not fixed.
  EXPECT_TRUE(names == "a.txt, photo.png" || names == "photo.png, a.txt") << names;
}

TEST_P(AttachmentTest, MembersOfASeriesShareTheMastersAttachments) {
  int64_t master = StoreTask([](TTask& t) {
    // The task is made its own parent, as the master of its series.
    t.SetidParent(t.idItem());
    t.Attachments().AddNew().SetFileName("agenda.txt");
  });
  TTaskList list(FDB);
  TTask& member = list.AddNew();
  member.SetidParent(master);
  // The member's attachment list is keyed by the master's id, so it shows the master's
  // attachments.
  EXPECT_EQ(member.Attachments().idParent(), master);
  EXPECT_EQ(member.AttachmentNames(), "agenda.txt");
}

TEST_P(AttachmentTest, AWriteThatTouchesNoRowIsAnError) {
  // A row whose owner the user cannot see: the edit view hides it.
  TAttachmentList list(FDB, 0);
  TAttachment& a = list.AddNew();
  FDB.StartTransaction(1);
  // The row goes in directly under a new task id that no stored task has, so the view hides it,
  // and the later update and delete touch no row.
  TSQL& q = FDB.PrepareWriteSQL(1, "insert into Attachments (idAttachment,idParent,FileName,Size) values(:P0,:P1,:P2,0)");
  q.Params(0).SetInt64(a.idAttachment());
  q.Params(1).SetInt64(NewItemID(itTask));
  q.Params(2).SetBytes("hidden.txt");
  q.ExecQuery();
  FDB.CommitTransaction(1);
  a.SetFileName("renamed.txt");
  // The rename's update changes no row and throws; the attachment stays modified, so a later store
  // can try again.
  EXPECT_THROW(a.Store(false), EQELMError);
  FDB.RollbackTransaction(1);
  EXPECT_TRUE(a.Modified()) << "still to be written";
  EXPECT_THROW(list.Delete(0, false), EQELMError);
  // Each refused write leaves transaction 1 to roll back.
  FDB.RollbackTransaction(1);
  // The hidden row is still there, untouched by both refused writes.
  EXPECT_EQ(Count("Attachments where idAttachment=" + std::to_string(a.idAttachment())), 1);
}

QELM_ALL_CIPHERS(AttachmentTest);

class AttachmentFileTest : public test::TItemsDBTest {};

// Saving into a folder keeps only the last part of the name, split at / and \, and drops the tab.
// A name stored with its identifier, the name .., and a missing name are all refused.
TEST_F(AttachmentFileTest, SavingUsesTheLastPartOfTheNameOnly) {
  TTaskList tasks(FDB);
  TTask& t = tasks.AddNew();
  t.SetTitle("files");
  t.SetStartTime(EncodeDateTime(2025, 5, 1, 9, 0));
  t.SetEndTime(EncodeDateTime(2025, 5, 1, 10, 0));
  TAttachmentList& list = t.Attachments();
  for (const char* name : {"../../escape.txt", "C:\\Users\\x\\report.pdf", "/etc/passwd", "tab\tname.txt",
                           "cid:p1|shown.png", ".."})
    list.AddNew().SetFileName(name);
  // Data is loaded for the six named items only; the identifier-only part is added after this
  // loop.
  for (int i = 0; i < list.Count(); ++i) list[i].LoadData("bytes " + std::to_string(i));
  list.AddNew().SetCID("cid:p2");
  tasks.Store(false);

  std::string folder = FDir.File("out") + "/";
  std::filesystem::create_directories(folder);
  list[0].StoreToFile(folder);
  list[1].StoreToFile(folder);
  list[2].StoreToFile(folder);
  list[3].StoreToFile(folder);
  EXPECT_EQ(ReadFile(folder + "escape.txt"), "bytes 0");
  EXPECT_EQ(ReadFile(folder + "report.pdf"), "bytes 1");
  EXPECT_EQ(ReadFile(folder + "passwd"), "bytes 2");
  EXPECT_EQ(ReadFile(folder + "tabname.txt"), "bytes 3");
  EXPECT_THROW(list[4].StoreToFile(folder), EQELMError) << "a name stored with its content identifier";
  EXPECT_THROW(list[5].StoreToFile(folder), EQELMError);
  EXPECT_THROW(list[6].StoreToFile(folder), EQELMError);
  // A full path is the caller's choice.
  list[1].StoreToFile(folder + "chosen.bin");
  EXPECT_EQ(ReadFile(folder + "chosen.bin"), "bytes 1");

  // Read from the database when not in memory; a row that is gone is an
  // error and leaves no file behind.
  TAttachmentList stored(FDB, t.idItem());
  stored.Load(false);
  int i = stored.IndexOfItem("../../escape.txt");
  ASSERT_GE(i, 0);
  // The row is deleted directly, so the list's later read finds nothing.
  FDB.ExecWriteSQL(1, "delete from Attachments where idAttachment=:P0", stored[i].idAttachment(), false);
  std::filesystem::remove(folder + "escape.txt");
  EXPECT_THROW(stored[i].StoreToFile(folder), EQELMError);
  // escape.txt, report.pdf, passwd, tabname.txt and chosen.bin were written, and escape.txt was
  // then removed: four entries, none of them left by the failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
  EXPECT_FALSE(std::filesystem::exists(folder + "escape.txt"));
}

// The invite and cancel tests need a calendar file extension, whose case is ignored, a matching
// METHOD line and a matching ATTENDEE address; _any_ matches any attendee, while a blank or empty
// address matches none.
TEST_F(AttachmentFileTest, CalendarMessages) {
  TAttachmentList list(FDB, 0);
  auto make = [&](const std::string& name, const std::string& body) -> TAttachment& {
    TAttachment& a = list.AddNew();
    a.SetFileName(name);
    a.LoadData(body);
    return a;
  };
  TAttachment& invite = make("invite.ics",
                             "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nATTENDEE;CN=Ann:mailto:ANN@exa\r\n"
                             " mple.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  TAttachment& cancel = make("x.VCS", "METHOD:CANCEL\nATTENDEE:mailto:bob@example.org\n");
  TAttachment& reply = make("r.ical", "METHOD:REPLY\r\nATTENDEE;PARTSTAT=ACCEPTED:MAILTO:Carl@Example.org \r\n");
  TAttachment& twoReplies =
      make("r2.ics", "METHOD:REPLY\r\nATTENDEE:mailto:a@example.org\r\nATTENDEE:mailto:b@example.org\r\n");
  TAttachment& notCalendar = make("invite.txt", "METHOD:REQUEST\r\nATTENDEE:mailto:ann@example.org\r\n");

  EXPECT_TRUE(invite.IsInviteFor("ann@example.org")) << "folded lines are joined";
  EXPECT_TRUE(invite.IsInviteFor("_any_"));
  EXPECT_FALSE(invite.IsInviteFor("bob@example.org"));
  EXPECT_FALSE(invite.IsInviteFor("  "));
  EXPECT_TRUE(cancel.IsCancelFor("bob@example.org"));
  EXPECT_FALSE(cancel.IsCancelFor(""));
  EXPECT_FALSE(cancel.IsInviteFor("bob@example.org"));
  EXPECT_TRUE(reply.IsReply());
  // The reply attendee comes back lowercased without its trailing space; a reply naming two
  // attendees gives an empty string.
  EXPECT_EQ(reply.ReplyAttendee(), "carl@example.org");
  EXPECT_TRUE(twoReplies.IsReply());
  EXPECT_EQ(twoReplies.ReplyAttendee(), "");
  EXPECT_FALSE(notCalendar.IsInviteFor("ann@example.org"));
  // Each list search returns the one attachment that passes the matching test.
  EXPECT_EQ(list.GetInviteFor("ann@example.org"), &invite);
  EXPECT_EQ(list.GetCancelFor("bob@example.org"), &cancel);
  EXPECT_EQ(list.GetReply(), &reply);
}

}  // namespace
}  // namespace qelm
