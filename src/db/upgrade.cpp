#include "db/upgrade.h"

namespace qelm {

// Accepts the current schema, and an older one only for the first user,
// without changing anything.
bool UpgradeDatabase(TDatabase& db, int& v) {
  v = db.ReadFieldAsInteger("select DBVersion from DBParams");
  return v <= kSchemaVersion && (v == kSchemaVersion || db.UserID() == 1);
}

}  // namespace qelm
