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
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiveutil.h"
#include "base/datetime.h"
#include "base/random.h"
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

// The source: tasks two years back from 2025, one a quarter of an hour
// apart... spread so that half end before the cut-off.
void MakeSource(const std::string& file) {
  TDatabase db;
  db.CreateDatabase(file);
  bench::Open(db, file);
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
  bench::Open(source, sourceFile);
  bench::Open(archive, archiveFile);
  // The archive needs the calendar the rows name.
  bench::CopyFirstCalendar(source, archive);
  std::vector<int64_t> ids;
  archive.StartTransaction(1);
  bench::CopyRows(source, archive,
                  std::string("select ") + kColumns + " from TaskEditView where Status=0 and EndTime<=:P0", kCutOff,
                  kInsert, {2, 3, 4, 5, 15}, {20}, &ids);
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  for (int64_t id : ids) source.ExecWriteSQL(1, "delete from TaskEditView where idTask=:P0", id, true);
  source.CommitTransaction(1);

  // The to-dos (all have a due date): into one list of the archive,
  // children after parents (the
  // rows come in the order they were made), the same way out.
  bench::CopyFirstContainer(source, archive, "select first 1 idToDoList from ToDoListEditView",
                            "insert into ToDoListEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,"
                            "idToDoList) values(current_timestamp,'To-dos',0,-1,-1,1,");
  ids.clear();
  archive.StartTransaction(1);
  bench::CopyRows(source, archive,
                  std::string("select ") + kToDoColumns +
                      " from ToDoEditView where Status=0 and EndTime<=:P0 order by Created",
                  kCutOff, kToDoInsert, {3, 4, 7, 8, 12}, {17, 20}, &ids);
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  // Children first: a parent's delete takes its live children with it.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    source.ExecWriteSQL(1, "delete from ToDoEditView where idToDo=:P0", *it, true);
  source.CommitTransaction(1);
}

void ArchiveRun(const std::string& sourceFile, const std::string& archiveFile, int* removed = nullptr) {
  TArchiveReport report =
      bench::ArchiveRun(sourceFile, archiveFile, ItemTypeBit(itTask) | ItemTypeBit(itToDo), kCutOff);
  if (removed) *removed = report.TasksArchived() + report.ToDosArchived();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kItems = std::max(100, std::atoi(argv[1]));
  double toDoShare = argc > 3 ? std::clamp(std::atof(argv[3]), 0.0, 1.0) : 0.5;
  kToDos = static_cast<int>(kItems * toDoShare);
  kTasks = kItems - kToDos;
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  RandomizeIDs();
  bench::TBenchFolder dir("archive-bench");
  const std::string source = dir.File("source.qelm");
  MakeSource(source);
  const std::string empty = dir.EmptyDatabase("empty.qelm");
  std::printf("Peak resident memory after making the source: %zu KB\n", bench::StatusValue("VmHWM") / 1024);
  std::fflush(stdout);

  bench::TTimings bare, first, second, compress, uncompressed;
  int removed = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = dir.Copy(source, "s.qelm"), a = dir.Copy(empty, "a.qelm");
      if (runArchive) {
        first.Time([&] { ArchiveRun(s, a, &removed); });
        std::string s2 = dir.Copy(s, "s2.qelm"), a2 = dir.Copy(a, "a2.qelm");
        compress.Time([&] { bench::CompressSource(s); });
        second.Time([&] { ArchiveRun(s, a); });
        uncompressed.Time([&] { ArchiveRun(s2, a2); });
      } else {
        bare.Time([&] { BareCopyAndDelete(s, a); });
      }
    }
  }
  std::printf("Archive %d of %d tasks and %d to-dos into a new archive (%d rounds; medians)\n", removed, kTasks,
              kToDos, kRounds);
  bench::PrintBothClocks([&](bool wall) {
    double mb = bare.Median(wall), mf = first.Median(wall), ms = second.Median(wall);
    double mc = compress.Median(wall), mu = uncompressed.Median(wall);
    bench::PrintRatio("bare copy and delete (TDB)", mb, 1.0);
    bench::PrintRatio("RunArchive, first run", mf, mf / mb, "target <= 2.5");
    bench::PrintRatio("RunArchive, nothing new", ms, ms / mf, "of the first run; target <= 0.2");
    bench::PrintTime("compression after the first run", mc, "the command's, between the runs");
    bench::PrintRatio("nothing new, not compressed", mu, mu / mf, "of the first run");
  });
  std::printf("Peak resident memory: %zu KB\n", bench::StatusValue("VmHWM") / 1024);
  return 0;
}
