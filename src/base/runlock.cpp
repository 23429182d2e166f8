#include "base/runlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/errors.h"
#include "base/privatedir.h"

namespace qelm {

namespace {

// The id a lock file names; 0 when it names none (yet).
pid_t ReadHolder(int fd) {
  char text[32] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  return end != text && *end == '\n' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

TRunLock::~TRunLock() { Release(); }

bool TRunLock::TryAcquire(const std::string& file, pid_t& holder) {
  Release();
  holder = 0;
  // O_NOFOLLOW: the folder is private, but a lock file is never a link.
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw EQELMError("The lock file " + file + " cannot be opened: " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error != EWOULDBLOCK) {
      close(fd);
      throw EQELMError("The lock file " + file + " cannot be locked: " + std::strerror(error));
    }
    // The holder writes its id right after it took the lock; a second that
    // looks in between waits a moment for it.
    for (int tries = 0; tries < 25 && (holder = ReadHolder(fd)) == 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(fd);
    return false;
  }
  std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    int error = errno;
    close(fd);
    throw EQELMError("The lock file " + file + " cannot be written: " + std::strerror(error));
  }
  FFd = fd;
  return true;
}

void TRunLock::Release() {
  if (FFd < 0) return;
  // The id stays in the file; only the lock tells whether it holds.
  close(FFd);
  FFd = -1;
}

std::string RunLockFolder() {
  std::string folder;
  const std::string uid = std::to_string(geteuid());
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && FolderState(runtime) == TFolderState::Private)
    folder = std::string(runtime) + "/qelmarch";
  else if (FolderState("/run/user/" + uid) == TFolderState::Private)
    folder = "/run/user/" + uid + "/qelmarch";
  else
    folder = "/tmp/qelmarch-" + uid;
  if (!EnsurePrivateFolder(folder))
    throw EQELMError("The folder " + folder +
                     " for the program's run locks belongs to another user, or others may change it. Remove it "
                     "(it is made anew).");
  return folder;
}

}  // namespace qelm
