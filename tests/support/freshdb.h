#pragma once
// New databases for tests. Creating one from the built-in schema takes
// seconds, so a template is made once and every call copies it, giving each
// copy a database identity of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "base/random.h"
#include "db/database.h"
#include "db/resources.h"
#include "db/tdb.h"
#include "support/testenv.h"

namespace qelm::test {

namespace detail {

// The template lives in the test folder of the build, named after the
// schema script it was made from, so that every test process of a run (and
// of later runs, until the schema changes) copies the same file. A process
// that finds none makes its own under a private name and renames it into
// place, so a concurrent reader sees either no template or a complete one.
inline std::string FreshTemplatePath() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    const char* env = std::getenv("QELM_TEST_TMP");
    std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    auto script = FindResource("NewDBScript.sql");
    size_t hash = std::hash<std::string_view>()(script ? *script : std::string_view());
    std::filesystem::path final = dir / ("fresh-template-" + std::to_string(hash) + ".qelm");
    path = final.string();
    if (std::filesystem::exists(final)) return;
    std::filesystem::path mine = dir / ("fresh-template-" + std::to_string(getpid()) + ".making.qelm");
    std::filesystem::remove(mine);
    {
      TDatabase db;
      db.CreateDatabase(mine.string());
    }
    std::filesystem::rename(mine, final);
  });
  return path;
}

}  // namespace detail

// A new local database at path (which must not exist), at the current
// schema, with user 1 = SYSDBA and no content password. Returns its
// database identity.
inline int32_t MakeFreshDatabase(const std::string& path) {
  std::filesystem::copy_file(detail::FreshTemplatePath(), path);
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  int32_t id = NewIntID(1);
  db.ExecWriteSQL(1, "update DBParams set ID=:P0", id, false);
  db.Close();
  return id;
}

// Runs a script on a local database as SYSDBA, outside TDatabase (to set up
// a case: an inactive user, another schema version, a password check value).
inline void ExecAsSysdba(const std::string& path, const std::string& script, const std::string& user = "SYSDBA") {
  TDB db;
  db.DBParams().SetValue("User_Name", user);
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  db.ExecSQLStrings(1, script, false, false);
  db.Close();
}

// Removes a database a test made on the loopback server. Clean-up only: a
// database that is already gone, or a server that went away, is no error.
inline void DropServerDatabase(const std::string& path) {
  const TTestServer* server = TestServer();
  if (!server || path.empty()) return;
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", server->SysdbaPassword);
  try {
    db.Open(path);
    db.DB().Drop();
  } catch (...) {
  }
}

}  // namespace qelm::test
