#pragma once
// Looking at a local database file from outside the engine, while no
// attachment of ours has it open: whether any other program has it open,
// and whether it changed between two looks.
#include <cstdint>
#include <optional>
#include <string>

namespace qelm {

// What tells that a database file changed: the next transaction number of
// its header page (every transaction that starts takes one), its size and
// the time it was last written.
struct TFileState {
  uint32_t NextTransaction = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileState&) const = default;
};

// The state of the database file at path; nothing when it cannot be read
// or its header is not one of this engine's format.
std::optional<TFileState> ReadFileState(const std::string& path);

// The whole file to ourselves. Every engine that has a database open holds
// a lock on its file (a shared one when engines share the file, an
// exclusive one otherwise), so while this lock is held no engine has the
// file open, and none can open it. Released when the object goes.
class TExclusiveFileLock {
 public:
  TExclusiveFileLock() = default;
  ~TExclusiveFileLock();
  TExclusiveFileLock(const TExclusiveFileLock&) = delete;
  TExclusiveFileLock& operator=(const TExclusiveFileLock&) = delete;

  // False when another engine (or any other holder) has the file, or it
  // cannot be opened. Never waits.
  [[nodiscard]] bool TryAcquire(const std::string& path);
  void Release();

 private:
  int FFd = -1;
};

// While a local database file is open in this process, a mark on the file
// that names the engine's lock folder this process uses. Engines that share
// a file (the shared mode) keep it consistent only through the lock files in
// one common folder; two of them with different lock folders (processes of
// two users, each with a folder of its own) would both open the file and
// spoil it. The mark is a read lock on one byte far beyond any database's
// end, chosen by the lock folder; a file that carries a mark of another
// folder is refused. Released when the object goes.
class TEngineShareMark {
 public:
  TEngineShareMark() = default;
  ~TEngineShareMark();
  TEngineShareMark(const TEngineShareMark&) = delete;
  TEngineShareMark& operator=(const TEngineShareMark&) = delete;

  // Marks path for lockFolder. Throws EDatabaseError (the engine's code for
  // a file held by an engine it cannot share with) when a process with
  // another lock folder has the file open. A file that cannot be opened
  // here is left to the engine to report.
  void Acquire(const std::string& path, const std::string& lockFolder);
  void Release();

 private:
  int FFd = -1;
};

}  // namespace qelm
