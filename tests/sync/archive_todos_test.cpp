// Archive runs of to-dos between real databases: a generated source with
// lists, trees, assignees, custom fields and rules archived and checked
// item by item, a second run that writes nothing, the actions without an
// archive, and a dry run.
#include <gtest/gtest.h>

#include "archivefixture.h"
#include "todofixture.h"

namespace qelm {
namespace {

using test::SampleToday;

// Each case builds a fresh source and archive pair in the fixture's temporary directory and
// archives to-dos that are old by FCutOff.
class ArchiveToDosTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  // The sample generator supplies no contacts, so the only assignees are the ones AddRichToDos
  // adds. The archive is created before AddRichToDos because that call is also given the archive's
  // path.
  void MakeRich(int items, uint64_t seed) {
    TSampleOptions o;
    o.Items = items;
    o.Seed = seed;
    o.ToDoShare = 0.6;
    o.ContactShare = 0;  // the assignees are the ones AddRichToDos makes
    MakeSource(FSource, o);
    test::MakeFreshDatabase(FArchive);
    test::AddRichToDos(FSource, FArchive, FCutOff);
  }
  TArchiveOptions Options(TArchiveAction action = aaArchive) {
    // Starting from the task options and OR-ing in to-dos makes every run archive tasks as well,
    // which is why the first case also checks the tasks.
    TArchiveOptions o = TaskOptions(FCutOff, action);
    o.ItemKinds |= ItemTypeBit(itToDo);
    return o;
  }
  std::vector<test::TToDoSig> ToDos(const std::string& path, const TArchiveOptions& options) {
    auto db = Open(path);
    return test::ToDoSignatures(*db, options);
  }
  // The signature of the to-do titled title.
  static test::TToDoSig* Find(std::vector<test::TToDoSig>& todos, const std::string& title) {
    // This is a prefix test: it matches content that begins with the title followed by "|". It
    // returns the first match, or nullptr. The pointer points into the vector, so it stays valid
    // only while the vector is not resized.
    for (auto& t : todos)
      if (t.content.rfind(title + "|", 0) == 0) return &t;
    return nullptr;
  }

  // This is the same cut-off as in the fault tests, 200 days before the sample day.
  TDateTime FCutOff = SampleToday() - 200;
  std::string FSource, FArchive;
};

TEST_F(ArchiveToDosTest, ArchivesTreesAssigneesFieldsAndRulesThenFindsNothingNew) {
  MakeRich(240, 5);
  TArchiveOptions options = Options();
  auto before = ToDos(FSource, options);
  auto tasksBefore = Tasks(FSource, options);
  int64_t trash = Count(FSource, "select count(*) from ToDoEditView where Status<>0");
  int64_t taskTrash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  int old = 0, withFields = 0;
  for (const auto& t : before) {
    old += t.old;
    // The bool adds 1 for each old to-do whose signature carries custom fields.
    withFields += t.old && t.content.find("|fields ") != std::string::npos;
  }
  // These checks make sure the sample has old and young to-dos and old fields, so the run has
  // something to move and something to keep.
  ASSERT_GT(old, 20);
  ASSERT_LT(old, static_cast<int>(before.size()));
  ASSERT_GT(withFields, 0);
  // The copy keeps the assignee the archive knows and drops the other.
  test::TToDoSig* assigned = Find(before, "Assigned to two");
  ASSERT_NE(assigned, nullptr);
  const std::string both = "assigned Anna Berg Bert Bauer";
  auto at = assigned->content.find(both);
  ASSERT_NE(at, std::string::npos) << assigned->content;
  std::vector<test::TToDoSig> expected = before;
  // The offset at was found in before, and it is valid in expected because expected is an
  // unchanged copy.
  test::TToDoSig* e = Find(expected, "Assigned to two");
  e->content.replace(at, both.size(), "assigned Anna Berg");

  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_TRUE(report.Kind(itToDo).Done);
  // Every old to-do must be copied, and none may be kept back.
  EXPECT_EQ(report.ToDosArchived(), old);
  EXPECT_EQ(report.Kind(itToDo).Copied, old);
  EXPECT_EQ(report.Kind(itToDo).KeptTotal(), 0);
  {
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectToDosArchivedIn(expected, trash, *s, *a, options);
    test::ExpectArchivedIn(tasksBefore, taskTrash, *s, *a, options);
    // The young child is at the top now, its own old child went with it
    // into the archive at the top there.
    auto after = test::ToDoSignatures(*s, options);
    test::TToDoSig* young = Find(after, "Young child");
    ASSERT_NE(young, nullptr);
    EXPECT_EQ(young->parent, 0);
    EXPECT_EQ(young->content, Find(before, "Young child")->content);
    // This counts live to-dos whose parent is not a live to-do. A nonzero count would mean the run
    // left an orphan in the source.
    EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from ToDoEditView where Status=0 and idParent<>0 and idParent not "
                                  "in (select idToDo from ToDoEditView where Status=0)"),
              0);
  }

  // Nothing new: nothing written to either file.
  std::string sourceRows = test::DumpTables(FSource), archiveRows = test::DumpTables(FArchive);
  // The second run sees the same options and the same cut-off, so it must find nothing and write
  // nothing, as the table dumps prove.
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.ToDosArchived(), 0);
  EXPECT_EQ(report.Kind(itToDo).Copied + report.Kind(itToDo).Updated + report.Kind(itToDo).UpdatedInSource, 0);
  EXPECT_EQ(test::DumpTables(FSource), sourceRows);
  EXPECT_EQ(test::DumpTables(FArchive), archiveRows);
}

