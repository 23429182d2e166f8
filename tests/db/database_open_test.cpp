// Opening a local database: the sign-in, the checks after the attachment,
// and what every bad input shows and leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "base/format.h"
#include "env/status.h"
#include "base/errors.h"
#include "crypto/content_cipher.h"
#include "db/dberrors.h"
#include "db/fault.h"
#include "db/fbservice.h"
#include "db/maintenance.h"
#include "db/opentest.h"
#include "db/rights.h"
#include "support/isqlholder.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::ExecAsSysdba;
using test::FileBytes;
using test::MakeFreshDatabase;

class OpenTest : public test::TDatabaseTest {};

TEST_F(OpenTest, FreshDatabaseOpensAsItsAdministrator) {
  std::string file = FDir.File("fresh.qelm");
  int32_t id = MakeFreshDatabase(file);
  std::string name = file;

  TDatabase db;
  ASSERT_TRUE(db.Open(name, LocalSignIn()));
  EXPECT_EQ(name, file);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.SignIn().Login, "SYSDBA");
  EXPECT_EQ(db.UserID(), 1);
  EXPECT_EQ(db.idDB(), id);
  EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), kSchemaVersion);
  // The user's rights, view parameters and contact list columns.
  EXPECT_EQ(db.Rights().UserMask, 1);
  EXPECT_EQ(db.Rights().WriteAccessMask, 1);
  EXPECT_TRUE(db.Rights().FullAccess);
  EXPECT_FALSE(db.Rights().DenyEditCategory);
  EXPECT_FALSE(db.Rights().DenyEditContField);
  EXPECT_FALSE(db.Rights().DenyEditNoteIcon);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from ParamView"), 1);
  EXPECT_GE(db.ReadFieldAsInteger("select count(*) from FieldEditView where idTable=1 and idParent=1"), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select Visible from FieldEditView where idField=6 and idTable=1 and idParent=1"),
            1);
  EXPECT_TRUE(db.BackupServiceEnabled());
  EXPECT_FALSE(db.SecurityServiceEnabled());  // asked for on servers only
  db.Close();

  // A second open adds nothing twice.
  ASSERT_TRUE(db.Open(name, LocalSignIn()));
  EXPECT_EQ(db.ReadFieldAsString("select DBVersions from DBParams /*$NoCr*/"), ProgramVersion);
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from ParamView"), 1);
  db.Close();
  EXPECT_FALSE(db.Connected());
  db.Close();  // safe when closed
}

TEST_F(OpenTest, CopiesOfTheTemplateHaveIdentitiesOfTheirOwn) {
  int32_t a = MakeFreshDatabase(FDir.File("a.qelm"));
  int32_t b = MakeFreshDatabase(FDir.File("b.qelm"));
  EXPECT_GE(a, 1);
  EXPECT_NE(a, b);
}

TEST_F(OpenTest, DBVersionsKeepsEarlierProgramsAndAddsThisOne) {
  std::string file = FDir.File("versions.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set DBVersions=' 10.5 ,11.0'");
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_EQ(db.ReadFieldAsString("select DBVersions from DBParams /*$NoCr*/"), "10.5, 11.0, 12.0");
}

TEST_F(OpenTest, ConnectionRegisterIsCreatedWhenMissing) {
  std::string file = FDir.File("register.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file,
               "SET TERM ^ ;EXECUTE BLOCK AS BEGIN "
               "IF (EXISTS(select 1 from RDB$TRIGGERS where RDB$TRIGGER_NAME='DB_CONNECT0')) THEN "
               "EXECUTE STATEMENT 'DROP TRIGGER DB_CONNECT0'; "
               "IF (EXISTS(select 1 from RDB$TRIGGERS where RDB$TRIGGER_NAME='DB_DISCONNECT0')) THEN "
               "EXECUTE STATEMENT 'DROP TRIGGER DB_DISCONNECT0'; END^SET TERM ; ^COMMIT;DROP TABLE CONNECTIONS");
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Connections"), 0);
  db.Close();
  // From now on every attachment registers itself with its process.
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Connections where RemotePID is null"), 0);
  EXPECT_GE(db.GetConnectionsCount(), 1);
}

