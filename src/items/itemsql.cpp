#include "items/itemsql.h"

#include <algorithm>

#include "base/errors.h"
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

int64_t ReadCurrentInt64(TDB& db, std::string_view sqlText, int64_t param) {
  if (!db.InTransaction(1)) return db.ReadFieldAsInt64(sqlText, param);
  TSQL& q = db.PrepareWriteSQL(1, sqlText);
  q.Params(0).SetInt64(param);
  q.ExecQuery();
  int64_t value = q.Eof() || q.Fields(0).IsNull() ? -1 : q.Fields(0).AsInt64();
  q.Close();
  return value;
}

void ReadRows(TSQL& sql, const std::function<void(TSQL&)>& read) {
  try {
    for (; !sql.Eof(); sql.Next()) read(sql);
  } catch (...) {
    sql.Close();
    throw;
  }
  sql.Close();
}

bool RowExists(TDB& db, std::string_view existsSQL, int64_t id) {
  if (!db.InTransaction(1)) return db.ReadFieldAsInt64(existsSQL, id) != -1;
  TSQL& q = db.PrepareWriteSQL(1, existsSQL);
  q.Params(0).SetInt64(id);
  q.ExecQuery();
  const bool found = !q.Eof();
  q.Close();
  return found;
}

int64_t UnusedID(TDB& db, std::string_view existsSQL, int64_t id, const std::function<int64_t()>& draw) {
  // A handful of draws meet a free number unless the generator is broken.
  for (int tries = 0; tries < 1000; ++tries) {
    if (!RowExists(db, existsSQL, id)) return id;
    id = draw();
  }
  throw EQELMError("No free identifier was found for a new record.");
}

std::vector<std::string> InLists(const std::vector<int64_t>& ids) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % kMaxInListValues == 0)
      out.emplace_back();
    else
      out.back() += ',';
    out.back() += std::to_string(ids[i]);
  }
  return out;
}

int32_t SmallIndex(int64_t index) {
  return static_cast<int32_t>(std::clamp<int64_t>(index, -kMaxSmallIndex - 1, kMaxSmallIndex));
}

}  // namespace qelm
