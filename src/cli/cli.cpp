#include "cli/cli.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli/consolefront.h"
#include "commands/archive.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "env/status.h"
#include "stats/usagestats.h"

namespace qelm {

namespace {

const std::vector<TOptionInfo>& GlobalOptions() {
  static const std::vector<TOptionInfo> options = {
      {"json", "", "print the report as JSON on standard output"},
      {"yes", "", "answer every question with Yes (or OK)"},
      {"no", "", "answer every question with No (or Cancel)"},
      {"quiet", "", "show no progress"},
      {"user", "NAME", "the user name for a server database"},
      {"help", "", "show this help"},
  };
  return options;
}

void PrintOptions(std::ostream& out, const std::vector<TOptionInfo>& options) {
  for (const auto& o : options) {
    std::string left = "--" + o.Name + (o.ValueName.empty() ? "" : " " + o.ValueName);
    out << "  " << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << o.Help << "\n";
  }
}

void PrintUsage(std::ostream& out) {
  out << "usage: qelmarch                          open the main window\n"
         "       qelmarch COMMAND [options] ARGS   run one command without a window\n\n"
         "Commands:\n";
  for (const auto& c : Commands()) {
    std::string left = c.Name + " " + c.ArgsUsage;
    out << "  " << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << c.Summary << "\n";
  }
  out << "\nOptions of every command:\n";
  PrintOptions(out, GlobalOptions());
  out << "\nA database is a local file, or a database on a server written as HOST:PATH or\n"
         "HOST/PORT:PATH (with --user NAME). Passwords are never taken from the command\n"
         "line: the server password comes from QELM_PASSWORD and a database's content\n"
         "password from QELM_DB_PASSWORD, or they are typed on the terminal.\n\n"
         "Exit codes: 0 success, 1 error, 2 usage error, 3 cancelled, 4 another run\n"
         "between the same databases goes on.\n"
         "Run \"qelmarch COMMAND --help\" for the options of a command.\n";
}

// Text broken into lines of at most width characters at blanks.
std::string Wrap(const std::string& text, size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}

void PrintCommandHelp(std::ostream& out, const TCommandInfo& c) {
  out << "usage: qelmarch " << c.Name << " [options] " << c.ArgsUsage << "\n\n" << Wrap(c.Description, 78);
  if (!c.Options.empty()) {
    out << "\nOptions:\n";
    PrintOptions(out, c.Options);
  }
  out << "\nOptions of every command:\n";
  PrintOptions(out, GlobalOptions());
}

const TOptionInfo* FindOption(const std::vector<TOptionInfo>& options, const std::string& name) {
  for (const auto& o : options)
    if (o.Name == name) return &o;
  return nullptr;
}

bool IsPasswordOption(const std::string& name) {
  return name.find("pass") != std::string::npos || name == "p" || name == "pw" || name == "pwd";
}

// How an option the program does not know is named in a message: never
// with its value, which may be a password. A value follows "=" in every
// form ("--pwd=secret", "-pwd=secret"); a single dash starts a one-letter
// option whose value may be glued to it ("-psecret"), so only the letter
// can safely be shown.
std::string OptionForMessage(const std::string& arg) {
  std::string name = arg.substr(0, arg.find('='));
  if (arg.size() > 1 && arg[1] != '-') name = arg.substr(0, 2);
  return name;
}

// Parses the arguments after the command into context. Throws EUsageError.
void ParseArguments(const TCommandInfo& command, const std::vector<std::string>& args, TCommandContext& context) {
  // A script that asked for JSON gets its failure as JSON too, also when the
  // mistake stands before or after --json.
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--json") context.Json = true;
  }
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      context.Args.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name, value;
    bool hasValue = false;
    if (a[1] == '-') {
      name = a.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
    } else if (a == "-h") {
      name = "help";
    } else if (a == "-q") {
      name = "quiet";
    } else {
      // A long option written with one dash ("-json") is taken as well.
      name = a.substr(1);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
      if (IsPasswordOption(a.substr(1, 1)) && !FindOption(command.Options, name) &&
          !FindOption(GlobalOptions(), name))
        name = a.substr(1, 1);  // "-psecret": the letter p and a glued value
    }
    if (IsPasswordOption(name))
      throw EUsageError("Passwords are not taken from the command line, where other users of the machine can see "
                        "them. Set QELM_PASSWORD (server) or QELM_DB_PASSWORD (database), or type them on the "
                        "terminal.");
    const TOptionInfo* option = FindOption(command.Options, name);
    if (!option) option = FindOption(GlobalOptions(), name);
    // Named without its value: a mistyped password option ("--pwd=...")
    // must not put the password on the screen or into a log.
    if (!option)
      throw EUsageError("Unknown option \"" + OptionForMessage(a) + "\" for \"" + command.Name + "\".");
    if (option->ValueName.empty()) {
      if (hasValue) throw EUsageError("The option --" + name + " takes no value.");
    } else if (!hasValue) {
      if (i + 1 >= args.size()) throw EUsageError("The option --" + name + " needs " + option->ValueName + ".");
      value = args[++i];
    }
    context.Options[name] = value;
  }
  context.Json = context.Has("json");
  context.Quiet = context.Has("quiet");
  context.User = context.Option("user");
  if (context.Has("yes") && context.Has("no")) throw EUsageError("Give --yes or --no, not both.");
  if (context.Has("user") && context.User.empty()) throw EUsageError("--user needs a name.");
}

