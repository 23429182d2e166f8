/*
 * Tests TDB against an embedded database in a temporary directory, with a new file for each test
 * so tests share no data. The tests cover the pool of read statements and how slots are reused or
 * taken over, and what the single-value readers return when no row comes back. They also cover
 * which engine errors are retried, that no engine objects are left behind when a step fails
 * halfway, transactions, how values and text convert across the connection, scripts and batches,
 * commit notification, and closing and reopening. Faults come from TFaultInjection through static
 * calls, so its state outlives a single test unless TearDown disarms it.
 */
#include "db/tdb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/errors.h"
#include "db/dbfixture.h"
#include "db/dberrors.h"
#include "db/fault.h"
#include "db/fbservice.h"

namespace qelm {
namespace {
using test::NewDBWithRows;
using test::NewEmbeddedDB;
using test::TTempDir;

class TDBTest : public ::testing::Test {
 protected:
  // Disarms any fault still armed and puts the retry delay back to 3000 ms, so a fault or a short
  // delay set by one test never reaches the next.
  void TearDown() override {
    TFaultInjection::Disarm();
    TDB::IORetryDelayMs = 3000;
  }
  // Each test names its database files inside this directory through File().
  TTempDir FDir;
};

// Fills every read slot with an open cursor, then asks for one more statement. Each text differs
// only in its bound (ID>=-10, ID>=-9, …), and every bound admits all rows, so each cursor's first
// row is ID 1.
TEST_F(TDBTest, NinthOpenReadStatementClosesTheLeastRecentlyUsed) {
  auto db = NewDBWithRows(FDir.File("pool.qelm"), 3);
  std::vector<TSQL*> open;
  for (int i = 0; i < TDB::kReadPoolSize; ++i) {
    // Distinct texts so that no slot is shared.
    TSQL& q = db->ExecReadSQL("select ID from T where ID>=" + std::to_string(i - 10) + " order by ID");
    ASSERT_FALSE(q.Eof());
    open.push_back(&q);
  }
  TSQL& ninth = db->ExecReadSQL("select NAME from T order by ID");
  EXPECT_EQ(ninth.Fields(0).AsString(), "row1");
  // The first one opened was the least recently used: it gave up its slot
  // and its result set.
  EXPECT_EQ(&ninth, open[0]);
  for (int i = 1; i < TDB::kReadPoolSize; ++i) {
    // The other cursors must still be open on their first row after the ninth statement took a
    // slot.
    EXPECT_TRUE(open[i]->Open()) << i;
    EXPECT_EQ(open[i]->Fields(0).AsInt64(), 1);
  }
  for (TSQL* q : open) q->Close();
}

// The pool is keyed by statement text, so the same text returns the same object. A trailing space
// gives a different object. Write statements are reused within transaction 1 in the same way.
TEST_F(TDBTest, ReadStatementsAreReusedByExactText) {
  auto db = NewDBWithRows(FDir.File("reuse.qelm"), 1);
  TSQL& a = db->PrepareReadSQL("select NAME from T where ID=:P0");
  TSQL& b = db->PrepareReadSQL("select NAME from T where ID=:P0");
  EXPECT_EQ(&a, &b);
  // Only the pool's copy is trimmed: the caller's text must match exactly.
  TSQL& c = db->PrepareReadSQL("select NAME from T where ID=:P0 ");
  EXPECT_NE(&a, &c);
  db->StartTransaction(1);
  TSQL& w1 = db->PrepareWriteSQL(1, "update T set NAME=:P0 where ID=:P1");
  TSQL& w2 = db->PrepareWriteSQL(1, "update T set NAME=:P0 where ID=:P1");
  EXPECT_EQ(&w1, &w2);
}

// A missing row is reported differently depending on whether the call has a parameter. Without
// one, the integer readers give 0 and the string reader gives "". With one, the integer readers
// give -1, while the date reader gives 0.
TEST_F(TDBTest, SingleValueReadersTellNoRowApart) {
  auto db = NewDBWithRows(FDir.File("readers.qelm"), 2);
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T where ID=2"), 2);
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T where ID=99"), 0);
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T where ID=:P0", 2), 2);
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T where ID=:P0", 99), -1);
  EXPECT_EQ(db->ReadFieldAsInt64("select ID from T where ID=:P0", 99), -1);
  EXPECT_EQ(db->ReadFieldAsInt64("select ID from T where ID=99"), 0);
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=:P0", 1), "row1");
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=99"), "");
  EXPECT_EQ(db->ReadFieldAsDateTime("select STAMP from T where ID=:P0", 99), 0);
  // Every reader closed its statement: a ninth reader still finds a free slot
  // without stealing anything.
  for (int i = 0; i < 20; ++i) db->ReadFieldAsInteger("select ID from T where ID=" + std::to_string(i));
}

// The engine's I/O errors are told by their code, whatever their text says
// (it depends on the engine's language).
TEST_F(TDBTest, OnlyTheEnginesIOErrorsAreRetried) {
  auto db = NewDBWithRows(FDir.File("retry.qelm"), 1);
  // A short delay keeps the retries in this test fast; TearDown restores it.
  TDB::IORetryDelayMs = 10;
  // Arms a failure on execute with a German message and the I/O status code. The read still
  // returns 1 because the code alone marks the error as one to retry.
  TFaultInjection::FailAt(1, fkExecute, "E/S-Fehler beim Lesen der Datei \"x\"", {kGdsIOError});
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T"), 1);
  EXPECT_TRUE(TFaultInjection::Fired());
  EXPECT_EQ(TFaultInjection::Count(), 2);  // the failure and its retry

  // A failure while preparing, carrying both the I/O code and the open-error code, is retried as
  // well.
  TFaultInjection::FailAt(1, fkPrepare, "I/O error during \"open\" operation", {kGdsIOError, kGdsIOOpenError});
  EXPECT_EQ(db->ReadFieldAsInteger("select ID+1 from T"), 2);

  // The English text alone is no I/O error.
  TFaultInjection::FailAt(1, fkExecute, "I/O error during \"read\" operation");
  EXPECT_THROW(db->ReadFieldAsInteger("select ID+2 from T"), EDatabaseError);
  // A lock conflict is not an I/O error, so it reaches the caller unretried.
  TFaultInjection::FailAt(1, fkExecute, "lock time-out", {kGdsLockConflict});
  EXPECT_THROW(db->ReadFieldAsInteger("select ID+3 from T"), EDatabaseError);

  // With a parameter the reader does not retry at all.
  TFaultInjection::FailAt(1, fkExecute, "I/O error during \"read\" operation", {kGdsIOError});
  EXPECT_THROW(db->ReadFieldAsInteger("select ID from T where ID=:P0", 1), EDatabaseError);
}

// Every Firebird object is owned from the moment it exists: a statement
// whose description cannot be read, or a failed start of a service, leaves
// no object behind, and a clean run gives back all it took.
TEST_F(TDBTest, FailuresHalfwayLeaveNoFirebirdObjectBehind) {
  auto db = NewDBWithRows(FDir.File("leak.qelm"), 3);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 3);
  // Taken after one read has run, so objects the database already holds (its attachment and pooled
  // statements) are part of the baseline.
  const long before = LiveFirebirdObjects();
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    // Each pass arms the metadata fault with a new first argument and reads a new statement text,
    // so the fault hits a statement the pool has not prepared yet.
    TFaultInjection::FailAt(n, fkMetadata, "description lost");
    EXPECT_THROW(db->ReadFieldAsInteger("select ID from T where ID=" + std::to_string(n)), EDatabaseError);
    EXPECT_TRUE(TFaultInjection::Fired());
    EXPECT_EQ(LiveFirebirdObjects(), before);
  }
  TFaultInjection::FailAt(1, fkService, "service lost");
  // A service manager with an empty server name and a fault on its start must throw and still free
  // whatever it had created.
  EXPECT_THROW(TServiceManager("", "SYSDBA", "x").Validate(FDir.File("leak.qelm"), voCheckDB), EDatabaseError);
  TFaultInjection::Disarm();
  EXPECT_EQ(LiveFirebirdObjects(), before);
  // The same statements prepare once the fault is gone.
  EXPECT_EQ(db->ReadFieldAsInteger("select ID from T where ID=2"), 2);
  db.reset();
  // Once the database object is destroyed, no engine object may remain anywhere in the process.
  EXPECT_EQ(LiveFirebirdObjects(), 0) << "a database that is gone still holds objects";
}

