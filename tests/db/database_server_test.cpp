// Opening a database on the loopback server: the login, the server's own
// errors, an ordinary user's rights and the connection limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/format.h"
#include "base/errors.h"
#include "commands/signin.h"
#include "db/fbservice.h"
#include "db/maintenance.h"
#include "db/opentest.h"
#include "db/rights.h"

namespace qelm {
namespace {

constexpr int64_t kQuserMask = 2;

class ServerOpenTest : public test::TDatabaseTest {
 protected:
  // One database on the server for the suite, with SYSDBA as user 1 and the
  // ordinary test user as user 2. Creating one over the network takes
  // seconds, so it is a copy of the local template put into the server's
  // folder (the server is on this machine); creation on the server has a
  // test of its own.
  static void SetUpTestSuite() {
    test::TDatabaseTest::SetUpTestSuite();
    const test::TTestServer* server = test::TestServer();
    if (!server) return;
    std::string name = "open-" + std::to_string(getpid()) + ".qelm";
    std::filesystem::remove(server->Dir + "/" + name);
    test::MakeFreshDatabase(server->Dir + "/" + name);
    FPath = server->DatabasePath(name);
    TDatabase db;
    ASSERT_TRUE(db.Open(FPath, "SYSDBA", server->SysdbaPassword, ""));
    db.ExecSQLStrings(1,
                      "insert into Users (idUser,LastChanged,Name,UserMask,ReadAccessMask,WriteAccessMask,"
                      "FullAccess,EditCategory,EditContField,EditNoteIcon,UserActive) values(2,'1.1.1','" +
                          server->User + "',2,2,2,0,1,0,0,1)",
                      false, false);
    db.Grant(server->User, true, false, false, false);
    // Contacts of user 1: readable by all, by user 1 only, by user 2, and
    // one of all in user 1's trash.
    db.ExecSQLStrings(1,
                      "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                      "values(101,1,-1,-1,0,'everyone');"
                      "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                      "values(102,1,1,1,0,'admin only');"
                      "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                      "values(103,1,2,2,0,'shared with quser');"
                      "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                      "values(104,1,-1,-1,1,'admin trash')",
                      false, false);
    db.Close();
  }

  static void TearDownTestSuite() {
    test::DropServerDatabase(FPath);
  }

  void SetUp() override {
    test::TDatabaseTest::SetUp();
    QELM_REQUIRE_SERVER();
    FServer = test::TestServer();
  }

