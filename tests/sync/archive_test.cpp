// Archive runs of tasks between real databases: generated sources archived
// and checked item by item, second runs, later cut-offs, the actions
// without an archive, and the cases where an old item must stay.
#include <gtest/gtest.h>

#include "archivefixture.h"
#include "db/tdb.h"
#include "env/status.h"
#include "items/accounts.h"
#include "items/dbparams.h"

namespace qelm {
namespace {

using test::SampleToday;

std::string Dump(const std::string& path) { return test::DumpTables(path); }

class ArchiveTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  std::string FSource, FArchive;
};

TEST_F(ArchiveTest, ArchivesEveryOldTaskOnceThenFindsNothingNewThenALaterCutOff) {
  MakeSource(FSource, 160, 7);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 400);
  auto before = Tasks(FSource, options);
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  int old = 0;
  for (const auto& t : before) old += t.old;
  ASSERT_GT(old, 20);
  ASSERT_LT(old, static_cast<int>(before.size()));

  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_TRUE(report.Kind(itTask).Done);
  EXPECT_EQ(report.TasksArchived(), old);
  EXPECT_EQ(report.Kind(itTask).Copied, old);
  EXPECT_EQ(report.Kind(itTask).KeptTotal(), 0);
  EXPECT_GT(report.UsersAdded, 0);
  EXPECT_GT(report.CalendarsAdded, 0);
  ExpectArchived(before, trash, FSource, FArchive, options);
  // One record per copy, in the archive, for the source's identity.
  EXPECT_EQ(Count(FArchive, "select count(*) from SyncInfoView where idDatabase=9"), old);
  EXPECT_EQ(Count(FSource, "select count(*) from SyncInfoView"), 0);
  EXPECT_EQ(GetDBParam(*Open(FArchive), "OfflineMode"), "");  // the command sets it, not the run

  // Nothing new: nothing written to either file.
  std::string sourceRows = Dump(FSource), archiveRows = Dump(FArchive);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.TasksArchived(), 0);
  EXPECT_EQ(report.Kind(itTask).Copied + report.Kind(itTask).Updated + report.Kind(itTask).UpdatedInSource, 0);
  EXPECT_EQ(report.UsersAdded + report.CategoriesAdded + report.CalendarsAdded + report.AccountsAdded, 0);
  EXPECT_EQ(Dump(FSource), sourceRows);
  EXPECT_EQ(Dump(FArchive), archiveRows);

  // A later cut-off archives the next ones into the same archive.
  auto held = test::Held(Tasks(FArchive, options));
  TArchiveOptions later = TaskOptions(SampleToday() - 100);
  auto before2 = Tasks(FSource, later);
  report = Archive(FSource, FArchive, later);
  auto expected = test::ExpectedArchive(before2);
  expected.insert(held.begin(), held.end());
  EXPECT_EQ(test::Held(Tasks(FArchive, later)), expected);
  for (const auto& t : Tasks(FSource, later)) EXPECT_FALSE(t.old);
}

TEST_F(ArchiveTest, AnEncipheredSource) {
  MakeSource(FSource, 60, 11, "s3cret pass");
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options, "s3cret pass");
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0", "s3cret pass");
  TArchiveReport report = Archive(FSource, FArchive, options, "s3cret pass");
  EXPECT_GT(report.TasksArchived(), 0);
  ExpectArchived(before, trash, FSource, FArchive, options, "s3cret pass");
}

TEST_F(ArchiveTest, DryRunChangesNothingAndCountsWhatARunDoes) {
  MakeSource(FSource, 60, 5);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  std::string sourceRows = Dump(FSource), archiveRows = Dump(FArchive);
  TArchiveOptions dry = options;
  dry.DryRun = true;
  TArchiveReport would = Archive(FSource, FArchive, dry);
  EXPECT_EQ(Dump(FSource), sourceRows);
  EXPECT_EQ(Dump(FArchive), archiveRows);
  TArchiveReport did = Archive(FSource, FArchive, options);
  EXPECT_GT(did.TasksArchived(), 0);
  EXPECT_EQ(would.TasksArchived(), did.TasksArchived());
  EXPECT_EQ(would.Kind(itTask).Copied, did.Kind(itTask).Copied);
  EXPECT_EQ(would.UsersAdded, did.UsersAdded);
  EXPECT_EQ(would.CalendarsAdded, did.CalendarsAdded);
}

