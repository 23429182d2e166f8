/*
 * Tests how the client layer splits database names into server and file, attaches to embedded
 * files whose local path holds a colon, passes the engine's own error text into EDatabaseError,
 * and runs backup, restore and validation through TServiceManager. Most tests build a throwaway
 * database with NewDBWithRows inside a TTempDir, release that TDB, and then reach the file again
 * through a fresh TDB or a service. Each ServerTest case first passes QELM_REQUIRE_SERVER and then
 * works against the server that test::TestServer describes.
 */
#include "db/fbclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "db/dbfixture.h"
#include "db/fbservice.h"
#include "db/tdb.h"

namespace qelm {
namespace {
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::NewDBWithRows;
using test::TTempDir;
namespace fs = std::filesystem;

// The cases pin which colon separates server from file. A host, a host with /port, and a bracketed
// IPv6 address with or without a port all become the server. A drive letter, a colon inside a
// local folder name, a relative path and an empty name all give an empty server and the whole name
// as the file. For example, "host/3051:/srv/x.qelm" splits into "host/3051" and "/srv/x.qelm".
TEST(DBPathTest, ServerAndFileParts) {
  struct {
    const char* Name;
    const char* Server;
    const char* File;
  } cases[] = {
      {"C:\\data\\x.qelm", "", "C:\\data\\x.qelm"},
      {"host:C:\\data\\x.qelm", "host", "C:\\data\\x.qelm"},
      {"host/3051:/srv/x.qelm", "host/3051", "/srv/x.qelm"},
      {"10.0.0.1:/srv/x.qelm", "10.0.0.1", "/srv/x.qelm"},
      {"[::1]/3051:/srv/x.qelm", "[::1]/3051", "/srv/x.qelm"},
      {"[fe80::1]:/srv/x.qelm", "[fe80::1]", "/srv/x.qelm"},
      {"/data/2024:old/x.qelm", "", "/data/2024:old/x.qelm"},
      {"relative/x.qelm", "", "relative/x.qelm"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The name is streamed into each failure message, so a failing row shows which case it came
    // from.
    EXPECT_EQ(ExtractDBServer(c.Name), c.Server) << c.Name;
    EXPECT_EQ(ExtractDBFile(c.Name), c.File) << c.Name;
  }
}

TEST(FbClientTest, LocalPathWithAColonOpensEmbedded) {
  TTempDir dir;
  // The folder name holds a colon, so the full path could be read as "server:file"; the test
  // checks that it still opens as a local file.
  fs::create_directories(dir.Path() / "2024:old");
  std::string file = (dir.Path() / "2024:old" / "x.qelm").string();
  {
    // The inner scope ends the creating TDB before the file is opened a second time.
    auto db = NewDBWithRows(file, 2);
  }
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(file);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 2);
  EXPECT_THAT(db.DB().AttachedUsers(), ::testing::Contains("SYSDBA"));
  db.Close();
  // Services reach it the same way, and no temporary link stays behind.
  TServiceManager svc("", "SYSDBA", "x");
  std::string restored = (dir.Path() / "2024:old" / "restored:1.qelm").string();
  // Backup and restore take the same colon-bearing folder, and the restored file's own name holds
  // a colon too.
  ASSERT_TRUE(svc.Backup(file, dir.File("x.fbk"), boNone));
  ASSERT_TRUE(svc.Restore(dir.File("x.fbk"), restored, roReplace));
  db.Open(restored);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 2);
  db.Close();
  // fs::is_empty without an error_code throws on a missing path, so this also requires the links
  // folder to exist in dir after the detach.
  EXPECT_TRUE(fs::is_empty(dir.Path() / ".qelmarch-links"));
}

// A links folder that someone else made, or that others may write to,
// could swap the link for another file: the link goes into a private
// folder of our own, which is gone again after the detach.
TEST(FbClientTest, ALinksFolderThatIsNotOursIsNotUsed) {
  TTempDir dir;
  fs::create_directories(dir.Path() / "2024:old");
  std::string file = (dir.Path() / "2024:old" / "x.qelm").string();
  // reset() destroys the creating TDB inside the same statement, before the shared folder is made.
  NewDBWithRows(file, 3).reset();
  const fs::path shared = dir.Path() / ".qelmarch-links";
  fs::create_directory(shared);
  // Mode 0777 lets any user write into the folder; the open below must leave it untouched.
  fs::permissions(shared, fs::perms::all);  // 0777, as in a shared folder
  // Collects the entries in dir whose names begin with the links name plus a dash, where the
  // private folder is expected.
  auto privateFolders = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().starts_with(".qelmarch-links-")) found.push_back(e.path());
    return found;
  };
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(file);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 3);
  EXPECT_TRUE(fs::is_empty(shared)) << "the link went into a folder others may change";
  auto own = privateFolders();
  ASSERT_EQ(own.size(), 1u);
  // Masking with perms::all drops the non-permission bits, so only owner_all (0700) passes: no
  // group or other access.
  EXPECT_EQ(fs::status(own[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  // While attached, the link is inside the private folder.
  EXPECT_FALSE(fs::is_empty(own[0]));
  db.Close();
  // After Close the private folder itself is removed, not just emptied.
  EXPECT_TRUE(privateFolders().empty());
}

TEST(FbClientTest, RestoreDoesNotReplaceAFileWhosePathHoldsAColon) {
  TTempDir dir;
  fs::create_directories(dir.Path() / "2024:old");
  std::string source = (dir.Path() / "2024:old" / "source.qelm").string();
  std::string target = (dir.Path() / "2024:old" / "target.qelm").string();
  NewDBWithRows(source, 5).reset();
  // Both files exist before the restore, so roReplace here means replacing an existing file.
  NewDBWithRows(target, 1).reset();
  TServiceManager svc("", "SYSDBA", "x");
  ASSERT_TRUE(svc.Backup(source, dir.File("source.fbk"), boNone));
  // Replacing through the second link used to report success and leave the
  // target unreadable.
  EXPECT_THROW(svc.Restore(dir.File("source.fbk"), target, roReplace), EDatabaseError);
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(target);
  // One row, not five: the refused restore left the target as it was.
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 1);
  db.Close();
  // A new file on such a path is still restored.
  std::string fresh = (dir.Path() / "2024:old" / "fresh.qelm").string();
  // The same flags on a path where no file exists yet succeed.
  ASSERT_TRUE(svc.Restore(dir.File("source.fbk"), fresh, roReplace));
  db.Open(fresh);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 5);
}

