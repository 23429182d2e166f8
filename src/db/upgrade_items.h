#pragma once
// The two item operations the schema upgrade needs from the item model: the
// default note tree and the repair of to-dos. The upgrade calls them through
// these hooks; the defaults below work on the rows directly, and the item
// model may install its own versions at start-up.
#include <cstdint>
#include <functional>
#include <string>

#include "db/tdb.h"

namespace qelm {

struct TUpgradeItemHooks {
  // The id of the first writable note tree (of idAccount when not 0, in
  // TreeIndex order); a new tree is stored and answered when there is none.
  std::function<int32_t(TDB& db, int32_t idAccount, bool inTransaction)> DefaultNoteTree;
  // Brings the listed to-dos (comma-separated ids) back from the trash,
  // moves live to-dos of missing lists into idList (the default list when
  // 0) and lifts live to-dos of missing parents to the top.
  std::function<void(TDB& db, const std::string& ids, int32_t idList)> RestoreToDos;
};

// The hooks in use (the defaults until someone replaces them).
TUpgradeItemHooks& UpgradeItemHooks();

// The defaults, on the rows. A new tree or list is named with the language
// text of its kind followed by the next free number, is public and belongs
// to account 1 (or idAccount).
int32_t DefaultNoteTreeRows(TDB& db, int32_t idAccount, bool inTransaction);
int32_t DefaultToDoListRows(TDB& db, int32_t idAccount, bool inTransaction);
void RestoreToDosRows(TDB& db, const std::string& ids, int32_t idList);

}  // namespace qelm
