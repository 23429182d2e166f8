// Creation, compression and rights of a database.
#include <gtest/gtest.h>

#include <set>

#include "env/status.h"
#include "base/errors.h"
#include "db/fault.h"
#include "db/compressprogress.h"
#include "db/fbservice.h"
#include "db/maintenance.h"
#include "db/opentest.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::ExecAsSysdba;
using test::FileBytes;
using test::MakeFreshDatabase;
using test::TTempDir;

// The tests rely on FDir, FFront and Messages from test::TDatabaseTest; each pass of a looped test
// clears FFront first.
class MaintenanceTest : public test::TDatabaseTest {
 protected:
  // Runs after every test, so an armed failure from a test that stopped early cannot reach the
  // next one.
  void TearDown() override { TFaultInjection::Disarm(); }

  // Holds names only, in a set, so comparisons ignore order. The tests use it to show that no
  // backup or restored copy is left beside the database.
  std::set<std::string> FilesInDir() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(FDir.Path())) names.insert(e.path().filename().string());
    return names;
  }

  // Opens file as SYSDBA with contacts 1..count.
  void OpenWithContacts(TDatabase& db, const std::string& file, int count) {
    MakeFreshDatabase(file);
    // A fatal assertion inside a void helper returns only from the helper; the calling test
    // carries on.
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    db.StartTransaction(1);
    for (int i = 1; i <= count; ++i) {
      TSQL& q = db.PrepareWriteSQL(
          1, "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status,Subject) values(:P0,1,-1,-1,0,:P1)");
      q.Params(0).SetInt64(i);
      q.Params(1).SetString(std::string(150, 'a' + i % 26));
      q.ExecQuery();
    }
    // All inserts share one transaction and a single commit.
    db.CommitTransaction(1);
  }

  std::vector<int64_t> Ids(TDatabase& db, const std::string& sql) {
    std::vector<int64_t> ids;
    TSQL& q = db.ExecReadSQL(sql);
    // Column 0 of every row, read as int64, in the query's own order; the statement is closed
    // afterwards.
    for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInt64());
    q.Close();
    return ids;
  }
};

