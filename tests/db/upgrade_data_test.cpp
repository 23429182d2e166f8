// The row conversions of the schema upgrade, each on small tables that hold
// just the columns it reads and writes.
#include "db/upgrade_data.h"

#include <gtest/gtest.h>

#include <map>

#include "support/scopedenv.h"
#include "base/localtime.h"
#include "base/random.h"
#include "db/dbfixture.h"

namespace qelm {
namespace {
using test::NewEmbeddedDB;
using test::TTempDir;

// A field record of the contact format: 8 hex digits id, 4 hex digits
// length, the value.
std::string Record(int id, const std::string& value) {
  // The header is 12 characters plus the terminating NUL, so 16 bytes leave room; id and byte
  // length are written in upper-case hex.
  char head[16];
  // For example Record(99, "a<b") gives "00000063" + "0003" + "a<b": 99 is 0x63, and the length
  // counts bytes, so a two-byte UTF-8 letter adds 2.
  std::snprintf(head, sizeof head, "%08X%04X", id, static_cast<unsigned>(value.size()));
  return head + value;
}

// Only '<' and '>' become entities and '&' is left alone, so a text that already holds "&lt;" is
// not escaped a second time; the bytes of UTF-8 letters pass through unchanged.
TEST(UpgradeTextTest, EscapeTagChars) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"plain & simple", "plain & simple"},
               {"a<b", "a&lt;b"},
               {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
               {"x > y >= z", "x &gt; y &gt;= z"},
               {"&lt; stays", "&lt; stays"},
               {"K\xC3\xA4se <1>", "K\xC3\xA4se &lt;1&gt;"}};
  // Streaming the input names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(EscapeTagChars(c.in), c.out) << c.in;
}

// The cases use field id 99 as the notes record. The function rewrites its buffer in place and
// returns whether anything changed; when the header is not hex or the stated length runs past the
// end, the buffer stays as it was and false comes back.
TEST(UpgradeTextTest, EscapeNotesRecordRewritesTheFirstNotesRecordOnly) {
  // A record of another field that holds '<' and '>', to show that only the notes value is
  // escaped.
  const std::string name = Record(1, "Ann <Boss>");
  struct {
    const char* name;
    std::string in;
    bool changed;
    std::string out;
  } cases[] = {
      {"notes alone", Record(99, "a<b"), true, Record(99, "a&lt;b")},
      {"notes after another field, which stays", name + Record(99, "<i>"), true, name + Record(99, "&lt;i&gt;")},
      {"only the first notes record", Record(99, "<") + Record(99, ">"), true, Record(99, "&lt;") + Record(99, ">")},
      {"UTF-8 length in bytes", Record(99, "\xC3\xA4<"), true, Record(99, "\xC3\xA4&lt;")},
      {"length across a digit boundary", Record(99, std::string(12, '<')), true,
       Record(99, [] {
         // Twelve '<' are 12 bytes (length 000C) and escape to 48 bytes (length 0030), so the
         // rewritten header uses one more significant hex digit than before.
         std::string s;
         for (int i = 0; i < 12; ++i) s += "&lt;";
         return s;
       }())},
      {"lower-case hex digits are read", "00000063000a<123456789", true, Record(99, "&lt;123456789")},
      {"nothing to escape", Record(99, "plain") + name, false, Record(99, "plain") + name},
      {"no notes field", name, false, name},
      {"empty", "", false, ""},
      {"length beyond the end", "000000630010<x", false, "000000630010<x"},
      {"not hex", "0000006Z0001<", false, "0000006Z0001<"},
  };
  // Each case works on a copy, since the function changes its argument.
  for (auto& c : cases) {
    std::string data = c.in;
    // Both the flag and the resulting bytes are checked, so a call that reports no change must
    // also leave the data untouched.
    EXPECT_EQ(EscapeNotesRecord(data), c.changed) << c.name;
    EXPECT_EQ(data, c.out) << c.name;
  }
}

