// The "info" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo InfoCommand() {
  TCommandInfo info;
  info.Name = "info";
  info.ArgsUsage = "FILE";
  info.Summary = "Show the version, users and item counts of a database.";
  info.Description =
      "Opens the database FILE and reports its schema version, its users and how many items of "
      "each kind it holds.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