TEST_F(TDBTest, AFirstRowThatFailsLeavesNoCursorBehind) {
  auto db = NewDBWithRows(FDir.File("fetchfail.qelm"), 2);
  // The conversion fails while the first row is fetched, after the cursor
  // was opened.
  const std::string sql = "select cast(NAME as integer) from T";
  TSQL& q = db->PrepareReadSQL(sql);
  EXPECT_THROW(q.ExecQuery(), EDatabaseError);
  // After the throw the statement reports itself closed and at Eof, so a caller never sees a
  // half-open cursor.
  EXPECT_FALSE(q.Open());
  EXPECT_TRUE(q.Eof());
  // A reader that fails the same way gives its slot back as well.
  EXPECT_THROW(db->ReadFieldAsInteger(sql), EDatabaseError);
  // The reader's failure returned its slot: asking for the same text yields the same object.
  EXPECT_EQ(&db->PrepareReadSQL(sql), &q);
}

TEST_F(TDBTest, StartTransactionDiscardsLeftoverWork) {
  auto db = NewDBWithRows(FDir.File("leftover.qelm"), 0);
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "insert into T (ID,NAME) values(:P0,:P1)");
  q.Params(0).SetInt64(1);
  q.Params(1).SetString("interrupted");
  // The third argument of ExecWriteSQL decides the outcome. With true, the insert of 'next' stays
  // in the open transaction and is committed below. With false, other tests show that the call
  // commits by itself.
  q.ExecQuery();
  // The step stops here without a commit; the next step starts over.
  db->StartTransaction(1);
  db->ExecWriteSQL(1, "insert into T (ID,NAME) values(2,'next')", true);
  db->CommitTransaction(1);
  // One row, not two: the second StartTransaction rolled back the uncommitted insert of ID 1.
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 1);
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T"), "next");
}

