// `qelmarch archive` as a script runs it: its usage errors, a whole run
// with its report, a dry run, one database under two names, a run while
// another program writes the source, and the program killed at many points
// of a run and run again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/runprogram.h"
#include "items/dbparams.h"
#include "items/task.h"
#include "db/fault.h"
#include "env/langstr.h"
#include "items/contact.h"
#include "sync/archivefixture.h"
#include "sync/contactfixture.h"
#include "sync/todofixture.h"

namespace qelm::test {
namespace {

// The cut-off of these tests, one that splits a series of the fixture.
TDateTime gCutOff = 0;
std::string CutOffDay() { return FormatDateTimeISO(gCutOff).substr(0, 10); }
TArchiveOptions CutOffOptions() {
  TArchiveOptions o;
  o.ItemKinds = ItemTypeBit(itTask);
  o.OlderDate = gCutOff;
  return o;
}

class ArchiveCommandTest : public CommandLineTest {
 protected:
  // A small generated source made once; each test copies it.
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string()));
    FTemplates = new TTempDir();
    MakeSampleSource(FTemplates->File("source.qelm"), SmallRichSample(24));
    AddOldContacts(FTemplates->File("source.qelm"));
    MakeFreshDatabase(FTemplates->File("archive.qelm"));
    WithoutForcedWrites(FTemplates->File("source.qelm"));
    WithoutForcedWrites(FTemplates->File("archive.qelm"));
    TDatabase db;
    ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
    gCutOff = CutOffAcrossASeries(db);
  }
  // Old contacts beside the sample's: one with a yearly date and its
  // reminders and a picture, one in a group under another.
  static void AddOldContacts(const std::string& path) {
    TDatabase db;
    ASSERT_TRUE(db.Open(path, "SYSDBA", "x", ""));
    TContactList list(db);
    TContact& dated = list.AddNew();
    dated.SetFullName("Dora Date");
    dated.SetFieldByID(kBirthdayField, FieldDateText(EncodeDate(1980, 3, 4)));
    dated.SetPicture(std::string("\x89PNG\r\n\x1a\n picture", 16));
    dated.SetLastChanged(SampleToday() - 2000);
    TContact& member = list.AddNew();
    member.SetFullName("Greta Group");
    member.SetLastChanged(SampleToday() - 2000);
    list.Store(false);
    TContFieldReminder r(db, dated.idItem(), kBirthdayField);
    r.SetTime(EncodeDateTime(1980, 3, 4, 8, 0));
    r.Store(1, false, false);
    TContactList groups(db, true);
    auto& parent = static_cast<TContactGroup&>(groups.AddNew());
    parent.SetFieldByID(kGroupNameField, "Outer");
    auto& child = static_cast<TContactGroup&>(groups.AddNew());
    child.SetFieldByID(kGroupNameField, "Inner");
    child.SetidParent(parent.idItem());
    child.AddContact(member.idItem());
    groups.Store(false);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    CommandLineTest::SetUp();
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    Fresh();
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
  }
  static std::unique_ptr<TDatabase> Open(const std::string& path) {
    auto db = std::make_unique<TDatabase>();
    EXPECT_TRUE(db->Open(path, "SYSDBA", "x", ""));
    return db;
  }
  TResult Archive(std::vector<std::string> extra) {
    // These runs are about tasks: the kinds are named, not taken from the
    // settings, which name more kinds as the build learns them.
    std::vector<std::string> args{"archive", FSource, FArchive, "--before", CutOffDay(), "--kinds", "tasks"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  static TTempDir* FTemplates;
  std::string FSource, FArchive;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TTempDir* ArchiveCommandTest::FTemplates = nullptr;

TEST_F(ArchiveCommandTest, UsageErrors) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Says;
  };
  const TCase cases[] = {
      {{"archive", "s.qelm", "a.qelm"}, "--before"},
      {{"archive", "s.qelm", "a.qelm", "--before", "2023-01-01", "--older-than", "3"}, "one of the two"},
      {{"archive", "s.qelm", "a.qelm", "--before", "2023-02-30"}, "not a day"},
      {{"archive", "s.qelm", "a.qelm", "--before", "1.2.2023"}, "YYYY-MM-DD"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "-4"}, "number of days"},
      {{"archive", "s.qelm", "--older-than", "30"}, "--action trash or --action delete"},
      {{"archive", "s.qelm", "--older-than", "30", "--action", "archive"}, "needs the ARCHIVE"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--action", "delete"}, "leave out the ARCHIVE"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--action", "burn"}, "archive, trash or delete"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--todos-completed", "maybe"}, "yes or no"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--kinds", "spam"}, "\"spam\""},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--tasks-completed", "maybe"}, "yes or no"},
      {{"archive", "s.qelm", "a.qelm", "--older-than", "30", "--user", "ANNA"}, "server databases only"},
      {{"archive", "s.qelm", "s.qelm", "--older-than", "30"}, LangText(8051)},
  };
  for (const auto& c : cases) {
    TResult r = Run(c.Args);
    EXPECT_EQ(r.Code, kExitUsage) << c.Args.back() << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  TResult r = Run({"archive", "s.qelm", "a.qelm", "--older-than", "30", "--kinds", "tasks,spam", "--json"});
  EXPECT_EQ(r.Code, kExitUsage);
  EXPECT_EQ(nlohmann::json::parse(r.Out)["ok"], false);
}

