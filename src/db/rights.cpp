/*
 * Holds the program version constant and turns schema versions into "major.minor" text.
 */
#include "db/rights.h"

#include "env/params.h"

namespace qelm {

const char* const ProgramVersion = kApplicationVersion;

// For example, 193 gives "12.1".
std::string SchemaVersionText(int version) {
  return std::to_string(version / 16) + "." + std::to_string(version % 16);
}

}  // namespace qelm
