// "qelmarch create" and "qelmarch info" on real databases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli/clitest.h"
#include "support/freshdb.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::CommandLineTest;
using test::TResult;

class DatabaseCommandsTest : public CommandLineTest {};

TEST_F(DatabaseCommandsTest, CreateThenInfo) {
  std::string file = FDir.File("new.qelm");
  TResult created = Run({"create", "--json", file});
  ASSERT_EQ(created.Code, 0) << created.Err;
  auto c = nlohmann::json::parse(created.Out);
  EXPECT_EQ(c["file"], file);
  EXPECT_EQ(c["schemaVersion"], "12.0");
  EXPECT_EQ(c["schemaVersionNumber"], 192);
  EXPECT_GE(c["databaseId"].get<int>(), 1);

  TResult info = Run({"info", "--json", file});
  ASSERT_EQ(info.Code, 0) << info.Err;
  auto i = nlohmann::json::parse(info.Out);
  EXPECT_EQ(i["databaseId"], c["databaseId"]);
  EXPECT_EQ(i["schemaVersionNumber"], 192);
  EXPECT_EQ(i["size"].get<int64_t>(), static_cast<int64_t>(fs::file_size(file)));
  EXPECT_EQ(i["dbVersions"], "12.0");
  EXPECT_EQ(i["passwordSet"], false);
  ASSERT_EQ(i["users"].size(), 1u);
  EXPECT_EQ(i["users"][0]["name"], "SYSDBA");
  EXPECT_EQ(i["items"]["contacts"]["total"], 0);

  // Plain text: one "key: value" line each.
  TResult text = Run({"info", file});
  EXPECT_EQ(text.Code, 0);
  EXPECT_NE(text.Out.find("schemaVersion: 12.0\n"), std::string::npos) << text.Out;
}

TEST_F(DatabaseCommandsTest, CreateNeverReplacesAFile) {
  std::string file = FDir.File("taken.qelm");
  std::ofstream(file) << "mine";
  TResult r = Run({"create", file});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("exists already"), std::string::npos) << r.Err;
  EXPECT_EQ(test::ReadAll(file), "mine");
}

TEST_F(DatabaseCommandsTest, InfoCountsItemsAndTrash) {
  std::string file = FDir.File("items.qelm");
  test::MakeFreshDatabase(file);
  test::ExecAsSysdba(file,
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(1,1,-1,-1,0);"
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(2,1,-1,-1,1);"
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(3,1,-1,-1,0);"
                     "update DBParams set PasswordHash=1");
  FEnv["QELM_DB_PASSWORD"] = "not the one";
  TResult wrong = Run({"info", "--json", file});
  EXPECT_NE(wrong.Code, 0);
  FEnv.erase("QELM_DB_PASSWORD");
  test::ExecAsSysdba(file, "update DBParams set PasswordHash=0");

  TResult r = Run({"info", "--json", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto i = nlohmann::json::parse(r.Out);
  EXPECT_EQ(i["items"]["contacts"]["total"], 3);
  EXPECT_EQ(i["items"]["contacts"]["inTrash"], 1);
}

TEST_F(DatabaseCommandsTest, InfoOfABadFileFails) {
  std::string file = FDir.File("bad.qelm");
  std::ofstream(file) << std::string(20000, 'x');
  TResult r = Run({"info", "--json", file});
  EXPECT_EQ(r.Code, 1);
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(test::ReadAll(file), std::string(20000, 'x'));
}

}  // namespace
}  // namespace qelm
