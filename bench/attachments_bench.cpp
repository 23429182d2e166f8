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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiveutil.h"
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
  bench::CopyFirstCalendar(source, archive);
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
  return bench::ArchiveRun(sourceFile, archiveFile, ItemTypeBit(itTask), kCutOff).TasksArchived();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kTasks = std::max(100, std::atoi(argv[1]));
  if (argc > 2) kRounds = std::max(1, std::atoi(argv[2]));
  if (argc > 3) kLarge = static_cast<size_t>(std::max(1, std::atoi(argv[3]))) << 20;
  RandomizeIDs();
  bench::TBenchFolder dir("attachments-bench");
  const std::string source = dir.File("source.qelm");
  MakeSource(source);
  const std::string empty = dir.EmptyDatabase("empty.qelm");
  bench::TTimings bare, first, second;
  size_t peakAbove = 0, barePeakAbove = 0;
  int removed = 0;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runArchive = (k == 0) == (r % 2 == 1);
      std::string s = dir.Copy(source, "s.qelm"), a = dir.Copy(empty, "a.qelm");
      if (runArchive) {
        bench::TPeakAbove peak;
        first.Time([&] { removed = ArchiveRun(s, a); });
        peakAbove = std::max(peakAbove, peak.Bytes());
        second.Time([&] { ArchiveRun(s, a); });
      } else {
        bench::TPeakAbove peak;
        bare.Time([&] { BareCopyAndDelete(s, a); });
        barePeakAbove = std::max(barePeakAbove, peak.Bytes());
      }
    }
  }
  std::printf("Archive %d of %d tasks with %zu MB of attachments (%d rounds; medians)\n", removed, kTasks,
              gAllBytes >> 20, kRounds);
  bench::PrintBothClocks([&](bool wall) {
    double mb = bare.Median(wall), mf = first.Median(wall), ms = second.Median(wall);
    bench::PrintRatio("bare copy and delete (TDB)", mb, 1.0);
    bench::PrintRatio("RunArchive, first run", mf, mf / mb, "target <= 2.5");
    bench::PrintRatio("RunArchive, nothing new", ms, ms / mf, "of the first run; target <= 0.2");
  });
  std::printf("Peak memory above the start: first run %zu KB, bare copy %zu KB (largest attachment %zu KB, all %zu KB)\n",
              peakAbove >> 10, barePeakAbove >> 10, kLarge >> 10, gAllBytes >> 10);
  return 0;
}