TEST_F(MaintenanceTest, NewDatabaseHoldsTheInitialRows) {
  std::string file = FDir.File("new.qelm");
  {
    TDatabase db;
    // CreateDatabase leaves the object disconnected but keeps the name, as the next two checks
    // show.
    db.CreateDatabase(file);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.DatabaseName(), file);
  }
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  // Reopening shows the rows creation wrote: one DBParams row at the current schema version and
  // sub-version 0, 73 icons, and SYSDBA as user 1 with full access.
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from DBParams"), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), kSchemaVersion);
  EXPECT_EQ(db.ReadFieldAsInteger("select DBSubVersion from DBParams"), 0);
  EXPECT_GE(db.idDB(), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from NoteIcons"), 73);
  EXPECT_EQ(db.ReadFieldAsInteger("select max(idNoteIcon) from NoteIcons"), 72);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Users"), 1);
  EXPECT_EQ(db.ReadFieldAsString("select Name from Users where idUser=1 /*$NoCr*/"), "SYSDBA");
  EXPECT_EQ(db.ReadFieldAsInteger("select FullAccess from Users where idUser=1"), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select PasswordHash from DBParams"), 0);
}

TEST_F(MaintenanceTest, CreationRefusesAnExistingFileAndRemovesAHalfMadeOne) {
  std::string file = FDir.File("taken.qelm");
  // A file not made by the program sits at the target name. Creation must throw EQELMError and
  // keep its bytes.
  std::ofstream(file) << "someone's file";
  TDatabase db;
  EXPECT_THROW(db.CreateDatabase(file), EQELMError);
  EXPECT_TRUE(FileBytes(file) == "someone's file");

  // A failure at any point of the script leaves no file behind.
  std::string fresh = FDir.File("half.qelm");
  // Each pass arms a failure at a different step n for execute and commit calls. Creation must
  // then throw, leave no file and stay disconnected.
  for (int n : {1, 5, 40}) {
    SCOPED_TRACE(n);
    TFaultInjection::FailAt(n, fkExecute | fkCommit);
    EXPECT_THROW(db.CreateDatabase(fresh), EDatabaseError);
    // Disarmed before the checks, so the final CreateDatabase runs without an injected failure.
    TFaultInjection::Disarm();
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(db.Connected());
  }
  db.CreateDatabase(fresh);
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(MaintenanceTest, CompressKeepsEveryRowAndLeavesNoFilesBehind) {
  std::string file = FDir.File("x.qelm");
  TDatabase db;
  OpenWithContacts(db, file, 3000);
  // Keeps ids 1 to 10 of 3000 rows, so the file has free pages for the compression to reclaim.
  db.ExecWriteSQL(1, "delete from Contacts where idContact>10", false);
  // A copy the user restored earlier carries the name a compression uses.
  std::ofstream(FDir.File("x_restored.qelm")) << "the user's copy";
  uintmax_t before = fs::file_size(file);

  // LastCompressMessage is printed only if the result is not Done.
  EXPECT_EQ(db.Compress(boNone), TCompressResult::Done) << db.LastCompressMessage();
  EXPECT_TRUE(db.Connected());
  EXPECT_FALSE(db.Locked());
  EXPECT_EQ(Ids(db, "select idContact from Contacts order by idContact"),
            (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_LT(fs::file_size(file), before);
  // Only the database and the user's copy remain: the compression's backup and restored copy are
  // gone, and the next line shows the user's copy was not overwritten.
  EXPECT_EQ(FilesInDir(), (std::set<std::string>{"x.qelm", "x_restored.qelm"}));
  EXPECT_EQ(FileBytes(FDir.File("x_restored.qelm")), "the user's copy");
  EXPECT_FALSE(db.LastBackupFoundErrors());
  // An empty Messages list means the compression raised no message for the user.
  EXPECT_TRUE(Messages().empty());
}

// The bar of a compression follows its backup and its restore: positions
// that only grow, below the restore's part while the backup runs, within it
// while the copy is restored, and the whole once, when the copy is in place.
// A cancelled compression never reports the whole.
TEST_F(MaintenanceTest, CompressReportsHowFarItHasCome) {
  struct TCall {
    int Done, Total;
    bool Restoring;  // the restored copy existed when it was reported
  };
  // The cancelled pass presses cancel on the first call made while the restored copy exists.
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled during the restore" : "to its end");
    FFront.Clear();
    // Each pass has its own folder, so the existence check on the restored copy sees only this
    // pass.
    TTempDir dir;
    std::string file = dir.File("x.qelm");
    TDatabase db;
    OpenWithContacts(db, file, 3000);
    std::vector<TCall> calls;
    // The compression runs between StatusShow and StatusHide, which is the status that
    // StatusPressCancel acts on.
    StatusShow(std::string(), 0, true);
    TCompressResult result = db.Compress(boNone, [&](int done, int total) {
      bool restoring = fs::exists(dir.File("x_restored.qelm"));
      calls.push_back({done, total, restoring});
      if (cancel && restoring) StatusPressCancel();
    });
    StatusHide();
    EXPECT_EQ(result, cancel ? TCompressResult::Cancelled : TCompressResult::Done) << db.LastCompressMessage();
    ASSERT_FALSE(calls.empty());
    int full = 0, duringBackup = 0, duringRestore = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const TCall& c = calls[i];
      EXPECT_EQ(c.Total, TCompressProgress::kScale);
      if (i > 0) {
        // Each position must be strictly above the one before it; a repeat fails.
        EXPECT_GT(c.Done, calls[i - 1].Done) << "at call " << i;
      }
      if (c.Done == c.Total) ++full;
      // Calls at the full scale are counted once and kept out of the phase checks.
      if (c.Done == c.Total) continue;
      if (c.Restoring) {
        ++duringRestore;
        // The boundary is two fifths of kScale, rounded down by integer division. Restore calls
        // lie at or above it and backup calls at or below it, so a call exactly on it passes
        // either way.
        EXPECT_GE(c.Done, TCompressProgress::kScale * 2 / 5);
      } else {
        ++duringBackup;
        EXPECT_LE(c.Done, TCompressProgress::kScale * 2 / 5);
      }
    }
    // The whole is reported exactly once when the compression ends, and never when it is
    // cancelled.
    EXPECT_EQ(full, cancel ? 0 : 1);
    // The schema has dozens of tables and indexes: the bar moves many times.
    EXPECT_GT(duringBackup, 10);
    // A pass cancelled at its first restore call may have only one call in that phase.
    EXPECT_GT(duringRestore, cancel ? 0 : 10);
    // The row count is unchanged after both a completed and a cancelled compression.
    EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Contacts"), 3000);
  }
}

// The compressed copy holds what the backup read. Whatever another program
// commits meanwhile would be lost by the swap, so the original stays.
TEST_F(MaintenanceTest, CompressKeepsTheOriginalWhenAnotherProgramWritesMeanwhile) {
  struct TCase {
    const char* When;
    bool DuringRestore;
  } cases[] = {{"while the backup runs", false}, {"while the copy is restored", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.When);
    FFront.Clear();
    TTempDir dir;
    std::string file = dir.File("x.qelm");
    TDatabase db;
    OpenWithContacts(db, file, 200);
    bool written = false;
    // The hook runs during event processing in the compression. written limits it to one insert,
    // and the restored copy's existence picks the backup or the restore phase.
    FFront.OnEvents = [&] {
      if (written || c.DuringRestore != fs::exists(dir.File("x_restored.qelm"))) return;
      written = true;
      // The insert is committed through a separate SYSDBA attachment, not through db.
      ExecAsSysdba(file, "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) "
                         "values(999,1,-1,-1,0)");
    };
    EXPECT_EQ(db.Compress(boNone), TCompressResult::Changed);
    // The lambda captures written, c and dir by reference, and these end with this pass, so the
    // hook is cleared here.
    FFront.OnEvents = nullptr;
    EXPECT_TRUE(written);
    EXPECT_NE(db.LastCompressMessage().find("changed by another program"), std::string::npos)
        << db.LastCompressMessage();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Contacts where idContact=999"), 1);
    // 200 rows plus the other program's row make 201: the original file, with that row, stayed in
    // place.
    EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Contacts"), 201);
    db.Close();
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++files;
    // Counts every entry in the pass's folder after Close; only x.qelm may remain.
    EXPECT_EQ(files, 1) << "the copy and the backup are gone";
  }
}

// A file another program has open is never swapped: that program would go
// on writing into the old file.
TEST_F(MaintenanceTest, CompressLeavesAFileInUseAlone) {
  std::string file = FDir.File("x.qelm");
  TDatabase db;
  OpenWithContacts(db, file, 20);
  TDB other;
  other.DBParams().SetValue("User_Name", "SYSDBA");
  other.DBParams().SetValue("Password", "x");
  other.Open(file);
  // A second attachment is open, so the compression stops with InUse before any swap.
  EXPECT_EQ(db.Compress(boNone), TCompressResult::InUse);
  EXPECT_NE(db.LastCompressMessage().find("open"), std::string::npos) << db.LastCompressMessage();
  other.ExecWriteSQL(1, "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(999,1,-1,-1,0)",
                     false);
  other.Close();
  // 20 rows plus the insert made through the other attachment make 21. db still sees the same file
  // the other program wrote into.
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Contacts"), 21);
  EXPECT_EQ(FilesInDir(), (std::set<std::string>{"x.qelm"}));
}

TEST_F(MaintenanceTest, CancelledCompressLeavesTheDatabaseAsItWas) {
  std::string file = FDir.File("x.qelm");
  TDatabase db;
  OpenWithContacts(db, file, 200);
  // Cancel is pressed at event 1 and at event 3, two different points of the same run.
  for (int event : {1, 3}) {
    SCOPED_TRACE(event);
    FFront.Clear();
    StatusShow(std::string(), 0, true);
    FFront.PressCancelAtEvent(event);
    // The result is not checked; only the state left afterwards matters.
    db.Compress(boNone);
    StatusHide();
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Contacts"), 200);
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{"x.qelm"}));
  }
}

