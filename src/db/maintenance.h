#pragma once
// File names and script helpers of database maintenance (backup, restore,
// validation, compression, rights). The operations themselves are members of
// TDatabase (database.h) and live in maintenance.cpp.
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace qelm {

// The extension of database files.
inline constexpr const char* kDatabaseExtension = ".qelm";

// The names below take and give a file path (local, or the path on the
// server), never "server:path".
//
// Where backups of a database go: the database's own folder (with a
// trailing separator, or empty for a bare file name).
std::string BackupFolder(const std::string& databaseFile);
// BackupFolder + name + ".backup_optimization.qelm".
std::string CompressBackupName(const std::string& databaseFile);
// The database's folder + name + "_restored.qelm".
std::string CompressRestoredName(const std::string& databaseFile);
// BackupFolder + name + ".backup_repair_yyyymmdd_hhnn.qelm.bak".
std::string RepairCopyName(const std::string& databaseFile, TDateTime now);
// "server:file", or file for a local database.
std::string JoinDBName(const std::string& server, const std::string& file);

// The lines of a built-in script (a file of src/db/schema), trimmed, without
// empty lines and "--" comments. Throws EQELMError when it is missing.
std::vector<std::string> ScriptLines(std::string_view resourceName);
// The whole text of a built-in script; throws EQELMError when missing.
std::string ScriptText(std::string_view resourceName);

}  // namespace qelm