TEST_F(ArchiveTest, WithoutAnArchiveToTheTrashOrForGood) {
  MakeSource(FSource, 60, 9);
  TArchiveOptions options = TaskOptions(SampleToday() - 300, aaTrash);
  auto before = Tasks(FSource, options);
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  int old = 0;
  for (const auto& t : before) old += t.old;
  TArchiveReport report = Archive(FSource, "", options);
  EXPECT_EQ(report.TasksArchived(), old);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status<>0"), trash + old);
  for (const auto& t : Tasks(FSource, options)) EXPECT_FALSE(t.old);

  std::string copy = FDir.File("copy.qelm");
  MakeSource(copy, 60, 9);
  options.Action = aaDelete;
  report = Archive(copy, "", options);
  EXPECT_EQ(report.TasksArchived(), old);
  EXPECT_EQ(Count(copy, "select count(*) from TaskEditView where Status<>0"), trash);
  EXPECT_EQ(Count(copy, "select count(*) from TaskEditView"), trash + static_cast<int64_t>(before.size()) - old);
}

// A weekly series of six, three of them before the cut-off.
int64_t MakeSeries(TDatabase& db, TDateTime start) {
  TTaskList list(db);
  TTask& m = list.AddNew();
  m.SetTitle("Weekly review");
  m.SetStartTime(start + 0.5);
  m.SetEndTime(start + 0.5 + 1.0 / 24);
  m.Reminder().SetTime(start + 0.49);
  TRepeatInfo& r = m.RepeatInfo();
  r.SetStartDate(m.StartTime());
  r.SetRepeatType(rtWeekly);
  r.SetWeekMask(WeekdayBit(start));
  r.SetOccurCount(6);
  m.Store(false);
  m.RepeatInfo().Store(false);
  return m.idItem();
}

TEST_F(ArchiveTest, AnOldMasterLeavesItsRuleToTheEarliestOccurrenceLeft) {
  test::MakeFreshDatabase(FSource);
  test::MakeFreshDatabase(FArchive);
  TDateTime cut = EncodeDate(2024, 3, 18);
  int64_t master;
  {
    auto db = Open(FSource);
    master = MakeSeries(*db, cut - 21);  // Mondays: cut-21, -14, -7 old; cut, +7, +14 not
  }
  TArchiveOptions options = TaskOptions(cut);
  auto before = Tasks(FSource, options);
  ASSERT_EQ(before.size(), 6u);
  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.TasksArchived(), 3);
  ExpectArchived(before, 0, FSource, FArchive, options);

  auto db = Open(FSource);
  TTaskList left(*db);
  left.LoadAll();
  ASSERT_EQ(left.Count(), 3);
  int64_t newMaster = 0;
  for (int i = 0; i < left.Count(); ++i)
    if (left.Get(i).IsSeriesMaster()) newMaster = left.Get(i).idItem();
  ASSERT_NE(newMaster, 0);
  ASSERT_NE(newMaster, master);
  for (int i = 0; i < left.Count(); ++i) EXPECT_EQ(left.Get(i).idParent(), newMaster);
  EXPECT_EQ(db->ReadFieldAsInt64("select count(*) from RepeatInfo where idTask=:P0", newMaster), 1);
  // The archive: the old master with the rule, its two old occurrences
  // under it, and no rule row for an occurrence.
  auto a = Open(FArchive);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from RepeatInfo"), 1);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Tasks where idParent=idTask"), 1);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Tasks where idParent<>idTask and idParent<>0"), 2);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Reminders"), 3);
}