  static std::string FPath;
  const test::TTestServer* FServer = nullptr;
};

std::string ServerOpenTest::FPath;

TEST_F(ServerOpenTest, OrdinaryUserSeesWhatItsMasksAllow) {
  ServerLogin = FServer->User;
  ServerPassword = FServer->UserPassword;
  std::string name = FPath;
  TDatabase db;
  ASSERT_TRUE(SignInAndOpen(db, name));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(FFront.Count("login"), 0);
  EXPECT_EQ(db.UserID(), 2);
  EXPECT_EQ(db.Rights().UserMask, kQuserMask);
  EXPECT_EQ(db.Rights().WriteAccessMask, 2);
  EXPECT_FALSE(db.Rights().FullAccess);
  EXPECT_FALSE(db.Rights().DenyEditCategory);
  EXPECT_TRUE(db.Rights().DenyEditContField);
  EXPECT_TRUE(db.Rights().DenyEditNoteIcon);
  EXPECT_FALSE(db.BackupServiceEnabled());  // only SYSDBA may back up
  EXPECT_FALSE(db.SecurityServiceEnabled());

  // An item of its own in the trash.
  db.ExecWriteSQL(1,
                  "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                  "values(105,1,-1,-1,1,'quser trash')",
                  false);
  std::vector<int64_t> seen;
  for (TSQL* q = &db.ExecReadSQL("select idContact from ContactEditView order by idContact"); !q->Eof(); q->Next())
    seen.push_back(q->Fields(0).AsInt64());
  db.ExecReadSQL("select idContact from ContactEditView order by idContact").Close();
  EXPECT_EQ(seen, (std::vector<int64_t>{101, 103, 105}));
  std::vector<int64_t> trash;
  for (TSQL* q = &db.ExecReadSQL("select idItem from TrashView order by idItem"); !q->Eof(); q->Next())
    trash.push_back(q->Fields(0).AsInt64());
  db.ExecReadSQL("select idItem from TrashView order by idItem").Close();
  EXPECT_EQ(trash, (std::vector<int64_t>{105}));
  // The user's own view parameters were made at open.
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from ParamView"), 1);
  db.ExecWriteSQL(1, "delete from ContactEditView where idContact=105", false);
}

TEST_F(ServerOpenTest, AdministratorGetsTheServices) {
  TDatabase db;
  ASSERT_TRUE(db.Open(FPath, "SYSDBA", FServer->SysdbaPassword, ""));
  EXPECT_EQ(db.UserID(), 1);
  EXPECT_TRUE(db.BackupServiceEnabled());
  EXPECT_TRUE(db.SecurityServiceEnabled());
  EXPECT_TRUE(db.Rights().FullAccess);
}

TEST_F(ServerOpenTest, CompressSwitchesToTheRestoredCopyOnTheServer) {
  std::string path = FServer->DatabasePath("compress-" + std::to_string(getpid()) + ".qelm");
  TDatabase db;
  db.CreateDatabase(path, TSignIn{"SYSDBA", FServer->SysdbaPassword, ""});
  ASSERT_TRUE(db.Open(path, "SYSDBA", FServer->SysdbaPassword, ""));
  db.ExecWriteSQL(1,
                  "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) "
                  "values(7,1,-1,-1,0,'kept')",
                  false);
  db.Compress(boNone);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.DatabaseName(), FServer->DatabasePath("compress-" + std::to_string(getpid()) + "_restored.qelm"));
  EXPECT_EQ(db.ReadFieldAsString("select Subject from Contacts where idContact=7"), "kept");
  EXPECT_TRUE(Messages().empty());
  db.DB().Drop();
  for (const char* suffix : {".qelm", ".backup_optimization.qelm"})
    std::filesystem::remove(FServer->Dir + "/compress-" + std::to_string(getpid()) + suffix);
}

// On a server the check runs there; it cannot while another client is
// attached ("Incompatible mode of attachment to damaged database"), which
// is said with the server's text, and no repair is offered.
TEST_F(ServerOpenTest, ACheckTheServerRefusesOffersNoRepair) {
  TDatabase other;
  ASSERT_TRUE(other.Open(FPath, FServer->User, FServer->UserPassword, ""));
  SetBackupErrorsFoundOn(FPath, true);
  FFront.MessageAnswers = {kIdNo};
  TDatabase db;
  EXPECT_FALSE(db.Open(FPath, "SYSDBA", FServer->SysdbaPassword, ""));
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The server's own words follow ours.
  EXPECT_TRUE(messages[0].Text.starts_with("The check of the database could not run, so no repair is offered:\n"))
      << messages[0].Text;
  EXPECT_NE(messages[0].Text.find("damaged database"), std::string::npos) << messages[0].Text;
  EXPECT_EQ(messages[0].Flags & kMbButtonMask, kMbYesNo);
  EXPECT_TRUE(BackupErrorsFoundOn(FPath));
  SetBackupErrorsFoundOn(FPath, false);
}

// The safety copy before a repair of a database on a server is a service
// backup the server makes beside the database; when the server cannot make
// one, no repair is offered.
TEST_F(ServerOpenTest, DamageOnAServerIsRepairedOnlyAfterAServiceBackup) {
  struct TCase {
    const char* What;
    int DamagedPage;  // of CONTACTS
    bool CopyMade;
  } cases[] = {
      {"index root damaged: the data backs up", 6, true},
      {"pointer page damaged: the data does not back up", 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    FFront.Clear();
    const std::string name = "damaged-" + std::to_string(getpid()) + "-" + std::to_string(c.DamagedPage);
    test::MakeDamagedDatabase(FDir.File(name + ".qelm"), c.DamagedPage);
    std::filesystem::copy_file(FDir.File(name + ".qelm"), FServer->Dir + "/" + name + ".qelm");
    const std::string path = FServer->DatabasePath(name + ".qelm");
    SetBackupErrorsFoundOn(path, true);
    FFront.MessageAnswers = {kIdNo};
    TDatabase db;
    EXPECT_FALSE(db.Open(path, "SYSDBA", FServer->SysdbaPassword, ""));
    auto listCopies = [&] {
      std::vector<std::string> found;
      for (const auto& e : std::filesystem::directory_iterator(FServer->Dir))
        if (e.path().filename().string().starts_with(name + ".backup_repair_")) found.push_back(e.path().string());
      return found;
    };
    std::vector<std::string> copies = listCopies();
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    if (c.CopyMade) {
      EXPECT_EQ(messages[0].Text, LangText(2608));
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_TRUE(copies[0].ends_with(".qelm.bak")) << copies[0];
      // The copy holds every row.
      std::string restored = FServer->Dir + "/" + name + "-restored.qelm";
      TServiceManager(FServer->Host, "SYSDBA", FServer->SysdbaPassword).Restore(copies[0], restored, roNone);
      TDB check;
      check.DBParams().SetValue("User_Name", "SYSDBA");
      check.DBParams().SetValue("Password", FServer->SysdbaPassword);
      check.Open(FServer->DatabasePath(name + "-restored.qelm"));
      EXPECT_EQ(check.ReadFieldAsInteger("select count(*) from Contacts"), 300);
      check.DB().Drop();
    } else {
      EXPECT_NE(messages[0].Text.find("No repair is offered"), std::string::npos) << messages[0].Text;
      // The server removes the partial file of a failed backup in its own
      // time, which on a busy machine can be after the client has read the
      // service's last line.
      for (int wait = 0; !copies.empty() && wait < 400; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        copies = listCopies();
      }
      EXPECT_TRUE(copies.empty());
    }
    EXPECT_TRUE(BackupErrorsFoundOn(path)) << "not repaired: checked again next time";
    for (const auto& copy : copies) std::filesystem::remove(copy);
    std::filesystem::remove(FServer->Dir + "/" + name + ".qelm");
    SetBackupErrorsFoundOn(path, false);
  }
}

TEST_F(ServerOpenTest, CompressDoesNothingForAnOrdinaryUser) {
  TDatabase db;
  ASSERT_TRUE(db.Open(FPath, FServer->User, FServer->UserPassword, ""));
  db.Compress(boNone);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.DatabaseName(), FPath);
}

TEST_F(ServerOpenTest, LoginIsAskedWhenNoPasswordIsKnown) {
  ServerLogin = "nobody";
  {
    // Cancel: nothing shown, nothing opened.
    std::string name = FPath;
    TDatabase db;
    EXPECT_FALSE(SignInAndOpen(db, name));
    auto logins = FFront.CallsOf("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].Text, "nobody");
    EXPECT_EQ(logins[0].Caption, LangText(3303));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ServerLogin, "nobody");
  }
  for (bool remember : {false, true}) {
    SCOPED_TRACE(remember);
    FFront.Clear();
    ServerPassword.clear();
    std::string lower = FServer->User;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FFront.LoginAnswers = {{lower, FServer->UserPassword, remember}};
    std::string name = FPath;
    TDatabase db;
    ASSERT_TRUE(SignInAndOpen(db, name));
    EXPECT_EQ(db.SignIn().Login, FServer->User);  // upper case, as the server names users
    EXPECT_EQ(ServerLogin, FServer->User);
    EXPECT_EQ(ServerPassword, remember ? FServer->UserPassword : "");
    EXPECT_EQ(db.UserID(), 2);
  }
}

TEST_F(ServerOpenTest, ServerErrorsGiveOneMessage) {
  struct TCase {
    const char* What;
    std::string Name, User, Password, Expected;
  };
  const std::vector<TCase> cases = {
      {"wrong password", FPath, "SYSDBA", "wrong", LangText(3322)},
      {"unknown user", FPath, "NOSUCHUSER", "x", LangText(3322)},
      // Port 1 is closed: the network error is shown as the client gives it.
      {"closed port", "127.0.0.1/1:/tmp/nothing.qelm", "SYSDBA", "x", "network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    FFront.Clear();
    TDatabase db;
    EXPECT_FALSE(db.Open(c.Name, c.User, c.Password, ""));
    EXPECT_FALSE(db.Connected());
    ExpectOneError(c.Expected);
  }
}

TEST_F(ServerOpenTest, AtMostOneHundredClientProcesses) {
  TDatabase admin;
  ASSERT_TRUE(admin.Open(FPath, "SYSDBA", FServer->SysdbaPassword, ""));
  // Register other client processes until this one makes 100.
  int count = admin.GetConnectionsCount();
  ASSERT_LE(count, 100);
  admin.StartTransaction(1);
  for (int pid = 1; count + pid - 1 < 100; ++pid)
    admin.ExecWriteSQL(1,
                       "insert into Connections (idConnection,UserName,RemotePID) values(-" + std::to_string(pid) +
                           ",'SOMEONE'," + std::to_string(5000000 + pid) + ")",
                       true);
  admin.CommitTransaction(1);
  ASSERT_EQ(admin.GetConnectionsCount(), 100);
  {
    TDatabase db;
    EXPECT_TRUE(db.Open(FPath, FServer->User, FServer->UserPassword, ""));
    EXPECT_TRUE(Messages().empty());
  }
  admin.ExecWriteSQL(1, "insert into Connections (idConnection,UserName,RemotePID) values(-1000,'SOMEONE',6000000)",
                     false);
  {
    TDatabase db;
    EXPECT_FALSE(db.Open(FPath, FServer->User, FServer->UserPassword, ""));
    EXPECT_FALSE(db.Connected());
    ExpectOneError(FormatText(LangText(3320), {101, 100}));
  }
  admin.ExecWriteSQL(1, "delete from Connections where UserName='SOMEONE'", false);
}

}  // namespace
}  // namespace qelm