// File names are bytes and may be no UTF-8 at all; JSON text must be. Such
// bytes are written as U+FFFD instead of ending the run with an exception.
std::string Dump(const nlohmann::ordered_json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintReport(const TCommandContext& context, int code) {
  if (context.Json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["command"] = context.Command->Name;
    out["ok"] = code == kExitOK;
    if (code != kExitOK) out["exitCode"] = code;
    for (const auto& [key, value] : context.Report.items()) out[key] = value;
    std::cout << Dump(out, 2) << std::endl;
    return;
  }
  std::cout << PlainReport(context.Report);
  std::cout.flush();
}

int Fail(const TCommandContext* context, int code, const std::string& message) {
  std::cerr << "qelmarch: " << message << std::endl;
  if (context && context->Json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["command"] = context->Command ? context->Command->Name : "";
    out["ok"] = false;
    out["exitCode"] = code;
    out["error"] = message;
    std::cout << Dump(out, 2) << std::endl;
  }
  return code;
}

}  // namespace

int NotAvailable(TCommandContext& context) {
  throw EQELMError("The command \"" + context.Command->Name + "\" is not available in this build.");
}

int RunCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || (args[0] == "help" && args.size() == 1)) {
    PrintUsage(std::cout);
    return kExitOK;
  }
  if (args[0] == "--version") {
    std::cout << kApplicationTitle << " " << kApplicationVersion << "\n";
    return kExitOK;
  }
  if (args[0] == "help") {
    const TCommandInfo* command = FindCommand(args[1]);
    if (!command) {
      PrintUsage(std::cerr);
      return Fail(nullptr, kExitUsage, "Unknown command \"" + args[1] + "\".");
    }
    PrintCommandHelp(std::cout, *command);
    return kExitOK;
  }
  const TCommandInfo* command = FindCommand(args[0]);
  if (!command) {
    std::string what = args[0][0] == '-' ? "Unknown option \"" + OptionForMessage(args[0]) + "\"."
                                         : "Unknown command \"" + args[0] + "\".";
    return Fail(nullptr, kExitUsage, what + " Run \"qelmarch --help\" for the commands.");
  }

  TCommandContext context;
  context.Command = command;
  try {
    ParseArguments(*command, std::vector<std::string>(args.begin() + 1, args.end()), context);
    if (context.Has("help")) {
      PrintCommandHelp(std::cout, *command);
      return kExitOK;
    }
    int count = static_cast<int>(context.Args.size());
    if (count < command->MinArgs || (command->MaxArgs >= 0 && count > command->MaxArgs))
      throw EUsageError("usage: qelmarch " + command->Name + " [options] " + command->ArgsUsage);
  } catch (const EUsageError& e) {
    return Fail(&context, kExitUsage, e.what());
  }

  TConsoleOptions options;
  options.Quiet = context.Quiet || context.Json;
  options.Answer = context.Has("yes") ? TAnswer::Yes : context.Has("no") ? TAnswer::No : TAnswer::Ask;
  TConsoleFront front(options);
  TScopedFront install(front);
  TConsoleFront::InstallInterruptHandler();

  // The settings give the language, the code page and the archive options;
  // a run from a script never writes them back, so it cannot change what
  // the user's window remembers.
  LoadSettingsFrom(SettingsFileName());
  // A statistics post a command started (a backup) gives up when the
  // command is done; its thread ends before the program does, on every
  // path.
  struct TStopUsageStats {
    ~TStopUsageStats() { StopUsageStats(); }
  } stopUsageStats;
  if (!LoadLanguages()) return Fail(&context, kExitError, "Language file not found or corrupted");

  int code;
  try {
    code = command->Handler(context);
    if (code == kExitOK && TConsoleFront::Interrupted()) throw ECancelled();
  } catch (const EUsageError& e) {
    return Fail(&context, kExitUsage, e.what());
  } catch (const ECancelled& e) {
    return Fail(&context, kExitCancelled, e.what());
  } catch (const EArchiveBusy& e) {
    return Fail(&context, kExitBusy, e.what());
  } catch (const EQELMError& e) {
    // A command that gave up because a prompt was answered with Cancel, or
    // after Ctrl+C, was cancelled.
    bool cancelled = front.PromptCancelled() || TConsoleFront::Interrupted();
    return Fail(&context, cancelled ? kExitCancelled : kExitError, e.what());
  } catch (const std::exception& e) {
    return Fail(&context, kExitError, std::string("internal error: ") + e.what());
  }
  // A command that was cancelled after it did part of its work reports
  // that part.
  if (code == kExitOK || (code == kExitCancelled && !context.Report.empty())) PrintReport(context, code);
  return code;
}

}  // namespace qelm
