// Changing the content password of a database: every content column is
// re-enciphered, and an error or Cancel anywhere leaves the old password in
// force with every row intact.
#include "db/recrypt.h"

#include <gtest/gtest.h>

#include <map>

#include "env/front.h"
#include "support/testfront.h"
#include "base/ansi.h"
#include "base/errors.h"
#include "crypto/content_cipher.h"
#include "db/dbfixture.h"
#include "db/fault.h"
#include "db/tdb.h"

namespace qelm {
namespace {
using test::NewEmbeddedDB;
using test::OpenEmbeddedDB;
using test::TTempDir;

// A part of the schema that has each kind of entry of the column table: id
// keys, a two-column key, keys that are content themselves, a row filter,
// text and binary blobs, and one update trigger.
const char* const kSubsetScript =
    "create table DBParams (DBVersion INTEGER, PasswordHash BIGINT, CryptoAlg SMALLINT, ID INTEGER);\n"
    "COMMIT;\n"
    "insert into DBParams values (192, 0, 0, 1);\n"
    "create table Notes (idNote BIGINT NOT NULL PRIMARY KEY, Title VARCHAR(250), Path VARCHAR(1000), "
    "Tags VARCHAR(250), Changes INTEGER DEFAULT 0);\n"
    "create table NoteTabs (idNoteTab BIGINT NOT NULL PRIMARY KEY, Name VARCHAR(100), Text VARCHAR(4000), "
    "Text2 BLOB SUB_TYPE 1, FormatedText BLOB SUB_TYPE 0, Path VARCHAR(1000));\n"
    "create table HistNoteTabs (idHistory BIGINT NOT NULL, idNoteHistory BIGINT NOT NULL, Name VARCHAR(100), "
    "Text VARCHAR(4000), Text2 BLOB SUB_TYPE 1, FormatedText BLOB SUB_TYPE 0, "
    "PRIMARY KEY (idHistory, idNoteHistory));\n"
    "create table Categories (idCategory BIGINT NOT NULL PRIMARY KEY, Name VARCHAR(100));\n"
    "create table MessageEmails (Email VARCHAR(250) NOT NULL);\n"
    "create table Params2 (Name VARCHAR(100) NOT NULL PRIMARY KEY, Text VARCHAR(4000), Text2 BLOB SUB_TYPE 1);\n"
    "create table TagColors (Tag VARCHAR(60) NOT NULL PRIMARY KEY, Color INTEGER);\n"
    "create table SyncInfo (idUser INTEGER NOT NULL, SyncType INTEGER NOT NULL, idDevice INTEGER NOT NULL, "
    "idDatabase INTEGER NOT NULL, idLocalRecord BIGINT NOT NULL, IDStr VARCHAR(250), "
    "PRIMARY KEY (idUser, SyncType, idDevice, idDatabase, idLocalRecord));\n"
    "SET TERM ^ ;\n"
    "create trigger NOTES_BU0 for Notes before update as begin new.Changes = old.Changes + 1; end^\n"
    "SET TERM ; ^\n";

std::vector<TRecryptTable> SubsetTables() {
  std::vector<TRecryptTable> tables;
  for (const auto& t : RecryptTables())
    for (const char* name : {"Notes", "NoteTabs", "HistNoteTabs", "Categories", "MessageEmails", "Params2",
                             "TagColors", "SyncInfo"})
      if (std::string(t.Table) == name) tables.push_back(t);
  return tables;
}

std::string Blob(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((i * 31 + seed * 7) & 0xFF);
  return s;
}

// What every table holds, in plain text: query -> rows of values.
using TContent = std::map<std::string, std::vector<std::vector<std::string>>>;

const std::vector<std::string> kQueries = {
    "select idNote,Title,Path,Tags from Notes order by idNote",
    "select idNoteTab,Name,Text,Text2,FormatedText,Path from NoteTabs order by idNoteTab",
    "select idHistory,idNoteHistory,Name,Text,Text2,FormatedText from HistNoteTabs order by 1,2",
    "select idCategory,Name from Categories order by idCategory",
    "select count(*) from MessageEmails",
    "select Name,Text,Text2 from Params2",
    "select Tag,Color from TagColors",
    "select idLocalRecord,SyncType,IDStr from SyncInfo order by idLocalRecord,SyncType",
};

// Fills the subset through db (enciphered with its password, if any).
void Fill(TDB& db) {
  db.StartTransaction(1);
  for (int i = 1; i <= 30; ++i) {
    TSQL& n = db.PrepareWriteSQL(1, "insert into Notes (idNote,Title,Path,Tags) values(:P0,:P1,:P2,:P3)");
    n.Params(0).SetInt64(i);
    n.Params(1).SetString("Note " + std::to_string(i) + " \xC3\xBC");
    n.Params(2).SetString("/Root/Folder " + std::to_string(i % 3));
    if (i % 4) n.Params(3).SetString("tag" + std::to_string(i % 4));
    else n.Params(3).SetNull();
    n.ExecQuery();
    TSQL& t = db.PrepareWriteSQL(
        1, "insert into NoteTabs (idNoteTab,Name,Text,Text2,FormatedText,Path) values(:P0,:P1,:P2,:P3,:P4,:P5)");
    t.Params(0).SetInt64(100 + i);
    t.Params(1).SetString(i % 5 ? "Tab" : "");
    t.Params(2).SetString(std::string(i * 37, 'a' + i % 26));
    t.Params(3).SetString(std::string(i * 300, 'T'));
    if (i % 3) t.Params(4).SetBlob(Blob(i * 50, i));
    else t.Params(4).SetNull();
    t.Params(5).SetString("p");
    t.ExecQuery();
  }
  db.ExecWriteSQL(1, "insert into HistNoteTabs (idHistory,idNoteHistory,Name,Text) values(1,1,'h1','x')", true);
  db.ExecWriteSQL(1, "insert into HistNoteTabs (idHistory,idNoteHistory,Name,Text) values(1,2,'h2','y')", true);
  for (int i = 1; i <= 4; ++i) {
    TSQL& c = db.PrepareWriteSQL(1, "insert into Categories (idCategory,Name) values(:P0,:P1)");
    c.Params(0).SetInt64(i);
    c.Params(1).SetString(i == 4 ? "" : "Category " + std::to_string(i));
    c.ExecQuery();
  }
  // One-character keys, one of them twice: their enciphered forms are bound
  // to equal other keys of the table now and then, which must not make one
  // row's update hit another row.
  for (char ch = 'a'; ch <= 'z' + 1; ++ch) {
    TSQL& e = db.PrepareWriteSQL(1, "insert into MessageEmails (Email) values(:P0)");
    e.Params(0).SetString(std::string(1, ch <= 'z' ? ch : 'q'));
    e.ExecQuery();
  }
  for (const char* name : {"Setting", "Other", "X"}) {
    TSQL& p = db.PrepareWriteSQL(1, "insert into Params2 (Name,Text,Text2) values(:P0,:P1,:P2)");
    p.Params(0).SetString(name);
    p.Params(1).SetString(std::string("value of ") + name);
    p.Params(2).SetString(std::string(500, name[0]));
    p.ExecQuery();
  }
  // A unique key of one character: enciphered, one tag's new bytes often
  // equal another tag's old ones.
  for (char ch = 'a'; ch <= 'z'; ++ch) {
    TSQL& t = db.PrepareWriteSQL(1, "insert into TagColors (Tag,Color) values(:P0,:P1)");
    t.Params(0).SetString(std::string(1, ch));
    t.Params(1).SetInteger(ch);
    t.ExecQuery();
  }
  for (int i = 1; i <= 3; ++i) {
    TSQL& s = db.PrepareWriteSQL(
        1, "insert into SyncInfo (idUser,SyncType,idDevice,idDatabase,idLocalRecord,IDStr) "
           "values(1,:P0,7,8,:P1,:P2)");
    s.Params(0).SetInteger(5 + i % 2);
    s.Params(1).SetInt64(i);
    s.Params(2).SetString("remote-" + std::to_string(i));
    s.ExecQuery();
  }
  db.CommitTransaction(1);
}

TContent ReadContent(TDB& db) {
  TContent content;
  for (const std::string& sql : kQueries) {
    auto& rows = content[sql];
    TSQL& q = db.ExecReadSQL(sql);
    for (; !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row.push_back(q.Fields(i).IsNull() ? "<null>" : q.Fields(i).SQLType() == kSQLBlob ? q.Fields(i).AsBlob()
                                                                                           : q.Fields(i).AsString());
      rows.push_back(std::move(row));
    }
    q.Close();
    std::sort(rows.begin(), rows.end());
  }
  // The emails are compared as a set of values.
  std::vector<std::vector<std::string>> emails;
  TSQL& e = db.ExecReadSQL("select Email from MessageEmails");
  for (; !e.Eof(); e.Next()) emails.push_back({e.Fields(0).AsString()});
  e.Close();
  std::sort(emails.begin(), emails.end());
  content["emails"] = emails;
  return content;
}

class RecryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFile = FDir.File("recrypt.qelm");
    FDB = NewEmbeddedDB(FFile);
    FDB->ExecSQLStrings(1, kSubsetScript, false, false);
    Fill(*FDB);
    FPlain = ReadContent(*FDB);
  }
  void TearDown() override { TFaultInjection::Disarm(); }

