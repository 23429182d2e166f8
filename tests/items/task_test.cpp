// Tasks through a real database: every field of a row, the all-day and
// series rules, and deleting to the trash or for good.
#include "items/task.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "items/itemsfixture.h"

namespace qelm {
namespace {

// Adds two helpers to the database fixture. Every test in this file works through the fixture's
// connection FDB.
class TaskTest : public test::TItemsDBTest {
 protected:
  // A task in the default calendar, stored.
  TTask& NewTask(TTaskList& list, const std::string& title, TDateTime start, TDateTime end) {
    TTask& t = list.AddNew();
    t.SetTitle(title);
    t.SetStartTime(start);
    t.SetEndTime(end);
    t.Store(false);
    return t;
  }
  // Returns the task with this id as read back from the database. Load takes the id as decimal
  // text, and callers check the result for null before they use it.
  TTask* Reload(TTaskList& list, int64_t id) {
    // Clearing first makes the returned object come from the row, not from the object already held
    // in the list.
    list.Clear();
    list.Load(std::to_string(id));
    return static_cast<TTask*>(list.FindItem(id));
  }
};

// Sets every field of one task and stores it. A second list then loads the row, and each value is
// compared, including the changes the setters and the loader make to it.
TEST_F(TaskTest, EveryFieldSurvivesStoreAndLoad) {
  TTaskList list(FDB);
  TTask& t = list.AddNew();
  // The id exists before Store, so the SQL checks below can already use it.
  int64_t id = t.idItem();
  std::string text;
  // 2500 bytes of UTF-8 (two-byte characters), to cross the column split.
  for (int i = 0; i < 1250; ++i) text += "\xC3\xA9";
  t.SetTitleHTML("<b>Quarterly</b> review \xE2\x82\xAC");
  t.SetTextHTML(text);
  // The tab comes back as a space (see the Location check).
  t.SetLocation("Room 4\tnorth");
  t.SetStartTime(EncodeDateTime(2025, 3, 4, 9, 30));
  t.SetEndTime(EncodeDateTime(2025, 3, 4, 11, 0));
  t.SetPriority(5);  // clamped to 3
  t.SetCompletion(40);
  t.SetExclusive(true);
  t.Category().SetidCategory(3);
  // The top byte is zero, so the value is just 4242, and that is what the loaded id must equal.
  t.SetidContact((int64_t(0) << 56) | 4242);
  t.SetidField(15);
  // Quotes, spaces and empty entries are dropped. The row holds "alpha,beta,gamma", and Tags shows
  // it with ", " between entries.
  t.SetTags("\"alpha\"; beta , gamma,,");
  t.SetGoogleMeeting("meet-data");
  t.SetIndex(7);
  t.Reminder().SetTime(EncodeDateTime(2025, 3, 4, 9, 15));
  t.Reminder().SetMessageText("Don't forget \xC3\xBC");
  t.Reminder().SetSoundType(2);
  t.Reminder().SetSoundFile("bell.wav");
  t.Reminder().SetRunProgram("notify");
  t.Reminder().SetEmail("me@example.org");
  TParticipant& p = t.Participants().AddNew();
  // AsText leaves out the comma in this name when it lists the participant.
  p.SetName("Anna, B\xC3\xA4r");
  p.SetEmail("anna@example.org");
  p.SetStatus(tpsAccepted);
  p.SetOptional(true);
  t.SetOrganizer("Otto", "otto@example.org", false);
  t.Store(false);
  // Stamps taken after Store. TDateTime counts in days, so the loaded values are allowed to differ
  // by one second, 1.0 / 86400.
  TDateTime created = t.Created(), changed = t.LastChanged();
  int32_t calendar = t.idCalendar();
  // No calendar was set, so Store put the task into a default calendar with a nonzero id.
  EXPECT_NE(calendar, 0);

  // 1250 two-byte characters make 2500 bytes. Text takes 2000 bytes (1000 whole characters) and
  // Text2 the other 500, so the split falls between characters.
  EXPECT_EQ(Value("select octet_length(Text) from Tasks where idTask=" + std::to_string(id)), "2000");
  EXPECT_EQ(Value("select octet_length(Text2) from Tasks where idTask=" + std::to_string(id)), "500");

  // A fresh list, so every value below comes from the row and not from the objects above.
  TTaskList other(FDB);
  other.LoadAll();
  ASSERT_EQ(other.Count(), 1);
  TTask& r = other.Get(0);
  EXPECT_EQ(r.idItem(), id);
  EXPECT_EQ(r.idParent(), 0);
  EXPECT_EQ(r.TitleHTML(), "<b>Quarterly</b> review \xE2\x82\xAC");
  // Subject is the title with its tags stripped.
  EXPECT_EQ(r.Subject(), "Quarterly review \xE2\x82\xAC");
  EXPECT_EQ(r.TextHTML(), text);
  EXPECT_EQ(r.Location(), "Room 4 north");
  EXPECT_EQ(r.StartTime(), EncodeDateTime(2025, 3, 4, 9, 30));
  EXPECT_EQ(r.EndTime(), EncodeDateTime(2025, 3, 4, 11, 0));
  EXPECT_EQ(r.Priority(), 3);
  EXPECT_EQ(r.Completion(), 40);
  EXPECT_EQ(r.Completed(), 0);
  EXPECT_TRUE(r.Exclusive());
  EXPECT_FALSE(r.AllDay());
  EXPECT_EQ(r.Repeating(), 0);
  EXPECT_EQ(r.Category().idCategory(), 3);
  EXPECT_EQ(r.Category().Color(), 6545061);  // copied from the category list
  EXPECT_EQ(r.idContact(), 4242);
  EXPECT_EQ(r.idField(), 15);
  EXPECT_EQ(r.StoredTags(), "alpha,beta,gamma");
  EXPECT_EQ(r.Tags(), "alpha, beta, gamma");
  EXPECT_EQ(r.GoogleMeeting(), "meet-data");
  EXPECT_EQ(r.Index(), 7);
  EXPECT_EQ(r.idCalendar(), calendar);
  EXPECT_EQ(r.idEditor(), 1);
  EXPECT_EQ(r.ReadAccess(), kAllAccess);
  EXPECT_EQ(r.WriteAccess(), kAllAccess);
  EXPECT_NEAR(r.Created(), created, 1.0 / 86400);
  EXPECT_NEAR(r.LastChanged(), changed, 1.0 / 86400);
  EXPECT_EQ(r.Reminder().Time(), EncodeDateTime(2025, 3, 4, 9, 15));
  EXPECT_EQ(r.Reminder().MessageText(), "Don't forget \xC3\xBC");
  EXPECT_EQ(r.Reminder().SoundType(), 2);
  EXPECT_EQ(r.Reminder().SoundFile(), "bell.wav");
  EXPECT_EQ(r.Reminder().RunProgram(), "notify");
  EXPECT_EQ(r.Reminder().Email(), "me@example.org");
  EXPECT_EQ(r.Reminder().idReminder(), t.Reminder().idReminder());
  ASSERT_EQ(r.Participants().Count(), 1);
  EXPECT_EQ(r.Participants()[0].Name(), "Anna, B\xC3\xA4r");
  EXPECT_EQ(r.Participants()[0].Email(), "anna@example.org");
  EXPECT_EQ(r.Participants()[0].Status(), tpsAccepted);
  EXPECT_TRUE(r.Participants()[0].Optional());
  EXPECT_EQ(r.Participants().AsText(), "Anna B\xC3\xA4r <anna@example.org>");
  EXPECT_EQ(r.OrganizerName(), "Otto");
  EXPECT_EQ(r.OrganizerEMail(), "otto@example.org");
  // A task just loaded has no pending change, and it counts as stored.
  EXPECT_FALSE(r.Modified());
  EXPECT_TRUE(r.IsStored());

  // A second store of an unchanged task writes nothing; a change updates.
  r.SetCompletion(100);
  // Completion 100 sets a completion stamp and clears the reminder time in memory, before anything
  // is stored.
  EXPECT_NE(r.Completed(), 0);
  EXPECT_EQ(r.Reminder().Time(), 0);
  r.Store(false);
  TTask* again = Reload(other, id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Completion(), 100);
  EXPECT_NE(again->Completed(), 0);
  // Still one row: the second store updated the row instead of inserting a new one.
  EXPECT_EQ(Count("Tasks"), 1);
}

// All-day times snap to midnight, and the end becomes the next day's midnight. For example, 10:00
// to 12:00 on May 1 becomes May 1 00:00 to May 2 00:00.
TEST_F(TaskTest, AllDayRules) {
  TTaskList list(FDB);
  TTask& t = list.AddNew();
  t.SetStartTime(EncodeDateTime(2025, 5, 1, 10, 0));
  t.SetEndTime(EncodeDateTime(2025, 5, 1, 12, 0));
  t.SetAllDay(true);
  EXPECT_EQ(t.StartTime(), EncodeDate(2025, 5, 1));
  EXPECT_EQ(t.EndTime(), EncodeDate(2025, 5, 2));
  // An end on the start day is the start day plus one.
  t.SetEndTime(EncodeDateTime(2025, 5, 1, 18, 0));
  EXPECT_EQ(t.EndTime(), EncodeDate(2025, 5, 2));
  // Moving the start to May 3 at 8:00 carries the end along with it: start May 3, end May 4.
  t.SetStartTime(EncodeDateTime(2025, 5, 3, 8, 0));
  EXPECT_EQ(t.StartTime(), EncodeDate(2025, 5, 3));
  EXPECT_EQ(t.EndTime(), EncodeDate(2025, 5, 4));
  t.Store(false);
  TTask* r = Reload(list, t.idItem());
  ASSERT_NE(r, nullptr);
  // The all-day flag and the midnight end survive a store and a load.
  EXPECT_TRUE(r->AllDay());
  EXPECT_EQ(r->EndTime(), EncodeDate(2025, 5, 4));

  TTask& timed = list.AddNew();
  timed.SetStartTime(EncodeDateTime(2025, 5, 1, 10, 0));
  timed.SetEndTime(EncodeDateTime(2025, 5, 1, 9, 0));  // before the start
  // An end before the start is set equal to the start.
  EXPECT_EQ(timed.EndTime(), timed.StartTime());
  timed.SetEndTime(EncodeDateTime(2025, 5, 3, 10, 0));
  // 10:00 on May 1 to 10:00 on May 3 counts as all-day for AsAllDay, although SetAllDay was never
  // called.
  EXPECT_TRUE(timed.AsAllDay());
}

// A Repeating value in a row without a parent reads back as zero.
TEST_F(TaskTest, RepeatingReadsZeroWithoutParent) {
  TTaskList list(FDB);
  TTask& t = NewTask(list, "single", EncodeDateTime(2025, 1, 1, 8, 0), EncodeDateTime(2025, 1, 1, 9, 0));
  // Written straight into the row, so only the loader decides what Repeating reads.
  FDB.ExecWriteSQL(1, "update Tasks set Repeating=1 where idTask=:P0", t.idItem(), false);
  TTask* r = Reload(list, t.idItem());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Repeating(), 0);
}

// A daily series of five, starting 2025-06-02 at 9:00 for an hour, with a
// reminder a quarter of an hour before.
class SeriesTest : public TaskTest {
 protected:
  // The master is stored first, so it has a row before its repeat info is stored. The tests below
  // expect that store to make one row per occurrence, carrying the master's title, length and
  // reminder offset. Returns the master's id.
  int64_t MakeSeries() {
    TTaskList list(FDB);
    TTask& m = list.AddNew();
    m.SetTitle("stand-up");
    m.SetStartTime(EncodeDateTime(2025, 6, 2, 9, 0));
    m.SetEndTime(EncodeDateTime(2025, 6, 2, 10, 0));
    m.Reminder().SetTime(EncodeDateTime(2025, 6, 2, 8, 45));
    m.Store(false);
    m.RepeatInfo().SetStartDate(m.StartTime());
    m.RepeatInfo().SetRepeatType(rtDaily);
    m.RepeatInfo().SetOccurCount(5);
    m.RepeatInfo().Store(false);
    return m.idItem();
  }
};

// A series of five loads as five rows: the master first, then four occurrences one day apart. Each
// has the same hour and its own reminder 15 minutes before its start. There is one RepeatInfo row
// and five Reminders rows.
TEST_F(SeriesTest, OneRowPerOccurrence) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  ASSERT_EQ(list.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    TTask& t = list.Get(i);
    // The master's own idParent is its id too, as the check for i = 0 shows.
    EXPECT_EQ(t.idParent(), master);
    EXPECT_EQ(t.StartTime(), EncodeDateTime(2025, 6, 2 + i, 9, 0)) << i;
    EXPECT_EQ(t.EndTime(), EncodeDateTime(2025, 6, 2 + i, 10, 0)) << i;
    EXPECT_EQ(t.Repeating(), 1);
    EXPECT_EQ(t.Subject(), "stand-up");
    EXPECT_EQ(t.Reminder().Time(), EncodeDateTime(2025, 6, 2 + i, 8, 45)) << i;
  }
  EXPECT_TRUE(list.Get(0).IsSeriesMaster());
  EXPECT_EQ(Value("select OccurCount from RepeatInfo where idTask=" + std::to_string(master)), "5");
  EXPECT_EQ(Count("RepeatInfo"), 1);
  EXPECT_EQ(Count("Reminders"), 5);

