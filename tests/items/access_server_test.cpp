// Access masks as a second user sees them on the loopback server: what the
// views let through, what the item model lets change, and what the
// database refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include "env/params.h"
#include "base/errors.h"
#include "db/rights.h"
#include "items/itemsfixture.h"
#include "items/task.h"
#include "items/users.h"

namespace qelm {
namespace {

// Builds one server database for the whole suite. SYSDBA creates it, adds the test user with the
// edit-category right, and stores five tasks with different access masks; each test then opens it
// as that user or as SYSDBA.
class AccessServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((test::SourceDir() / "languages").string()));
    const test::TTestServer* server = test::TestServer();
    // Without a test server nothing is built; SetUp checks for the server again before each test.
    if (!server) return;
    // The process id in the file name keeps test runs on the same server from sharing one
    // database.
    FPath = server->DatabasePath("access-" + std::to_string(getpid()) + ".qelm");
    TDatabase db;
    db.CreateDatabase(FPath, TSignIn{"SYSDBA", server->SysdbaPassword, ""});
    ASSERT_TRUE(db.Open(FPath, "SYSDBA", server->SysdbaPassword, ""));
    TUserList users(db);
    users.Load();
    TUser& u = users.AddNew();
    u.SetName(server->User);
    u.SetEditCategory(true);
    users.Store();
    // The test user's mask is 2; the task masks below are combined from 1 and this 2.
    ASSERT_EQ(u.Mask(), 2u);
    db.Grant(server->User, true, false, false, false);

    // Tasks of user 1 with the masks under test.
    TTaskList list(db);
    auto add = [&](const char* title, uint64_t access, bool writeLocked) {
      TTask& t = list.AddNew();
      t.SetTitle(title);
      t.SetStartTime(EncodeDateTime(2025, 1, 6, 9, 0));
      t.SetEndTime(EncodeDateTime(2025, 1, 6, 10, 0));
      t.SetAccess(access);
      if (writeLocked) t.SetStatusReadOnly(true);
    };
    // kAllAccess lets every user read the task, 1 only mask 1, and 1 | 2 both users; the last
    // shared task is also write-locked.
    add("everyone", kAllAccess, false);
    add("admin only", 1, false);
    add("shared", 1 | 2, false);
    add("shared read-only", 1 | 2, true);
    TTask& priv = list.AddNew();  // new on a server: private
    priv.SetTitle("private");
    EXPECT_EQ(priv.Status(), isPrivate);
    list.Store(false);
    db.Close();
  }

  static void TearDownTestSuite() {
    test::DropServerDatabase(FPath);
  }

  void SetUp() override { QELM_REQUIRE_SERVER(); }

  static TTask* Find(TTaskList& list, const std::string& title) {
    return static_cast<TTask*>(list.FindItem(title));
  }

  static std::string FPath;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

std::string AccessServerTest::FPath;

