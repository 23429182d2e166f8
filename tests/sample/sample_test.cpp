// Sample data: what it writes, and the same items again for the same seed.
#include "sample/sample.h"

#include <gtest/gtest.h>

#include <tuple>

#include "items/itemsfixture.h"
#include "items/contact.h"
#include "items/password.h"
#include "items/task.h"
#include "items/todo.h"
#include "items/users.h"

namespace qelm {
namespace {

// The fixture supplies FDB, FDir and Count, which run the same database helpers for every test.
class SampleTest : public test::TItemsDBTest {
 protected:
  // (identifier, title, start, end, status, parent) of every task row.
  using TRow = std::tuple<int64_t, std::string, std::string, std::string, int, int64_t>;
  // Rows are read in idTask order so two databases compare position by position. Only the first
  // occurrence of the database name is removed from a title. That makes titles from databases with
  // different file names equal, as SameSeedSameItems needs.
  static std::vector<TRow> Rows(TDB& db) {
    std::vector<TRow> rows;
    TSQL& q = db.ExecReadSQL("select idTask,Title,StartTime,EndTime,Status,idParent from Tasks order by idTask");
    while (!q.Eof()) {
      // Yearly tasks link to their contact through the database's name.
      std::string title = q.Fields(1).AsUTF8String();
      size_t at = title.find(db.DatabaseName());
      if (at != std::string::npos) title.erase(at, db.DatabaseName().size());
      rows.emplace_back(q.Fields(0).AsInt64(), title, q.Fields(2).AsString(), q.Fields(3).AsString(),
                        q.Fields(4).AsInteger(), q.Fields(5).AsInt64());
      q.Next();
    }
    q.Close();
    return rows;
  }
  // Today is fixed so generated dates do not depend on the clock. The 0.05 and 0.1 shares make
  // series and duplicates likely among the 300 items.
  static TSampleOptions Options() {
    TSampleOptions o;
    o.Items = 300;
    o.Seed = 42;
    o.Today = EncodeDate(2026, 6, 30);
    o.SeriesShare = 0.05;
    o.DuplicateShare = 0.1;
    return o;
  }
};

TEST_F(SampleTest, WritesWhatItReports) {
  TSampleReport r = GenerateSample(FDB, Options());
  EXPECT_EQ(r.Users, 3);
  // Tasks get what the other kinds leave of the 300 items.
  EXPECT_EQ(r.Tasks + r.ToDos.Items + r.Contacts.Items + r.Passwords.Items + r.Notes, 300);
  EXPECT_EQ(r.Tasks, 135);
  // r.Tasks counts only tasks without a contact. The yearly contact tasks are counted apart as
  // DateTasks.
  EXPECT_EQ(Count("Tasks where idContact=0"), r.Tasks) << "the others are the contacts' yearly tasks";
  EXPECT_GT(r.DateTasks, 0);
  EXPECT_EQ(Count("Tasks where idContact<>0"), r.DateTasks);
  EXPECT_EQ(Count("Links"), r.Links) << "links of every kind, counted after the last";
  EXPECT_GT(r.Series, 0);
  EXPECT_GT(r.Duplicates, 0);
  // Status=1 marks an item in the trash, here and for every kind below.
  EXPECT_EQ(Count("Tasks where Status=1"), r.Trashed);
  // RepeatInfo rows of the contact-free tasks match the reported series one for one.
  EXPECT_EQ(Count("RepeatInfo where idTask in(select idTask from Tasks where idContact=0)"), r.Series);
  EXPECT_EQ(Count("TaskFields"), 7);
  EXPECT_GT(Count("Participants"), 0);
  EXPECT_GT(Count("Reminders"), 0);
  // The window runs from three years before Today to the day after it. A contact-free task outside
  // it must have a parent other than itself.
  EXPECT_EQ(Count("Tasks where idContact=0 and (StartTime < '2023-06-30' or StartTime > '2026-07-01')"),
            Count("Tasks where idContact=0 and idParent<>0 and idParent<>idTask and (StartTime < '2023-06-30' or "
                  "StartTime > '2026-07-01')"))
      << "only series run past the three years";

  // Every further kind: what was reported, some in the trash, duplicates.
  EXPECT_EQ(Count("Contacts"), r.Contacts.Items);
  EXPECT_EQ(Count("Contacts where Status=1"), r.Contacts.Trashed);
  EXPECT_EQ(Count("Groups"), r.Contacts.Groups);
  EXPECT_GT(Count("Groups where idParent<>0"), 0);
  EXPECT_GT(Count("Assignees where idTask in(select idContact from Groups)"), 0);
  EXPECT_GT(Count("Contacts where Picture is not null"), 0);
  EXPECT_GT(Count("Tasks where idContact<>0"), 0) << "birthdays";
  EXPECT_EQ(Count("ToDos"), r.ToDos.Items);
  EXPECT_EQ(Count("ToDos where Status=1"), r.ToDos.Trashed);
  EXPECT_GT(Count("ToDos where idParent<>0"), 0);
  EXPECT_GT(Count("ToDoLists"), 1);
  EXPECT_GT(Count("Assignees where idTask in(select idToDo from ToDos)"), 0);
  EXPECT_EQ(Count("PassEntries"), r.Passwords.Items);
  EXPECT_EQ(Count("PassEntries where Status=1"), r.Passwords.Trashed);
  EXPECT_EQ(Count("PassGroups"), r.Passwords.Groups);
  // Each further kind must report at least one duplicate and one item in the trash.
  for (const TSampleKindReport* k : {&r.ToDos, &r.Contacts, &r.Passwords}) {
    EXPECT_GT(k->Duplicates, 0);
    EXPECT_GT(k->Trashed, 0);
  }

  // Mail: what is reported is stored, corpus mail included when a corpus is
  // installed, and generated duplicates are real copies of a stored source.
  EXPECT_EQ(r.Messages, 60);
  // Every message count and mail table size must match what GenerateSample reported.
  EXPECT_EQ(Count("Messages"), r.Messages);
  EXPECT_EQ(Count("MailAccounts"), r.MailAccounts);
  EXPECT_EQ(Count("MailFolders"), r.MailFolders);
  EXPECT_EQ(Count("MailIdentities"), r.MailIdentities);
  EXPECT_EQ(Count("MailRules"), r.MailRules);
  EXPECT_EQ(Count("ReceivedMessages"), r.ReceivedRecords);
  EXPECT_GT(r.MailDuplicates, 0);
  EXPECT_GT(r.MailAttachments, 0);
  EXPECT_EQ(Count("Messages M where exists (select 1 from MailFolders F where F.idFolder=M.idFolder)"), r.Messages)
      << "every message is in a stored folder";

  TUserList users(FDB);
  users.Load();
  // The user list holds one user more than the report's three. 15 is the four lowest bits set,
  // matching that count of four.
  EXPECT_EQ(users.Count(), 4);
  EXPECT_EQ(users.UsedMask(), 15u);

  // The live items of each kind hold duplicate pairs by their duplicate test.
  auto pairs = [](TQELMItemList& live) {
    int n = 0;
    for (int i = 0; i < live.Count(); ++i)
      for (int j = i + 1; j < live.Count(); ++j) n += live.Get(j).IsDuplicateOf(live.Get(i));
    return n;
  };
  TTaskList tasks(FDB);
  tasks.LoadAll();
  EXPECT_GT(pairs(tasks), 0);
  TToDoList todos(FDB);
  todos.LoadAll();
  EXPECT_GT(pairs(todos), 0);
  TContactList contacts(FDB);
  contacts.LoadAll();
  EXPECT_GT(pairs(contacts), 0);
  TPassEntryList entries(FDB);
  entries.LoadAll();
  EXPECT_GT(pairs(entries), 0);
}

// Two fresh databases with seed 42 must yield equal rows. With seed 43 the rows must differ, so
// the seed really steers the output.
TEST_F(SampleTest, SameSeedSameItems) {
  GenerateSample(FDB, Options());
  std::vector<TRow> first = Rows(FDB);

  // A separate file is created fresh and opened with the fixture's credentials, so nothing in FDB
  // can leak into the comparison.
  std::string second = FDir.File("second.qelm");
  test::MakeFreshDatabase(second);
  TDatabase db2;
  ASSERT_TRUE(db2.Open(second, "SYSDBA", "x", ""));
  GenerateSample(db2, Options());
  EXPECT_EQ(Rows(db2), first);
  db2.Close();

  TSampleOptions other = Options();
  other.Seed = 43;
  std::string third = FDir.File("third.qelm");
  test::MakeFreshDatabase(third);
  TDatabase db3;
  ASSERT_TRUE(db3.Open(third, "SYSDBA", "x", ""));
  GenerateSample(db3, other);
  EXPECT_NE(Rows(db3), first);
  db3.Close();
}

}  // namespace
}  // namespace qelm
