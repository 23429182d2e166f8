#pragma once
// What the archive benchmarks share: a folder of working files with fresh
// copies for every round, the timing of each way in elapsed and processor
// time, the compression the archive command does between two runs, the
// peak memory of a stretch, and the lines of the table of ratios.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "benchdb.h"
#include "benchutil.h"
#include "base/datetime.h"
#include "db/database.h"
#include "sync/archive.h"

namespace qelm::bench {

// Elapsed and processor seconds (all threads of the process, the embedded
// engine's included) of one call.
struct TTimes {
  double Wall = 0, Processor = 0;
};
inline TTimes Measure(const std::function<void()>& fn) {
  const double processor = ProcessorSeconds();
  const double wall = Seconds(fn);
  return {wall, ProcessorSeconds() - processor};
}

// The times of one way over the rounds.
class TTimings {
 public:
  void Time(const std::function<void()>& fn) {
    const TTimes t = Measure(fn);
    FWall.push_back(t.Wall);
    FProcessor.push_back(t.Processor);
  }
  double Median(bool wall) const { return bench::Median(wall ? FWall : FProcessor); }

 private:
  std::vector<double> FWall, FProcessor;
};

// A folder of the benchmark's own under the temporary folder, removed with
// everything in it when the object goes.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& name)
      : FPath(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(FPath);
  }
  ~TBenchFolder() { std::filesystem::remove_all(FPath); }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  std::string File(const std::string& name) const { return (FPath / name).string(); }
  // A new database named name with nothing in it: the archive of a first run.
  std::string EmptyDatabase(const std::string& name) const {
    const std::string file = File(name);
    TDatabase db;
    db.CreateDatabase(file);
    return file;
  }
  // A fresh copy of from named name, replacing the one of the last round.
  std::string Copy(const std::string& from, const std::string& name) const {
    const std::string to = File(name);
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
    return to;
  }

 private:
  std::filesystem::path FPath;
};

// The peak resident memory from the making of the object on, above what
// the process held then.
class TPeakAbove {
 public:
  TPeakAbove() : FBefore(StatusValue("VmRSS")) { ResetPeak(); }
  size_t Bytes() const {
    const size_t peak = StatusValue("VmHWM");
    return peak > FBefore ? peak - FBefore : 0;
  }

 private:
  size_t FBefore;
};

// One archive run of kinds (bits over TItemType) from one file into the
// other, old meaning before cutOff: the way each benchmark measures
// against its bare copy.
inline TArchiveReport ArchiveRun(const std::string& sourceFile, const std::string& archiveFile, TItemTypes kinds,
                                 TDateTime cutOff) {
  TDatabase source, archive;
  Open(source, sourceFile);
  Open(archive, archiveFile);
  TArchiveOptions options;
  options.ItemKinds = kinds;
  options.OlderDate = cutOff;
  options.Action = aaArchive;
  TArchiveReport report;
  RunArchive(source, &archive, options, report);
  return report;
}

// What the archive command does after a run that removed items from a
// local source.
inline void CompressSource(const std::string& sourceFile) {
  TDatabase source;
  Open(source, sourceFile);
  if (source.Compress(0) != TCompressResult::Done) {
    std::fprintf(stderr, "compression failed: %s\n", source.LastCompressMessage().c_str());
    std::exit(1);
  }
}

// The table once in elapsed and once in processor time: rows(wall) prints
// the lines of one clock.
inline void PrintBothClocks(const std::function<void(bool wall)>& rows) {
  for (bool wall : {true, false}) {
    std::printf(" %s\n", wall ? "elapsed" : "processor");
    rows(wall);
  }
}
// A line of the table with its ratio and, when given, a note.
inline void PrintRatio(const char* label, double seconds, double ratio, const char* note = nullptr) {
  std::printf("  %-34s %8.3f s   ratio %.3f", label, seconds, ratio);
  if (note) std::printf("   (%s)", note);
  std::printf("\n");
}
// A line of the table with a time of its own, not compared.
inline void PrintTime(const char* label, double seconds, const char* note) {
  std::printf("  %-34s %8.3f s   (%s)\n", label, seconds, note);
}

}  // namespace qelm::bench
