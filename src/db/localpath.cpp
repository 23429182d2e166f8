/*
 * Lets the engine open a local database whose path holds a colon by hard-linking it under a
 * colon-free name in a link folder on the same file system, and holds the file's share mark
 * meanwhile. Acquire returns the name to hand to the engine; Created gives a newly made file its
 * real name; Release removes the link and any private folder. For a path without a colon the path
 * itself is returned and only the mark is taken.
 */
#include "db/localpath.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/privatedir.h"
#include "db/dberrors.h"
#include "db/fbclient.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;

constexpr const char* kLinkFolder = ".qelmarch-links";
// Numbers the links of this process, so two aliases of one process never share a name.
std::atomic<int> gCounter{0};

// Links left behind by a process that died are removed, so that a deleted
// database does not live on under its second name.
void RemoveStaleLinks(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    size_t dash = name.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    // Link names start with the creating process's id: "4321-0-a_b.fdb" gives 4321. A link is
    // removed only when that process no longer exists (ESRCH).
    pid_t pid = static_cast<pid_t>(std::strtol(name.substr(0, dash).c_str(), nullptr, 10));
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(pid, 0) != 0 && errno == ESRCH) unlink((folder + "/" + name).c_str());
  }
  closedir(dir);
}

}  // namespace

std::string TLocalAlias::Acquire(const std::string& path, bool creating) {
  Release();
  // A file still to be created cannot be marked yet.
  if (!creating) FMark.Acquire(path, TFbClient::Instance().LockFolder());
  if (path.find(':') == std::string::npos) return path;

  fs::path file = fs::absolute(path);
  fs::path parent = file.parent_path();
  struct stat target {};
  // The parent's device is what each candidate folder must match.
  if (stat(parent.c_str(), &target) != 0) {
    int err = errno;
    throw FileOpenError(path, err);
  }
  // The message and codes follow the engine's own for a create over an existing file.
  if (creating && access(file.c_str(), F_OK) == 0)
    throw EDatabaseError("I/O error during \"open O_CREAT\" operation for file \"" + path +
                             "\"\n-Error while trying to create file\n-File exists",
                         {kGdsIOError, kGdsIOCreateError}, EEXIST);

  // The nearest folder above the file whose path has no colon, on the same
  // file system (hard links cannot cross file systems).
  for (fs::path dir = parent, last; dir != last && !dir.empty(); last = dir, dir = dir.parent_path()) {
    std::string d = dir.string();
    struct stat st {};
    if (d.find(':') == std::string::npos && stat(d.c_str(), &st) == 0 && st.st_dev == target.st_dev) {
      std::string folder = (d == "/" ? std::string() : d) + "/" + kLinkFolder;
      // A link folder someone else made, or may change, could swap our
      // link for another file: use a private one of our own instead.
      std::string ownFolder;
      // When the shared link folder cannot be made private, a private temporary folder is used; if
      // that fails too, the next folder up is tried.
      if (!EnsurePrivateFolder(folder)) {
        folder = ownFolder = MakePrivateTempFolder(folder + "-");
        if (folder.empty()) continue;
      }
      RemoveStaleLinks(folder);
      std::string base = file.filename().string();
      for (char& c : base)
        if (c == ':') c = '_';
      // For pid 4321, first alias and file "a:b.fdb" the name is "4321-0-a_b.fdb".
      std::string alias = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(gCounter++) + "-" + base;
      unlink(alias.c_str());
      // A creating alias gets no link: the engine makes the file at the alias, and Created links
      // it back later.
      if (!creating && link(file.c_str(), alias.c_str()) != 0) {
        int err = errno;
        if (!ownFolder.empty()) rmdir(ownFolder.c_str());
        // A missing file is reported at once; other link failures move on to the next folder up.
        if (err == ENOENT)
          throw FileOpenError(path, ENOENT);
        continue;
      }
      FPath = file.string();
      FAlias = alias;
      FOwnFolder = ownFolder;
      FCreating = creating;
      return alias;
    }
  }
  throw EDatabaseError("The database file \"" + path +
                       "\" cannot be opened: its path holds a colon, and no folder without one on the same "
                       "disk can take a temporary link to it. Move the file to a folder without \":\" in its "
                       "path.");
}

void TLocalAlias::Created() {
  if (FAlias.empty() || !FCreating) return;
  // The real name is added as a second link to the file the engine made; FCreating cleared means a
  // second call does nothing.
  if (link(FAlias.c_str(), FPath.c_str()) != 0) {
    int err = errno;
    throw EDatabaseError("I/O error during \"open O_CREAT\" operation for file \"" + FPath +
                             "\"\n-Error while trying to create file\n-" + std::strerror(err),
                         {kGdsIOError, kGdsIOCreateError}, err);
  }
  FCreating = false;
}

void TLocalAlias::Release() {
  FMark.Release();
  if (FAlias.empty()) return;
  unlink(FAlias.c_str());
  // rmdir removes the private folder only once it is empty, which the unlink above should leave
  // it.
  if (!FOwnFolder.empty()) rmdir(FOwnFolder.c_str());
  FOwnFolder.clear();
  FAlias.clear();
  FPath.clear();
  FCreating = false;
}

}  // namespace qelm
