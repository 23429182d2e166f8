// Storing tasks and calendars when the Nth database operation fails: after the caller's
// rollback a second store of the same objects writes everything, once.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "db/fault.h"
#include "items/faultstore.h"
#include "items/itemsfixture.h"
#include "items/task.h"

namespace qelm {
namespace {

class TaskFaultTest : public test::TItemsDBTest {
 protected:
  void TearDown() override {
    TFaultInjection::Disarm();
    test::TItemsDBTest::TearDown();
  }
  void Empty() {
    // Participants outlive their task in this schema; clear them as well.
    FDB.ExecSQLStrings(1, "delete from Tasks;delete from RepeatInfo;delete from Participants", false, false);
  }
};

TEST_F(TaskFaultTest, AListStoredAgainAfterAFailureIsComplete) {
  TTaskList warmup(FDB);
  warmup.DefaultidCalendar();  // the default calendar exists before the loop
  int n = 1;
  for (;; ++n) {
    Empty();
    TTaskList list(FDB);
    for (int i = 0; i < 3; ++i) {
      TTask& t = list.AddNew();
      t.SetTitle("task " + std::to_string(i));
      t.SetStartTime(EncodeDateTime(2025, 4, 1 + i, 9, 0));
      t.SetEndTime(EncodeDateTime(2025, 4, 1 + i, 10, 0));
      if (i == 1) t.Reminder().SetTime(EncodeDateTime(2025, 4, 2, 8, 0));
      if (i == 2) t.Participants().AddNew().SetEmail("p@example.org");
    }
    bool fired = test::StoreWithFaultAt(FDB, n, [&] { list.Store(false); });
    EXPECT_EQ(Count("Tasks"), 3) << "fault at " << n;
    EXPECT_EQ(Count("Reminders"), 1) << "fault at " << n;
    EXPECT_EQ(Count("Participants"), 1) << "fault at " << n;
    if (!fired) break;
  }
  EXPECT_GT(n, 5) << "the loop reached every step of the store";
}

TEST_F(TaskFaultTest, StoresInADatabaseWithoutCalendarsCanBeRepeated) {
  // No calendar yet: the store makes the default one for the tasks. Two
  // tasks stored as a list, or a master stored by its rule of two dates.
  for (bool series : {false, true}) {
    int n = 1;
    for (;; ++n) {
      Empty();
      FDB.ExecSQLStrings(1, "delete from Calendars", false, false);
      TTaskList list(FDB);
      for (int i = 0; i < (series ? 1 : 2); ++i) {
        TTask& t = list.AddNew();
        t.SetTitle("task " + std::to_string(i));
        t.SetStartTime(EncodeDateTime(2025, 4, 1 + i, 9, 0));
        t.SetEndTime(EncodeDateTime(2025, 4, 1 + i, 10, 0));
      }
      if (series) {
        list.Get(0).RepeatInfo().SetStartDate(list.Get(0).StartTime());
        list.Get(0).RepeatInfo().SetOccurCount(2);
      }
      auto store = [&] {
        if (series)
          list.Get(0).RepeatInfo().Store(false);
        else
          list.Store(false);
      };
      bool fired = false;
      std::string where = "fault at " + std::to_string(n) + (series ? ", series" : "");
      EXPECT_NO_THROW(fired = test::StoreWithFaultAt(FDB, n, store)) << where;
      EXPECT_EQ(Count("Tasks"), 2) << where;
      EXPECT_EQ(Count("Calendars"), 1) << where;
      if (!fired) break;
    }
    EXPECT_GT(n, 3);
  }
}

TEST_F(TaskFaultTest, CalendarsStoredAgainAfterAFailureAreComplete) {
  int n = 1;
  for (;; ++n) {
    FDB.ExecSQLStrings(1, "delete from Calendars;delete from CalendarUserData", false, false);
    TCalendarList list(FDB);
    list.AddNew().SetColor(1);
    list.AddNew().SetColor(2);
    bool fired = test::StoreWithFaultAt(FDB, n, [&] { list.Store(false); });
    EXPECT_EQ(Count("Calendars"), 2) << "fault at " << n;
    EXPECT_EQ(Count("CalendarUserData"), 2) << "fault at " << n;
    if (!fired) break;
  }
  EXPECT_GT(n, 4);
}

TEST_F(TaskFaultTest, ASeriesStoredAgainAfterAFailureIsComplete) {
  TTaskList warmup(FDB);
  warmup.DefaultidCalendar();
  // The master stored before its rule, or written first by the rule's store.
  for (bool masterStoredFirst : {true, false}) {
    int n = 1;
    for (;; ++n) {
      Empty();
      TTaskList list(FDB);
      TTask& m = list.AddNew();
      m.SetTitle("series");
      m.SetStartTime(EncodeDateTime(2025, 4, 1, 9, 0));
      m.SetEndTime(EncodeDateTime(2025, 4, 1, 10, 0));
      if (masterStoredFirst) m.Store(false);
      m.RepeatInfo().SetStartDate(m.StartTime());
      m.RepeatInfo().SetRepeatType(rtWeekly);
      m.RepeatInfo().SetOccurCount(4);
      bool fired = test::StoreWithFaultAt(FDB, n, [&] { m.RepeatInfo().Store(false); });
      std::string where = "fault at " + std::to_string(n) + (masterStoredFirst ? ", master stored first" : "");
      EXPECT_EQ(Count("Tasks"), 4) << where;
      EXPECT_EQ(Count("Tasks where idParent=" + std::to_string(m.idItem())), 4) << where;
      EXPECT_EQ(Count("RepeatInfo"), 1) << where;
      if (!fired) break;
    }
    EXPECT_GT(n, 5);
  }
}

}  // namespace
}  // namespace qelm
