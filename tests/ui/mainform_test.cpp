// The main window: its start from a settings file, the write-back at its
// end, the enabling rules, the hooks of its two commands and its menus.
#include "ui/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/inifile.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "support/scopedenv.h"
#include "support/testenv.h"
#include "support/testfront.h"
#include "ui/about.h"
#include "ui/optionsdlg.h"
#include "ui/tagtext.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

using test::WhenShown;

// Counts back from the system's current date. The tests compare the form's date picker against
// this value.
QDate DaysAgo(int days) { return QDate::currentDate().addDays(-days); }

// The fixture installs a TTestFront for the whole test, so messages and shell calls are recorded
// in FFront instead of being shown or run.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // English texts are loaded before the settings are reset, so all expected captions are the
    // English ones.
    test::UseEnglishTexts();
    ResetSettings();
  }
  void TearDown() override {
    // The form is destroyed before the reset. Its destruction writes its fields into the settings,
    // and the reset then clears those values for the next test.
    FForm.reset();
    ResetSettings();
  }
  // The settings file lives inside this test's temporary folder.
  std::string Ini() const { return FDir.File("QELM Archiver.ini"); }
  void WriteIni(const std::string& text) { std::ofstream(Ini()) << text; }
  TMainForm& Open() {
    // make_unique builds the new form before the assignment destroys the old one. A previous
    // form's write-back therefore happens after the new form has read the settings, which is why
    // CloseAndReload clears FForm on its own first.
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    // Waiting for the window to be exposed makes the isVisible checks below meaningful.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    return *FForm;
  }
  // Destroys the window (it writes its fields back), saves and reloads the
  // settings file.
  void CloseAndReload() {
    // The order matters: destroy the form so its fields reach the settings, save them, then load
    // them back, so the test sees values that passed through the file.
    FForm.reset();
    ASSERT_TRUE(SaveSettingsTo(Ini()));
    LoadSettingsFrom(Ini());
  }

  test::TTempDir FDir;
  TTestFront FFront;
  // FInstall is declared after FFront, so it installs an already constructed front and, because
  // members are destroyed in reverse order, uninstalls it before FFront goes away.
  TScopedFront FInstall{FFront};
  std::unique_ptr<TMainForm> FForm;
};

TEST_F(MainFormTest, StartsFromTheSettingsFile) {
  // The password is stored in encrypted form for the slot it is read from, and the form is
  // expected to show the decrypted text.
  WriteIni("[Options]\nRememberedFormat=2\nDBType1=1\nLocDBFile1=/data/main.qelm\nLocDBFile2=/data/arch.qelm\nLocPass1=" +
           EncryptRemembered("local pw", TRememberedSlot{"Options", "LocPass1", 0}) +
           "\nLocRememb1=1\nSelectedAction=1\nOlderDelta=40\nDupeItems=69\n"
           "[Files]\n1=/data/main.qelm\n2=/data/other.qelm\n[ArchFiles]\n1=/data/arch.qelm\n");
  LoadSettingsFrom(Ini());
  TMainForm& form = Open();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("QELM Archiver/DupRemover"));
  // DBType1=1 selects the server source. The network options button then appears in place of the
  // local file button.
  EXPECT_TRUE(form.Net1RB->isChecked());
  EXPECT_TRUE(form.NetworkOptionsBtn->isVisible());
  EXPECT_FALSE(form.LocSelFile1Btn->isVisible());
  EXPECT_EQ(form.LocFile1CB->currentText(), QStringLiteral("/data/main.qelm"));
  // The two entries come from the [Files] section.
  EXPECT_EQ(form.LocFile1CB->count(), 2);
  EXPECT_EQ(form.LocFile2CB->currentText(), QStringLiteral("/data/arch.qelm"));
  EXPECT_EQ(form.LocPass1Ed->text(), QStringLiteral("local pw"));
  EXPECT_EQ(form.LocPass1Ed->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form.LocRemember1CB->isChecked());
  // OlderDelta=40 becomes a date 40 days before today.
  EXPECT_EQ(form.OlderDateDTP->date(), DaysAgo(40));
  // SelectedAction 1 is the trash choice. Elsewhere 0 is permanent deletion and 2 is archiving
  // into another file.
  EXPECT_TRUE(form.DelTrashRB->isChecked());
  // The archive file box and its label are enabled only for action 2.
  EXPECT_FALSE(form.LocFile2CB->isEnabled());
  EXPECT_FALSE(form.TntLabel8->isEnabled());
  // DupeItems 69 = bits 0, 2 and 6: tasks, notes and the trash.
  QCheckBox* boxes[] = {form.ScheduleCB, form.ToDoCB, form.NotesCB, form.ContactsCB,
                        form.MailCB,     form.PassCB, form.TrashCB};
  // The boxes array is in bit order. Each box's check state must equal bit `bit` of 69.
  for (int bit = 0; bit < 7; ++bit) EXPECT_EQ(boxes[bit]->isChecked(), (69 >> bit & 1) != 0) << bit;
  EXPECT_EQ(DupeKinds, 69);  // setting the boxes wrote nothing back
  EXPECT_EQ(form.TntTabControl1->tabText(0), QStringLiteral("Archive"));
  EXPECT_EQ(form.TntTabControl1->tabText(1), QStringLiteral("Duplicates"));
  EXPECT_EQ(form.TntGroupBox1->title(), QStringLiteral("Source database"));
  // Each tab shows its own controls; the source group stays.
  EXPECT_TRUE(form.OKBtn->isVisible());
  EXPECT_FALSE(form.AnalyzeBtn->isVisible());
  // On tab 1 only the duplicate controls and the shared source group remain visible.
  form.TntTabControl1->setCurrentIndex(1);
  EXPECT_FALSE(form.OKBtn->isVisible());
  EXPECT_FALSE(form.OlderDateDTP->isVisible());
  EXPECT_TRUE(form.AnalyzeBtn->isVisible());
  EXPECT_TRUE(form.TntGroupBox2->isVisible());
  EXPECT_TRUE(form.TntGroupBox1->isVisible());
}

