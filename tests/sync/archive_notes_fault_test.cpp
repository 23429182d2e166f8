// Interrupted note runs: every database call of a run made to fail in
// turn, and Cancel pressed at every point where a run polls it; after each
// interruption a second run with the same options must leave every old
// note (with its tabs) in the archive exactly once, nothing old in the
// source, no child lost and no tree left empty.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "base/errors.h"
#include "db/fault.h"
#include "env/status.h"
#include "notefixture.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveNotesFaultTest : public test::TArchiveTest {
 protected:
  // A few notes: nested, tabs with anchors, custom icons, trash.
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    MakeSource(FTemplates->File("source.qelm"), test::SmallNoteSample(10, 8));
    test::MakeFreshDatabase(FTemplates->File("archive.qelm"));
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    test::WithoutForcedWrites(FTemplates->File("archive.qelm"));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    FOptions = test::NoteOptions(SampleToday() - 300);
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  test::TNotesBefore Before() {
    Fresh();
    auto before = test::NotesBefore(*Open(FSource), FOptions);
    int leaving = 0, childStays = 0;
    std::map<int64_t, const test::TNoteSig*> byId;
    for (const auto& n : before.notes) byId[n.id] = &n;
    for (const auto& n : before.notes) {
      leaving += test::Leaves(n);
      auto p = byId.find(n.parent);
      childStays += !n.old && p != byId.end() && test::Leaves(*p->second);
    }
    EXPECT_GT(leaving, 2);
    EXPECT_GT(childStays, 0) << "no old parent with a child that stays";
    EXPECT_GT(before.trash, 0);
    EXPECT_LT(leaving, static_cast<int>(before.notes.size()));
    return before;
  }

  static test::TTempDir* FTemplates;
  std::string FSource, FArchive;
  TArchiveOptions FOptions;
};

test::TTempDir* ArchiveNotesFaultTest::FTemplates = nullptr;

TEST_F(ArchiveNotesFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  auto before = Before();
  int calls = 0;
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
  std::printf("a note run makes %d database calls\n", calls);
  for (int n = 1; n <= calls; ++n) {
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
    EXPECT_TRUE(TFaultInjection::Fired());
    TFaultInjection::Disarm();
    TArchiveReport again;
    RunArchive(*s, a.get(), FOptions, again);
    test::ExpectNotesArchivedIn(before, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

TEST_F(ArchiveNotesFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  auto before = Before();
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
    // A cancelled kind removed nothing.
    if (!report.Kind(itNote).Done) {
      EXPECT_EQ(report.NotesArchived(), 0);
      EXPECT_EQ(Count(FSource, "select count(*) from NoteEditView"),
                static_cast<int64_t>(before.notes.size()) + before.trash);
    }
    Archive(FSource, FArchive, FOptions);
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectNotesArchivedIn(before, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm
