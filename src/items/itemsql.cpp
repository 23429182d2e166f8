#include "items/itemsql.h"

#include "db/tdb.h"

namespace qelm {

void UpdateOrInsert(TDB& db, std::string_view updateSQL, std::string_view insertSQL,
                    const std::function<void(TSQL&)>& bind) {
  TSQL& update = db.PrepareWriteSQL(1, updateSQL);
  bind(update);
  update.ExecQuery();
  if (update.RowsAffected() != 0) return;
  TSQL& insert = db.PrepareWriteSQL(1, insertSQL);
  bind(insert);
  insert.ExecQuery();
}

}  // namespace qelm