TEST_F(MainFormTest, WritesEveryFieldBackIntoTheSettings) {
  WriteIni("[Options]\nDBType1=1\nLocDBFile1=/data/main.qelm\nSelectedAction=1\nOlderDelta=40\nDupeItems=31\n");
  LoadSettingsFrom(Ini());
  TMainForm& form = Open();
  // Choosing the local source turns DBType1 back to 0.
  form.Local1RB->click();
  form.LocFile1CB->setEditText(QStringLiteral("/data/new main.qelm"));
  form.ArchOtherRB->click();
  form.LocFile2CB->setEditText(QStringLiteral("/data/new archive.qelm"));
  form.LocPass1Ed->setText(QStringLiteral("typed"));
  form.OlderDateDTP->setDate(DaysAgo(10));
  form.TrashCB->click();
  form.ContactsCB->click();
  CloseAndReload();
  EXPECT_EQ(DBType1, 0);
  EXPECT_EQ(LocDBFile1, "/data/new main.qelm");
  EXPECT_EQ(LocDBFile2, "/data/new archive.qelm");
  EXPECT_EQ(SelectedAction, 2);
  EXPECT_EQ(OlderDelta, 10);
  // 31 sets bits 0 to 4. Clicking ContactsCB clears bit 3 (-8) and clicking TrashCB sets bit 6
  // (+64), giving 87.
  EXPECT_EQ(DupeKinds, 31 - 8 + 64);
  // Not asked to remember: the password is not kept in the file.
  EXPECT_FALSE(LocRememb1);
  EXPECT_EQ(LocPass1, "");

  // The second form starts from the reloaded settings, with remembering still off.
  TMainForm& again = Open();
  again.LocPass1Ed->setText(QStringLiteral("kept"));
  again.LocRemember1CB->click();
  CloseAndReload();
  EXPECT_TRUE(LocRememb1);
  EXPECT_EQ(LocPass1, "kept");
  TIniFile file;
  ASSERT_TRUE(file.LoadFromFile(Ini(), 1 << 20));
  // Reading the raw file shows the stored value differs from the plain password.
  EXPECT_NE(file.ReadString("Options", "LocPass1", ""), "kept");  // encrypted
}

