// The archive run against a bare copy-and-delete of the same rows:
//  - a source of 100,000 items, half tasks and half to-dos (some of them
//    children of others), half of them old, archived into a new archive by
//    RunArchive, against selecting the old rows through TDB, inserting them
//    into the archive and deleting them from the source (target: at most
//    2.5x);
//  - a second run that finds nothing new, against the first run (target:
//    at most 0.2x). The archive command compresses a local source after a
//    run that removed items, so its second run reads a compressed file:
//    the benchmark does the same (the compression is timed on its own).
//    The second run on the file as the first run left it is shown too: its
//    reads meet the record versions the first run's deletes left behind,
//    and the engine collects them (with their index entries) on the way;
//  - the peak resident memory of the process.
// Every round works on fresh copies of the same two files. Both ways spend
// most of their time in the deletes: the schema's cascade from a deleted
// task to its series occurrences reads the whole Tasks table (there is no
// index on IDPARENT), so removing n of N tasks costs n * N row reads.
// Arguments: [items] [rounds] [share of to-dos] (default 100000 1 0.5).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "items/todo.h"
#include "sync/archive.h"

using namespace qelm;

namespace {

int kItems = 100000;
int kTasks = 50000;
int kToDos = 50000;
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

const char* kToDoColumns =
    "idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,Completion,Completed,"
    "Category,ShowInSch,ReadAccess,WriteAccess,Text2,Tags,FieldsData,FieldsData2,Floating,FollowUpID";
const char* kToDoInsert =
    "insert into ToDoEditView (idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,"
    "Priority,Completion,Completed,Category,ShowInSch,ReadAccess,WriteAccess,Text2,Tags,FieldsData,FieldsData2,"
    "Floating,FollowUpID) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,"
    ":P18,:P19,:P20,:P21,:P22)";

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
  // To-dos over the same two years, every fourth a child of the one before
  // (a child may be young where its parent is old).
  TToDoList todos(db);
  for (int i = 0; i < kToDos; ++i) {
    TToDo& t = todos.AddNew();
    TDateTime due = kCutOff - 365 + (730.0 * i) / kToDos;
    t.SetTitle("Follow up number " + std::to_string(i));
    t.SetDueDate(std::floor(due));
    t.SetCompletion(i % 2 ? 100 : 40);
    t.SetText(i % 5 ? "" : "Ask for the signed copy");
    if (i % 4 == 3 && todos.Count() > 1) t.SetidParent(todos.Get(todos.Count() - 2).idItem());
    if (todos.Count() == 5000) {
      todos.Store(false);
      todos.Clear();
    }
  }
  todos.Store(false);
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

  // The to-dos (all have a due date): into one list of the archive,
  // children after parents (the
  // rows come in the order they were made), the same way out.
  int32_t idList = static_cast<int32_t>(source.ReadFieldAsInt64("select first 1 idToDoList from ToDoListEditView"));
  archive.ExecSQLStrings(1,
                         "insert into ToDoListEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,"
                         "idToDoList) values(current_timestamp,'To-dos',0,-1,-1,1," +
                             std::to_string(idList) + ")",
                         false, false);
  ids.clear();
  TSQL& t = source.PrepareReadSQL(std::string("select ") + kToDoColumns +
                                  " from ToDoEditView where Status=0 and EndTime<=:P0 order by Created");
  t.Params(0).SetDateTime(kCutOff);
  t.ExecQuery();
  archive.StartTransaction(1);
  for (; !t.Eof(); t.Next()) {
    TSQL& ins = archive.PrepareWriteSQL(1, kToDoInsert);
    for (int c = 0; c < t.FieldCount(); ++c) {
      const TSQLField& f = t.Fields(c);
      if (f.IsNull())
        ins.Params(c).SetNull();
      else if (c == 3 || c == 4 || c == 7 || c == 8 || c == 12)
        ins.Params(c).SetDateTime(f.AsDateTime());
      else if (c == 17 || c == 20)
        ins.Params(c).SetBlob(f.AsBlob());
      else
        ins.Params(c).SetBytes(f.AsBytes());
    }
    ins.ExecQuery();
    ids.push_back(t.Fields(0).AsInt64());
  }
  t.Close();
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  // Children first: a parent's delete takes its live children with it.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    source.ExecWriteSQL(1, "delete from ToDoEditView where idToDo=:P0", *it, true);
  source.CommitTransaction(1);
}

void ArchiveRun(const std::string& sourceFile, const std::string& archiveFile, int* removed = nullptr) {
  TDatabase source, archive;
  Open(source, sourceFile);
  Open(archive, archiveFile);
  TArchiveOptions options;
  options.ItemKinds = ItemTypeBit(itTask) | ItemTypeBit(itToDo);
  options.OlderDate = kCutOff;
  options.Action = aaArchive;
  TArchiveReport report;
  RunArchive(source, &archive, options, report);
  if (removed) *removed = report.TasksArchived() + report.ToDosArchived();
}

// What the archive command does after a run that removed items from a
// local source.
void CompressSource(const std::string& sourceFile) {
  TDatabase source;
  Open(source, sourceFile);
  if (source.Compress(0) != TCompressResult::Done) {
    std::fprintf(stderr, "compression failed: %s\n", source.LastCompressMessage().c_str());
    std::exit(1);
  }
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
  if (argc > 1) kItems = std::max(100, std::atoi(argv[1]));
  double toDoShare = argc > 3 ? std::clamp(std::atof(argv[3]), 0.0, 1.0) : 0.5;
  kToDos = static_cast<int>(kItems * toDoShare);
  kTasks = kItems - kToDos;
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
  std::vector<TTimes> bare, first, second, compress, uncompressed;
  int removed = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = copy(source, "s.qelm"), a = copy(empty, "a.qelm");
      if (runArchive) {
        first.push_back(Measure([&] { ArchiveRun(s, a, &removed); }));
        std::string s2 = copy(s, "s2.qelm"), a2 = copy(a, "a2.qelm");
        compress.push_back(Measure([&] { CompressSource(s); }));
        second.push_back(Measure([&] { ArchiveRun(s, a); }));
        uncompressed.push_back(Measure([&] { ArchiveRun(s2, a2); }));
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
  std::printf("Archive %d of %d tasks and %d to-dos into a new archive (%d rounds; medians)\n", removed, kTasks,
              kToDos, kRounds);
  for (bool wall : {true, false}) {
    double mb = median(bare, wall), mf = median(first, wall), ms = median(second, wall);
    double mc = median(compress, wall), mu = median(uncompressed, wall);
    std::printf(" %s\n", wall ? "elapsed" : "processor");
    std::printf("  %-34s %8.3f s   ratio %.3f\n", "bare copy and delete (TDB)", mb, 1.0);
    std::printf("  %-34s %8.3f s   ratio %.3f   (target <= 2.5)\n", "RunArchive, first run", mf, mf / mb);
    std::printf("  %-34s %8.3f s   ratio %.3f   (of the first run; target <= 0.2)\n", "RunArchive, nothing new",
                ms, ms / mf);
    std::printf("  %-34s %8.3f s   (the command's, between the runs)\n", "compression after the first run", mc);
    std::printf("  %-34s %8.3f s   ratio %.3f   (of the first run)\n", "nothing new, not compressed", mu, mu / mf);
  }
  std::printf("Peak resident memory: %ld KB\n", PeakResidentKB());
  std::filesystem::remove_all(dir);
  return 0;
}
