#pragma once
// New databases for tests. Creating one from the built-in schema takes
// seconds, so the first call of a test program creates a template and every
// call copies it, giving each copy a database identity of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "base/random.h"
#include "db/database.h"
#include "db/tdb.h"
#include "support/testenv.h"

namespace qelm::test {

namespace detail {

class TFreshTemplate {
 public:
  ~TFreshTemplate() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath.parent_path(), ec);
  }
  const std::string& Path() {
    std::call_once(FOnce, [this] {
      const char* env = std::getenv("QELM_TEST_TMP");
      std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
      dir /= "fresh-template-" + std::to_string(getpid());
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      FPath = dir / "template.qelm";
      TDatabase db;
      db.CreateDatabase(FPath.string());
    });
    FPathText = FPath.string();
    return FPathText;
  }

 private:
  std::once_flag FOnce;
  std::filesystem::path FPath;
  std::string FPathText;
};

inline TFreshTemplate& FreshTemplate() {
  static TFreshTemplate instance;
  return instance;
}

}  // namespace detail

// A new local database at path (which must not exist), at the current
// schema, with user 1 = SYSDBA and no content password. Returns its
// database identity.
inline int32_t MakeFreshDatabase(const std::string& path) {
  std::filesystem::copy_file(detail::FreshTemplate().Path(), path);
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

}  // namespace qelm::test