// Each test gets its own temporary folder, and MakeDB builds an embedded database there holding
// only the tables the step under test reads and writes.
class UpgradeDataTest : public ::testing::Test {
 protected:
  std::unique_ptr<TDB> MakeDB(const std::string& tables) {
    auto db = NewEmbeddedDB(FDir.File("data.qelm"));
    // The scripts commit their create statements before the inserts that follow them in the same
    // script.
    db->ExecSQLStrings(1, tables, false, false);
    return db;
  }
  TTempDir FDir;
};

// Rows 1, 2 and 4 have a tag character in title or text, rows 3 and 5 have none; contacts 6 and 7
// and group 8 carry FieldsData records, one of them with a name record beside the notes.
TEST_F(UpgradeDataTest, EscapeItemTextsRewritesOnlyChangedRows) {
  auto db = MakeDB(
      "create table Tasks (idTask BIGINT, Title VARCHAR(500), Text VARCHAR(2000));"
      "create table ToDos (idToDo BIGINT, Title VARCHAR(500), Text VARCHAR(2000));"
      "create table Contacts (idContact BIGINT, FieldsData VARCHAR(3000));"
      "create table Groups (idContact BIGINT, FieldsData VARCHAR(3000));COMMIT;"
      "insert into Tasks values (1, 'a<b', 'plain');"
      "insert into Tasks values (2, 'plain', 'x>y');"
      "insert into Tasks values (3, 'plain', NULL);"
      "insert into ToDos values (4, '<todo>', NULL);"
      "insert into ToDos values (5, 'same', 'same');");
  // FieldsData rows are bound as parameters on transaction 1 and committed before the step runs,
  // so the step reads them as stored data.
  db->StartTransaction(1);
  for (auto [table, id, data] : {std::tuple{"Contacts", 6, Record(1, "<name>") + Record(99, "1<2")},
                                 std::tuple{"Contacts", 7, Record(99, "fine")},
                                 std::tuple{"Groups", 8, Record(99, "<group>")}}) {
    TSQL& q = db->PrepareWriteSQL(1, std::string("insert into ") + table + " values(:P0,:P1)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetBytes(data);
    q.ExecQuery();
  }
  db->CommitTransaction(1);

  EscapeItemTexts(*db);

  // Both item tables go into one map keyed by id; coalesce turns NULL into '~' so a NULL can be
  // told from an empty string.
  std::map<int64_t, std::string> rows;
  for (const char* sql : {"select idTask,coalesce(Title,'~'),coalesce(Text,'~') from Tasks",
                          "select idToDo,coalesce(Title,'~'),coalesce(Text,'~') from ToDos"}) {
    for (TSQL& q = db->ExecReadSQL(sql); !q.Eof(); q.Next()) {
      rows[q.Fields(0).AsInt64()] = q.Fields(1).AsBytes() + "|" + q.Fields(2).AsBytes();
    }
    db->ExecReadSQL(sql).Close();
  }
  EXPECT_EQ(rows[1], "a&lt;b|plain");
  EXPECT_EQ(rows[2], "plain|x&gt;y");
  // Row 3 needs no escaping, so it is not rewritten and its NULL text stays NULL.
  EXPECT_EQ(rows[3], "plain|~");
  // A rewritten row gets both columns written; a missing text becomes empty.
  EXPECT_EQ(rows[4], "&lt;todo&gt;|");
  EXPECT_EQ(rows[5], "same|same");
  // In contact 6 the name record keeps its '<name>', while the notes record is escaped and its
  // header length grows from 3 to 6.
  EXPECT_EQ(db->ReadFieldAsString("select FieldsData from Contacts where idContact=6"),
            Record(1, "<name>") + Record(99, "1&lt;2"));
  // Contact 7 has nothing to escape and comes back byte for byte.
  EXPECT_EQ(db->ReadFieldAsString("select FieldsData from Contacts where idContact=7"), Record(99, "fine"));
  EXPECT_EQ(db->ReadFieldAsString("select FieldsData from Groups where idContact=8"), Record(99, "&lt;group&gt;"));
}

// A value that the escaping would make longer than its column keeps its old
// form: writing it would fail the step and leave the database unopenable.
TEST_F(UpgradeDataTest, EscapeItemTextsLeavesValuesThatWouldNoLongerFit) {
  // The columns are narrow: Title holds 10 characters and FieldsData 20, so some escaped values
  // fit and some do not.
  auto db = MakeDB(
      "create table Tasks (idTask BIGINT, Title VARCHAR(10), Text VARCHAR(2000));"
      "create table ToDos (idToDo BIGINT, Title VARCHAR(10), Text VARCHAR(2000));"
      "create table Contacts (idContact BIGINT, FieldsData VARCHAR(20));"
      "create table Groups (idContact BIGINT, FieldsData VARCHAR(20));COMMIT;"
      "insert into Tasks values (1, '12345678<>', 'x<y');"
      "insert into ToDos values (2, 'a<b', '1<2');"
      "insert into Groups values (3, '0000006300031<2');");
  const std::string full = Record(99, "1234567<");  // 20 bytes: the column is full
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "insert into Contacts values(4,:P0)");
  // Escaping its one '<' would add 3 bytes and make 23, past the 20 of the column, so this value
  // must stay as inserted.
  q.Params(0).SetBytes(full);
  q.ExecQuery();
  db->CommitTransaction(1);

  // The step must not fail on a value that no longer fits; it skips that value and goes on with
  // the rest.
  ASSERT_NO_THROW(EscapeItemTexts(*db));

  // Fit is judged per value: the 10-character task title would become 16 and stays, while the text
  // of the same row is escaped.
  EXPECT_EQ(db->ReadFieldAsString("select Title||'|'||Text from Tasks"), "12345678<>|x&lt;y");
  // 'a<b' becomes 6 characters, within the title width of 10.
  EXPECT_EQ(db->ReadFieldAsString("select Title||'|'||Text from ToDos"), "a&lt;b|1&lt;2");
  EXPECT_EQ(db->ReadFieldAsString("select FieldsData from Contacts"), full);
  // The group record is 15 bytes and escapes to 18, which fits the 20 of its column.
  EXPECT_EQ(db->ReadFieldAsString("select FieldsData from Groups"), Record(99, "1&lt;2"));
}