// Each bad input: one clear message, the database closed, the file as it was.
TEST_F(OpenTest, BadFilesGiveOneMessageAndStayUnchanged) {
  struct TCase {
    const char* Name;
    std::function<std::string(const std::string&)> Make;  // makes the file, returns the text expected
  };
  const std::vector<TCase> cases = {
      {"text.qelm",
       [](const std::string& f) {
         std::ofstream out(f);
         for (int i = 0; i < 2000; ++i) out << "just some text, not a database\n";
         return "The file " + f + " is not a database, or it is damaged.";
       }},
      {"empty.qelm",
       [](const std::string& f) {
         std::ofstream{f};
         return std::string();
       }},
      {"truncated.qelm",
       [this](const std::string& f) {
         std::string full = FDir.File("full.qelm");
         MakeFreshDatabase(full);
         std::string bytes = FileBytes(full);
         std::ofstream(f, std::ios::binary) << bytes.substr(0, 3 * 4096 + 100);
         return std::string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FFront.Clear();
    std::string file = FDir.File(c.Name);
    std::string expected = c.Make(file);
    std::string before = FileBytes(file);
    std::string name = file;
    TDatabase db;
    EXPECT_FALSE(db.Open(name, LocalSignIn()));
    EXPECT_FALSE(db.Connected());
    ExpectOneError(expected);
    EXPECT_TRUE(FileBytes(file) == before);
  }
}

TEST_F(OpenTest, MissingFileOffersOneRetry) {
  std::string file = FDir.File("missing.qelm");
  {
    // Cancel: nothing more.
    FFront.MessageAnswers = {kIdCancel};
    std::string name = file;
    TDatabase db;
    EXPECT_FALSE(db.Open(name, LocalSignIn()));
    ExpectOneError(LangText(2628));
    EXPECT_EQ(Messages()[0].Flags & kMbButtonMask, kMbOKCancel);
    EXPECT_FALSE(db.Connected());
  }
  {
    // OK: one more try, whose error is said plainly.
    FFront.Clear();
    std::string name = file;
    TDatabase db;
    EXPECT_FALSE(db.Open(name, LocalSignIn()));
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Text, LangText(2628));
    EXPECT_EQ(messages[1].Text, "The database file " + file + " does not exist.");
    EXPECT_FALSE(db.Connected());
  }
  EXPECT_FALSE(fs::exists(file));
}

// An engine that does not share the file (isql with the system's
// configuration) holds it: the message says so and what to do.
TEST_F(OpenTest, FileHeldByAnotherProcessIsRefused) {
  std::string file = FDir.File("held.qelm");
  MakeFreshDatabase(file);
  test::TIsqlHolder isql(file, FDir.File("isql.out"));
  ASSERT_TRUE(isql.Held()) << "isql-fb did not attach: " << isql.Log();
  std::string before = FileBytes(file);
  std::string name = file;
  TDatabase db;
  EXPECT_FALSE(db.Open(name, LocalSignIn()));
  EXPECT_FALSE(db.Connected());
  ExpectOneError(HeldByAnotherEngineMessage(file));
  EXPECT_TRUE(FileBytes(file) == before);
  isql.Release();
  // Once the other process is gone the file opens again.
  FFront.Clear();
  EXPECT_TRUE(db.Open(name, LocalSignIn()));
}

// Failures after the attachment: the engine writes its transaction
// counters into the header, so the file is compared by its rows.
TEST_F(OpenTest, InactiveUserIsRefused) {
  std::string file = FDir.File("inactive.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update Users set UserActive=0 where idUser=1");
  TDatabase db;
  EXPECT_FALSE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_FALSE(db.Connected());
  ExpectOneError(LangText(3322));
  TDB raw;
  raw.DBParams().SetValue("User_Name", "SYSDBA");
  raw.DBParams().SetValue("Password", "x");
  raw.Open(file);
  EXPECT_EQ(raw.ReadFieldAsInteger("select UserActive from Users where idUser=1"), 0);
  EXPECT_EQ(raw.ReadFieldAsInteger("select count(*) from ParamView"), 0);  // nothing written for the user
  EXPECT_EQ(raw.ReadFieldAsString("select coalesce(DBVersions,'') from DBParams /*$NoCr*/"), "");
}

TEST_F(OpenTest, NewerSchemaIsRefusedWithBothVersions) {
  std::string file = FDir.File("newer.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set DBVersion=193");
  TDatabase db;
  EXPECT_FALSE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_FALSE(db.Connected());
  ExpectOneError(FormatText(LangText(193), {ProgramVersion, file, 12, 1}));
  TDB raw;
  raw.DBParams().SetValue("User_Name", "SYSDBA");
  raw.DBParams().SetValue("Password", "x");
  raw.Open(file);
  EXPECT_EQ(raw.ReadFieldAsInteger("select DBVersion from DBParams"), 193);
}

TEST_F(OpenTest, NewerSchemaOnAWorkerThreadThrowsInsteadOfAsking) {
  std::string file = FDir.File("newer-worker.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set DBVersion=200");
  std::string error;
  std::thread worker([&] {
    TDatabase db;
    try {
      (void)db.Open(file, "SYSDBA", "x", "");
    } catch (const EQELMError& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, LangText(2613));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OpenTest, OlderSchemaOpensOnlyForTheFirstUser) {
  std::string file = FDir.File("older.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file,
               "update DBParams set DBVersion=191;insert into Users "
               "(idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) values(2,'OTHER',2,2,2,1)");
  {
    TDatabase admin;
    ASSERT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
    admin.Grant("OTHER", false, false, false, false);
  }
  // The embedded engine takes any user name; the row of USERS decides.
  TDatabase other;
  EXPECT_FALSE(other.Open(file, "OTHER", "x", ""));
  EXPECT_FALSE(other.Connected());
  ExpectOneError(LangText(2607));

  FFront.Clear();
  TDatabase admin;
  EXPECT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OpenTest, ContentPasswordIsAskedUntilRight) {
  std::string file = FDir.File("protected.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set PasswordHash=" + std::to_string(PasswordHash64("s3cret")) + ",CryptoAlg=1");
  {
    FFront.DatabasePasswords = {"wrong", "s3cret"};
    TDatabase db;
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    EXPECT_EQ(FFront.Count("password"), 2);
    ExpectOneError(LangText(93));
    EXPECT_EQ(db.ReadPassword(), "s3cret");
    EXPECT_EQ(db.CryptoAlg(), 1);
    EXPECT_TRUE(db.HasReadCipher());
  }
  {
    // The right password handed in: no question.
    FFront.Clear();
    TDatabase db;
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", "s3cret"));
    EXPECT_EQ(FFront.Count("password"), 0);
  }
  {
    // A worker thread cannot ask: a missing password is an error there.
    FFront.Clear();
    std::string error;
    std::thread worker([&] {
      TDatabase db;
      try {
        (void)db.Open(file, "SYSDBA", "x", "");
      } catch (const EQELMError& e) {
        error = e.what();
      }
    });
    worker.join();
    EXPECT_EQ(error, LangText(93));
    EXPECT_EQ(FFront.Count("password"), 0);
  }
  {
    // Cancel: closed, no cipher left.
    FFront.Clear();
    FFront.DatabasePasswords = {"wrong"};
    TDatabase db;
    EXPECT_FALSE(db.Open(file, "SYSDBA", "x", ""));
    EXPECT_EQ(FFront.Count("password"), 2);
    ExpectOneError(LangText(93));
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(db.HasReadCipher());
    EXPECT_EQ(db.ReadPassword(), "");
  }
}

TEST_F(OpenTest, BackupFileIsRestoredBesideItAndTheCopyOpened) {
  std::string file = FDir.File("x.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) values(99,'1.1.1','kept',1,99)");
  std::string backup = FDir.File("x.backup_20250101_1200.qelm");
  TServiceManager("", "SYSDBA", "x").Backup(file, backup, boNone);
  std::string backupBytes = FileBytes(backup);

  for (const char* expected : {"x_restored.qelm", "x_restored-1.qelm"}) {
    SCOPED_TRACE(expected);
    FFront.Clear();
    std::string name = backup;
    TDatabase db;
    ASSERT_TRUE(db.Open(name, LocalSignIn()));
    EXPECT_EQ(name, FDir.File(expected));
    EXPECT_EQ(db.ReadFieldAsString("select Name from Categories where idCategory=99"), "kept");
    auto opened = FFront.CallsOf("open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Text, LangText(3324));
    EXPECT_FALSE(FFront.WindowOpen);
    EXPECT_TRUE(Messages().empty());
  }
  EXPECT_TRUE(FileBytes(backup) == backupBytes);
}

TEST_F(OpenTest, BrokenBackupFileGivesOneMessageAndNoCopy) {
  std::string backup = FDir.File("y.backup_optimization.qelm");
  std::ofstream(backup) << "not a backup";
  std::string name = backup;
  TDatabase db;
  EXPECT_FALSE(db.Open(name, LocalSignIn()));
  EXPECT_EQ(name, backup);
  ExpectOneError("");
  EXPECT_FALSE(fs::exists(FDir.File("y_restored.qelm")));
  EXPECT_FALSE(FFront.WindowOpen);
}

TEST_F(OpenTest, FailedBackupMakesTheNextOpenValidate) {
  std::string file = FDir.File("validate.qelm");
  MakeFreshDatabase(file);
  SetBackupErrorsFoundOn(file, true);
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_FALSE(BackupErrorsFoundOn(file));
  auto opened = FFront.CallsOf("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Text, LangText(2617));
  EXPECT_TRUE(Messages().empty());  // a sound database needs no repair
  EXPECT_TRUE(db.Connected());
  // The safety copy taken for a repair is gone again.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(FDir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// The errors of a backup belong to the file it read: another database opened
// next is not checked for them, and a later object opening the file still is.
TEST_F(OpenTest, BackupErrorsStayWithTheirFile) {
  std::string failed = FDir.File("failed.qelm"), other = FDir.File("other.qelm");
  MakeFreshDatabase(failed);
  MakeFreshDatabase(other);
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(failed, "SYSDBA", "x", ""));
    EXPECT_EQ(db.BackupToFile(FDir.File("no/such/folder/b.qelm"), boNone), -1);
    EXPECT_TRUE(db.LastBackupFoundErrors());
  }
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(other, "SYSDBA", "x", ""));
    EXPECT_EQ(FFront.Count("open"), 0) << "another file is not validated";
  }
  std::string sameFileOtherSpelling = FDir.File("./failed.qelm");
  TDatabase db;
  ASSERT_TRUE(db.Open(sameFileOtherSpelling, "SYSDBA", "x", ""));
  auto opened = FFront.CallsOf("open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Text, LangText(2617));
  EXPECT_FALSE(BackupErrorsFoundOn(failed)) << "a passed check clears it";
}

// A repair copy of the same minute may be the only image of the file before
// an earlier repair: a later check neither overwrites nor removes it.
TEST_F(OpenTest, CheckLeavesAnEarlierRepairCopyAlone) {
  std::string file = FDir.File("again.qelm");
  MakeFreshDatabase(file);
  const TDateTime now = Now();
  std::vector<std::string> earlier;
  for (int minute = 0; minute <= 2; ++minute) {
    earlier.push_back(RepairCopyName(file, now + minute / (24.0 * 60)));
    std::ofstream(earlier.back(), std::ios::binary) << "earlier copy";
  }
  SetBackupErrorsFoundOn(file, true);
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_TRUE(Messages().empty());
  for (const auto& copy : earlier) EXPECT_TRUE(FileBytes(copy) == "earlier copy") << copy;
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(FDir.Path())) ++files;
  EXPECT_EQ(files, 1 + static_cast<int>(earlier.size()));  // and the new copy is gone again
}

// Whatever the check's worker throws reaches the caller (an exception
// leaving a thread would end the program); the database is closed and the
// file stays to be checked at the next open.
TEST_F(OpenTest, AnyFailureOfTheCheckReachesTheCaller) {
  std::string file = FDir.File("worker.qelm");
  MakeFreshDatabase(file);
  SetBackupErrorsFoundOn(file, true);
  TFaultInjection::FailAt(1, fkService, "out of memory", {}, true);
  TDatabase db;
  EXPECT_THROW((void)db.Open(file, "SYSDBA", "x", ""), std::runtime_error);
  TFaultInjection::Disarm();
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(BackupErrorsFoundOn(file));
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(FDir.Path())) ++files;
  EXPECT_EQ(files, 1) << "the safety copy is gone again";
  SetBackupErrorsFoundOn(file, false);
}

// A check that cannot run says so with the server's text, offers no
// repair, lets the user decide, and keeps the file to be checked next time.
TEST_F(OpenTest, ACheckThatCannotRunOffersNoRepair) {
  std::string file = FDir.File("unchecked.qelm");
  MakeFreshDatabase(file);
  for (int answer : {kIdNo, kIdYes}) {
    SCOPED_TRACE(answer);
    FFront.Clear();
    FFront.MessageAnswers = {answer};
    SetBackupErrorsFoundOn(file, true);
    // What the server answers while another client is attached.
    TFaultInjection::FailAt(1, fkService, "secondary server attachments cannot validate databases",
                            {kGdsCantValidate});
    TDatabase db;
    EXPECT_EQ(db.Open(file, "SYSDBA", "x", ""), answer == kIdYes);
    TFaultInjection::Disarm();
    EXPECT_EQ(db.Connected(), answer == kIdYes);
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].Text.find("could not run"), std::string::npos) << messages[0].Text;
    EXPECT_NE(messages[0].Text.find("secondary server attachments cannot validate"), std::string::npos);
    EXPECT_EQ(messages[0].Flags & kMbButtonMask, kMbYesNo);
    EXPECT_FALSE(db.LastCheckRan());
    EXPECT_TRUE(BackupErrorsFoundOn(file)) << "checked again at the next open";
  }
  SetBackupErrorsFoundOn(file, false);
}

