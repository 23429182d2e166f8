// Contacts, to-dos and password entries as a second user sees them on the
// loopback server: only what the user's bit allows is loaded, read-only
// items refuse changes, new items are the user's own, and without the right
// to edit fields no field definition changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/errors.h"
#include "items/contact.h"
#include "items/itemsfixture.h"
#include "items/password.h"
#include "items/todo.h"
#include "items/users.h"

namespace qelm {
namespace {

// Builds one server database per test process, its name including the process id, adds the server
// user, and stores contacts, password entries and to-dos of user 1 under four masks, plus two
// to-do lists with different masks.
class KindsServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadLanguagesFrom((test::SourceDir() / "languages").string()));
    const test::TTestServer* server = test::TestServer();
    // Without a test server the suite setup stops here; SetUp then calls QELM_REQUIRE_SERVER for
    // each test.
    if (!server) return;
    FPath = server->DatabasePath("kinds-" + std::to_string(getpid()) + ".qelm");
    TDatabase db;
    db.CreateDatabase(FPath, TSignIn{"SYSDBA", server->SysdbaPassword, ""});
    ASSERT_TRUE(db.Open(FPath, "SYSDBA", server->SysdbaPassword, ""));
    TUserList users(db);
    users.Load();
    TUser& u = users.AddNew();
    u.SetName(server->User);
    users.Store();
    // The added user holds bit 2, so masks 1|2 include it and mask 1 excludes it.
    ASSERT_EQ(u.Mask(), 2u);
    db.Grant(server->User, false, false, false, false);

    // Items of user 1 under the masks being tested.
    struct TCase {
      const char* Title;
      uint64_t Access;
      bool WriteLocked;
    };
    // Expected visibility for user 2: "everyone" and both shared entries, not "admin only"; the
    // read-only variant shares the same bits.
    const TCase cases[] = {{"everyone", kAllAccess, false},
                           {"admin only", 1, false},
                           {"shared", 1 | 2, false},
                           {"shared read-only", 1 | 2, true}};
    TContactList contacts(db);
    TPassEntryList entries(db);
    TToDoListInfoList lists(db);
    TTreeInfo& team = lists.AddNew();
    team.SetName("Team");
    team.SetAccess(1 | 2);
    TTreeInfo& admin = lists.AddNew();
    admin.SetName("Admin");
    admin.SetAccess(1);
    lists.Store(false);
    TToDoList todos(db);
    for (const TCase& c : cases) {
      TContact& contact = contacts.AddNew();
      contact.SetFieldByID(kCompanyField, c.Title);
      contact.SetAccess(c.Access);
      if (c.WriteLocked) contact.SetStatusReadOnly(true);
      TPassEntry& entry = entries.AddNew();
      entry.SetFieldByID(kPassTitleField, c.Title);
      entry.SetAccess(c.Access);
      if (c.WriteLocked) entry.SetStatusReadOnly(true);
      TToDo& todo = todos.AddNew();
      todo.SetTitle(c.Title);
      // All four to-dos sit in the Team list, which user 2 can see.
      todo.SetidList(static_cast<int32_t>(team.idItem()));
      todo.SetAccess(c.Access);
      if (c.WriteLocked) todo.SetStatusReadOnly(true);
    }
    // Hidden because its list, Admin, has mask 1, not because of its own mask.
    TToDo& hidden = todos.AddNew();
    hidden.SetTitle("in the admin list");
    hidden.SetidList(static_cast<int32_t>(admin.idItem()));
    contacts.Store(false);
    entries.Store(false);
    todos.Store(false);
    db.Close();
  }
  // Removes the per-process database from the server after the suite.
  static void TearDownTestSuite() { test::DropServerDatabase(FPath); }
  void SetUp() override { QELM_REQUIRE_SERVER(); }

  static std::string FPath;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

std::string KindsServerTest::FPath;

// Sorted so comparisons don't depend on load order.
template <typename TList>
std::vector<std::string> Subjects(TList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i).Subject());
  std::sort(out.begin(), out.end());
  return out;
}

// Signed in as the second user: only three of each kind load, a write-locked contact refuses
// changes, a shared one accepts them, new items start private, and field definitions can't be
// changed without that right.
TEST_F(KindsServerTest, SecondUserSeesAndChangesWhatItsBitsAllow) {
  const test::TTestServer* server = test::TestServer();
  TDatabase db;
  ASSERT_TRUE(db.Open(FPath, server->User, server->UserPassword, ""));
  const std::vector<std::string> visible = {"everyone", "shared", "shared read-only"};

  TContactList contacts(db);
  contacts.LoadAll();
  EXPECT_EQ(Subjects(contacts), visible);
  auto* locked = static_cast<TContact*>(contacts.FindItem(std::string("shared read-only")));
  ASSERT_NE(locked, nullptr);
  EXPECT_FALSE(locked->SetFieldByID(kCompanyField, "changed"));
  auto* shared = static_cast<TContact*>(contacts.FindItem(std::string("shared")));
  ASSERT_NE(shared, nullptr);
  // Field 3 of the shared contact can be set, since user 2 holds one of its write bits.
  EXPECT_TRUE(shared->SetFieldByID(3, "+1 555"));
  TContact& mine = contacts.AddNew();
  mine.SetFullName("Quser Own");
  EXPECT_EQ(mine.ReadAccess(), 0u) << "new items on a server are private";
  // No right to edit fields: no field is added or shown.
  EXPECT_EQ(contacts.Fields().AddField("Extra", ftText), -1);
  EXPECT_FALSE(mine.SetFieldByID(11, "a disabled field"));
  contacts.Store(false);

  TPassEntryList entries(db);
  entries.LoadAll();
  EXPECT_EQ(Subjects(entries), visible);
  TPassEntryList byID(db);
  // Reloading by the joined identifiers finds the same three entries.
  byID.Load(entries.GetID());
  EXPECT_EQ(byID.Count(), 3);

  TToDoListInfoList lists(db);
  lists.LoadAll();
  ASSERT_EQ(lists.Count(), 1);
  EXPECT_EQ(lists.Get(0).Name(), "Team");
  TToDoList todos(db);
  todos.LoadAll();
  EXPECT_EQ(Subjects(todos), visible);
  TToDo& task = todos.AddNew();
  task.SetTitle("quser's to-do");
  todos.Store(false);
  // The new to-do lands in Team, the only list user 2 sees.
  EXPECT_EQ(task.idList(), lists.Get(0).idItem()) << "the first list the user may write";
  db.Close();

  // Checked again as SYSDBA: four contacts of user 1 plus the one from user 2, the shared change
  // kept, and no field definition at 10000 or above written.
  TDatabase full;
  ASSERT_TRUE(full.Open(FPath, "SYSDBA", server->SysdbaPassword, ""));
  TContactList all(full);
  all.LoadAll();
  EXPECT_EQ(all.Count(), 5);
  EXPECT_EQ(static_cast<TContact*>(all.FindItem(shared->idItem()))->GetFieldByID(3), "+1 555");
  EXPECT_EQ(full.ReadFieldAsInteger("select count(*) from ContactFields where idField>=10000"), 0);
  full.Close();
}

}  // namespace
}  // namespace qelm
