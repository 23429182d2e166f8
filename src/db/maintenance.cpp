#include "db/maintenance.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "env/front.h"
#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/database.h"
#include "db/fbservice.h"
#include "db/resources.h"

namespace qelm {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kCheckOptions = voCheckDB | voIgnoreChecksum | voValidateDB | voValidateFull;

std::string Folder(const std::string& file) {
  fs::path folder = fs::path(file).parent_path();
  return folder.empty() ? std::string() : (folder / "").string();
}

std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

void RemoveQuietly(const std::string& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Keeps the window alive while a service runs and notes the user's Cancel.
// The engine's services cannot be stopped midway: one that is left runs on
// and writes its file after we would have removed it. So a cancelled service
// is read to its end and its file removed then.
bool ServiceGoesOn() {
  if (IsMainThread()) CurrentFront().ProcessEvents();
  return !StatusCancelled();
}

}  // namespace

std::string BackupFolder(const std::string& databaseFile) { return Folder(databaseFile); }

std::string CompressBackupName(const std::string& databaseFile) {
  return BackupFolder(databaseFile) + Stem(databaseFile) + ".backup_optimization" + kDatabaseExtension;
}

std::string CompressRestoredName(const std::string& databaseFile) {
  return Folder(databaseFile) + Stem(databaseFile) + "_restored" + kDatabaseExtension;
}

std::string RepairCopyName(const std::string& databaseFile, TDateTime now) {
  return BackupFolder(databaseFile) + Stem(databaseFile) + ".backup_repair_" + FileTimeStamp(now) +
         kDatabaseExtension + ".bak";
}

std::string JoinDBName(const std::string& server, const std::string& file) {
  return server.empty() ? file : server + ":" + file;
}

std::string ScriptText(std::string_view resourceName) {
  auto text = FindResource(resourceName);
  if (!text) throw EQELMError("The built-in script " + std::string(resourceName) + " is missing.");
  return std::string(*text);
}

std::vector<std::string> ScriptLines(std::string_view resourceName) {
  std::string text = ScriptText(resourceName);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(start, end - start));
    if (!line.empty() && !line.starts_with("--")) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Backup errors remembered per file

namespace {

std::mutex gBackupErrorsLock;
std::set<std::string> gBackupErrors;

// One spelling per file: a local path made absolute with its links
// resolved, a server name in lower case before its path.
std::string BackupErrorsKey(const std::string& databaseName) {
  std::string name = MakeDBPath(databaseName);
  std::string server = ExtractDBServer(name);
  if (!server.empty()) {
    for (char& c : server) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return server + ":" + ExtractDBFile(name);
  }
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(name, ec), ec);
  return ec ? name : canonical.string();
}

}  // namespace

bool BackupErrorsFoundOn(const std::string& databaseName) {
  std::string key = BackupErrorsKey(databaseName);
  std::lock_guard<std::mutex> lock(gBackupErrorsLock);
  return gBackupErrors.count(key) != 0;
}

void SetBackupErrorsFoundOn(const std::string& databaseName, bool found) {
  std::string key = BackupErrorsKey(databaseName);
  std::lock_guard<std::mutex> lock(gBackupErrorsLock);
  if (found)
    gBackupErrors.insert(key);
  else
    gBackupErrors.erase(key);
}

// ---------------------------------------------------------------------------
// Service backup, restore and validation

int64_t TDatabase::BackupToFile(const std::string& fileName, unsigned options) {
  bool errors = false;
  FLastBackupErrors = false;
  FLastServiceError.clear();
  int64_t result = -1;
  bool cancelled = false;
  try {
    TServiceManager(Server(), UserName(), UserPassword())
        .Backup(FileOnServer(), fileName, options, [&](const std::string& line) {
          if (line.starts_with("gbak: ERROR:")) errors = true;
          if (!ServiceGoesOn()) cancelled = true;
          return true;
        });
    if (!cancelled && !errors) {
      std::error_code ec;
      // A backup on a server stays there; its size cannot be read from here.
      uintmax_t size = IsLocal() ? fs::file_size(fileName, ec) : 0;
      result = ec ? 0 : static_cast<int64_t>(size);
    } else if (IsLocal()) {
      RemoveQuietly(fileName);  // cancelled: an incomplete backup is no backup
    }
  } catch (const EQELMError& e) {
    errors = true;
    FLastServiceError = e.what();
  }
  FLastBackupErrors = errors;
  if (errors) {
    SetBackupErrorsFoundOn(DatabaseName(), true);
    result = -1;
    if (IsLocal()) RemoveQuietly(fileName);
  } else if (!cancelled) {
    SetBackupErrorsFoundOn(DatabaseName(), false);  // a whole backup read every page
  }
  return result;
}

