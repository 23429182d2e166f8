// The "password" command.
#include "cli/cli.h"

namespace qelm {

TCommandInfo PasswordCommand() {
  TCommandInfo info;
  info.Name = "password";
  info.ArgsUsage = "FILE";
  info.Summary = "Set, change or remove the content password of a database.";
  info.Description =
      "Re-enciphers the contents of the database FILE with a new password, or removes the "
      "password.";
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = NotAvailable;
  return info;
}

}  // namespace qelm
