#pragma once
// The lists of plain records of the mail model (accounts, identities, SMTP
// servers, rules) share how they read rows and how they store: these are
// the two pieces they share.
#include <initializer_list>
#include <memory>
#include <vector>

#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {

// Appends a record of list for every row of an executed query, read by the
// record's LoadRecord; the query is closed on every path.
template <typename TRecord, typename TList>
void ReadRecords(TList& list, std::vector<std::unique_ptr<TRecord>>& items, TSQL& sql) {
  ReadRows(sql, [&](TSQL& q) {
    auto record = std::make_unique<TRecord>(list);
    record->LoadRecord(q);
    items.push_back(std::move(record));
  });
}

// Stores every record inside one write transaction 1 (committed here unless
// inTransaction). When a store or the commit fails, the records' flags are
// put back as they were, so that after the caller's rollback the next store
// writes them all again.
template <typename TRecord>
void StoreRecords(TDB& db, std::vector<std::unique_ptr<TRecord>>& items, bool inTransaction,
                  std::initializer_list<bool TRecord::*> flags) {
  if (items.empty()) return;
  if (!inTransaction) db.StartTransaction(1);
  std::vector<bool> before;
  for (const auto& r : items)
    for (bool TRecord::*f : flags) before.push_back((*r).*f);
  try {
    for (auto& r : items) r->Store(true);
    if (!inTransaction) db.CommitTransaction(1);
  } catch (...) {
    size_t k = 0;
    for (auto& r : items)
      for (bool TRecord::*f : flags) (*r).*f = before[k++];
    throw;
  }
}

}  // namespace qelm
