// The schema upgrade as Open runs it: older databases end with exactly the
// schema of a new one, after a safety copy; what the first user gets on
// every open; who may not upgrade.
#include "db/upgrade.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <zlib.h>

#include "support/scopedenv.h"
#include "crypto/content_cipher.h"
#include "db/opentest.h"
#include "db/rights.h"
#include "db/safetycopy.h"
#include "db/upgrade_steps.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::ExecAsSysdba;
using test::MakeFreshDatabase;
using test::TTempDir;

// Strips blanks, tabs and line ends at both ends; the engine's system tables return names padded
// with blanks, and sources may carry line ends.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  size_t b = s.find_first_not_of(" \r\n\t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Every user object of the database with its definition, one line each,
// sorted. Names the engine makes up (RDB$...) are left out in favour of
// what they describe, so a key that was dropped and made again compares
// equal.
std::string SchemaListing(TDB& db) {
  std::vector<std::string> lines;
  // collect runs one catalog query and adds a line per row: the prefix, then every column trimmed
  // and joined with '|'.
  auto collect = [&](const std::string& prefix, const char* sql) {
    for (TSQL& q = db.ExecReadSQL(sql); !q.Eof(); q.Next()) {
      std::string line = prefix;
      for (int i = 0; i < q.FieldCount(); ++i) line += "|" + Trimmed(q.Fields(i).AsString());
      lines.push_back(line);
    }
    db.ExecReadSQL(sql).Close();
  };
  // Only user objects are listed, where the system flag is 0 or NULL.
  collect("relation",
          "select rdb$relation_name,rdb$view_source from rdb$relations where coalesce(rdb$system_flag,0)=0");
  // A field line gives position, domain (blank when the engine named it), type, length, scale,
  // character set, NOT NULL and default, so any change to a column shows as a changed line.
  collect("field",
          "select rf.rdb$relation_name,rf.rdb$field_name,rf.rdb$field_position,"
          "iif(rf.rdb$field_source starting with 'RDB$','',rf.rdb$field_source),"
          "f.rdb$field_type,f.rdb$field_sub_type,f.rdb$field_length,f.rdb$field_scale,f.rdb$character_set_id,"
          "coalesce(rf.rdb$null_flag,f.rdb$null_flag,0),coalesce(rf.rdb$default_source,f.rdb$default_source,'') "
          "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name=rf.rdb$field_source "
          "where coalesce(rf.rdb$system_flag,0)=0");
  collect("domain",
          "select rdb$field_name,rdb$field_type,rdb$field_length,rdb$null_flag,rdb$default_source from rdb$fields "
          "where coalesce(rdb$system_flag,0)=0 and not rdb$field_name starting with 'RDB$'");
  collect("procedure",
          "select rdb$procedure_name,rdb$procedure_source from rdb$procedures where coalesce(rdb$system_flag,0)=0");
  collect("parameter",
          "select p.rdb$procedure_name,p.rdb$parameter_name,p.rdb$parameter_type,p.rdb$parameter_number,"
          "f.rdb$field_type,f.rdb$field_length from rdb$procedure_parameters p join rdb$fields f on "
          "f.rdb$field_name=p.rdb$field_source where coalesce(p.rdb$system_flag,0)=0");
  collect("trigger",
          "select rdb$trigger_name,coalesce(rdb$relation_name,''),rdb$trigger_type,rdb$trigger_sequence,"
          "coalesce(rdb$trigger_inactive,0),rdb$trigger_source from rdb$triggers where coalesce(rdb$system_flag,0)=0");
  // Index lines blank engine-made names and carry the constraint type and the ordered column list,
  // so a key made again under a new RDB$ name gives the same line.
  collect("index",
          "select i.rdb$relation_name,iif(i.rdb$index_name starting with 'RDB$','',i.rdb$index_name),"
          "coalesce(i.rdb$unique_flag,0),coalesce(i.rdb$index_inactive,0),coalesce(i.rdb$index_type,0),"
          "coalesce(c.rdb$constraint_type,''),"
          "(select list(trim(s.rdb$field_name)) from (select rdb$field_name from rdb$index_segments s "
          "where s.rdb$index_name=i.rdb$index_name order by rdb$field_position) s) "
          "from rdb$indices i left join rdb$relation_constraints c on c.rdb$index_name=i.rdb$index_name "
          "where coalesce(i.rdb$system_flag,0)=0");
  collect("exception", "select rdb$exception_name,rdb$message from rdb$exceptions where coalesce(rdb$system_flag,0)=0");
  collect("generator", "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag,0)=0");
  // Sorting makes the listing independent of the order in which objects were made.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

// Opens the file as SYSDBA with the test password through a plain TDB and returns its listing.
std::string ListingOf(const std::string& file) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(file);
  std::string listing = SchemaListing(db);
  db.Close();
  return listing;
}