TEST_F(MainFormTest, TheCutOffDateStaysTheSameFromStartToStart) {
  // Deltas range from today to a year back. Three starts per delta check that closing and
  // reopening never shifts the date.
  for (int delta : {0, 1, 28, 365}) {
    WriteIni("[Options]\nOlderDelta=" + std::to_string(delta) + "\n");
    LoadSettingsFrom(Ini());
    for (int start = 0; start < 3; ++start) {
      TMainForm& form = Open();
      EXPECT_EQ(form.OlderDateDTP->date(), DaysAgo(delta)) << delta << " start " << start;
      CloseAndReload();
      EXPECT_EQ(OlderDelta, delta);
    }
  }
  // Choosing a date 28 days back keeps 28 days.
  TMainForm& form = Open();
  // Changing the picker updates OlderDelta and OlderDate at once, before the form closes.
  // OlderDate is a day number, so 28 days back is Today() - 28.
  form.OlderDateDTP->setDate(DaysAgo(28));
  EXPECT_EQ(OlderDelta, 28);
  EXPECT_EQ(OlderDate, Today() - 28);
}

TEST_F(MainFormTest, OKNeedsACompleteSourceAndArchive) {
  // Each row sets the source kind, source file, action, archive file and server login fields, and
  // gives the expected OK state.
  const struct {
    bool Server;
    const char* File;
    int Action;
    const char* Archive;
    const char* Server1, *Login, *Password;
    bool Enabled;
  } cases[] = {
      {false, "/a.qelm", 0, "", "", "", "", true},
      {false, "", 0, "", "", "", "", false},
      {false, "/a.qelm", 2, "", "", "", "", false},
      {false, "/a.qelm", 2, "/b.qelm", "", "", "", true},
      {false, "/a.qelm", 1, "", "", "", "", true},
      {true, "/srv/a.qelm", 0, "", "db", "ANNA", "pw", true},
      {true, "/srv/a.qelm", 0, "", "db", "ANNA", "", false},  // a server needs a remembered password
      {true, "/srv/a.qelm", 0, "", "", "ANNA", "pw", false},
      {true, "/srv/a.qelm", 0, "", "db", "", "pw", false},
      {true, "", 0, "", "db", "ANNA", "pw", false},
      {true, "/srv/a.qelm", 2, "/b.qelm", "db", "ANNA", "pw", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Server << " " << c.File << " " << c.Action << " " << c.Archive << " "
                                    << c.Server1 << " " << c.Login << " " << c.Password);
    // Each case starts from reset settings. The new form reads them before the previous form is
    // destroyed.
    ResetSettings();
    DBType1 = c.Server ? 1 : 0;
    SelectedAction = c.Action;
    Server1 = c.Server1;
    NetLogin1 = c.Login;
    NetPass1 = c.Password;
    LocDBFile1 = c.File;
    LocDBFile2 = c.Archive;
    TMainForm& form = Open();
    EXPECT_EQ(form.OKBtn->isEnabled(), c.Enabled);
    // Analyze stays enabled in every case, whatever the inputs are.
    EXPECT_TRUE(form.AnalyzeBtn->isEnabled());
  }
  // Typing follows at once.
  ResetSettings();
  TMainForm& form = Open();
  EXPECT_FALSE(form.OKBtn->isEnabled());
  // Typing into the editable combo's line edit updates OK at once, without leaving the field.
  QTest::keyClicks(form.LocFile1CB->lineEdit(), QStringLiteral("/x.qelm"));
  EXPECT_TRUE(form.OKBtn->isEnabled());
  form.ArchOtherRB->click();
  EXPECT_FALSE(form.OKBtn->isEnabled());
  EXPECT_TRUE(form.LocFile2CB->isEnabled());
  form.DelPermRB->click();
  EXPECT_TRUE(form.OKBtn->isEnabled());
  // The permanent-deletion radio is action 0, and clicking it writes SelectedAction immediately.
  EXPECT_EQ(SelectedAction, 0);
  form.Net1RB->click();
  EXPECT_FALSE(form.OKBtn->isEnabled());
  EXPECT_TRUE(form.NetworkOptionsBtn->isVisible());
  EXPECT_FALSE(form.LocSelFile1Btn->isVisible());
}

TEST_F(MainFormTest, AnActionOutOfRangeChecksNothing) {
  // 7 lies beyond the three radio buttons. No radio is checked, and the stored value is left as it
  // is.
  SelectedAction = 7;
  TMainForm& form = Open();
  EXPECT_FALSE(form.ArchOtherRB->isChecked() || form.DelTrashRB->isChecked() || form.DelPermRB->isChecked());
  EXPECT_EQ(SelectedAction, 7);
}

