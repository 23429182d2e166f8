// The database engine of the commands: local files shared by two processes
// at once, a clear refusal when the file is held by an engine that cannot
// share it, and a lock folder and configuration of an ordinary user's own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli/runprogram.h"
#include "db/dberrors.h"
#include "db/fbclient.h"
#include "db/tdb.h"
#include "support/freshdb.h"
#include "support/isqlholder.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::CommandLineTest;
using test::TResult;

constexpr unsigned kNobody = 65534;

// A folder tree an ordinary user (nobody) owns: a home and a runtime folder,
// and a database of its own.
class OrdinaryUserTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    FHome = FDir.File("home");
    FRuntime = FDir.File("run");
    FFile = FHome + "/data.qelm";
    fs::create_directories(FHome);
    fs::create_directories(FRuntime);
    test::MakeFreshDatabase(FFile);
    for (const std::string& path : {FHome, FRuntime, FFile}) ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    fs::permissions(FRuntime, fs::perms::owner_all);
    FRunAsUser = kNobody;
    FEnv["HOME"] = FHome;
    FEnv["XDG_RUNTIME_DIR"] = FRuntime;
    FEnv["XDG_CACHE_HOME"] = "";
    FEnv["QELM_CONFIG_DIR"] = FHome + "/config";
    FEnv["FIREBIRD_LOCK"] = "";
    FEnv["FIREBIRD"] = "";
  }

  std::string FHome, FRuntime, FFile;
};

// The engine's standard lock folder is not open to an ordinary user, who
// gets a folder of its own; one of that name that someone else made is
// refused, with what to do.
TEST_F(OrdinaryUserTest, TheLockFolderIsTheUsersOwn) {
  const std::string lockFolder = FRuntime + "/qelmarch-firebird";
  fs::create_directory(lockFolder);
  fs::permissions(lockFolder, fs::perms::all);  // made by root, open to all
  TResult r = Run({"info", "--json", FFile});
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  auto report = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.Out;
  const std::string error = report["error"];
  EXPECT_NE(error.find(lockFolder), std::string::npos) << error;
  EXPECT_NE(error.find("FIREBIRD_LOCK"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(lockFolder));

  fs::remove(lockFolder);
  r = Run({"info", "--json", FFile});
  ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
  struct stat st {};
  ASSERT_EQ(lstat(lockFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The engine's configuration, in the shared mode, in the user's cache.
  int roots = 0;
  for (const auto& e : fs::directory_iterator(FHome + "/.cache/qelmarch")) {
    if (!e.path().filename().string().starts_with("firebird-")) continue;
    ++roots;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(test::ReadAll((e.path() / "firebird.conf").string()).find("\nServerMode = Classic\n"),
              std::string::npos);
  }
  EXPECT_EQ(roots, 1);
}

class SharedFileTest : public CommandLineTest {
 protected:
  static nlohmann::json Json(const TResult& r) { return nlohmann::json::parse(r.Out, nullptr, false); }

  static int64_t Contacts(const nlohmann::json& report) { return report["items"]["contacts"]["total"]; }
};

// This test holds the file open and writes to it between two runs of info,
// which read it at the same time and see every committed row.
TEST_F(SharedFileTest, InfoReadsAFileAnotherProcessIsWriting) {
  std::string file = FDir.File("shared.qelm");
  test::MakeFreshDatabase(file);
  TDB writer;
  writer.DBParams().SetValue("User_Name", "SYSDBA");
  writer.DBParams().SetValue("Password", "x");
  writer.Open(file);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    writer.StartTransaction(1);
    for (int i = 0; i < 3; ++i)
      writer.ExecWriteSQL(1,
                          "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(" +
                              std::to_string(round * 10 + i) + ",1,-1,-1,0)",
                          true);
    writer.CommitTransaction(1);
    // One more row, not committed while info looks.
    writer.StartTransaction(1);
    writer.ExecWriteSQL(1, "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(" +
                               std::to_string(round * 10 + 9) + ",1,-1,-1,0)",
                        true);
    TResult r = Run({"info", "--json", file});
    writer.RollbackTransaction(1);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Contacts(Json(r)), 3 * round);
  }
  EXPECT_TRUE(writer.Connected());
}

// Two commands on one file at once: info runs while sample fills it.
TEST_F(SharedFileTest, InfoRunsWhileSampleWrites) {
  std::string file = FDir.File("sample.qelm");
  TRunning sample = Start({"sample", "--json", "--items", "3000", file});
  int seen = 0;
  std::string last;
  while (!Ended(sample)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!std::filesystem::exists(file)) continue;
    // While the file is being made, info may find no schema yet; once it
    // reports, it works beside the writer.
    TResult info = Run({"info", "--json", file});
    if (info.Code == 0 && !Ended(sample)) ++seen;
    last = info.Err;
    if (info.Err.find("in use by a program that cannot share it") != std::string::npos) break;
  }
  TResult done = Finish(sample);
  ASSERT_EQ(done.Code, 0) << done.Err;
  EXPECT_GE(seen, 1) << "info never ran beside the writer: " << last;
  TResult info = Run({"info", "--json", file});
  ASSERT_EQ(info.Code, 0) << info.Err;
  EXPECT_EQ(Json(info)["items"]["tasks"]["total"], Json(done)["tasks"]);
}

// The file held by an engine that cannot share it (here isql with the
// system's configuration, whose engine keeps the file to itself): the
// message names the cause and what to do, in text and JSON, and nothing in
// the file changes.
TEST_F(SharedFileTest, AFileHeldByAnEngineThatCannotShareIsRefusedPlainly) {
  std::string file = FDir.File("held.qelm");
  test::MakeFreshDatabase(file);
  test::TIsqlHolder isql(file, FDir.File("isql.log"));
  ASSERT_TRUE(isql.Held()) << isql.Log();
  const std::string before = test::ReadAll(file);
  const std::string expected = HeldByAnotherEngineMessage(file);
  EXPECT_NE(expected.find("HOST:PATH"), std::string::npos);
  for (const char* command : {"info", "password"}) {
    SCOPED_TRACE(command);
    TResult plain = Run({command, file});
    EXPECT_EQ(plain.Code, 1);
    EXPECT_EQ(plain.Err, "qelmarch: " + expected + "\n");
    TResult json = Run({command, "--json", file});
    EXPECT_EQ(json.Code, 1);
    EXPECT_EQ(Json(json)["error"], expected);
  }
  EXPECT_TRUE(test::ReadAll(file) == before) << "the file changed";
}

// Engines that share a file must also share their lock folder: a process
// with a lock folder of its own (another user's, say) is refused while this
// one has the file open, and works once it is closed.
TEST_F(SharedFileTest, AnEngineWithAnotherLockFolderIsRefused) {
  std::string file = FDir.File("locks.qelm");
  test::MakeFreshDatabase(file);
  const std::string otherLocks = FDir.File("other-locks");
  std::filesystem::create_directory(otherLocks);
  std::filesystem::permissions(otherLocks, std::filesystem::perms::owner_all);
  FEnv["FIREBIRD_LOCK"] = otherLocks;
  {
    TDB holder;
    holder.DBParams().SetValue("User_Name", "SYSDBA");
    holder.DBParams().SetValue("Password", "x");
    holder.Open(file);
    ASSERT_NE(TFbClient::Instance().LockFolder(), otherLocks);
    TResult r = Run({"info", "--json", file});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(Json(r)["error"], HeldByAnotherEngineMessage(file));
  }
  TResult r = Run({"info", "--json", file});
  EXPECT_EQ(r.Code, 0) << r.Err;
}

}  // namespace
}  // namespace qelm
