// OK and Analyze in the main window run the command steps on real
// databases and end with the state the same steps leave when run without
// a window; a question the steps ask shows as a message box and its answer
// decides what is written.
#include "ui/windowcommands.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/archive.h"
#include "commands/dupes.h"
#include "db/database.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "items/itemtypes.h"
#include "mail/mailaccount.h"
#include "support/testfront.h"
#include "sync/archivefixture.h"
#include "sync/mailarchfixture.h"
#include "ui/mainform.h"
#include "ui/qtfront.h"
#include "ui/resultform.h"
#include "uitestlang.h"
#include "whenshown.h"

namespace qelm {
namespace {

// Every task of a file: identifier, status and content, sorted; archive
// copies get identifiers of their own, so those compare by content.
std::vector<std::string> TaskRows(const std::string& path, bool withIds) {
  auto db = test::OpenQuickly(path);
  std::vector<std::string> rows;
  TSQL& q = db->ExecReadSQL("select idTask, Status, Title, StartTime, EndTime from Tasks");
  for (; !q.Eof(); q.Next()) {
    std::string row = withIds ? q.Fields(0).AsString() + "|" : std::string();
    for (int i = 1; i < q.FieldCount(); ++i) row += q.Fields(i).AsString() + "|";
    rows.push_back(row);
  }
  q.Close();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Answers the message boxes of the window front as they show, in order,
// without blocking: a long run between two boxes goes on undisturbed. A box
// beyond the answers, or one without the answer's button, fails the test
// and is closed, so the run ends instead of waiting for a hand.
class TBoxAnswers {
 public:
  struct TBox {
    std::string Caption, Text;
  };

  explicit TBoxAnswers(std::deque<QMessageBox::StandardButton> answers) : FAnswers(std::move(answers)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
    FTimer.start(10);
  }

  std::vector<TBox> Shown;
  bool AllAnswered() const { return FAnswers.empty(); }

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box == FLast) return;
    FLast = box;
    Shown.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected message box: " << Shown.back().Text;
      box->done(QMessageBox::Cancel);
      return;
    }
    const QMessageBox::StandardButton want = FAnswers.front();
    FAnswers.pop_front();
    QAbstractButton* button = box->button(want);
    if (!button) {
      ADD_FAILURE() << "no button " << static_cast<int>(want) << " in the message box: " << Shown.back().Text;
      box->done(QMessageBox::Cancel);
      return;
    }
    button->click();
  }

  std::deque<QMessageBox::StandardButton> FAnswers;
  QTimer FTimer;
  // The box answered last; a box shown later may take its address.
  QPointer<QMessageBox> FLast;
};

// The messages of a file: identifier and folder, sorted.
std::vector<std::string> MessageRows(const std::string& path) {
  auto db = test::OpenQuickly(path);
  std::vector<std::string> rows;
  TSQL& q = db->ExecReadSQL("select idMessage, idFolder from Messages");
  for (; !q.Eof(); q.Next()) rows.push_back(q.Fields(0).AsString() + "|" + q.Fields(1).AsString());
  q.Close();
  std::sort(rows.begin(), rows.end());
  return rows;
}

class WindowCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::UseEnglishTexts();
    FTemplates = new test::TTempDir();
    test::MakeSampleSource(FTemplates->File("source.qelm"), test::SmallRichSample(24));
    auto db = test::OpenQuickly(FTemplates->File("source.qelm"));
    FCutOff = test::CutOffAcrossASeries(*db);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    test::UseEnglishTexts();
    ResetSettings();
    for (const char* name : {"window.qelm", "steps.qelm"})
      std::filesystem::copy_file(FTemplates->File("source.qelm"), FDir.File(name));
  }
  void TearDown() override {
    FForm.reset();
    ResetSettings();
  }
  TMainForm& Open() {
    FForm = std::make_unique<TMainForm>();
    ConnectCommands(*FForm);
    FForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    FForm->Local1RB->click();
    FForm->LocFile1CB->setEditText(QString::fromStdString(FDir.File("window.qelm")));
    return *FForm;
  }

  static test::TTempDir* FTemplates;
  static TDateTime FCutOff;
  test::TTempDir FDir;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
  std::unique_ptr<TMainForm> FForm;
};

test::TTempDir* WindowCommandsTest::FTemplates = nullptr;
TDateTime WindowCommandsTest::FCutOff = 0;

TEST_F(WindowCommandsTest, OKArchivesAsTheCommandStepsDo) {
  ItemKinds = ItemTypeBit(itTask);
  TMainForm& form = Open();
  form.OlderDateDTP->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(FCutOff)));
  form.ArchOtherRB->click();
  form.LocFile2CB->setEditText(QString::fromStdString(FDir.File("window-archive.qelm")));
  form.OKBtn->click();
  ASSERT_EQ(FFront.Count("message"), 1) << "the report";
  EXPECT_EQ(FFront.CallsOf("message").back().Caption, LangText(83));

  TArchiveCommand command;
  command.Source = FDir.File("steps.qelm");
  command.Archive = FDir.File("steps-archive.qelm");
  command.Options = ArchiveOptionsFromSettings();
  EXPECT_EQ(command.Options.OlderDate, FCutOff);
  EXPECT_EQ(command.Options.Action, aaArchive);
  TArchiveOutcome outcome;
  ASSERT_EQ(RunArchiveCommand(command, outcome), TArchiveEnd::Done);
  int removed = 0;
  for (const TKindReport& k : outcome.Report.Kinds) removed += k.Removed;
  EXPECT_GT(removed, 0);

  EXPECT_EQ(TaskRows(FDir.File("window.qelm"), true), TaskRows(FDir.File("steps.qelm"), true));
  EXPECT_EQ(TaskRows(FDir.File("window-archive.qelm"), false), TaskRows(FDir.File("steps-archive.qelm"), false));
  // The window remembers what it opened and made.
  EXPECT_EQ(form.LocFile2CB->count(), 1);
}

