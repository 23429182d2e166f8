#pragma once
// Folders that must belong to this user alone: the engine's lock folder, the
// folder of temporary links to database files, the engine's configuration
// root. A folder someone else made (or may change) in a shared place such as
// /tmp would let that user replace what we put there.
#include <string>

namespace qelm {

enum class TFolderState {
  Missing,
  // A real folder (no symbolic link) owned by this user that neither its
  // group nor others may write to.
  Private,
  // Anything else: another owner, writable by others, a link, a file.
  NotOurs,
};

// Looks at path itself (lstat), never following a link.
TFolderState FolderState(const std::string& path);

// Makes path (one level, rights 0700) when it is missing; true when it is
// then private to this user. A folder that exists keeps its rights.
bool EnsurePrivateFolder(const std::string& path);

// A new private folder named prefix + six random characters (mkdtemp);
// empty when none could be made.
std::string MakePrivateTempFolder(const std::string& prefix);

}  // namespace qelm
