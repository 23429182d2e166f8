// Two archive runs between the same databases at once: the second stops
// before it opens anything, names the process that holds the pair and
// exits with 4, under every spelling of the two names; a dry run may look
// meanwhile; a holder that was killed holds nothing. The run that follows
// on a terminal shows each step's bar growing and full once, and its
// compression a bar of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/cli.h"
#include "cli/runprogram.h"
#include "commands/archive.h"
#include "env/langstr.h"
#include "sync/archivefixture.h"
#include "sync/syncinfo.h"
#include "sync/mailarchfixture.h"

namespace qelm::test {
namespace {

namespace fs = std::filesystem;

// The tasks of a database read with plain SQL, each with the rows that hang
// on it (those its delete triggers take along, its participants and
// attachments), as content without identifiers: id -> content.
std::map<int64_t, std::string> RawTasks(const std::string& path) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  std::map<int64_t, std::string> tasks;
  auto collect = [&](const std::string& sql, const std::string& label) {
    std::map<int64_t, std::vector<std::string>> rows;
    TSQL& q = db.ExecReadSQL(sql);
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 1; i < q.FieldCount(); ++i) row += q.Fields(i).AsBytes() + "|";
      rows[q.Fields(0).AsInt64()].push_back(row);
    }
    q.Close();
    for (auto& [id, list] : rows) {
      std::sort(list.begin(), list.end());
      std::string& content = tasks[id];
      for (const auto& row : list) content += " " + label + ":" + row;
    }
  };
  collect("select IDTASK,TITLE,STARTTIME,ENDTIME,LOCATION,TEXT,STATUS,DELETED,COMPLETION,REPEATING,ALLDAY,PRIORITY "
          "from TASKS",
          "task");
  collect("select r.IDTASK,r.ITEMTYPE,r.SHOWTIME,r.MESSAGETEXT,(select count(*) from REMINDERUSERDATA u where "
          "u.IDREMINDER=r.IDREMINDER) from REMINDERS r where r.IDTASK in (select IDTASK from TASKS)",
          "reminder");
  collect("select IDTASK,STARTDATE,REPEATTYPE,REPEATENDTYPE,OCCURCOUNT,ENDDATE,NUMBER,WEEKMASK from REPEATINFO",
          "repeat");
  collect("select IDITEM,NAME,EMAIL,STATUS from PARTICIPANTS where IDITEM in (select IDTASK from TASKS)",
          "participant");
  collect("select IDPARENT,FILENAME,SIZE,DATA from ATTACHMENTS where IDPARENT in (select IDTASK from TASKS)",
          "attachment");
  collect("select IDTASK,count(*) from TASKUSERDATA group by IDTASK", "userdata");
  collect("select IDTASK,count(*) from HISTTASKS group by IDTASK", "history");
  db.Close();
  return tasks;
}

// The pairs of tasks both databases record: source id -> archive id.
std::map<int64_t, int64_t> TaskPairs(const std::vector<std::string>& paths) {
  std::map<int64_t, int64_t> pairs;
  for (const std::string& path : paths) {
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(path);
    TSQL& q = db.ExecReadSQL("select IDLOCALRECORD,IDRECORD from SYNCINFO where SYNCTYPE=5 and IDDATABASE=" +
                             std::to_string(slTasks));
    for (; !q.Eof(); q.Next()) pairs[q.Fields(0).AsInt64()] = q.Fields(1).AsInt64();
    q.Close();
    db.Close();
  }
  return pairs;
}