TEST_F(ArchiveCommandTest, ArchivesThenFindsNothingNew) {
  auto before = TaskSignatures(*Open(FSource), CutOffOptions());
  int old = 0;
  for (const auto& t : before) old += t.old;
  TResult r = Archive({"--json"});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["archiveCreated"], true);
  EXPECT_EQ(report["kinds"]["tasks"]["removed"], old);
  EXPECT_EQ(report["kinds"]["tasks"]["copied"], old);
  EXPECT_EQ(report["kinds"]["tasks"]["kept"]["readOnly"], 0);
  EXPECT_EQ(report["cancelled"], false);
  EXPECT_EQ(report["compressed"], true);
  {
    auto a = Open(FArchive);
    EXPECT_EQ(GetDBParam(*a, "OfflineMode"), "1");
    EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from TaskEditView"), old);
  }
  r = Archive({"--json"});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["archiveCreated"], false);
  EXPECT_EQ(report["kinds"]["tasks"]["removed"], 0);
  EXPECT_EQ(report["kinds"]["tasks"]["copied"], 0);
  EXPECT_EQ(report["compressed"], false);

  // The plain report, for people.
  r = Archive({});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  EXPECT_NE(r.Out.find("\ntasks:      0 removed, 0 copied, 0 updated\n"), std::string::npos) << r.Out;
}

TEST_F(ArchiveCommandTest, DryRunMakesNoArchiveAndChangesNothing) {
  std::string rows = DumpTables(FSource);
  TResult r = Archive({"--dry-run", "--json"});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["dryRun"], true);
  EXPECT_GT(report["kinds"]["tasks"]["removed"].get<int>(), 0);
  EXPECT_EQ(report["kinds"]["tasks"]["copied"], report["kinds"]["tasks"]["removed"]);
  EXPECT_FALSE(std::filesystem::exists(FArchive));
  EXPECT_EQ(DumpTables(FSource), rows);
}

TEST_F(ArchiveCommandTest, OneDatabaseUnderTwoNamesIsRefused) {
  std::string rows = DumpTables(FSource);
  std::string link = FDir.File("link.qelm"), hard = FDir.File("hard.qelm");
  std::filesystem::create_symlink(FSource, link);
  std::filesystem::create_hard_link(FSource, hard);
  std::string relative = std::filesystem::relative(FSource).string();
  for (const std::string& other : {link, hard, relative, "localhost:" + FSource}) {
    std::vector<std::string> args{"archive", FSource, other, "--before", CutOffDay()};
    if (other.rfind("localhost:", 0) == 0) args.insert(args.end(), {"--user", "SYSDBA"});
    TResult r = Run(args);
    EXPECT_EQ(r.Code, kExitUsage) << other << "\n" << r.Err;
    EXPECT_NE(r.Err.find(LangText(8051)), std::string::npos) << r.Err;
  }
  EXPECT_EQ(DumpTables(FSource), rows);
}

