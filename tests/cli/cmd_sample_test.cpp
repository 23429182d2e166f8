// "qelmarch sample": a new database filled with sample items, and its
// refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/runprogram.h"
#include "db/tdb.h"
#include "support/freshdb.h"

namespace qelm {
namespace {

class SampleCommandTest : public test::CommandLineTest {};

TEST_F(SampleCommandTest, FillsANewDatabaseAndRefusesAnExistingOne) {
  std::string file = FDir.File("sample.qelm");
  // The report comes as JSON on stdout because of --json, and seed 3 fixes which sample items are
  // made.
  test::TResult r = Run({"sample", "--json", "--items", "60", "--seed", "3", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  // The items of all kinds.
  EXPECT_EQ(report["tasks"].get<int>() + report["todos"]["items"].get<int>() + report["contacts"]["items"].get<int>() +
                report["passwords"]["items"].get<int>() + report["notes"].get<int>(),
            60);
  // The sum alone could be met by other kinds, so this also requires that contacts were made.
  EXPECT_GT(report["contacts"]["items"].get<int>(), 0);
  EXPECT_EQ(report["seed"], 3);
  // Users and messages are not counted in --items: the sample adds three users and twelve messages
  // on top of the 60 items.
  EXPECT_EQ(report["users"], 3);
  EXPECT_EQ(report["messages"], 12);

  // info counts the same messages, folder by folder.
  test::TResult info = Run({"info", "--json", file});
  ASSERT_EQ(info.Code, 0) << info.Err;
  // info gives one entry per mail folder; their sum must match the sample's count and also info's
  // own message total.
  auto folders = nlohmann::json::parse(info.Out)["mailFolders"];
  ASSERT_TRUE(folders.is_array()) << folders.dump();
  int messages = 0;
  for (const auto& f : folders) messages += f["messages"].get<int>();
  EXPECT_EQ(messages, 12);
  EXPECT_EQ(nlohmann::json::parse(info.Out)["items"]["messages"]["total"], 12);

  // A second sample on the same file is a failure of the command, exit 1, not a usage error, which
  // exits with 2.
  test::TResult again = Run({"sample", "--items", "10", file});
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("exists already"), std::string::npos) << again.Err;
}

TEST_F(SampleCommandTest, BadNumbersAreUsageErrors) {
  // The cases are negative, with trailing letters, not a number at all, and beyond the range of a
  // 32-bit int; each must exit 2 with the same "whole number" message.
  const std::vector<std::string> bad[] = {
      {"--items", "-1"}, {"--items", "12x"}, {"--seed", "nine"}, {"--items", "99999999999"}};
  for (const auto& option : bad) {
    test::TResult r = Run({"sample", option[0], option[1], FDir.File("x.qelm")});
    EXPECT_EQ(r.Code, 2) << option[0] << " " << option[1];
    EXPECT_NE(r.Err.find("whole number"), std::string::npos) << r.Err;
  }
}

TEST_F(SampleCommandTest, FillsADatabaseOnAServer) {
  QELM_REQUIRE_SERVER();
  const test::TTestServer* server = test::TestServer();
  // The process id keeps this database name apart from that of another run on the same server.
  std::string path = server->DatabasePath("sample-" + std::to_string(getpid()) + ".qelm");
  // The server password is given only through the environment; the last checks make sure it never
  // shows up on stdout.
  FEnv["QELM_PASSWORD"] = server->SysdbaPassword;
  test::TResult r = Run({"sample", "--json", "--items", "30", "--user", "SYSDBA", path});
  EXPECT_EQ(r.Code, 0) << r.Err;
  // The parse is guarded so that a failed run reports its stderr above instead of throwing on
  // output that is not JSON.
  if (r.Code == 0) {
    auto report = nlohmann::json::parse(r.Out);
    EXPECT_EQ(report["tasks"].get<int>() + report["todos"]["items"].get<int>() +
                  report["contacts"]["items"].get<int>() + report["passwords"]["items"].get<int>() +
                  report["notes"].get<int>(),
              30);
  }
  EXPECT_EQ(r.Out.find(server->SysdbaPassword), std::string::npos);
  // The checks above do not stop the test, so the database is dropped from the server even after a
  // failed run.
  test::DropServerDatabase(path);
}

}  // namespace
}  // namespace qelm
