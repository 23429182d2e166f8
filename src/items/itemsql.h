#pragma once
// The statement patterns every stored record of the item model shares.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/tdb.h"

namespace qelm {

// Binds and runs the update on write transaction 1; when it touched no row,
// binds and runs the insert with the same parameters. The caller owns the
// transaction.
void UpdateOrInsert(TDB& db, std::string_view updateSQL, std::string_view insertSQL,
                    const std::function<void(TSQL&)>& bind);

// Stores count items in write transaction 1 (its own unless inTransaction):
// save(i) notes what item i's store changes, store(i) writes it. When a store
// or the commit fails, restore(i, saved) puts back every item written so
// far (the caller's rollback undoes their rows, so the next store must write
// them again) and the exception propagates.
template <typename TSave, typename TStore, typename TRestore>
void StoreItems(TDB& db, bool inTransaction, int count, TSave save, TStore store, TRestore restore) {
  std::vector<decltype(save(0))> before;
  before.reserve(count);
  try {
    if (!inTransaction) db.StartTransaction(1);
    for (int i = 0; i < count; ++i) {
      before.push_back(save(i));
      store(i);
    }
    if (!inTransaction) db.CommitTransaction(1);
  } catch (...) {
    for (size_t i = 0; i < before.size(); ++i) restore(static_cast<int>(i), before[i]);
    throw;
  }
}

// Column 0 of the first row of sqlText (one parameter), -1 without a row:
// inside write transaction 1 when one is open, which sees what it wrote
// itself (the read transaction sees only what was committed).
int64_t ReadCurrentInt64(TDB& db, std::string_view sqlText, int64_t param);

// Calls read for every row of an executed query, then closes the query,
// also when read throws.
void ReadRows(TSQL& sql, const std::function<void(TSQL&)>& read);

// Whether "select <id> from <view> where <id>=:P0" finds a row for id: on
// write transaction 1 when it is open (so that rows written in it count),
// else on the read transaction.
bool RowExists(TDB& db, std::string_view existsSQL, int64_t id);

// An identifier that no row found by existsSQL (as above) holds: id
// itself when it is free, else the first free one that draw gives. New
// records take their identifier through it before anything refers to it,
// so that a store by update-then-insert can never overwrite another row.
int64_t UnusedID(TDB& db, std::string_view existsSQL, int64_t id, const std::function<int64_t()>& draw);

// The engine refuses an "in (...)" list of more than 1,500 values.
inline constexpr size_t kMaxInListValues = 1000;

// Identifiers as the texts of "in (...)" lists: decimal numbers joined by
// ",", at most kMaxInListValues each; no text at all for no identifiers.
// Made from numbers only, so that no caller's text reaches a statement.
std::vector<std::string> InLists(const std::vector<int64_t>& ids);

// A position among siblings as the SMALLINT columns (ToDoIndex, GroupIndex,
// ListIndex and the like) hold it: values outside their range are clamped
// instead of failing the store.
int32_t SmallIndex(int64_t index);
inline constexpr int32_t kMaxSmallIndex = 32767;

}  // namespace qelm
