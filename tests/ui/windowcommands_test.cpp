// OK and Analyze in the main window run the command steps on real
// databases and end with the state the same steps leave when run without
// a window.
#include "ui/windowcommands.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/archive.h"
#include "commands/dupes.h"
#include "db/database.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "items/itemtypes.h"
#include "support/testfront.h"
#include "sync/archivefixture.h"
#include "ui/mainform.h"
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

}  // namespace
}  // namespace qelm
