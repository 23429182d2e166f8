#pragma once
// Opening a benchmark's database: a benchmark that cannot open its own
// fresh file has nothing to measure and stops.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/database.h"

namespace qelm::bench {

inline void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

}  // namespace qelm::bench