TEST_F(TDBTest, TextCrossesTheConnectionInTheCodePage) {
  auto db = NewDBWithRows(FDir.File("text.qelm"), 0);
  // "Grüße €" is 11 bytes in UTF-8 but 7 characters.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";  // "Grüße €"
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "insert into T (ID,NAME,MEMO) values(:P0,:P1,:P2)");
  q.Params(0).SetInt64(1);
  q.Params(1).SetString(text);
  q.Params(2).SetString(text);
  q.ExecQuery();
  db->CommitTransaction(1);
  TSQL& r = db->ExecReadSQL("select NAME,MEMO,char_length(NAME) from T");
  EXPECT_EQ(r.Fields(0).AsString(), text);
  // Raw bytes show the stored form, a single-byte code page in which ü is 0xFC, ß is 0xDF and € is
  // 0x80. AsString converts these back to UTF-8.
  EXPECT_EQ(r.Fields(0).AsBytes(), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(r.Fields(1).AsString(), text);
  EXPECT_EQ(r.Fields(2).AsInteger(), 7);  // one byte per character
  r.Close();
}

TEST_F(TDBTest, ValuesOfEveryKindRoundTrip) {
  auto db = NewEmbeddedDB(FDir.File("kinds.qelm"));
  db->ExecSQLStrings(1,
                     "create table K (I SMALLINT, L INTEGER, B BIGINT, D DOUBLE PRECISION, N NUMERIC(15,2), "
                     "TS TIMESTAMP, DT DATE, TM TIME, C CHAR(5), V VARCHAR(10))",
                     false, false);
  const TDateTime stamp = EncodeDateTime(2024, 2, 29, 13, 45, 30, 250);
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "insert into K values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
  q.Params(0).SetInteger(-7);
  q.Params(1).SetInteger(123456);
  // -2^62 needs more than 32 bits, so this checks that BIGINT keeps all 64.
  q.Params(2).SetInt64(-(int64_t{1} << 62));
  q.Params(3).SetDouble(2.5);
  // The double goes into NUMERIC(15,2) and reads back as exact text "1234.56".
  q.Params(4).SetDouble(1234.56);
  q.Params(5).SetDateTime(stamp);
  // The same timestamp goes into DATE and TIME. DATE keeps only the day and TIME only the part
  // after midnight, which the checks below compare against.
  q.Params(6).SetDateTime(stamp);
  q.Params(7).SetDateTime(stamp);
  q.Params(8).SetString("ab");
  q.Params(9).SetNull();
  q.ExecQuery();
  db->CommitTransaction(1);
  TSQL& r = db->ExecReadSQL("select I,L,B,D,N,TS,DT,TM,C,V from K");
  EXPECT_EQ(r.Fields(0).AsInteger(), -7);
  EXPECT_EQ(r.Fields(1).AsInteger(), 123456);
  EXPECT_EQ(r.Fields(2).AsInt64(), -(int64_t{1} << 62));
  EXPECT_EQ(r.Fields(3).AsDouble(), 2.5);
  EXPECT_EQ(r.Fields(4).AsString(), "1234.56");
  EXPECT_NEAR(r.Fields(5).AsDateTime(), stamp, 1e-9);
  EXPECT_EQ(r.Fields(6).AsDateTime(), EncodeDate(2024, 2, 29));
  // The TIME column reads back as a fraction of a day: 13:45:30.250 is the stamp minus its date.
  EXPECT_NEAR(r.Fields(7).AsDateTime(), stamp - EncodeDate(2024, 2, 29), 1e-9);
  // CHAR(5) pads "ab" with three spaces.
  EXPECT_EQ(r.Fields(8).AsString(), "ab   ");
  EXPECT_TRUE(r.Fields(9).IsNull());
  // NULL reads back as an empty string.
  EXPECT_EQ(r.Fields(9).AsString(), "");
  r.Close();
  // Before 1899-12-30 the days count backwards but the time forwards.
  db->ExecWriteSQL(1, "update K set TS='1850-06-15 06:00:00'", false);
  TDateTime old = db->ReadFieldAsDateTime("select TS from K");
  int y, m, d, h, mi, s, ms;
  DecodeDate(old, y, m, d);
  DecodeTime(old, h, mi, s, ms);
  // Packs the date into one number so a single check covers year, month and day: 1850, 6, 15 gives
  // 18500615.
  EXPECT_EQ(y * 10000 + m * 100 + d, 18500615);
  EXPECT_EQ(h, 6);
  db->StartTransaction(1);
  TSQL& u = db->PrepareWriteSQL(1, "update K set TS=:P0");
  u.Params(0).SetDateTime(old);
  u.ExecQuery();
  db->CommitTransaction(1);
  // Writing the decoded value back and reading it again must give the identical number, so the
  // conversion is exact in both directions for dates before the epoch.
  EXPECT_EQ(db->ReadFieldAsDateTime("select TS from K"), old);
}

