#pragma once
// The command line of qelmarch: "qelmarch COMMAND [options] ARGS" runs one
// command without any window, for scripts, scheduled runs and machines
// without a display. Each command lives in its own file (cmd_*.cpp) and is
// listed in the table of commands.cpp.
//
// Exit codes: 0 success, 1 error (a message on stderr), 2 usage error,
// 3 cancelled (Ctrl+C, or a prompt answered with Cancel), 4 another run
// between the same databases goes on (nothing was changed).
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/errors.h"

namespace qelm {

inline constexpr int kExitOK = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 3;
inline constexpr int kExitBusy = 4;

// A mistake in the command line; ends the run with exit code 2.
class EUsageError : public EQELMError {
 public:
  using EQELMError::EQELMError;
};

// A database named on the command line: a local file, or a file on a
// server as "host:path" or "host/port:path".
struct TDatabaseSpec {
  bool OnServer = false;
  std::string Host;  // without the port
  int Port = 0;      // 0: the server's default
  std::string Path;  // the local path, or the path on the server
  // What the database layer opens: the local path, or "host[/port]:path".
  std::string ConnectionString() const;
};
// Throws EUsageError for an empty name, a bad port or an empty path.
TDatabaseSpec ParseDatabaseSpec(const std::string& text);

struct TCommandContext;
using TCommandHandler = int (*)(TCommandContext& context);

struct TOptionInfo {
  std::string Name;       // without the leading "--"
  std::string ValueName;  // empty for a switch
  std::string Help;
};

struct TCommandInfo {
  std::string Name;
  std::string ArgsUsage;  // "FILE", "SOURCE ..."
  std::string Summary;    // one line for the list of commands
  std::string Description;
  std::vector<TOptionInfo> Options;
  int MinArgs = 0;
  int MaxArgs = -1;  // -1: no limit
  TCommandHandler Handler = nullptr;
};

// What a command gets: its arguments and options, and the report it fills.
struct TCommandContext {
  const TCommandInfo* Command = nullptr;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Options;  // switches hold ""
  bool Json = false;
  bool Quiet = false;
  std::string User;  // --user
  // The result; printed as JSON with --json, else laid out for people
  // (PlainReport).
  nlohmann::ordered_json Report = nlohmann::ordered_json::object();

  bool Has(const std::string& option) const { return Options.count(option) != 0; }
  std::string Option(const std::string& option, const std::string& def = "") const;

  // Parses a database argument and prepares the sign-in for it: for a
  // server, ServerLogin := --user and ServerPassword := $QELM_PASSWORD (the
  // login prompt asks on a terminal when it is not set). Throws EUsageError
  // for --user with a local file.
  TDatabaseSpec PrepareDatabase(const std::string& argument) const;
};

class TDatabase;
struct TOpenOptions;

// Signs in to the database name (a local path or "host:path") and opens it
// for a command: a refusal (a missing file, a file that is no database, a
// wrong user, a database held by another program) is thrown as EQELMError
// with its plain message, and no window's question is asked. Throws
// ECancelled when a sign-in or password prompt was cancelled.
void OpenForCommand(TDatabase& db, std::string& name, TOpenOptions options);

// The report laid out for people: one aligned "key: value" line each, a
// nested object indented under its key, and a list of objects (or an object
// of objects) as a small table.
std::string PlainReport(const nlohmann::ordered_json& report);

// The commands, in the order of the help text.
const std::vector<TCommandInfo>& Commands();
const TCommandInfo* FindCommand(const std::string& name);

// A command that this build does not have yet: fails with exit code 1.
int NotAvailable(TCommandContext& context);

// Runs the command line (argv[1] is the command); returns the exit code.
int RunCommandLine(int argc, char** argv);

}  // namespace qelm