  // A task made only to read the repeat info by its id. DateCount gives the number of generated
  // dates, 5 here.
  TTask master2(list);
  master2.SetidItem(master);
  master2.RepeatInfo().Load();
  EXPECT_EQ(master2.RepeatInfo().DateCount(), 5);
}

// Changing an occurrence by hand marks it Repeating 2 and renews the master's LastChanged. This
// happens in memory when the master is in the same list, and in the database when it is not.
// Storing the repeat info again keeps the hand-changed rows.
TEST_F(SeriesTest, ChangedOccurrenceSurvivesARewrite) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  TTask& third = list.Get(2);
  // An old stamp, so the later checks against 2001 can see that it was renewed.
  FDB.ExecWriteSQL(1, "update Tasks set LastChanged='2000-01-01' where idTask=:P0", master, false);
  third.SetTitle("stand-up (moved)");
  EXPECT_EQ(third.Repeating(), 2);
  // The master in the same list is stamped in memory.
  EXPECT_GT(list.Get(0).LastChanged(), EncodeDate(2001, 1, 1));
  third.Store(false);

  // From a list without the master, the stamp goes to the database.
  TTaskList alone(FDB);
  // Loads only the fourth occurrence, without its master.
  alone.Load(std::to_string(list.Get(3).idItem()));
  alone.Get(0).SetLocation("hall");
  // The master's stamp is already in the database after SetLocation, before this task is stored.
  EXPECT_GT(FDB.ReadFieldAsDateTime("select LastChanged from Tasks where idTask=:P0", master), EncodeDate(2001, 1, 1));
  alone.Get(0).Store(false);

  // Rewriting the series keeps the rows changed by hand.
  TTaskList again(FDB);
  again.Load(std::to_string(master));
  TTask& m = again.Get(0);
  m.RepeatInfo().Load();
  // Storing the loaded repeat info again rewrites the occurrences of the series.
  m.RepeatInfo().Store(false);
  TTaskList after(FDB);
  after.LoadSerie(master);
  EXPECT_EQ(after.Count(), 5 + 2);  // two hand-changed rows plus a fresh set of four
  int changed = 0;
  for (int i = 0; i < after.Count(); ++i) changed += after.Get(i).Repeating() == 2;
  EXPECT_EQ(changed, 2);
}

