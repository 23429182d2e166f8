#pragma once
// The statement patterns every stored record of the item model shares.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelm {

class TDB;
class TSQL;

// Binds and runs the update on write transaction 1; when it touched no row,
// binds and runs the insert with the same parameters. The caller owns the
// transaction.
void UpdateOrInsert(TDB& db, std::string_view updateSQL, std::string_view insertSQL,
                    const std::function<void(TSQL&)>& bind);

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