TEST_F(MainFormTest, TheNetworkOptionsCompleteAServerSource) {
  DBType1 = 1;
  LocDBFile1 = "/srv/a.qelm";
  TMainForm& form = Open();
  EXPECT_FALSE(form.OKBtn->isEnabled());
  // The handler must be registered before the click, because the click returns only after the
  // dialog has closed.
  WhenShown<TNetOptionsDialog>([](TNetOptionsDialog* d) {
    d->Server1CB->setEditText(QStringLiteral("db.example.org"));
    d->Login1CB->setEditText(QStringLiteral("ANNA"));
    d->NetPass1Ed->setText(QStringLiteral("pw"));
    d->OKBtn->click();
  });
  form.NetworkOptionsBtn->click();
  EXPECT_EQ(Server1, "db.example.org");
  EXPECT_TRUE(form.OKBtn->isEnabled());
}

TEST_F(MainFormTest, OKAndAnalyzeHandTheChoiceToTheCommands) {
  LocDBFile1 = "/data/main.qelm";
  LocDBFile2 = "/data/arch.qelm";
  SelectedAction = 2;
  TMainForm& form = Open();
  form.LocPass1Ed->setText(QStringLiteral("secret"));
  form.LocRemember1CB->setChecked(true);
  std::vector<TMainFormChoice> archives, dupes;
  // The handler checks that the settings already hold the form's fields, then adds entries to the
  // recent lists. The expectations below show that the combos are refilled from those lists after
  // the command.
  form.OnRunArchive = [&](const TMainFormChoice& choice) {
    // The settings hold the window's fields while the command runs.
    EXPECT_EQ(LocDBFile1, "/data/main.qelm");
    EXPECT_EQ(LocPass1, "secret");
    archives.push_back(choice);
    AddToRecentList(Files, "/data/main.qelm");
    AddToRecentList(ArchFiles, "/data/arch.qelm");
  };
  form.OnRunDupes = [&](const TMainFormChoice& choice) { dupes.push_back(choice); };
  form.OKBtn->click();
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_TRUE(archives[0].Local);
  EXPECT_EQ(archives[0].SourcePath, "/data/main.qelm");
  EXPECT_EQ(archives[0].LocalPassword, "secret");
  EXPECT_TRUE(archives[0].RememberLocalPassword);
  EXPECT_EQ(archives[0].ArchivePath, "/data/arch.qelm");
  // The lists show what the command remembered.
  EXPECT_EQ(form.LocFile1CB->count(), 1);
  EXPECT_EQ(form.LocFile2CB->count(), 1);
  EXPECT_EQ(form.LocFile1CB->currentText(), QStringLiteral("/data/main.qelm"));
  // Enter presses the default button of the tab.
  QTest::keyClick(form.LocPass1Ed, Qt::Key_Return);
  EXPECT_EQ(archives.size(), 2u);
  form.TntTabControl1->setCurrentIndex(1);
  form.AnalyzeBtn->click();
  // On tab 1 Return from a checkbox clicks Analyze. The archive count stays at 2.
  QTest::keyClick(form.ScheduleCB, Qt::Key_Return);
  EXPECT_EQ(dupes.size(), 2u);
  EXPECT_EQ(archives.size(), 2u);
  // When both handlers are set, no message is shown.
  EXPECT_EQ(FFront.Count("message"), 0);
}

TEST_F(MainFormTest, WithoutACommandTheUserIsTold) {
  LocDBFile1 = "/data/main.qelm";
  TMainForm& form = Open();
  form.OKBtn->click();
  form.AnalyzeBtn->click();
  // With neither handler set, each button shows one message. The first one carries text 8094.
  ASSERT_EQ(FFront.Count("message"), 2);
  EXPECT_EQ(FFront.CallsOf("message")[0].Text, LangText(8094));
}

