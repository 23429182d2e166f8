#pragma once
// The steps that bring an older schema to the current one. Each step has
// the highest version it applies to and runs when the version read at the
// start is at most that; they run in ascending order, each script in its
// own transaction.
#include <climits>

#include "db/database.h"

namespace qelm {

struct TUpgradeRun {
  TDatabase& DB;
  int V;  // the stored version (one step may correct it)
  int S;  // the stored sub-version; some steps reset it
};

struct TUpgradeStep {
  int Bound;  // INT_MAX: every version
  void (*Run)(TUpgradeRun& run);
};

// The steps in the order they run.
const TUpgradeStep* UpgradeSteps(int& count);

// Runs every step that applies to run.V. Errors propagate; what the steps
// before committed stays.
void RunUpgradeSteps(TUpgradeRun& run);

// The sync-info column IDStrD of some old versions becomes IDStr, and the
// view over it is made again as a new database has it. Nothing when IDStr
// is there.
void RenameSyncInfoIDStr(TDB& db);

// Runs the built-in script name (a file "<name>.sql" of the schema); with
// ignoreErrors a failing statement is skipped. Throws EQELMError when the
// script is not built in.
void RunScript(TDB& db, const char* name, bool ignoreErrors);

}  // namespace qelm
