#pragma once
// The two loops that prove an interrupted archive run loses nothing, for
// any kind: every database call of a run made to fail in turn, and Cancel
// pressed at every progress event a run polls; after each interruption a
// second run with the same options must finish and leave the kind's
// checks true. A suite derives from TArchiveLoopTest<itself>, makes its
// template files once through MakeTemplates, sets FOptions in SetUp and
// hands its checks to the loops; every case starts from fresh copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "archivefixture.h"
#include "base/errors.h"
#include "db/fault.h"
#include "env/status.h"

namespace qelm::test {

// What a kind's loops check. AfterCompleted is required, the rest optional.
struct TArchiveChecks {
  // The kind of which a cancelled run, unless the kind was done, removed nothing.
  TItemType Kind = itTask;
  // A whole run makes more calls than this, or the fixture proves little.
  int MinCalls = 50;
  const char* RunName = "a run";  // in the printed number of calls
  // The call to make fail after call n of calls: every one unless a kind
  // skips some of a long stretch of alike calls.
  std::function<int(int n, int calls)> NextCall = [](int n, int) { return n + 1; };
  // After a run with a failing call, on the databases of that run; fired
  // is false when the run no longer reached the call.
  std::function<void(const TArchiveReport&, bool fired, TDatabase& source, TDatabase& archive)> AfterFailedRun;
  // After a cancelled run, on the files reopened.
  std::function<void(const TArchiveReport&, TDatabase& source, TDatabase& archive)> AfterCancelledRun;
  // After a run that went to its end.
  std::function<void(TDatabase& source, TDatabase& archive)> AfterCompleted;
};

template <class TSuite>
class TArchiveLoopTest : public TArchiveTest {
 protected:
  // Makes the suite's templates once: an empty archive, then the source
  // that fill writes (fill gets the archive's path too, for kinds whose
  // fixture has something in it).
  static void MakeTemplates(const std::function<void(const std::string& source, const std::string& archive)>& fill) {
    TArchiveTest::SetUpTestSuite();
    FTemplates = new TTempDir();
    const std::string source = FTemplates->File("source.qelm");
    const std::string archive = FTemplates->File("archive.qelm");
    MakeFreshDatabase(archive);
    fill(source, archive);
    WithoutForcedWrites(source);
    WithoutForcedWrites(archive);
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }

  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }

  // Counts the calls of a whole run (checked like any completed run), then
  // for each chosen n: a run with the nth call failing, then a second run
  // on the same database objects (a failed run leaves them usable).
  void FailAtEveryCall(const TArchiveChecks& checks) {
    Fresh();
    int calls = 0;
    {
      auto s = OpenQuickly(FSource);
      auto a = OpenQuickly(FArchive);
      TArchiveReport report;
      TFaultInjection::FailAt(INT_MAX, fkAll);
      RunArchive(*s, a.get(), FOptions, report);
      calls = TFaultInjection::Count();
      TFaultInjection::Disarm();
      checks.AfterCompleted(*s, *a);
    }
    ASSERT_GT(calls, checks.MinCalls);
    std::printf("%s makes %d database calls\n", checks.RunName, calls);
    for (int n = 1; n <= calls; n = checks.NextCall(n, calls)) {
      SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls));
      Fresh();
      auto s = OpenQuickly(FSource);
      auto a = OpenQuickly(FArchive);
      TArchiveReport report;
      TFaultInjection::FailAt(n, fkAll);
      try {
        RunArchive(*s, a.get(), FOptions, report);
      } catch (const EDatabaseError&) {
      }
      const bool fired = TFaultInjection::Fired();
      TFaultInjection::Disarm();
      EXPECT_TRUE(fired);
      if (checks.AfterFailedRun) checks.AfterFailedRun(report, fired, *s, *a);
      TArchiveReport again;
      RunArchive(*s, a.get(), FOptions, again);
      checks.AfterCompleted(*s, *a);
      if (HasFailure()) break;
    }
  }

  // Cancel at event n = 1, 2, … until a run no longer polls that late,
  // each time followed by a second run.
  void CancelAtEveryEvent(const TArchiveChecks& checks) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("cancel at event " + std::to_string(n));
      Fresh();
      FFront.Clear();
      FFront.PressCancelAtEvent(n);
      TArchiveReport report;
      {
        StatusShow("", 0, true);
        TStatusCloser close;
        report = Archive(FSource, FArchive, FOptions);
      }
      FFront.PressCancelAtEvent(0);
      if (!report.Cancelled) {
        ASSERT_GT(n, 5);
        break;
      }
      // A cancelled kind removed nothing.
      if (!report.Kind(checks.Kind).Done) {
        EXPECT_EQ(report.Kind(checks.Kind).Removed, 0);
      }
      if (checks.AfterCancelledRun) {
        auto s = Open(FSource);
        auto a = Open(FArchive);
        checks.AfterCancelledRun(report, *s, *a);
      }
      Archive(FSource, FArchive, FOptions);
      {
        auto s = Open(FSource);
        auto a = Open(FArchive);
        checks.AfterCompleted(*s, *a);
      }
      if (HasFailure()) break;
    }
  }

  static inline TTempDir* FTemplates = nullptr;
  std::string FSource = FDir.File("source.qelm");
  std::string FArchive = FDir.File("archive.qelm");
  TArchiveOptions FOptions;
};

}  // namespace qelm::test