// Ends a test run's hook on the first status line matching text.
void AtStatus(TTestFront& front, const std::string& text, std::function<void()> hook) {
  auto done = std::make_shared<bool>(false);
  front.PressCancelWhen([=](const TTestFront& f) {
    if (!*done && f.WindowText == text) {
      *done = true;
      hook();
    }
    return false;
  });
}

// The last old task of before that is neither in a series nor kept.
int64_t AnOldSingleTask(const std::vector<test::TTaskSig>& before) {
  int64_t id = 0;
  for (const auto& t : before)
    if (t.old && !t.master && t.parent == 0) id = t.id;
  return id;
}

TEST_F(ArchiveTest, AnItemChangedDuringTheRunStaysAndItsChangeReachesTheArchiveNextTime) {
  MakeSource(FSource, 40, 13);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options);
  int64_t victim = AnOldSingleTask(before);
  ASSERT_NE(victim, 0);
  // Another user changes it after the run loaded it.
  AtStatus(FFront, LangText(8022), [&] {
    TDB other;
    other.DBParams().SetValue("User_Name", "SYSDBA");
    other.DBParams().SetValue("Password", "x");
    other.Open(FSource);
    other.ExecWriteSQL(1, "update TaskEditView set Location='moved',LastChanged=current_timestamp where idTask=:P0",
                       victim, false);
  });
  StatusShow("", 0, true);
  TArchiveReport report = Archive(FSource, FArchive, options);
  StatusHide();
  EXPECT_EQ(report.Kind(itTask).Kept[krChanged], 1);
  int old = 0;
  for (const auto& t : before) old += t.old;
  EXPECT_EQ(report.TasksArchived(), old - 1);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and idTask=" + std::to_string(victim)), 1);

  FFront.PressCancelWhen(nullptr);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.TasksArchived(), 1);
  EXPECT_EQ(report.Kind(itTask).Updated, 1);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and idTask=" + std::to_string(victim)), 0);
  EXPECT_EQ(Count(FArchive, "select count(*) from TaskEditView where Location='moved'"), 1);
  EXPECT_EQ(Count(FArchive, "select count(*) from TaskEditView"), old);
}

// The other user's change lands after the removal checked the change
// times, before it deleted anything: the change is not lost. The removal
// of the kind is undone, its items stay as changed during the run, and the
// next run brings the change over and removes them.
TEST_F(ArchiveTest, AChangeAfterTheRemovalsCheckIsNotLost) {
  MakeSource(FSource, 40, 13);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options);
  // The first old single task: removed late (the removal goes from the
  // end of the list), so the other user can still change it.
  int64_t victim = 0;
  for (const auto& t : before)
    if (!victim && t.old && !t.master && t.parent == 0) victim = t.id;
  ASSERT_NE(victim, 0);
  int old = 0;
  for (const auto& t : before) old += t.old;
  // The removal polls for Cancel as it starts and after its check (and
  // then after each delete).
  int polls = 0;
  FFront.PressCancelWhen([&](const TTestFront& f) {
    if (f.WindowText == LangText(8022) && ++polls == 2) {
      TDB other;
      other.DBParams().SetValue("User_Name", "SYSDBA");
      other.DBParams().SetValue("Password", "x");
      other.Open(FSource);
      other.ExecWriteSQL(
          1, "update TaskEditView set Location='moved',LastChanged=current_timestamp where idTask=:P0", victim, false);
    }
    return false;
  });
  StatusShow("", 0, true);
  TArchiveReport report = Archive(FSource, FArchive, options);
  StatusHide();
  ASSERT_GE(polls, 2);
  EXPECT_TRUE(report.Kind(itTask).Done);
  EXPECT_EQ(report.TasksArchived(), 0);
  EXPECT_EQ(report.Kind(itTask).Kept[krChanged], old);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and Location='moved' and idTask=" +
                               std::to_string(victim)),
            1);

  FFront.PressCancelWhen(nullptr);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.TasksArchived(), old);
  EXPECT_EQ(report.Kind(itTask).Copied, 0);
  EXPECT_EQ(report.Kind(itTask).Updated, 1);
  EXPECT_EQ(Count(FArchive, "select count(*) from TaskEditView where Location='moved'"), 1);
  EXPECT_EQ(Count(FArchive, "select count(*) from TaskEditView"), old);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and idTask=" + std::to_string(victim)), 0);
}

