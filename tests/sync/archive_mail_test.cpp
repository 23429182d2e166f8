// Mail in the archive run, on generated sources with the sample's mail
// set-up and real messages from the corpora: each action, a second run, the
// set-up records in the archive, the attachments of identities, unreadable
// content, and enciphered files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "archivefixture.h"
#include "attachfixture.h"
#include "mail/mailidentity.h"
#include "mail/mailrule.h"
#include "mailarchfixture.h"
#include "sync/mail.h"

namespace qelm {
namespace {

using test::MailOptions;
using test::MailSignatures;
using test::TMailSig;

// The mail tables and the mapping records, row by row.
std::string DumpMail(TDatabase& db) {
  // Builds one text from every row of ten mail and mapping tables. Each field is written as its
  // bytes followed by "|", and rows are sorted within each table, so two dumps are equal only when
  // both files hold the same rows, whatever order the database returns them in.
  std::string out;
  for (const char* table : {"MailAccounts", "MailFolders", "MailIdentities", "MailSMTPServers", "MailRules",
                            "MailRuleConditions", "MailRuleActions", "Messages", "ReceivedMessages", "SyncInfo"}) {
    std::vector<std::string> rows;
    TSQL& q = db.ExecReadSQL(std::string("select * from ") + table);
    for (; !q.Eof(); q.Next()) {
      std::string row;
      // AsBytes keeps binary columns such as message bodies exact in the dump, where a text form
      // could change them.
      for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i).AsBytes() + "|";
      rows.push_back(row);
    }
    q.Close();
    std::sort(rows.begin(), rows.end());
    out += std::string(table) + ":\n";
    for (const auto& r : rows) out += r + "\n";
  }
  return out;
}

// Every test starts from its own copy of a mail source generated once for the suite, and from a
// new empty archive.
class ArchiveMailTest : public test::TArchiveTest {
 protected:
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    // The template is generated once into a suite-wide temporary directory. SetUp copies the file,
    // so no test sees rows another test changed.
    test::MakeMailSource(FTemplates->File("source.qelm"), 60, 7);
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    TDatabase db;
    ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
    // The cut-off is taken from the generated source and used by every test's options, so each
    // test splits old and young mail at the same point.
    FCutOff = test::MailCutOff(db);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    // A copy rather than the template, so a test may change or archive its source freely.
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    test::MakeFreshDatabase(FArchive);
  }

  static test::TTempDir* FTemplates;
  static TDateTime FCutOff;
  std::string FSource, FArchive;
};

test::TTempDir* ArchiveMailTest::FTemplates = nullptr;
TDateTime ArchiveMailTest::FCutOff = 0;