// The lines of a that b lacks, for a readable failure.
std::string Missing(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::set<std::string> lb;
  for (std::string l; std::getline(sb, l);) lb.insert(l);
  std::string out;
  for (std::string l; std::getline(sa, l);) {
    // Lines are cut to 300 characters so long procedure and trigger sources do not flood the
    // message.
    if (!lb.count(l)) out += l.substr(0, 300) + "\n";
  }
  return out;
}

class UpgradeTest : public test::TDatabaseTest {
 protected:
  // The fresh database is made once for the whole suite; its listing is the reference that
  // upgraded files and restored objects are compared with.
  static void SetUpTestSuite() {
    TDatabaseTest::SetUpTestSuite();
    TTempDir dir;
    const std::string file = dir.File("fresh.qelm");
    MakeFreshDatabase(file);
    // Kept on the heap in a static and deleted in TearDownTestSuite.
    FFreshListing = new std::string(ListingOf(file));
  }
  static void TearDownTestSuite() {
    delete FFreshListing;
    FFreshListing = nullptr;
  }

  // Files of the test folder other than the database itself.
  std::vector<std::string> OtherFiles(const std::string& database) {
    std::vector<std::string> files;
    // The database is matched by full path and the rest are returned by file name, so an empty
    // result means no safety copy or leftover file was made.
    for (const auto& e : fs::directory_iterator(FDir.Path())) {
      if (e.path().string() != database) files.push_back(e.path().filename().string());
    }
    return files;
  }

