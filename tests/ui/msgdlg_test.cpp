// The tagged-text label, the message dialog and dialogs modal to their
// owner only.
#include "ui/msgdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "env/front.h"
#include "support/testfront.h"
#include "ui/parentmodal.h"
#include "ui/tagtext.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

using test::WhenShown;

// The label holds two links, one https and one javascript, and is shown at a fixed size so hit
// testing works.
class TagTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseEnglishTexts();
    FLabel.resize(400, 100);
    FLabel.setText(QStringLiteral("Read <a href=\"https://example.org/help\">the help</a> or "
                                  "<a href=\"javascript:alert(1)\">this</a>."));
    FLabel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FLabel));
  }
  // A point on the first character of a link.
  QPoint PointOn(const QString& url) {
    FLabel.LinkAt(QPoint());  // lays the text out
    // Scans left to right along y=8 until LinkAt reports the url, then returns one pixel further
    // in so the click lands inside the character rather than on its edge.
    for (int x = 0; x < FLabel.width(); ++x)
      if (FLabel.LinkAt(QPoint(x, 8)) == url) return {x + 1, 8};
    ADD_FAILURE() << "no link " << url.toStdString();
    // After a failure the scan falls back to the point (0,0).
    return {};
  }
  TTagText FLabel;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TEST_F(TagTextTest, AClickOpensTheLinkThroughTheRestrictedShell) {
  // The shell call is recorded by the installed TTestFront instead of being run.
  QTest::mouseClick(&FLabel, Qt::LeftButton, {}, PointOn(QStringLiteral("https://example.org/help")));
  ASSERT_EQ(FFront.Count("shell"), 1);
  EXPECT_EQ(FFront.CallsOf("shell")[0].Text, "https://example.org/help");
  // A script address from a text is refused before it reaches the shell.
  QTest::mouseClick(&FLabel, Qt::LeftButton, {}, PointOn(QStringLiteral("javascript:alert(1)")));
  EXPECT_EQ(FFront.Count("shell"), 1);
  // Outside any link nothing happens.
  QTest::mouseClick(&FLabel, Qt::LeftButton, {}, QPoint(2, 8));
  EXPECT_EQ(FFront.Count("shell"), 1);
}