  TContentRecrypter Recrypter() {
    TContentRecrypter r(*FDB);
    r.SetTables(SubsetTables());
    r.SetUpdateTriggers({"NOTES_BU0"});
    return r;
  }

  // Starting from the database's current password, to password/algorithm.
  void ChangeTo(const std::string& password, int algorithm) {
    TContentRecrypter r = Recrypter();
    ASSERT_TRUE(r.ChangePassword(password, algorithm));
  }

  // The database is in the state of password/algorithm: the check value,
  // the TDB's sides, every value readable through this TDB and through a
  // fresh attachment keyed with the password, the update trigger active and
  // untouched by the re-encryption.
  void ExpectState(const std::string& password, int algorithm) {
    EXPECT_EQ(FDB->ReadFieldAsInt64("select PasswordHash from DBParams"), PasswordHash64(password));
    EXPECT_EQ(FDB->ReadFieldAsInteger("select CryptoAlg from DBParams"), password.empty() ? FDB->CryptoAlg() : algorithm);
    EXPECT_EQ(FDB->Password(), password);
    EXPECT_EQ(FDB->HasReadCipher(), !password.empty());
    EXPECT_EQ(FDB->HasWriteCipher(), !password.empty());
    EXPECT_EQ(ReadContent(*FDB), FPlain);
    auto fresh = OpenEmbeddedDB(FFile);
    fresh->SetPassword(password, algorithm);
    EXPECT_EQ(ReadContent(*fresh), FPlain);
    // Stored bytes: the title of note 1 enciphered with the password.
    std::string title = ToAnsi("Note 1 \xC3\xBC");
    fresh->EncodeBuffer(title);
    EXPECT_EQ(fresh->ReadFieldAsString("select Title from Notes where idNote=1 /*$NoCr*/"), FromAnsi(title));
    EXPECT_EQ(FDB->ReadFieldAsInteger("select sum(Changes) from Notes"), 0);
    EXPECT_EQ(FDB->ReadFieldAsInteger(
                  "select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME='NOTES_BU0' /*$NoCr*/"),
              0);
  }

