// Creating a new database from the built-in schema.
#include <filesystem>

#include "base/errors.h"
#include "base/random.h"
#include "db/database.h"
#include "db/maintenance.h"

namespace qelm {
namespace fs = std::filesystem;

namespace {
constexpr int kNoteIconCount = 73;
constexpr int kPageSize = 4096;
}  // namespace

void TDatabase::CreateDatabase(const std::string& databaseName, const TSignIn& signIn) {
  Close();
  std::string name = MakeDBPath(databaseName);
  bool local = ExtractDBServer(name).empty();
  std::error_code ec;
  if (local && fs::exists(name, ec)) throw EQELMError("The file " + name + " exists already.");
  std::string script = ScriptText("NewDBScript.sql");

  // The creating user becomes user 1, the database's administrator. The
  // embedded engine checks no password, so a local file gets a placeholder.
  DBParams().Clear();
  FSignIn = local ? LocalSignIn() : signIn;
  FSignIn.DataPassword.clear();
  DBParams().SetValue("User_Name", FSignIn.Login);
  DBParams().SetValue("Password", FSignIn.Password);
  SetDatabaseName(name);
  DB().Create(UserName(), UserPassword(), kPageSize);
  try {
    StartTransaction(1);
    ExecSQLStrings(1, script, true, false);
    for (int icon = 0; icon < kNoteIconCount; ++icon)
      ExecWriteSQL(1, "insert into NoteIcons (idNoteIcon,LastChanged) values(:P0,'1.1.1')", icon, true);
    int32_t id = NewIntID(1);
    ExecWriteSQL(1, "update DBParams set ID=:P0", id, true);
    CommitTransaction(1);
    SetidDB(id);
    CloseDataBase();
  } catch (...) {
    // A half-made database is worse than none: a later open would take it
    // for a real one.
    try {
      RollbackTransaction(1);
    } catch (...) {
    }
    try {
      DB().Drop();
    } catch (...) {
      try {
        CloseDataBase();
      } catch (...) {
      }
      if (local) fs::remove(name, ec);
    }
    throw;
  }
  SetBackupErrorsFoundOn(name, false);
}

}  // namespace qelm
