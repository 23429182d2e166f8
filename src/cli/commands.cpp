// The table of commands. A command is added by writing its cmd_*.cpp file
// (with a function returning its TCommandInfo) and listing it here.
#include "cli/cli.h"

namespace qelm {

TCommandInfo CreateCommand();
TCommandInfo InfoCommand();
TCommandInfo SampleCommand();
TCommandInfo ArchiveCommand();
TCommandInfo DupesCommand();
TCommandInfo PasswordCommand();

const std::vector<TCommandInfo>& Commands() {
  static const std::vector<TCommandInfo> commands = {
      CreateCommand(), InfoCommand(), SampleCommand(), ArchiveCommand(), DupesCommand(), PasswordCommand(),
  };
  return commands;
}

const TCommandInfo* FindCommand(const std::string& name) {
  for (const auto& c : Commands())
    if (c.Name == name) return &c;
  return nullptr;
}

}  // namespace qelm
