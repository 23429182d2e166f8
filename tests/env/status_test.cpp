/*
 * Tests the per-thread status window API against a test front end that records the calls made to
 * it. StatusShow or StatusShowText opens a window together with a record for the calling thread;
 * StatusText, StatusSetSteps, StatusNextStep and StatusProgress update both, and StatusHide closes
 * them. Records of other threads are kept apart and can be read by thread id through StatusOf, but
 * they never reach the window. The fixture installs the test front end for each test and hides any
 * status the test thread left open.
 */
#include "env/status.h"

#include <gtest/gtest.h>

#include <thread>

#include "env/front.h"
#include "env/params.h"
#include "support/testfront.h"

namespace qelm {
namespace {

class StatusTest : public ::testing::Test {
 protected:
  // Hides repeatedly until no record is left for this thread, so a test that ends with its status
  // still open leaves nothing behind.
  void TearDown() override {
    while (StatusOf(std::this_thread::get_id())) StatusHide();
  }
  TTestFront FFront;
  // Declared after FFront, so it is constructed after the front end it installs and destroyed
  // before it.
  TScopedFront FInstall{FFront};
};

// The endless bar is chosen only when the text ends in three dots. Dots in the middle or text
// after them give a text-only window, and no step bar appears in any of these cases.
TEST_F(StatusTest, OnlyALineEndingWithThreeDotsGetsAnEndlessBar) {
  struct TCase {
    const char* Text;
    bool Marquee;
  } cases[] = {{"Restoring the database...", true},
               {"Loading... 3 of 5", false},
               {"a...b...", false},
               {"Done.", false},
               {"...", true}};
  for (const auto& c : cases) {
    StatusShowText("", c.Text, true);
    EXPECT_EQ(FFront.Marquee, c.Marquee) << c.Text;
    EXPECT_EQ(FFront.Window.TextOnly, !c.Marquee) << c.Text;
    EXPECT_FALSE(FFront.BarVisible) << c.Text;
    StatusHide();
  }
}

// With 0 steps there is no bar. StatusSetSteps(n) shows one with a maximum of 100 per step, and
// progress inside a step fills that step's hundred, so 1 of 2 gives 50.
TEST_F(StatusTest, ABarAppearsOnlyWithSteps) {
  StatusShow("", 0, true);
  EXPECT_TRUE(FFront.WindowOpen);
  EXPECT_FALSE(FFront.BarVisible);
  EXPECT_FALSE(FFront.Window.TextOnly);
  EXPECT_EQ(FFront.Window.Title, kApplicationTitle);
  StatusSetSteps(1);
  EXPECT_TRUE(FFront.BarVisible);
  EXPECT_EQ(FFront.BarMaximum, 100);
  StatusNextStep();
  StatusProgress(1, 2);
  EXPECT_EQ(FFront.BarPosition, 50);
  StatusProgress(2, 2);
  EXPECT_EQ(FFront.BarPosition, 100);
  StatusHide();
  EXPECT_FALSE(FFront.WindowOpen);
}

// Each new text here moves to the next step, as StatusNextStep does. Step 1 with 1 of 2 gives 50;
// step 2 with 3 of 4 gives 100 + 75 = 175. Progress() is the share of all steps: 1.75 of 3.
TEST_F(StatusTest, TheBarAdvancesByStep) {
  StatusShow("Archive", 0, true);
  StatusSetSteps(3);
  StatusText("Archiving tasks...");
  StatusProgress(1, 2);
  EXPECT_EQ(FFront.BarMaximum, 300);
  EXPECT_EQ(FFront.BarPosition, 50);
  EXPECT_EQ(FFront.WindowText, "Archiving tasks...");
  StatusText("Archiving notes...");
  StatusProgress(3, 4);
  EXPECT_EQ(FFront.BarPosition, 175);
  auto record = StatusOf(std::this_thread::get_id());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ProgressStep, 2);
  EXPECT_FLOAT_EQ(record->Progress(), 1.75f / 3);
}

// A maximum of 0 gives no fraction, so the call reaches the front end not at all and Progress()
// stays at -1.
TEST_F(StatusTest, ProgressWithMaxZeroChangesNothingOnScreen) {
  StatusShow("", 2, true);
  FFront.Clear();
  StatusProgress(5, 0);
  EXPECT_TRUE(FFront.Calls.empty());
  EXPECT_EQ(StatusOf(std::this_thread::get_id())->Progress(), -1);
}

// The front end arranges a Cancel press during event pumping, so the loop stops before all 100
// rounds; hiding the status clears the flag.
TEST_F(StatusTest, CancelStopsALoopAndIsForgottenAfterHide) {
  StatusShow("", 1, true);
  StatusText("Working...");
  FFront.PressCancelAtEvent(10);
  int done = 0;
  for (int i = 0; i < 100 && !StatusCancelled(); ++i) {
    StatusProgress(i, 100);
    ++done;
  }
  EXPECT_TRUE(StatusCancelled());
  EXPECT_LT(done, 100);
  StatusHide();
  EXPECT_FALSE(StatusCancelled());
}

// A second StatusShow on the same thread opens no new window and leaves the window title alone; it
// only updates the record and clears a pending cancel.
TEST_F(StatusTest, ReopeningClearsCancelAndASecondOpenOnlyUpdatesTheRecord) {
  StatusShow("First", 1, true);
  StatusPressCancel();
  StatusShow("Second", 2, false);
  EXPECT_FALSE(StatusCancelled());
  EXPECT_EQ(FFront.Count("open"), 1);
  EXPECT_EQ(FFront.Window.Title, "First");
  EXPECT_EQ(StatusOf(std::this_thread::get_id())->Title, "Second");
}

// Passing false for cancel gives a window without a Cancel button, and the fourth argument asks
// for a window without a parent.
TEST_F(StatusTest, WithoutCancelTheWindowSaysSo) {
  StatusShowText("Title", "Please wait", false, true);
  EXPECT_FALSE(FFront.Window.CanCancel);
  EXPECT_TRUE(FFront.Window.Unparented);
  EXPECT_EQ(FFront.Window.Title, "Title");
}

// Without an open status, each call does nothing and reaches the front end not at all; once a
// status is open, StatusText pumps events exactly once.
TEST_F(StatusTest, TextPumpsEventsAndProceduresWithoutAStatusDoNothing) {
  StatusText("x");
  StatusNextStep();
  StatusProgress(1, 2);
  StatusSetSteps(3);
  StatusHide();
  EXPECT_FALSE(StatusCancelled());
  EXPECT_TRUE(FFront.Calls.empty());

  StatusShow("", 0, true);
  int events = FFront.EventsCount;
  StatusText("Saving tasks...");
  EXPECT_EQ(FFront.EventsCount, events + 1);
}

// The worker opens, updates and hides its own status while the main window is open. None of this
// reaches the front end, the worker does not see the main thread's Cancel, and its finished record
// stays readable by thread id after join.
TEST_F(StatusTest, OtherThreadsKeepTheirOwnRecordAndNeverTouchTheWindow) {
  StatusShow("Main", 0, true);
  FFront.Clear();
  std::thread::id workerId;
  bool cancelledSeen = true;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    StatusShow("Worker", 4, true);
    StatusText("a");
    StatusProgress(1, 2);
    cancelledSeen = StatusCancelled();
    StatusHide();
  });
  worker.join();
  // Cancel of the window reaches the main thread only.
  StatusPressCancel();
  EXPECT_TRUE(StatusCancelled());
  EXPECT_FALSE(cancelledSeen);
  EXPECT_TRUE(FFront.Calls.empty());
  auto record = StatusOf(workerId);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->Finished);
  EXPECT_EQ(record->Progress(), 1);
  EXPECT_EQ(record->ProgressStep, 1);
}

}  // namespace
}  // namespace qelm
