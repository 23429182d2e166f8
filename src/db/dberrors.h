#pragma once
// What a database error means, told by the engine's error codes
// (EDatabaseError::GDSCodes) rather than by its English text. The text is
// kept for display only.
#include <string>

#include "base/errors.h"

namespace qelm {

// The engine's codes this program acts on (the values of its status
// vectors; they never change between versions).
inline constexpr long kGdsBadDBFormat = 335544323L;   // not a valid database
inline constexpr long kGdsBugCheck = 335544333L;      // internal consistency check failed
inline constexpr long kGdsDBCorrupt = 335544335L;     // database file appears corrupt
inline constexpr long kGdsIOError = 335544344L;       // I/O error during an operation
inline constexpr long kGdsDeadlock = 335544336L;      // deadlock (also the head of an update conflict)
inline constexpr long kGdsLockConflict = 335544345L;  // lock conflict on no wait transaction
inline constexpr long kGdsUpdateConflict = 335544451L;  // update conflicts with concurrent update
inline constexpr long kGdsUnavailable = 335544375L;   // unavailable database
inline constexpr long kGdsCantValidate = 335544461L;  // secondary attachments cannot validate
inline constexpr long kGdsRandom = 335544382L;        // a message given as text
inline constexpr long kGdsBadPage = 335544405L;       // page of the wrong type
inline constexpr long kGdsLockManagerError = 335544432L;
inline constexpr long kGdsLogin = 335544472L;         // user name and password are not defined
inline constexpr long kGdsBadChecksum = 335544649L;
inline constexpr long kGdsNetworkError = 335544721L;
inline constexpr long kGdsNetConnectError = 335544722L;
inline constexpr long kGdsIOOpenError = 335544734L;   // Error while trying to open file
inline constexpr long kGdsIOCreateError = 335544733L; // Error while trying to create file
inline constexpr long kGdsIOReadError = 335544736L;   // Error while trying to read from file
inline constexpr long kGdsIOAccessError = 335544739L;
inline constexpr long kGdsAlreadyOpened = 335545107L; // opened by an engine of another mode
// "Summary of validation errors": a validation service that found damage
// (message 24 of the validation tool's facility, which the engine's
// headers do not name).
inline constexpr long kGdsValidationErrors = 335740952L;

enum class TDBErrorKind {
  Other,
  // The file does not exist (an open that failed with "no such file").
  FileMissing,
  // The file exists but could not be opened (rights, a folder, a device).
  FileNotOpened,
  // The file is no database of this engine (or one cut short).
  NotADatabase,
  // An engine that cannot share the file holds it: a server on this
  // machine, or a program of another user.
  HeldByAnotherEngine,
  // The engine's lock manager failed.
  LockManager,
  // The server refused the user name or password.
  Login,
  // Any other I/O error of the engine (worth one retry on a read).
  IO,
};

TDBErrorKind ClassifyDBError(const EDatabaseError& error);

// Another transaction changed (or holds) a row this one tried to change:
// the work of the transaction is to be rolled back and may be tried again.
bool IsUpdateConflict(const EDatabaseError& error);

// The error of the engine for a missing local file, as it reports one
// ("I/O error during "open" operation for file ...", codes and errno).
EDatabaseError FileOpenError(const std::string& path, int osError);

// The message for a file held by an engine that cannot share it: names the
// cause and what to do.
std::string HeldByAnotherEngineMessage(const std::string& fileName);

}  // namespace qelm
