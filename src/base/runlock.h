#pragma once
// A lock that one process at a time holds, kept in a small file that names
// the holder's process id, so that a second process can say who holds it.
// The lock itself is the system's lock on the open file (flock), so it goes
// with its process: a holder that ends, also by a crash or a kill, leaves a
// file that the next process locks at once. The file stays when the lock
// is let go (removing it could let two processes lock two files of one
// name).
//
// Not shared between threads; a second TRunLock on the same file in the
// same process is refused like another process would be.
#include <string>
#include <sys/types.h>

namespace qelm {

class TRunLock {
 public:
  TRunLock() = default;
  ~TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  // Takes the lock of file (made with rights 0600 when missing) and writes
  // this process's id into it. True when taken; false when another holder
  // has it, with that holder's process id in holder (0 when the file does
  // not say). Never waits for the lock. Throws EQELMError when the file
  // cannot be made or opened.
  [[nodiscard]] bool TryAcquire(const std::string& file, pid_t& holder);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

// The folder of this user's run locks, made private when missing:
// $XDG_RUNTIME_DIR/qelmarch, else /run/user/UID/qelmarch when that folder
// of the user's session exists, else /tmp/qelmarch-UID. Throws EQELMError
// when the folder belongs to another user or others may change it.
std::string RunLockFolder();

}  // namespace qelm
