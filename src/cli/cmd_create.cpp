// The "create" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo CreateCommand() {
  TCommandInfo info;
  info.Name = "create";
  info.ArgsUsage = "FILE";
  info.Summary = "Create an empty database from the built-in schema.";
  info.Description =
      "Creates the database FILE (a local file or HOST[/PORT]:PATH) with the schema of this "
      "program.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
