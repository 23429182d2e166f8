#pragma once
// The signed-in user's rights, loaded when a database is opened and read by
// the item model to decide what the user may read and change.
#include <cstdint>

namespace qelm {

extern int64_t CurrentUserMask;
extern int64_t CurrentWriteAccessMask;
extern bool CurrentFullAccess;
extern bool DenyEditCategory;
extern bool DenyEditContField;
extern bool DenyEditNoteIcon;

}  // namespace qelm
