#pragma once
// Passwords the user asked the password prompt to remember for a while,
// each for one item (a protected item's identifier). They live in memory
// only, never in the settings file, until they expire or a database is
// closed (ForgetRememberedPasswords). Main thread only.
#include <cstdint>
#include <string>

#include "base/datetime.h"

namespace qelm {

struct TPassword {
  int64_t ID = 0;  // the item the password belongs to
  std::string Password;
  TDateTime EndTime = 0;  // valid until then
  int RemembIndex = 0;    // the duration chosen: 0 ten minutes, 1 ten hours, 2 a day
};

// How long each duration entry of the prompt keeps a password: entry 0
// ten minutes, 1 ten hours, 2 one day (an entry out of range: ten minutes).
TDateTime RememberedUntil(int remembIndex, TDateTime now);

// The remembered record of id (expired or not), or nullptr; id 0 never has
// one.
const TPassword* FindRememberedPassword(int64_t id);
// The password of id when it is remembered and has not expired at now.
bool TakeRememberedPassword(int64_t id, TDateTime now, std::string& password);
// Remembers password for id until RememberedUntil(remembIndex, now).
// Nothing happens for id 0.
void RememberPassword(int64_t id, const std::string& password, int remembIndex, TDateTime now);
// Forgets every remembered password (their memory is overwritten first).
void ForgetRememberedPasswords();

}  // namespace qelm
