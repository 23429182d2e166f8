// "qelmarch sample": a new database filled with sample items, and its
// refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "db/tdb.h"
#include "support/testenv.h"

namespace qelm {
namespace {

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

// Runs the program with args (already quoted for the shell).
TRun RunProgram(const test::TTempDir& dir, const std::string& args) {
  const char* env = std::getenv("QELMARCH");
  std::string program = env && *env ? env : QELMARCH_PATH;
  std::string out = dir.File("out.txt"), err = dir.File("err.txt");
  int status = std::system(("'" + program + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}

TEST(SampleCommandTest, FillsANewDatabaseAndRefusesAnExistingOne) {
  test::TTempDir dir;
  std::string file = dir.File("sample.qelm");
  TRun r = RunProgram(dir, "sample --json --items 60 --seed 3 '" + file + "'");
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["tasks"], 60);
  EXPECT_EQ(report["seed"], 3);
  EXPECT_EQ(report["users"], 3);

  TRun again = RunProgram(dir, "sample --items 10 '" + file + "'");
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("exists already"), std::string::npos) << again.Err;
}

TEST(SampleCommandTest, BadNumbersAreUsageErrors) {
  test::TTempDir dir;
  for (const char* bad : {"--items -1", "--items 12x", "--seed nine", "--items 99999999999"}) {
    TRun r = RunProgram(dir, std::string("sample ") + bad + " '" + dir.File("x.qelm") + "'");
    EXPECT_EQ(r.Code, 2) << bad;
    EXPECT_NE(r.Err.find("whole number"), std::string::npos) << bad << ": " << r.Err;
  }
}

TEST(SampleCommandTest, FillsADatabaseOnAServer) {
  QELM_REQUIRE_SERVER();
  const test::TTestServer* server = test::TestServer();
  test::TTempDir dir;
  std::string path = server->DatabasePath("sample-" + std::to_string(getpid()) + ".qelm");
  setenv("QELM_PASSWORD", server->SysdbaPassword.c_str(), 1);
  TRun r = RunProgram(dir, "sample --json --items 30 --user SYSDBA '" + path + "'");
  unsetenv("QELM_PASSWORD");
  EXPECT_EQ(r.Code, 0) << r.Err;
  if (r.Code == 0) EXPECT_EQ(nlohmann::json::parse(r.Out)["tasks"], 30);
  EXPECT_EQ(r.Out.find(server->SysdbaPassword), std::string::npos);
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", server->SysdbaPassword);
  try {
    db.Open(path);
    db.DB().Drop();
  } catch (...) {
  }
}

}  // namespace
}  // namespace qelm
