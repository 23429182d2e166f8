// TDB against the bare client API: 100,000 inserts of (BIGINT, VARCHAR(200),
// TIMESTAMP) in one transaction, then a full select of them.
#include <firebird/Interface.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <string>

#include "base/datetime.h"
#include "benchutil.h"
#include "db/fbclient.h"
#include "db/tdb.h"

using namespace qelm;
using Firebird::ThrowStatusWrapper;

namespace {

// Rows inserted, and then selected, by each side.
constexpr int kRows = 100000;
const char* kTable = "create table B (ID BIGINT NOT NULL, NAME VARCHAR(200), STAMP TIMESTAMP)";

// Names run from 34 to 38 characters, well within VARCHAR(200).
std::string NameOf(int i) { return "Item number " + std::to_string(i) + " with a typical title"; }

// Raw Firebird client for the same work: attaches in the constructor, detaches and disposes its
// status in the destructor.
struct TBare {
  Firebird::IMaster* Master = Firebird::fb_get_master_interface();
  // Built from Master, which must be declared first so that it is initialized first.
  ThrowStatusWrapper Status{Master->getStatus()};
  Firebird::IAttachment* Att = nullptr;

  explicit TBare(const std::string& file) {
    Firebird::IUtil* util = Master->getUtilInterface();
    // The connection parameters carry only the user name and a config selecting the embedded
    // Engine12 provider.
    Firebird::IXpbBuilder* dpb = util->getXpbBuilder(&Status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&Status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&Status, isc_dpb_config, "Providers=Engine12");
    Att = Master->getDispatcher()->attachDatabase(&Status, file.c_str(), dpb->getBufferLength(&Status),
                                                  dpb->getBuffer(&Status));
    // The parameter buffer is needed only during attachDatabase, so it is disposed right after.
    dpb->dispose();
  }
  ~TBare() {
    Att->detach(&Status);
    Status.dispose();
  }

  // One transaction and one prepared statement; only the message buffer is refilled per row.
  void Insert() {
    Firebird::ITransaction* tra = Att->startTransaction(&Status, 0, nullptr);
    Firebird::IStatement* stmt =
        Att->prepare(&Status, tra, 0, "insert into B (ID,NAME,STAMP) values(?,?,?)", 3, 0);
    Firebird::IMessageMetadata* meta = stmt->getInputMetadata(&Status);
    // The buffer's size and the field offsets come from the input metadata once, outside the loop.
    std::vector<unsigned char> buf(meta->getMessageLength(&Status));
    unsigned o0 = meta->getOffset(&Status, 0), o1 = meta->getOffset(&Status, 1), o2 = meta->getOffset(&Status, 2);
    unsigned n0 = meta->getNullOffset(&Status, 0), n1 = meta->getNullOffset(&Status, 1),
             n2 = meta->getNullOffset(&Status, 2);
    for (int i = 0; i < kRows; ++i) {
      int64_t id = i;
      std::string name = NameOf(i);
      std::memcpy(&buf[o0], &id, 8);
      // A VARCHAR field holds a 2-byte length followed by the characters.
      uint16_t len = static_cast<uint16_t>(name.size());
      std::memcpy(&buf[o1], &len, 2);
      std::memcpy(&buf[o1 + 2], name.data(), name.size());
      // Days as a double: the whole part becomes the date, the fraction the time in
      // ten-thousandths of a second, 864,000,000 per day. For i = 0, 46000.5 gives date 46000 plus
      // kFirebirdDateOffset and time 432,000,000.
      double stamp = 46000.5 + i / 1000.0;
      ISC_TIMESTAMP ts;
      ts.timestamp_date = static_cast<ISC_DATE>(static_cast<int>(stamp) + kFirebirdDateOffset);
      ts.timestamp_time = static_cast<ISC_TIME>((stamp - static_cast<int>(stamp)) * 864000000.0);
      std::memcpy(&buf[o2], &ts, sizeof ts);
      *reinterpret_cast<int16_t*>(&buf[n0]) = 0;
      *reinterpret_cast<int16_t*>(&buf[n1]) = 0;
      *reinterpret_cast<int16_t*>(&buf[n2]) = 0;
      // Each execute reads the whole buffer, including the three null flags cleared above.
      stmt->execute(&Status, tra, meta, buf.data(), nullptr, nullptr);
    }
    meta->release();
    stmt->free(&Status);
    // One commit after all rows, like InsertTDB.
    tra->commit(&Status);
  }

