// The "info" command.
#include <filesystem>

#include "cli/cli.h"
#include "db/database.h"
#include "mail/mailaccount.h"

namespace qelm {

namespace {

// The item kinds counted, each through the view that shows the signed-in
// user what that user may read (so the counts are what the user sees).
struct TItemView {
  const char* Name;
  // Put after "from" as it stands, so an entry may carry a where clause, as the one for note icons
  // does.
  const char* View;
  // Adds a second column that counts the rows with Status 1 and is reported as inTrash.
  bool HasTrash;
};
// The order of these entries is the order of the keys under "items" in the report.
const TItemView kItemViews[] = {
    {"contacts", "ContactEditView", true},     {"groups", "GroupEditView", true},
    {"notes", "NoteEditView", true},           {"noteTabs", "NoteTabEditView", true},
    {"tasks", "TaskEditView", true},           {"todos", "ToDoEditView", true},
    {"todoLists", "ToDoListEditView", false},
    {"passwordEntries", "PassEntryEditView", true}, {"passwordGroups", "PassGroupEditView", true},
    {"messages", "MessageView", false},
    {"noteTrees", "NoteTreeEditView", false},  {"noteIcons", "NoteIcons where idNoteIcon>=100", false},
    {"anchors", "AnchorFullView", true},       {"links", "Links", false},
    {"attachments", "AttachmentFullView", true},
};

nlohmann::ordered_json Users(TDatabase& db) {
  nlohmann::ordered_json users = nlohmann::ordered_json::array();
  // One entry per user in ascending id; the active and full-access flags count as true only when
  // their value is 1.
  TSQL& q = db.ExecReadSQL("select idUser,Name,UserActive,FullAccess from Users order by idUser /*$NoCr*/");
  for (; !q.Eof(); q.Next()) {
    nlohmann::ordered_json user;
    user["id"] = q.Fields(0).AsInteger();
    user["name"] = q.Fields(1).AsString();
    user["active"] = q.Fields(2).AsInteger() == 1;
    user["fullAccess"] = q.Fields(3).AsInteger() == 1;
    users.push_back(user);
  }
  q.Close();
  return users;
}

const char* SchemaState(int version) {
  // Compares with kSchemaVersion: 5 against a program at 6 gives "older".
  return version < kSchemaVersion ? "older" : version > kSchemaVersion ? "newer" : "current";
}

// Counts each view in its own query; an EDatabaseError for one kind becomes that kind's "error",
// and the other kinds are still counted.
nlohmann::ordered_json Items(TDatabase& db) {
  nlohmann::ordered_json items = nlohmann::ordered_json::object();
  for (const auto& kind : kItemViews) {
    std::string sql = std::string("select count(*)") +
                      (kind.HasTrash ? ",coalesce(sum(case when Status=1 then 1 else 0 end),0)" : "") + " from " +
                      kind.View;
    nlohmann::ordered_json entry;
    try {
      TSQL& q = db.ExecReadSQL(sql);
      entry["total"] = q.Fields(0).AsInt64();
      if (kind.HasTrash) entry["inTrash"] = q.Fields(1).AsInt64();
      q.Close();
    } catch (const EDatabaseError& e) {
      entry["error"] = e.what();
    }
    items[kind.Name] = entry;
  }
  return items;
}

// The messages of each mail folder the signed-in user has, by account.
nlohmann::ordered_json MailFolders(TDatabase& db) {
  // Loads the accounts and then their folders; UpdateUnreadCount(0) runs for each account before
  // its counts are read.
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  TMailAccountList accounts(db);
  accounts.LoadAll();
  accounts.LoadFolders();
  for (int i = 0; i < accounts.Count(); ++i) {
    TMailAccount& account = accounts[i];
    account.UpdateUnreadCount(0);
    for (int k = 0; k < account.Folders().Count(); ++k) {
      TMailFolder& f = account.Folders()[k];
      nlohmann::ordered_json entry;
      entry["account"] = account.Name();
      // The folder's path and name are joined as they stand, with nothing put between them.
      entry["folder"] = f.Path() + f.Name();
      entry["syncType"] = f.SyncType();
      entry["messages"] = f.TotalCount();
      entry["unread"] = f.UnreadCount();
      folders.push_back(entry);
    }
  }
  return folders;
}

// Opens the database read-only through OpenForCommand, so a refusal or a cancelled sign-in leaves
// before anything is reported.
int RunInfo(TCommandContext& context) {
  TDatabaseSpec spec = context.PrepareDatabase(context.Args[0]);
  std::string name = spec.ConnectionString();
  // Looking at a file changes nothing in it: no upgrade of an older schema,
  // no version stamp, no rows.
  TDatabase db;
  TOpenOptions options;
  options.ReadOnly = true;
  OpenForCommand(db, name, options);
  int version = db.SchemaVersion();
  int64_t size = 0;
  std::error_code ec;
  // A local size comes from the file; when file_size fails, the error_code form returns
  // uintmax_t(-1), which the cast makes -1.
  if (db.IsLocal())
    size = static_cast<int64_t>(std::filesystem::file_size(db.FileOnServer(), ec));
  else
    size = db.ReadFieldAsInt64("select MON$PAGES*MON$PAGE_SIZE from MON$DATABASE");

  context.Report["file"] = name;
  context.Report["size"] = size;
  context.Report["schemaVersion"] = SchemaVersionText(version);
  context.Report["schemaVersionNumber"] = version;
  // An older schema is brought up to date when the database is first
  // opened for work; a newer one needs a newer program.
  context.Report["schemaState"] = SchemaState(version);
  context.Report["databaseId"] = db.idDB();
  context.Report["dbVersions"] = db.ReadFieldAsString("select DBVersions from DBParams /*$NoCr*/");
  // True when the stored password hash is not 0.
  context.Report["passwordSet"] = db.ReadFieldAsInt64("select PasswordHash from DBParams") != 0;
  context.Report["user"] = db.UserName();
  // Users and mail folders catch their own database errors, so a failure there becomes an "error"
  // entry and the rest of the report is still written.
  try {
    context.Report["users"] = Users(db);
  } catch (const EDatabaseError& e) {
    context.Report["users"] = {{"error", e.what()}};
  }
  context.Report["items"] = Items(db);
  try {
    context.Report["mailFolders"] = MailFolders(db);
  } catch (const EDatabaseError& e) {
    context.Report["mailFolders"] = {{"error", e.what()}};
  }
  db.Close();
  return kExitOK;
}

}  // namespace

// Takes exactly one argument, FILE.
TCommandInfo InfoCommand() {
  TCommandInfo info;
  info.Name = "info";
  info.ArgsUsage = "FILE";
  info.Summary = "Show the version, users and item counts of a database.";
  info.Description =
      "Looks at the database FILE without changing it and reports its size, schema version (and whether "
      "it is older or newer than this program's), identity, the program versions that opened it, whether "
      "a content password is set, its users, how many items of each kind the signed-in user sees (and "
      "how many of them are in the trash), and the messages in each of the user's mail folders.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = RunInfo;
  return info;
}

}  // namespace qelm
