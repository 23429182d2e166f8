// The upgrade scripts on a database that already has the current schema:
// each one runs, writes its version, and the chain ends at exactly the
// schema a new database gets.
#include <gtest/gtest.h>

#include <string>

#include "db/schemafixture.h"

namespace qelm {
namespace {
using test::NewSchemaDB;
using test::SchemaFingerprint;
using test::SchemaScript;
using test::TTempDir;

// In the order the upgrade runs them, with the version and sub-version the
// database carries afterwards (-1: unchanged by this script).
struct TStep {
  const char* Script;
  int Version;
  int SubVersion;
  bool ErrorsIgnored = false;
};

const TStep kChain[] = {
    {"AddCatItCount", -1, -1},  {"To22Script", 34, 0},    {"To25_0Script", -1, -1},
    {"To25_1Script", -1, -1},   {"To25_2Script", 37, 0},  {"To251Script", -1, 1},
    {"To27Script", 39, 0},      {"To271Script", -1, 1},   {"To272Script", -1, 2},
    {"To30Script", 48, 1},      {"Fix30", -1, -1},        {"To301Script", -1, 1},
    {"To302Script", -1, 2},     {"To31Script", 49, 1},    {"To32Script", 50, 5},
    {"To325Script", -1, 5},     {"To352Script", 53, 2},   {"To37Script", 55, 1},
    {"To40Script", 64, 0},      {"To42Script", 66, 0},    {"To45Script", 69, 1},
    {"To50Script", 80, -1},     {"To55Script", 85, -1},   {"To58Script", 88, 0},
    {"To65Script", 101, 0},     {"To72Script", 114, 0},   {"To75Script", 117, -1},
    {"To80Script", 128, -1},    {"To85Script", 133, -1},  {"To90Script", 144, -1},
    {"To100Script", 160, -1},   {"To110Script", 176, -1}, {"To112Script", 178, -1},
    {"To116Script", 182, -1},   {"ConnectTrigger", -1, -1}, {"RebuildKeys", -1, -1},
    {"TaskUserDataTrigger", -1, -1}, {"To118Script", 184, -1}, {"TriggerGrants", -1, -1},
    {"To120Script", 192, 0},    {"TodoTriggers", -1, -1},
    // The table exists already; the program runs this one ignoring errors.
    {"ConnectionRegister", -1, -1, true},
};

class SchemaUpgradeTest : public ::testing::Test {
 protected:
  TTempDir FDir;
};

TEST_F(SchemaUpgradeTest, EveryScriptRunsOnACurrentDatabaseAndTheChainEndsAtTheSameSchema) {
  auto db = NewSchemaDB(FDir.File("upgrade.qelm"));
  const std::string before = SchemaFingerprint(*db);
  for (const TStep& step : kChain) {
    SCOPED_TRACE(step.Script);
    int version = db->ReadFieldAsInteger("select DBVersion from DBParams");
    int sub = db->ReadFieldAsInteger("select DBSubVersion from DBParams");
    ASSERT_NO_THROW(db->ExecSQLStrings(1, SchemaScript(step.Script), false, step.ErrorsIgnored));
    EXPECT_EQ(db->ReadFieldAsInteger("select DBVersion from DBParams"), step.Version < 0 ? version : step.Version);
    EXPECT_EQ(db->ReadFieldAsInteger("select DBSubVersion from DBParams"), step.SubVersion < 0 ? sub : step.SubVersion);
  }
  EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from Fields"), 157);
  EXPECT_EQ(SchemaFingerprint(*db), before);
}

TEST_F(SchemaUpgradeTest, TheLastStepBringsBackWhatAnOlderSchemaLacks) {
  auto db = NewSchemaDB(FDir.File("older.qelm"));
  const std::string before = SchemaFingerprint(*db);
  db->ExecSQLStrings(1,
                     "DROP TRIGGER TASKS_AU1;DROP VIEW USERVIEW;DROP INDEX TASKS_IDX7;COMMIT;"
                     "ALTER TABLE TAGCOLORS DROP COLOR;DROP PROCEDURE CATEGORYITEMCOUNT;COMMIT;"
                     "update DBParams set DBVersion=184",
                     false, false);
  ASSERT_NE(SchemaFingerprint(*db), before);
  db->ExecSQLStrings(1, SchemaScript("To120Script"), false, false);
  EXPECT_EQ(SchemaFingerprint(*db), before);
  EXPECT_EQ(db->ReadFieldAsInteger("select DBVersion from DBParams"), 192);
}

}  // namespace
}  // namespace qelm
