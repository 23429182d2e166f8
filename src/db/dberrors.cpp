#include "db/dberrors.h"

#include <cerrno>
#include <cstring>

namespace qelm {

bool IsUpdateConflict(const EDatabaseError& error) {
  return error.HasCode(kGdsUpdateConflict) || error.HasCode(kGdsDeadlock) || error.HasCode(kGdsLockConflict);
}

TDBErrorKind ClassifyDBError(const EDatabaseError& error) {
  if (error.HasCode(kGdsAlreadyOpened)) return TDBErrorKind::HeldByAnotherEngine;
  if (error.HasCode(kGdsBadDBFormat)) return TDBErrorKind::NotADatabase;
  // A file shorter than a database's first page: the engine's read fails
  // with a message of its own ("File size is less than expected") and no
  // error of the operating system.
  if (error.HasCode(kGdsIOError) && error.HasCode(kGdsRandom) && error.OSError() == 0 &&
      !error.HasCode(kGdsIOOpenError))
    return TDBErrorKind::NotADatabase;
  if (error.HasCode(kGdsLogin)) return TDBErrorKind::Login;
  if (error.HasCode(kGdsLockManagerError)) return TDBErrorKind::LockManager;
  if (error.HasCode(kGdsIOOpenError)) {
    return error.OSError() == ENOENT ? TDBErrorKind::FileMissing : TDBErrorKind::FileNotOpened;
  }
  if (error.HasCode(kGdsIOError)) return TDBErrorKind::IO;
  return TDBErrorKind::Other;
}

EDatabaseError FileOpenError(const std::string& path, int osError) {
  return EDatabaseError("I/O error during \"open\" operation for file \"" + path +
                            "\"\n-Error while trying to open file\n-" + std::strerror(osError),
                        {kGdsIOError, kGdsIOOpenError}, osError);
}

std::string HeldByAnotherEngineMessage(const std::string& fileName) {
  return "The database " + fileName +
         " is in use by a program that cannot share it: a Firebird server on this computer, or a program "
         "of another user. Close that program and try again, or open the database through its server as "
         "HOST:PATH.";
}

}  // namespace qelm
