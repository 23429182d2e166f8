#pragma once
// The statement pattern every stored record of the item model shares.
#include <functional>
#include <string_view>

namespace qelm {

class TDB;
class TSQL;

// Binds and runs the update on write transaction 1; when it touched no row,
// binds and runs the insert with the same parameters. The caller owns the
// transaction.
void UpdateOrInsert(TDB& db, std::string_view updateSQL, std::string_view insertSQL,
                    const std::function<void(TSQL&)>& bind);

}  // namespace qelm
