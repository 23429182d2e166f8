// `qelmarch archive --kinds mail`: the question about server-synchronised
// folders answered with --yes, with --no and not at all, and the program
// killed at many points of a mail run and run again.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/runprogram.h"
#include "db/fault.h"
#include "env/langstr.h"
#include "sync/mailarchfixture.h"

namespace qelm::test {
namespace {

TDateTime gCutOff = 0;

class ArchiveMailCommandTest : public CommandLineTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string()));
    FTemplates = new TTempDir();
    MakeMailSource(FTemplates->File("source.qelm"), 12, 5);
    MakeFreshDatabase(FTemplates->File("archive.qelm"));
    WithoutForcedWrites(FTemplates->File("source.qelm"));
    WithoutForcedWrites(FTemplates->File("archive.qelm"));
    TDatabase db;
    ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
    gCutOff = MailCutOff(db);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    CommandLineTest::SetUp();
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  void Fresh(bool withArchive) {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    if (withArchive) std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  static std::unique_ptr<TDatabase> Open(const std::string& path) {
    auto db = std::make_unique<TDatabase>();
    EXPECT_TRUE(db->Open(path, "SYSDBA", "x", ""));
    return db;
  }
  TResult Archive(std::vector<std::string> extra) {
    std::vector<std::string> args{"archive", FSource,       FArchive, "--before", FormatDateTimeISO(gCutOff).substr(0, 10),
                                  "--kinds", "mail", "--no-compress"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static TTempDir* FTemplates;
  std::string FSource, FArchive;
};

TTempDir* ArchiveMailCommandTest::FTemplates = nullptr;

TEST_F(ArchiveMailCommandTest, TheQuestionAnsweredYesNoOrNotAtAll) {
  struct TCase {
    const char* Answer;  // nullptr: none
    bool Runs;
  };
  for (TCase c : {TCase{"--yes", true}, TCase{"--no", false}, TCase{nullptr, false}}) {
    SCOPED_TRACE(c.Answer ? c.Answer : "no answer");
    // A run that goes ahead finds its archive (making one takes long); one
    // that stops must not make it.
    Fresh(c.Runs);
    const int64_t before = Open(FSource)->ReadFieldAsInt64("select count(*) from MessageView");
    TResult r = Archive(c.Answer ? std::vector<std::string>{c.Answer} : std::vector<std::string>{});
    const int64_t after = Open(FSource)->ReadFieldAsInt64("select count(*) from MessageView");
    if (c.Runs) {
      EXPECT_EQ(r.Code, kExitOK) << r.Err;
      EXPECT_TRUE(std::filesystem::exists(FArchive));
      EXPECT_LT(after, before);
    } else {
      EXPECT_NE(r.Code, kExitOK);
      EXPECT_NE(r.Err.find("--yes"), std::string::npos) << r.Err;
      EXPECT_FALSE(std::filesystem::exists(FArchive));
      EXPECT_EQ(after, before);
    }
  }
}

// The program ends itself at its nth database call (as if killed there);
// run again, the files hold every old message once in the archive and
// nothing old in the source.
TEST_F(ArchiveMailCommandTest, KilledAtAnyPointThenRunAgain) {
  Fresh(true);
  const TArchiveOptions options = MailOptions(gCutOff);
  auto before = MailSignatures(*Open(FSource), options);
  auto run = [&](long endAt, bool count) {
    FEnv["QELM_FAULT_EXIT_AT"] = endAt > 0 ? std::to_string(endAt) : "";
    FEnv["QELM_FAULT_COUNT_FILE"] = count ? FDir.File("calls.txt") : "";
    TResult r = Archive({"--quiet", "--yes"});
    FEnv["QELM_FAULT_EXIT_AT"] = "";
    FEnv["QELM_FAULT_COUNT_FILE"] = "";
    return r;
  };
  ASSERT_EQ(run(0, true).Code, kExitOK);
  const long calls = std::stol(ReadAll(FDir.File("calls.txt")));
  ASSERT_GT(calls, 50);
  for (long n = 2; n < calls; n += std::max(1L, calls / 12)) {
    SCOPED_TRACE("ended at call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh(true);
    TResult first = run(n, false);
    ASSERT_EQ(first.Code, TFaultInjection::kExitCode) << first.Err;
    TResult second = run(0, false);
    ASSERT_EQ(second.Code, kExitOK) << second.Err;
    auto s = Open(FSource);
    auto a = Open(FArchive);
    ExpectMailArchivedIn(before, *s, *a, options);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm::test