  // A message as a version 64 stored it: local times, and index columns
  // still to be filled from its header block.
  void AddMessage(const std::string& file) {
    // Account 100 and folder 200 are the ones the message row refers to.
    ExecAsSysdba(file,
                 "insert into MailAccounts (idAccount,idUser,Name) values(100,1,'Mail');"
                 "insert into MailFolders (idFolder,idParent,idAccount,idUser,Name) values(200,0,100,1,'Inbox')");
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(file);
    db.StartTransaction(1);
    TSQL& q = db.PrepareWriteSQL(1, "insert into Messages (idMessage,idParent,idFolder,idAccount,idUser,Created,Sent,"
                                    "Received,Headers) values(7,0,200,100,1,:P0,:P1,:P2,:P3)");
    // Created and Sent are the local 12:15 of 1 June in Berlin; Received is the zero time, which
    // must stay zero.
    q.Params(0).SetDateTime(kLocal);
    q.Params(1).SetDateTime(kLocal);
    q.Params(2).SetDateTime(0);
    // The upgrade must take the id between the angle brackets and the sender's address in lower
    // case, as ExpectMessageUpgraded checks.
    const std::string headers = "Message-ID: <m1@x>\r\nFrom: Ann <Ann@X.com>\r\n";
    // compressBound gives the largest size compress2 may need; the buffer is shrunk to the real
    // size afterwards.
    uLongf size = compressBound(headers.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(headers.data()),
              headers.size(), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    q.Params(3).SetBlob(packed);
    q.ExecQuery();
    db.CommitTransaction(1);
    db.Close();
  }
  void ExpectMessageUpgraded(const std::string& file) {
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(file);
    TSQL& q = db.ExecReadSQL("select Created,Sent,Received,idMessageStr from Messages where idMessage=7");
    const std::string utc = FormatDateTimeISO(EncodeDateTime(2021, 6, 1, 10, 15));  // Berlin summer time: UTC+2
    EXPECT_EQ(FormatDateTimeISO(q.Fields(0).AsDateTime()), utc);
    EXPECT_EQ(FormatDateTimeISO(q.Fields(1).AsDateTime()), utc);
    // Zero stays zero rather than moving two hours back.
    EXPECT_EQ(q.Fields(2).AsDateTime(), 0);
    EXPECT_EQ(q.Fields(3).AsString(), "m1@x");
    q.Close();
    // The From address is stored lower-cased as an email of type 0 for user 1.
    EXPECT_EQ(db.ReadFieldAsString("select Email from MessageEmails where idMessage=7 and EmailType=0 and idUser=1"),
              "ann@x.com");
    db.Close();
  }

  const TDateTime kLocal = EncodeDateTime(2021, 6, 1, 12, 15);
  // Every test of the fixture runs in the Berlin zone, which kLocal and the expected UTC times
  // assume.
  test::TScopedEnv FZone{"TZ", "Europe/Berlin"};
  static std::string* FFreshListing;
};
std::string* UpgradeTest::FFreshListing = nullptr;

// Each version's file is made with the new schema and only its version number set back, so every
// step from that version up must cope with objects that already exist and still end at exactly the
// fresh schema.
TEST_F(UpgradeTest, OlderVersionsEndWithTheNewSchemaAfterASafetyCopy) {
  for (int version : {184, 160, 101, 88, 64}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const std::string file = FDir.File("v" + std::to_string(version) + ".qelm");
    MakeFreshDatabase(file);
    ExecAsSysdba(file, "update DBParams set DBVersion=" + std::to_string(version));
    // Only version 64 gets a message, to check the data steps that move local times to UTC and
    // fill the index columns.
    if (version == 64) AddMessage(file);

    const TDateTime before = Now();
    TDatabase db;
    // On failure the last message the front end got is printed.
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", "")) << (Messages().empty() ? "" : Messages().back().Text);
    const TDateTime after = Now();
    // A successful upgrade shows no messages.
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(db.ReadFieldAsInteger("select DBVersion from DBParams"), kSchemaVersion);
    EXPECT_EQ(db.ReadFieldAsInteger("select DBSubVersion from DBParams"), 0);
    db.Close();

    if (version == 64) ExpectMessageUpgraded(file);
    const std::string listing = ListingOf(file);
    // These two objects must be in the result whatever version it started from.
    EXPECT_NE(listing.find("trigger|TODOS_AI0|TODOS|"), std::string::npos);
    EXPECT_NE(listing.find("index|MESSAGES|MESSAGES_IDX3|"), std::string::npos);
    // The listings are compared in both directions, each reporting the lines the other lacks.
    EXPECT_EQ(Missing(*FFreshListing, listing), "") << "missing after the upgrade";
    EXPECT_EQ(Missing(listing, *FFreshListing), "") << "not in a new database";

    // The copy carries the minute of the upgrade (which may have turned
    // while it ran) and holds the database as it was.
    const std::string copyBefore = SafetyCopyName(file, before), copyAfter = SafetyCopyName(file, after);
    // The copy is looked for under the minute before the open and the minute after it.
    const std::string copy = fs::exists(copyBefore) ? copyBefore : copyAfter;
    ASSERT_TRUE(fs::exists(copy)) << copyBefore;
    TDB old;
    old.DBParams().SetValue("User_Name", "SYSDBA");
    old.DBParams().SetValue("Password", "x");
    old.Open(copy);
    // The copy still holds the old version number, so it was made before any step ran.
    EXPECT_EQ(old.ReadFieldAsInteger("select DBVersion from DBParams"), version);
    old.Close();
    fs::remove(copy);
  }
}

// Old databases could have another first user; the administrator who
// upgrades takes its place, with the mail records it owned.
TEST_F(UpgradeTest, AdministratorBecomesTheFirstUserOfAnOldDatabase) {
  // The first user is moved from id 1 to 5; user 5 owns account 100 and user 7 owns 101.
  const std::string file = FDir.File("takeover.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file,
               "update DBParams set DBVersion=64;update Users set idUser=5 where idUser=1;"
               "insert into MailAccounts (idAccount,idUser,Name) values(100,5,'Mail');"
               "insert into MailAccounts (idAccount,idUser,Name) values(101,7,'Other');"
               // the insert trigger makes the signed-in user the owner
               "update MailAccounts set idUser=7 where idAccount=101");
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", "")) << (Messages().empty() ? "" : Messages().back().Text);
  // The administrator signed in as SYSDBA gets id 1 and takes over account 100, which user 5
  // owned.
  EXPECT_EQ(db.UserID(), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select idUser from Users where Name='SYSDBA' /*$NoCr*/"), 1);
  EXPECT_EQ(db.ReadFieldAsInteger("select idUser from MailAccounts where idAccount=100"), 1);
  db.Close();
  // A plain TDB reads account 101, which stays with user 7.
  TDB raw;
  raw.DBParams().SetValue("User_Name", "SYSDBA");
  raw.DBParams().SetValue("Password", "x");
  raw.Open(file);
  EXPECT_EQ(raw.ReadFieldAsInteger("select idUser from MailAccounts where idAccount=101"), 7);
  EXPECT_EQ(raw.ReadFieldAsInteger("select DBVersion from DBParams"), kSchemaVersion);
  raw.Close();
}

TEST_F(UpgradeTest, CancelledSafetyCopyChangesNothing) {
  const std::string file = FDir.File("cancel.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set DBVersion=160");
  const std::string listing = ListingOf(file);
  // Cancel is pressed once the progress window is open and its bar has moved, so the copy is
  // interrupted after it began.
  FFront.PressCancelWhen([](const TTestFront& f) { return f.WindowOpen && f.BarPosition > 0; });

  TDatabase db;
  EXPECT_FALSE(db.Open(file, "SYSDBA", "x", ""));
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(Messages().empty());  // the user pressed Cancel: nothing more to say
  EXPECT_FALSE(FFront.WindowOpen);
  // No part of the interrupted copy is left in the folder.
  EXPECT_EQ(OtherFiles(file), std::vector<std::string>{});
  // Schema and version number are as they were before the open.
  EXPECT_EQ(ListingOf(file), listing);
  TDB raw;
  raw.DBParams().SetValue("User_Name", "SYSDBA");
  raw.DBParams().SetValue("Password", "x");
  raw.Open(file);
  EXPECT_EQ(raw.ReadFieldAsInteger("select DBVersion from DBParams"), 160);
  raw.Close();
}

// An upgrade that failed halfway leaves its safety copy as the one image of
// the database before it; opening again in the same minute copies the
// half-upgraded file, which must go beside that copy, not over it.
TEST_F(UpgradeTest, AnEarlierSafetyCopyOfTheSameMinuteStays) {
  // Version 184, so the open upgrades and makes a safety copy.
  const std::string file = FDir.File("again.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "update DBParams set DBVersion=184");
  // Whichever minute the upgrade runs in, a copy of that minute exists.
  const TDateTime now = Now();
  std::vector<std::string> earlier;
  for (int minute = 0; minute <= 2; ++minute) {
    // A day is the TDateTime unit, so one minute is 1/1440, and these names cover the current
    // minute and the two after it.
    earlier.push_back(SafetyCopyName(file, now + minute / (24.0 * 60)));
    std::ofstream(earlier.back(), std::ios::binary) << "earlier copy";
  }

  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", "")) << (Messages().empty() ? "" : Messages().back().Text);
  db.Close();
  // (compared as a flag: a replaced copy holds a whole database)
  for (const auto& copy : earlier) EXPECT_TRUE(test::FileBytes(copy) == "earlier copy") << copy;
  std::vector<std::string> others = OtherFiles(file);
  // Besides the three earlier files exactly one new copy was made, under another name.
  ASSERT_EQ(others.size(), earlier.size() + 1);
  for (const auto& name : others) {
    const std::string path = FDir.File(name);
    if (std::find(earlier.begin(), earlier.end(), path) != earlier.end()) continue;
    TDB old;
    old.DBParams().SetValue("User_Name", "SYSDBA");
    old.DBParams().SetValue("Password", "x");
    old.Open(path);
    // That new copy holds the database as it was before the upgrade.
    EXPECT_EQ(old.ReadFieldAsInteger("select DBVersion from DBParams"), 184) << name;
    old.Close();
  }
}

TEST_F(UpgradeTest, CurrentVersionStillGetsToDoTriggersAndParams2CleanUpForTheFirstUserOnly) {
  const std::string file = FDir.File("current.qelm");
  MakeFreshDatabase(file);
  // The trigger is replaced with an empty body and three badly named parameters are added beside
  // the good one.
  ExecAsSysdba(file,
               "SET TERM ^;"
               "create or alter trigger TODOS_AI0 for TODOS active after insert position 0 as begin end^"
               "SET TERM ;^"
               "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
               "values(2,'OTHER',2,2,2,1);"
               "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'Good','1');"
               "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'lower','2');"
               "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'1digit','3');"
               "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'[x','4')");
  {
    TDatabase admin;
    ASSERT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
    // OTHER is granted access while SYSDBA is signed in, so it can open the file later.
    admin.Grant("OTHER", false, false, false, false);
  }
  // Undo what the first open did, to see what an ordinary user's open does.
  const std::string dummy = "as begin end";
  // The first open already restored both; the empty trigger and the 'lower' row are put back.
  ExecAsSysdba(file,
               "SET TERM ^;"
               "create or alter trigger TODOS_AI0 for TODOS active after insert position 0 " + dummy + "^"
               "SET TERM ;^"
               "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'lower','2')");
  auto state = [&] {
    TDB raw;
    raw.DBParams().SetValue("User_Name", "SYSDBA");
    raw.DBParams().SetValue("Password", "x");
    raw.Open(file);
    std::string names;
    for (TSQL& q = raw.ExecReadSQL("select Name from Params2 order by Name"); !q.Eof(); q.Next()) {
      names += q.Fields(0).AsString() + " ";
    }
    raw.ExecReadSQL("select Name from Params2 order by Name").Close();
    std::string source = Trimmed(raw.ReadFieldAsString(
        "select rdb$trigger_source from rdb$triggers where rdb$trigger_name='TODOS_AI0'"));
    raw.Close();
    return std::pair{names, source};
  };

  {
    TDatabase other;
    ASSERT_TRUE(other.Open(file, "OTHER", "x", ""));
  }
  // After OTHER's open the empty trigger and the 'lower' row are still there.
  auto [namesOther, sourceOther] = state();
  EXPECT_EQ(namesOther, "Good lower ");
  EXPECT_EQ(sourceOther, dummy);

  {
    TDatabase admin;
    ASSERT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
  }
  // After SYSDBA's open only 'Good' is left.
  auto [names, source] = state();
  EXPECT_EQ(names, "Good ");
  EXPECT_NE(source, dummy);
  // The restored source must be that of a fresh database; its first 60 characters are looked up in
  // the reference listing.
  EXPECT_NE(FFreshListing->find(source.substr(0, 60)), std::string::npos) << source;
  // No safety copy for a database that needs no upgrade.
  EXPECT_EQ(OtherFiles(file), std::vector<std::string>{});
}

// Setting the password hash and algorithm marks the content as enciphered; with that, the
// parameter cleanup must leave the plain 'lower' row in place.
TEST_F(UpgradeTest, ParametersStayWhenTheContentIsEnciphered) {
  const std::string file = FDir.File("protected.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file, "insert into Params2 (idUser,idParent,Name,Text) values(1,0,'lower','2');"
                     "update DBParams set PasswordHash=" + std::to_string(PasswordHash64("s3cret")) + ",CryptoAlg=1");
  TDatabase db;
  // The fourth argument is the content password that matches the hash set above.
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", "s3cret"));
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from Params2 where Name='lower' /*$NoCr*/"), 1);
}

// OTHER is made and granted while the version is current, and only then is the version set back to
// 160.
TEST_F(UpgradeTest, OrdinaryUserMayNotUpgrade) {
  const std::string file = FDir.File("older.qelm");
  MakeFreshDatabase(file);
  ExecAsSysdba(file,
               "insert into Users (idUser,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
               "values(2,'OTHER',2,2,2,1)");
  {
    TDatabase admin;
    ASSERT_TRUE(admin.Open(file, "SYSDBA", "x", ""));
    admin.Grant("OTHER", false, false, false, false);
  }
  ExecAsSysdba(file, "update DBParams set DBVersion=160");
  TDatabase other;
  // The open fails with the single message LangText(2607), makes no copy and leaves the version at
  // 160.
  EXPECT_FALSE(other.Open(file, "OTHER", "x", ""));
  ExpectOneError(LangText(2607));
  EXPECT_EQ(OtherFiles(file), std::vector<std::string>{});
  TDB raw;
  raw.DBParams().SetValue("User_Name", "SYSDBA");
  raw.DBParams().SetValue("Password", "x");
  raw.Open(file);
  EXPECT_EQ(raw.ReadFieldAsInteger("select DBVersion from DBParams"), 160);
  raw.Close();
}

// The step that runs for every version: a version 101 without the message
// id column is really a version 88.
TEST_F(UpgradeTest, Version101WithoutMessageIDsIsTreatedAs88) {
  // The step whose Bound is INT_MAX runs for every version; it must sit between the steps for 85
  // and 88.
  int count = 0;
  const TUpgradeStep* steps = UpgradeSteps(count);
  const TUpgradeStep* any = std::find_if(steps, steps + count, [](const TUpgradeStep& s) { return s.Bound == INT_MAX; });
  ASSERT_NE(any, steps + count);
  // Between the steps for 85 and for 88.
  EXPECT_EQ((any - 1)->Bound, 85);
  EXPECT_EQ((any + 1)->Bound, 88);

  struct {
    const char* name;
    const char* table;
    int v;
    int want;
  } cases[] = {
      {"101 without the column", "create table Messages (idMessage BIGINT)", 101, 88},
      {"101 with the column", "create table Messages (idMessage BIGINT, idMessageStr VARCHAR(255))", 101, 101},
      {"another version without it", "create table Messages (idMessage BIGINT)", 100, 100},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TDatabase db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.SetDatabaseName(dir.File("m.qelm"));
    // A new database holding only the Messages table of the case.
    db.DB().Create("SYSDBA", "x", 4096);
    db.ExecSQLStrings(1, c.table, false, false);
    // The run starts at the case's version; the step may lower V, and the result is read back from
    // it.
    TUpgradeRun run{db, c.v, 0};
    any->Run(run);
    // Only 101 without idMessageStr drops to 88; 101 with it and 100 without it keep their
    // version.
    EXPECT_EQ(run.V, c.want) << c.name;
    db.Close();
  }
}

// SyncInfo is made with its column named IDSTRD and a view over it; after the rename the value
// sits in IDStr and the view's source equals that of a fresh database.
TEST_F(UpgradeTest, SyncInfoColumnIDStrDBecomesIDStrWithTheViewAsNew) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.SetDatabaseName(FDir.File("sync.qelm"));
  db.DB().Create("SYSDBA", "x", 4096);
  db.ExecSQLStrings(1,
                    "create table Users (idUser SMALLINT, Name VARCHAR(30));"
                    "create table SyncInfo (IDUSER SMALLINT, SYNCTYPE SMALLINT, IDDEVICE INTEGER, IDDATABASE INTEGER, "
                    "IDRECORD BIGINT, HASH INTEGER, IDLOCALRECORD BIGINT, LASTCHANGED TIMESTAMP, IDSTRD VARCHAR(255));"
                    "create view SyncInfoView as select * from SyncInfo;COMMIT;"
                    "insert into Users values (1, 'SYSDBA');"
                    "insert into SyncInfo (IDUSER,SYNCTYPE,IDSTRD) values (1, 5, 'kept')",
                    false, false);
  RenameSyncInfoIDStr(db);
  EXPECT_EQ(db.ReadFieldAsString("select IDStr from SyncInfoView where SyncType=5"), "kept");
  const std::string source = Trimmed(
      db.ReadFieldAsString("select rdb$view_source from rdb$relations where rdb$relation_name='SYNCINFOVIEW'"));
  // The whole relation line of the fresh listing must match, source included.
  EXPECT_NE(FFreshListing->find("relation|SYNCINFOVIEW|" + source + "\n"), std::string::npos) << source;
  RenameSyncInfoIDStr(db);  // nothing more to do
  db.Close();
}

// On a server the file is out of reach: the server makes the copy, beside
// the database, and an ordinary user is still refused.
class ServerUpgradeTest : public test::TDatabaseTest {
 protected:
  void SetUp() override {
    test::TDatabaseTest::SetUp();
    QELM_REQUIRE_SERVER();
    FServer = test::TestServer();
  }
  // Null until SetUp fetches the test server.
  const test::TTestServer* FServer = nullptr;
};

TEST_F(ServerUpgradeTest, ServerMakesTheSafetyCopy) {
  // The process id keeps the file name apart from other runs on the same server.
  const std::string name = "upgrade-" + std::to_string(getpid()) + ".qelm";
  // path names the database as the client reaches it on the server; local is the same file in the
  // server folder as this machine sees it, where the copy is looked for.
  const std::string path = FServer->DatabasePath(name), local = FServer->Dir + "/" + name;
  {
    TDatabase db;
    db.CreateDatabase(path, TSignIn{"SYSDBA", FServer->SysdbaPassword, ""});
    ASSERT_TRUE(db.Open(path, "SYSDBA", FServer->SysdbaPassword, ""));
    // A second user with the server's test user name is added and granted, then the version is set
    // back to 184.
    db.ExecSQLStrings(1,
                      "insert into Users (idUser,LastChanged,Name,UserMask,ReadAccessMask,WriteAccessMask,"
                      "FullAccess,EditCategory,EditContField,EditNoteIcon,UserActive) values(2,'1.1.1','" +
                          FServer->User + "',2,2,2,0,1,0,0,1)",
                      false, false);
    db.Grant(FServer->User, true, false, false, false);
    db.ExecSQLStrings(1, "update DBParams set DBVersion=184", false, false);
  }

  TDatabase user;
  // The ordinary user is refused with LangText(2607).
  EXPECT_FALSE(user.Open(path, FServer->User, FServer->UserPassword, ""));
  ExpectOneError(LangText(2607));
  // The refusal's message is cleared before the administrator opens.
  FFront.Clear();

  const TDateTime before = Now();
  TDatabase admin;
  ASSERT_TRUE(admin.Open(path, "SYSDBA", FServer->SysdbaPassword, ""))
      << (Messages().empty() ? "" : Messages().back().Text);
  const TDateTime after = Now();
  EXPECT_EQ(admin.ReadFieldAsInteger("select DBVersion from DBParams"), kSchemaVersion);
  admin.Close();
  const std::string copyBefore = SafetyCopyName(local, before), copyAfter = SafetyCopyName(local, after);
  const std::string copy = fs::exists(copyBefore) ? copyBefore : copyAfter;
  ASSERT_TRUE(fs::exists(copy)) << copyBefore;
  // The copy made by the server must not be empty.
  EXPECT_GT(fs::file_size(copy), 0u);
  fs::remove(copy);

  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", FServer->SysdbaPassword);
  db.Open(path);
  // The test database is dropped from the server at the end.
  db.DB().Drop();
}

}  // namespace
}  // namespace qelm
