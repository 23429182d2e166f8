// The "archive" command.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/textutil.h"
#include "cli/cli.h"
#include "commands/archive.h"
#include "env/params.h"

namespace qelm {
namespace {

// Ties each name that --kinds accepts to its item type and to the phrase used in error messages;
// Kinds and NameOf both find entries by a linear scan of kKindNames.
struct TKindName {
  const char* Name;  // as --kinds takes it and the report names it
  TItemType Kind;
  const char* Words;  // in a sentence
};
// Without --kinds, Kinds walks this table in order, so the order here is the order in which
// skipped kinds are listed; names must stay unique because Kinds keeps the last match.
constexpr TKindName kKindNames[] = {{"tasks", itTask, "tasks"},
                                    {"todos", itToDo, "to-dos"},
                                    {"notes", itNote, "notes"},
                                    {"contacts", itContact, "contacts"},
                                    {"mail", itMessage, "mail"}};

// Gives the key a kind has in the report; a type missing from kKindNames gets the key "items".
const char* NameOf(TItemType kind) {
  for (const auto& k : kKindNames)
    if (k.Kind == kind) return k.Name;
  return "items";
}

// Both arrays are indexed by the keep-reason number, 0 to krReasonCount - 1, so their entries must
// stay in the order of the reasons; the names become JSON keys and the texts go into the plain
// sentence.
const char* const kReasonNames[krReasonCount] = {"readOnly", "attachments", "changed", "notCopied",
                                                 "unreadable", "inUse"};
const char* const kReasonTexts[krReasonCount] = {"read-only", "with attachments (not transferable yet)",
                                                 "changed by someone else during the run", "not copied",
                                                 "whose content cannot be read", "still assigned to a to-do that stays"};

// An absent option gives def, which callers take from the settings; a given value must be exactly
// "yes" or "no", so "Yes" or an empty value is a usage error.
bool YesNo(const TCommandContext& context, const std::string& option, bool def) {
  if (!context.Has(option)) return def;
  std::string v = context.Option(option);
  if (v == "yes") return true;
  if (v == "no") return false;
  throw EUsageError("--" + option + " takes yes or no, not \"" + v + "\".");
}

// "YYYY-MM-DD", a real day.
TDateTime ParseDay(const std::string& text) {
  // sscanf returns 4 when a character follows the day, so "2024-01-5x" (ten characters) fails; the
  // width limits still let "+", a space or a short number through, which is why the dashes are
  // checked by position as well.
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || text[4] != '-' ||
      text[7] != '-' || y < 1900 || m < 1 || m > 12 || d < 1 || d > 31)
    throw EUsageError("--before takes a day as YYYY-MM-DD, not \"" + text + "\".");
  // Any month passes the range check with up to 31 days; an EQELMError from EncodeDate is reported
  // as a usage error that names the text.
  try {
    return EncodeDate(y, m, d);
  } catch (const EQELMError&) {
    throw EUsageError("\"" + text + "\" is not a day of the calendar.");
  }
}

TDateTime CutOff(const TCommandContext& context) {
  // Giving both options and giving neither end in the same usage error.
  bool before = context.Has("before"), olderThan = context.Has("older-than");
  if (before == olderThan)
    throw EUsageError("Give the cut-off with --before YYYY-MM-DD or with --older-than DAYS (one of the two).");
  if (before) return ParseDay(context.Option("before"));
  std::string text = context.Option("older-than");
  int days = -1;
  // from_chars accepts no sign or leading space, and the end check rejects trailing text, so "30"
  // passes but "30d", "+30" and "" fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
  if (ec != std::errc() || end != text.data() + text.size() || days < 0 || days > 36500)
    throw EUsageError("--older-than takes a number of days from 0 to 36500, not \"" + text + "\".");
  // --older-than 0 makes today the cut-off; --older-than 30 makes it the day 30 days before today.
  return Today() - days;
}

// The kinds asked for; a kind this build cannot archive is a usage error.
// Without --kinds the settings' kinds, less those this build cannot do
// (named in skipped).
TItemTypes Kinds(const TCommandContext& context, std::vector<std::string>& skipped) {
  // A bit set built with ItemTypeBit; naming a kind twice in --kinds only sets its bit again.
  TItemTypes kinds = 0;
  if (context.Has("kinds")) {
    for (const std::string& name : SplitText(context.Option("kinds"), ',')) {
      const TKindName* found = nullptr;
      for (const auto& k : kKindNames)
        if (name == k.Name) found = &k;
      if (!found)
        throw EUsageError("--kinds takes tasks, todos, notes, contacts and mail, separated by commas; \"" + name +
                          "\" is none of them.");
      // A name that is unknown and a known kind outside kArchivableKinds fail with different
      // messages, so the user learns which of the two it was.
      if (!HasItemType(kArchivableKinds, found->Kind))
        throw EUsageError(std::string("Archiving ") + found->Words + " is not in this build yet (--kinds " + name +
                          ").");
      kinds |= ItemTypeBit(found->Kind);
    }
    return kinds;
  }
  // Without --kinds the ItemKinds setting chooses; a chosen kind that this build cannot archive
  // goes into skipped for the report instead of failing, and only an empty result is an error.
  for (const auto& k : kKindNames) {
    if (!HasItemType(static_cast<TItemTypes>(ItemKinds), k.Kind)) continue;
    if (HasItemType(kArchivableKinds, k.Kind))
      kinds |= ItemTypeBit(k.Kind);
    else
      skipped.push_back(k.Name);
  }
  if (kinds == 0)
    throw EUsageError("None of the kinds the settings choose can be archived by this build; name them with --kinds.");
  return kinds;
}

// The action has to match whether ARCHIVE was given: with ARCHIVE only archive is allowed, and it
// is the default; without ARCHIVE, trash or delete must be named, so no default removes items
// outright.
TArchiveAction Action(const TCommandContext& context, bool withArchive) {
  if (!context.Has("action")) {
    if (withArchive) return aaArchive;
    throw EUsageError("Without an archive database name the action: --action trash or --action delete.");
  }
  std::string v = context.Option("action");
  TArchiveAction action;
  if (v == "archive")
    action = aaArchive;
  else if (v == "trash")
    action = aaTrash;
  else if (v == "delete")
    action = aaDelete;
  else
    throw EUsageError("--action takes archive, trash or delete, not \"" + v + "\".");
  // These two checks run after the name is parsed, so an unknown name is reported as such even
  // when ARCHIVE does not fit.
  if (action == aaArchive && !withArchive) throw EUsageError("--action archive needs the ARCHIVE database.");
  if (action != aaArchive && withArchive)
    throw EUsageError("--action " + v + " removes items without an archive; leave out the ARCHIVE database.");
  return action;
}

// The name to open; a server database takes the sign-in of --user (which
// is for the server databases among the two).
std::string Prepare(TCommandContext& context, const std::string& argument) {
  // The name is parsed first, so a local file never reaches PrepareDatabase, which throws when
  // --user is given with a local file; this lets --user serve a server source while the archive is
  // local, or the other way round.
  TDatabaseSpec spec = ParseDatabaseSpec(argument);
  if (!spec.OnServer) return spec.ConnectionString();
  return context.PrepareDatabase(argument).ConnectionString();
}

// Fills context.Report in one of two layouts: with --json, counts per kind and per keep reason
// under fixed keys; otherwise one sentence per kind for PlainReport.
void Report(TCommandContext& context, const TArchiveCommand& command, const TArchiveOutcome& outcome,
            const std::vector<std::string>& skipped, bool cancelled) {
  const TArchiveOptions& o = command.Options;
  const TArchiveReport& r = outcome.Report;
  auto& out = context.Report;
  const char* action = o.Action == aaArchive ? "archive" : o.Action == aaTrash ? "trash" : "delete";
  out["source"] = outcome.SourceName;
  if (o.Action == aaArchive) out["archive"] = outcome.ArchiveName;
  out["action"] = action;
  // Keeps only the date part of the ISO text, its first 10 characters, for example "2024-03-01".
  out["cutOff"] = FormatDateTimeISO(CutOffDay(o)).substr(0, 10);
  out["dryRun"] = o.DryRun;
  if (context.Json) {
    if (o.Action == aaArchive) out["archiveCreated"] = outcome.ArchiveCreated;
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    // kArchiveKindOrder fixes the key order in the ordered JSON; kinds that were not chosen are
    // left out.
    for (TItemType t : kArchiveKindOrder) {
      if (!HasItemType(o.ItemKinds, t)) continue;
      const TKindReport& k = r.Kind(t);
      nlohmann::ordered_json entry;
      entry["removed"] = k.Removed;
      if (o.Action == aaArchive) {
        entry["copied"] = k.Copied;
        entry["updated"] = k.Updated;
        entry["updatedInSource"] = k.UpdatedInSource;
      }
      nlohmann::ordered_json kept = nlohmann::ordered_json::object();
      // Every reason is written, zero counts included, so a script always finds the same keys.
      for (int reason = 0; reason < krReasonCount; ++reason) kept[kReasonNames[reason]] = k.Kept[reason];
      entry["kept"] = kept;
      // False for a kind that the run did not finish; the plain layout turns this into a bracketed
      // mark.
      entry["finished"] = k.Done;
      kinds[NameOf(t)] = entry;
    }
    out["kinds"] = kinds;
    if (!skipped.empty()) out["skippedKinds"] = skipped;
    if (o.Action == aaArchive) {
      out["usersAdded"] = r.UsersAdded;
      out["categoriesAdded"] = r.CategoriesAdded;
      out["calendarsAdded"] = r.CalendarsAdded;
      out["accountsAdded"] = r.AccountsAdded;
      out["archiveIdentityRenewed"] = r.ArchiveIdentityRenewed;
    }
    out["cancelled"] = cancelled;
    out["compressed"] = outcome.Compressed;
    if (!outcome.CompressNote.empty()) out["compressNote"] = outcome.CompressNote;
    return;
  }
  // In the plain layout the creation is shown by rewriting the archive line rather than by a key
  // of its own.
  if (o.Action == aaArchive && outcome.ArchiveCreated) out["archive"] = outcome.ArchiveName + " (created)";
  // In a dry run each count reads, for example, "12 would be removed, 12 would be copied".
  std::string would = o.DryRun ? "would be " : "";
  for (TItemType t : kArchiveKindOrder) {
    if (!HasItemType(o.ItemKinds, t)) continue;
    const TKindReport& k = r.Kind(t);
    std::string line = std::to_string(k.Removed) + " " + would + "removed";
    if (o.Action == aaArchive)
      line += ", " + std::to_string(k.Copied) + " " + would + "copied, " + std::to_string(k.Updated) + " " + would +
              "updated";
    // With KeptTotal() 3 made of 2 read-only and 1 in use, the line gains ", 3 old kept (2
    // read-only, 1 still assigned to a to-do that stays)"; reasons with a count of zero are left
    // out.
    if (k.KeptTotal() > 0) {
      line += ", " + std::to_string(k.KeptTotal()) + " old kept (";
      bool first = true;
      for (int reason = 0; reason < krReasonCount; ++reason) {
        if (k.Kept[reason] == 0) continue;
        line += (first ? "" : ", ") + std::to_string(k.Kept[reason]) + " " + kReasonTexts[reason];
        first = false;
      }
      line += ")";
    }
    // An unfinished kind is marked [cancelled] when the whole run was cancelled, and [not run]
    // otherwise.
    if (!k.Done) line += (cancelled ? " [cancelled]" : " [not run]");
    out[NameOf(t)] = line;
  }
  if (!skipped.empty()) {
    std::string list;
    for (const auto& s : skipped) list += (list.empty() ? "" : ", ") + s;
    out["skipped"] = list + " (not in this build yet)";
  }
  if (cancelled) out["cancelled"] = "yes";
  out["compressed"] = outcome.Compressed ? "yes" : "no";
  if (!outcome.CompressNote.empty()) out["compressNote"] = outcome.CompressNote;
}

// Checks every option before any database is touched, so a usage error leaves both databases
// unchanged; RunArchiveCommand does the work and this function turns its end into a report and an
// exit code.
int RunArchiveCmd(TCommandContext& context) {
  // Two arguments mean SOURCE and ARCHIVE; one means that the items are trashed or deleted.
  const bool withArchive = context.Args.size() == 2;
  TArchiveCommand command;
  std::vector<std::string> skipped;
  command.Options.OlderDate = CutOff(context);
  command.Options.Action = Action(context, withArchive);
  command.Options.ItemKinds = Kinds(context, skipped);
  command.Options.TasksCompleted = YesNo(context, "tasks-completed", TasksCompleted);
  command.Options.ToDosCompleted = YesNo(context, "todos-completed", ToDosCompleted);
  command.Options.DryRun = context.Has("dry-run");
  command.Compress = !context.Has("no-compress");

  TDatabaseSpec source = ParseDatabaseSpec(context.Args[0]);
  // Without ARCHIVE, a default TDatabaseSpec, which is not on a server, takes part in the check
  // below.
  TDatabaseSpec archive = withArchive ? ParseDatabaseSpec(context.Args[1]) : TDatabaseSpec();
  const bool anyOnServer = source.OnServer || archive.OnServer;
  // --user is checked here across both names because Prepare never calls PrepareDatabase for a
  // local name, so the check that PrepareDatabase makes would not run for two local files.
  if (!anyOnServer && !context.User.empty())
    throw EUsageError("--user applies to server databases only; a local file is always opened as its owner.");
  command.Source = Prepare(context, context.Args[0]);
  if (withArchive) command.Archive = Prepare(context, context.Args[1]);

  TArchiveOutcome outcome;
  TArchiveEnd end;
  // A refusal from the archive layer is a usage error, exit code 2, rather than a run-time error.
  try {
    end = RunArchiveCommand(command, outcome);
  } catch (const EArchiveRefused& e) {
    throw EUsageError(e.what());
  }
  // NotOpened ends with exit code 1; Declined prints its reason to stderr and returns 3 without a
  // report.
  if (end == TArchiveEnd::NotOpened) throw EQELMError("The database was not opened; nothing was changed.");
  if (end == TArchiveEnd::Declined) {
    std::cerr << "The archive was not run: the source has mail folders that a server keeps in step, and "
                 "archiving was not confirmed (give --yes to archive their mail). Nothing was changed.\n";
    return kExitCancelled;
  }
  // A cancelled run still reports the counts reached so far and then exits with 3.
  Report(context, command, outcome, skipped, end == TArchiveEnd::Cancelled);
  return end == TArchiveEnd::Cancelled ? kExitCancelled : kExitOK;
}

}  // namespace