// With the zone set to Berlin, a local 9:30 in January is UTC+1 and becomes 8:30, and 9:30 in July
// is UTC+2 and becomes 7:30; a zero time and a NULL come back unchanged.
TEST_F(UpgradeDataTest, MessageTimesMoveToUTCAndZeroStays) {
  // TZ is set for this test so the local offsets are Berlin's whatever zone the machine has.
  test::TScopedEnv tz("TZ", "Europe/Berlin");
  auto db = MakeDB("create table Messages (idMessage BIGINT, Created TIMESTAMP, Sent TIMESTAMP, Received TIMESTAMP)");
  const TDateTime winter = EncodeDateTime(2020, 1, 10, 9, 30), summer = EncodeDateTime(2020, 7, 10, 9, 30);
  struct {
    int64_t id;
    std::optional<TDateTime> in[3];
    std::optional<TDateTime> out[3];
  } cases[] = {
      {1, {winter, summer, 0}, {EncodeDateTime(2020, 1, 10, 8, 30), EncodeDateTime(2020, 7, 10, 7, 30), 0}},
      {2, {0, 0, 0}, {0, 0, 0}},
      {3, {summer, std::nullopt, std::nullopt}, {EncodeDateTime(2020, 7, 10, 7, 30), std::nullopt, std::nullopt}},
  };
  db->StartTransaction(1);
  for (const auto& c : cases) {
    TSQL& q = db->PrepareWriteSQL(1, "insert into Messages values(:P0,:P1,:P2,:P3)");
    q.Params(0).SetInt64(c.id);
    for (int i = 0; i < 3; ++i) {
      // An empty optional is written as NULL, so the NULL cases really hold NULL rather than zero.
      if (c.in[i]) q.Params(i + 1).SetDateTime(*c.in[i]);
      else q.Params(i + 1).SetNull();
    }
    q.ExecQuery();
  }
  db->CommitTransaction(1);

  MessageTimesToUTC(*db);

  for (const auto& c : cases) {
    // Each message is read back on its own with its id bound, and each column is compared with its
    // expected time or with NULL.
    TSQL& q = db->PrepareReadSQL("select Created,Sent,Received from Messages where idMessage=:P0");
    q.Params(0).SetInt64(c.id);
    q.ExecQuery();
    for (int i = 0; i < 3; ++i) {
      if (!c.out[i]) {
        EXPECT_TRUE(q.Fields(i).IsNull()) << c.id << " column " << i;
      } else {
        // Times are compared as ISO text so a mismatch shows readable dates.
        EXPECT_EQ(FormatDateTimeISO(q.Fields(i).AsDateTime()), FormatDateTimeISO(*c.out[i]))
            << c.id << " column " << i;
      }
    }
    q.Close();
  }
}

