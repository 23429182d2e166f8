// The "dupes" command.
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/textutil.h"
#include "cli/cli.h"
#include "commands/dupes.h"
#include "env/params.h"
#include "items/item.h"

namespace qelm {
namespace {

// Like the table of the archive command, but for duplicate kinds, among them password entries and
// the trash.
struct TKindName {
  const char* Name;  // as --kinds takes it and the report names it
  TDupeKind Kind;
  const char* Words;  // in a sentence
};
constexpr TKindName kKindNames[] = {{"tasks", dkTasks, "tasks"},
                                    {"todos", dkToDos, "to-dos"},
                                    {"notes", dkNotes, "notes"},
                                    {"contacts", dkContacts, "contacts"},
                                    {"mail", dkMail, "mail"},
                                    {"passwords", dkPassEntries, "password entries"},
                                    {"trash", dkTrash, "items in the trash"}};

// Takes an int32_t because the review's rows carry their kind as an integer that is compared with
// the TDupeKind values.
const char* NameOf(int32_t kind) {
  for (const auto& k : kKindNames)
    if (k.Kind == kind) return k.Name;
  return "items";
}

// Gives the "type" field of an item; ListGroups puts it into the plain table only for rows of the
// trash kind.
const char* TypeName(TItemType t) {
  switch (t) {
    case itTask: return "task";
    case itToDo: return "todo";
    case itNote: return "note";
    case itContact: return "contact";
    case itPassEntry: return "password";
    case itMessage: return "message";
    default: return "item";
  }
}

// The kinds asked for; a kind this build cannot search is a usage error.
// Without --kinds the settings' kinds, less those this build cannot search
// (named in skipped).
int Kinds(const TCommandContext& context, std::vector<std::string>& skipped) {
  // An int bit mask built with DupeKindBit; it follows the same rules as Kinds in the archive
  // command, with SearchableDupeKinds() deciding which kinds this build can search.
  int kinds = 0;
  if (context.Has("kinds")) {
    for (const std::string& name : SplitText(context.Option("kinds"), ',')) {
      const TKindName* found = nullptr;
      for (const auto& k : kKindNames)
        if (name == k.Name) found = &k;
      if (!found)
        throw EUsageError(
            "--kinds takes tasks, todos, notes, contacts, passwords, trash and mail, separated by commas; \"" +
            name + "\" is none of them.");
      if (!(SearchableDupeKinds() & DupeKindBit(found->Kind)))
        throw EUsageError(std::string("Searching ") + found->Words + " for duplicates is not in this build yet (--kinds " +
                          name + ").");
      kinds |= DupeKindBit(found->Kind);
    }
    return kinds;
  }
  for (const auto& k : kKindNames) {
    // Without --kinds the DupeKinds setting chooses; chosen kinds that cannot be searched go into
    // skipped.
    if (!(DupeKinds & DupeKindBit(k.Kind))) continue;
    if (SearchableDupeKinds() & DupeKindBit(k.Kind))
      kinds |= DupeKindBit(k.Kind);
    else
      skipped.push_back(k.Name);
  }
  if (kinds == 0)
    throw EUsageError("None of the kinds the settings choose can be searched by this build; name them with --kinds.");
  return kinds;
}

// When review.Item(row) is null, both "created" and "lastChanged" are empty strings, although the
// creation time comes from the review.
nlohmann::ordered_json ItemJson(TDupeReview& review, int row) {
  nlohmann::ordered_json item;
  const TDupeRecord& r = review.Record(row);
  TQELMItem* it = review.Item(row);
  item["id"] = r.idItem;
  item["type"] = TypeName(ItemTypeOfID(r.idItem));
  item["subject"] = review.SubjectText(row);
  item["created"] = it ? FormatDateTimeISO(review.CreatedTime(row)) : "";
  item["lastChanged"] = it ? FormatDateTimeISO(it->LastChanged()) : "";
  return item;
}

// The groups as the review shows them (all kinds).
void ListGroups(TCommandContext& context, TDupeReview& review) {
  // Builds two shapes in one pass: groups, each a kept item with its duplicates, for JSON; and a
  // flat list of rows for the plain table.
  nlohmann::ordered_json groups = nlohmann::ordered_json::array();
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  nlohmann::ordered_json* group = nullptr;
  for (int i = 0; i < review.RowCount(); ++i) {
    // Group rows carry no item and are skipped; only head rows and duplicate rows are reported.
    if (review.IsGroup(i)) continue;
    nlohmann::ordered_json item = ItemJson(review, i);
    // A head row opens a new group, and each following row joins the last head; a duplicate row
    // before any head goes only into rows.
    if (review.IsHead(i)) {
      groups.push_back({{"kind", NameOf(review.Row(i).Kind)}, {"keep", item}, {"duplicates", nlohmann::ordered_json::array()}});
      // The pointer stays valid because groups grows only at the next head, and group is set again
      // right after that push_back.
      group = &groups.back();
    } else if (group) {
      (*group)["duplicates"].push_back(item);
    }
    nlohmann::ordered_json line;
    line["kind"] = NameOf(review.Row(i).Kind);
    // A duplicate that the review left unchecked is labelled read-only; because --delete takes the
    // review's default checks, it stays.
    line["item"] = review.IsHead(i) ? "keep" : review.Checked(i) ? "duplicate" : "duplicate (read-only)";
    for (const auto& [key, value] : item.items())
      if (key != "type" || review.Row(i).Kind == dkTrash) line[key] = value;
    rows.push_back(line);
  }
  // JSON gets the full groups; the plain layout gets only the number of groups plus the items
  // table, and no table when nothing was found.
  context.Report["groups"] = context.Json ? groups : nlohmann::ordered_json(static_cast<int>(groups.size()));
  if (!context.Json && !rows.empty()) context.Report["items"] = rows;
}

int RunDupesCmd(TCommandContext& context) {
  std::vector<std::string> skipped;
  const bool remove = context.Has("delete");
  // --permanent without --delete is a usage error, checked before the kinds and the database.
  if (context.Has("permanent") && !remove) throw EUsageError("--permanent goes with --delete.");
  TDupesCommand command;
  command.Kinds = Kinds(context, skipped);
  // ToTrash is true unless --permanent is given.
  command.ToTrash = !context.Has("permanent");
  command.Source = context.PrepareDatabase(context.Args[0]).ConnectionString();

  TDupesOutcome outcome;
  // The kept item of a group is never checked by default; the command
  // line deletes exactly the default checks.
  TDupesEnd end = RunDupesCommand(command, [&](TDupeReview& review) {
    context.Report["source"] = command.Source;
    ListGroups(context, review);
    return remove;
  }, outcome);
  if (end == TDupesEnd::NotOpened) throw EQELMError("The database was not opened; nothing was changed.");
  // A cancel exits with code 3; the message says how many duplicates had already been deleted, if
  // any.
  if (end == TDupesEnd::Cancelled)
    throw ECancelled(outcome.Deleted ? "Cancelled; " + std::to_string(outcome.Deletion.Deleted) +
                                           " duplicate items were deleted before."
                                     : std::string("Cancelled; nothing was changed."));
  // Replaces the source that the callback wrote from command.Source with the name the outcome
  // gives.
  context.Report["source"] = outcome.SourceName;
  if (remove) {
    context.Report["deleted"] = outcome.Deletion.Deleted;
    context.Report["to"] = command.ToTrash ? "trash" : "gone for good";
  }
  // JSON gets the skipped kinds as a list; the plain layout gets one sentence.
  if (!skipped.empty()) {
    std::string list;
    for (const auto& s : skipped) list += (list.empty() ? "" : ", ") + s;
    if (context.Json)
      context.Report["skippedKinds"] = skipped;
    else
      context.Report["skipped"] = list + " (not in this build yet)";
  }
  return kExitOK;
}

}  // namespace

// Takes exactly one argument, SOURCE.
TCommandInfo DupesCommand() {
  TCommandInfo info;
  info.Name = "dupes";
  info.ArgsUsage = "SOURCE";
  info.Summary = "Find and remove duplicate items.";
  info.Description =
      "Searches SOURCE for duplicate items of the chosen kinds and lists each group: the item kept "
      "(the oldest by last change) and its duplicates. Nothing is changed unless --delete is given; "
      "then every duplicate is moved to the trash (deleted for good with --permanent), never the "
      "kept item, and the number deleted is reported. Children of a deleted note move under the "
      "kept one.";
  info.Options = {
      {"kinds", "LIST", "tasks,todos,notes,contacts,passwords,trash,mail (default: the settings' kinds this build can do)"},
      {"delete", "", "delete the duplicates (to the trash)"},
      {"permanent", "", "with --delete: delete for good instead of to the trash"},
  };
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = RunDupesCmd;
  return info;
}

}  // namespace qelm
