// Interrupted archive runs of mail: every database call of a run made to
// fail in turn, and Cancel pressed at every point where the run polls it;
// after each interruption a second run must leave every old message in the
// archive exactly once, byte for byte, nothing old in the source, and no
// account, folder or mapping record twice.
#include <gtest/gtest.h>

#include "archiveloop.h"
#include "mailarchfixture.h"

namespace qelm {
namespace {

class ArchiveMailFaultTest : public test::TArchiveLoopTest<ArchiveMailFaultTest> {
 protected:
  static void SetUpTestSuite() {
    MakeTemplates([](const std::string& source, const std::string&) {
      test::MakeMailSource(source, 12, 11);
      TDatabase db;
      ASSERT_TRUE(db.Open(source, "SYSDBA", "x", ""));
      FCutOff = test::MailCutOff(db);
    });
  }
  void SetUp() override { FOptions = test::MailOptions(FCutOff); }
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
  test::TArchiveChecks Checks(const std::vector<test::TMailSig>& before) {
    test::TArchiveChecks checks;
    checks.Kind = itMessage;
    checks.RunName = "a mail run";
    // Every call of the start and of the end (the removal), every third one
    // in between: neighbouring calls are mostly the same loop's.
    checks.NextCall = [](int n, int calls) {
      do ++n;
      while (n > 30 && n < calls - 30 && n % 3 != 0);
      return n;
    };
    checks.AfterFailedRun = [](const TArchiveReport& report, bool fired, TDatabase&, TDatabase&) {
      // A failed mail step removed nothing.
      if (fired) {
        EXPECT_EQ(report.MailArchived(), 0);
      }
    };
    checks.AfterCompleted = [this, &before](TDatabase& s, TDatabase& a) { Expect(before, s, a); };
    return checks;
  }

  static TDateTime FCutOff;
};

TDateTime ArchiveMailFaultTest::FCutOff = 0;

TEST_F(ArchiveMailFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  const auto before = test::MailSignatures(*Open(FSource), FOptions);
  int old = 0;
  for (const auto& m : before) old += m.old;
  ASSERT_GT(old, 2);
  FailAtEveryCall(Checks(before));
}

TEST_F(ArchiveMailFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  const auto before = test::MailSignatures(*Open(FSource), FOptions);
  CancelAtEveryEvent(Checks(before));
}

}  // namespace
}  // namespace qelm
