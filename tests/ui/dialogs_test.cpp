/*
 * Tests the Qt login and password dialogs both on their own and through TQtFront, the front that
 * AskLogin, AskPassword, AskDatabasePassword and ShowMessageBox go through. A test registers a
 * WhenShown callback before the blocking call, and that callback inspects and answers the dialog
 * once it appears. TNoDialog does the opposite and fails if any dialog turns up. SetUp switches to
 * English texts so captions can be compared literally, and TearDown clears the remembered
 * passwords that the tests leave behind.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "env/front.h"
#include "env/passwords.h"
#include "ui/logindialogs.h"
#include "ui/qtfront.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

class DialogsTest : public ::testing::Test {
 protected:
  // The captions asserted below, such as "OK" and "10 hours", only match when the English texts
  // are in use.
  void SetUp() override { test::UseEnglishTexts(); }
  // The remembered passwords are kept by free functions rather than by the test object. Without
  // this, item 42 from one test could be answered silently in a later one.
  void TearDown() override { ForgetRememberedPasswords(); }
};

// Fails and closes any dialog that opens while it lives: for calls that
// must answer without asking.
class TNoDialog {
 public:
  // The single shot fires after 1000 ms and looks only at the modal widget that is active at that
  // moment. Rejecting that dialog lets the blocking Ask… call return instead of hanging the test.
  TNoDialog() {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "a dialog was shown";
        d->reject();
      }
    });
    FTimer.start(1000);
  }

 private:
  // The timer is a member, so it stops when TNoDialog goes out of scope, and the check covers only
  // that block.
  QTimer FTimer;
};

using test::WhenShown;

// OK is enabled only while both the login and the password are non-empty, and clearing the login
// disables it again. Typed logins are limited to 40 characters.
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

// TScopedFront installs the Qt front for this scope, so AskLogin shows a TLoginDialog prefilled
// with the login "ANNA". The password and the remember flag come back from the dialog.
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
  // Cancelling returns false and leaves the previous answer untouched.
  std::string dbPassword = "wrong";
  EXPECT_FALSE(AskDatabasePassword(dbPassword, "/data/Main.qelm"));
  EXPECT_EQ(dbPassword, "wrong");

  WhenShown<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Warning"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->button(QMessageBox::No)->click();
  });
  // kMbYesNo | kMbIconWarning gives a warning box, and its No button maps to kIdNo.
  EXPECT_EQ(ShowMessageBox("Continue?", "Warning", kMbYesNo | kMbIconWarning), kIdNo);
}

// 42 is the item whose password is asked for. The duration box stays disabled until the remember
// box is checked, and index 1 means 10 hours.
TEST_F(DialogsTest, AnItemsPasswordIsRememberedForTheChosenTime) {
  WhenShown<TPasswordDialog>([](TPasswordDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Protected note"));
    EXPECT_TRUE(d->Label2->isVisible());
    EXPECT_EQ(d->Label2->text(), QStringLiteral("The note is protected."));
    EXPECT_TRUE(d->RemembCB->isVisible());
    EXPECT_EQ(d->RemembCB->text(), QStringLiteral("Remember the password for"));
    ASSERT_EQ(d->RemTimeCB->count(), 3);
    EXPECT_EQ(d->RemTimeCB->itemText(1), QStringLiteral("10 hours"));
    EXPECT_EQ(d->RemTimeCB->currentIndex(), 0);
    EXPECT_FALSE(d->RemTimeCB->isEnabled());
    QTest::keyClicks(d->PasswordEd, QStringLiteral("secret"));
    d->RemembCB->setChecked(true);
    EXPECT_TRUE(d->RemTimeCB->isEnabled());
    d->RemTimeCB->setCurrentIndex(1);
    d->OKBtn->click();
  });
  std::string password;
  TDateTime before = Now();
  ASSERT_TRUE(AskPassword(nullptr, QStringLiteral("The note is protected."), password, 42,
                          QStringLiteral("Protected note")));
  EXPECT_EQ(password, "secret");
  const TPassword* remembered = FindRememberedPassword(42);
  ASSERT_NE(remembered, nullptr);
  EXPECT_EQ(remembered->RemembIndex, 1);
  // For index 1, EndTime lies 10/24 of a day after the call, within one minute (1/24/60).
  EXPECT_NEAR(remembered->EndTime - before, 10.0 / 24, 1.0 / 24 / 60);

  // Asked again: the remembered password, without a dialog.
  std::string again;
  {
    // The same item 42 is answered from the remembered password, and any dialog shown here fails
    // the test.
    TNoDialog none;
    ASSERT_TRUE(AskPassword(nullptr, QString(), again, 42, QString()));
  }
  EXPECT_EQ(again, "secret");
  // Another item is asked for.
  WhenShown<TPasswordDialog>([](TPasswordDialog* d) { d->CancelBtn->click(); });
  std::string other = "unchanged";
  // Item 43 has no remembered password, so a dialog appears, and cancelling it leaves the output
  // string as it was.
  EXPECT_FALSE(AskPassword(nullptr, QString(), other, 43, QString()));
  EXPECT_EQ(other, "unchanged");
}

TEST_F(DialogsTest, AnExpiredPasswordIsAskedForWithItsDurationPreselected) {
  // The entry for item 7 ended two days ago (Now() - 2), with duration index 2.
  RememberPassword(7, "old", 2, Now() - 2);
  // An expired entry still preselects its duration, but it does not prefill the password.
  WhenShown<TPasswordDialog>([](TPasswordDialog* d) {
    EXPECT_EQ(d->RemTimeCB->currentIndex(), 2);
    EXPECT_TRUE(d->PasswordEd->text().isEmpty());
    d->CancelBtn->click();
  });
  std::string password;
  EXPECT_FALSE(AskPassword(nullptr, QString(), password, 7, QString()));
  EXPECT_EQ(password, "");
}

// For the database password the remember controls and Label2 are hidden, and nothing is stored
// under item 0.
TEST_F(DialogsTest, TheDatabasePasswordIsNeverRemembered) {
  WhenShown<TPasswordDialog>([](TPasswordDialog* d) {
    EXPECT_FALSE(d->RemembCB->isVisible());
    EXPECT_FALSE(d->RemTimeCB->isVisible());
    EXPECT_FALSE(d->Label2->isVisible());
    QTest::keyClicks(d->PasswordEd, QStringLiteral("db"));
    d->OKBtn->click();
  });
  std::string password;
  ASSERT_TRUE(AskDatabasePassword(nullptr, password, QStringLiteral("/data/a.qelm")));
  EXPECT_EQ(password, "db");
  EXPECT_EQ(FindRememberedPassword(0), nullptr);
}

// The stored login is 55 characters, beyond the 40 that can be typed, and the stored password is
// 130. Both are prefilled and returned without being cut.
TEST_F(DialogsTest, LongStoredLoginsAndPasswordsComeBackWhole) {
  std::string longLogin(55, 'L'), longPassword(130, 'p');
  WhenShown<TLoginDialog>([&](TLoginDialog* d) {
    EXPECT_EQ(d->LoginEd->text().size(), 55);
    EXPECT_EQ(d->PasswordEd->text().size(), 130);
    EXPECT_TRUE(d->RemembCB->isChecked());
    d->OKBtn->click();
  });
  std::string login = longLogin, password = longPassword;
  bool remember = false;
  ASSERT_TRUE(AskLogin(nullptr, QString(), QStringLiteral("Sign in"), login, remember, password));
  EXPECT_EQ(login, longLogin);
  EXPECT_EQ(password, longPassword);
  EXPECT_TRUE(remember);

  // A 150-character database password passes through the dialog whole when OK is pressed
  // unchanged.
  WhenShown<TPasswordDialog>([](TPasswordDialog* d) { d->OKBtn->click(); });
  std::string dbPassword(150, 'd');
  ASSERT_TRUE(AskDatabasePassword(nullptr, dbPassword, QStringLiteral("a.qelm")));
  EXPECT_EQ(dbPassword, std::string(150, 'd'));
}

// Escape rejects the dialog, so login, password and remember keep their values from before the
// call, even though every field was edited.
TEST_F(DialogsTest, CancelledLoginChangesNothing) {
  WhenShown<TLoginDialog>([](TLoginDialog* d) {
    d->LoginEd->setText(QStringLiteral("OTHER"));
    d->PasswordEd->setText(QStringLiteral("x"));
    d->RemembCB->setChecked(true);
    QTest::keyClick(d, Qt::Key_Escape);
  });
  std::string login = "ANNA", password;
  bool remember = false;
  EXPECT_FALSE(AskLogin(nullptr, QString(), QString(), login, remember, password));
  EXPECT_EQ(login, "ANNA");
  EXPECT_EQ(password, "");
  EXPECT_FALSE(remember);
}

}  // namespace
}  // namespace qelm