// After a run: every task of before, with what hangs on it, is exactly once
// either still in the source or, through its pair, in the archive; neither
// file holds a task that was not there before.
void ExpectNoTaskLost(const std::map<int64_t, std::string>& before, const std::string& source,
                      const std::string& archive) {
  auto inSource = RawTasks(source);
  auto inArchive = fs::exists(archive) ? RawTasks(archive) : std::map<int64_t, std::string>();
  auto pairs = fs::exists(archive) ? TaskPairs({source, archive}) : std::map<int64_t, int64_t>();
  std::set<int64_t> archiveSeen;
  for (const auto& [id, content] : before) {
    int places = 0;
    if (auto s = inSource.find(id); s != inSource.end()) {
      ++places;
      EXPECT_EQ(s->second, content) << "changed in the source: " << id;
    }
    if (auto p = pairs.find(id); p != pairs.end()) {
      if (auto a = inArchive.find(p->second); a != inArchive.end()) {
        ++places;
        archiveSeen.insert(p->second);
        EXPECT_EQ(a->second, content) << "changed on its way: " << id;
      }
    }
    EXPECT_EQ(places, 1) << "task " << id << content;
  }
  for (const auto& [id, content] : inSource) EXPECT_TRUE(before.count(id)) << "new in the source: " << content;
  for (const auto& [id, content] : inArchive)
    EXPECT_TRUE(archiveSeen.count(id)) << "in the archive without a task of the source: " << content;
}

// The frames a terminal showed, by status text: the percentage each drew
// (-1 for a spinner).
std::map<std::string, std::vector<int>> BarsByText(const std::string& output) {
  std::map<std::string, std::vector<int>> bars;
  const std::string start = "\r\033[K";
  for (size_t at = output.find(start); at != std::string::npos;) {
    size_t next = output.find(start, at + start.size());
    std::string frame = output.substr(at + start.size(), next == std::string::npos ? std::string::npos
                                                                                   : next - at - start.size());
    frame = frame.substr(0, frame.find_first_of("\r\n"));
    at = next;
    if (frame.empty()) continue;
    size_t close = frame.rfind("] ");
    bool bar = close != std::string::npos && frame.back() == '%';
    std::string text = bar ? frame.substr(0, frame.rfind(" [")) : frame.substr(0, frame.rfind(' ', frame.rfind(' ') - 1));
    bars[text].push_back(bar ? std::stoi(frame.substr(close + 2)) : -1);
  }
  return bars;
}