TEST_F(TDBTest, OverlongTextIsRefusedNotCut) {
  auto db = NewDBWithRows(FDir.File("overlong.qelm"), 0);
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "insert into T (ID,NAME) values(:P0,:P1)");
  // Lengths the 2-byte length of a text value cannot carry; 65540 used to
  // arrive as 4 bytes and be stored.
  for (size_t n : {size_t{65536}, size_t{65540}, size_t{200000}}) {
    // The ID equals the length, so any refused value that was stored anyway could be told apart.
    q.Params(0).SetInt64(static_cast<int64_t>(n));
    q.Params(1).SetString(std::string(n, 'a'));
    EXPECT_THROW(q.ExecQuery(), EDatabaseError) << n;
  }
  // The statement still works for a value that fits.
  q.Params(0).SetInt64(1);
  q.Params(1).SetString("fits");
  q.ExecQuery();
  db->CommitTransaction(1);
  // A count of 1 shows that none of the three refused values left a row.
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 1);
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=:P0", 1), "fits");
}

TEST_F(TDBTest, MegabyteBlobRoundTrip) {
  auto db = NewDBWithRows(FDir.File("blob.qelm"), 1);
  // One MiB of bytes from a fixed seed, covering every byte value including zero, so the blob must
  // carry binary data unchanged.
  std::string data(1 << 20, '\0');
  std::mt19937 rng(42);
  for (char& c : data) c = static_cast<char>(rng());
  db->StartTransaction(1);
  TSQL& q = db->PrepareWriteSQL(1, "update T set DATA=:P0 where ID=:P1");
  q.Params(0).SetBlob(data);
  q.Params(1).SetInt64(1);
  q.ExecQuery();
  EXPECT_EQ(q.RowsAffected(), 1);
  db->CommitTransaction(1);
  TSQL& r = db->ExecReadSQL("select DATA from T");
  EXPECT_EQ(r.Fields(0).AsBlob(), data);
  r.Close();
  // An empty blob is stored as NULL.
  db->StartTransaction(1);
  TSQL& e = db->PrepareWriteSQL(1, "update T set DATA=:P0 where ID=:P1");
  e.Params(0).SetBlob("");
  e.Params(1).SetInt64(1);
  e.ExecQuery();
  db->CommitTransaction(1);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T where DATA is null"), 1);
}