bool TDatabase::RestoreFromFile(const std::string& backupFile, const std::string& targetName, bool replace) {
  FLastServiceError.clear();
  std::string server = ExtractDBServer(MakeDBPath(targetName));
  std::string target = ExtractDBFile(MakeDBPath(targetName));
  std::string backup = ExtractDBFile(MakeDBPath(backupFile));
  std::error_code ec;
  bool existed = server.empty() && fs::exists(target, ec);
  bool done = false;
  try {
    bool cancelled = false;
    TServiceManager(server, FSignIn.Login, FSignIn.Password)
        .Restore(backup, target, replace ? roReplace | roUseAllSpace : roUseAllSpace, [&](const std::string&) {
          if (!ServiceGoesOn()) cancelled = true;
          return true;
        });
    done = !cancelled;
  } catch (const EQELMError& e) {
    FLastServiceError = e.what();
  }
  // A half-restored file must not be taken for a database later.
  if (!done && server.empty() && !existed) RemoveQuietly(target);
  return done;
}

bool TDatabase::Validate(unsigned options) {
  TServiceManager service(Server(), UserName(), UserPassword());
  try {
    service.Probe();
  } catch (const EQELMError&) {
    return true;  // no validation service here: nothing can be found
  }
  std::string output;
  try {
    service.Validate(FileOnServer(), options, [&](const std::string& line) {
      output += line + "\n";
      return true;
    });
  } catch (const EQELMError& e) {
    // The service ran and stopped on the file itself (a damaged database
    // ends the validation with an error instead of report lines).
    FLastServiceError = e.what();
    return false;
  }
  return output.find(": ") == std::string::npos;
}

// ---------------------------------------------------------------------------
// Compress

