/*
 * Drives the progress window through the Status functions, with the Qt front installed over a
 * shown main window. Each test opens a status, works it with text, steps, progress and cancel
 * calls, and reads the window back through FFront.StatusForm(), which is null once the status is
 * hidden. SetUp activates FMain so the window can become its modal child. TearDown hides every
 * status still open on this thread.
 */
#include "ui/statusform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "env/status.h"
#include "ui/qtfront.h"
#include "uitestlang.h"

namespace qelm {
namespace {

class StatusFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseEnglishTexts();
    FMain.setWindowTitle(QStringLiteral("Main"));
    FMain.show();
    FMain.activateWindow();
    QApplication::processEvents();
  }
  void TearDown() override {
    while (StatusOf(std::this_thread::get_id())) StatusHide();
  }
  TStatusForm* Form() const { return FFront.StatusForm(); }

  QMainWindow FMain;
  TQtFront FFront;
  // Declared after FFront, so the front is installed after it is built and removed before it is
  // destroyed.
  TScopedFront FInstall{FFront};
};

TEST_F(StatusFormTest, CancelWorksWhileTheMainThreadRunsALoop) {
  StatusShow("", 1, true);
  StatusText("Working...");
  ASSERT_NE(Form(), nullptr);
  EXPECT_TRUE(Form()->isVisible());
  EXPECT_EQ(Form()->CancelBtn->text(), QStringLiteral("Cancel"));
  // The other windows take no input while the progress window is open.
  EXPECT_EQ(QApplication::activeModalWidget(), Form());
  EXPECT_EQ(Form()->parentWidget(), &FMain);

  // The button is pressed by the event loop that the progress procedures
  // pump while the loop below works.
  QTimer::singleShot(20, Form()->CancelBtn, [this] { QTest::mouseClick(Form()->CancelBtn, Qt::LeftButton); });
  constexpr int kItems = 1000000;
  int done = 0;
  // A run to the end would sleep at least 1,000,000 × 200 µs, over 200 seconds, so finishing early
  // shows that the cancel arrived.
  for (int i = 0; i < kItems && !StatusCancelled(); ++i) {
    StatusProgress(i, kItems);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++done;
  }
  EXPECT_TRUE(StatusCancelled());
  EXPECT_LT(done, kItems);
  EXPECT_TRUE(Form()->isVisible());  // the window stays until the operation ends

  StatusHide();
  EXPECT_EQ(Form(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Hiding also clears the cancelled state for the next operation.
  EXPECT_FALSE(StatusCancelled());
}

TEST_F(StatusFormTest, TheBarShowsTheStepsOfTheOperation) {
  StatusShow("Archive", 0, true);
  EXPECT_FALSE(Form()->ProgressBar1->isVisible());
  EXPECT_EQ(Form()->windowTitle(), QStringLiteral("Archive"));
  StatusSetSteps(3);
  EXPECT_TRUE(Form()->ProgressBar1->isVisible());
  StatusText("Archiving tasks...");
  StatusProgress(1, 2);
  // Three steps give a maximum of 3 × 100; progress 1 of 2 in the first step is half of its 100,
  // so the value is 50.
  EXPECT_EQ(Form()->ProgressBar1->maximum(), 300);
  EXPECT_EQ(Form()->ProgressBar1->value(), 50);
  EXPECT_EQ(Form()->StatusLab->text(), QStringLiteral("Archiving tasks..."));
  StatusProgress(7, 0);  // Max 0 changes nothing
  EXPECT_EQ(Form()->ProgressBar1->value(), 50);
}

TEST_F(StatusFormTest, EndlessBarOrNoBar) {
  StatusShowText("", "Restoring the database...", true);
  EXPECT_EQ(Form()->windowTitle(), QStringLiteral("QELM Archiver/DupRemover"));
  EXPECT_TRUE(Form()->ProgressBar1->isVisible());
  // A maximum of 0 makes a QProgressBar run as a busy indicator.
  EXPECT_EQ(Form()->ProgressBar1->maximum(), 0);  // marquee
  StatusHide();
  StatusShowText("", "Please wait. 3... of 5", true);
  EXPECT_FALSE(Form()->ProgressBar1->isVisible());
}

TEST_F(StatusFormTest, WithoutCancelThereIsNoButtonAndNoWayToClose) {
  StatusShowText("", "Checking the database...", false);
  QApplication::processEvents();
  EXPECT_FALSE(Form()->CancelBtn->isVisible());
  EXPECT_FALSE(Form()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Without a Cancel button neither close() nor Escape ends the window, and neither marks the
  // operation cancelled.
  EXPECT_FALSE(Form()->close());
  QTest::keyClick(Form(), Qt::Key_Escape);
  EXPECT_TRUE(Form()->isVisible());
  EXPECT_FALSE(StatusCancelled());
}

TEST_F(StatusFormTest, ClosingFromTheTitleBarAsksTheOperationToStop) {
  StatusShow("", 1, true);
  // With Cancel allowed, a close request becomes a cancel: the flag is set, but the window stays
  // until StatusHide.
  EXPECT_FALSE(Form()->close());
  EXPECT_TRUE(StatusCancelled());
  EXPECT_TRUE(Form()->isVisible());
}

TEST_F(StatusFormTest, StatusLinesAreNeverMarkup) {
  StatusShowText("", "<b>Subject</b> & more", true);
  EXPECT_EQ(Form()->StatusLab->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace qelm
