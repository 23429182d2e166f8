// The archive run of tasks that own attachments, against a bare
// copy-and-delete of the same rows and bytes:
//  - a source of n tasks, half of them old, a tenth of them with an
//    attachment (one in ten of those large: 2 MB that do not compress, the
//    others 20 KB), archived into a new archive by RunArchive, against
//    selecting the old task rows and their attachment rows through TDB,
//    inserting them into the archive and deleting the tasks from the source
//    (target: at most 2.5x);
//  - a second run that finds nothing new, against the first (target: at
//    most 0.2x);
//  - the peak resident memory during a first run above the memory before
//    it, beside that of the bare way (the embedded engine's page cache
//    grows in both) and the bytes of the largest attachment and of all.
// Every round works on fresh copies of the same two files.
// Arguments: [tasks] [rounds] [MB of a large attachment] (default 4000 3 2).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/random.h"
#include "benchdb.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/calendar.h"
#include "items/task.h"
#include "sync/archive.h"

using namespace qelm;

namespace {

int kTasks = 4000;
int kRounds = 3;
const TDateTime kCutOff = EncodeDate(2024, 1, 1);
size_t kLarge = 2 << 20;
constexpr size_t kSmall = 20000;
size_t gAllBytes = 0;

const char* kTaskColumns =
    "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Category,Completion,"
    "Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,WriteAccess,Text2,Tags,Calendar,GoogleMeeting";

void MakeSource(const std::string& file) {
  TDatabase db;
  db.CreateDatabase(file);
  bench::Open(db, file);
  int32_t calendar = DefaultCalendar(db, 1, false);
  TTaskList list(db);
  std::vector<int64_t> owners;
  for (int i = 0; i < kTasks; ++i) {
    TTask& t = list.AddNew();
    TDateTime start = kCutOff - 365 + (730.0 * i) / kTasks + 9.0 / 24;
    t.SetTitle("Meeting number " + std::to_string(i) + " with the team");
    t.SetStartTime(start);
    t.SetEndTime(start + 1.0 / 24);
    t.SetidCalendar(calendar);
    if (i % 10 == 0) owners.push_back(t.idItem());
  }
  list.Store(false);
  for (size_t k = 0; k < owners.size(); ++k) {
    TAttachmentList atts(db, owners[k]);
    TAttachment& a = atts.AddNew();
    a.SetFileName("file" + std::to_string(k) + ".bin");
    a.LoadData(bench::RandomBytes(k % 10 == 0 ? kLarge : kSmall, static_cast<unsigned>(k)));
    a.SetLastChanged(kCutOff - 400);
    a.Store(false);
    if (TaskArchivable(list.Get(static_cast<int>(k * 10)), TArchiveOptions{ItemTypeBit(itTask), kCutOff}))
      gAllBytes += k % 10 == 0 ? kLarge : kSmall;
  }
  db.Close();
}

void BareCopyAndDelete(const std::string& sourceFile, const std::string& archiveFile) {
  TDatabase source, archive;
  bench::Open(source, sourceFile);
  bench::Open(archive, archiveFile);
  int32_t calendar = static_cast<int32_t>(source.ReadFieldAsInt64("select first 1 idCalendar from CalendarEditView"));
  archive.ExecSQLStrings(1,
                         "insert into CalendarEditView (idAccount,LastChanged,Name,ReadAccess,WriteAccess,"
                         "idCalendar) values(1,current_timestamp,'Tasks',-1,-1," +
                             std::to_string(calendar) + ")",
                         false, false);
  std::vector<int64_t> ids;
  std::string params;
  for (int i = 0; i < 24; ++i) params += (i ? ",:P" : ":P") + std::to_string(i);
  archive.StartTransaction(1);
  bench::CopyRows(source, archive,
           std::string("select ") + kTaskColumns + " from TaskEditView where Status=0 and EndTime<=:P0", kCutOff,
           std::string("insert into TaskEditView (") + kTaskColumns + ") values(" + params + ")", {2, 3, 4, 5, 15},
           {20}, &ids);
  bench::CopyRows(source, archive,
           "select idAttachment,idParent,LastChanged,FileName,Size,Data from AttachmentFullView where idParent in "
           "(select idTask from TaskEditView where Status=0 and EndTime<=:P0)",
           kCutOff,
           "insert into AttachmentEditView (idAttachment,idParent,LastChanged,FileName,Size,Data) "
           "values(:P0,:P1,:P2,:P3,:P4,:P5)",
           {2}, {5}, nullptr);
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  for (int64_t id : ids) source.ExecWriteSQL(1, "delete from TaskEditView where idTask=:P0", id, true);
  source.CommitTransaction(1);
}

int ArchiveRun(const std::string& sourceFile, const std::string& archiveFile) {
  TDatabase source, archive;
  bench::Open(source, sourceFile);
  bench::Open(archive, archiveFile);
  TArchiveOptions options;
  options.ItemKinds = ItemTypeBit(itTask);
  options.OlderDate = kCutOff;
  TArchiveReport report;
  RunArchive(source, &archive, options, report);
  return report.TasksArchived();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kTasks = std::max(100, std::atoi(argv[1]));
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  if (argc > 3) kLarge = static_cast<size_t>(std::max(1, std::atoi(argv[3]))) << 20;
  RandomizeIDs();
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("attachments-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string source = (dir / "source.qelm").string(), empty = (dir / "empty.qelm").string();
  MakeSource(source);
  {
    TDatabase db;
    db.CreateDatabase(empty);
  }
  auto copy = [&](const std::string& from, const std::string& name) {
    std::string to = (dir / name).string();
    fs::remove(to);
    fs::copy_file(from, to);
    return to;
  };
  std::vector<double> bare, first, second, bareCPU, firstCPU, secondCPU;
  auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, const std::function<void()>& fn) {
    double c = bench::ProcessorSeconds();
    wall.push_back(bench::Seconds(fn));
    cpu.push_back(bench::ProcessorSeconds() - c);
  };
  size_t peakAbove = 0, barePeakAbove = 0;
  int removed = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = copy(source, "s.qelm"), a = copy(empty, "a.qelm");
      if (runArchive) {
        size_t before = bench::StatusValue("VmRSS");
        bench::ResetPeak();
        timed(first, firstCPU, [&] { removed = ArchiveRun(s, a); });
        size_t peak = bench::StatusValue("VmHWM");
        peakAbove = std::max(peakAbove, peak > before ? peak - before : 0);
        timed(second, secondCPU, [&] { ArchiveRun(s, a); });
      } else {
        size_t before = bench::StatusValue("VmRSS");
        bench::ResetPeak();
        timed(bare, bareCPU, [&] { BareCopyAndDelete(s, a); });
        size_t peak = bench::StatusValue("VmHWM");
        barePeakAbove = std::max(barePeakAbove, peak > before ? peak - before : 0);
      }
    }
  }
  std::printf("Archive %d of %d tasks with %zu MB of attachments (%d rounds; medians)\n", removed, kTasks,
              gAllBytes >> 20, kRounds);
  for (bool wall : {true, false}) {
    double mb = bench::Median(wall ? bare : bareCPU), mf = bench::Median(wall ? first : firstCPU),
           ms = bench::Median(wall ? second : secondCPU);
    std::printf(" %s\n", wall ? "elapsed" : "processor");
    std::printf("  %-34s %8.3f s   ratio %.3f\n", "bare copy and delete (TDB)", mb, 1.0);
    std::printf("  %-34s %8.3f s   ratio %.3f   (target <= 2.5)\n", "RunArchive, first run", mf, mf / mb);
    std::printf("  %-34s %8.3f s   ratio %.3f   (of the first run; target <= 0.2)\n", "RunArchive, nothing new",
                ms, ms / mf);
  }
  std::printf("Peak memory above the start: first run %zu KB, bare copy %zu KB (largest attachment %zu KB, all %zu KB)\n",
              peakAbove >> 10, barePeakAbove >> 10, kLarge >> 10, gAllBytes >> 10);
  fs::remove_all(dir);
  return 0;
}
