// The "create" command.
#include <filesystem>

#include "env/params.h"
#include "cli/cli.h"
#include "commands/signin.h"
#include "db/database.h"

namespace qelm {

namespace {

// A local path is refused when a file exists there already; exists with an error_code returns
// false when the check itself fails, so a path that cannot be checked counts as absent.
int RunCreate(TCommandContext& context) {
  TDatabaseSpec spec = context.PrepareDatabase(context.Args[0]);
  std::string name = spec.ConnectionString();
  std::error_code ec;
  if (!spec.OnServer && std::filesystem::exists(spec.Path, ec))
    throw EQELMError("The file " + spec.Path + " exists already; a new database is never written over a file.");
  // A server creates the database as the signed-in user, who becomes its
  // first user.
  TSignIn signIn;
  // A cancelled sign-in prompt ends the command with exit code 3 before anything is created.
  if (!GetDBLogin(name, signIn)) throw ECancelled();
  TDatabase db;
  db.CreateDatabase(name, signIn);
  // The report gives the connection string, for example "host:path" for a server database.
  context.Report["file"] = name;
  context.Report["schemaVersion"] = SchemaVersionText(kSchemaVersion);
  context.Report["schemaVersionNumber"] = kSchemaVersion;
  context.Report["databaseId"] = db.idDB();
  return kExitOK;
}

}  // namespace

// Takes exactly one argument, FILE.
TCommandInfo CreateCommand() {
  TCommandInfo info;
  info.Name = "create";
  info.ArgsUsage = "FILE";
  info.Summary = "Create an empty database from the built-in schema.";
  info.Description =
      "Creates the database FILE (a local file or HOST[/PORT]:PATH) with the schema of this "
      "program. An existing file is never replaced.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = RunCreate;
  return info;
}

}  // namespace qelm
