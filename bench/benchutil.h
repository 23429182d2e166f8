#pragma once
// A small timing harness: runs named variants alternately several times and
// prints each one's median and the ratios against the first (the baseline).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qelm::bench {

inline double Seconds(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TVariant {
  std::string Name;
  std::function<void()> Run;
  std::vector<double> Seconds;
};

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs every variant `rounds` times, alternating so that drift of the
// machine hits all alike; prints a table and returns the medians.
inline std::vector<double> Compare(const std::string& title, std::vector<TVariant> variants, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < variants.size(); ++k) {
      // Reverse the order every other round.
      TVariant& v = variants[r % 2 == 0 ? k : variants.size() - 1 - k];
      auto start = std::chrono::steady_clock::now();
      v.Run();
      v.Seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (auto& v : variants) medians.push_back(Median(v.Seconds));
  std::printf("%s\n", title.c_str());
  for (size_t k = 0; k < variants.size(); ++k)
    std::printf("  %-28s median %8.3f s   ratio %.3f\n", variants[k].Name.c_str(), medians[k], medians[k] / medians[0]);
  std::fflush(stdout);
  return medians;
}

}  // namespace qelm::bench
