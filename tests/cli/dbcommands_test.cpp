// "qelmarch create" and "qelmarch info" on real databases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/runprogram.h"
#include "db/tdb.h"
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
  // A new database carries schema 12.0, number 192, and a database id of 1 or more.
  EXPECT_EQ(c["schemaVersion"], "12.0");
  EXPECT_EQ(c["schemaVersionNumber"], 192);
  EXPECT_GE(c["databaseId"].get<int>(), 1);

  TResult info = Run({"info", "--json", file});
  ASSERT_EQ(info.Code, 0) << info.Err;
  auto i = nlohmann::json::parse(info.Out);
  // info must read back the id that create wrote.
  EXPECT_EQ(i["databaseId"], c["databaseId"]);
  EXPECT_EQ(i["schemaVersionNumber"], 192);
  // size is the file's byte count as the file system reports it.
  EXPECT_EQ(i["size"].get<int64_t>(), static_cast<int64_t>(fs::file_size(file)));
  EXPECT_EQ(i["dbVersions"], "") << "a look stamps no program version";
  EXPECT_EQ(i["passwordSet"], false);
  // A fresh database has SYSDBA as its only user and no contacts.
  ASSERT_EQ(i["users"].size(), 1u);
  EXPECT_EQ(i["users"][0]["name"], "SYSDBA");
  EXPECT_EQ(i["items"]["contacts"]["total"], 0);

  // Plain text is for people: aligned lines, users and items as tables.
  TResult text = Run({"info", file});
  EXPECT_EQ(text.Code, 0);
  // Each label is padded to one column width, so the exact spacing is part of the check.
  EXPECT_NE(text.Out.find("\nschemaVersion:       12.0\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("\nschemaState:         current\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("\nusers:\n  id  name    active  fullAccess\n   1  SYSDBA  yes     yes\n"), std::string::npos)
      << text.Out;
  // This is the contacts row of the items table, with both of its counts zero.
  EXPECT_NE(text.Out.find("\n  contacts             0        0\n"), std::string::npos) << text.Out;
  // If the plain report has no brace at all, no JSON leaked into it.
  EXPECT_EQ(text.Out.find('{'), std::string::npos) << "no JSON in the plain report:\n" << text.Out;
}

TEST_F(DatabaseCommandsTest, CreateNeverReplacesAFile) {
  std::string file = FDir.File("taken.qelm");
  std::ofstream(file) << "mine";
  // The file already holds content that is not a database; create must refuse and leave that
  // content untouched.
  TResult r = Run({"create", file});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("exists already"), std::string::npos) << r.Err;
  EXPECT_EQ(test::ReadAll(file), "mine");
}

