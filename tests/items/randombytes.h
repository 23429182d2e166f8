#pragma once
// Reproducible bytes that do not compress, for blob tests.
#include <random>
#include <string>

namespace qelm::test {

inline std::string RandomBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace qelm::test
