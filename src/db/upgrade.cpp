#include "db/upgrade.h"

#include <string>

#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/fbservice.h"
#include "db/maintenance.h"
#include "db/safetycopy.h"
#include "db/upgrade_steps.h"

namespace qelm {
namespace {

// Databases that once belonged to another first user: the signed-in
// administrator takes over the first user's id and its mail records.
void TakeOverFirstUser(TDatabase& db) {
  const std::string id = std::to_string(db.UserID());
  std::string script = "update Users set idUser=1 where Name=USER";
  for (const char* table : {"MailAccounts", "MailFolders", "Messages", "MailRules", "MailRuleConditions",
                            "MailRuleActions", "ReminderUserData"}) {
    script += std::string(";update ") + table + " set idUser=1 where idUser=" + id;
  }
  db.ExecSQLStrings(1, script, false, false);
  db.SetUserID(1);
}

// A local file is copied while the database is detached. A file on a server
// cannot be reached from here, so the server makes the copy: a service
// backup next to the database, under the same name.
bool MakeSafetyCopy(TDatabase& db) {
  StatusShow(std::string(), 1, true);
  TStatusCloser closer;
  StatusText(LangText(2601));
  std::string target = SafetyCopyName(db.FileOnServer(), Now());
  if (!db.IsLocal()) {
    TServiceManager services(db.Server(), db.UserName(), db.UserPassword());
    int lines = 0;
    try {
      return services.Backup(db.FileOnServer(), target, boNone, [&](const std::string&) {
        StatusProgress(++lines % 100, 100);
        return !StatusCancelled();
      });
    } catch (const EQELMError& e) {
      throw EDatabaseError("The copy of the database made before its upgrade failed: " + std::string(e.what()));
    }
  }
  // A copy of the same minute holds the file as it was before an upgrade
  // that failed halfway; the file now is no longer that, so it never
  // replaces it.
  target = TDatabase::UniqueFileName(target);
  db.CloseDataBase();
  bool copied = false;
  try {
    copied = CopyFileWithProgress(db.FileOnServer(), target);
  } catch (...) {
    db.OpenDataBase();
    throw;
  }
  db.OpenDataBase();
  return copied;
}

}  // namespace

bool UpgradeDatabase(TDatabase& db, int& v) {
  int s = 0;
  {
    TSQL& r = db.ExecReadSQL("select DBVersion,DBSubVersion from DBParams");
    v = r.Fields(0).AsInteger();
    s = r.Fields(1).AsInteger();
    r.Close();
  }
  if (v <= 64 && db.UserName() == "SYSDBA" && db.UserID() != 1) TakeOverFirstUser(db);
  if (v > kSchemaVersion || (db.UserID() != 1 && v < kSchemaVersion)) return false;
  if (db.UserID() != 1) return true;

  if (v < kSchemaVersion) {
    if (!MakeSafetyCopy(db)) return false;
    TUpgradeRun run{db, v, s};
    RunUpgradeSteps(run);
  }
  // The to-do triggers changed after the last schema version; every open
  // by the first user brings them up to date.
  db.ExecSQLStrings(1, ScriptText("TodoTriggers.sql"), false, false);
  // Parameters other than the program's own (names of capitals A to Z) are
  // left behind by other tools; they can go when nothing is enciphered.
  if (db.ReadPassword().empty()) {
    db.ExecSQLStrings(1, "delete from Params2 where ASCII_VAL(Name)<65 or ASCII_VAL(Name)>90", false, false);
  }
  return true;
}

}  // namespace qelm
