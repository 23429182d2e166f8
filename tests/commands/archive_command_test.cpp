// The archive command's steps: the options taken from the settings, the
// names that are one database, the report, and the compression of the
// source afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/archive.h"
#include "env/langstr.h"
#include "db/database.h"
#include "db/tdb.h"
#include "env/params.h"
#include "stats/usagestats.h"
#include "support/freshdb.h"
#include "support/testenv.h"

namespace qelm {
namespace {

class ArchiveCommandSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadLanguagesFrom((test::SourceDir() / "languages").string())); }
  void TearDown() override { ResetSettings(); }
  test::TTempDir FDir;
};

TEST_F(ArchiveCommandSteps, OptionsFromTheSettings) {
  ResetSettings();
  struct TCase {
    int Selected;
    TArchiveAction Action;
  };
  for (TCase c : {TCase{0, aaDelete}, TCase{1, aaTrash}, TCase{2, aaArchive}}) {
    SelectedAction = c.Selected;
    EXPECT_EQ(ArchiveOptionsFromSettings().Action, c.Action);
  }
  ItemKinds = 152;
  OlderDate = EncodeDate(2024, 2, 3);
  TasksCompleted = true;
  ToDosCompleted = false;
  TArchiveOptions o = ArchiveOptionsFromSettings();
  EXPECT_EQ(o.ItemKinds, ItemTypeBit(itTask) | ItemTypeBit(itToDo) | ItemTypeBit(itMessage));
  EXPECT_EQ(o.OlderDate, OlderDate);
  EXPECT_TRUE(o.TasksCompleted);
  EXPECT_FALSE(o.ToDosCompleted);
  EXPECT_FALSE(o.DryRun);
}

TEST_F(ArchiveCommandSteps, NamesOfOneDatabaseAreRefused) {
  std::string file = FDir.File("work.qelm");
  { std::ofstream(file) << "x"; }
  std::filesystem::create_symlink(file, FDir.File("link.qelm"));
  std::filesystem::create_hard_link(file, FDir.File("hard.qelm"));
  std::string relative = std::filesystem::relative(file).string();
  for (const std::string& other :
       {file, FDir.File("link.qelm"), FDir.File("hard.qelm"), relative, FDir.File("sub/../work.qelm"),
        "localhost:" + file, "127.0.0.1/3051:" + file}) {
    EXPECT_THROW(CheckArchiveNames(file, other), EArchiveRefused) << other;
    EXPECT_THROW(CheckArchiveNames(other, file), EArchiveRefused) << other;
  }
  EXPECT_THROW(CheckArchiveNames("db.example.org:/data/a.qelm", "db.example.org/3050:/data/a.qelm"),
               EArchiveRefused);
  // Other files, another server's file, and no archive at all pass.
  EXPECT_NO_THROW(CheckArchiveNames(file, FDir.File("archive.qelm")));
  EXPECT_NO_THROW(CheckArchiveNames("db.example.org:" + file, file));
  EXPECT_NO_THROW(CheckArchiveNames("db.example.org:/data/a.qelm", "other.example.org:/data/a.qelm"));
  EXPECT_NO_THROW(CheckArchiveNames(file, ""));
  try {
    CheckArchiveNames(file, file);
  } catch (const EArchiveRefused& e) {
    EXPECT_EQ(std::string(e.what()), LangText(8051));
  }
}

TEST_F(ArchiveCommandSteps, TheReportHasALinePerChosenKind) {
  TArchiveOptions o;
  o.ItemKinds = ItemTypeBit(itTask);
  TArchiveReport r;
  r.Kind(itTask).Removed = 42;
  EXPECT_EQ(ArchiveReportText(o, r), LangText(8011) + "\n" + LangText(8023) + "\n42 " + LangText(8024));
  o.ItemKinds |= ItemTypeBit(itMessage) | ItemTypeBit(itToDo);
  r.Kind(itMessage).Removed = 7;
  EXPECT_EQ(ArchiveReportText(o, r), LangText(8011) + "\n" + LangText(8023) + "\n42 " + LangText(8024) + "\n0 " +
                                         LangText(2203) + "\n7 " + LangText(2206));
}

// A source another program has open is left as it was, and the reason is
// told.
TEST_F(ArchiveCommandSteps, ASourceInUseIsNotCompressedAndTheReasonIsTold) {
  std::string file = FDir.File("work.qelm");
  test::MakeFreshDatabase(file);
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  TDB other;
  other.DBParams().SetValue("User_Name", "SYSDBA");
  other.DBParams().SetValue("Password", "x");
  other.Open(file);
  std::string note;
  EXPECT_FALSE(CompressSource(db, note));
  EXPECT_NE(note.find("nothing was changed"), std::string::npos) << note;
  EXPECT_TRUE(other.Connected());
  EXPECT_TRUE(db.Connected());
}

// A compressed source counts as a backup for the usage statistics (once a
// day, when the user turned them on).
TEST_F(ArchiveCommandSteps, ACompressedSourceIsReportedAsABackup) {
  std::string file = FDir.File("work.qelm");
  test::MakeFreshDatabase(file);
  UsageStats = true;
  // Nothing listens there: the posts fail, as posts may, and are forgotten.
  UsageStatsURL = "https://127.0.0.1:9/stats";
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  std::string note = "stale";
  EXPECT_TRUE(CompressSource(db, note));
  EXPECT_EQ(note, "");
  // Statistics are on, and the backup was reported already today.
  EXPECT_TRUE(ReportEvent("probe"));
  EXPECT_FALSE(ReportEvent(kBackupEvent));
  StopUsageStats();
}

}  // namespace
}  // namespace qelm