  // Returns a checksum that main compares with SelectTDB's, which uses the same formula.
  size_t Select() {
    Firebird::ITransaction* tra = Att->startTransaction(&Status, 0, nullptr);
    Firebird::IStatement* stmt = Att->prepare(&Status, tra, 0, "select ID,NAME,STAMP from B", 3,
                                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&Status);
    std::vector<unsigned char> buf(meta->getMessageLength(&Status));
    unsigned o0 = meta->getOffset(&Status, 0), o1 = meta->getOffset(&Status, 1), o2 = meta->getOffset(&Status, 2);
    Firebird::IResultSet* rs = stmt->openCursor(&Status, tra, nullptr, nullptr, meta, 0);
    size_t sum = 0;
    // fetchNext returns RESULT_OK for each row and something else once the cursor is exhausted.
    while (rs->fetchNext(&Status, buf.data()) == Firebird::IStatus::RESULT_OK) {
      int64_t id;
      std::memcpy(&id, &buf[o0], 8);
      uint16_t len;
      std::memcpy(&len, &buf[o1], 2);
      std::string name(reinterpret_cast<char*>(&buf[o1 + 2]), len);
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, &buf[o2], sizeof ts);
      // The reverse of the conversion in Insert, giving the day count back as a double.
      double stamp = ts.timestamp_date - kFirebirdDateOffset + ts.timestamp_time / 864000000.0;
      // Adds the ID, the name length and 1 for a positive stamp.
      sum += static_cast<size_t>(id) + name.size() + (stamp > 0);
    }
    rs->close(&Status);
    meta->release();
    stmt->free(&Status);
    tra->commit(&Status);
    return sum;
  }
};

void InsertTDB(TDB& db) {
  db.StartTransaction(1);
  for (int i = 0; i < kRows; ++i) {
    // Fetched by its text for each row, so the lookup is timed like the bare side's loop work.
    TSQL& q = db.PrepareWriteSQL(1, "insert into B (ID,NAME,STAMP) values(:P0,:P1,:P2)");
    q.Params(0).SetInt64(i);
    q.Params(1).SetString(NameOf(i));
    q.Params(2).SetDateTime(46000.5 + i / 1000.0);
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

// Reads the same three fields as TBare::Select and folds them into the same checksum.
size_t SelectTDB(TDB& db) {
  TSQL& q = db.ExecReadSQL("select ID,NAME,STAMP from B");
  size_t sum = 0;
  while (!q.Eof()) {
    int64_t id = q.Fields(0).AsInt64();
    std::string name = q.Fields(1).AsString();
    TDateTime stamp = q.Fields(2).AsDateTime();
    sum += static_cast<size_t>(id) + name.size() + (stamp > 0);
    q.Next();
  }
  q.Close();
  return sum;
}

// Deletes any old file, creates a new database and the B table in it, and hands back the open TDB.
std::unique_ptr<TDB> NewDB(const std::string& file) {
  std::filesystem::remove(file);
  auto db = std::make_unique<TDB>();
  db->DBParams().SetValue("User_Name", "SYSDBA");
  db->SetDatabaseName(file);
  db->DB().Create("SYSDBA", "x", 4096);
  db->ExecSQLStrings(1, kTable, false, false);
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  // The optional first argument chooses the directory for both database files.
  std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/qelm-bench";
  std::filesystem::create_directories(dir);
  int rounds = 5;
  std::string tdbFile = dir + "/tdb.qelm", bareFile = dir + "/bare.qelm";

  auto freshTables = [&] {
    // Creates both files with the table; each TDB is closed at once.
    for (const std::string& f : {tdbFile, bareFile}) NewDB(f).reset();
  };
  freshTables();
  std::unique_ptr<TDB> tdb;
  std::unique_ptr<TBare> bare;
  // The old connection is dropped first so its file can be deleted and created again.
  auto reset = [&](bool forTDB) {
    if (forTDB) {
      tdb.reset();
      tdb = NewDB(tdbFile);
    } else {
      bare.reset();
      // The bare side creates its file through TDB, closes it, then attaches with the raw API.
      NewDB(bareFile).reset();
      bare = std::make_unique<TBare>(bareFile);
    }
  };

  // Each insert round starts from an empty table in a fresh file; the reset
  // happens outside the timed part.
  std::vector<double> bareIns, tdbIns;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      // Alternates the order: round 0 runs TDB then bare, round 1 bare then TDB.
      bool doTDB = (r + k) % 2 == 0;
      reset(doTDB);
      auto start = std::chrono::steady_clock::now();
      if (doTDB)
        InsertTDB(*tdb);
      else
        bare->Insert();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (doTDB ? tdbIns : bareIns).push_back(s);
    }
  }
  // Medians over the five runs of each side.
  double bi = bench::Median(bareIns), ti = bench::Median(tdbIns);
  std::printf("100,000 inserts (BIGINT, VARCHAR(200), TIMESTAMP) in one transaction\n");
  std::printf("  %-28s median %8.3f s\n  %-28s median %8.3f s\n  ratio TDB/bare %.3f (target <= 1.15)\n",
              "bare API", bi, "TDB", ti, ti / bi);

  size_t a = 0, b = 0;
  // Both sides select from the table left by their last insert round; medians follow the list
  // order, [0] bare and [1] TDB.
  auto medians = bench::Compare("full select of 100,000 rows",
                                {{"bare API select", [&] { a += bare->Select(); }, {}},
                                 {"TDB select", [&] { b += SelectTDB(*tdb); }, {}}},
                                rounds * 2);
  std::printf("  ratio TDB/bare %.3f (target <= 1.15)\n", medians[1] / medians[0]);
  // a and b are totals over all select runs, so any difference in read data shows up here.
  if (a != b) {
    std::fprintf(stderr, "the two selects read different data\n");
    return 1;
  }
  // Connections are closed before their files are removed.
  tdb.reset();
  bare.reset();
  std::filesystem::remove(tdbFile);
  std::filesystem::remove(bareFile);
  return 0;
}