  TTempDir FDir;
  std::string FFile;
  std::unique_ptr<TDB> FDB;
  TContent FPlain;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TEST_F(RecryptTest, ToAnotherAlgorithmAndBackAndToNoPassword) {
  const std::pair<std::string, int> kSteps[] = {
      {"first \xC3\xA9", craRijndael_128}, {"second", craDES_Triple}, {"third", craBlowfish},
      {"first \xC3\xA9", craRijndael_128}, {"", craRijndael_128},     {"again", craSquare},
  };
  for (const auto& [password, algorithm] : kSteps) {
    SCOPED_TRACE("to \"" + password + "\" with " + std::to_string(algorithm));
    ChangeTo(password, algorithm);
    ExpectState(password, algorithm);
  }
  // The progress window showed the right line and closed.
  EXPECT_FALSE(FFront.WindowOpen);
  EXPECT_GT(FFront.Count("position"), 0);
  // The trigger works again after the change.
  FDB->ExecWriteSQL(1, "update Notes set Path='x' where idNote=1", false);
  EXPECT_EQ(FDB->ReadFieldAsInteger("select Changes from Notes where idNote=1"), 1);
}

TEST_F(RecryptTest, AnErrorAnywhereLeavesTheOldPasswordInForce) {
  ChangeTo("old", craTwofish_128);
  bool completed = false;
  for (int n = 1; !completed && n < 2000; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    TFaultInjection::FailAt(n);
    bool failed = false;
    try {
      completed = Recrypter().ChangePassword("new", craRijndael_256);
    } catch (const EDatabaseError&) {
      failed = true;
    }
    const bool fired = TFaultInjection::Fired();
    TFaultInjection::Disarm();
    EXPECT_EQ(failed, fired);
    if (FDB->ReadFieldAsInt64("select PasswordHash from DBParams") == PasswordHash64("new")) {
      // Only the re-activation of the triggers after the commit can fail
      // once the new password is stored; the database is whole under it.
      if (failed) Recrypter().SetUpdateTriggersActive(true);
      ExpectState("new", craRijndael_256);
      completed = true;
    } else {
      ExpectState("old", craTwofish_128);
    }
  }
  EXPECT_TRUE(completed);
}

TEST_F(RecryptTest, CancelAnywhereLeavesTheOldPasswordInForce) {
  ChangeTo("old", craRijndael_128);
  bool completed = false;
  int n = 1;
  for (; !completed && n < 2000; n += 7) {
    SCOPED_TRACE("cancel at event " + std::to_string(n));
    FFront.Clear();
    FFront.PressCancelAtEvent(n);
    completed = Recrypter().ChangePassword("", craRijndael_128);
    FFront.PressCancelAtEvent(0);
    if (completed) {
      ExpectState("", craRijndael_128);
    } else {
      ExpectState("old", craRijndael_128);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(n, 8);  // some runs were cancelled
}

TEST_F(RecryptTest, APasswordTheCodePageCannotHoldIsRefused) {
  ChangeTo("old", craRijndael_128);
  try {
    (void)Recrypter().ChangePassword("\xE5\xAF\x86\xE7\xA0\x81", craRijndael_128);  // two CJK characters
    FAIL() << "accepted";
  } catch (const EQELMError& e) {
    EXPECT_NE(std::string(e.what()).find("code page"), std::string::npos) << e.what();
  }
  ExpectState("old", craRijndael_128);
  EXPECT_EQ(FFront.Count("open"), 1);  // only the first change showed progress
}

}  // namespace
}  // namespace qelm