TEST(FbClientTest, AttachErrorsCarryTheServersText) {
  TTempDir dir;
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  try {
    db.Open(dir.File("missing.qelm"));
    FAIL() << "opened a missing file";
  } catch (const EDatabaseError& e) {
    // The message starts with the engine's own text instead of a generic wrapper.
    EXPECT_THAT(e.what(), StartsWith("I/O error during \"open\" operation for file"));
    EXPECT_THAT(e.what(), HasSubstr("Error while trying to open file"));
  }
  // A failed open leaves the TDB disconnected, so the second Open below starts from the same
  // state.
  EXPECT_FALSE(db.Connected());
  // Not a database at all.
  std::string junk = dir.File("junk.qelm");
  FILE* f = fopen(junk.c_str(), "wb");
  // 16384 bytes of one repeated character, so the engine finds no database header.
  std::string bytes(16384, 'x');
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  try {
    db.Open(junk);
    FAIL() << "opened a file that is no database";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is not a valid database"));
  }
}

TEST(FbClientTest, ServiceBackupAndRestoreEmbedded) {
  TTempDir dir;
  std::string file = dir.File("src.qelm");
  std::string backup = dir.File("src.fbk");
  std::string restored = dir.File("restored.qelm");
  NewDBWithRows(file, 50).reset();
  TServiceManager svc("", "SYSDBA", "x");
  std::vector<std::string> lines;
  // The flags combine as a bitmask; the callback receives each verbose line and returns true to
  // let the backup go on.
  ASSERT_TRUE(svc.Backup(file, backup, boIgnoreChecksums | boNoGarbageCollection,
                         [&](const std::string& l) {
                           lines.push_back(l);
                           return true;
                         }));
  EXPECT_FALSE(lines.empty());  // verbose output arrives line by line
  EXPECT_GT(fs::file_size(backup), 0u);
  ASSERT_TRUE(svc.Restore(backup, restored, roReplace | roUseAllSpace));
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.Open(restored);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 50);
  db.Close();
  std::vector<std::string> validation;
  // Validation output is collected line by line so it can be scanned for the engine's error
  // summary.
  EXPECT_TRUE(svc.Validate(restored, voCheckDB | voIgnoreChecksum | voValidateDB | voValidateFull,
                           [&](const std::string& l) {
                             validation.push_back(l);
                             return true;
                           }));
  EXPECT_THAT(validation, ::testing::Not(::testing::Contains(HasSubstr("validation errors"))));
}