// Deleting only the master, not to the trash, makes the second occurrence the new master. It
// becomes the parent of the four rows left and takes over the RepeatInfo row, and the old master's
// row is gone.
TEST_F(SeriesTest, DeletingTheMasterPromotesTheEarliestOccurrence) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  int64_t second = list.Get(1).idItem();
  TTaskList one(FDB);
  one.Load(std::to_string(master));
  DeleteTask(one.Get(0), dtmThisTask, false, false);

  TTaskList rest(FDB);
  rest.LoadSerie(second);
  ASSERT_EQ(rest.Count(), 4);
  EXPECT_EQ(rest.Get(0).idItem(), second);
  EXPECT_TRUE(rest.Get(0).IsSeriesMaster());
  EXPECT_EQ(Value("select count(*) from RepeatInfo where idTask=" + std::to_string(second)), "1");
  EXPECT_EQ(Value("select count(*) from RepeatInfo where idTask=" + std::to_string(master)), "0");
  EXPECT_EQ(Count("Tasks where idTask=" + std::to_string(master)), 0);
}

// Attachments kept under the master's id move to the promoted occurrence. This is checked once for
// a delete for good and once for a delete to the trash.
TEST_F(SeriesTest, TheSeriesAttachmentsStayWhenItsMasterIsDeletedAlone) {
  // Occurrences show the attachments kept under their master's identifier.
  for (bool toTrash : {false, true}) {
    int64_t master = MakeSeries();
    TTaskList list(FDB);
    list.LoadSerie(master);
    int64_t second = list.Get(1).idItem();
    // The attachment is written straight into SQL, under the master's id.
    FDB.ExecWriteSQL(1, "insert into Attachments (idAttachment,idParent,FileName,Size) values(77,:P0,'plan.txt',0)",
                     master, false);
    DeleteTask(list.Get(0), dtmThisTask, toTrash, false);
    EXPECT_EQ(Count("Attachments where idAttachment=77 and idParent=" + std::to_string(second)), 1)
        << (toTrash ? "to the trash" : "for good");
    // Empties the tables, so the second pass builds a new series from nothing.
    FDB.ExecSQLStrings(1, "delete from Tasks;delete from RepeatInfo;delete from Attachments", false, false);
  }
}

