#include "db/rights.h"

namespace qelm {

int64_t CurrentUserMask = 1;
int64_t CurrentWriteAccessMask = -1;
bool CurrentFullAccess = true;
bool DenyEditCategory = false;
bool DenyEditContField = false;
bool DenyEditNoteIcon = false;

}  // namespace qelm
