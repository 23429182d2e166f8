// The "archive" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo ArchiveCommand() {
  TCommandInfo info;
  info.Name = "archive";
  info.ArgsUsage = "SOURCE ...";
  info.Summary = "Archive old items, or delete them.";
  info.Description =
      "Copies the items of the chosen kinds that are older than the cut-off from SOURCE into an "
      "archive database and removes them from SOURCE, or moves them to the trash, or deletes "
      "them.";
  info.MinArgs = 1;
  info.MaxArgs = -1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
