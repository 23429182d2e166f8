#include "db/filestate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "db/dberrors.h"

namespace qelm {
namespace {

// The header page of the engine's on-disk format 12: a page header of 16
// bytes, then the page size, the format version (the high bit marks the
// engine's own), the page counts, the oldest transactions and, at byte 36,
// the next transaction.
constexpr size_t kHeaderBytes = 40;
constexpr size_t kNextTransactionAt = 36;
constexpr uint8_t kHeaderPageType = 1;

// The bytes of the share marks: 2^32 of them from 2^62 on, far beyond the
// end of any database (the engine's own locks are of another kind and never
// meet these).
constexpr off_t kMarkBase = off_t{1} << 62;
constexpr off_t kMarkSlots = off_t{1} << 32;

// FNV-1a: the same number for the same folder in every build of the
// program (two builds must agree on the mark of one folder).
uint64_t StableHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// Whether another open file description holds a lock on [start, start+len).
bool OthersLock(int fd, off_t start, off_t len) {
  if (len <= 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = start;
  probe.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace

std::optional<TFileState> ReadFileState(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char header[kHeaderBytes];
  struct stat st {};
  bool ok = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && fstat(fd, &st) == 0;
  close(fd);
  if (!ok || header[0] != kHeaderPageType) return std::nullopt;
  TFileState state;
  std::memcpy(&state.NextTransaction, header + kNextTransactionAt, sizeof state.NextTransaction);
  state.Size = static_cast<uint64_t>(st.st_size);
  state.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return state;
}

TExclusiveFileLock::~TExclusiveFileLock() { Release(); }

bool TExclusiveFileLock::TryAcquire(const std::string& path) {
  Release();
  FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return false;
  if (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    Release();
    return false;
  }
  return true;
}

void TExclusiveFileLock::Release() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

TEngineShareMark::~TEngineShareMark() { Release(); }

void TEngineShareMark::Acquire(const std::string& path, const std::string& lockFolder) {
  Release();
  FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return;
  const off_t slot = static_cast<off_t>(StableHash(lockFolder) % static_cast<uint64_t>(kMarkSlots));
  struct flock mark {};
  mark.l_type = F_RDLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kMarkBase + slot;
  mark.l_len = 1;
  // Marked first, looked second: of two processes starting together, each
  // sees the other's mark (both then refuse) rather than none.
  if (fcntl(FFd, F_OFD_SETLK, &mark) != 0) {
    Release();  // no such locks here (another kind of file system): the engine's own locks must do
    return;
  }
  if (OthersLock(FFd, kMarkBase, slot) || OthersLock(FFd, kMarkBase + slot + 1, kMarkSlots - slot - 1)) {
    Release();
    throw EDatabaseError(HeldByAnotherEngineMessage(path), {kGdsIOError, kGdsAlreadyOpened});
  }
}

void TEngineShareMark::Release() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

}  // namespace qelm
