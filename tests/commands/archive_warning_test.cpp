// The archive command's question before mail leaves folders that a mail
// server keeps in step: asked only when such folders exist and mail goes
// into an archive; any answer but Yes stops the command before anything is
// written, the archive not even made.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/archive.h"
#include "env/front.h"
#include "env/langstr.h"
#include "mail/mailaccount.h"
#include "sync/mailarchfixture.h"

namespace qelm {
namespace {

// Each test gets its own copy of a mail source that is built once for the suite, and a command
// that archives into a file in the test's directory without compressing the source.
class ArchiveWarningTest : public test::TArchiveTest {
 protected:
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    // The template is built once and copied in SetUp, so each test starts from the same source
    // even though some tests change it (Yes archives mail, the last test rewrites the accounts).
    FTemplates = new test::TTempDir();
    test::MakeMailSource(FTemplates->File("source.qelm"), 16, 3);
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
  }
  static void TearDownTestSuite() {
    // The suite owns FTemplates as a raw pointer; setting it back to null after the delete lets a
    // later setup start over.
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    // std::filesystem::copy_file fails when the target already exists, so this relies on each
    // test's FDir holding no source.qelm yet.
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    FCommand.Source = FSource;
    FCommand.Archive = FDir.File("archive.qelm");
    FCommand.Options = test::MailOptions(test::SampleToday());
    FCommand.Compress = false;
  }
  // The tests compare this count before and after a run: an unchanged count shows nothing left the
  // source, and a drop shows how much mail went.
  int64_t Messages() { return Count(FSource, "select count(*) from MessageView"); }

  static test::TTempDir* FTemplates;
  std::string FSource;
  TArchiveCommand FCommand;
};

test::TTempDir* ArchiveWarningTest::FTemplates = nullptr;

TEST_F(ArchiveWarningTest, TheSynchronisedFoldersAreListed) {
  auto db = Open(FSource);
  std::vector<std::string> folders = ServerSyncedFolders(*db);
  ASSERT_FALSE(folders.empty());
  // rfind with position 0 tests whether the name starts with the account's prefix.
  for (const std::string& f : folders) EXPECT_EQ(f.rfind("Work (IMAP)\\", 0), 0u) << f;
  EXPECT_NE(std::find(folders.begin(), folders.end(), "Work (IMAP)\\Projects\\2024"), folders.end());
}

TEST_F(ArchiveWarningTest, NoStopsBeforeAnythingIsWritten) {
  const int64_t before = Messages();
  // Only the first message box gets an answer here, and that answer is No.
  FFront.MessageAnswers = {kIdNo};
  TArchiveOutcome outcome;
  EXPECT_EQ(RunArchiveCommand(FCommand, outcome), TArchiveEnd::Declined);
  auto asked = FFront.CallsOf("message");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Caption, LangText(81));
  EXPECT_NE(asked[0].Text.find("Work (IMAP)"), std::string::npos);
  // The button bits are masked out of the flags, so only the offered buttons are compared with
  // Yes/No.
  EXPECT_EQ(asked[0].Flags & kMbButtonMask, kMbYesNo);
  EXPECT_FALSE(std::filesystem::exists(FCommand.Archive));
  EXPECT_EQ(Messages(), before);
}

TEST_F(ArchiveWarningTest, YesArchives) {
  // The archive is made in advance here, while the No test expects that no archive file is ever
  // created.
  test::MakeFreshDatabase(FCommand.Archive);
  const int64_t before = Messages();
  FFront.MessageAnswers = {kIdYes};
  TArchiveOutcome outcome;
  EXPECT_EQ(RunArchiveCommand(FCommand, outcome), TArchiveEnd::Done);
  EXPECT_EQ(FFront.Count("message"), 1);
  EXPECT_GT(outcome.Report.MailArchived(), 0);
  // The source lost exactly the mail that the report counts as archived.
  EXPECT_EQ(Messages(), before - outcome.Report.MailArchived());
}

// Not asked: without mail, without an archive, and without such folders.
TEST_F(ArchiveWarningTest, NotAskedWhereNothingLeavesThem) {
  test::MakeFreshDatabase(FCommand.Archive);
  // Every box would be answered No, so any question would end a run Declined instead of Done.
  FFront.DefaultAnswer = kIdNo;
  TArchiveOutcome outcome;
  TArchiveCommand tasks = FCommand;
  tasks.Options.ItemKinds = ItemTypeBit(itTask);
  EXPECT_EQ(RunArchiveCommand(tasks, outcome), TArchiveEnd::Done);
  TArchiveCommand trash = FCommand;
  trash.Options.Action = aaTrash;
  trash.Archive.clear();
  EXPECT_EQ(RunArchiveCommand(trash, outcome), TArchiveEnd::Done);
  EXPECT_EQ(FFront.Count("message"), 0);
  {
    auto db = Open(FSource);
    // With the incoming protocol of every account set to 0, the full mail command no longer meets
    // such folders and runs without asking.
    db->ExecWriteSQL(1, "update MailAccounts set InProtocol=0", false);
  }
  TArchiveOutcome last;
  EXPECT_EQ(RunArchiveCommand(FCommand, last), TArchiveEnd::Done);
  EXPECT_EQ(FFront.Count("message"), 0);
}

}  // namespace
}  // namespace qelm