// A row whose VARCHAR head is NULL or empty gets its whole text split: characters up to the
// column's width go into the head, the rest into the blob, or NULL when nothing is left; a row
// with a non-empty head is left alone.
TEST_F(UpgradeDataTest, SplitBlobTextsMovesTheHeadIntoTheVarcharColumn) {
  auto db = MakeDB(
      "create table Contacts (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Groups (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table NoteTabs (idNoteTab BIGINT, Text VARCHAR(4000), Text2 BLOB SUB_TYPE 1);"
      "create table PassEntries (idPassEntry BIGINT, FieldsData VARCHAR(2000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Tasks (idTask BIGINT, Text VARCHAR(2000), Text2 BLOB SUB_TYPE 1);"
      "create table ToDos (idToDo BIGINT, Text VARCHAR(3000), Text2 BLOB SUB_TYPE 1);"
      "create table Attachments (idAttachment BIGINT, FileName VARCHAR(400))");
  // text(n) is n letters cycling a to z, so any wrong cut position shows in the compared values.
  auto text = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  struct {
    const char* table;
    int64_t id;
    std::optional<std::string> head;
    std::string whole;
    std::string wantHead;
    std::string wantTail;  // "~": NULL
  } cases[] = {
      {"Contacts", 1, std::nullopt, text(3500), text(3000), text(3500).substr(3000)},
      {"Contacts", 2, std::nullopt, "short", "short", "~"},
      {"Contacts", 3, std::string("kept"), "other", "kept", "other"},  // already split: left alone
      {"Groups", 4, std::string(""), text(3001), text(3000), text(3001).substr(3000)},
      {"NoteTabs", 5, std::nullopt, text(4100), text(4000), text(4100).substr(4000)},
      {"PassEntries", 6, std::nullopt, text(2500), text(2000), text(2500).substr(2000)},
      // The task column is narrower than the 3000 characters of its day.
      {"Tasks", 7, std::nullopt, text(3500), text(2000), text(3500).substr(2000)},
      {"ToDos", 8, std::nullopt, text(3500), text(3000), text(3500).substr(3000)},
  };
  // Contacts, Groups and PassEntries keep their parts in FieldsData and FieldsData2, the other
  // tables in Text and Text2.
  auto columns = [](const std::string& table) {
    bool fields = table == "Contacts" || table == "Groups" || table == "PassEntries";
    return std::pair<std::string, std::string>{fields ? "FieldsData" : "Text", fields ? "FieldsData2" : "Text2"};
  };
  db->StartTransaction(1);
  for (const auto& c : cases) {
    TSQL& q = db->PrepareWriteSQL(1, std::string("insert into ") + c.table + " values(:P0,:P1,:P2)");
    q.Params(0).SetInt64(c.id);
    // A NULL head marks a row that has not been split yet.
    if (c.head) q.Params(1).SetBytes(*c.head);
    else q.Params(1).SetNull();
    // The whole text goes into the blob column.
    q.Params(2).SetBlob(c.whole);
    q.ExecQuery();
  }
  // The same name once with the single byte E4 and once in its two-byte UTF-8 form, plus an ASCII
  // name.
  const std::string latin1Name = "K\xE4se.txt", utf8Name = "K\xC3\xA4se.txt";
  for (auto [id, name] : {std::pair{1, latin1Name}, std::pair{2, utf8Name}, std::pair{3, std::string("plain.txt")}}) {
    TSQL& q = db->PrepareWriteSQL(1, "insert into Attachments values(:P0,:P1)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetBytes(name);
    q.ExecQuery();
  }
  db->CommitTransaction(1);

  SplitBlobTexts(*db);

  for (const auto& c : cases) {
    auto [head, tail] = columns(c.table);
    // The key column comes from the table: idContact for Contacts and Groups, otherwise the id
    // column named in that table's create statement.
    const std::string key = std::string(c.table) == "Contacts" || std::string(c.table) == "Groups"
                                ? "idContact"
                                : std::string("id") + (std::string(c.table) == "NoteTabs"      ? "NoteTab"
                                                       : std::string(c.table) == "PassEntries" ? "PassEntry"
                                                       : std::string(c.table) == "Tasks"       ? "Task"
                                                                                               : "ToDo");
    TSQL& q = db->ExecReadSQL("select " + head + "," + tail + " from " + c.table + " where " + key + "=" +
                              std::to_string(c.id));
    EXPECT_EQ(q.Fields(0).AsBytes(), c.wantHead) << c.table << " " << c.id;
    // A NULL blob is shown as '~' to match wantTail.
    EXPECT_EQ(q.Fields(1).IsNull() ? "~" : q.Fields(1).AsBlob(), c.wantTail) << c.table << " " << c.id;
    q.Close();
  }
  // Names in the 8-bit code page (windows-1252 by default) become UTF-8;
  // UTF-8 and ASCII names stay as they are.
  for (int id = 1; id <= 3; ++id) {
    TSQL& q = db->ExecReadSQL("select FileName from Attachments where idAttachment=" + std::to_string(id));
    // Ids 1 and 2 both end as the UTF-8 name; the ASCII name of id 3 stays.
    EXPECT_EQ(q.Fields(0).AsBytes(), id == 3 ? "plain.txt" : utf8Name) << id;
    q.Close();
  }
}

// An 8-bit name whose UTF-8 form would not fit the column stays as stored:
// writing it would fail the upgrade.
TEST_F(UpgradeDataTest, SplitBlobTextsLeavesAnAttachmentNameThatWouldNoLongerFit) {
  // Only Attachments holds rows here, and its FileName is 10 bytes wide.
  auto db = MakeDB(
      "create table Contacts (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Groups (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table NoteTabs (idNoteTab BIGINT, Text VARCHAR(4000), Text2 BLOB SUB_TYPE 1);"
      "create table PassEntries (idPassEntry BIGINT, FieldsData VARCHAR(2000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Tasks (idTask BIGINT, Text VARCHAR(3000), Text2 BLOB SUB_TYPE 1);"
      "create table ToDos (idToDo BIGINT, Text VARCHAR(3000), Text2 BLOB SUB_TYPE 1);"
      "create table Attachments (idAttachment BIGINT, FileName VARCHAR(10))");
  const std::string fits = "K\xE4se.txt", tooLong = "\xE4\xF6\xFC\xE4\xF6\xFC.txt";  // 9 and 16 bytes as UTF-8
  db->StartTransaction(1);
  // Stored as 8 and 10 bytes: the first grows by one byte to 9 and fits, the second by six to 16,
  // past the 10 of the column.
  for (auto [id, name] : {std::pair{1, fits}, std::pair{2, tooLong}}) {
    TSQL& q = db->PrepareWriteSQL(1, "insert into Attachments values(:P0,:P1)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetBytes(name);
    q.ExecQuery();
  }
  db->CommitTransaction(1);

  // The step must not throw on the name that no longer fits.
  ASSERT_NO_THROW(SplitBlobTexts(*db));

  for (auto [id, want] : {std::pair{1, std::string("K\xC3\xA4se.txt")}, std::pair{2, tooLong}}) {
    TSQL& q = db->ExecReadSQL("select FileName from Attachments where idAttachment=" + std::to_string(id));
    EXPECT_EQ(q.Fields(0).AsBytes(), want) << id;
    q.Close();
  }
}

// With a content password every value is enciphered on its own: the split
// deciphers the whole text and enciphers each part.
TEST_F(UpgradeDataTest, SplitAndEscapeWorkOnEncipheredContent) {
  // Tasks has a Title here too, since the escape step runs on the same database after the split.
  auto db = MakeDB(
      "create table Contacts (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Groups (idContact BIGINT, FieldsData VARCHAR(3000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table NoteTabs (idNoteTab BIGINT, Text VARCHAR(4000), Text2 BLOB SUB_TYPE 1);"
      "create table PassEntries (idPassEntry BIGINT, FieldsData VARCHAR(2000), FieldsData2 BLOB SUB_TYPE 1);"
      "create table Tasks (idTask BIGINT, Title VARCHAR(500), Text VARCHAR(2000), Text2 BLOB SUB_TYPE 1);"
      "create table ToDos (idToDo BIGINT, Title VARCHAR(500), Text VARCHAR(3000), Text2 BLOB SUB_TYPE 1);"
      "create table Attachments (idAttachment BIGINT, FileName VARCHAR(400))");
  // Values written through this connection from here on are enciphered with the content password.
  db->SetPassword("s3cret", 1);
  std::string whole;
  // 2600 letters: the split leaves 2000 in Text, the column's width, and the remaining 600 in
  // Text2.
  for (int i = 0; i < 2600; ++i) whole += static_cast<char>('a' + i % 26);
  db->StartTransaction(1);
  // Text is left out of the insert, so its NULL marks the row as not yet split.
  TSQL& q = db->PrepareWriteSQL(1, "insert into Tasks (idTask,Title,Text2) values(1,:P0,:P1)");
  q.Params(0).SetBytes("a<b");
  q.Params(1).SetBlob(whole);
  q.ExecQuery();
  db->CommitTransaction(1);

  SplitBlobTexts(*db);
  // The escape runs after the split and still finds the '<' of the enciphered title.
  EscapeItemTexts(*db);
  TSQL& r = db->ExecReadSQL("select Title,Text,Text2 from Tasks");
  EXPECT_EQ(r.Fields(0).AsBytes(), "a&lt;b");
  EXPECT_EQ(r.Fields(1).AsBytes(), whole.substr(0, 2000));
  EXPECT_EQ(r.Fields(2).AsBlob(), whole.substr(2000));
  r.Close();
  TSQL& raw = db->ExecReadSQL("select Text from Tasks /*$NoCr*/");
  EXPECT_NE(raw.Fields(0).AsBytes(), whole.substr(0, 2000));  // stored enciphered
  raw.Close();
}

// Servers count as equal when owner, host, port, SSL and login all match, a NULL login matching a
// NULL one; the lowest id of each set stays, the others are deleted and accounts pointing at them
// move to it.
TEST_F(UpgradeDataTest, EqualSMTPServersAreMergedIntoTheFirst) {
  auto db = MakeDB(
      "create table MailSMTPServers (idServer INTEGER, idUser SMALLINT, Server VARCHAR(60), Port INTEGER, "
      "SSL SMALLINT, Login VARCHAR(1500));"
      "create table MailAccounts (idAccount INTEGER, idOutServer INTEGER);COMMIT;"
      "insert into MailSMTPServers values (10, 1, 'smtp.a', 25, 0, 'ann');"
      "insert into MailSMTPServers values (11, 1, 'smtp.a', 25, 0, 'ann');"   // same as 10
      "insert into MailSMTPServers values (12, 2, 'smtp.a', 25, 0, 'ann');"   // other owner
      "insert into MailSMTPServers values (13, 1, 'smtp.a', 587, 0, 'ann');"  // other port
      "insert into MailSMTPServers values (14, 1, 'smtp.a', 25, 1, 'ann');"   // SSL
      "insert into MailSMTPServers values (15, 1, 'smtp.a', 25, 0, 'bob');"   // other login
      "insert into MailSMTPServers values (16, 1, 'smtp.a', 25, 0, 'ann');"   // same as 10
      "insert into MailSMTPServers values (17, 1, 'smtp.a', 25, 0, NULL);"
      "insert into MailSMTPServers values (18, 1, 'smtp.a', 25, 0, NULL);"  // same as 17
      "insert into MailAccounts values (1, 11);"
      "insert into MailAccounts values (2, 16);"
      "insert into MailAccounts values (3, 12);"
      "insert into MailAccounts values (4, 18)");

  MergeSMTPServers(*db);

  std::string servers;
  // 11 and 16 merge into 10, 18 into 17; 12 to 15 each differ from 10 in one column and stay.
  for (TSQL& q = db->ExecReadSQL("select idServer from MailSMTPServers order by idServer"); !q.Eof(); q.Next()) {
    servers += q.Fields(0).AsString() + " ";
  }
  EXPECT_EQ(servers, "10 12 13 14 15 17 ");
  std::string accounts;
  for (TSQL& q = db->ExecReadSQL("select idOutServer from MailAccounts order by idAccount"); !q.Eof(); q.Next()) {
    accounts += q.Fields(0).AsString() + " ";
  }
  // Accounts 1 and 2 pointed at 11 and 16 and now point at 10; account 4 moved from 18 to 17, and
  // account 3 keeps 12.
  EXPECT_EQ(accounts, "10 10 12 17 ");
}

// Fields of type 7 are taken in id order; one starts a group and becomes its own parent, and each
// later one at most 4 above that head joins the group, otherwise it starts the next.
TEST_F(UpgradeDataTest, AddressFieldsAreGroupedUnderTheirHead) {
  auto db = MakeDB(
      "create table ContactFields (idField INTEGER, idParent INTEGER, FieldType SMALLINT);COMMIT;"
      "insert into ContactFields values (6, 0, 7);"
      "insert into ContactFields values (7, 0, 7);"
      "insert into ContactFields values (10, 0, 7);"  // 6 + 4: still in the group
      "insert into ContactFields values (11, 0, 7);"  // more than 4 above 6: a new group
      "insert into ContactFields values (15, 0, 7);"
      "insert into ContactFields values (16, 0, 7);"  // 11 + 5: a new group
      "insert into ContactFields values (12, 0, 1);"  // not an address field
      "insert into ContactFields values (200, 0, 7)");

  GroupAddressFields(*db);

  std::string parents;
  for (TSQL& q = db->ExecReadSQL("select idField,idParent from ContactFields order by idField"); !q.Eof(); q.Next()) {
    parents += q.Fields(0).AsString() + ":" + q.Fields(1).AsString() + " ";
  }
  // Traced: 6 heads a group that takes 7 and 10; 11 is 5 above 6 and heads the next, which takes
  // 15; 16 is 5 above 11 and starts another; 200 stands alone. Field 12 has another type, keeps
  // parent 0 and does not break the group of 11.
  EXPECT_EQ(parents, "6:6 7:6 10:6 11:11 12:0 15:11 16:16 200:200 ");
}

// Each case builds its own database from the same script; the case with a task linked to contact
// 77 should get a second, read-only calendar that such tasks move to.
TEST_F(UpgradeDataTest, FirstCalendars) {
  SeedIDs(42);
  const char* tables =
      "create table Calendars (idCalendar INTEGER, idAccount INTEGER, ReadAccess BIGINT, WriteAccess BIGINT, "
      "LastChanged TIMESTAMP, Color INTEGER, Name VARCHAR(100), ReadOnly SMALLINT);"
      "create table CalendarUserData (idCalendar INTEGER, Selected SMALLINT, CalendarIndex SMALLINT);"
      "create table Tasks (idTask BIGINT, idContact BIGINT, Calendar INTEGER);COMMIT;"
      "insert into Tasks values (1, 0, NULL);"
      "insert into Tasks values (2, NULL, NULL)";
  struct {
    const char* name;
    bool contactTask;
    int calendars;
  } cases[] = {{"tasks only", false, 1}, {"a birthday too", true, 2}};
  for (const auto& c : cases) {
    // A folder per case, since every case makes a file of the same name.
    TTempDir dir;
    auto db = NewEmbeddedDB(dir.File("cal.qelm"));
    db->ExecSQLStrings(1, tables, false, false);
    // Task 3 belongs to contact 77, unlike tasks 1 and 2, whose contact is 0 or NULL.
    if (c.contactTask) db->ExecSQLStrings(1, "insert into Tasks values (3, 77, NULL)", false, false);

    AddFirstCalendars(*db, "Calendar 1");

    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from Calendars"), c.calendars) << c.name;
    TSQL& q = db->ExecReadSQL(
        "select idCalendar,idAccount,ReadAccess,WriteAccess,Color,Name,ReadOnly from Calendars order by "
        "coalesce(ReadOnly,0)");
    const int64_t first = q.Fields(0).AsInt64();
    EXPECT_EQ(first >> 24, 17) << c.name;  // a calendar's kind in its id
    EXPECT_EQ(q.Fields(1).AsInteger(), 1);
    // It belongs to account 1, and access masks of -1 have all 64 bits set.
    EXPECT_EQ(q.Fields(2).AsInt64(), -1);
    EXPECT_EQ(q.Fields(3).AsInt64(), -1);
    EXPECT_EQ(q.Fields(4).AsInteger(), 536870911);
    EXPECT_EQ(q.Fields(5).AsString(), "Calendar 1");
    int64_t birthdays = 0;
    if (c.contactTask) {
      q.Next();
      birthdays = q.Fields(0).AsInt64();
      EXPECT_EQ(birthdays >> 24, 17);
      EXPECT_EQ(q.Fields(6).AsInteger(), 1);  // read-only, type birthdays
    }
    q.Close();
    // Every calendar made gets a CalendarUserData row with Selected=1.
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from CalendarUserData where Selected=1"), c.calendars);
    // Tasks with contact 0 and with NULL alike go to the first calendar; only a task with a
    // contact goes to the birthday calendar.
    EXPECT_EQ(db->ReadFieldAsInt64("select Calendar from Tasks where idTask=1"), first) << c.name;
    EXPECT_EQ(db->ReadFieldAsInt64("select Calendar from Tasks where idTask=2"), first) << c.name;
    if (c.contactTask) {
      EXPECT_EQ(db->ReadFieldAsInt64("select Calendar from Tasks where idTask=3"), birthdays);
    }
  }
}

// Users are inserted from 70 down to 1, so the bits must follow the ids, not the order of
// insertion; user 3 is inactive and gets none.
TEST_F(UpgradeDataTest, UserBitsInIdOrder) {
  auto db = MakeDB(
      "create table Users (idUser SMALLINT, UserActive SMALLINT, UserMask BIGINT, ReadAccessMask BIGINT, "
      "WriteAccessMask BIGINT)");
  std::string rows;
  for (int id = 70; id >= 1; --id) {
    rows += "insert into Users values (" + std::to_string(id) + "," + (id == 3 ? "0" : "1") + ",0,0,0);";
  }
  db->ExecSQLStrings(1, rows, false, false);

  GiveUserBits(*db);

  // The where clause also requires ReadAccessMask and WriteAccessMask to equal UserMask, so each
  // check covers all three masks.
  auto mask = [&](int id) {
    return db->ReadFieldAsInt64("select UserMask from Users where idUser=:P0 and UserMask=ReadAccessMask and "
                                "UserMask=WriteAccessMask",
                                id);
  };
  EXPECT_EQ(mask(1), 1);
  EXPECT_EQ(mask(2), 2);
  EXPECT_EQ(mask(3), 0);  // inactive: untouched
  // Active users get bits 0, 1, 2 and onward in id order, skipping user 3, so user n above 3 gets
  // bit n-2.
  EXPECT_EQ(mask(4), 4);  // the third active user
  // User 34 gets bit 32, beyond the range of a 32-bit int.
  EXPECT_EQ(mask(34), int64_t{1} << 32);
  // User 65 gets bit 63, the last; the value is built unsigned and cast to the signed column type.
  EXPECT_EQ(mask(65), static_cast<int64_t>(uint64_t{1} << 63));
  // User 66 would need a 65th bit, so its mask stays 0.
  EXPECT_EQ(mask(66), 0);  // no bit left
}

}  // namespace
}  // namespace qelm