TEST_F(ArchiveTest, ANewerArchiveCopyComesBackWithItsMasksInTheSourcesBits) {
  MakeSource(FSource, 40, 17);
  // The archive knows the users in another order, so their bits differ.
  test::MakeFreshDatabase(FArchive);
  {
    auto a = Open(FArchive);
    TUserList users(*a);
    users.Load();
    for (const char* n : {"CLARA", "ANNA"}) users.AddNew().SetName(n);
    users.Store();
  }
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options);
  int64_t victim = AnOldSingleTask(before);
  ASSERT_NE(victim, 0);
  AtStatus(FFront, LangText(8022), [&] {
    test::ExecAsSysdba(FSource, "update TaskEditView set LastChanged=current_timestamp where idTask=" +
                                    std::to_string(victim));
  });
  StatusShow("", 0, true);
  Archive(FSource, FArchive, options);
  StatusHide();
  FFront.PressCancelWhen(nullptr);

  // The copy is changed in the archive later: moved to next year, and
  // readable by ANNA only (CLARA's bit there is 2, ANNA's 4).
  int64_t copy;
  uint64_t annaInArchive, annaInSource;
  {
    auto a = Open(FArchive);
    copy = a->ReadFieldAsInt64("select idRecord from SyncInfoView where idDatabase=9 and idLocalRecord=:P0", victim);
    TUserList users(*a);
    users.Load();
    annaInArchive = users.FindUser(std::string("ANNA"))->Mask();
    TTaskList list(*a);
    list.Load(std::to_string(copy));
    ASSERT_EQ(list.Count(), 1);
    TTask& t = list.Get(0);
    t.SetStartTime(SampleToday() + 365);
    t.SetEndTime(SampleToday() + 365.5);
    t.SetTitle("Kept in the archive");
    t.SetAccess(annaInArchive);
    t.Store(false);
  }
  {
    auto s = Open(FSource);
    TUserList users(*s);
    users.Load();
    annaInSource = users.FindUser(std::string("ANNA"))->Mask();
  }
  ASSERT_NE(annaInArchive, annaInSource);
  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.Kind(itTask).UpdatedInSource, 1);
  // No longer old: it stays in the source, as the archive has it.
  auto s = Open(FSource);
  TTaskList list(*s);
  list.Load(std::to_string(victim));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0).Title(), "Kept in the archive");
  EXPECT_EQ(list.Get(0).ReadAccess(), annaInSource);
}

TEST_F(ArchiveTest, OldItemsThatCannotLeaveStayAndAreReported) {
  MakeSource(FSource, 40, 19);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options);
  std::vector<int64_t> singles;
  for (const auto& t : before)
    if (t.old && !t.master && t.parent == 0) singles.push_back(t.id);
  ASSERT_GE(singles.size(), 2u);
  // One with an attachment (which goes along now), one the signed-in user
  // may not change.
  test::ExecAsSysdba(FSource,
                     "insert into Attachments (idAttachment,idParent,LastChanged,FileName,Size) values(" +
                         std::to_string(NewItemID(itAttachment)) + "," + std::to_string(singles[0]) +
                         ",'2020-01-01','a.txt',0);"
                         "update Users set FullAccess=0 where Name='SYSDBA';"
                         "update Tasks set WriteAccess=2,idEditor=2 where idTask=" +
                         std::to_string(singles[1]));
  TArchiveReport report = Archive(FSource, FArchive, options);
  const TKindReport& k = report.Kind(itTask);
  EXPECT_EQ(k.Kept[krAttachments], 0);
  EXPECT_EQ(k.Kept[krReadOnly], 1);
  int old = 0;
  for (const auto& t : before) old += t.old;
  EXPECT_EQ(report.TasksArchived(), old - 1);
  // The read-only one is copied, and stays.
  EXPECT_EQ(k.Copied, old);
  EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and idTask=" + std::to_string(singles[1])),
            1);
  EXPECT_EQ(Count(FArchive, "select count(*) from Attachments where FileName='a.txt'"), 1);
  // The next run finds it again, and nothing else.
  std::string archiveRows = Dump(FArchive);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.Kind(itTask).KeptTotal(), 1);
  EXPECT_EQ(report.TasksArchived(), 0);
  EXPECT_EQ(Dump(FArchive), archiveRows);
}

