// TDatabase::ChangePassword: the re-encryption itself is TContentRecrypter
// (recrypt.h); the database adds its lock and the compression afterwards.
#include "db/database.h"
#include "db/fbservice.h"
#include "db/recrypt.h"

namespace qelm {

bool TDatabase::ChangePassword(const std::string& newPassword, int newCryptoAlg) {
  TContentRecrypter recrypter(*this);
  bool done = false;
  FLocked = true;
  try {
    done = recrypter.ChangePassword(newPassword, newCryptoAlg);
  } catch (...) {
    FLocked = false;
    throw;
  }
  FLocked = false;
  // The old ciphertext still lies in the back versions of every rewritten
  // row until a backup and restore drops them.
  if (done) Compress(boNone);
  return done;
}

}  // namespace qelm
