// Interrupted archive runs of to-dos: every database call of a run made to
// fail in turn, and Cancel pressed at every point where a run polls it;
// after each interruption a second run with the same options must leave
// every old to-do in the archive exactly once with its dependants, nothing
// old in the source, and every other to-do as it was.
#include <gtest/gtest.h>

#include "archiveloop.h"
#include "todofixture.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveToDosFaultTest : public test::TArchiveLoopTest<ArchiveToDosFaultTest> {
 protected:
  // A few to-dos with a tree across the cut-off, assignees, a rule, a
  // floating one, fields and trash; every case starts from copies.
  static void SetUpTestSuite() {
    MakeTemplates([](const std::string& source, const std::string& archive) {
      TSampleOptions o;
      o.Items = 10;
      o.Seed = 31;
      o.ToDoShare = 0.8;
      o.ContactShare = 0;  // the assignees are the ones AddRichToDos makes
      o.TrashShare = 0.2;
      MakeSource(source, o);
      test::AddRichToDos(source, archive, CutOff());
    });
  }
  static TDateTime CutOff() { return SampleToday() - 200; }
  void SetUp() override {
    FOptions.ItemKinds = ItemTypeBit(itToDo);
    FOptions.OlderDate = CutOff();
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
  test::TArchiveChecks Checks(const std::vector<test::TToDoSig>& expected) {
    test::TArchiveChecks checks;
    checks.Kind = itToDo;
    checks.MinCalls = 30;
    checks.AfterCompleted = [this, &expected](TDatabase& s, TDatabase& a) {
      test::ExpectToDosArchivedIn(expected, FTrash, s, a, FOptions);
    };
    return checks;
  }

  std::vector<test::TToDoSig> FBefore;
  int64_t FTrash = 0;
};

TEST_F(ArchiveToDosFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  Before();
  const auto expected = Expected();
  FailAtEveryCall(Checks(expected));
}

TEST_F(ArchiveToDosFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  Before();
  const auto expected = Expected();
  CancelAtEveryEvent(Checks(expected));
}

}  // namespace
}  // namespace qelm
