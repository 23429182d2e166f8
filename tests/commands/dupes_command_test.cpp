// The duplicate command's steps on real files: open, search, the front's
// review, delete, and Cancel during the search.
#include "commands/dupes.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "env/params.h"
#include "items/itemsfixture.h"
#include "items/task.h"

namespace qelm {
namespace {

// Six tasks with equal times make two groups of three duplicates. Their LastChanged values differ,
// and the file is closed before the command opens it.
class DupesCommandStepsTest : public test::TItemsDBTest {
 protected:
  void SetUp() override {
    TItemsDBTest::SetUp();
    TTaskList tasks(FDB);
    for (int i = 0; i < 6; ++i) {
      TTask& t = tasks.AddNew();
      // i / 3 gives the titles "visit 0" three times, then "visit 1" three times.
      t.SetTitle("visit " + std::to_string(i / 3));
      t.SetStartTime(45000.5);
      t.SetEndTime(45000.6);
      t.SetLastChanged(45000 + i);
    }
    tasks.Store(false);
    // The command opens the file by its path, so the fixture's own connection is closed first.
    FDB.Close();
    ResetSettings();
  }
  void TearDown() override { ResetSettings(); }
  TDupesCommand Command() {
    TDupesCommand c;
    c.Source = FPath;
    c.Kinds = DupeKindBit(dkTasks);
    c.ToTrash = true;
    return c;
  }
  // Counts the trashed tasks (Status=1) through a fresh connection, after the command has finished
  // with the file.
  int64_t Trashed() {
    TDatabase db;
    EXPECT_TRUE(db.Open(FPath, "SYSDBA", "x", ""));
    int64_t n = db.ReadFieldAsInt64("select count(*) from Tasks where Status=1");
    db.Close();
    return n;
  }
};

TEST_F(DupesCommandStepsTest, ReviewDecidesWhatGoes) {
  TDupesOutcome outcome;
  int rows = 0;
  TDupesEnd end = RunDupesCommand(Command(), [&](TDupeReview& review) {
    rows = review.RowCount();
    // Four rows are checked: two in each group of three.
    EXPECT_EQ(review.CheckedCount(), 4);
    // Unchecking the last row overrides the review's default, so three rows are deleted instead of
    // four.
    review.SetChecked(review.RowCount() - 1, false);
    return true;
  }, outcome);
  EXPECT_EQ(end, TDupesEnd::Done);
  EXPECT_EQ(rows, 7);  // one group row, two groups of three
  EXPECT_EQ(outcome.Groups, 2);
  EXPECT_EQ(outcome.Deletion.Deleted, 3);
  EXPECT_EQ(Trashed(), 3);
  // The searched file is at the front of Files after the run.
  ASSERT_FALSE(Files.empty());
  EXPECT_EQ(Files.front(), FPath);
  EXPECT_EQ(DupesReportText(3), "3 duplicate items were deleted.");
  EXPECT_EQ(DupesReportText(0), "");

  // A review closed with Cancel deletes nothing.
  TDupesOutcome again;
  // A review callback that returns false stands for Cancel.
  EXPECT_EQ(RunDupesCommand(Command(), [](TDupeReview&) { return false; }, again), TDupesEnd::Done);
  EXPECT_FALSE(again.Deleted);
  EXPECT_EQ(Trashed(), 3);
}

TEST_F(DupesCommandStepsTest, CancelDuringTheSearchShowsNoReview) {
  // Cancel is pressed when the front shows the window with the search text 8035.
  FFront.PressCancelWhen([](const TTestFront& f) { return f.WindowText == LangText(8035); });
  TDupesOutcome outcome;
  bool reviewed = false;
  TDupesEnd end = RunDupesCommand(Command(), [&](TDupeReview&) { return reviewed = true; }, outcome);
  EXPECT_EQ(end, TDupesEnd::Cancelled);
  EXPECT_FALSE(reviewed);
  EXPECT_FALSE(FFront.WindowOpen);
  EXPECT_EQ(Trashed(), 0);
}

// The window's kinds come from the settings: every box, mail included, is
// searched.
TEST_F(DupesCommandStepsTest, EveryKindOfTheSettingsIsSearched) {
  // This sets every kind bit from 0 to kDupeKindCount - 1.
  DupeKinds = (1 << kDupeKindCount) - 1;
  TDupesCommand command = DupesCommandFromSettings(FPath);
  EXPECT_EQ(command.Kinds, DupeKinds);
  TDupesOutcome outcome;
  EXPECT_EQ(RunDupesCommand(command, [](TDupeReview&) { return false; }, outcome), TDupesEnd::Done);
  EXPECT_EQ(outcome.Groups, 2);
}

TEST_F(DupesCommandStepsTest, AMissingFileIsNotCreated) {
  TDupesOutcome outcome;
  TDupesCommand missing = Command();
  missing.Source = FDir.File("missing.qelm");
  // A path that does not exist ends the run as NotOpened, before the review is shown, and leaves
  // no file behind.
  EXPECT_EQ(RunDupesCommand(missing, [](TDupeReview&) { return true; }, outcome), TDupesEnd::NotOpened);
  EXPECT_FALSE(std::filesystem::exists(missing.Source));
}

}  // namespace
}  // namespace qelm
