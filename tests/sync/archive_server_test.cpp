// A working database on the loopback server archived into a local file,
// and an ordinary server user whose old items include some it may not
// change.
#include <gtest/gtest.h>
#include <unistd.h>

#include "archivefixture.h"
#include "items/users.h"

namespace qelm {
namespace {

using test::SampleToday;

// Each test gets its own server database, named with the process id so runs sharing one server do
// not collide, and a fresh local archive file; TearDown drops the server database.
class ArchiveServerTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    QELM_REQUIRE_SERVER();
    const test::TTestServer* server = test::TestServer();
    FSource = server->DatabasePath("archive-source-" + std::to_string(getpid()) + ".qelm");
    FArchive = FDir.File("archive.qelm");
    test::MakeFreshDatabase(FArchive);
    TDatabase db;
    db.CreateDatabase(FSource, TSignIn{"SYSDBA", server->SysdbaPassword, ""});
    // Created and then opened as SYSDBA, so the sample is written by SYSDBA.
    ASSERT_TRUE(db.Open(FSource, "SYSDBA", server->SysdbaPassword, ""));
    TSampleOptions options;
    options.Items = 40;
    // A fixed item count and seed make the sample the same on every run.
    options.Seed = 37;
    // Tasks alone, none with attachments.
    options.Notes = options.Messages = 0;
    options.ToDoShare = options.ContactShare = options.PasswordShare = 0;
    options.Today = SampleToday();
    GenerateSample(db, options);
    db.Close();
  }
  void TearDown() override { test::DropServerDatabase(FSource); }

  // A failed open is only recorded as a test failure; the pointer is returned either way.
  std::unique_ptr<TDatabase> OpenSource(const std::string& user, const std::string& password) {
    auto db = std::make_unique<TDatabase>();
    EXPECT_TRUE(db->Open(FSource, user, password, ""));
    return db;
  }

  std::string FSource, FArchive;
};

TEST_F(ArchiveServerTest, AServerSourceIntoALocalArchive) {
  const test::TTestServer* server = test::TestServer();
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  std::vector<test::TTaskSig> before;
  int64_t trash;
  {
    auto s = OpenSource("SYSDBA", server->SysdbaPassword);
    before = test::TaskSignatures(*s, options);
    trash = s->ReadFieldAsInt64("select count(*) from TaskEditView where Status<>0");
  }
  int old = 0;
  for (const auto& t : before) old += t.old;
  // Needs several old tasks, or the counts below would prove little.
  ASSERT_GT(old, 5);
  {
    auto s = OpenSource("SYSDBA", server->SysdbaPassword);
    auto a = Open(FArchive);
    TArchiveReport report;
    RunArchive(*s, a.get(), options, report);
    EXPECT_EQ(report.TasksArchived(), old);
  }
  auto s = OpenSource("SYSDBA", server->SysdbaPassword);
  auto a = Open(FArchive);
  // Compared with the source as SYSDBA saw it before the run, the trash count included.
  test::ExpectArchivedIn(before, trash, *s, *a, options);
  // Tasks made on a server are private; their copies stay private.
  EXPECT_GT(a->ReadFieldAsInt64("select count(*) from Tasks where ReadAccess=0"), 0);
}

TEST_F(ArchiveServerTest, AnOrdinaryUserArchivesWhatItMayAndKeepsTheRest) {
  const test::TTestServer* server = test::TestServer();
  {
    // The user gets a bit, rights, and one old task of SYSDBA's it can see
    // but not change.
    auto s = OpenSource("SYSDBA", server->SysdbaPassword);
    TUserList users(*s);
    users.Load();
    if (!users.FindUser(server->User)) {
      users.AddNew().SetName(server->User);
      users.Store();
    }
    s->Grant(server->User, true, false, false, false);
    // Every calendar and task gets access masks of -1, so the user can read and change them.
    s->ExecSQLStrings(1, "update Calendars set ReadAccess=-1,WriteAccess=-1;update Tasks set ReadAccess=-1,WriteAccess=-1",
                      false, false);
    // Then one live top-level task that ends before the bound loses write access; taking the
    // lowest idTask makes the choice repeatable.
    s->ExecWriteSQL(1,
                    "update Tasks set WriteAccess=1 where idTask=(select first 1 idTask from Tasks where Status=0 "
                    "and idParent=0 and EndTime<'2023-06-01' order by idTask)",
                    false);
  }
  TArchiveOptions options = TaskOptions(SampleToday() - 300);
  TArchiveReport report;
  {
    // The run signs in as the ordinary user, so its rights decide what may leave.
    auto s = OpenSource(server->User, server->UserPassword);
    auto a = Open(FArchive);
    RunArchive(*s, a.get(), options, report);
  }
  // Only the narrowed task is kept as read-only; the other old tasks still go.
  EXPECT_EQ(report.Kind(itTask).Kept[krReadOnly], 1);
  EXPECT_GT(report.TasksArchived(), 0);
  auto s = OpenSource("SYSDBA", server->SysdbaPassword);
  // Counted as SYSDBA: the narrowed task is still live in the source.
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from Tasks where Status=0 and WriteAccess=1 and EndTime<'2023-06-01'"),
            1);
  // The archive knows the server user by name.
  auto a = Open(FArchive);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Users where Name='" + server->User + "'"), 1);
}

}  // namespace
}  // namespace qelm