TEST_F(MaintenanceTest, CompressNeedsTheBackupService) {
  std::string file = FDir.File("x.qelm");
  MakeFreshDatabase(file);
  // User OTHER is written straight into Users through a SYSDBA attachment.
  ExecAsSysdba(file, "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
                     "values(2,'OTHER',2,2,2,1)");
  {
    TDatabase admin;
    ASSERT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
    // All four rights flags are false.
    admin.Grant("OTHER", false, false, false, false);
  }
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "OTHER", "x", ""));
  // Without the backup service, Compress must leave the file alone and keep db connected.
  EXPECT_FALSE(db.BackupServiceEnabled());
  db.Compress(boNone);
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(FilesInDir(), (std::set<std::string>{"x.qelm"}));
}

TEST_F(MaintenanceTest, BackupToFileReportsSizeAndRestoreRefusesBrokenInput) {
  std::string file = FDir.File("x.qelm");
  TDatabase db;
  OpenWithContacts(db, file, 10);
  std::string backup = FDir.File("x.backup_test.qelm");
  int64_t size = db.BackupToFile(backup, boNone);
  EXPECT_GT(size, 0);
  // The returned value equals the byte size of the backup file.
  EXPECT_EQ(size, static_cast<int64_t>(fs::file_size(backup)));
  EXPECT_FALSE(db.LastBackupFoundErrors());

  // A backup into a folder that does not exist fails: flagged, no file.
  std::string nowhere = FDir.File("no/such/folder/b.qelm");
  // A failed backup returns -1. It sets the flag both on db and in the per-file record that
  // BackupErrorsFoundOn reads.
  EXPECT_EQ(db.BackupToFile(nowhere, boNone), -1);
  EXPECT_TRUE(db.LastBackupFoundErrors());
  EXPECT_TRUE(BackupErrorsFoundOn(file));
  // Clears the per-file record so it does not carry beyond this test.
  SetBackupErrorsFoundOn(file, false);

  std::string target = FDir.File("restored.qelm");
  std::ofstream(FDir.File("junk.fbk")) << "junk";
  // A backup of junk fails with error text and creates no target.
  EXPECT_FALSE(db.RestoreFromFile(FDir.File("junk.fbk"), target));
  EXPECT_FALSE(db.LastServiceError().empty());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(db.RestoreFromFile(backup, target));
  // Without replace an existing target stays as it is.
  std::ofstream(target, std::ios::trunc) << "keep me";
  // The third argument false asks for no replace, so an existing target is refused.
  EXPECT_FALSE(db.RestoreFromFile(backup, target, false));
  EXPECT_FALSE(db.LastServiceError().empty());
  EXPECT_TRUE(FileBytes(target) == "keep me");
}

