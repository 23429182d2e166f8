#include "base/privatedir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qelm {

TFolderState FolderState(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TFolderState::Missing : TFolderState::NotOurs;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return TFolderState::NotOurs;
  return TFolderState::Private;
}

bool EnsurePrivateFolder(const std::string& path) {
  // mkdir never follows a link at the last part of the path, and a folder
  // someone else made first is found by the check that follows.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return FolderState(path) == TFolderState::Private;
}

std::string MakePrivateTempFolder(const std::string& prefix) {
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  if (!mkdtemp(name.data())) return std::string();
  return std::string(name.data());
}

}  // namespace qelm