// dtmSeries started from any occurrence, here the fourth, takes all five rows: to the trash
// (Status 1) here, and for good later, with their repeat info and reminders.
TEST_F(SeriesTest, WholeSeriesToTheTrashAndBack) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  DeleteTask(list.Get(3), dtmSeries, true, false);
  EXPECT_EQ(Count("Tasks where Status=1"), 5);
  EXPECT_EQ(Count("Tasks where Status=0"), 0);

  // The second argument true gives the trash view, which shows all five rows, while the normal
  // view shows none.
  TTaskList trash(FDB, true);
  trash.LoadAll();
  EXPECT_EQ(trash.Count(), 5);
  TTaskList live(FDB);
  live.LoadAll();
  EXPECT_EQ(live.Count(), 0);

  // Restoring by the master's id alone brings back all five rows.
  RestoreTasks(FDB, std::to_string(master));
  EXPECT_EQ(Count("Tasks where Status=0"), 5);

  TTaskList again(FDB);
  again.LoadSerie(master);
  DeleteTask(again.Get(0), dtmSeries, false, false);
  EXPECT_EQ(Count("Tasks"), 0);
  EXPECT_EQ(Count("RepeatInfo"), 0);
  EXPECT_EQ(Count("Reminders"), 0);
}

// Deletes the master, the second occurrence and an id with no row. The unknown id raises no error,
// and the third occurrence becomes the parent of the three rows left.
TEST_F(SeriesTest, DeleteTasksTakesOccurrencesBeforeTheirMaster) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  std::string ids = std::to_string(master) + "," + std::to_string(list.Get(1).idItem()) + ",12345";
  DeleteTasks(FDB, ids, false);
  // Master and second gone; the third leads the three left.
  TTaskList rest(FDB);
  rest.LoadAll();
  ASSERT_EQ(rest.Count(), 3);
  int64_t third = list.Get(2).idItem();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rest.Get(i).idParent(), third);
}