TEST(UniqueFileNameTest, NumbersTakenNames) {
  test::TTempDir dir;
  auto touch = [&](const std::string& name) { std::ofstream(dir.File(name)) << "x"; };
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("a_restored.qelm")), dir.File("a_restored.qelm"));
  touch("a_restored.qelm");
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("a_restored.qelm")), dir.File("a_restored-1.qelm"));
  touch("a_restored-1.qelm");
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("a_restored.qelm")), dir.File("a_restored-2.qelm"));
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("a_restored-1.qelm")), dir.File("a_restored-2.qelm"));
  // A hyphen of the name itself stays.
  touch("my-db.qelm");
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("my-db.qelm")), dir.File("my-db-1.qelm"));
  touch("noext");
  EXPECT_EQ(TDatabase::UniqueFileName(dir.File("noext")), dir.File("noext-1"));
}

TEST_F(OpenTest, FreeSpaceIsAskedForUntilCancel) {
  EXPECT_TRUE(TDatabase::CheckFreeSpace(FDir.File("x.qelm"), 0));
  EXPECT_TRUE(Messages().empty());
  FFront.MessageAnswers = {kIdOK, kIdCancel};
  EXPECT_FALSE(TDatabase::CheckFreeSpace(FDir.File("x.qelm"), UINT64_MAX / 2));
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Text, FormatText(LangText(2618), {FDir.Path().string()}));
  EXPECT_EQ(messages[0].Caption, LangText(81));
}