TEST_F(ArchiveMailTest, EveryOldMessageOnceByteForByteThenASecondRunCreatesNothing) {
  const TArchiveOptions options = MailOptions(FCutOff);
  std::vector<TMailSig> before = MailSignatures(*Open(FSource), options);
  // The part of place before the first '/' is the account's name; it is compared with account
  // names further down.
  int old = 0, withAttachments = 0;
  std::set<std::string> oldPlaces;
  for (const auto& m : before) {
    if (!m.old) continue;
    ++old;
    withAttachments += m.attachments;
    oldPlaces.insert(m.place.substr(0, m.place.find('/')));
  }
  // These assertions check that the fixture can show something: over five old messages, at least
  // one with attachments, young mail that must stay, and old mail in three or more accounts.
  ASSERT_GT(old, 5);
  ASSERT_GT(withAttachments, 0);
  ASSERT_LT(old, static_cast<int>(before.size()));
  ASSERT_GE(oldPlaces.size(), 3u) << "old mail in too few accounts";
  // Attachments are snapshotted before the run so that any lost one can be found afterwards.
  const auto attachments = test::AttachmentsOf(*Open(FSource), itMessage);

  TArchiveReport report = Archive(FSource, FArchive, options);
  const TKindReport& k = report.Kind(itMessage);
  EXPECT_TRUE(k.Done);
  // Copied and Removed both equal the old count: every old message is copied once and then
  // removed, and none is kept back for its attachments.
  EXPECT_EQ(k.Copied, old);
  EXPECT_EQ(k.Removed, old);
  EXPECT_EQ(k.Kept[krAttachments], 0);
  {
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectMailArchivedIn(before, *s, *a, options);
    test::ExpectNoAttachmentLost(attachments, *s, *a, itMessage, slMessages);

    // The set-up came along: the OAuth server with its login name, every
    // rule with its action texts, the identity of no account, the
    // received records of the paired accounts; no account fetches mail.
    TMailSMTPServerList servers(*a);
    servers.LoadAll();
    bool oauth = false;
    for (int i = 0; i < servers.Count(); ++i)
      oauth = oauth || (servers[i].Login() == "XOAUTH2" && servers[i].StoredLogin().rfind("XOA2_", 0) == 0);
    EXPECT_TRUE(oauth);
    // Each rule is rendered as its name, conditions and actions. A multiset keeps duplicates, so
    // equal sets mean every rule arrived once with its texts.
    auto rules = [](TDatabase& db) {
      TMailRuleList list(db);
      list.LoadAll();
      list.LoadCondActions();
      std::multiset<std::string> out;
      for (int i = 0; i < list.Count(); ++i) {
        std::string r = list[i].Name();
        for (auto& c : list[i].Conditions()) r += "|c" + std::to_string(c.Field) + ":" + c.Text;
        for (auto& x : list[i].Actions()) r += "|a" + std::to_string(x.Action) + ":" + x.Text;
        out.insert(r);
      }
      return out;
    };
    EXPECT_EQ(rules(*a), rules(*s));
    // Without this check, two empty rule sets would also pass the comparison above.
    EXPECT_FALSE(rules(*a).empty());
    TMailIdentityList ids(*a, 0);
    ids.LoadAll();
    bool loose = false;
    for (int i = 0; i < ids.Count(); ++i) loose = loose || ids[i].idAccount() == 0;
    EXPECT_TRUE(loose);
    TMailAccountList accounts(*a);
    accounts.LoadAll();
    int received = 0;
    // No archived account checks at startup or on an interval. The received-message records summed
    // over all accounts must not be empty.
    for (int i = 0; i < accounts.Count(); ++i) {
      EXPECT_FALSE(accounts[i].CheckStartup()) << accounts[i].Name();
      EXPECT_EQ(accounts[i].CheckEvery(), 0);
      received += static_cast<int>(LoadReceivedMessages(*a, accounts[i].idAccount()).size());
    }
    EXPECT_GT(received, 0);
    EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from (select idDatabase,idRecord from SyncInfoView group by "
                                  "idDatabase,idRecord having count(*)>1)"),
              0);
  }

  // The second run must copy and remove nothing and leave every dumped row in both files as it
  // was.
  std::string sourceBefore = DumpMail(*Open(FSource)), archiveBefore = DumpMail(*Open(FArchive));
  TArchiveReport again = Archive(FSource, FArchive, options);
  EXPECT_EQ(again.Kind(itMessage).Copied, 0);
  EXPECT_EQ(again.Kind(itMessage).Removed, 0);
  EXPECT_EQ(DumpMail(*Open(FSource)), sourceBefore);
  EXPECT_EQ(DumpMail(*Open(FArchive)), archiveBefore);
}

