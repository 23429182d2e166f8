#pragma once
// The engine takes every name with a colon for "host:path", so a local file
// whose path holds a colon ("/data/2024:old/x.qelm") cannot be named to it
// directly, and it resolves symbolic links. Such a file is reached through a
// second hard link with a colon-free name in a private folder on the same
// file system; the link lives only while the file is attached. The links
// folder (".qelmarch-links") is used only when it is this user's alone;
// else the link goes into a private folder made for it.
#include <string>

#include "db/filestate.h"

namespace qelm {

class TLocalAlias {
 public:
  TLocalAlias() = default;
  ~TLocalAlias() { Release(); }
  TLocalAlias(const TLocalAlias&) = delete;
  TLocalAlias& operator=(const TLocalAlias&) = delete;

  // The name to give the engine for path. For a path without a colon that
  // is path itself. An existing file also gets the share mark of this
  // process's lock folder (TEngineShareMark) for as long as it is held;
  // throws EDatabaseError when another lock folder's process has it. For a new file (creating), the link is made the other
  // way round after creation: call Created(). Throws EDatabaseError when no
  // folder for the link can be found.
  std::string Acquire(const std::string& path, bool creating);
  // After a successful creation at the alias: gives the file its real name.
  void Created();
  // Removes the link (the file keeps its real name).
  void Release();

 private:
  std::string FPath;
  std::string FAlias;
  std::string FOwnFolder;  // a private folder made for this link only
  TEngineShareMark FMark;
  bool FCreating = false;
};

}  // namespace qelm