TEST_F(OpenTest, MessagesOnAWorkerThreadBecomeExceptions) {
  std::string error;
  std::thread worker([&] {
    try {
      TDatabase::DBMessageBox("text for nobody", LangText(80), kMbIconError);
    } catch (const EQELMError& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, "text for nobody");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace qelm

namespace qelm {
namespace {

class RepairTest : public test::TDatabaseTest {};

TEST_F(RepairTest, DamageFoundAfterAFailedBackupIsReportedAndNoKeepsItClosed) {
  std::string file = test::MakeDamagedDatabase(FDir.File("damaged.qelm"));
  SetBackupErrorsFoundOn(file, true);
  FFront.MessageAnswers = {kIdNo};
  TDatabase db;
  EXPECT_FALSE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_FALSE(db.Connected());
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, LangText(2608));
  EXPECT_EQ(messages[0].Caption, LangText(82));
  // No repair: no safety copy either.
  for (const auto& e : fs::directory_iterator(FDir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".backup_repair_"), std::string::npos);
}

TEST_F(RepairTest, RepairKeepsASafetyCopyFirst) {
  std::string file = test::MakeDamagedDatabase(FDir.File("damaged.qelm"));
  std::string damaged = FileBytes(file);
  SetBackupErrorsFoundOn(file, true);
  FFront.DefaultAnswer = kIdYes;  // repair, and use it even when not all is mended
  TDatabase db;
  // This damage is beyond the engine's mend. Whether the engine then still
  // refuses the file the user chose to use anyway depends on its mode; if
  // it does, that error reaches the caller.
  bool opened = false;
  try {
    opened = db.Open(file, "SYSDBA", "x", "");
  } catch (const EDatabaseError&) {
  }
  auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Text, LangText(2608));
  EXPECT_EQ(messages[1].Text, LangText(2609));
  std::string copy;
  for (const auto& e : fs::directory_iterator(FDir.Path()))
    if (e.path().filename().string().find("damaged.backup_repair_") == 0) copy = e.path().string();
  ASSERT_FALSE(copy.empty());
  // The copy still holds the damaged page as it was before the mend.
  std::string copied = FileBytes(copy);
  EXPECT_EQ(copied.size(), damaged.size());
  EXPECT_NE(copied.find(std::string(2000, '\xEE')), std::string::npos);
  EXPECT_TRUE(copy.ends_with(".qelm.bak"));
  EXPECT_EQ(opened, db.Connected());
}

}  // namespace
}  // namespace qelm