TEST_F(WindowCommandsTest, AnalyzeRemovesDuplicatesAsTheCommandStepsDo) {
  // A source with a good share of duplicated tasks.
  TSampleOptions options;
  options.Items = 60;
  options.Seed = 5;
  options.DuplicateShare = 0.3;
  for (const char* name : {"window.qelm", "steps.qelm"}) {
    std::filesystem::remove(FDir.File(name));
    test::MakeSampleSource(FDir.File(name), options);
  }
  DupeKinds = 1;  // tasks
  TMainForm& form = Open();
  form.TntTabControl1->setCurrentIndex(1);
  test::WhenShown<TResultForm>([](TResultForm* f) { f->OKBtn->click(); });
  form.AnalyzeBtn->click();
  ASSERT_EQ(FFront.Count("message"), 1) << "the report of what was deleted";

  TDupesOutcome outcome;
  ASSERT_EQ(RunDupesCommand(DupesCommandFromSettings(FDir.File("steps.qelm")), [](TDupeReview&) { return true; },
                            outcome),
            TDupesEnd::Done);
  EXPECT_GT(outcome.Deletion.Deleted, 0);
  EXPECT_EQ(TaskRows(FDir.File("window.qelm"), true), TaskRows(FDir.File("steps.qelm"), true));
}

TEST_F(WindowCommandsTest, OneFileUnderTwoNamesIsRefusedWithAMessage) {
  ItemKinds = ItemTypeBit(itTask);
  TMainForm& form = Open();
  form.ArchOtherRB->click();
  form.LocFile2CB->setEditText(QString::fromStdString(FDir.File("./window.qelm")));
  auto before = TaskRows(FDir.File("window.qelm"), true);
  form.OKBtn->click();
  ASSERT_EQ(FFront.Count("message"), 1);
  EXPECT_EQ(TaskRows(FDir.File("window.qelm"), true), before);
}

// Mail leaving folders a server keeps in step needs the user's Yes, asked
// in a real message box before anything is written: No leaves both files
// as they were, Yes archives the old mail.
TEST_F(WindowCommandsTest, ArchivingMailFromServerSyncedFoldersAsksFirst) {
  const std::string source = FDir.File("window.qelm"), archive = FDir.File("window-archive.qelm");
  std::filesystem::remove(source);
  test::MakeMailSource(source, 40, 7);
  TDateTime cutOff = 0;
  std::vector<std::string> synced;
  const std::vector<test::TMailSig> before = [&] {
    auto db = test::OpenQuickly(source);
    cutOff = test::MailCutOff(*db);
    synced = ServerSyncedFolders(*db);
    std::set<int32_t> syncedIds;
    TMailAccountList accounts(*db);
    accounts.LoadAll();
    accounts.LoadFolders();
    for (int i = 0; i < accounts.Count(); ++i)
      for (int k = 0; k < accounts[i].Folders().Count(); ++k)
        if ((accounts[i].InProtocol() == 1 || accounts[i].InProtocol() == 2) &&
            accounts[i].Folders()[k].SyncType() == 1)
          syncedIds.insert(accounts[i].Folders()[k].idFolder());
    auto sigs = test::MailSignatures(*db, test::MailOptions(cutOff));
    const bool oldInSynced =
        std::any_of(sigs.begin(), sigs.end(), [&](const auto& m) { return m.old && syncedIds.count(m.folder); });
    EXPECT_TRUE(oldInSynced) << "no old mail in a server-synchronised folder";
    return sigs;
  }();
  ASSERT_FALSE(synced.empty());
  ASSERT_FALSE(HasFailure());

  TQtFront qtFront;
  TScopedFront useQt(qtFront);
  ItemKinds = ItemTypeBit(itMessage);
  TMainForm& form = Open();
  form.OlderDateDTP->setDate(QDate(1899, 12, 30).addDays(static_cast<int>(cutOff)));
  form.ArchOtherRB->click();
  form.LocFile2CB->setEditText(QString::fromStdString(archive));
  const std::vector<std::string> sourceRows = MessageRows(source);

  {
    TBoxAnswers answers({QMessageBox::No});
    form.OKBtn->click();
    EXPECT_TRUE(answers.AllAnswered());
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Caption, LangText(81));
    for (const std::string& folder : synced)
      EXPECT_NE(answers.Shown[0].Text.find(folder), std::string::npos) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_EQ(MessageRows(source), sourceRows);

  {
    // The question again, then the report.
    TBoxAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
    form.OKBtn->click();
    EXPECT_TRUE(answers.AllAnswered());
    ASSERT_EQ(answers.Shown.size(), 2u);
    EXPECT_EQ(answers.Shown[0].Caption, LangText(81));
    EXPECT_EQ(answers.Shown[1].Caption, LangText(83));
  }
  const TArchiveOptions options = ArchiveOptionsFromSettings();
  EXPECT_EQ(options.OlderDate, cutOff);
  auto s = test::OpenQuickly(source);
  auto a = test::OpenQuickly(archive);
  test::ExpectMailArchivedIn(before, *s, *a, test::MailOptions(cutOff));
}

}  // namespace
}  // namespace qelm