TEST_F(SeriesTest, ListDeleteOfAMasterAndItsNextOccurrenceKeepsTheRest) {
  int64_t master = MakeSeries();
  TTaskList list(FDB);
  list.LoadSerie(master);
  int64_t second = list.Get(1).idItem();
  int64_t third = list.Get(2).idItem();
  // The master first: the second is promoted, and then deleted itself.
  list.DeleteItems(std::to_string(master) + "," + std::to_string(second), false, false);
  // The list in memory has dropped both tasks and already points its rows at the third occurrence.
  // The database load below shows the same, and the repeat info now hangs on the third.
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Get(i).idParent(), third) << i;

  TTaskList rest(FDB);
  rest.LoadAll();
  ASSERT_EQ(rest.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rest.Get(i).idParent(), third) << i;
  EXPECT_EQ(Count("RepeatInfo where idTask=" + std::to_string(third)), 1);
}

// With the list holding a calendar list, a series task caches its calendar. After the calendar
// list's OnClear notification, the task no longer reports the read-only state of that cached
// calendar.
TEST_F(SeriesTest, ASeriesStoreLeavesTheCalendarNotificationsToItsList) {
  TCalendarList cals(FDB);
  // Creates the default calendar row before loading, so exactly one calendar is found.
  DefaultCalendar(FDB, 1, false);
  cals.LoadAll();
  ASSERT_EQ(cals.Count(), 1);
  TTaskList list(FDB);
  list.SetCalendars(&cals);
  TTask& m = list.AddNew();
  m.SetTitle("series");
  m.SetStartTime(EncodeDateTime(2025, 6, 2, 9, 0));
  m.SetEndTime(EncodeDateTime(2025, 6, 2, 10, 0));
  m.RepeatInfo().SetStartDate(m.StartTime());
  m.RepeatInfo().SetOccurCount(3);
  m.RepeatInfo().Store(false);
  ASSERT_EQ(m.Calendar(), &cals.Get(0));
  cals.Get(0).SetCalendarReadOnly(true);
  // The task sees the calendar's read-only flag through its cached calendar.
  EXPECT_TRUE(m.NetworkReadOnly());
  // The notification a clear of the calendars sends (before their objects
  // go) still reaches this list: the task forgets the calendar it cached.
  ASSERT_TRUE(cals.OnClear);
  // Called directly, as a clear of the calendar list would call it, to show the task list still
  // receives it after the series store.
  cals.OnClear();
  EXPECT_FALSE(m.NetworkReadOnly());
}