// SET TERM switches the separator to ^ for the trigger body, so the semicolons inside it do not
// split the statement. 'x:y' checks that a colon inside a string literal is not taken as a
// parameter.
TEST_F(TDBTest, ScriptsSwitchTerminatorsForTriggerBodies) {
  auto db = NewDBWithRows(FDir.File("script.qelm"), 0);
  db->ExecSQLStrings(1,
                     "create table LOG (ID BIGINT, WHAT VARCHAR(20));\n"
                     "SET TERM ^ ;\n"
                     "create trigger T_AI0 for T after insert as\n"
                     "declare variable n integer;\n"
                     "begin\n"
                     "  n = 1;\n"
                     "  insert into LOG (ID, WHAT) values (new.ID, 'inserted');\n"
                     "end^\n"
                     "SET TERM ; ^\n"
                     "COMMIT;\n"
                     "insert into T (ID, NAME) values (5, 'x:y');\n",
                     false, false);
  EXPECT_EQ(db->ReadFieldAsString("select WHAT from LOG where ID=5"), "inserted");
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=5"), "x:y");
}

TEST_F(TDBTest, AnEmptyPieceStopsTheScript) {
  auto db = NewDBWithRows(FDir.File("stop.qelm"), 0);
  // The ";;" makes an empty piece, so the second insert never runs.
  db->ExecSQLStrings(1, "insert into T (ID) values (1);;insert into T (ID) values (2);", false, false);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 1);
}

TEST_F(TDBTest, ScriptErrorsPropagateOrAreSkipped) {
  auto db = NewDBWithRows(FDir.File("errors.qelm"), 0);
  const char* script = "insert into T (ID) values (1);insert into NOSUCH values (1);insert into T (ID) values (2)";
  EXPECT_THROW(db->ExecSQLStrings(1, script, false, false), EDatabaseError);
  // With errors ignored, the insert into NOSUCH is skipped and the script goes on. The count is 2,
  // not 3, so the insert from the run that threw was not kept.
  db->ExecSQLStrings(1, script, false, true);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 2);
}

TEST_F(TDBTest, DropViewScriptsReleaseEveryPreparedStatement) {
  auto db = NewDBWithRows(FDir.File("view.qelm"), 2);
  db->ExecSQLStrings(1, "create view TV as select ID from T", false, false);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from TV"), 2);
  db->StartTransaction(1);
  // Leaves a prepared write statement that depends on TV. The script below must still drop TV and
  // create it again.
  db->PrepareWriteSQL(1, "update T set NAME='a' where ID in (select ID from TV)");
  db->CommitTransaction(1);
  db->ExecSQLStrings(1, "DROP VIEW TV;COMMIT;create view TV as select ID from T where ID=1", false, false);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from TV"), 1);
}