TEST_F(ArchiveMailTest, TrashMovesIntoTheDeletedItemsFolderWithContentUntouched) {
  const TArchiveOptions options = MailOptions(FCutOff, aaTrash);
  // Each message maps to its account's deleted-items folder, or to 0 when DeletedItemsFolder gives
  // none.
  std::map<int64_t, int32_t> target;  // message: its deleted-items folder
  std::vector<TMailSig> before;
  {
    auto s = Open(FSource);
    before = MailSignatures(*s, options);
    TMailAccountList accounts(*s);
    accounts.LoadAll();
    accounts.LoadFolders();
    TMessageList messages(*s);
    messages.LoadAll();
    for (int i = 0; i < messages.Count(); ++i) target[messages[i].idItem()] = accounts.DeletedItemsFolder(messages[i].idAccount());
  }
  int moves = 0, alreadyThere = 0;
  // Only old messages with a target folder count. One already in that folder, for example folder 9
  // with target 9, counts as already there and not as a move.
  for (const auto& m : before)
    if (m.old && target[m.id] != 0) (m.folder == target[m.id] ? alreadyThere : moves)++;
  ASSERT_GT(moves, 5);

  // An empty archive path: the trash action copies nothing, so it needs no archive.
  TArchiveReport report = Archive(FSource, "", options);
  EXPECT_EQ(report.Kind(itMessage).Removed, moves);
  auto after = MailSignatures(*Open(FSource), options);
  // Trash only moves messages, so the number of messages stays the same.
  ASSERT_EQ(after.size(), before.size());
  std::map<int64_t, const TMailSig*> byId;
  for (const auto& m : before) byId[m.id] = &m;
  for (const auto& m : after) {
    const TMailSig& b = *byId.at(m.id);
    // Old messages with a target are expected in it; every other message keeps its folder, and
    // headers and body keep their bytes.
    EXPECT_EQ(m.folder, b.old && target[m.id] != 0 ? target[m.id] : b.folder) << m.id;
    EXPECT_EQ(m.rawHeaders, b.rawHeaders);
    EXPECT_EQ(m.rawBody, b.rawBody);
  }
  // A second run finds the old messages already in their folders and moves none.
  EXPECT_EQ(Archive(FSource, "", options).Kind(itMessage).Removed, 0);
}

TEST_F(ArchiveMailTest, DeleteRemovesEveryOldMessageForGood) {
  const TArchiveOptions options = MailOptions(FCutOff, aaDelete);
  auto before = MailSignatures(*Open(FSource), options);
  int old = 0;
  for (const auto& m : before) old += m.old;
  TArchiveReport report = Archive(FSource, "", options);
  // Delete removes every old message, so exactly the young ones remain.
  EXPECT_EQ(report.Kind(itMessage).Removed, old);
  auto after = MailSignatures(*Open(FSource), options);
  EXPECT_EQ(static_cast<int>(after.size()), static_cast<int>(before.size()) - old);
  for (const auto& m : after) EXPECT_FALSE(m.old);
}

TEST_F(ArchiveMailTest, UnreadableContentIsNeitherCopiedNorRemoved) {
  const TArchiveOptions options = MailOptions(FCutOff);
  int64_t broken = 0;
  {
    auto s = Open(FSource);
    for (const auto& m : MailSignatures(*s, options))
      if (m.old && !m.attachments) broken = m.id;
    ASSERT_NE(broken, 0);
    s->StartTransaction(1);
    TSQL& q = s->PrepareWriteSQL(1, "update Messages set Body=:P0 where idMessage=:P1");
    // A body that cannot be read as a zlib stream makes this one message unreadable.
    q.Params(0).SetBlob(std::string("not a zlib stream"));
    q.Params(1).SetInt64(broken);
    q.ExecQuery();
    s->CommitTransaction(1);
  }
  TArchiveReport report = Archive(FSource, FArchive, options);
  // The run counts that message as kept, still completes, and leaves it in the source. The other
  // old messages are copied and removed in equal numbers.
  EXPECT_EQ(report.Kind(itMessage).Kept[krUnreadable], 1);
  EXPECT_TRUE(report.Kind(itMessage).Done);
  EXPECT_EQ(Count(FSource, "select count(*) from MessageView where idMessage=" + std::to_string(broken)), 1);
  EXPECT_GT(report.Kind(itMessage).Copied, 0);
  EXPECT_EQ(report.Kind(itMessage).Copied, report.Kind(itMessage).Removed);
}

