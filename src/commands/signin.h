#pragma once
// The sign-in step every command runs before it opens a database: which
// user and password attach to it. The session's server sign-in lives in the
// settings (ServerLogin/ServerPassword); the database object only ever gets
// the chosen values.
#include <string>

#include "db/database.h"

namespace qelm {

// The sign-in for fileName. A local file: SYSDBA. A server: the session's
// ServerLogin/ServerPassword, or when no password is known the login prompt,
// whose answer becomes the session's login (upper case) and, when the user
// asked to remember it, its password. False when the prompt was cancelled.
// Main thread.
bool GetDBLogin(const std::string& fileName, TSignIn& signIn);

// GetDBLogin, then db.Open(fileName, signIn, options). False when the
// sign-in was cancelled or the database was not opened (the front has shown
// why, or with options.ThrowRefusals the refusal was thrown).
[[nodiscard]] bool SignInAndOpen(TDatabase& db, std::string& fileName, const TOpenOptions& options = {});

}  // namespace qelm
