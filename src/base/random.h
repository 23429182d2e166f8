#pragma once
// The program's own identifier generator: a 64-bit linear congruential
// generator (state * 6364136223846793005 + 1 mod 2^64), seeded once at
// start-up. Item and database identifiers come from it, never from a
// database generator. Thread-safe.
#include <cstdint>

namespace qelm {

// Seeds from the high-resolution clock (start-up) or with a fixed value
// (tests, reproducible sample data).
void RandomizeIDs();
void SeedIDs(uint64_t seed);

// A draw in [0, 1).
double RandomDraw();
// A random integer below n (0 when n is 0): the truncated product of a draw
// and n.
uint64_t RandomBelow(uint64_t n);
// A random integer below 2^31, drawn again until it is at least minimum.
int32_t NewIntID(int32_t minimum);

}  // namespace qelm