// Content travels as the text it is, whichever side enciphers it.
TEST_F(ArchiveMailTest, PlainIntoEncipheredAndBack) {
  const TArchiveOptions options = MailOptions(FCutOff);
  {
    TDatabase a;
    ASSERT_TRUE(a.Open(FArchive, "SYSDBA", "x", ""));
    // The archive gets a password before the run, so the archive side is enciphered.
    ASSERT_TRUE(a.ChangePassword("archive-secret", 0));
  }
  auto before = MailSignatures(*Open(FSource), options);
  TArchiveReport report;
  {
    auto s = Open(FSource);
    auto a = Open(FArchive, "archive-secret");
    RunArchive(*s, a.get(), options, report);
    test::ExpectMailArchivedIn(before, *s, *a, options);
  }
  // Back: the enciphered archive is the source of a plain one.
  const std::string plain = FDir.File("plain.qelm");
  test::MakeFreshDatabase(plain);
  // A cut-off 3650 days after the sample's today makes every message in the archive old, so all of
  // them travel into the plain file.
  const TArchiveOptions all = MailOptions(test::SampleToday() + 3650);
  std::vector<TMailSig> copies;
  {
    auto a = Open(FArchive, "archive-secret");
    // The archive's messages are snapshotted before the run back out of it.
    copies = MailSignatures(*a, all);
    auto p = Open(plain);
    TArchiveReport back;
    RunArchive(*a, p.get(), all, back);
    test::ExpectMailArchivedIn(copies, *a, *p, all);
  }
}

