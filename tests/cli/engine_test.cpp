// The database engine of a command run by an ordinary user: its lock folder
// and configuration are that user's own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/runprogram.h"
#include "support/freshdb.h"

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
}

}  // namespace
}  // namespace qelm
