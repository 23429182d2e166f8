#include "base/random.h"

#include <chrono>
#include <mutex>

namespace qelm {
namespace {
std::mutex gMutex;
uint64_t gState = 0;
bool gSeeded = false;

uint64_t NextState() {
  std::lock_guard lock(gMutex);
  if (!gSeeded) {
    gState = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    gSeeded = true;
  }
  gState = gState * 6364136223846793005ULL + 1;
  return gState;
}
}  // namespace

void RandomizeIDs() {
  SeedIDs(static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

void SeedIDs(uint64_t seed) {
  std::lock_guard lock(gMutex);
  gState = seed;
  gSeeded = true;
}

double RandomDraw() {
  // 2^-64 keeps every state below 1.0 except the rounding of the top values.
  double d = static_cast<double>(NextState()) * (1.0 / 18446744073709551616.0);
  return d < 1.0 ? d : 0x1.fffffffffffffp-1;
}

uint64_t RandomBelow(uint64_t n) {
  // The product of the 64-bit state and n, top 64 bits: the exact truncated
  // product of the draw and n, without the rounding of a double.
  unsigned __int128 p = static_cast<unsigned __int128>(NextState()) * n;
  return static_cast<uint64_t>(p >> 64);
}

int32_t NewIntID(int32_t minimum) {
  for (;;) {
    int32_t v = static_cast<int32_t>(RandomBelow(uint64_t{1} << 31));
    if (v >= minimum) return v;
  }
}

}  // namespace qelm
