#pragma once
// For the client wrapper's own .cpp files only: the Firebird headers and the
// helper that turns a client error into our exception.
#include <firebird/Interface.h>

#include "db/fbclient.h"

namespace qelm {

// One reusable status object per thread, so that the hot paths (execute,
// fetch) do not allocate one per call.
Firebird::ThrowStatusWrapper& ThreadStatus();

// Runs fn(status) with a throwing status wrapper and converts a Firebird
// error into EDatabaseError carrying the server's text.
template <typename Fn>
auto FbCall(Fn&& fn) {
  Firebird::ThrowStatusWrapper& status = ThreadStatus();
  status.init();
  try {
    return fn(&status);
  } catch (const Firebird::FbException& e) {
    TFbClient::Instance().Raise(e.getStatus());
  }
}

}  // namespace qelm
