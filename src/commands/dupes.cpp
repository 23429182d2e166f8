/*
 * Runs the duplicate command in a fixed order. It first rejects kinds this build cannot search,
 * then signs in and opens the source. Next it searches under a progress window, hands a review
 * model over that search to the front's step, and deletes the checked items only when the step
 * returns true. The search is declared after the database, so it is destroyed first, and the
 * review model only borrows it.
 */
#include "commands/dupes.h"

#include "base/errors.h"
#include "base/format.h"
#include "commands/signin.h"
#include "db/database.h"
#include "env/langstr.h"
#include "env/params.h"
#include "env/status.h"

namespace qelm {

TDupesCommand DupesCommandFromSettings(const std::string& source) {
  TDupesCommand command;
  command.Source = source;
  // Setting bits for kinds this build cannot search are dropped here, so a command built from the
  // settings never hits the throw at the top of RunDupesCommand.
  command.Kinds = DupeKinds & SearchableDupeKinds();
  command.ToTrash = DupeRemoveToTrash;
  return command;
}

bool SearchDuplicatesStep(TDatabase& db, int kinds, TDupeSearch& search) {
  StatusShow(std::string(), 1, true);
  TStatusCloser closeStatus;
  StatusText(LangText(8035));
  FindDuplicates(db, kinds, search);
  return !search.Cancelled;
}

int DupeGroupCount(const TDupeSearch& search) {
  int groups = 0;
  // Each record that is not a duplicate heads a group; e.g. head, dup, dup, head, dup counts 2.
  for (const TDupeRecord& r : search.Records) groups += !r.IsDuplicate;
  return groups;
}

TDupesEnd RunDupesCommand(const TDupesCommand& command, const TDupesReviewStep& review, TDupesOutcome& outcome) {
  // Only bits below kDupeKindCount are tested; higher bits in Kinds pass unchecked, and the
  // message gives the rejected bits as one number.
  if (int unknown = command.Kinds & ((1 << kDupeKindCount) - 1) & ~SearchableDupeKinds())
    throw EQELMError("Items of this kind cannot be searched for duplicates by this build (kinds " +
                     std::to_string(unknown) + ").");
  TDatabase db;
  outcome.SourceName = command.Source;
  if (!SignInAndOpen(db, outcome.SourceName)) return TDupesEnd::NotOpened;
  outcome.Opened = true;
  // The recent list gets the name SignInAndOpen left in SourceName, which may differ from
  // command.Source.
  AddToRecentList(Files, outcome.SourceName);
  // Freed before the database closes: the lists hold statements of it.
  TDupeSearch search;
  if (!SearchDuplicatesStep(db, command.Kinds, search)) return TDupesEnd::Cancelled;
  outcome.Groups = DupeGroupCount(search);
  TDupeReview model(search);
  // An empty review step leaves outcome.Deleted false and ends with Done after the search.
  if (review && review(model)) {
    outcome.Deleted = true;
    outcome.Deletion = model.DeleteChecked(command.ToTrash);
    // A cancelled deletion still leaves its count in outcome.Deletion for the front.
    if (outcome.Deletion.Cancelled) return TDupesEnd::Cancelled;
  }
  return TDupesEnd::Done;
}

std::string DupesReportText(int deleted) {
  return deleted == 0 ? std::string() : FormatText(LangText(8050), {deleted});
}

}  // namespace qelm
