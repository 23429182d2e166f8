#include "db/fault.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "base/errors.h"

namespace qelm {
namespace {
std::atomic<bool> gArmed{false};
std::mutex gMutex;
int gTarget = 0;
int gCount = 0;
unsigned gKinds = 0;
bool gFired = false;
std::string gMessage;
std::vector<long> gCodes;
bool gForeign = false;
}  // namespace

void TFaultInjection::FailAt(int n, unsigned kinds, const std::string& message, std::vector<long> gdsCodes,
                             bool foreign) {
  std::lock_guard lock(gMutex);
  gTarget = n;
  gCount = 0;
  gKinds = kinds;
  gFired = false;
  gMessage = message;
  gCodes = std::move(gdsCodes);
  gForeign = foreign;
  gArmed = n > 0;
}

int TFaultInjection::Count() {
  std::lock_guard lock(gMutex);
  return gCount;
}

bool TFaultInjection::Fired() {
  std::lock_guard lock(gMutex);
  return gFired;
}

void TFaultInjection::Point(TFaultKind kind) {
  if (!gArmed.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(gMutex);
  if (!(gKinds & kind)) return;
  ++gCount;
  if (!gFired && gCount == gTarget) {
    gFired = true;
    if (gForeign) throw std::runtime_error(gMessage);
    throw EDatabaseError(gMessage, gCodes);
  }
}

}  // namespace qelm
