// The "sample" command.
#include <charconv>
#include <filesystem>

#include "env/status.h"
#include "cli/cli.h"
#include "commands/signin.h"
#include "db/database.h"
#include "sample/sample.h"

namespace qelm {
namespace {

// A whole number in [minimum, maximum] given to an option.
uint64_t NumberOption(const TCommandContext& context, const std::string& name, uint64_t def, uint64_t minimum,
                      uint64_t maximum) {
  // The default is returned as it is, without the range check.
  if (!context.Has(name)) return def;
  std::string text = context.Option(name);
  uint64_t value = 0;
  // The whole text must be one unsigned decimal number. "12x" stops at 'x' and fails the end test,
  // "-5" and "" give an error code, and a value beyond 64 bits gives result_out_of_range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    throw EUsageError("--" + name + " needs a whole number from " + std::to_string(minimum) + " to " +
                      std::to_string(maximum) + ", not \"" + text + "\".");
  return value;
}

int RunSample(TCommandContext& context) {
  TSampleOptions options;
  // The upper limit of 10000000 keeps the value within int for the cast.
  options.Items = static_cast<int>(NumberOption(context, "items", 1000, 0, 10000000));
  // Any unsigned 64-bit value is accepted as a seed.
  options.Seed = NumberOption(context, "seed", 1, 0, UINT64_MAX);
  // The FILE argument is parsed and checked against --user before any database work.
  TDatabaseSpec spec = context.PrepareDatabase(context.Args[0]);
  std::string name = spec.ConnectionString();
  // Only local files are checked here; for a server database nothing is tested before
  // CreateDatabase.
  if (!spec.OnServer && std::filesystem::exists(spec.Path))
    throw EQELMError("The file \"" + spec.Path + "\" exists already; sample data goes into a new database only.");

  // The sign-in for creating: SYSDBA for a local file, the server login
  // otherwise (asked for when no password is known).
  TSignIn signIn;
  // A false result from GetDBLogin ends the command as cancelled before anything is created.
  if (!GetDBLogin(name, signIn)) throw ECancelled();
  TDatabase db;
  db.CreateDatabase(name, signIn);
  TOpenOptions open;
  open.ThrowRefusals = true;
  // A false result here is reported as a cancel, although the database has already been created.
  if (!db.Open(name, signIn, open)) throw ECancelled("The database " + name + " was not opened.");
  TSampleReport report;
  StatusShow("Sample data", options.Items, true);
  // On any exception the status line is hidden and the database closed before the exception is
  // rethrown, the same two steps that the normal path takes below.
  try {
    report = GenerateSample(db, options);
  } catch (...) {
    StatusHide();
    db.Close();
    throw;
  }
  StatusHide();
  db.Close();
  context.Report["database"] = name;
  context.Report["seed"] = options.Seed;
  context.Report["users"] = report.Users;
  context.Report["categories"] = report.Categories;
  context.Report["calendars"] = report.Calendars;
  context.Report["fields"] = report.Fields;
  context.Report["tasks"] = report.Tasks;
  context.Report["dateTasks"] = report.DateTasks;
  context.Report["series"] = report.Series;
  context.Report["duplicates"] = report.Duplicates;
  context.Report["trashed"] = report.Trashed;
  context.Report["reminders"] = report.Reminders;
  context.Report["participants"] = report.Participants;
  // Builds the sub-report for each grouped kind. Only the key of the group count differs: "lists"
  // for to-dos, "groups" for contacts and passwords. nlohmann::ordered_json keeps the keys in the
  // order written.
  auto kind = [](const TSampleKindReport& k, const char* groups) {
    return nlohmann::ordered_json{{"items", k.Items}, {groups, k.Groups}, {"duplicates", k.Duplicates},
                                  {"trashed", k.Trashed}};
  };
  context.Report["todos"] = kind(report.ToDos, "lists");
  context.Report["contacts"] = kind(report.Contacts, "groups");
  context.Report["passwords"] = kind(report.Passwords, "groups");
  context.Report["noteTrees"] = report.NoteTrees;
  context.Report["notes"] = report.Notes;
  context.Report["noteTabs"] = report.NoteTabs;
  context.Report["anchors"] = report.Anchors;
  context.Report["noteIcons"] = report.NoteIcons;
  context.Report["links"] = report.Links;
  context.Report["attachments"] = report.Attachments;
  context.Report["mailAccounts"] = report.MailAccounts;
  context.Report["mailFolders"] = report.MailFolders;
  context.Report["mailIdentities"] = report.MailIdentities;
  context.Report["mailRules"] = report.MailRules;
  context.Report["receivedRecords"] = report.ReceivedRecords;
  context.Report["messages"] = report.Messages;
  context.Report["mailDuplicates"] = report.MailDuplicates;
  context.Report["mailAttachments"] = report.MailAttachments;
  return kExitOK;
}

}  // namespace

TCommandInfo SampleCommand() {
  TCommandInfo info;
  info.Name = "sample";
  info.ArgsUsage = "FILE";
  info.Summary = "Create a database filled with sample items.";
  info.Description =
      "Creates the database FILE and fills it with users, categories, calendars, tasks of the last "
      "three years (with series, reminders and participants), to-dos in lists, contacts in groups, "
      "password entries in groups, note trees holding nested notes whose tabs link to other items, "
      "anchors, note icons and attachments, and mail accounts with folders, identities, SMTP servers, "
      "rules and messages (real mail from the MIME test corpora where they are installed, with "
      "attachments and duplicates), including old items, items in the trash and duplicates, "
      "for trying the other commands. The same seed gives the same items.";
  info.Options = {{"items", "N", "number of items of all kinds to write (default 1000)"},
                  {"seed", "S", "seed of the generator (default 1)"}};
  // Exactly one FILE argument, which RunSample reads as Args[0].
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = RunSample;
  return info;
}

}  // namespace qelm