// MinArgs 1 and MaxArgs 2 match "SOURCE [ARCHIVE]"; RunArchiveCmd tells the two cases apart by the
// number of arguments.
TCommandInfo ArchiveCommand() {
  TCommandInfo info;
  info.Name = "archive";
  info.ArgsUsage = "SOURCE [ARCHIVE]";
  info.Summary = "Archive old items, or delete them.";
  info.Description =
      "Copies the items of the chosen kinds that are older than the cut-off from SOURCE into the "
      "database ARCHIVE (made from the built-in schema when it does not exist) and removes them from "
      "SOURCE; an item leaves SOURCE only after its copy is safely in ARCHIVE, and a second run "
      "copies nothing twice. Without ARCHIVE the old items are moved to the trash or deleted, as "
      "--action says; nothing destructive is a default. A task is old when it ends on or before the "
      "cut-off day's first minute. Before mail is archived out of folders a mail server keeps in step, "
      "the command asks for confirmation (--yes gives it). The report gives per kind the items removed and the old ones "
      "kept with the reason. A local source is compressed after a run that removed items.";
  // Each name here must match a string that RunArchiveCmd or its helpers look up with Has or
  // Option.
  info.Options = {
      {"before", "YYYY-MM-DD", "cut-off: items older than this day"},
      {"older-than", "DAYS", "cut-off: items older than this many days before today"},
      {"action", "ACTION", "archive (default with ARCHIVE), trash or delete"},
      {"kinds", "LIST", "tasks,todos,notes,contacts,mail (default: the settings' kinds this build can do)"},
      {"tasks-completed", "yes|no", "only completed tasks are old (default: the settings)"},
      {"todos-completed", "yes|no", "only completed to-dos are old (default: the settings)"},
      {"dry-run", "", "change nothing; report what would be copied and removed"},
      {"no-compress", "", "do not compress SOURCE afterwards"},
  };
  info.MinArgs = 1;
  info.MaxArgs = 2;
  info.Handler = RunArchiveCmd;
  return info;
}

}  // namespace qelm
