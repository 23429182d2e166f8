#pragma once
// Brings an open database to the current schema version (kSchemaVersion).
#include "db/database.h"

namespace qelm {

// Called by TDatabase::Open after the content password check. Returns
// whether the database may be used and, in v, the schema version it had.
bool UpgradeDatabase(TDatabase& db, int& v);

}  // namespace qelm