TEST(FbClientTest, CancellingABackupStopsTheService) {
  TTempDir dir;
  std::string file = dir.File("src.qelm");
  NewDBWithRows(file, 500).reset();
  TServiceManager svc("", "SYSDBA", "x");
  int seen = 0;
  EXPECT_FALSE(svc.Backup(file, dir.File("src.fbk"), boNone, [&](const std::string&) { return ++seen < 3; }));
  EXPECT_EQ(seen, 3);
  // The file is free again for an ordinary attachment.
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  // A plain attachment right after the cancel shows the service released the file.
  db.Open(file);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 500);
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FServer is assigned only after the requirement check has passed.
    QELM_REQUIRE_SERVER();
    FServer = test::TestServer();
  }
  std::unique_ptr<TDB> CreateOnServer(const std::string& name) {
    auto db = std::make_unique<TDB>();
    db->DBParams().SetValue("User_Name", "SYSDBA");
    db->DBParams().SetValue("Password", FServer->SysdbaPassword);
    db->SetDatabaseName(FServer->DatabasePath(name));
    std::error_code ec;
    // A file left from an earlier run is removed first; the error_code overload keeps a missing
    // file from throwing.
    fs::remove(FServer->Dir + "/" + name, ec);
    // Creation goes through the server, because the name set above is the DatabasePath form
    // carrying the host (see the check on DatabaseName below).
    db->DB().Create("SYSDBA", FServer->SysdbaPassword, 4096);
    return db;
  }
  const test::TTestServer* FServer = nullptr;
};

TEST_F(ServerTest, WrongPasswordGivesTheServersMessage) {
  auto db = CreateOnServer("wrongpass.qelm");
  db->Close();
  TDB other;
  other.DBParams().SetValue("User_Name", "SYSDBA");
  other.DBParams().SetValue("Password", "not-the-password");
  try {
    other.Open(FServer->DatabasePath("wrongpass.qelm"));
    FAIL() << "signed in with a wrong password";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), StartsWith("Your user name and password are not defined."));
  }
  EXPECT_FALSE(other.Connected());
}

TEST_F(ServerTest, StatementsAndServicesOnTheServer) {
  auto db = CreateOnServer("served.qelm");
  // The COMMIT between statements makes the table exist before the insert runs.
  db->ExecSQLStrings(1, "create table T (ID BIGINT, NAME VARCHAR(20));COMMIT;insert into T values (1,'one')", false, false);
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=:P0", 1), "one");
  EXPECT_EQ(ExtractDBServer(db->DatabaseName()), FServer->Host);
  db->Close();

  // Services take the plain path on the server (Dir plus name), while TDB takes the DatabasePath
  // form with the host.
  TServiceManager svc(FServer->Host, "SYSDBA", FServer->SysdbaPassword);
  std::string file = FServer->Dir + "/served.qelm";
  std::string backup = FServer->Dir + "/served.fbk";
  ASSERT_TRUE(svc.Backup(file, backup, boNone));
  ASSERT_TRUE(svc.Restore(backup, FServer->Dir + "/served2.qelm", roReplace));
  TDB restored;
  restored.DBParams().SetValue("User_Name", "SYSDBA");
  restored.DBParams().SetValue("Password", FServer->SysdbaPassword);
  restored.Open(FServer->DatabasePath("served2.qelm"));
  EXPECT_EQ(restored.ReadFieldAsInteger("select count(*) from T"), 1);

  auto users = svc.Users();
  std::vector<std::string> names;
  for (const auto& u : users) names.push_back(u.UserName);
  // IsSupersetOf lets other users exist on the server besides SYSDBA and the configured one.
  EXPECT_THAT(names, ::testing::IsSupersetOf({std::string("SYSDBA"), FServer->User}));

  TServiceManager wrong(FServer->Host, "SYSDBA", "nope");
  try {
    // With the wrong password the call must throw before returning, so reaching FAIL means it did
    // not.
    wrong.Backup(file, backup, boNone);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), StartsWith("Your user name and password are not defined."));
  }
}

TEST_F(ServerTest, AServerThatDoesNotAnswerFailsCleanly) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  // Port 1 on loopback: nothing listens there.
  EXPECT_THROW(db.Open("127.0.0.1/1:/nowhere/x.qelm"), EDatabaseError);
  // The failed connect leaves the TDB disconnected.
  EXPECT_FALSE(db.Connected());
}

}  // namespace
}  // namespace qelm