TEST_F(TDBTest, BatchBindsEachValueToEveryParameter) {
  auto db = NewDBWithRows(FDir.File("batch.qelm"), 5);
  // The list is split at commas and the statement runs once per value. Deleting IDs 1, 3 and 5
  // from five rows leaves 2 and 4.
  db->ExecSQLBatch(1, "delete from T where ID=:P0", "1,3,5", false);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 2);
  // The quoted value "a,b" stays one value and is bound to both :P0. Pass one renames row2 to
  // "a,b". Pass two, with row4, matches row4 only by its own name and so leaves it as it was.
  db->ExecSQLBatch(1, "update T set NAME=:P0 where NAME=:P0 or NAME='row2'", "\"a,b\",row4", false);
  EXPECT_EQ(db->ReadFieldAsString("select NAME from T where ID=2"), "a,b");
  // "x" is not a number, so the batch throws.
  EXPECT_THROW(db->ExecSQLBatch(1, "delete from T where ID=:P0", "2,x", false), EDatabaseError);
  // A number beyond 64 bits is refused, not taken as the largest one.
  db->ExecSQLBatch(1, "insert into T (ID,NAME) values(:P0,'max')", "9223372036854775807", false);
  EXPECT_THROW(db->ExecSQLBatch(1, "delete from T where ID=:P0", "99999999999999999999", false), EDatabaseError);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T where NAME='max'"), 1);
}

TEST_F(TDBTest, InjectedCommitFailureLeavesNothingBehind) {
  auto db = NewDBWithRows(FDir.File("fault.qelm"), 0);
  // Arms a failure on the next commit.
  TFaultInjection::FailAt(1, fkCommit);
  EXPECT_THROW(db->ExecWriteSQL(1, "insert into T (ID) values (1)", false), EDatabaseError);
  // The failed commit leaves transaction 1 open rather than ending it.
  EXPECT_TRUE(db->InTransaction(1));
  db->StartTransaction(1);  // the next step discards the half-done one
  db->CommitTransaction(1);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 0);
}

TEST_F(TDBTest, CommitNotifiesTheOwner) {
  auto db = NewDBWithRows(FDir.File("notify.qelm"), 0);
  int commits = 0;
  db->SetOnCommitTransaction([&](TDB&) { ++commits; });
  // Both a self-committing ExecWriteSQL and a script commit once each, so the callback runs twice.
  db->ExecWriteSQL(1, "insert into T (ID) values (1)", false);
  db->ExecSQLStrings(1, "insert into T (ID) values (2)", false, false);
  EXPECT_EQ(commits, 2);
}

TEST_F(TDBTest, ReopenAfterCloseDataBaseReusesThePools) {
  auto db = NewDBWithRows(FDir.File("reopen.qelm"), 3);
  TSQL& before = db->PrepareReadSQL("select count(*) from T");
  db->CloseDataBase();
  EXPECT_FALSE(db->Connected());
  db->OpenDataBase();
  TSQL& after = db->PrepareReadSQL("select count(*) from T");
  // CloseDataBase keeps the pool's objects, so after OpenDataBase the same text returns the same
  // statement object.
  EXPECT_EQ(&before, &after);
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from T"), 3);
}

TEST_F(TDBTest, CloseAfterTheLocalFileVanishedLetsTheObjectOpenAgain) {
  // Creates two files with 2 and 3 rows and releases them, so each can be attached again below.
  NewDBWithRows(FDir.File("vanish.qelm"), 2).reset();
  NewDBWithRows(FDir.File("next.qelm"), 3).reset();
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(FDir.File("vanish.qelm"));
  // Committed at once, so ID 77 must remain in the file.
  db.ExecWriteSQL(1, "insert into T (ID) values (77)", false);
  db.StartTransaction(1);
  // Left uncommitted while the file loses its name and Close runs.
  db.ExecWriteSQL(1, "insert into T (ID) values (78)", true);
  // The file leaves its name while attached; a second name keeps it
  // reachable for the check below.
  std::filesystem::create_hard_link(FDir.File("vanish.qelm"), FDir.File("kept.qelm"));
  std::filesystem::remove(FDir.File("vanish.qelm"));
  db.Close();
  EXPECT_FALSE(db.Connected());
  // The same object must be able to attach to another file after closing one that has vanished.
  db.Open(FDir.File("next.qelm"));
  EXPECT_EQ(db.ReadFieldAsInteger("select count(*) from T"), 3);
  db.Close();
  // The work that was not committed did not survive.
  auto kept = test::OpenEmbeddedDB(FDir.File("kept.qelm"));
  EXPECT_EQ(kept->ReadFieldAsInteger("select max(ID) from T"), 77);
}

}  // namespace
}  // namespace qelm
