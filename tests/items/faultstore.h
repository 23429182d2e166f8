#pragma once
// The step of every fault loop over a store: arm the fault, run the store,
// and when the fault fires roll back like a caller and run the store again
// on the same objects.
#include "base/errors.h"
#include "db/fault.h"
#include "db/tdb.h"

namespace qelm::test {

// Runs store with the n-th fault point armed; on the injected database
// error rolls write transaction 1 back and runs store again unarmed. False
// once the fault no longer fires (every step has been tried).
template <typename Fn>
bool StoreWithFaultAt(TDB& db, int n, Fn store) {
  TFaultInjection::FailAt(n);
  bool failed = false;
  try {
    store();
  } catch (const EDatabaseError&) {
    failed = true;
    db.RollbackTransaction(1);
  }
  TFaultInjection::Disarm();
  if (failed) store();
  return failed;
}

}  // namespace qelm::test
