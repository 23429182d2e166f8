/*
 * Keeps one process-wide fault plan behind a mutex: FailAt resets the counter and stores which
 * kinds to count, which call fails and what it throws, and Point counts each matching call and
 * throws once at the target. Separately, environment variables read at static initialization let
 * Point end the process at the nth operation of any kind, and a static object's destructor writes
 * the total at normal exit.
 */
#include "db/fault.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

long ExitAtFromEnvironment() {
  const char* text = std::getenv("QELM_FAULT_EXIT_AT");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // Only a whole positive decimal counts: "12x", "0" or "-3" switch the exit off.
  return *end == '\0' && n > 0 ? n : 0;
}
const long gExitAt = ExitAtFromEnvironment();
std::atomic<long> gExitCount{0};

// Writes the number of operations at a normal end of the process.
struct TCountReport {
  const char* File = std::getenv("QELM_FAULT_COUNT_FILE");
  ~TCountReport() {
    if (!File || !*File) return;
    if (std::FILE* f = std::fopen(File, "w")) {
      std::fprintf(f, "%ld\n", gExitCount.load());
      std::fclose(f);
    }
  }
};
const TCountReport gCountReport;
// With neither variable set, Point skips the atomic add altogether.
const bool gCounting = gExitAt > 0 || (gCountReport.File && *gCountReport.File);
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
  // A zero or negative n leaves Point returning before it takes the lock.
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
  // fetch_add yields the previous count, so with QELM_FAULT_EXIT_AT=3 the third call of any kind
  // exits, even unarmed.
  if (gCounting && gExitCount.fetch_add(1, std::memory_order_relaxed) + 1 == gExitAt) _exit(kExitCode);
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
