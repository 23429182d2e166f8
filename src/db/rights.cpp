#include "db/rights.h"

#include "env/params.h"

namespace qelm {

const char* const ProgramVersion = kApplicationVersion;

int64_t CurrentUserMask = 0;
int64_t CurrentWriteAccessMask = -1;
bool CurrentFullAccess = false;
bool DenyEditCategory = true;
bool DenyEditContField = true;
bool DenyEditNoteIcon = true;

bool BackupErrorsFound = false;

std::string SchemaVersionText(int version) {
  return std::to_string(version / 16) + "." + std::to_string(version % 16);
}

}  // namespace qelm
