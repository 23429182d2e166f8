// The item model against bare statements on the same database:
//  - storing 100,000 new tasks through TTaskList against the same insert
//    statement run directly through TDB (target: at most 2x);
//  - loading 100,000 tasks through TTaskList against a bare select of the
//    same columns into plain records (target: at most 1.5x);
//  - the resident memory of 100,000 loaded tasks.
// Each store run writes into its own copy of an empty database, so every
// run inserts into the same state.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/random.h"
#include "benchdb.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/task.h"
#include "items/texttags.h"

using namespace qelm;

namespace {

// Number of tasks that each store run writes and that each load reads back.
constexpr int kTasks = 100000;
// Rounds per measurement; each reported time is the median of these, and the store loop below
// relies on an odd count to alternate which way runs first.
constexpr int kRounds = 3;

// Twenty-four parameters, with idTask last as :P23. BareInsert binds them by position, so the
// column order here and its Params indices must change together.
const char* kInsert =
    "insert into TaskEditView (idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Category,"
    "Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,WriteAccess,Text2,Tags,Calendar,"
    "GoogleMeeting,idTask) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,"
    ":P18,:P19,:P20,:P21,:P22,:P23)";
// Thirty-three columns. BareSelect reads them by position 0 to 32, so inserting or reordering a
// name here shifts every later Fields index there. For example, Text2 is position 21 and Tags is
// position 22.
const char* kColumns =
    "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Completion,Exclusive,"
    "Repeating,AllDay,Completed,Category,idContact,idField,idEditor,ReadAccess,WriteAccess,Text2,Tags,TaskIndex,"
    "Calendar,GoogleMeeting,idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram";

// Distinct for every i, so no two stored tasks share a title.
std::string Title(int i) { return "Meeting number " + std::to_string(i) + " with the team"; }
// Consecutive tasks start 0.01 apart, so Start(100) is exactly 1.0 later than Start(0).
TDateTime Start(int i) { return EncodeDate(2024, 1, 1) + i * 0.01; }

// Reads Linux's /proc/self/statm, whose second field is the resident size in pages.
long ResidentKB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  // Converts pages to KB. With 4096-byte pages each page counts 4 KB, so 25,000 resident pages
  // give 100,000 KB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The bare way: one prepared insert, values bound by hand.
void BareInsert(TDatabase& db, int32_t calendar) {
  // One transaction around all 100,000 inserts, committed once at the end, so the bare side pays
  // no per-row commit.
  db.StartTransaction(1);
  // Taken once, so every row gets the same Created and LastChanged value.
  TDateTime now = Now();
  for (int i = 0; i < kTasks; ++i) {
    // The same statement text is prepared on every iteration, and the returned query is rebound
    // from scratch each time.
    TSQL& q = db.PrepareWriteSQL(1, kInsert);
    q.Params(0).SetInt64(0);
    q.Params(1).SetDateTime(now);
    q.Params(2).SetDateTime(now);
    q.Params(3).SetDateTime(Start(i));
    q.Params(4).SetDateTime(Start(i) + 1.0 / 24);
    q.Params(5).SetBytes(PlainToTagged(Title(i)));
    // Location "Room 1" and Exclusive 1 (below) match what ModelInsert sets through SetLocation
    // and SetExclusive(true).
    q.Params(6).SetBytes("Room 1");
    q.Params(7).SetBytes("");
    q.Params(8).SetInteger(0);
    q.Params(9).SetInteger(0);
    q.Params(10).SetInteger(-1);
    q.Params(11).SetInteger(1);
    q.Params(12).SetInteger(0);
    q.Params(13).SetInteger(0);
    q.Params(14).SetDateTime(0);
    q.Params(15).SetInt64(0);
    q.Params(16).SetInteger(0);
    q.Params(17).SetInt64(-1);
    q.Params(18).SetInt64(-1);
    q.Params(19).SetBlob("");
    q.Params(20).SetBytes("");
    q.Params(21).SetInteger(calendar);
    q.Params(22).SetBytes("");
    // The key is bound last, generated per row by NewItemID(itTask).
    q.Params(23).SetInt64(NewItemID(itTask));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

// The item model's way: new tasks filled by setters, stored by the list.
void ModelInsert(TDatabase& db) {
  // The tasks are only built in memory here; the single Store(false) after the loop writes all
  // 100,000.
  TTaskList list(db);
  for (int i = 0; i < kTasks; ++i) {
    TTask& t = list.AddNew();
    t.SetTitle(Title(i));
    t.SetStartTime(Start(i));
    t.SetEndTime(Start(i) + 1.0 / 24);
    t.SetLocation("Room 1");
    t.SetExclusive(true);
  }
  list.Store(false);
}

// A plain record of the same columns, for the bare select.
struct TBareTask {
  // One field per selected column, except text, which joins the Text and Text2 columns.
  int64_t id, parent;
  TDateTime created, changed, start, end;
  std::string title, location, text;
  int priority, completion, exclusive, repeating, allDay;
  TDateTime completed;
  int32_t category;
  int64_t contact;
  int32_t field, editor;
  int64_t read, write;
  std::string tags;
  int32_t index, calendar;
  std::string meeting;
  int64_t reminder;
  TDateTime showTime;
  int soundType;
  std::string soundFile;
  int messageType;
  std::string messageText, runProgram;
};

std::vector<TBareTask> BareSelect(TDatabase& db) {
  std::vector<TBareTask> rows;
  // Only rows with Status=0 are returned.
  TSQL& q = db.ExecReadSQL(std::string("select ") + kColumns + " from TaskFullView where Status=0");
  while (!q.Eof()) {
    TBareTask r;
    r.id = q.Fields(0).AsInt64();
    r.parent = q.Fields(1).AsInt64();
    r.created = q.Fields(2).AsDateTime();
    r.changed = q.Fields(3).AsDateTime();
    r.start = q.Fields(4).AsDateTime();
    r.end = q.Fields(5).AsDateTime();
    r.title = q.Fields(6).AsUTF8String();
    r.location = q.Fields(7).AsUTF8String();
    // Field 8 and field 21 (Text2) are joined into one string, read as bytes and as a blob
    // respectively.
    r.text = q.Fields(8).AsBytes() + q.Fields(21).AsBlob();
    r.priority = q.Fields(9).AsInteger();
    r.completion = q.Fields(10).AsInteger();
    r.exclusive = q.Fields(11).AsInteger();
    r.repeating = q.Fields(12).AsInteger();
    r.allDay = q.Fields(13).AsInteger();
    r.completed = q.Fields(14).AsDateTime();
    r.category = q.Fields(15).AsInteger();
    r.contact = q.Fields(16).AsInt64();
    r.field = q.Fields(17).AsInteger();
    r.editor = q.Fields(18).AsInteger();
    r.read = q.Fields(19).AsInt64();
    r.write = q.Fields(20).AsInt64();
    r.tags = q.Fields(22).AsUTF8String();
    r.index = q.Fields(23).AsInteger();
    r.calendar = q.Fields(24).AsInteger();
    r.meeting = q.Fields(25).AsUTF8String();
    r.reminder = q.Fields(26).AsInt64();
    r.showTime = q.Fields(27).AsDateTime();
    r.soundType = q.Fields(28).AsInteger();
    r.soundFile = q.Fields(29).AsString();
    r.messageType = q.Fields(30).AsInteger();
    r.messageText = q.Fields(31).AsUTF8String();
    r.runProgram = q.Fields(32).AsString();
    // Moved into the vector so the record's strings are not copied.
    rows.push_back(std::move(r));
    q.Next();
  }
  q.Close();
  return rows;
}

}  // namespace

int main() {
  RandomizeIDs();
  // The process id in the directory name keeps concurrent runs from sharing files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("items-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string empty = (dir / "empty.qelm").string();
  {
    TDatabase db;
    db.CreateDatabase(empty);
    bench::Open(db, empty);
    DefaultCalendar(db, 1, false);  // both ways write into the same calendar
    db.Close();
  }

  // --- storing, each run into a fresh copy of the empty database
  std::vector<double> bare, model;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      // Rounds alternate which way goes first. Round 0 runs the bare way first, round 1 the model
      // first, round 2 the bare way first again.
      bool modelFirst = r % 2 == 1;
      // For example, r=1 gives modelFirst true, so k=0 runs the model and k=1 runs the bare way.
      bool runModel = (k == 0) == modelFirst;
      // Each (round, side) pair gets its own name, such as store10.qelm, so copy_file never meets
      // an existing target.
      std::string file = (dir / ("store" + std::to_string(r) + std::to_string(k) + ".qelm")).string();
      std::filesystem::copy_file(empty, file);
      TDatabase db;
      bench::Open(db, file);
      // Looked up outside the timed part; only BareInsert needs it, to bind the Calendar column.
      int32_t calendar = DefaultCalendar(db, 1, false);
      // Only the insertion is timed; the copy, open and calendar lookup stay outside.
      double s =
          runModel ? bench::Seconds([&] { ModelInsert(db); }) : bench::Seconds([&] { BareInsert(db, calendar); });
      (runModel ? model : bare).push_back(s);
      db.Close();
      // Keeps only the file that the bare way filled in the last round. With kRounds 3 that is
      // store20.qelm (r=2, k=0, bare first); every other file is removed.
      if (r < kRounds - 1 || runModel) std::filesystem::remove(file);
    }
  }
  double mb = bench::Median(bare), mm = bench::Median(model);
  std::printf("Store %d new tasks\n", kTasks);
  std::printf("  %-28s median %8.3f s   ratio %.3f\n", "bare inserts (TDB)", mb, 1.0);
  std::printf("  %-28s median %8.3f s   ratio %.3f   (target <= 2)\n", "TTaskList::Store", mm, mm / mb);

