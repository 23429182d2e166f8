#pragma once
// The duplicate command as steps every front runs: open the source, search
// under the progress window (text 8035), let the front review the groups,
// delete what is checked, report. The window and `qelmarch dupes` both call
// RunDupesCommand with a review step of their own.
//
// Main thread. The database is closed and the search freed on every path.
#include <functional>
#include <string>

#include "commands/dupereview.h"

namespace qelm {

class TDatabase;

struct TDupesCommand {
  std::string Source;  // a local path, or "server:path"
  int Kinds = 0;       // DupeKinds bits
  bool ToTrash = true;
};

enum class TDupesEnd {
  Done,
  Cancelled,  // during the search (no review) or during the deletion
  NotOpened,  // the front was told why, or the sign-in was cancelled
};

struct TDupesOutcome {
  std::string SourceName;  // the name in force after opening
  bool Opened = false;
  int Groups = 0;
  TDupeDeletion Deletion;
  bool Deleted = false;  // the review asked for the deletion
};

// The front's review: sees the rows (and may change checks and filter);
// true to delete the checked items.
using TDupesReviewStep = std::function<bool(TDupeReview&)>;

// The command with the kinds and the destination the settings hold (of the
// kinds, those this build can search).
TDupesCommand DupesCommandFromSettings(const std::string& source);

// The search step: a progress window with Cancel, text 8035, one step.
// False when the user cancelled.
bool SearchDuplicatesStep(TDatabase& db, int kinds, TDupeSearch& search);

// The number of groups (heads) among the records.
int DupeGroupCount(const TDupeSearch& search);

// The whole command. Throws EQELMError for kinds this build cannot search
// (before opening anything) and database errors (after closing).
TDupesEnd RunDupesCommand(const TDupesCommand& command, const TDupesReviewStep& review, TDupesOutcome& outcome);

// The report after a deletion: text 8050 with the number (empty for 0).
std::string DupesReportText(int deleted);

}  // namespace qelm