TEST_F(ArchiveToDosTest, WithoutAnArchiveOldToDosLeaveAndTheirYoungChildrenStay) {
  struct TCase {
    TArchiveAction Action;
    bool ToTrash;
  };
  // With trashing, the old to-dos stay in the source as trash. With deleting, they vanish for
  // good.
  for (const TCase& c : {TCase{aaTrash, true}, TCase{aaDelete, false}}) {
    SCOPED_TRACE(c.ToTrash ? "to the trash" : "for good");
    // Removing both files lets MakeRich build each pass from scratch, so the second pass does not
    // see the first pass's changes.
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    MakeRich(120, 13);
    TArchiveOptions options = Options(c.Action);
    auto before = ToDos(FSource, options);
    int64_t trash = Count(FSource, "select count(*) from ToDoEditView where Status<>0");
    int old = 0;
    for (const auto& t : before) old += t.old;
    // An empty archive path makes Archive pass no archive database to RunArchive.
    TArchiveReport report = Archive(FSource, "", options);
    EXPECT_EQ(report.ToDosArchived(), old);
    auto after = ToDos(FSource, options);
    EXPECT_EQ(static_cast<int>(after.size()), static_cast<int>(before.size()) - old);
    for (const auto& t : after) EXPECT_FALSE(t.old) << t.content;
    test::TToDoSig* young = Find(after, "Young child");
    ASSERT_NE(young, nullptr);
    EXPECT_EQ(young->parent, 0);
    EXPECT_EQ(young->content, Find(before, "Young child")->content);
    // With trashing, the trash count grows by the number of old to-dos. With deleting, it stays
    // the same.
    EXPECT_EQ(Count(FSource, "select count(*) from ToDoEditView where Status<>0"), c.ToTrash ? trash + old : trash);
  }
}

TEST_F(ArchiveToDosTest, ADryRunChangesNeitherFile) {
  MakeRich(120, 17);
  TArchiveOptions options = Options();
  int old = 0;
  for (const auto& t : ToDos(FSource, options)) old += t.old;
  // DryRun is set after the old to-dos are counted. The report must still count them as copied,
  // while both dumps stay byte for byte the same.
  options.DryRun = true;
  std::string sourceRows = test::DumpTables(FSource), archiveRows = test::DumpTables(FArchive);
  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.ToDosArchived(), old);
  EXPECT_EQ(report.Kind(itToDo).Copied, old);
  EXPECT_EQ(test::DumpTables(FSource), sourceRows);
  EXPECT_EQ(test::DumpTables(FArchive), archiveRows);
}

}  // namespace
}  // namespace qelm
