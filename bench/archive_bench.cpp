// The archive run against a bare copy-and-delete of the same rows:
//  - a source of 100,000 tasks, half of them old, archived into a new
//    archive by RunArchive, against selecting the old rows through TDB,
//    inserting them into the archive and deleting them from the source
//    (target: at most 2.5x);
//  - a second run that finds nothing new, against the first run (target:
//    at most 0.2x);
//  - the peak resident memory of the process.
// Every round works on fresh copies of the same two files. Both ways spend
// most of their time in the deletes: the schema's cascade from a deleted
// task to its series occurrences reads the whole Tasks table (there is no
// index on IDPARENT), so removing n of N tasks costs n * N row reads.
// Arguments: [tasks] [rounds] (default 100000 1).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/random.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/calendar.h"
#include "items/task.h"
#include "sync/archive.h"

using namespace qelm;

namespace {

int kTasks = 100000;
int kRounds = 1;
const TDateTime kCutOff = EncodeDate(2024, 1, 1);

const char* kColumns =
    "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Category,Completion,"
    "Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,WriteAccess,Text2,Tags,Calendar,GoogleMeeting";
const char* kInsert =
    "insert into TaskEditView (idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,"
    "Category,Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,WriteAccess,Text2,Tags,"
    "Calendar,GoogleMeeting) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,"
    ":P18,:P19,:P20,:P21,:P22,:P23)";

void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

long PeakResidentKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The source: tasks two years back from 2025, one a quarter of an hour
// apart... spread so that half end before the cut-off.
void MakeSource(const std::string& file) {
  TDatabase db;
  db.CreateDatabase(file);
  Open(db, file);
  int32_t calendar = DefaultCalendar(db, 1, false);
  TTaskList list(db);
  for (int i = 0; i < kTasks; ++i) {
    TTask& t = list.AddNew();
    TDateTime start = kCutOff - 365 + (730.0 * i) / kTasks + 9.0 / 24;
    t.SetTitle("Meeting number " + std::to_string(i) + " with the team");
    t.SetStartTime(start);
    t.SetEndTime(start + 1.0 / 24);
    t.SetLocation(i % 3 ? "Room 1" : "");
    t.SetText(i % 5 ? "" : "Agenda: review and planning");
    t.SetExclusive(true);
    t.SetidCalendar(calendar);
    if (list.Count() == 5000) {
      list.Store(false);
      list.Clear();
    }
  }
  list.Store(false);
  db.Close();
}

// The bare way: the old rows selected, inserted into the archive in one
// transaction, deleted from the source in another.
void BareCopyAndDelete(const std::string& sourceFile, const std::string& archiveFile) {
  TDatabase source, archive;
  Open(source, sourceFile);
  Open(archive, archiveFile);
  // The archive needs the calendar the rows name.
  int32_t calendar = static_cast<int32_t>(source.ReadFieldAsInt64("select first 1 idCalendar from CalendarEditView"));
  archive.ExecSQLStrings(1,
                         "insert into CalendarEditView (idAccount,LastChanged,Name,ReadAccess,WriteAccess,"
                         "idCalendar) values(1,current_timestamp,'Tasks',-1,-1," +
                             std::to_string(calendar) + ")",
                         false, false);
  std::vector<int64_t> ids;
  TSQL& q = source.PrepareReadSQL(std::string("select ") + kColumns +
                                  " from TaskEditView where Status=0 and EndTime<=:P0");
  q.Params(0).SetDateTime(kCutOff);
  q.ExecQuery();
  archive.StartTransaction(1);
  for (; !q.Eof(); q.Next()) {
    TSQL& ins = archive.PrepareWriteSQL(1, kInsert);
    for (int c = 0; c < q.FieldCount(); ++c) {
      const TSQLField& f = q.Fields(c);
      if (f.IsNull())
        ins.Params(c).SetNull();
      else if (c == 2 || c == 3 || c == 4 || c == 5 || c == 15)
        ins.Params(c).SetDateTime(f.AsDateTime());
      else if (c == 20)
        ins.Params(c).SetBlob(f.AsBlob());
      else
        ins.Params(c).SetBytes(f.AsBytes());
    }
    ins.ExecQuery();
    ids.push_back(q.Fields(0).AsInt64());
  }
  q.Close();
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  for (int64_t id : ids) source.ExecWriteSQL(1, "delete from TaskEditView where idTask=:P0", id, true);
  source.CommitTransaction(1);
}

void ArchiveRun(const std::string& sourceFile, const std::string& archiveFile, int* removed = nullptr) {
  TDatabase source, archive;
  Open(source, sourceFile);
  Open(archive, archiveFile);
  TArchiveOptions options;
  options.ItemKinds = ItemTypeBit(itTask);
  options.OlderDate = kCutOff;
  options.Action = aaArchive;
  TArchiveReport report;
  RunArchive(source, &archive, options, report);
  if (removed) *removed = report.TasksArchived();
}

// Wall-clock and processor seconds (all threads of the process, the
// embedded engine's included) of one call.
struct TTimes {
  double Wall = 0, Processor = 0;
};
TTimes Measure(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  std::clock_t processor = std::clock();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          double(std::clock() - processor) / CLOCKS_PER_SEC};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kTasks = std::max(100, std::atoi(argv[1]));
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  RandomizeIDs();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("archive-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string source = (dir / "source.qelm").string(), empty = (dir / "empty.qelm").string();
  MakeSource(source);
  {
    TDatabase db;
    db.CreateDatabase(empty);
  }
  std::printf("Peak resident memory after making the source: %ld KB\n", PeakResidentKB());
  std::fflush(stdout);

  auto copy = [&](const std::string& from, const std::string& name) {
    std::string to = (dir / name).string();
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
    return to;
  };
  std::vector<TTimes> bare, first, second;
  int removed = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = copy(source, "s.qelm"), a = copy(empty, "a.qelm");
      if (runArchive) {
        first.push_back(Measure([&] { ArchiveRun(s, a, &removed); }));
        second.push_back(Measure([&] { ArchiveRun(s, a); }));
      } else {
        bare.push_back(Measure([&] { BareCopyAndDelete(s, a); }));
      }
    }
  }
  auto median = [](const std::vector<TTimes>& v, bool wall) {
    std::vector<double> x;
    for (const auto& t : v) x.push_back(wall ? t.Wall : t.Processor);
    return bench::Median(x);
  };
  std::printf("Archive %d of %d tasks into a new archive (%d rounds; medians)\n", removed, kTasks, kRounds);
  for (bool wall : {true, false}) {
    double mb = median(bare, wall), mf = median(first, wall), ms = median(second, wall);
    std::printf(" %s\n", wall ? "elapsed" : "processor");
    std::printf("  %-34s %8.3f s   ratio %.3f\n", "bare copy and delete (TDB)", mb, 1.0);
    std::printf("  %-34s %8.3f s   ratio %.3f   (target <= 2.5)\n", "RunArchive, first run", mf, mf / mb);
    std::printf("  %-34s %8.3f s   ratio %.3f   (of the first run; target <= 0.2)\n", "RunArchive, nothing new",
                ms, ms / mf);
  }
  std::printf("Peak resident memory: %ld KB\n", PeakResidentKB());
  std::filesystem::remove_all(dir);
  return 0;
}