  // --- loading the database the last bare run filled
  std::string loadFile;
  // rfind(prefix, 0) == 0 tests for a name starting with "store"; empty.qelm does not match, and
  // only one store file is left, so this finds it.
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("store", 0) == 0) loadFile = e.path().string();
  TDatabase db;
  bench::Open(db, loadFile);
  // Memory first, while the heap has not yet grown by an earlier load.
  {
    // The resident size and the allocator's in-use bytes are both sampled before and after one
    // LoadAll.
    long before = ResidentKB();
    size_t heapBefore = mallinfo2().uordblks;
    TTaskList list(db);
    list.LoadAll();
    long after = ResidentKB();
    size_t heapAfter = mallinfo2().uordblks;
    // std::max keeps the per-task figure from dividing by zero when the list comes back empty.
    std::printf("Resident memory: %ld KB before, %ld KB with %d tasks loaded; heap in use +%.1f MB (%.0f bytes per "
                "task)\n",
                before, after, list.Count(), (heapAfter - heapBefore) / 1048576.0,
                double(heapAfter - heapBefore) / std::max(list.Count(), 1));
  }
  // Set by whichever closure ran last; both should give the same row count.
  size_t count = 0;
  // Each entry pairs a label with a closure, and its third member is left empty.
  bench::Compare("Load " + std::to_string(kTasks) + " tasks",
                 {{"bare select (TDB)", [&] { count = BareSelect(db).size(); }, {}},
                  {"TTaskList::LoadAll", [&] {
                     TTaskList list(db);
                     list.LoadAll();
                     count = list.Count();
                   }, {}}},
                 kRounds);
  std::printf("  rows per load: %zu   (target ratio <= 1.5)\n", count);

  // Closed before remove_all, so the database file is no longer open when the directory is
  // deleted.
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
