// Interrupted archive runs of mail: every database call of a run made to
// fail in turn, and Cancel pressed at every point where the run polls it;
// after each interruption a second run must leave every old message in the
// archive exactly once, byte for byte, nothing old in the source, and no
// account, folder or mapping record twice.
#include <gtest/gtest.h>

#include <climits>

#include "base/errors.h"
#include "db/fault.h"
#include "env/status.h"
#include "mailarchfixture.h"

namespace qelm {
namespace {

class ArchiveMailFaultTest : public test::TArchiveTest {
 protected:
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    test::MakeMailSource(FTemplates->File("source.qelm"), 12, 11);
    test::MakeFreshDatabase(FTemplates->File("archive.qelm"));
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    test::WithoutForcedWrites(FTemplates->File("archive.qelm"));
    TDatabase db;
    ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
    FCutOff = test::MailCutOff(db);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    FOptions = test::MailOptions(FCutOff);
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  void Expect(const std::vector<test::TMailSig>& before, TDatabase& s, TDatabase& a) {
    test::ExpectMailArchivedIn(before, s, a, FOptions);
    for (const char* sql :
         {"select count(*) from (select Name from MailAccounts where idAccount<>1 group by Name having count(*)>1)",
          "select count(*) from (select idAccount,idParent,Name from MailFolders where Name<>'' group by "
          "idAccount,idParent,Name having count(*)>1)",
          "select count(*) from (select UserName,Email from MailIdentities group by UserName,Email having "
          "count(*)>1)",
          "select count(*) from (select Name from MailRules group by Name having count(*)>1)",
          "select count(*) from (select idDatabase,idRecord from SyncInfoView group by idDatabase,idRecord having "
          "count(*)>1)"})
      EXPECT_EQ(a.ReadFieldAsInt64(sql), 0) << sql;
  }

  static test::TTempDir* FTemplates;
  static TDateTime FCutOff;
  std::string FSource, FArchive;
  TArchiveOptions FOptions;
};

test::TTempDir* ArchiveMailFaultTest::FTemplates = nullptr;
TDateTime ArchiveMailFaultTest::FCutOff = 0;

TEST_F(ArchiveMailFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  auto before = test::MailSignatures(*Open(FSource), FOptions);
  int old = 0;
  for (const auto& m : before) old += m.old;
  ASSERT_GT(old, 2);
  int calls;
  {
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(INT_MAX, fkAll);
    RunArchive(*s, a.get(), FOptions, report);
    calls = TFaultInjection::Count();
    TFaultInjection::Disarm();
  }
  ASSERT_GT(calls, 50);
  std::printf("a mail run makes %d database calls\n", calls);
  // Every call of the start and of the end (the removal), every third one
  // in between: neighbouring calls are mostly the same loop's.
  for (int n = 1; n <= calls; ++n) {
    if (n > 30 && n < calls - 30 && n % 3 != 0) continue;
    SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh();
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(n, fkAll);
    try {
      RunArchive(*s, a.get(), FOptions, report);
    } catch (const EDatabaseError&) {
    }
    const bool fired = TFaultInjection::Fired();
    TFaultInjection::Disarm();
    EXPECT_TRUE(fired);
    // A failed mail step removed nothing.
    if (fired) {
      EXPECT_EQ(report.MailArchived(), 0);
    }
    TArchiveReport again;
    RunArchive(*s, a.get(), FOptions, again);
    Expect(before, *s, *a);
    if (HasFailure()) break;
  }
}

TEST_F(ArchiveMailFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  auto before = test::MailSignatures(*Open(FSource), FOptions);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("cancel at event " + std::to_string(n));
    Fresh();
    FFront.Clear();
    FFront.PressCancelAtEvent(n);
    TArchiveReport report;
    {
      StatusShow("", 0, true);
      TStatusCloser close;
      report = Archive(FSource, FArchive, FOptions);
    }
    FFront.PressCancelAtEvent(0);
    if (!report.Cancelled) {
      ASSERT_GT(n, 5);
      break;
    }
    if (!report.Kind(itMessage).Done) {
      EXPECT_EQ(report.MailArchived(), 0);
    }
    Archive(FSource, FArchive, FOptions);
    auto s = Open(FSource);
    auto a = Open(FArchive);
    Expect(before, *s, *a);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm
