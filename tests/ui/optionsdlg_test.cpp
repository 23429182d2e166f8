// The options and network options dialogs against the settings.
#include "ui/optionsdlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "env/front.h"
#include "env/params.h"
#include "support/testfront.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

using test::WhenShown;

// The tests drive the dialogs through the shared settings, which are reset before and after each
// test.
class OptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseEnglishTexts();
    ResetSettings();
  }
  void TearDown() override { ResetSettings(); }
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TEST_F(OptionsDialogTest, ShowsTheSettingsAndStoresThemOnOK) {
  // Clicking Notes adds 4 and clicking Mail removes 128. The value 2, which no box shows, is not
  // kept, so the result is 1|4|8|16.
  ItemKinds = 1 | 2 | 8 | 16 | 128;  // bit 1 is none of the dialog's
  TasksCompleted = true;
  ToDosCompleted = false;
  DupeRemoveToTrash = false;
  TOptionsDialog dialog;
  WhenShown<TOptionsDialog>([](TOptionsDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(d->PageControl1->tabText(0), QStringLiteral("Archive"));
    EXPECT_EQ(d->PageControl1->tabText(1), QStringLiteral("Duplicates"));
    EXPECT_TRUE(d->ScheduleCB->isChecked());
    EXPECT_TRUE(d->ToDoCB->isChecked());
    EXPECT_FALSE(d->NotesCB->isChecked());
    EXPECT_TRUE(d->ContactsCB->isChecked());
    EXPECT_TRUE(d->MailCB->isChecked());
    EXPECT_TRUE(d->ScheduleComplCB->isChecked());
    EXPECT_FALSE(d->ToDoComplCB->isChecked());
    EXPECT_FALSE(d->ToTrashCB->isChecked());
    EXPECT_FALSE(d->UsageStatsCB->isVisible());
    d->NotesCB->click();
    d->MailCB->click();
    // Unticking the scheduled-completed box turns TasksCompleted off.
    d->ScheduleComplCB->click();
    d->ToTrashCB->setChecked(true);
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(ItemKinds, 1 | 4 | 8 | 16);
  EXPECT_FALSE(TasksCompleted);
  EXPECT_FALSE(ToDosCompleted);
  EXPECT_TRUE(DupeRemoveToTrash);
}

TEST_F(OptionsDialogTest, CancelChangesNothing) {
  TOptionsDialog dialog;
  WhenShown<TOptionsDialog>([](TOptionsDialog* d) {
    for (QCheckBox* box : {d->ScheduleCB, d->ScheduleComplCB, d->ToDoCB, d->NotesCB, d->ContactsCB, d->MailCB,
                           d->ToTrashCB})
      box->click();
    d->CancelBtn->click();
  });
  EXPECT_FALSE(dialog.Execute());
  // 152 is the value left by ResetSettings. Cancel leaves it and the other flags unchanged despite
  // every click.
  EXPECT_EQ(ItemKinds, 152);
  EXPECT_FALSE(TasksCompleted);
  EXPECT_TRUE(ToDosCompleted);
  EXPECT_TRUE(DupeRemoveToTrash);
}

TEST_F(OptionsDialogTest, CompletedToDosFollowTheToDoBox) {
  ItemKinds = 8;  // no to-dos
  TOptionsDialog dialog;
  WhenShown<TOptionsDialog>([](TOptionsDialog* d) {
    // Without to-dos the switch is off limits from the start.
    EXPECT_FALSE(d->ToDoComplCB->isEnabled());
    d->ToDoCB->click();
    EXPECT_TRUE(d->ToDoComplCB->isEnabled());
    d->ToDoComplCB->setChecked(true);
    d->ToDoCB->click();
    // Turning to-dos off disables the completed switch and clears it. Turning them back on does
    // not restore the tick.
    EXPECT_FALSE(d->ToDoComplCB->isEnabled());
    EXPECT_FALSE(d->ToDoComplCB->isChecked());
    d->ToDoCB->click();
    EXPECT_TRUE(d->ToDoComplCB->isEnabled());
    EXPECT_FALSE(d->ToDoComplCB->isChecked());
    // Every kind off.
    for (QCheckBox* box : {d->ScheduleCB, d->ToDoCB}) box->click();
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(ItemKinds, 0);
  EXPECT_FALSE(ToDosCompleted);
}

TEST_F(OptionsDialogTest, UsageStatisticsAreOfferedOnlyWithAnHttpsAddress) {
  // One dialog object is executed repeatedly, with a new WhenShown handler registered before each
  // run.
  TOptionsDialog dialog;
  // An empty, plain http or ftp address hides the statistics box, and UsageStats stays off.
  for (const char* url : {"", "http://stats.example.org/", "ftp://x"}) {
    UsageStatsURL = url;
    WhenShown<TOptionsDialog>([](TOptionsDialog* d) {
      EXPECT_FALSE(d->UsageStatsCB->isVisible());
      d->OKBtn->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_FALSE(UsageStats);
  }
  UsageStatsURL = "https://stats.example.org/post";
  WhenShown<TOptionsDialog>([](TOptionsDialog* d) {
    ASSERT_TRUE(d->UsageStatsCB->isVisible());
    EXPECT_FALSE(d->UsageStatsCB->isChecked());
    d->UsageStatsCB->click();
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_TRUE(UsageStats);
  // Opting in also assigns a nonzero UsageStatsID.
  EXPECT_NE(UsageStatsID, 0u);
}

class NetOptionsDialogTest : public OptionsDialogTest {
 protected:
  void SetUp() override {
    OptionsDialogTest::SetUp();
    Server1 = "db.example.org";
    NetLogin1 = "ANNA";
    NetPass1 = "pw";
    NetRememb1 = true;
    Servers = {"db.example.org", "192.168.1.20/3051"};
    // Entries are "login|password". "||localpw" has an empty login, BOB has no password, and
    // CARL's password contains "|", so only the first separator splits.
    Logins = {"ANNA|pw", "||localpw", "BOB", "CARL|pa|ss|word"};
  }
};

TEST_F(NetOptionsDialogTest, RememberedServersAndLoginsFillTheBoxes) {
  TNetOptionsDialog dialog;
  WhenShown<TNetOptionsDialog>([](TNetOptionsDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Network Options"));
    EXPECT_EQ(d->Server1CB->currentText(), QStringLiteral("db.example.org"));
    ASSERT_EQ(d->Server1CB->count(), 2);
    EXPECT_EQ(d->Server1CB->itemText(1), QStringLiteral("192.168.1.20/3051"));
    // Local database passwords ("||...") are no logins.
    ASSERT_EQ(d->Login1CB->count(), 3);
    EXPECT_EQ(d->Login1CB->itemText(0), QStringLiteral("ANNA"));
    EXPECT_EQ(d->Login1CB->itemText(1), QStringLiteral("BOB"));
    EXPECT_EQ(d->Login1CB->itemText(2), QStringLiteral("CARL"));
    EXPECT_EQ(d->Login1CB->currentText(), QStringLiteral("ANNA"));
    EXPECT_EQ(d->NetPass1Ed->text(), QStringLiteral("pw"));
    EXPECT_EQ(d->NetPass1Ed->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d->NetRemember1CB->isChecked());

    // A login remembered without a password: the box empties.
    d->Login1CB->setCurrentIndex(1);
    // setCurrentIndex emits no activated signal, so the test emits it to act as the user's choice.
    emit d->Login1CB->activated(1);
    // A login without a remembered password clears the field and unticks Remember.
    EXPECT_EQ(d->NetPass1Ed->text(), QString());
    EXPECT_FALSE(d->NetRemember1CB->isChecked());
    // A password with "|" in it comes back whole.
    d->Login1CB->setCurrentIndex(2);
    emit d->Login1CB->activated(2);
    EXPECT_EQ(d->NetPass1Ed->text(), QStringLiteral("pa|ss|word"));
    EXPECT_TRUE(d->NetRemember1CB->isChecked());
    d->Server1CB->setCurrentIndex(1);
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  // OK stores the chosen server together with CARL's login and full password.
  EXPECT_EQ(Server1, "192.168.1.20/3051");
  EXPECT_EQ(NetLogin1, "CARL");
  EXPECT_EQ(NetPass1, "pa|ss|word");
  EXPECT_TRUE(NetRememb1);
}

TEST_F(NetOptionsDialogTest, CancelChangesNothing) {
  TNetOptionsDialog dialog;
  WhenShown<TNetOptionsDialog>([](TNetOptionsDialog* d) {
    d->Server1CB->setEditText(QStringLiteral("other"));
    d->Login1CB->setEditText(QStringLiteral("OTHER"));
    d->NetPass1Ed->setText(QStringLiteral("x"));
    d->NetRemember1CB->setChecked(false);
    d->CancelBtn->click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(Server1, "db.example.org");
  EXPECT_EQ(NetLogin1, "ANNA");
  EXPECT_EQ(NetPass1, "pw");
  EXPECT_TRUE(NetRememb1);
}

TEST_F(NetOptionsDialogTest, APathIsRefusedAsAServerName) {
  TNetOptionsDialog dialog;
  WhenShown<TNetOptionsDialog>([this](TNetOptionsDialog* d) {
    // A share path, a name with a trailing slash and a host with a path are each refused with an
    // error message, and the dialog stays open.
    for (const char* path : {"\\\\fileserver\\share", "db.example.org/", "db.example.org:/data/a.qelm"}) {
      d->Server1CB->setEditText(QString::fromUtf8(path));
      d->OKBtn->click();
      EXPECT_TRUE(d->isVisible()) << path;
    }
    ASSERT_EQ(FFront.Count("message"), 3);
    EXPECT_NE(FFront.CallsOf("message")[0].Text.find("fileserver\\share is not a server name"), std::string::npos);
    EXPECT_EQ(FFront.CallsOf("message")[0].Caption, "Error");
    // A computer name as Windows writes it is a host name.
    d->Server1CB->setEditText(QStringLiteral("\\\\OFFICE-PC"));
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(Server1, "OFFICE-PC");
}

TEST_F(NetOptionsDialogTest, LoginsAreUpperCaseAndStoredValuesStayWhole) {
  // Both values are longer than the 30 characters the login field accepts from typing, yet they
  // are shown and stored unchanged.
  NetLogin1 = std::string(35, 'N');
  NetPass1 = std::string(45, 'p');
  TNetOptionsDialog dialog;
  WhenShown<TNetOptionsDialog>([](TNetOptionsDialog* d) {
    EXPECT_EQ(d->Login1CB->currentText().size(), 35);
    EXPECT_EQ(d->NetPass1Ed->text().size(), 45);
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(NetLogin1, std::string(35, 'N'));
  EXPECT_EQ(NetPass1, std::string(45, 'p'));

  NetLogin1.clear();
  WhenShown<TNetOptionsDialog>([](TNetOptionsDialog* d) {
    // A login typed in lower case is stored in upper case.
    QTest::keyClicks(d->Login1CB->lineEdit(), QStringLiteral("erika"));
    EXPECT_EQ(d->Login1CB->lineEdit()->maxLength(), 30);
    d->OKBtn->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(NetLogin1, "ERIKA");
}

}  // namespace
}  // namespace qelm