TEST_F(DatabaseCommandsTest, InfoCountsItemsAndTrash) {
  std::string file = FDir.File("items.qelm");
  test::MakeFreshDatabase(file);
  // There are three contacts, and only the one with Status 1 is counted as in the trash. Setting a
  // PasswordHash makes the database ask for a password.
  test::ExecAsSysdba(file,
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(1,1,-1,-1,0);"
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(2,1,-1,-1,1);"
                     "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Status) values(3,1,-1,-1,0);"
                     "update DBParams set PasswordHash=1");
  // With a hash set, a wrong password from the environment must make info fail.
  FEnv["QELM_DB_PASSWORD"] = "not the one";
  TResult wrong = Run({"info", "--json", file});
  EXPECT_NE(wrong.Code, 0);
  FEnv.erase("QELM_DB_PASSWORD");
  // Clearing the hash and the variable lets info open the file with no password.
  test::ExecAsSysdba(file, "update DBParams set PasswordHash=0");

  TResult r = Run({"info", "--json", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto i = nlohmann::json::parse(r.Out);
  EXPECT_EQ(i["items"]["contacts"]["total"], 3);
  EXPECT_EQ(i["items"]["contacts"]["inTrash"], 1);
}

// A command line says plainly what is wrong with the file, asks no window's
// question, and leaves the file alone.
TEST_F(DatabaseCommandsTest, InfoOfAMissingOrBadFileSaysSoPlainly) {
  struct TCase {
    const char* Name;
    std::string Content;  // empty: no file at all
    const char* Expected;
  };
  // In each case the file is written unless its content is empty, and the exact message is
  // expected with {} replaced by the full path. One file is 20000 bytes of text and one is five
  // bytes: both are "not a database".
  const TCase cases[] = {
      {"missing.qelm", "", "The database file {} does not exist."},
      {"text.qelm", std::string(20000, 'x'), "The file {} is not a database, or it is damaged."},
      {"short.qelm", "hello", "The file {} is not a database, or it is damaged."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = FDir.File(c.Name);
    if (!c.Content.empty()) std::ofstream(file) << c.Content;
    std::string expected = c.Expected;
    expected.replace(expected.find("{}"), 2, file);
    for (bool json : {false, true}) {
      TResult r = Run(json ? std::vector<std::string>{"info", "--json", file} : std::vector<std::string>{"info", file});
      EXPECT_EQ(r.Code, 1);
      // stderr holds exactly one line, prefixed with the program name, in both the plain and the
      // JSON form.
      EXPECT_EQ(r.Err, "qelmarch: " + expected + "\n");
      if (json) {
        auto report = nlohmann::json::parse(r.Out);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["error"], expected);
      } else {
        // Without --json, a failure prints nothing on stdout.
        EXPECT_EQ(r.Out, "");
      }
    }
    // Looking at a missing file must not create it, and an existing file keeps its content.
    if (c.Content.empty())
      EXPECT_FALSE(fs::exists(file));
    else
      EXPECT_EQ(test::ReadAll(file), c.Content);
  }
}

// Every row of every table of the database, in a fixed order.
std::string AllTableRows(const std::string& file) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(file);
  std::vector<std::string> tables;
  // This lists user tables only: views (those with RDB$VIEW_BLR set) and system tables are left
  // out, ordered by name.
  for (TSQL& q = db.ExecReadSQL("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$VIEW_BLR is null "
                                "and coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1");
       !q.Eof(); q.Next())
    tables.push_back(q.Fields(0).AsString());
  db.ExecReadSQL("select 1 from RDB$DATABASE").Close();
  std::string out;
  for (const auto& table : tables) {
    std::vector<std::string> rows;
    TSQL& q = db.ExecReadSQL("select * from " + table + " /*$NoCr*/");
    for (; !q.Eof(); q.Next()) {
      std::string row;
      // Each field is taken as raw bytes, with NULL written as <null>, and fields are joined by
      // "|". Rows are sorted so that their order in the table does not matter.
      for (int i = 0; i < q.FieldCount(); ++i) row += (q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsBytes()) + "|";
      rows.push_back(row);
    }
    q.Close();
    std::sort(rows.begin(), rows.end());
    out += table + "\n";
    for (const auto& row : rows) out += row + "\n";
  }
  db.Close();
  return out;
}

// The pages of a database file that hold its contents: every page but the
// header and the transaction inventory, which the engine writes on every
// attachment and transaction, also of one that only reads.
std::vector<std::string> ContentPages(const std::string& file) {
  std::string bytes = test::ReadAll(file);
  // The page size is read as 16-bit little-endian at offset 16. For example, bytes 00 10 give 0x00
  // | (0x10 << 8) = 4096.
  size_t pageSize = static_cast<unsigned char>(bytes.at(16)) | (static_cast<unsigned char>(bytes.at(17)) << 8);
  std::vector<std::string> pages;
  // A trailing partial page is left out.
  for (size_t at = 0; at + pageSize <= bytes.size(); at += pageSize) {
    const unsigned char type = static_cast<unsigned char>(bytes[at]);
    // Pages of type 1 or 3 are replaced by empty strings, so they still hold their place and a
    // change in any other page shows at the same index.
    pages.push_back(type == 1 || type == 3 ? std::string() : bytes.substr(at, pageSize));
  }
  return pages;
}

// Looking at a database of an older schema: reported as older, with its
// version, and nothing in the file changes (no upgrade, no safety copy, no
// version stamp, no register, no rows).
TEST_F(DatabaseCommandsTest, InfoLooksAtAnOlderDatabaseWithoutChangingIt) {
  std::string file = FDir.File("older.qelm");
  test::MakeFreshDatabase(file);
  // The schema number is set to 184, the connect triggers and the Connections table are dropped,
  // and ParamView is emptied, so the file reads as an older schema.
  test::ExecAsSysdba(file,
                     "update DBParams set DBVersion=184;drop trigger DB_CONNECT0;drop trigger DB_DISCONNECT0;"
                     "drop table Connections;delete from ParamView");
  // The rows and the content pages are snapshot before any info run, for comparison afterwards.
  const std::string rows = AllTableRows(file);
  const std::vector<std::string> pages = ContentPages(file);

  // Both forms run on the same file, so the second run also shows that the first changed nothing.
  for (bool json : {true, false}) {
    TResult r = Run(json ? std::vector<std::string>{"info", "--json", file} : std::vector<std::string>{"info", file});
    ASSERT_EQ(r.Code, 0) << r.Err;
    if (json) {
      auto report = nlohmann::json::parse(r.Out);
      EXPECT_EQ(report["schemaVersion"], "11.8");
      EXPECT_EQ(report["schemaVersionNumber"], 184);
      EXPECT_EQ(report["schemaState"], "older");
      EXPECT_EQ(report["users"][0]["name"], "SYSDBA");
    } else {
      EXPECT_NE(r.Out.find("\nschemaState:         older\n"), std::string::npos) << r.Out;
    }
  }
  EXPECT_EQ(AllTableRows(file), rows);
  EXPECT_TRUE(ContentPages(file) == pages) << "a page other than the header or the transactions changed";
  // Files in the test folder are counted, not counting .txt files; only the database itself may be
  // there.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(FDir.Path()))
    files += e.path().extension() != ".txt";  // the captured output
  EXPECT_EQ(files, 1) << "no safety copy";
}

// A newer schema is no refusal for a look either.
TEST_F(DatabaseCommandsTest, InfoReportsANewerSchema) {
  std::string file = FDir.File("newer.qelm");
  test::MakeFreshDatabase(file);
  // The number is one above the 192 that create writes, so the schema is newer than the program's.
  test::ExecAsSysdba(file, "update DBParams set DBVersion=193");
  TResult r = Run({"info", "--json", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["schemaVersion"], "12.1");
  EXPECT_EQ(report["schemaState"], "newer");
}

}  // namespace
}  // namespace qelm