// DeleteItems to the trash drops the task from the list, sets Status 1 and makes it show in
// TrashView. A delete for good removes the row.
TEST_F(TaskTest, ListDeleteItemsAndTrashView) {
  TTaskList list(FDB);
  TTask& a = NewTask(list, "a", EncodeDateTime(2025, 1, 1, 8, 0), EncodeDateTime(2025, 1, 1, 9, 0));
  TTask& b = NewTask(list, "b", EncodeDateTime(2025, 1, 2, 8, 0), EncodeDateTime(2025, 1, 2, 9, 0));
  int64_t ida = a.idItem(), idb = b.idItem();
  list.DeleteItems(std::to_string(ida), true, false);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Value("select Status from Tasks where idTask=" + std::to_string(ida)), "1");
  EXPECT_EQ(Count("TrashView where idItem=" + std::to_string(ida)), 1);
  list.DeleteItems("", true, false);  // nothing, no transaction
  EXPECT_FALSE(FDB.InTransaction(1));
  list.DeleteItems(std::to_string(idb), false, false);
  EXPECT_EQ(Count("Tasks where idTask=" + std::to_string(idb)), 0);
  // An id that is not a number makes the whole call throw.
  EXPECT_THROW(list.DeleteItems("1,x", false, false), EQELMError);
}

// Two tasks count as duplicates with the same title, start and end. A change of 30 minutes to the
// end is enough to make them differ.
TEST_F(TaskTest, DuplicateTest) {
  TTaskList list(FDB);
  TTask& a = list.AddNew();
  TTask& b = list.AddNew();
  for (TTask* t : {&a, &b}) {
    t->SetTitle("same");
    t->SetStartTime(EncodeDateTime(2025, 1, 1, 8, 0));
    t->SetEndTime(EncodeDateTime(2025, 1, 1, 9, 0));
  }
  EXPECT_TRUE(b.IsDuplicateOf(a));
  b.SetEndTime(EncodeDateTime(2025, 1, 1, 9, 30));
  EXPECT_FALSE(b.IsDuplicateOf(a));
}

// Assign copies the content, participants included, but keeps b's own id and reminder id. Storing
// b adds a second task row and a second participant row.
TEST_F(TaskTest, AssignCopiesAFullTask) {
  TTaskList list(FDB);
  TTask& a = NewTask(list, "source", EncodeDateTime(2025, 2, 1, 8, 0), EncodeDateTime(2025, 2, 1, 9, 0));
  a.SetLocation("here");
  a.Participants().AddNew().SetEmail("x@example.org");
  a.Store(false);
  TTask& b = list.AddNew();
  b.Assign(a, false);
  EXPECT_NE(b.idItem(), a.idItem());
  EXPECT_EQ(b.Subject(), "source");
  EXPECT_EQ(b.Location(), "here");
  EXPECT_EQ(b.StartTime(), a.StartTime());
  EXPECT_EQ(b.Participants().Count(), 1);
  EXPECT_NE(b.Reminder().idReminder(), a.Reminder().idReminder());
  b.Store(false);
  EXPECT_EQ(Count("Tasks"), 2);
  EXPECT_EQ(Count("Participants"), 2);
}

}  // namespace
}  // namespace qelm