// Another program (this test) adds tasks and changes old ones while an
// archive run works on the same local file; both engines share it. The
// run succeeds and loses nothing: every added task stays, every change is
// kept (in the source when it came after the run loaded the task, in the
// archive copy when before), and the source is not compressed while the
// other program has it open. A second run then takes every old task, each
// change once.
TEST_F(ArchiveCommandTest, ArchivesWhileAnotherProgramWritesTheSource) {
  std::filesystem::remove(FSource);
  MakeSampleSource(FSource, 300, 41);
  TArchiveOptions options;
  options.ItemKinds = ItemTypeBit(itTask);
  options.OlderDate = SampleToday() - 365;
  const std::string day = FormatDateTimeISO(options.OlderDate).substr(0, 10);
  std::vector<int64_t> oldIds;
  for (const auto& t : TaskSignatures(*Open(FSource), options))
    if (t.old) oldIds.push_back(t.id);
  ASSERT_GT(oldIds.size(), 50u);

  auto writer = Open(FSource);
  TTaskList list(*writer);
  std::vector<int64_t> added;
  std::map<int64_t, std::string> changed;  // the last change of each task
  int refused = 0;
  TRunning run = Start({"archive", FSource, FArchive, "--before", day, "--kinds", "tasks", "--json"});
  for (int round = 0; !Ended(run); ++round) {
    TTask& t = list.AddNew();
    t.SetTitle("added " + std::to_string(round));
    t.SetStartTime(SampleToday() + 30 + round / 24.0);
    t.SetEndTime(t.StartTime() + 1 / 48.0);
    t.Store(false);
    added.push_back(t.idItem());
    // Now and then an old task changes too.
    if (round % 4 != 0) continue;
    const int64_t id = oldIds[(round / 4) % oldIds.size()];
    const std::string label = "changed " + std::to_string(round);
    try {
      TSQL& q = writer->ExecWriteSQL(1,
                                     "update TaskEditView set Location='" + label +
                                         "',LastChanged=current_timestamp where Status=0 and idTask=:P0",
                                     id, false);
      if (q.RowsAffected() > 0) changed[id] = label;
    } catch (const EDatabaseError&) {
      // The run was removing that task at the same moment: the change did
      // not happen, and the writer is told so.
      if (writer->InTransaction(1)) writer->RollbackTransaction(1);
      ++refused;
    }
  }
  TResult r = Finish(run);
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_GT(added.size(), 1u) << "the writer never wrote while the run went on";
  // The source is not compressed while the other program has it open (a
  // run that removed nothing does not try).
  EXPECT_EQ(report["compressed"], false);
  if (report["kinds"]["tasks"]["removed"].get<int>() > 0) {
    EXPECT_TRUE(report.contains("compressNote")) << r.Out;
  }
  writer.reset();

  auto s = Open(FSource);
  auto a = Open(FArchive);
  for (int64_t id : added)
    EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from TaskEditView where Status=0 and idTask=:P0", id), 1);
  for (const auto& [id, label] : changed) {
    const int64_t inSource = s->ReadFieldAsInt64(
        "select count(*) from TaskEditView where Status=0 and Location='" + label + "' and idTask=:P0", id);
    const int64_t inArchive =
        a->ReadFieldAsInt64("select count(*) from TaskEditView where Location='" + label + "'");
    // In both when the run copied the changed task and then had to keep it.
    EXPECT_GE(inSource + inArchive, 1) << "the last change of " << id << " (" << label << ") is lost";
  }
  s.reset();
  a.reset();

  // The second run takes the old tasks the first one had to leave.
  r = Run({"archive", FSource, FArchive, "--before", day, "--kinds", "tasks", "--json"});
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  s = Open(FSource);
  a = Open(FArchive);
  for (const auto& t : TaskSignatures(*s, options)) EXPECT_FALSE(t.old) << t.content;
  for (const auto& [id, label] : changed)
    EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from TaskEditView where Location='" + label + "'"), 1) << label;
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from (select idDatabase,idRecord from SyncInfoView group by "
                                "idDatabase,idRecord having count(*)>1)"),
            0);
  RecordProperty("writerRounds", static_cast<int>(added.size()));
  RecordProperty("changesRefused", refused);
}