TEST_F(MaintenanceTest, GrantNeverTakesTheUserNameAsSQL) {
  std::string file = FDir.File("grant.qelm");
  MakeFreshDatabase(file);
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  // A user name holding a double quote, a semicolon and a comment marker.
  const std::string odd = "A\"; drop table Users; --";
  auto privileges = [&](const std::string& relation) {
    // The name and relation are bound as parameters, so the count sees the name exactly as stored.
    TSQL& q = db.PrepareReadSQL(
        "select count(*) from RDB$USER_PRIVILEGES where RDB$USER=:P0 and RDB$RELATION_NAME starting with :P1");
    q.Params(0).SetString(odd);
    q.Params(1).SetString(relation);
    q.ExecQuery();
    int n = q.Fields(0).AsInteger();
    q.Close();
    return n;
  };
  db.Grant(odd, true, false, false, false);
  EXPECT_GE(db.ReadFieldAsInteger("select count(*) from Users"), 1);  // still there
  EXPECT_GT(privileges("DBPARAMS"), 0);
  // More than one privilege row on CATEGORIES means more than select was granted; NOTEICONS gets
  // exactly one row.
  EXPECT_GT(privileges("CATEGORIES"), 1);  // all rights, not only select
  EXPECT_EQ(privileges("NOTEICONS"), 1);   // select only
  db.Revoke(odd);
  // STARTING WITH an empty string matches every relation, so zero means Revoke removed every
  // privilege of the name.
  EXPECT_EQ(privileges(""), 0);
}

TEST_F(MaintenanceTest, DeleteUserHandsItemsToTheFirstUserAndClearsOnlyItsBit) {
  std::string file = FDir.File("delete.qelm");
  MakeFreshDatabase(file);
  // OTHER holds mask bit 2. Contact 1 has access masks 3 (bits 1 and 2), contact 2 has 1, contact
  // 3 has -1, and contact 1's editor is OTHER.
  ExecAsSysdba(file,
               "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
               "values(2,'OTHER',2,2,2,1);"
               "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(1,1,3,3,0);"
               "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(2,1,1,1,0);"
               "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(3,1,-1,-1,0);"
               "update Contacts set idEditor=2 where idContact=1");
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  db.StartTransaction(1);
  // Runs inside transaction 1, which is committed before the reads.
  db.DeleteUser(2, 2);
  db.CommitTransaction(1);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Users where idUser=2"), 0);
  // The editor of contact 1 passes from user 2 to user 1.
  EXPECT_EQ(db.ReadFieldAsInteger("select idEditor from Contacts where idContact=1"), 1);
  // 3 becomes 1 because only bit 2 is cleared; 1 is left as it was, and -1 stays -1.
  EXPECT_EQ(Ids(db, "select ReadAccess from Contacts order by idContact"), (std::vector<int64_t>{1, 1, -1}));
  EXPECT_EQ(Ids(db, "select WriteAccess from Contacts order by idContact"), (std::vector<int64_t>{1, 1, -1}));
}

TEST(MaintenanceNamesTest, NamesBesideTheDatabase) {
  EXPECT_EQ(CompressBackupName("/data/work.qelm"), "/data/work.backup_optimization.qelm");
  EXPECT_EQ(CompressRestoredName("/data/work.qelm"), "/data/work_restored.qelm");
  // The stamp is written as yyyymmdd_hhmm without seconds: 2025-01-02 03:04:05 gives
  // "20250102_0304".
  EXPECT_EQ(RepairCopyName("/data/work.qelm", EncodeDateTime(2025, 1, 2, 3, 4, 5, 0)),
            "/data/work.backup_repair_20250102_0304.qelm.bak");
  EXPECT_EQ(CompressRestoredName("work.qelm"), "work_restored.qelm");
  // A colon is added only when the server part is non-empty.
  EXPECT_EQ(JoinDBName("", "/a.qelm"), "/a.qelm");
  EXPECT_EQ(JoinDBName("host/3050", "/a.qelm"), "host/3050:/a.qelm");
  // Each embedded double quote is doubled and the whole name is wrapped in double quotes.
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace qelm
