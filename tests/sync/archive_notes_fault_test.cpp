// Interrupted note runs: every database call of a run made to fail in
// turn, and Cancel pressed at every point where a run polls it; after each
// interruption a second run with the same options must leave every old
// note (with its tabs) in the archive exactly once, nothing old in the
// source, no child lost and no tree left empty.
#include <gtest/gtest.h>

#include <map>

#include "archiveloop.h"
#include "notefixture.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveNotesFaultTest : public test::TArchiveLoopTest<ArchiveNotesFaultTest> {
 protected:
  // A few notes: nested, tabs with anchors, custom icons, trash.
  static void SetUpTestSuite() {
    MakeTemplates([](const std::string& source, const std::string&) {
      MakeSource(source, test::SmallNoteSample(10, 8));
    });
  }
  void SetUp() override { FOptions = test::NoteOptions(SampleToday() - 300); }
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
  test::TArchiveChecks Checks(const test::TNotesBefore& before) {
    test::TArchiveChecks checks;
    checks.Kind = itNote;
    checks.RunName = "a note run";
    checks.AfterCancelledRun = [&before](const TArchiveReport& report, TDatabase& s, TDatabase&) {
      // A cancelled kind removed nothing.
      if (!report.Kind(itNote).Done) {
        EXPECT_EQ(s.ReadFieldAsInt64("select count(*) from NoteEditView"),
                  static_cast<int64_t>(before.notes.size()) + before.trash);
      }
    };
    checks.AfterCompleted = [this, &before](TDatabase& s, TDatabase& a) {
      test::ExpectNotesArchivedIn(before, s, a, FOptions);
    };
    return checks;
  }
};

TEST_F(ArchiveNotesFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  const auto before = Before();
  FailAtEveryCall(Checks(before));
}

TEST_F(ArchiveNotesFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  const auto before = Before();
  CancelAtEveryEvent(Checks(before));
}

}  // namespace
}  // namespace qelm
