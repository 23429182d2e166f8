// Sample data: what it writes, and the same items again for the same seed.
#include "items/sample.h"

#include <gtest/gtest.h>

#include <tuple>

#include "items/itemsfixture.h"
#include "items/task.h"
#include "items/users.h"

namespace qelm {
namespace {

class SampleTest : public test::TItemsDBTest {
 protected:
  // (identifier, title, start, end, status, parent) of every task row.
  using TRow = std::tuple<int64_t, std::string, std::string, std::string, int, int64_t>;
  static std::vector<TRow> Rows(TDB& db) {
    std::vector<TRow> rows;
    TSQL& q = db.ExecReadSQL("select idTask,Title,StartTime,EndTime,Status,idParent from Tasks order by idTask");
    while (!q.Eof()) {
      rows.emplace_back(q.Fields(0).AsInt64(), q.Fields(1).AsString(), q.Fields(2).AsString(), q.Fields(3).AsString(),
                        q.Fields(4).AsInteger(), q.Fields(5).AsInt64());
      q.Next();
    }
    q.Close();
    return rows;
  }
  static TSampleOptions Options() {
    TSampleOptions o;
    o.Items = 300;
    o.Seed = 42;
    o.Today = EncodeDate(2026, 6, 30);
    o.SeriesShare = 0.05;
    o.DuplicateShare = 0.2;  // so that the 24 generated messages hold copies
    return o;
  }
};

TEST_F(SampleTest, WritesWhatItReports) {
  TSampleReport r = GenerateSample(FDB, Options());
  EXPECT_EQ(r.Users, 3);
  EXPECT_EQ(r.Tasks, 300);
  EXPECT_EQ(Count("Tasks"), 300);
  EXPECT_GT(r.Series, 0);
  EXPECT_GT(r.Duplicates, 0);
  EXPECT_EQ(Count("Tasks where Status=1"), r.Trashed);
  EXPECT_EQ(Count("RepeatInfo"), r.Series);
  EXPECT_EQ(Count("TaskFields"), 4);
  EXPECT_GT(Count("Participants"), 0);
  EXPECT_GT(Count("Reminders"), 0);
  EXPECT_EQ(Count("Tasks where StartTime < '2023-06-30' or StartTime > '2026-07-01'"),
            Count("Tasks where idParent<>0 and idParent<>idTask and (StartTime < '2023-06-30' or StartTime > "
                  "'2026-07-01')"))
      << "only series run past the three years";

  // Mail: what is reported is stored, corpus mail included when a corpus is
  // installed, and generated duplicates are real copies of a stored source.
  EXPECT_EQ(r.Messages, 60);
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
  EXPECT_EQ(users.Count(), 4);
  EXPECT_EQ(users.UsedMask(), 15u);

  // The live tasks hold duplicate pairs by the duplicate test.
  TTaskList live(FDB);
  live.LoadAll();
  int pairs = 0;
  for (int i = 0; i < live.Count(); ++i)
    for (int j = i + 1; j < live.Count(); ++j) pairs += live.Get(j).IsDuplicateOf(live.Get(i));
  EXPECT_GT(pairs, 0);
}

TEST_F(SampleTest, SameSeedSameItems) {
  GenerateSample(FDB, Options());
  std::vector<TRow> first = Rows(FDB);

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
