// The "dupes" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo DupesCommand() {
  TCommandInfo info;
  info.Name = "dupes";
  info.ArgsUsage = "SOURCE ...";
  info.Summary = "Find and remove duplicate items.";
  info.Description =
      "Searches SOURCE for duplicate items of the chosen kinds and deletes the duplicates, "
      "keeping the oldest item of each group.";
  info.MinArgs = 1;
  info.MaxArgs = -1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
