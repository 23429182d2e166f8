/*
 * Runs the schema upgrade as a table of steps. Each TUpgradeStep pairs a version bound with a
 * function, and RunUpgradeSteps runs, in table order, every step whose bound is at least run.V.
 * Because V is tested anew for each step, a step that lowers V makes later steps run. Within
 * steps, run.S marks sub-steps already done; some steps reset it to 0 or set it, which decides
 * what the following steps skip. Scripts load by name through RunScript, and Exec runs inline
 * script text on transaction 1.
 */
#include "db/upgrade_steps.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "env/langstr.h"
#include "base/errors.h"
#include "base/random.h"
#include "db/maintenance.h"
#include "db/messageindex.h"
#include "db/upgrade_data.h"
#include "db/upgrade_items.h"

namespace qelm {
namespace {

constexpr bool kIgnore = true;
constexpr bool kPropagate = false;

// Errors propagate unless kIgnore is passed.
void Exec(TDB& db, const std::string& script, bool ignoreErrors = kPropagate) {
  db.ExecSQLStrings(1, script, false, ignoreErrors);
}

// Whether a query can run at all (its table, column or procedure exists).
bool Succeeds(TDB& db, const char* sql) {
  // Only EDatabaseError counts as failure; any other exception passes through.
  try {
    db.ExecReadSQL(sql).Close();
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

std::string NewDatabaseID() { return std::to_string(NewIntID(1)); }

// The statement of the creation script that makes the view name, so that a
// view made again is exactly what a new database gets.
std::string CreationStatement(const std::string& name) {
  const std::string script = ScriptText("NewDBScript.sql");
  std::string upper = script;
  // An upper-case copy makes the search case-insensitive, so the name must be given in upper case.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const size_t at = upper.find(" VIEW " + name + " ");
  // The statement starts at the last CREATE before the match; no match gives npos and the throw
  // below.
  const size_t start = at == std::string::npos ? at : upper.rfind("CREATE", at);
  if (start == std::string::npos) throw EQELMError("The creation script does not make the view " + name + ".");
  // Cut from the original text up to the first ';' or '^', which is left out; with neither, the
  // rest of the script.
  const size_t end = script.find_first_of(";^", start);
  return script.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Step32(TUpgradeRun& r) {
  TDB& db = r.DB;
  if (r.S <= 2) {
    Exec(db,
         "update Reminders set ItemType=4 where idTask in(select idToDo from ToDos);delete from Reminders where "
         "ItemType=0 and idTask not in(select idContact from Contacts)");
  }
  // The script commits the new column before the update fills it.
  if (r.S <= 3) Exec(db, "alter table DBParams add ID INTEGER;COMMIT;update DBParams set ID=" + NewDatabaseID());
  // A database already past sub-step 3 but with ID 0 gets one now.
  if (r.S <= 5 && db.ReadFieldAsInteger("select ID from DBParams") == 0) {
    Exec(db, "update DBParams set ID=" + NewDatabaseID());
  }
  if (!Succeeds(db, "select ItemCount from CategoryItemCount(0)")) RunScript(db, "AddCatItCount", kPropagate);
  Exec(db, "delete from DBParams where DBVersion is null");
  RunScript(db, "To22Script", kPropagate);
}

void Step34(TUpgradeRun& r) {
  RunScript(r.DB, "To25_0Script", kIgnore);
  RunScript(r.DB, "To25_1Script", kIgnore);
  RunScript(r.DB, "To25_2Script", kPropagate);
  // Later steps in the same run see S as 0 and run all their sub-steps.
  r.S = 0;
}

void Step37(TUpgradeRun& r) {
  if (r.S < 1) RunScript(r.DB, "To251Script", kPropagate);
  RunScript(r.DB, "To27Script", kPropagate);
  r.S = 0;
}

void Step39(TUpgradeRun& r) {
  TDB& db = r.DB;
  if (r.S < 1) RunScript(db, "To271Script", kPropagate);
  if (r.S <= 1) RunScript(db, "To272Script", kPropagate);
  // A database that already has the category counter went part of the way
  // before; the statements that are done by now fail and are skipped.
  RunScript(db, "To30Script", Succeeds(db, "select ItemCount from CategoryItemCount(0)"));
  // Every to-do now belongs to a list: a first one takes them all.
  const std::string id = NewDatabaseID();
  db.StartTransaction(1);
  // The new list's id is spliced into the text, while the name is bound as a UTF-8 parameter.
  TSQL& q = db.PrepareWriteSQL(1, "insert into ToDoLists (idToDoList,LastChanged,Name,Color) values(" + id +
                                      ",current_time,:P0,536870911)");
  q.Params(0).SetUTF8String(LangText(1926) + " 1");
  q.ExecQuery();
  TSQL& u = db.PrepareWriteSQL(1, "update ToDos set idList=:P0");
  u.Params(0).SetInt64(std::stoll(id));
  u.ExecQuery();
  db.CommitTransaction(1);
  r.S = 0;
}

void AddNoteIcons(TDB& db) {
  std::string ids;
  // Builds "0,1,…,72", so the batch inserts 73 icons, one per id.
  for (int i = 0; i <= 72; ++i) ids += (i ? "," : "") + std::to_string(i);
  db.ExecSQLBatch(1, "insert into NoteIcons (idNoteIcon,LastChanged) values(:P0,'1.1.1')", ids, false);
}

void Step48(TUpgradeRun& r) {
  TDB& db = r.DB;
  if (r.S < 1) {
    // Fix30 runs only when table 7 has no visible fields with idUser < 0.
    if (db.ReadFieldAsInteger("select count(idField) from Fields where idUser<0 and idTable=7 and Visible>0") == 0) {
      RunScript(db, "Fix30", kPropagate);
    }
    RunScript(db, "To301Script", kPropagate);
  }
  if (r.S <= 1) RunScript(db, "To302Script", kPropagate);
  RunScript(db, "To31Script", kPropagate);
  AddNoteIcons(db);
}

void Step49(TUpgradeRun& r) {
  TDB& db = r.DB;
  RunScript(db, "To32Script", kIgnore);
  GiveUserBits(db);
  Exec(db, "update Users set EditNoteIcon=1,FullAccess=1 where idUser=1");
  // Notes left outside any tree or under a vanished parent become visible
  // again: in the first tree, at the top.
  const int32_t tree = UpgradeItemHooks().DefaultNoteTree(db, 0, false);
  db.StartTransaction(1);
  db.ExecSQLBatch(1, "update NoteEditView set Status=0 where idNote=:P0", "0", true);
  db.ExecWriteSQL(1,
                  "update NoteEditView set idNoteTree=" + std::to_string(tree) +
                      " where Status=0 and idNoteTree not in(select idNoteTree from NoteTreeEditView)",
                  true);
  db.ExecWriteSQL(1,
                  "update NoteEditView set idParent=0 where idParent<>0 and Status=0 and idParent not in(select "
                  "idNote from NoteEditView where Status=0)",
                  true);
  db.CommitTransaction(1);
  UpgradeItemHooks().RestoreToDos(db, "0", 0);
  // With S at 5, Step50's "r.S <= 4" check fails, so To325Script is skipped in this run.
  r.S = 5;
}

void Step50(TUpgradeRun& r) {
  TDB& db = r.DB;
  if (r.S <= 4) RunScript(db, "To325Script", kPropagate);
  Exec(db, "update Users set ReadAccessMask=0,WriteAccessMask=0 where ReadAccessMask is null");
  EscapeItemTexts(db);
  RunScript(db, "To352Script", kIgnore);
}

void Step53(TUpgradeRun& r) {
  Exec(r.DB, "DROP VIEW CONTACTFIELDEDITVIEW", kIgnore);
  RunScript(r.DB, "To37Script", kPropagate);
}

void Step55(TUpgradeRun& r) { RunScript(r.DB, "To40Script", kIgnore); }

void Step64(TUpgradeRun& r) {
  RunScript(r.DB, "To42Script", kIgnore);
  MessageTimesToUTC(r.DB);
}

void Step66(TUpgradeRun& r) {
  TDB& db = r.DB;
  Exec(db,
       "ALTER TRIGGER REMINDERS_BD0 INACTIVE;COMMIT;delete from Reminders where idTask=0 or ItemType is "
       "null;ALTER TRIGGER REMINDERS_BD0 ACTIVE");
  RunScript(db, "To45Script", kIgnore);
  // Its own statement: the script may end in either terminator.
  Exec(db, "ALTER TRIGGER ATTACHMENTS_BU0 INACTIVE", kIgnore);
  try {
    SplitBlobTexts(db);
  } catch (...) {
    Exec(db, "ALTER TRIGGER ATTACHMENTS_BU0 ACTIVE", kIgnore);
    throw;
  }
  Exec(db, "ALTER TRIGGER ATTACHMENTS_BU0 ACTIVE");
  Exec(db,
       "update Messages M set idAccount=(select idAccount from MailFolders where idFolder=M.idFolder) where "
       "idAccount not in(select idAccount from MailAccounts)");
}

void Step69(TUpgradeRun& r) {
  RunScript(r.DB, "To50Script", kIgnore);
  MergeSMTPServers(r.DB);
}

void Step80(TUpgradeRun& r) { RunScript(r.DB, "To55Script", kIgnore); }
void Step85(TUpgradeRun& r) { RunScript(r.DB, "To58Script", kIgnore); }

// Version 88 came in two forms: with the message id columns of a later
// version, which go, and a version 101 without them, which is really 88.
void StepMessageColumns(TUpgradeRun& r) {
  // Placed with bound INT_MAX, so it runs for every start version, before Step88.
  const bool hasColumn = Succeeds(r.DB, "select idMessageStr from Messages");
  if (hasColumn && r.V == 88) {
    Exec(r.DB,
         "CREATE VIEW MESSAGEVIEW AS select idMessage from Messages;COMMIT;ALTER TABLE MESSAGES DROP "
         "IDMESSAGESTR,DROP IDTHREAD,DROP MDNSENT",
         kIgnore);
  } else if (!hasColumn && r.V == 101) {
    // Lowering V to 88 lets Step88 and every later step run.
    r.V = 88;
  }
}

void Step88(TUpgradeRun& r) {
  TDB& db = r.DB;
  Exec(db,
       "update MailIdentities I set idUser=(select idUser from MailAccounts A where I.idIdentity=A.idIdentity);"
       "update MailSMTPServers S set idUser=(select Max(idUser) from MailAccounts A where S.idServer=A.idOutServer)",
       kIgnore);
  RunScript(db, "To65Script", kIgnore);
  RebuildMessageIndex(db, LangText(3327));
  RenameSyncInfoIDStr(db);
}

void Step101(TUpgradeRun& r) {
  TDB& db = r.DB;
  struct TColumn {
    int Field, Table, Visible, Width, Index;
  };
  auto insert = [&](const TColumn& c) {
    Exec(db, "insert into Fields (idUser,idField,idTable,idParent,Visible,Width,FieldIndex) values(-1," +
                 std::to_string(c.Field) + "," + std::to_string(c.Table) + ",0," + std::to_string(c.Visible) + "," +
                 std::to_string(c.Width) + "," + std::to_string(c.Index) + ")");
  };
  // The five layout rows go in only when field 95 is absent.
  if (db.ReadFieldAsInteger("select idField from Fields where idField=95") == 0) {
    for (const TColumn& c : {TColumn{95, 1, 0, 120, 31}, TColumn{218, 2, 0, 120, 16}, TColumn{320, 3, 0, 120, 18},
                             TColumn{713, 7, 0, 120, 13}, TColumn{895, 8, 0, 120, 10}}) {
      insert(c);
    }
  }
  // Table 5 gets its columns only when it has none yet.
  if (db.ReadFieldAsInteger("select idField from Fields where idTable=5") == 0) {
    for (const TColumn& c : {TColumn{506, 5, 1, 220, 0}, TColumn{511, 5, 1, 120, 1}, TColumn{514, 5, 1, 100, 2},
                             TColumn{513, 5, 0, 100, 3}, TColumn{520, 5, 0, 100, 4}}) {
      insert(c);
    }
  }
  RunScript(db, "To72Script", kIgnore);
}

void Step114(TUpgradeRun& r) { RunScript(r.DB, "To75Script", kIgnore); }

void Step117(TUpgradeRun& r) {
  RunScript(r.DB, "To80Script", kPropagate);
  GroupAddressFields(r.DB);
}

void Step128(TUpgradeRun& r) { RunScript(r.DB, "To85Script", kPropagate); }
void Step133(TUpgradeRun& r) { RunScript(r.DB, "To90Script", kIgnore); }
void Step144(TUpgradeRun& r) { RunScript(r.DB, "To100Script", kIgnore); }

void Step160(TUpgradeRun& r) {
  RunScript(r.DB, "To110Script", kIgnore);
  AddFirstCalendars(r.DB, LangText(121) + " 1");
}

void Step176(TUpgradeRun& r) { RunScript(r.DB, "To112Script", kIgnore); }

void Step178(TUpgradeRun& r) {
  TDatabase& db = r.DB;
  RunScript(db, "To116Script", kIgnore);
  RunScript(db, "ConnectTrigger", kPropagate);
  // Rebuilding a primary key needs the tables to itself.
  if (db.GetConnectionsCount() <= 1) RunScript(db, "RebuildKeys", kIgnore);
  // The date is a Firebird-style literal, day.month.year.
  Exec(db, "delete from RepeatInfo where EndDate<'1.1.1911'");
  Exec(db, "GRANT SELECT,DELETE ON TODOLISTS TO TRIGGER ACCOUNTS_AD0");
  Exec(db, "ALTER TABLE PARAMS ALTER DROPBOXREVISION TYPE VARCHAR(40)");
  RunScript(db, "TaskUserDataTrigger", kPropagate);
  Exec(db, "update NoteTabs set Status=1 where Status=0 and idNote not in(select idNote from Notes where Status=0)");
}

void Step182(TUpgradeRun& r) {
  TDB& db = r.DB;
  RunScript(db, "To118Script", kIgnore);
  Exec(db, "update Notes set Status=1 where Status=0 and idNoteTree not in(select idNoteTree from NoteTrees)");
  Exec(db, "update Tasks set Status=1 where Status=0 and Calendar not in(select idCalendar from Calendars)");
  RunScript(db, "TriggerGrants", kPropagate);
}

void Step184(TUpgradeRun& r) {
  TDatabase& db = r.DB;
  RunScript(db, "To120Script", kPropagate);
  struct TUser {
    std::string Name;
    bool EditCategory, EditContField, EditNoteIcon;
  };
  std::vector<TUser> users;
  TSQL& q = db.ExecReadSQL(
      "select Name,EditCategory,EditContField,EditNoteIcon from Users where idUser<>1 and UserActive>0 /*$NoCr*/");
  for (; !q.Eof(); q.Next()) {
    users.push_back({q.Fields(0).AsString(), q.Fields(1).AsInteger() == 1, q.Fields(2).AsInteger() == 1,
                     q.Fields(3).AsInteger() == 1});
  }
  q.Close();
  for (const TUser& u : users) db.Grant(u.Name, u.EditCategory, u.EditContField, u.EditNoteIcon, false);
}

// Bounds ascend except the INT_MAX entry; once V is at most one bound, every later ordinary step
// runs too. E.g. V = 50 runs Step50 onward, and V = 101 without the message columns becomes 88 and
// runs Step88 onward.
const TUpgradeStep kSteps[] = {
    {32, Step32},   {34, Step34},   {37, Step37},   {39, Step39},   {48, Step48},
    {49, Step49},   {50, Step50},   {53, Step53},   {55, Step55},   {64, Step64},
    {66, Step66},   {69, Step69},   {80, Step80},   {85, Step85},   {INT_MAX, StepMessageColumns},
    {88, Step88},   {101, Step101}, {114, Step114}, {117, Step117}, {128, Step128},
    {133, Step133}, {144, Step144}, {160, Step160}, {176, Step176}, {178, Step178},
    {182, Step182}, {184, Step184},
};

}  // namespace

// Hands out the step table and its length for callers that iterate it themselves.
const TUpgradeStep* UpgradeSteps(int& count) {
  count = static_cast<int>(std::size(kSteps));
  return kSteps;
}

void RunUpgradeSteps(TUpgradeRun& run) {
  for (const TUpgradeStep& step : kSteps) {
    if (run.V <= step.Bound) step.Run(run);
  }
}

void RenameSyncInfoIDStr(TDB& db) {
  // An existing IDStr column makes a second call do nothing.
  if (Succeeds(db, "select IDStr from SyncInfo")) return;
  // The view is dropped before the column rename and made again from the creation script
  // afterwards.
  Exec(db, "DROP VIEW SYNCINFOVIEW;COMMIT;ALTER TABLE SYNCINFO ALTER IDSTRD TO IDSTR;");
  Exec(db, CreationStatement("SYNCINFOVIEW"));
}

void RunScript(TDB& db, const char* name, bool ignoreErrors) {
  // Loads "<name>.sql" through ScriptText and runs it on transaction 1.
  db.ExecSQLStrings(1, ScriptText(std::string(name) + ".sql"), false, ignoreErrors);
}

}  // namespace qelm
