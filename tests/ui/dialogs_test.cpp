#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "env/front.h"
#include "ui/logindialogs.h"
#include "ui/qtfront.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseEnglishTexts(); }
};

using test::WhenShown;

TEST_F(DialogsTest, LoginOkNeedsANameAndAPassword) {
  TLoginDialog dialog;
  EXPECT_EQ(dialog.OKBtn->text(), QStringLiteral("OK"));
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  QTest::keyClicks(dialog.LoginEd, QStringLiteral("anna"));
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  QTest::keyClicks(dialog.PasswordEd, QStringLiteral("pw"));
  EXPECT_TRUE(dialog.OKBtn->isEnabled());
  dialog.LoginEd->clear();
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  EXPECT_EQ(dialog.PasswordEd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.LoginEd->maxLength(), 40);
}

TEST_F(DialogsTest, TheFrontAsksThroughTheDialogs) {
  TQtFront front;
  TScopedFront install(front);

  WhenShown<TLoginDialog>([](TLoginDialog* d) {
    EXPECT_EQ(d->GroupBox1->title(), QStringLiteral("Sign in to the database server"));
    EXPECT_FALSE(d->RemembCB->isChecked());
    QTest::keyClicks(d->PasswordEd, QStringLiteral("secret"));
    d->RemembCB->setChecked(true);
    d->OKBtn->click();
  });
  std::string login = "ANNA", password;
  bool remember = false;
  ASSERT_TRUE(AskLogin("", "Sign in to the database server", login, remember, password));
  EXPECT_EQ(login, "ANNA");
  EXPECT_EQ(password, "secret");
  EXPECT_TRUE(remember);

  WhenShown<TPasswordDialog>([](TPasswordDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("/data/Main.qelm"));
    // The last answer stands in the box (masked); OK needs a password.
    EXPECT_EQ(d->PasswordEd->text(), QStringLiteral("wrong"));
    EXPECT_EQ(d->PasswordEd->echoMode(), QLineEdit::Password);
    d->PasswordEd->clear();
    EXPECT_FALSE(d->OKBtn->isEnabled());
    d->CancelBtn->click();
  });
  std::string dbPassword = "wrong";
  EXPECT_FALSE(AskDatabasePassword(dbPassword, "/data/Main.qelm"));
  EXPECT_EQ(dbPassword, "wrong");

  WhenShown<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Warning"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ShowMessageBox("Continue?", "Warning", kMbYesNo | kMbIconWarning), kIdNo);
}

}  // namespace
}  // namespace qelm