TEST_F(ArchiveTest, ReferenceDataIsPairedNotDuplicatedAndRightsAreKept) {
  MakeSource(FSource, 60, 23);
  test::MakeFreshDatabase(FArchive);
  // A second calendar account in the source, whose identifier the archive
  // already uses for another account, with a calendar of old tasks.
  test::ExecAsSysdba(FSource,
                     "insert into Accounts (idAccount,Name,LastChanged) values(7,'Office','2020-01-01');"
                     "update Calendars set idAccount=7 where Name='Work';"
                     // The source's SYSDBA has fewer rights, and a newer row.
                     "update Users set FullAccess=0,EditCategory=0,LastChanged=current_timestamp where Name='SYSDBA'");
  test::ExecAsSysdba(FArchive,
                     "insert into Accounts (idAccount,Name,LastChanged) values(7,'Home','2020-01-01');"
                     "update Users set EditCategory=0 where Name='SYSDBA'");
  TArchiveOptions options = TaskOptions(SampleToday() - 200);
  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.AccountsAdded, 1);
  EXPECT_EQ(report.CategoriesAdded, 0);  // the archive's user may not make categories

  auto a = Open(FArchive);
  EXPECT_EQ(a->ReadFieldAsInt64("select FullAccess from Users where Name='SYSDBA'"), 1);
  int64_t office = a->ReadFieldAsInt64("select idAccount from Accounts where Name='Office'");
  EXPECT_NE(office, 7);
  EXPECT_GT(office, 1);
  EXPECT_EQ(a->ReadFieldAsInt64("select idAccount from CalendarEditView where Name='Work'"), office);
  // Categories that do not exist in the archive are not referred to.
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Tasks where Category<>0 and not exists (select 1 from "
                                "Categories c where c.idCategory=Tasks.Category)"),
            0);
  // Every user record points to a user that is there.
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from SyncInfoView s where idDatabase=19 and not exists (select 1 "
                                "from Users u where u.idUser=s.idRecord)"),
            0);
  a->Close();
  std::string archiveRows = Dump(FArchive);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.UsersAdded + report.AccountsAdded + report.CalendarsAdded, 0);
  EXPECT_EQ(Dump(FArchive), archiveRows);
}

TEST_F(ArchiveTest, AnArchiveThatBeganAsACopyGetsANewIdentity) {
  MakeSource(FSource, 60, 29);
  std::filesystem::copy_file(FSource, FArchive);
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  auto before = Tasks(FSource, options);
  int32_t id = static_cast<int32_t>(Count(FSource, "select ID from DBParams"));
  TArchiveReport report = Archive(FSource, FArchive, options);
  EXPECT_TRUE(report.ArchiveIdentityRenewed);
  EXPECT_EQ(Count(FSource, "select ID from DBParams"), id);
  EXPECT_NE(Count(FArchive, "select ID from DBParams"), id);
  // The old items were paired with their twins: nothing copied twice.
  int old = 0;
  for (const auto& t : before) old += t.old;
  EXPECT_EQ(report.TasksArchived(), old);
  EXPECT_EQ(report.Kind(itTask).Copied, 0);
  EXPECT_EQ(Count(FArchive, "select count(*) from TaskEditView where Status=0"), static_cast<int64_t>(before.size()));
}

}  // namespace
}  // namespace qelm
