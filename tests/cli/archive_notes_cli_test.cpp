// `qelmarch archive --kinds notes`: a whole run with its report, and the
// program killed at many points of a run and run again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/runprogram.h"
#include "db/fault.h"
#include "env/langstr.h"
#include "sync/notefixture.h"

namespace qelm::test {
namespace {

// Days back from SampleToday(); the same cut-off feeds both the --before argument and NoteOptions,
// so the command and the checks agree on which notes are old.
constexpr double kBack = 300;

class ArchiveNotesCommandTest : public CommandLineTest {
 protected:
  // The templates are built once for the whole suite and only copied for each test, so every test
  // starts from the same files without rebuilding them.
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string()));
    FTemplates = new TTempDir();
    MakeSampleSource(FTemplates->File("source.qelm"), SmallNoteSample(10, 8));
    MakeFreshDatabase(FTemplates->File("archive.qelm"));
    WithoutForcedWrites(FTemplates->File("source.qelm"));
    WithoutForcedWrites(FTemplates->File("archive.qelm"));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    CommandLineTest::SetUp();
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    // Each test begins with a fresh source and an empty archive already in place.
    Fresh(true);
  }
  // The old files are removed first because std::filesystem::copy_file with default options fails
  // when the target already exists.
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
    // Only the date part of the ISO text, its first 10 characters, is passed to --before.
    std::vector<std::string> args{"archive", FSource, FArchive, "--before",
                                  FormatDateTimeISO(SampleToday() - kBack).substr(0, 10), "--kinds", "notes"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static TTempDir* FTemplates;
  std::string FSource, FArchive;
  // FFront is declared before FInstall, so it is built before and destroyed after the scope that
  // installs it.
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TTempDir* ArchiveNotesCommandTest::FTemplates = nullptr;

TEST_F(ArchiveNotesCommandTest, ArchivesNotesAndReportsThem) {
  const TArchiveOptions options = NoteOptions(SampleToday() - kBack);
  auto before = NotesBefore(*Open(FSource), options);
  int leaving = 0;
  for (const auto& n : before.notes) leaving += Leaves(n);
  ASSERT_GT(leaving, 0);
  // The dry run must predict the same count and leave the files as they were, or the real run
  // below could not remove the same notes.
  TResult dry = Archive({"--dry-run", "--json"});
  ASSERT_EQ(dry.Code, kExitOK) << dry.Err;
  EXPECT_EQ(nlohmann::json::parse(dry.Out)["kinds"]["notes"]["removed"], leaving);
  TResult r = Archive({"--json"});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["kinds"]["notes"]["removed"], leaving);
  // Every note removed from the source must also have been copied, so none is lost between the two
  // files.
  EXPECT_EQ(report["kinds"]["notes"]["copied"], leaving);
  auto s = Open(FSource);
  auto a = Open(FArchive);
  ExpectNotesArchivedIn(before, *s, *a, options);
}

// The program ends itself at its nth database call (as if killed there)
// and is run again with the same arguments: every old note is then in the
// archive exactly once with its tabs, nothing old in the source, no child
// lost, whatever n was.
TEST_F(ArchiveNotesCommandTest, KilledAtAnyPointThenRunAgain) {
  const TArchiveOptions options = NoteOptions(SampleToday() - kBack);
  auto before = NotesBefore(*Open(FSource), options);
  auto run = [&](long endAt, bool count) {
    FEnv["QELM_FAULT_EXIT_AT"] = endAt > 0 ? std::to_string(endAt) : "";
    FEnv["QELM_FAULT_COUNT_FILE"] = count ? FDir.File("calls.txt") : "";
    TResult r = Archive({"--quiet"});
    FEnv["QELM_FAULT_EXIT_AT"] = "";
    FEnv["QELM_FAULT_COUNT_FILE"] = "";
    return r;
  };
  Fresh(true);
  // A run without a fault counts its database calls into calls.txt; that total bounds the points
  // tried below.
  ASSERT_EQ(run(0, true).Code, kExitOK);
  const long calls = std::stol(ReadAll(FDir.File("calls.txt")));
  std::vector<long> points;
  // There are about 24 evenly spaced points from call 1. For example, 240 calls give a step of 10:
  // 1, 11, …, 231. The total itself is appended so the last call is tried too. Fewer than 24 calls
  // give a step of 1.
  for (long n = 1; n < calls; n += std::max(1L, calls / 24)) points.push_back(n);
  points.push_back(calls);
  for (long n : points) {
    SCOPED_TRACE("ended at call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh(true);
    TResult first = run(n, false);
    // The fault exit code shows the first run really stopped at call n, not before and not after.
    ASSERT_EQ(first.Code, TFaultInjection::kExitCode) << first.Err;
    TResult second = run(0, false);
    ASSERT_EQ(second.Code, kExitOK) << second.Err;
    auto s = Open(FSource);
    auto a = Open(FArchive);
    ExpectNotesArchivedIn(before, *s, *a, options);
    // The loop stops at the first failing point, so one fault does not repeat its messages for
    // every later n.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm::test
