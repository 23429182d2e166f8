#include "db/maintenance.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <exception>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "env/front.h"
#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/compressprogress.h"
#include "db/database.h"
#include "db/dberrors.h"
#include "db/fbservice.h"
#include "db/filestate.h"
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
          CompressProgressLine(line, false);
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
        .Restore(backup, target, replace ? roReplace | roUseAllSpace : roUseAllSpace, [&](const std::string& line) {
          CompressProgressLine(line, true);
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

namespace {

// Errors with which the engine stops a validation on the file itself: the
// file is damaged (a page it cannot make sense of, or a read past the end
// that a damaged page pointed to). Any other error means the check did not
// get to look (the file was not opened, another client is attached, the
// server went away).
bool IsDamage(const EDatabaseError& e) {
  for (long code : {kGdsValidationErrors, kGdsDBCorrupt, kGdsBadPage, kGdsBadChecksum, kGdsBadDBFormat, kGdsBugCheck})
    if (e.HasCode(code)) return true;
  return e.HasCode(kGdsIOError) && !e.HasCode(kGdsIOOpenError) &&
         (e.HasCode(kGdsIOReadError) || e.HasCode(kGdsRandom));
}

}  // namespace

TCheckResult TDatabase::Validate(unsigned options) {
  TServiceManager service(Server(), UserName(), UserPassword());
  TCheckResult result;
  try {
    service.Probe();
  } catch (const EDatabaseError& e) {
    result.Text = e.what();
    return result;  // no validation service here: nothing is known
  }
  std::string output;
  try {
    service.Validate(FileOnServer(), options, [&](const std::string& line) {
      output += line + "\n";
      return true;
    });
  } catch (const EDatabaseError& e) {
    FLastServiceError = e.what();
    result.Text = e.what();
    // A damaged database may end the validation with an error instead of
    // report lines; anything else (another client attached, the server
    // gone) stopped it before it could look.
    result.Outcome = IsDamage(e) ? TCheckOutcome::Damaged : TCheckOutcome::NotRun;
    return result;
  }
  bool clean = output.find(": ") == std::string::npos;
  result.Outcome = clean ? TCheckOutcome::Clean : TCheckOutcome::Damaged;
  if (!clean) result.Text = output;
  return result;
}

// ---------------------------------------------------------------------------
// Compress

namespace {

// A service backup starts one transaction of its own.
constexpr uint32_t kBackupTransactions = 1;

}  // namespace

TCompressResult TDatabase::Compress(unsigned backupOptions, const TProgressFn& progress) {
  TCompressProgress tracker;
  struct TForget {
    TDatabase& Db;
    ~TForget() {
      Db.FCompressProgress = nullptr;
      Db.FCompressProgressFn = nullptr;
    }
  } forget{*this};
  if (progress) {
    FCompressProgress = &tracker;
    FCompressProgressFn = progress;
  }
  FLastCompressResult = CompressFile(backupOptions);
  if (progress && FLastCompressResult == TCompressResult::Done) {
    tracker.Finish();
    progress(tracker.Position(), TCompressProgress::kScale);
  }
  return FLastCompressResult;
}

void TDatabase::CompressProgressLine(const std::string& line, bool restoring) {
  if (!FCompressProgress) return;
  int before = FCompressProgress->Position();
  if (restoring)
    FCompressProgress->RestoreLine(line);
  else
    FCompressProgress->BackupLine(line);
  int now = FCompressProgress->Position();
  if (now != before) FCompressProgressFn(now, TCompressProgress::kScale);
}

TCompressResult TDatabase::CompressFile(unsigned backupOptions) {
  FLastCompressMessage.clear();
  if (!FBackupServiceEnabled) {
    FLastCompressMessage = "Only the server's administrator or the owner of the database may back it up, which "
                           "a compression needs.";
    return TCompressResult::NoService;
  }
  std::string server = Server();
  std::string file = FileOnServer();
  std::string backup = CompressBackupName(file);
  std::string restored = CompressRestoredName(file);
  if (server.empty()) {
    std::error_code ec;
    uintmax_t size = fs::file_size(file, ec);
    if (ec) size = 0;
    // Backup and copy share the database's folder: room for both.
    if (!CheckFreeSpace(file, 2 * size)) {
      FLastCompressMessage = "There was not enough free space beside " + file + ".";
      return TCompressResult::NoSpace;
    }
    // Never overwrite a file the user may keep (a copy restored earlier).
    restored = UniqueFileName(restored);
    backup = UniqueFileName(backup);
  }
  // The file is replaced by a copy of what the backup read: whatever
  // another program committed after the backup began, or would write into
  // the old file after the swap, would be lost. So the swap needs the file
  // to ourselves, and the file unchanged since the backup began. (The lock
  // that keeps every engine away is let go before we attach again.)
  auto keepOriginal = [&](TCompressResult result, const std::string& why) {
    RemoveQuietly(restored);
    RemoveQuietly(backup);
    FLastCompressMessage = why + " The database was not compressed; nothing was changed.";
    OpenDataBase();
    return result;
  };
  const std::string inUse = "Another program has the database " + file + " open.";
  const std::string changed = "The database " + file + " was changed by another program while it was backed up.";

  bool backupMade = false;
  try {
    CloseDataBase();
    TFileState before;
    if (server.empty()) {
      TExclusiveFileLock lock;
      if (!lock.TryAcquire(file)) return keepOriginal(TCompressResult::InUse, inUse);
      std::optional<TFileState> state = ReadFileState(file);
      lock.Release();
      if (!state) return keepOriginal(TCompressResult::BackupFailed, "The database " + file + " could not be read.");
      before = *state;
    }
    int64_t size = BackupToFile(backup, backupOptions);
    backupMade = size >= 0;
    if (FLastBackupErrors || size < 0) {
      // The database is untouched; a backup with errors makes the next open
      // validate it.
      FLastCompressMessage = FLastBackupErrors ? "The backup of the database reported errors: " + FLastServiceError
                                               : "The backup was cancelled.";
      OpenDataBase();
      return FLastBackupErrors ? TCompressResult::BackupFailed : TCompressResult::Cancelled;
    }
    TFileState afterBackup;
    if (server.empty()) {
      std::optional<TFileState> state = ReadFileState(file);
      if (!state || state->Size != before.Size ||
          state->NextTransaction - before.NextTransaction > kBackupTransactions)
        return keepOriginal(TCompressResult::Changed, changed);
      afterBackup = *state;
    }
    // On a server the name cannot be checked beforehand: a restore that
    // would replace a file there is refused instead.
    if (!RestoreFromFile(JoinDBName(server, backup), JoinDBName(server, restored), server.empty())) {
      if (server.empty()) RemoveQuietly(backup);
      FLastCompressMessage = FLastServiceError.empty() ? "The restore was cancelled."
                                                       : "The restore of the database failed: " + FLastServiceError;
      OpenDataBase();
      return FLastServiceError.empty() ? TCompressResult::Cancelled : TCompressResult::RestoreFailed;
    }
    FLocked = true;
    if (server.empty()) {
      TExclusiveFileLock lock;
      if (!lock.TryAcquire(file)) {
        FLocked = false;
        return keepOriginal(TCompressResult::InUse, inUse);
      }
      if (ReadFileState(file) != afterBackup) {
        lock.Release();
        FLocked = false;
        return keepOriginal(TCompressResult::Changed, changed);
      }
      // rename() replaces the database in one step: at every moment the name
      // holds either the old file or the complete new one. The lock keeps
      // every engine away until then.
      std::error_code ec;
      fs::rename(restored, file, ec);
      lock.Release();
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
    return TCompressResult::Done;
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

namespace {

// Runs fn on a worker thread while this thread keeps the window alive, and
// gives back its result. Whatever fn throws, of any type, is thrown here:
// an exception leaving a thread would end the program.
template <typename Fn>
auto RunWhileResponsive(std::atomic<bool>& running, Fn fn) {
  decltype(fn()) result{};
  std::exception_ptr error;
  running = true;
  std::thread worker([&] {
    try {
      result = fn();
    } catch (...) {
      error = std::current_exception();
    }
    running = false;
  });
  while (running) {
    if (IsMainThread()) CurrentFront().ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  worker.join();
  if (error) std::rethrow_exception(error);
  return result;
}

// The name of a safety copy on a server, which cannot be checked for from
// here: a random part keeps a copy of the same minute (perhaps the only one
// from before an earlier repair) from being written over.
std::string ServerRepairCopyName(const std::string& file) {
  std::string name = RepairCopyName(file, Now());
  std::string suffix = std::string(kDatabaseExtension) + ".bak";
  std::random_device random;
  return name.substr(0, name.size() - suffix.size()) + "-" + std::to_string(random() % 1000000) + suffix;
}

}  // namespace

bool TDatabase::CheckError() {
  FLastCheckRan = false;
  CloseDataBase();
  // The safety copy of a local file is taken before anything touches it:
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
  TCheckResult check;
  try {
    StatusShowText(std::string(), LangText(2617), false);
    TStatusCloser closer;
    check = RunWhileResponsive(FValidateThreadRun, [this] { return Validate(kCheckOptions); });
    FValidateResult = check.Outcome == TCheckOutcome::Clean;
  } catch (...) {
    if (!safetyCopy.empty()) RemoveQuietly(safetyCopy);
    ReattachAfterCheck(false);
    throw;
  }
  bool result = check.Outcome == TCheckOutcome::Clean;
  try {
    if (check.Outcome == TCheckOutcome::NotRun) {
      // Nothing is known of the file: no repair; the user decides, and the
      // next open checks again.
      if (!safetyCopy.empty()) RemoveQuietly(safetyCopy);
      result = DBMessageBox("The check of the database could not run, so no repair is offered:\n" + check.Text +
                                "\nDo you want to use the database anyway? It is checked again when it is next "
                                "opened.",
                            LangText(82), kMbIconQuestion | kMbYesNo) == kIdYes;
      ReattachAfterCheck(result);
      return result;
    }
    FLastCheckRan = true;
    if (!result && !IsLocal()) {
      // A file on a server cannot be copied from here: the server backs it
      // up beside itself, or no repair is offered.
      std::string copy = ServerRepairCopyName(FileOnServer());
      try {
        TServiceManager(Server(), UserName(), UserPassword())
            .Backup(FileOnServer(), copy, boIgnoreChecksums | boNoGarbageCollection);
        safetyCopy = JoinDBName(Server(), copy);
      } catch (const EQELMError& e) {
        DBMessageBox("Errors were found in the database. No repair is offered: the safety copy " + copy +
                         " could not be made on the server:\n" + e.what(),
                     LangText(80), kMbIconError);
        ReattachAfterCheck(false);
        return false;
      }
    }
    bool repair = !result && DBMessageBox(LangText(2608), LangText(82), kMbIconQuestion | kMbYesNo) == kIdYes;
    // The copy of a local file goes again when no repair follows; one on a
    // server stays there (it cannot be removed from here).
    if (!repair && IsLocal() && !safetyCopy.empty()) RemoveQuietly(safetyCopy);
    if (repair) {
      Validate(voIgnoreChecksum | voMendDB);
      result = Validate(kCheckOptions).Outcome == TCheckOutcome::Clean;
      if (!result) {
        {
          // Rewriting the file through a backup drops what the mend could
          // not fix; Compress works on the detached file and keeps the
          // original when the backup or restore fails.
          StatusShowText(std::string(), LangText(2617), false);
          TStatusCloser closer;
          try {
            (void)Compress(boIgnoreChecksums | boNoGarbageCollection);
          } catch (const EQELMError&) {
          }
          CloseDataBase();
        }
        result = Validate(kCheckOptions).Outcome == TCheckOutcome::Clean;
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
