#pragma once
// What the signed-in user of one database may do, loaded by TDatabase::Open
// from the user's row of USERS into that database's object and read by the
// item model through its list's TDB. Two databases open at once (a working
// database and its archive) each keep their own. Also the program and
// schema versions a database is checked against.
#include <cstdint>
#include <string>

namespace qelm {

// The schema version this program writes and accepts (shown as 12.0:
// version / 16 "." version % 16).
inline constexpr int kSchemaVersion = 192;
// The program version recorded in DBParams.DBVersions.
extern const char* const ProgramVersion;

struct TRights {
  // Users.UserMask of the signed-in user: the user's own bit.
  int64_t UserMask = 0;
  // Users.WriteAccessMask; -1 (everyone) while no user is signed in.
  int64_t WriteAccessMask = -1;
  // Users.FullAccess = 1: the user sees and changes every item.
  bool FullAccess = false;
  // The user may not change categories, contact fields or note icons.
  bool DenyEditCategory = true;
  bool DenyEditContField = true;
  bool DenyEditNoteIcon = true;
};

// "12.0" for 192.
std::string SchemaVersionText(int version);

}  // namespace qelm
