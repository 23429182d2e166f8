// qelm-engine-root DIR [SETTING ...]: builds a configuration root for the
// database engine in DIR, the way the program builds its own
// (db/engineroot.h), with each SETTING ("Key = Value") in place of the
// system's line for that key. scripts/fbserver.sh builds the loopback
// server's root with it.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "db/engineroot.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qelm-engine-root DIR [\"Key = Value\" ...]\n");
    return 2;
  }
  std::vector<std::string> settings(argv + 2, argv + argc);
  try {
    qelm::MakeEngineRoot(argv[1], settings);
  } catch (const qelm::EQELMError& e) {
    std::fprintf(stderr, "qelm-engine-root: %s\n", e.what());
    return 1;
  }
  return 0;
}