// The program ends itself at its nth database call (as if killed there),
// is run again with the same arguments, and the files must then hold
// every old task exactly once in the archive and nothing old in the
// source, whatever n was: while opening, copying, removing or
// compressing, and while making a new archive.
TEST_F(ArchiveCommandTest, KilledAtAnyPointThenRunAgain) {
  const TArchiveOptions options = CutOffOptions();
  auto before = TaskSignatures(*Open(FSource), options);
  int64_t trash = Open(FSource)->ReadFieldAsInt64("select count(*) from TaskEditView where Status<>0");
  TArchiveOptions withToDos = options;
  withToDos.ItemKinds |= ItemTypeBit(itToDo);
  auto todos = ToDoSignatures(*Open(FSource), withToDos);
  int64_t todoTrash = Open(FSource)->ReadFieldAsInt64("select count(*) from ToDoEditView where Status<>0");
  // The archive exists (an earlier run made it) or not.
  auto fresh = [&](bool withArchive) {
    Fresh();
    if (withArchive) std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  };
  auto run = [&](long endAt, bool count) {
    FEnv["QELM_FAULT_EXIT_AT"] = endAt > 0 ? std::to_string(endAt) : "";
    FEnv["QELM_FAULT_COUNT_FILE"] = count ? FDir.File("calls.txt") : "";
    TResult r = Archive({"--quiet"});
    FEnv["QELM_FAULT_EXIT_AT"] = "";
    FEnv["QELM_FAULT_COUNT_FILE"] = "";
    return r;
  };
  auto calls = [&](bool withArchive) {
    fresh(withArchive);
    EXPECT_EQ(run(0, true).Code, kExitOK);
    return std::stol(ReadAll(FDir.File("calls.txt")));
  };
  const long intoArchive = calls(true), makingArchive = calls(false);
  ASSERT_GT(makingArchive, intoArchive);
  // Every call of the start, points spread over a run into an archive, and
  // points while a new archive is made (most of such a run's calls).
  std::vector<std::pair<long, bool>> points;
  for (long n = 1; n <= 3; ++n) points.emplace_back(n, true);
  for (long n = 4; n < intoArchive; n += std::max(1L, intoArchive / 14)) points.emplace_back(n, true);
  points.emplace_back(intoArchive, true);
  for (int k = 1; k <= 3; ++k) points.emplace_back(makingArchive * k / 4, false);
  for (auto [n, withArchive] : points) {
    SCOPED_TRACE("ended at call " + std::to_string(n) + (withArchive ? "" : " while making the archive"));
    fresh(withArchive);
    TResult first = run(n, false);
    ASSERT_EQ(first.Code, TFaultInjection::kExitCode) << first.Err;
    TResult second = run(0, false);
    ASSERT_EQ(second.Code, kExitOK) << second.Err;
    auto s = Open(FSource);
    auto a = Open(FArchive);
    ExpectArchivedIn(before, trash, *s, *a, options);
    ExpectToDosArchivedIn(todos, todoTrash, *s, *a, withToDos);
    if (HasFailure()) break;
  }
}

// The same with contacts: killed while the fields, the contacts, their
// groups or the removal are written, then run again.
TEST_F(ArchiveCommandTest, KilledWhileArchivingContactsThenRunAgain) {
  TArchiveOptions options = CutOffOptions();
  options.ItemKinds = ItemTypeBit(itContact);
  auto before = ContactSignatures(*Open(FSource), options);
  int old = 0;
  for (const auto& c : before) old += c.old;
  ASSERT_GE(old, 2);
  auto run = [&](long endAt, bool count) {
    FEnv["QELM_FAULT_EXIT_AT"] = endAt > 0 ? std::to_string(endAt) : "";
    FEnv["QELM_FAULT_COUNT_FILE"] = count ? FDir.File("calls.txt") : "";
    TResult r = Archive({"--quiet", "--kinds", "contacts"});
    FEnv["QELM_FAULT_EXIT_AT"] = "";
    FEnv["QELM_FAULT_COUNT_FILE"] = "";
    return r;
  };
  auto fresh = [&] {
    Fresh();
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  };
  fresh();
  EXPECT_EQ(run(0, true).Code, kExitOK);
  const long calls = std::stol(ReadAll(FDir.File("calls.txt")));
  for (long n = 1; n <= calls; n += std::max(1L, calls / 16)) {
    SCOPED_TRACE("ended at call " + std::to_string(n) + " of " + std::to_string(calls));
    fresh();
    TResult first = run(n, false);
    ASSERT_EQ(first.Code, TFaultInjection::kExitCode) << first.Err;
    TResult second = run(0, false);
    ASSERT_EQ(second.Code, kExitOK) << second.Err;
    auto s = Open(FSource);
    auto a = Open(FArchive);
    ExpectContactsArchivedIn(before, *s, *a, options);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm::test
