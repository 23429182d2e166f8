// The "sample" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo SampleCommand() {
  TCommandInfo info;
  info.Name = "sample";
  info.ArgsUsage = "FILE";
  info.Summary = "Create a database filled with sample items.";
  info.Description =
      "Creates the database FILE and fills it with tasks, to-dos, notes, contacts, mail and "
      "password entries of different ages, including duplicates, for trying the other commands.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
