// Interrupted archive runs of to-dos: every database call of a run made to
// fail in turn, and Cancel pressed at every point where a run polls it;
// after each interruption a second run with the same options must leave
// every old to-do in the archive exactly once with its dependants, nothing
// old in the source, and every other to-do as it was.
#include <gtest/gtest.h>

#include <climits>

#include "archivefixture.h"
#include "base/errors.h"
#include "db/fault.h"
#include "env/status.h"
#include "todofixture.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveToDosFaultTest : public test::TArchiveTest {
 protected:
  // A few to-dos with a tree across the cut-off, assignees, a rule, a
  // floating one, fields and trash; every case starts from copies.
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    TSampleOptions o;
    o.Items = 10;
    o.Seed = 31;
    o.ToDoShare = 0.8;
    o.ContactShare = 0;  // the assignees are the ones AddRichToDos makes
    o.TrashShare = 0.2;
    MakeSource(FTemplates->File("source.qelm"), o);
    test::MakeFreshDatabase(FTemplates->File("archive.qelm"));
    test::AddRichToDos(FTemplates->File("source.qelm"), FTemplates->File("archive.qelm"), CutOff());
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    test::WithoutForcedWrites(FTemplates->File("archive.qelm"));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  static TDateTime CutOff() { return SampleToday() - 200; }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    FOptions.ItemKinds = ItemTypeBit(itToDo);
    FOptions.OlderDate = CutOff();
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  void Before() {
    auto s = Open(FSource);
    FBefore = test::ToDoSignatures(*s, FOptions);
    FTrash = s->ReadFieldAsInt64("select count(*) from ToDoEditView where Status<>0");
    int old = 0;
    for (const auto& t : FBefore) old += t.old;
    ASSERT_GT(old, 4);
    ASSERT_LT(old, static_cast<int>(FBefore.size()));
    ASSERT_GT(FTrash, 0);
  }
  // The copy of "Assigned to two" keeps only the assignee with a pair.
  static constexpr const char* kBoth = "assigned Anna Berg Bert Bauer";
  std::vector<test::TToDoSig> Expected() const {
    auto expected = FBefore;
    for (auto& t : expected)
      if (auto at = t.content.find(kBoth); at != std::string::npos)
        t.content.replace(at, std::string(kBoth).size(), "assigned Anna Berg");
    return expected;
  }

  static test::TTempDir* FTemplates;
  std::string FSource, FArchive;
  TArchiveOptions FOptions;
  std::vector<test::TToDoSig> FBefore;
  int64_t FTrash = 0;
};

test::TTempDir* ArchiveToDosFaultTest::FTemplates = nullptr;

TEST_F(ArchiveToDosFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  Before();
  const auto expected = Expected();
  int calls = 0;
  {
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(INT_MAX, fkAll);
    RunArchive(*s, a.get(), FOptions, report);
    calls = TFaultInjection::Count();
    TFaultInjection::Disarm();
    test::ExpectToDosArchivedIn(expected, FTrash, *s, *a, FOptions);
  }
  ASSERT_GT(calls, 30);
  std::printf("a run makes %d database calls\n", calls);
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh();
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(n, fkAll);
    try {
      RunArchive(*s, a.get(), FOptions, report);
    } catch (const EDatabaseError&) {
    }
    EXPECT_TRUE(TFaultInjection::Fired());
    TFaultInjection::Disarm();
    TArchiveReport again;
    RunArchive(*s, a.get(), FOptions, again);
    test::ExpectToDosArchivedIn(expected, FTrash, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

TEST_F(ArchiveToDosFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  Before();
  const auto expected = Expected();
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
    if (!report.Kind(itToDo).Done) {
      EXPECT_EQ(report.ToDosArchived(), 0);
    }
    Archive(FSource, FArchive, FOptions);
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectToDosArchivedIn(expected, FTrash, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm
