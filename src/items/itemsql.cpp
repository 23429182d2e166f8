/*
 * Statement helpers shared by stored records: update-then-insert on write transaction 1, splitting
 * identifiers into bounded "in" lists, and clamping sibling indexes to SMALLINT.
 */
#include "items/itemsql.h"

#include <algorithm>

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

std::vector<std::string> InLists(const std::vector<int64_t>& ids) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Every kMaxInListValues-th identifier opens a new text: 2,500 identifiers give texts of
    // 1,000, 1,000 and 500 values.
    if (i % kMaxInListValues == 0)
      out.emplace_back();
    else
      out.back() += ',';
    out.back() += std::to_string(ids[i]);
  }
  return out;
}

int32_t SmallIndex(int64_t index) {
  // The range is -32768 to 32767; 40000 is stored as 32767.
  return static_cast<int32_t>(std::clamp<int64_t>(index, -kMaxSmallIndex - 1, kMaxSmallIndex));
}

}  // namespace qelm
