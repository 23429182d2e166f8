// The cost of a content password: 100,000 rows of three text columns and
// one blob written and read back through TDB, once without a password and
// once enciphered with craRijndael_128, side by side in one run.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchutil.h"
#include "crypto/content_cipher.h"
#include "db/tdb.h"

using namespace qelm;

namespace {

constexpr int kRows = 100000;
const char* kTable =
    "create table R (ID BIGINT NOT NULL, TITLE VARCHAR(200), PATH VARCHAR(500), BODY VARCHAR(2000), "
    "DATA BLOB SUB_TYPE 0)";

std::string Title(int i) { return "Meeting number " + std::to_string(i) + " about the quarterly report"; }
std::string Path(int i) { return "/Projects/Customer " + std::to_string(i % 97) + "/Meetings/2024"; }
std::string Body(int i) {
  std::string s = "Agenda for item " + std::to_string(i) + ": ";
  while (s.size() < 300) s += "discuss the figures, agree on the next steps, ";
  return s;
}
std::string Data(int i) {
  std::string s(256, '\0');
  for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>((k * 13 + i) & 0xFF);
  return s;
}

std::unique_ptr<TDB> NewDB(const std::string& file, const std::string& password) {
  std::filesystem::remove(file);
  auto db = std::make_unique<TDB>();
  db->DBParams().SetValue("User_Name", "SYSDBA");
  db->SetDatabaseName(file);
  db->DB().Create("SYSDBA", "x", 4096);
  db->ExecSQLStrings(1, kTable, false, false);
  db->SetPassword(password, craRijndael_128);
  return db;
}

void Write(TDB& db) {
  db.StartTransaction(1);
  for (int i = 0; i < kRows; ++i) {
    TSQL& q = db.PrepareWriteSQL(1, "insert into R (ID,TITLE,PATH,BODY,DATA) values(:P0,:P1,:P2,:P3,:P4)");
    q.Params(0).SetInt64(i);
    q.Params(1).SetString(Title(i));
    q.Params(2).SetString(Path(i));
    q.Params(3).SetString(Body(i));
    q.Params(4).SetBlob(Data(i));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

size_t Read(TDB& db) {
  TSQL& q = db.ExecReadSQL("select ID,TITLE,PATH,BODY,DATA from R");
  size_t sum = 0;
  for (; !q.Eof(); q.Next()) {
    sum += static_cast<size_t>(q.Fields(0).AsInt64());
    sum += q.Fields(1).AsString().size() + q.Fields(2).AsString().size() + q.Fields(3).AsString().size();
    sum += static_cast<unsigned char>(q.Fields(4).AsBlob()[7]);
  }
  q.Close();
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory-backed files by default: the engine's forced writes would
  // otherwise let the disk's flush times, not the cipher, decide the write
  // figures.
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                 : std::filesystem::temp_directory_path().string();
  std::string dir = argc > 1 ? argv[1] : base + "/qelm-crypt-bench";
  std::filesystem::create_directories(dir);
  const int rounds = 5;
  struct TSide {
    std::string Name, File, Password;
    std::unique_ptr<TDB> DB;
    std::vector<double> Writes, Reads, CpuWrites, CpuReads;
    size_t Sum = 0;
  };
  TSide sides[2] = {{"no password", dir + "/plain.qelm", "", nullptr, {}, {}, {}, {}, 0},
                    {"craRijndael_128", dir + "/crypt.qelm", "bench password", nullptr, {}, {}, {}, {}, 0}};

  auto seconds = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The processor time of this process (the embedded engine runs in it
  // too): on a machine shared with other work it varies far less than the
  // elapsed time.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
  };
  // Each round writes into a fresh file (made outside the timed part) and
  // reads it back; the order of the two sides alternates.
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      TSide& s = sides[(r + k) % 2];
      s.DB.reset();
      s.DB = NewDB(s.File, s.Password);
      auto start = std::chrono::steady_clock::now();
      double cpuStart = cpu();
      Write(*s.DB);
      s.Writes.push_back(seconds(start));
      s.CpuWrites.push_back(cpu() - cpuStart);
      start = std::chrono::steady_clock::now();
      cpuStart = cpu();
      s.Sum += Read(*s.DB);
      s.Reads.push_back(seconds(start));
      s.CpuReads.push_back(cpu() - cpuStart);
    }
  }

  std::printf("100,000 rows (3 texts, 1 blob of 256 bytes) through TDB, medians of %d rounds\n", rounds);
  auto table = [&](const char* what, std::vector<double> TSide::*writes, std::vector<double> TSide::*reads) {
    double total[2], w[2], rd[2];
    for (int k = 0; k < 2; ++k) {
      w[k] = bench::Median(sides[k].*writes);
      rd[k] = bench::Median(sides[k].*reads);
      total[k] = w[k] + rd[k];
      std::printf("  %-7s %-16s write %7.3f s   read %7.3f s   total %7.3f s\n", what, sides[k].Name.c_str(), w[k],
                  rd[k], total[k]);
    }
    std::printf("  %-7s ratio            write %7.3f     read %7.3f     total %7.3f   (target <= 1.3)\n", what,
                w[1] / w[0], rd[1] / rd[0], total[1] / total[0]);
  };
  table("elapsed", &TSide::Writes, &TSide::Reads);
  table("cpu", &TSide::CpuWrites, &TSide::CpuReads);
  int code = 0;
  if (sides[0].Sum != sides[1].Sum) {
    std::fprintf(stderr, "the two sides read different data\n");
    code = 1;
  }
  for (auto& s : sides) {
    s.DB.reset();
    std::filesystem::remove(s.File);
  }
  return code;
}