class ArchiveLockTest : public CommandLineTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string()));
    FTemplates = new TTempDir();
    // Mail in folders a server keeps in step: a run without --yes asks
    // before it copies any, holding the pair while it waits.
    MakeMailSource(FTemplates->File("source.qelm"), 6, 3);
    WithoutForcedWrites(FTemplates->File("source.qelm"));
    gCutOff = FormatDateTimeISO(SampleToday() - 365).substr(0, 10);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    CommandLineTest::SetUp();
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    fs::copy_file(FTemplates->File("source.qelm"), FSource);
  }
  std::vector<std::string> Archive(const std::string& source, const std::string& archive,
                                   std::vector<std::string> extra) {
    std::vector<std::string> args{"archive", source, archive, "--before", gCutOff, "--kinds", "tasks"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // A refused run: exit 4, the holder named on the error stream and in the
  // JSON report.
  void ExpectRefused(const std::vector<std::string>& args, pid_t holder) {
    std::vector<std::string> withJson = args;
    withJson.push_back("--json");
    TResult r = Run(withJson);
    EXPECT_EQ(r.Code, kExitBusy) << r.Err;
    const std::string named = "process " + std::to_string(holder);
    EXPECT_NE(r.Err.find(named), std::string::npos) << r.Err;
    auto report = nlohmann::json::parse(r.Out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.Out;
    EXPECT_EQ(report["exitCode"], kExitBusy);
    EXPECT_NE(report["error"].get<std::string>().find(named), std::string::npos);
  }

  static inline TTempDir* FTemplates = nullptr;
  static inline std::string gCutOff;
  std::string FSource, FArchive;
};

TEST_F(ArchiveLockTest, ASecondRunBetweenTheSameDatabasesStopsAndNamesTheFirst) {
  auto tasksBefore = RawTasks(FSource);
  // The first run waits at its question about the synchronised mail.
  TTerminalRun first({"archive", FSource, FArchive, "--before", gCutOff, "--kinds", "mail"}, FEnv);
  ASSERT_TRUE(first.WaitFor("[y]es/[n]o?")) << first.Output();
  const std::string rows = DumpEveryTable(FSource);

  // Every spelling of the same two files is the same pair.
  fs::create_symlink(FSource, FDir.File("link.qelm"));
  fs::create_hard_link(FSource, FDir.File("hard.qelm"));
  fs::create_directory(FDir.File("sub"));
  const std::string viaFolder = FDir.File("sub") + "/../archive.qelm";
  const std::string relative = fs::relative(FSource).string();
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {FSource, FArchive}, {FDir.File("link.qelm"), FArchive}, {FDir.File("hard.qelm"), viaFolder},
      {relative, FArchive}};
  for (const auto& [source, archive] : spellings) {
    SCOPED_TRACE(source + " -> " + archive);
    ExpectRefused(Archive(source, archive, {"--yes"}), first.Pid());
  }
  EXPECT_EQ(DumpEveryTable(FSource), rows) << "a refused run changed the source";
  EXPECT_FALSE(fs::exists(FArchive));
  // A dry run changes nothing and may look meanwhile.
  TResult dry = Run(Archive(FSource, FArchive, {"--dry-run", "--json"}));
  EXPECT_EQ(dry.Code, kExitOK) << dry.Err;
  EXPECT_FALSE(fs::exists(FArchive));

  first.Type("n");
  EXPECT_EQ(first.Finish(), kExitCancelled) << first.Output();

  // The pair is free again: the next run archives, on a terminal, with a
  // bar for each step and one of its own for the compression.
  TTerminalRun again(Archive(FSource, FArchive, {"--yes"}), FEnv);
  ASSERT_EQ(again.Finish(), kExitOK) << again.Output();
  ExpectNoTaskLost(tasksBefore, FSource, FArchive);
  auto bars = BarsByText(again.Output());
  ASSERT_FALSE(bars.empty()) << again.Output();
  for (const auto& [text, percents] : bars) {
    SCOPED_TRACE(text);
    std::vector<int> drawn;
    for (int p : percents)
      if (p >= 0) drawn.push_back(p);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    EXPECT_LE(std::count(drawn.begin(), drawn.end(), 100), 1);
  }
  const std::string compressing = LangText(2417).substr(0, LangText(2417).find("..."));
  auto compress = std::find_if(bars.begin(), bars.end(), [&](const auto& b) { return b.first.starts_with(compressing); });
  ASSERT_NE(compress, bars.end()) << again.Output();
  EXPECT_LT(compress->second.front(), 100) << "the compression began with a full bar";
}

// A holder that ends without letting go (killed while it waits) holds
// nothing: the lock is the system's lock on an open file, which goes with
// the process.
TEST_F(ArchiveLockTest, AKilledHolderHoldsNothing) {
  auto tasksBefore = RawTasks(FSource);
  TTerminalRun first({"archive", FSource, FArchive, "--before", gCutOff, "--kinds", "mail"}, FEnv);
  ASSERT_TRUE(first.WaitFor("[y]es/[n]o?")) << first.Output();
  ExpectRefused(Archive(FSource, FArchive, {"--yes"}), first.Pid());
  kill(first.Pid(), SIGKILL);
  EXPECT_EQ(first.Finish(), 128 + SIGKILL);

  TResult r = Run(Archive(FSource, FArchive, {"--yes", "--quiet", "--json"}));
  ASSERT_EQ(r.Code, kExitOK) << r.Err;
  EXPECT_GT(nlohmann::json::parse(r.Out)["kinds"]["tasks"]["removed"].get<int>(), 0);
  ExpectNoTaskLost(tasksBefore, FSource, FArchive);
}

}  // namespace
}  // namespace qelm::test
