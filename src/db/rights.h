#pragma once
// What the signed-in user may do, loaded by TDatabase::Open from the user's
// row of USERS and read by the item model before it shows or changes an
// item. Also the program and schema versions a database is checked
// against, and the flag through which a failed backup asks the next open to
// validate the database. Main thread (set at open, read while working).
#include <cstdint>
#include <string>

namespace qelm {

// The schema version this program writes and accepts (shown as 12.0:
// version / 16 "." version % 16).
inline constexpr int kSchemaVersion = 192;
// The program version recorded in DBParams.DBVersions.
extern const char* const ProgramVersion;

// Users.UserMask of the signed-in user: the user's own bit.
extern int64_t CurrentUserMask;
// Users.WriteAccessMask; -1 (everyone) while no user is signed in.
extern int64_t CurrentWriteAccessMask;
// Users.FullAccess = 1: the user sees and changes every item.
extern bool CurrentFullAccess;
// The user may not change categories, contact fields or note icons.
extern bool DenyEditCategory;
extern bool DenyEditContField;
extern bool DenyEditNoteIcon;

// Set when a service backup reported errors; the next open validates the
// database and clears it.
extern bool BackupErrorsFound;

// "12.0" for 192.
std::string SchemaVersionText(int version);

}  // namespace qelm
