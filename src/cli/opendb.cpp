// Opening a database for a command.
#include "cli/cli.h"
#include "commands/signin.h"
#include "db/database.h"

namespace qelm {

void OpenForCommand(TDatabase& db, std::string& name, TOpenOptions options) {
  options.ThrowRefusals = true;
  // Refusals are thrown: false means a prompt (sign-in, content password,
  // free space) was answered with Cancel.
  if (!SignInAndOpen(db, name, options)) throw ECancelled("The database " + name + " was not opened.");
}

}  // namespace qelm