TEST_F(MainFormTest, TheLanguageChangesAtOnce) {
  test::TTempDir languages;
  // The real English file is copied so that switching back to English restores the full texts.
  std::filesystem::copy(test::SourceDir() / "languages" / "English.lng", languages.Path() / "English.lng");
  std::ofstream(languages.File("Deutsch.lng"))
      << "[Info]\nLanguageName=Deutsch\nLanguageID=07\nTranslatorName=Jo\n[Texts]\n"
         "100=&Datei\n5000=&Lokale Datenbank\n8025=Archivieren\n8026=Duplikate\n8000=Quelldatenbank\n1=Übersetzt von:\n";
  ASSERT_TRUE(LoadLanguagesFrom(languages.Path().string()));
  TMainForm& form = Open();
  auto choose = [&](const QString& name) {
    for (QAction* action : form.ToolsLangMI->actions())
      if (action->text() == name) return action->trigger();
    ADD_FAILURE() << "no language " << name.toStdString();
  };
  choose(QStringLiteral("Deutsch"));
  EXPECT_EQ(form.FileMI->title(), QStringLiteral("&Datei"));
  EXPECT_EQ(form.Local1RB->text(), QStringLiteral("&Lokale Datenbank"));
  EXPECT_EQ(form.TntTabControl1->tabText(0), QStringLiteral("Archivieren"));
  EXPECT_EQ(form.TntGroupBox1->title(), QStringLiteral("Quelldatenbank"));
  // Choosing a language also records its file in the LanguageFile setting.
  EXPECT_EQ(std::filesystem::path(LanguageFile).filename(), "Deutsch.lng");
  // The about box names the translator in any language but English.
  WhenShown<TAboutBox>([](TAboutBox* about) {
    EXPECT_TRUE(about->TranslatorText->isVisible());
    EXPECT_EQ(about->TranslatorText->PlainText(), QStringLiteral("Übersetzt von: Jo"));
    about->OKBtn->click();
  });
  form.HelpAboutMI->trigger();
  choose(QStringLiteral("English"));
  EXPECT_EQ(form.FileMI->title(), QStringLiteral("&File"));
  EXPECT_EQ(form.TntTabControl1->tabText(1), QStringLiteral("Duplicates"));
}

TEST_F(MainFormTest, HelpAndAbout) {
  // The help folder comes from this variable. The file named by HelpFileName must exist in the
  // source tree's help folder.
  test::TScopedEnv help("QELM_HELP_DIR", (test::SourceDir() / "src" / "ui" / "help").c_str());
  TMainForm& form = Open();
  form.HelpContMI->trigger();
  form.HelpEmailMI->trigger();
  auto shell = FFront.CallsOf("shell");
  ASSERT_EQ(shell.size(), 2u);
  // Help contents and the support mail both open through the front's shell. The mail link carries
  // a URL-encoded subject and body.
  EXPECT_EQ(shell[0].Text, TMainForm::HelpFileName());
  EXPECT_TRUE(std::filesystem::exists(shell[0].Text));
  EXPECT_EQ(shell[1].Text, std::string("mailto:") + kSupportMailAddress +
                               "?subject=QELMArch%20v.%2012.0&body=Dear%20Support,%0A%0AProblem%20description:");
  WhenShown<TAboutBox>([](TAboutBox* about) {
    EXPECT_EQ(about->TitleLabel->text(), QStringLiteral("QELM Archiver/DupRemover 12.0"));
    EXPECT_FALSE(about->TranslatorText->isVisible());
    EXPECT_EQ(about->VendorText->Links().size(), 2);
    QTest::keyClick(about, Qt::Key_Escape);
  });
  form.HelpAboutMI->trigger();

  // With the help folder pointing at a missing path, a message names the missing file and the
  // shell is not called again, so its count stays at 2.
  test::TScopedEnv missing("QELM_HELP_DIR", FDir.File("nothing").c_str());
  form.HelpContMI->trigger();
  ASSERT_EQ(FFront.Count("message"), 1);
  EXPECT_NE(FFront.CallsOf("message")[0].Text.find("nothing/qelmarch.html"), std::string::npos);
  EXPECT_EQ(FFront.Count("shell"), 2);
}

TEST_F(MainFormTest, ExitEndsTheWindow) {
  TMainForm& form = Open();
  // Both the Exit menu item and Cancel hide the window.
  form.FileExitMI->trigger();
  EXPECT_FALSE(form.isVisible());
  TMainForm& again = Open();
  again.CancelBtn->click();
  EXPECT_FALSE(again.isVisible());
}

}  // namespace
}  // namespace qelm