TEST_F(TagTextTest, TheHandCursorShowsOverLinksOnly) {
  QTest::mouseMove(&FLabel, PointOn(QStringLiteral("https://example.org/help")));
  EXPECT_EQ(FLabel.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(&FLabel, QPoint(2, 8));
  EXPECT_EQ(FLabel.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TagTextTest, AHandlerTakesTheClickInstead) {
  QString clicked;
  // Once a handler is set it receives every link, even the script address, and the shell is never
  // called.
  FLabel.FOnURLClick = [&](TTagText* sender, const QString& url) {
    EXPECT_EQ(sender, &FLabel);
    clicked = url;
  };
  QTest::mouseClick(&FLabel, Qt::LeftButton, {}, PointOn(QStringLiteral("javascript:alert(1)")));
  EXPECT_EQ(clicked, QStringLiteral("javascript:alert(1)"));
  EXPECT_EQ(FFront.Count("shell"), 0);
}

TEST_F(TagTextTest, TabWalksThroughTheLinksAndEnterOpensOne) {
  QWidget window;
  auto* before = new QLineEdit(&window);
  auto* label = new TTagText(&window);
  auto* after = new QLineEdit(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(before);
  layout->addWidget(label);
  layout->addWidget(after);
  label->setText(FLabel.text());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The window must be active for key events to move focus.
  QApplication::setActiveWindow(&window);
  before->setFocus();
  // Tab enters the label on link 0 and Return opens it. A second Tab moves to link 1 inside the
  // label, and a third leaves for the next edit, so only the first link reaches the shell.
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(label->hasFocus());
  EXPECT_EQ(label->CurrentLink(), 0);
  QTest::keyClick(label, Qt::Key_Return);
  QTest::keyClick(label, Qt::Key_Tab);
  EXPECT_TRUE(label->hasFocus());
  EXPECT_EQ(label->CurrentLink(), 1);
  QTest::keyClick(label, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
  ASSERT_EQ(FFront.Count("shell"), 1);
  EXPECT_EQ(FFront.CallsOf("shell")[0].Text, "https://example.org/help");
  // A text without links takes no focus.
  label->setText(QStringLiteral("<b>plain</b>"));
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(TagTextTest, ListsAndWrappingMakeTheTextTaller) {
  TTagText label;
  label.setText(QStringLiteral("one line"));
  // The one-line height is the unit. A heading plus three list items must be at least four units
  // tall.
  int one = label.heightForWidth(300);
  label.setText(QStringLiteral("items:\n<ul><li>a</li><li>b</li><li>c</li></ul>"));
  EXPECT_GE(label.heightForWidth(300), 4 * one);
  // Every run of ten x's becomes nine x's and a space, giving 20 words that must wrap into more
  // than three lines at width 150.
  label.setText(QString(200, u'x').replace(QStringLiteral("xxxxxxxxxx"), QStringLiteral("xxxxxxxxx ")));
  EXPECT_GT(label.heightForWidth(150), 3 * one);
}

class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseEnglishTexts(); }
};

// One case of the check box below the message text.
struct TDontShowCase {
  // The show flag passed in. It is updated through the reference.
  bool ShowBefore;
  // -1 hides the box. 0 shows it with the text checked below.
  int DontShowText;
  bool Tick;          // the user toggles the box
  bool BoxVisible;
  // The box starts checked exactly when the message was switched off before.
  bool CheckedAtStart;
  bool ShowAfter;
};

TEST_F(MessageDialogTest, TheDoNotShowAgainBox) {
  const TDontShowCase cases[] = {
      {true, 0, false, true, false, true},     // shown, left alone
      {true, 0, true, true, false, false},     // ticked: not again
      {false, 0, false, true, true, false},    // was ticked before and stays so
      {false, 0, true, true, true, true},      // unticked: show again
      {true, -1, false, false, false, true},   // no box
      {false, -1, false, false, true, false},  // no box: the answer stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "show " << c.ShowBefore << " box " << c.DontShowText << " tick " << c.Tick);
    bool show = c.ShowBefore;
    WhenShown<TMessageDialog>([&](TMessageDialog* d) {
      EXPECT_EQ(d->DontShowCB->isVisible(), c.BoxVisible);
      EXPECT_EQ(d->DontShowCB->isChecked(), c.CheckedAtStart);
      if (c.BoxVisible) {
        EXPECT_EQ(d->DontShowCB->text(), QStringLiteral("&Do not show this message again"));
      }
      if (c.Tick) QTest::mouseClick(d->DontShowCB, Qt::LeftButton);
      EXPECT_TRUE(d->OKBtn->isVisible());
      EXPECT_FALSE(d->YesBtn->isVisible());
      d->OKBtn->click();
    });
    // OK returns true in every case. Only the show flag differs between cases.
    EXPECT_TRUE(ShowTagMessage(QStringLiteral("<b>Note</b>: something happened."), show, c.DontShowText));
    EXPECT_EQ(show, c.ShowAfter);
  }
}

TEST_F(MessageDialogTest, YesNoAndEscape) {
  bool show = true;
  WhenShown<TMessageDialog>([](TMessageDialog* d) {
    EXPECT_FALSE(d->OKBtn->isVisible());
    EXPECT_EQ(d->YesBtn->text(), QStringLiteral("&Yes"));
    EXPECT_EQ(d->NoBtn->text(), QStringLiteral("&No"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("QELM Archiver/DupRemover"));
    d->YesBtn->click();
  });
  // Passing two extra text numbers turns the buttons into Yes and No. Yes returns true, while No
  // and Escape return false.
  EXPECT_TRUE(ShowTagMessage(QStringLiteral("Go on?"), show, -1, 26, 25));
  WhenShown<TMessageDialog>([](TMessageDialog* d) { d->NoBtn->click(); });
  EXPECT_FALSE(ShowTagMessage(QStringLiteral("Go on?"), show, -1, 26, 25));
  WhenShown<TMessageDialog>([](TMessageDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
  EXPECT_FALSE(ShowTagMessageOK(QStringLiteral("Gone")));
}

TEST_F(MessageDialogTest, HeightFollowsTheTextUpToTheScreen) {
  TMessageDialog shortText;
  shortText.SetMessage(QStringLiteral("One line."));
  TMessageDialog list;
  list.SetMessage(QStringLiteral("Three items:<ul><li>one</li><li>two</li><li>three</li></ul>"));
  // A short text makes the scroll area exactly as tall as the label at that width, with no scroll
  // bar.
  EXPECT_EQ(shortText.TextScroll->height(), shortText.TagText1->heightForWidth(shortText.TextScroll->width()));
  EXPECT_GE(list.TextScroll->height(), 4 * shortText.TextScroll->height());
  EXPECT_EQ(shortText.TextScroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  QString lines;
  // A thousand lines are more than the screen can hold. The dialog is capped below the available
  // height and the scroll bar is forced on.
  for (int i = 0; i < 1000; ++i) lines += QStringLiteral("line %1\n").arg(i);
  TMessageDialog tall;
  tall.SetMessage(lines);
  tall.show();
  int screen = tall.screen()->availableGeometry().height();
  EXPECT_LT(tall.height(), screen);
  EXPECT_EQ(tall.TextScroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_GT(tall.TextScroll->verticalScrollBar()->maximum(), 0);
}

// A window with a button that counts its clicks.
struct TClickWindow {
  QWidget Window;
  // The button is owned by Window through its parent.
  QPushButton* Button = new QPushButton(QStringLiteral("press"), &Window);
  int Clicks = 0;
  TClickWindow() {
    QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
    Window.resize(200, 80);
    Window.show();
  }
  // Clicks the button through the window system, which holds input back
  // from a window a modal dialog blocks.
  void Press() {
    QPoint centre = Button->mapTo(&Window, Button->rect().center());
    QTest::mouseClick(Window.windowHandle(), Qt::LeftButton, {}, centre);
    // Processing events lets the click's signal run before Clicks is read.
    QApplication::processEvents();
  }
};

TEST_F(MessageDialogTest, ModalTowardsTheOwnerOnlyAndItComesBackOnEveryWayOut) {
  TClickWindow owner, other;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner.Window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other.Window));
  // Each way out must release the owner: OK, Escape and close().
  std::function<void(TMessageDialog*)> ways[] = {
      [](TMessageDialog* d) { d->OKBtn->click(); },
      [](TMessageDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](TMessageDialog* d) { d->close(); },
  };
  int expectedOther = 0;
  for (auto& way : ways) {
    WhenShown<TMessageDialog>([&](TMessageDialog* d) {
      EXPECT_EQ(d->parentWidget(), &owner.Window);
      // The dialog is window-modal to its parent, so it blocks only its owner.
      EXPECT_EQ(d->windowModality(), Qt::WindowModal);
      owner.Press();
      other.Press();
      // Only the other window's click counts. The owner's click is held back while the dialog is
      // open.
      ++expectedOther;
      way(d);
    });
    ShowTagMessageOK(QStringLiteral("modal"), &owner.Window);
    EXPECT_EQ(owner.Clicks, 0);
    EXPECT_EQ(other.Clicks, expectedOther);
    // No modal widget remains after any of the three ways out.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  // Afterwards the owner takes clicks again.
  owner.Press();
  EXPECT_EQ(owner.Clicks, 1);
}

}  // namespace
}  // namespace qelm