// Identities have no age: their attachments (the images of a signature)
// follow the archive copy of the identity at every run, one copy each, and
// stay with the identity in the source. Both kinds of identity the run
// brings: one of no account and one of an account that holds old mail.
TEST_F(ArchiveMailTest, IdentityAttachmentsReachTheArchiveOnceAndLaterChangesFollow) {
  const TArchiveOptions options = MailOptions(FCutOff);
  struct TCase {
    const char* what = "";
    int32_t identity = 0;
    std::string name, bytes, changed;
    int64_t idSource = 0;
  };
  std::vector<TCase> cases(2);
  cases[0].what = "identity of no account";
  cases[1].what = "identity of an account with old mail";
  {
    auto s = Open(FSource);
    std::set<std::string> oldAccounts;
    for (const auto& m : MailSignatures(*s, options))
      if (m.old) oldAccounts.insert(m.place.substr(0, m.place.find('/')));
    TMailAccountList accounts(*s);
    accounts.LoadAll();
    TMailIdentityList ids(*s, 0);
    ids.LoadAll();
    // The first identity of no account and the first identity whose account has old mail are
    // picked.
    for (int i = 0; i < ids.Count(); ++i) {
      const int32_t account = ids[i].idAccount();
      TMailAccount* owner = account == 0 ? nullptr : accounts.FindAccount(account);
      if (account == 0 && cases[0].identity == 0) cases[0].identity = ids[i].idIdentity();
      if (owner && oldAccounts.count(owner->Name()) && cases[1].identity == 0) cases[1].identity = ids[i].idIdentity();
    }
    unsigned seed = 21;
    for (auto& c : cases) {
      ASSERT_NE(c.identity, 0) << c.what;
      c.name = "signature-" + std::to_string(seed) + ".png";
      // Large, incompressible, with NUL bytes where a text copy would stop.
      c.bytes = std::string("sig\0nature", 10) + test::AttachmentBytes(300 * 1024, seed);
      c.changed = std::string("\0v2", 3) + test::AttachmentBytes(310 * 1024, seed + 100);
      // The source attachment's id is kept to find and change it later.
      c.idSource = test::AddAttachment(*s, c.identity, c.name, c.bytes, EncodeDate(2020, 5, 1));
      ++seed;
    }
  }

  // The one archive attachment under the counterpart of c's identity with
  // c's name; with the source attachment still there with want.
  auto expectCopied = [&](const TCase& c, const std::string& want) -> int64_t {
    auto s = Open(FSource);
    auto a = Open(FArchive);
    auto idMap = LoadSyncInfoList(slIdentities, *s, *a);
    const int64_t counterpart = idMap->ToRecord(c.identity);
    EXPECT_NE(counterpart, 0) << c.what;
    int64_t copy = 0;
    int copies = 0;
    for (const auto& t : test::AttachmentsOf(*a, itMailIdentity))
      if (t.owner == counterpart && t.name == c.name) {
        ++copies;
        copy = t.id;
        // Comparing with == in EXPECT_TRUE keeps the large blobs out of a failure message, which
        // prints their sizes instead.
        EXPECT_TRUE(t.data == want) << c.what << ": " << t.data.size() << " bytes, not " << want.size();
        EXPECT_EQ(t.size, static_cast<int32_t>(want.size())) << c.what;
      }
    EXPECT_EQ(copies, 1) << c.what;
    auto inSource = test::StoredAttachment(*s, c.idSource);
    EXPECT_TRUE(inSource && inSource->owner == c.identity && inSource->data == want) << c.what;
    return copy;
  };

  Archive(FSource, FArchive, options);
  std::vector<int64_t> firstCopies;
  for (const auto& c : cases) firstCopies.push_back(expectCopied(c, c.bytes));

  // Sorting by id lets two snapshots be compared element by element.
  auto byId = [](std::vector<test::TAttachmentSnap> v) {
    std::sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    return v;
  };
  const auto archiveAtts = byId(test::AttachmentsOf(*Open(FArchive), itMailIdentity));
  const std::string sourceBefore = DumpMail(*Open(FSource)), archiveBefore = DumpMail(*Open(FArchive));
  // A second run with nothing changed must keep the same attachment ids and bytes and every dumped
  // row.
  Archive(FSource, FArchive, options);
  for (const auto& c : cases) expectCopied(c, c.bytes);
  auto archiveAttsAgain = byId(test::AttachmentsOf(*Open(FArchive), itMailIdentity));
  ASSERT_EQ(archiveAttsAgain.size(), archiveAtts.size());
  for (size_t i = 0; i < archiveAtts.size(); ++i) {
    EXPECT_EQ(archiveAttsAgain[i].id, archiveAtts[i].id);
    EXPECT_TRUE(archiveAttsAgain[i].data == archiveAtts[i].data) << archiveAtts[i].name;
  }
  // The pairs (in SyncInfo) and every mail record as they were.
  EXPECT_EQ(DumpMail(*Open(FSource)), sourceBefore);
  EXPECT_EQ(DumpMail(*Open(FArchive)), archiveBefore);

  // A later change in the source reaches the copy made before.
  {
    auto s = Open(FSource);
    for (const auto& c : cases) {
      TAttachmentList list(*s, 0);
      list.LoadIDs(std::to_string(c.idSource));
      ASSERT_EQ(list.Count(), 1);
      list[0].LoadData(c.changed);
      // The change is stored with a last-changed date later than the attachment's first one.
      list[0].SetLastChanged(EncodeDate(2025, 2, 1));
      list[0].Store(false);
    }
  }
  Archive(FSource, FArchive, options);
  // The changed bytes reach the copy made by the first run under the same id, not as a second
  // copy.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(expectCopied(cases[i], cases[i].changed), firstCopies[i]);
}

// A dry run writes no row on either side and reports what the real run
// then does.
TEST_F(ArchiveMailTest, ADryRunWritesNothingAndForetellsTheRun) {
  TArchiveOptions options = MailOptions(FCutOff);
  const std::string source = DumpMail(*Open(FSource)), archive = DumpMail(*Open(FArchive));
  options.DryRun = true;
  // The dry run must leave both dumps unchanged, and its counts must match those of the real run
  // that follows.
  TArchiveReport dry = Archive(FSource, FArchive, options);
  EXPECT_EQ(DumpMail(*Open(FSource)), source);
  EXPECT_EQ(DumpMail(*Open(FArchive)), archive);
  options.DryRun = false;
  TArchiveReport real = Archive(FSource, FArchive, options);
  EXPECT_GT(real.Kind(itMessage).Copied, 0);
  EXPECT_EQ(dry.Kind(itMessage).Copied, real.Kind(itMessage).Copied);
  EXPECT_EQ(dry.Kind(itMessage).Removed, real.Kind(itMessage).Removed);
  EXPECT_EQ(dry.Kind(itMessage).Kept, real.Kind(itMessage).Kept);
}

}  // namespace
}  // namespace qelm
