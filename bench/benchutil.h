#pragma once
// A small timing harness: runs named variants alternately several times and
// prints each one's median and the ratios against the first (the baseline);
// and the clocks and memory figures the benchmarks read.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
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

// Processor time of the process (the embedded engine runs in it too): on a
// machine shared with other work it varies far less than elapsed time.
inline double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A size of /proc/self/status in bytes: "VmRSS" (resident) or "VmHWM" (the
// peak resident size since the last ResetPeak, which Linux allows since 4.0).
inline size_t StatusValue(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
  return 0;
}
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// n bytes that do not compress, the same for the same seed.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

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