void TDatabase::Compress(unsigned backupOptions) {
  if (!FBackupServiceEnabled) return;
  std::string server = Server();
  std::string file = FileOnServer();
  std::string backup = CompressBackupName(file);
  std::string restored = CompressRestoredName(file);
  if (server.empty()) {
    std::error_code ec;
    uintmax_t size = fs::file_size(file, ec);
    if (ec) size = 0;
    // Backup and copy share the database's folder: room for both.
    if (!CheckFreeSpace(file, 2 * size)) return;
    // Never overwrite a file the user may keep (a copy restored earlier).
    restored = UniqueFileName(restored);
    backup = UniqueFileName(backup);
  }

  bool backupMade = false;
  try {
    CloseDataBase();
    int64_t size = BackupToFile(backup, backupOptions);
    backupMade = size >= 0;
    if (FLastBackupErrors || size < 0) {
      // The database is untouched; a backup with errors makes the next open
      // validate it.
      OpenDataBase();
      return;
    }
    // On a server the name cannot be checked beforehand: a restore that
    // would replace a file there is refused instead.
    if (!RestoreFromFile(JoinDBName(server, backup), JoinDBName(server, restored), server.empty())) {
      if (server.empty()) RemoveQuietly(backup);
      OpenDataBase();
      return;
    }
    FLocked = true;
    if (server.empty()) {
      // rename() replaces the database in one step: at every moment the name
      // holds either the old file or the complete new one.
      std::error_code ec;
      fs::rename(restored, file, ec);
      FLocked = false;
      if (ec) {
        RemoveQuietly(restored);
        RemoveQuietly(backup);
        OpenDataBase();
        throw EQELMError("The compressed database could not replace " + file + ": " + ec.message());
      }
      RemoveQuietly(backup);
    } else {
      // Files on a server cannot be moved from here: the restored copy
      // becomes the database.
      SetDatabaseName(JoinDBName(server, restored));
      FLocked = false;
    }
    OpenDataBase();
  } catch (...) {
    FLocked = false;
    if (backupMade && server.empty()) RemoveQuietly(backup);
    if (!Connected()) {
      try {
        OpenDataBase();
      } catch (...) {
      }
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// CheckError

bool TDatabase::CheckError() {
  CloseDataBase();
  // The safety copy for a repair is taken before anything touches the file:
  // the check itself already marks a damaged file in place. It is dropped
  // again when no repair follows.
  std::string safetyCopy;
  if (IsLocal()) {
    // A copy of the same minute may be the only one of the file before an
    // earlier repair: it is never replaced (nor removed below).
    safetyCopy = UniqueFileName(RepairCopyName(FileOnServer(), Now()));
    std::error_code ec;
    fs::copy_file(FileOnServer(), safetyCopy, ec);
    if (ec) {
      RemoveQuietly(safetyCopy);
      ReattachAfterCheck(false);
      throw EQELMError("The safety copy " + safetyCopy + " could not be made: " + ec.message());
    }
  }
  bool repair = false;
  bool result;
  {
    StatusShowText(std::string(), LangText(2617), false);
    TStatusCloser closer;
    FValidateThreadRun = true;
    std::thread worker([this] {
      FValidateResult = Validate(kCheckOptions);
      FValidateThreadRun = false;
    });
    while (FValidateThreadRun) {
      if (IsMainThread()) CurrentFront().ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    result = FValidateResult;
  }
  try {
    repair = !result && DBMessageBox(LangText(2608), LangText(82), kMbIconQuestion | kMbYesNo) == kIdYes;
    if (!repair && !safetyCopy.empty()) RemoveQuietly(safetyCopy);
    if (repair) {
      Validate(voIgnoreChecksum | voMendDB);
      result = Validate(kCheckOptions);
      if (!result) {
        {
          // Rewriting the file through a backup drops what the mend could
          // not fix; Compress works on the detached file and keeps the
          // original when the backup or restore fails.
          StatusShowText(std::string(), LangText(2617), false);
          TStatusCloser closer;
          try {
            Compress(boIgnoreChecksums | boNoGarbageCollection);
          } catch (const EQELMError&) {
          }
          CloseDataBase();
        }
        result = Validate(kCheckOptions);
        if (!result && DBMessageBox(LangText(2609), LangText(82), kMbIconQuestion | kMbYesNo) == kIdYes)
          result = true;
      }
    }
  } catch (...) {
    ReattachAfterCheck(false);
    throw;
  }
  ReattachAfterCheck(result);
  return result;
}

// A validation that finds damage marks the file so that the engine refuses
// ordinary attachments until it is mended. A database that will not be used
// may stay detached then; one that will be used must attach.
void TDatabase::ReattachAfterCheck(bool mustAttach) {
  if (Connected()) return;
  try {
    OpenDataBase();
  } catch (const EDatabaseError&) {
    if (mustAttach) throw;
  }
}

// ---------------------------------------------------------------------------
// Rights

void TDatabase::Grant(const std::string& userName, bool editCategory, bool editContField, bool editNoteIcon,
                      bool inTransaction) {
  std::vector<std::string> lines = ScriptLines("GrantScript.sql");
  std::string grantee = QuoteIdentifier(userName);
  if (!inTransaction) StartTransaction(1);
  for (const auto& line : lines) {
    try {
      ExecWriteSQL(1, "GRANT " + line + " TO " + grantee, true);
    } catch (const EDatabaseError&) {
      // An object this database does not have yet; the others still count.
    }
  }
  if (editCategory) ExecWriteSQL(1, "GRANT ALL ON CATEGORIES TO " + grantee, true);
  if (editContField) ExecWriteSQL(1, "GRANT ALL ON CONTACTFIELDS TO " + grantee, true);
  if (editNoteIcon) ExecWriteSQL(1, "GRANT ALL ON NOTEICONS TO " + grantee, true);
  if (!inTransaction) CommitTransaction(1);
}

void TDatabase::Revoke(const std::string& userName) {
  std::vector<std::string> statements;
  std::string grantee = QuoteIdentifier(userName);
  for (const auto& line : ScriptLines("GrantScript.sql")) statements.push_back("REVOKE " + line + " FROM " + grantee);
  for (const char* table : {"CATEGORIES", "CONTACTFIELDS", "NOTEICONS"})
    statements.push_back(std::string("REVOKE ALL ON ") + table + " FROM " + grantee);
  StartTransaction(1);
  for (const auto& sql : statements) {
    try {
      ExecWriteSQL(1, sql, true);
    } catch (const EDatabaseError&) {
      // A right that was never granted.
    }
  }
  CommitTransaction(1);
}

void TDatabase::DeleteUser(int32_t idUser, int64_t userMask) {
  for (const auto& line : ScriptLines("DelUserScript.sql")) ExecWriteSQL(1, line + std::to_string(idUser), true);
  if (userMask == 0) return;
  std::string mask = std::to_string(userMask);
  static const std::regex setColumn(R"(\bset\s+(\w+)\s*=)", std::regex::icase);
  static const std::regex whereClause(R"(\swhere\s)", std::regex::icase);
  for (auto line : ScriptLines("ClearAccessScript.sql")) {
    for (size_t p; (p = line.find("%d")) != std::string::npos;) line.replace(p, 2, mask);
    // Only rows that carry the user's bit lose it: toggling the bit in the
    // other rows would hand them to whoever gets this bit next.
    std::smatch m;
    if (std::regex_search(line, m, setColumn))
      line += std::string(!std::regex_search(line, whereClause) ? " where " : " and ") + "BIN_AND(" +
              m[1].str() + "," + mask + ")<>0";
    ExecWriteSQL(1, line, true);
  }
}

}  // namespace qelm