TEST_F(AccessServerTest, SecondUserSeesAndChangesWhatItsBitsAllow) {
  const test::TTestServer* server = test::TestServer();
  TDatabase db;
  ASSERT_TRUE(db.Open(FPath, server->User, server->UserPassword, ""));
  EXPECT_EQ(db.Rights().UserMask, 2);
  EXPECT_FALSE(db.Rights().FullAccess);
  TTaskList list(db);
  list.LoadAll();
  // As the mask-2 user, three of the five tasks are visible; the admin-only and private tasks are
  // filtered out by the database.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_NE(Find(list, "everyone"), nullptr);
  EXPECT_NE(Find(list, "shared"), nullptr);
  EXPECT_EQ(Find(list, "admin only"), nullptr);
  EXPECT_EQ(Find(list, "private"), nullptr);

  TTask* locked = Find(list, "shared read-only");
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(locked->NetworkReadOnly());
  // On a network read-only task the setter leaves the subject unchanged instead of failing.
  locked->SetTitle("changed");
  EXPECT_EQ(locked->Subject(), "shared read-only") << "the model refuses the change";
  // The database refuses what the model would not do.
  EXPECT_THROW(DeleteTask(*locked, dtmThisTask, false, false), EDatabaseError);
  // Transaction 1 is rolled back after the refused delete, before the list is used again.
  db.RollbackTransaction(1);
  list.DeleteItem(locked, false, false);
  EXPECT_EQ(list.Count(), 3) << "a read-only item is not deleted";

  TTask* shared = Find(list, "shared");
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(shared->NetworkReadOnly());
  shared->SetLocation("room 2");
  shared->Store(false);

  // A new task of the second user is private and the user's own.
  TTask& mine = list.AddNew();
  mine.SetTitle("quser's");
  EXPECT_EQ(mine.ReadAccess(), 0u);
  mine.Store(false);
  int64_t mineID = mine.idItem();
  db.Close();

  TDatabase admin;
  ASSERT_TRUE(admin.Open(FPath, "SYSDBA", server->SysdbaPassword, ""));
  TTaskList all(admin);
  all.LoadAll();
  // SYSDBA sees all six tasks: the five from setup plus the user's new private one.
  EXPECT_EQ(all.Count(), 6) << "full access sees every task";
  EXPECT_EQ(Find(all, "shared")->Location(), "room 2");
  TTask* theirs = static_cast<TTask*>(all.FindItem(mineID));
  ASSERT_NE(theirs, nullptr);
  // The new task's editor id is 2, the user who stored it.
  EXPECT_EQ(theirs->idEditor(), 2);
  admin.Close();
}

// An archive run holds two databases with different users: what one of them
// allows must never leak into the other, whichever was opened last.
TEST_F(AccessServerTest, TwoDatabasesOpenAtOnceKeepTheirOwnRights) {
  const test::TTestServer* server = test::TestServer();
  test::TTempDir dir;
  const std::string local = dir.File("local.qelm");
  test::MakeFreshDatabase(local);
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(local, "SYSDBA", "x", ""));
    TTaskList list(db);
    TTask& t = list.AddNew();
    t.SetTitle("shared read-only");
    t.SetAccess(1 | 2);
    t.SetStatusReadOnly(true);
    list.Store(false);
  }
  for (bool serverFirst : {true, false}) {
    SCOPED_TRACE(serverFirst ? "server opened first" : "local file opened first");
    TDatabase restricted, full;
    auto openServer = [&] { ASSERT_TRUE(restricted.Open(FPath, server->User, server->UserPassword, "")); };
    auto openLocal = [&] { ASSERT_TRUE(full.Open(local, "SYSDBA", "x", "")); };
    if (serverFirst) {
      openServer();
      openLocal();
    } else {
      openLocal();
      openServer();
    }
    EXPECT_FALSE(restricted.Rights().FullAccess);
    EXPECT_TRUE(restricted.Rights().DenyEditContField);
    EXPECT_TRUE(full.Rights().FullAccess);
    EXPECT_FALSE(full.Rights().DenyEditContField);

    TTaskList onServer(restricted), onFile(full);
    onServer.LoadAll();
    onFile.LoadAll();
    TTask* serverTask = Find(onServer, "shared read-only");
    TTask* fileTask = Find(onFile, "shared read-only");
    ASSERT_NE(serverTask, nullptr);
    ASSERT_NE(fileTask, nullptr);
    EXPECT_TRUE(serverTask->NetworkReadOnly());
    EXPECT_FALSE(fileTask->NetworkReadOnly());
    // Field definitions: only the full user may add one.
    EXPECT_EQ(onServer.Fields().AddField("Room", 0), -1);
    EXPECT_GE(onFile.Fields().AddField("Room", 0), 0);
    // A private item made here takes this database's write mask.
    TTask& mine = onServer.AddNew();
    // Switching read-only on and off makes the item set its write mask from its own database: 2
    // for the server user, 1 for SYSDBA on the local file.
    mine.SetStatusReadOnly(true);
    mine.SetStatusReadOnly(false);
    EXPECT_EQ(mine.WriteAccess(), 2u);
    TTask& yours = onFile.AddNew();
    yours.SetStatus(isPrivate);
    yours.SetStatusReadOnly(true);
    yours.SetStatusReadOnly(false);
    EXPECT_EQ(yours.WriteAccess(), 1u);
  }
}

}  // namespace
}  // namespace qelm
