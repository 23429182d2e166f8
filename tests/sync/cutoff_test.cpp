// Which items are old, and how access masks cross from one database to the
// other.
#include <gtest/gtest.h>

#include "items/itemsfixture.h"
#include "items/task.h"
#include "items/users.h"
#include "sync/archive.h"

namespace qelm {
namespace {

// Only the kinds and the cut-off are set. Every other option keeps its default.
TArchiveOptions Options(TItemTypes kinds, TDateTime cutOff) {
  TArchiveOptions o;
  o.ItemKinds = kinds;
  o.OlderDate = cutOff;
  return o;
}

// This value has no time part. Cases add fractions of a day, so kDay - 1.0 / 24 is 23:00 the day
// before.
const TDateTime kDay = EncodeDate(2024, 3, 10);  // the cut-off day
const TDateTime kMinute = 1.0 / 1440;

class CutOffTest : public test::TItemsDBTest {};

TEST_F(CutOffTest, Tasks) {
  struct TCase {
    const char* Name;
    TDateTime Start, End;
    bool AllDay;
    int Completion;
    bool OnlyCompleted;
    TDateTime CutOff;
    bool Old;
  };
  // A task ending exactly at midnight of the cut-off day is old, and one ending a minute later is
  // not. A cut-off at 18:00 (kDay + 0.75) still gives old for that midnight end, so only the
  // cut-off's date counts.
  const TCase cases[] = {
      {"ends at the cut-off day's first minute", kDay - 1.0 / 24, kDay, false, -1, false, kDay, true},
      {"ends a minute later", kDay - 1.0 / 24, kDay + kMinute, false, -1, false, kDay, false},
      {"the time of the cut-off is ignored", kDay - 1.0 / 24, kDay, false, -1, false, kDay + 0.75, true},
      {"all day on the day before (ends at the cut-off)", kDay - 1, kDay, true, -1, false, kDay, true},
      {"all day on the cut-off day", kDay, kDay + 1, true, -1, false, kDay, false},
      {"two days ending on the cut-off day", kDay - 1, kDay + 1, true, -1, false, kDay, false},
      {"only completed: 90", kDay - 10, kDay - 9, false, 90, true, kDay, false},
      {"only completed: 100", kDay - 10, kDay - 9, false, 100, true, kDay, true},
      {"completion does not matter otherwise", kDay - 10, kDay - 9, false, 20, false, kDay, true},
  };
  // The tasks are only built in the list and never stored. Each case adds one more.
  TTaskList list(FDB);
  for (const auto& c : cases) {
    TTask& t = list.AddNew();
    t.SetStartTime(c.Start);
    t.SetAllDay(c.AllDay);
    t.SetEndTime(c.End);
    t.SetCompletion(c.Completion);
    TArchiveOptions o = Options(ItemTypeBit(itTask), c.CutOff);
    o.TasksCompleted = c.OnlyCompleted;
    EXPECT_EQ(TaskArchivable(t, o), c.Old) << c.Name;
    EXPECT_EQ(IsArchivable(&t, itTask, o), c.Old) << c.Name;
    // The kind not chosen: never old.
    EXPECT_FALSE(TaskArchivable(t, Options(ItemTypeBit(itToDo), c.CutOff))) << c.Name;
    EXPECT_FALSE(IsArchivable(&t, itTask, Options(ItemTypeBit(itNote), c.CutOff))) << c.Name;
  }
  // A null item is never old.
  EXPECT_FALSE(IsArchivable(nullptr, itTask, Options(ItemTypeBit(itTask), kDay)));
}

TEST(CutOff, ToDos) {
  struct TCase {
    const char* Name;
    TDateTime Start, End;
    int Completion;
    TDateTime LastChanged;
    bool OnlyCompleted;
    bool Old;
  };
  // A set end decides. With no end, the start must lie before the cut-off. With neither date, only
  // a to-do that is 100 done and changed before the cut-off's day is old. The cut-off is noon
  // (kDay + 0.5), yet LastChanged kDay is not old.
  const TCase cases[] = {
      {"end at the cut-off", 0, kDay, 0, kDay + 5, false, true},
      {"end a minute later", 0, kDay + kMinute, 0, kDay - 5, false, false},
      {"no end: start before the cut-off", kDay - kMinute, 0, 0, kDay + 5, false, true},
      {"no end: start at the cut-off", kDay, 0, 0, kDay - 5, false, false},
      {"no dates, 90 done", 0, 0, 90, kDay - 5, false, false},
      {"no dates, done, changed before", 0, 0, 100, kDay - kMinute, false, true},
      {"no dates, done, changed on the day", 0, 0, 100, kDay, false, false},
      {"end decides over start", kDay - 3, kDay + 1, 0, kDay - 5, false, false},
      {"only completed: not done", 0, kDay - 1, 50, 0, true, false},
      {"only completed: done", 0, kDay - 1, 100, 0, true, true},
  };
  for (const auto& c : cases) {
    TArchiveOptions o = Options(ItemTypeBit(itToDo), kDay + 0.5);
    o.ToDosCompleted = c.OnlyCompleted;
    EXPECT_EQ(ToDoArchivable(c.Start, c.End, c.Completion, c.LastChanged, o), c.Old) << c.Name;
  }
  EXPECT_FALSE(ToDoArchivable(0, kDay - 1, 0, 0, Options(ItemTypeBit(itTask), kDay)));
}

// The cut-off is 21:36 (kDay + 0.9), yet 23:59 the day before is before it and kDay itself is not,
// so only the date counts.
TEST(CutOff, ChangedBeforeTheCutOffDay) {
  TArchiveOptions o = Options(ItemTypeBit(itNote) | ItemTypeBit(itContact), kDay + 0.9);
  EXPECT_TRUE(ChangedBeforeCutOff(kDay - kMinute, o));
  EXPECT_FALSE(ChangedBeforeCutOff(kDay, o));
}

class MaskTest : public test::TItemsDBTest {
 protected:
  // Users ANNA, BERT, CLARA on the source (bits 2, 4, 8 after SYSDBA's 1)
  // and CLARA, ANNA on the target (bits 2 and 4).
  void SetUp() override {
    test::TItemsDBTest::SetUp();
    FTargetPath = FDir.File("target.qelm");
    test::MakeFreshDatabase(FTargetPath);
    ASSERT_TRUE(FTarget.Open(FTargetPath, "SYSDBA", "x", ""));
    AddUsers(FDB, {"ANNA", "BERT", "CLARA"});
    AddUsers(FTarget, {"CLARA", "ANNA"});
  }
  static void AddUsers(TDB& db, std::initializer_list<const char*> names) {
    TUserList users(db);
    users.Load();
    for (const char* n : names) users.AddNew().SetName(n);
    users.Store();
  }
  std::string FTargetPath;
  TDatabase FTarget;
};

TEST_F(MaskTest, MasksCrossByUserName) {
  TUserList from(FDB), to(FTarget);
  from.Load();
  to.Load();
  // This checks the bit layout the cases rest on before using it.
  ASSERT_EQ(from.FindUser(std::string("BERT"))->Mask(), 4u);
  struct TCase {
    uint64_t Mask, Expected;
  };
  // Each bit is mapped through its user's name, so 1|2|4|8 keeps SYSDBA at 1, moves ANNA from 2 to
  // 4 and CLARA from 8 to 2, and drops BERT.
  const TCase cases[] = {
      {0, 0},                   // private stays private
      {kAllAccess, kAllAccess}, // everyone stays everyone
      {1, 1},                   // SYSDBA is user 1 on both
      {2, 4},                   // ANNA
      {8, 2},                   // CLARA
      {4, 0},                   // BERT is not in the target
      {1 | 2 | 4 | 8, 1 | 4 | 2},
      {uint64_t(1) << 40, 0},   // a bit without a user
      {kAllAccess - 1, 4 | 2},  // all but SYSDBA: every named user but BERT
  };
  // The map built once from both lists must give the same result as the one-off call for every
  // case.
  TUserMaskMap map(from, to);
  for (const auto& c : cases) {
    EXPECT_EQ(MapUserMask(c.Mask, from, to), c.Expected) << c.Mask;
    EXPECT_EQ(map.Map(c.Mask), c.Expected) << c.Mask;
  }
  // And back.
  EXPECT_EQ(MapUserMask(2 | 4, to, from), 8u | 2u);
}

}  // namespace
}  // namespace qelm
