#include "commands/archive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "commands/signin.h"
#include "db/database.h"
#include "base/format.h"
#include "base/runlock.h"
#include "base/textutil.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "env/status.h"
#include "items/dbparams.h"
#include "mail/mailaccount.h"
#include "stats/usagestats.h"

namespace qelm {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The host of a server part ("host" or "host/port"), without the port.
std::string HostOf(const std::string& server) {
  std::string host = server.substr(0, server.find('/'));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return Lower(host);
}

bool IsThisMachine(const std::string& host) {
  if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host.rfind("127.", 0) == 0) return true;
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 && host == Lower(name);
}

// Whether two local paths name one file (links included), also when the
// second does not exist yet.
bool SameLocalFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && ca == cb;
}

[[noreturn]] void Refuse() { throw EArchiveRefused(LangText(8051)); }

// One spelling of a database for the run lock. A local source exists (a
// run on a missing one fails to open it) and is known by its file, so
// that links to it name it too; a local archive may not exist yet, and
// is known by its path with links resolved, which names it the same
// before and after the first run made it.
std::string LockName(const std::string& name, bool byFile) {
  if (name.empty()) return std::string();
  std::string path = MakeDBPath(name);
  std::string server = ExtractDBServer(path), file = ExtractDBFile(path);
  if (!server.empty() && !IsThisMachine(HostOf(server))) return "server " + Lower(server) + ":" + file;
  struct stat st {};
  if (byFile && stat(file.c_str(), &st) == 0)
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(file, ec), ec);
  return "path " + (ec ? file : canonical.string());
}

// FNV-1a: a name for the lock file that every build of the program
// derives alike.
std::string HashHex(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// Takes the lock of the pair, or throws EArchiveBusy naming its holder.
void LockRun(TRunLock& lock, const std::string& source, const std::string& archive) {
  pid_t holder = 0;
  if (lock.TryAcquire(ArchiveRunLockFile(source, archive), holder)) return;
  std::string who = holder > 0 ? std::to_string(holder) : "?";
  throw EArchiveBusy(archive.empty() ? FormatText(LangText(8141), {who, source})
                                     : FormatText(LangText(8140), {who, source, archive}),
                     holder);
}

// A private archive for a dry run into an archive that does not exist
// yet: the run needs an empty archive to pair against, and the named one
// must not be made by a run that changes nothing.
class TScratchArchive {
 public:
  TScratchArchive() {
    std::string pattern = (fs::temp_directory_path() / "qelmarch-dry-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw EQELMError("No folder for a dry run could be made in " + pattern);
    FDir = pattern;
    FFile = (fs::path(FDir) / "archive.qelm").string();
  }
  ~TScratchArchive() {
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  const std::string& File() const { return FFile; }

 private:
  std::string FDir, FFile;
};

// Makes the archive. A local one is made under a name of its own and put
// in place only when complete, so a run that ends while making it (killed,
// or the machine stopped) leaves no half-made archive under its name for
// the next run to fail on.
void CreateArchive(TDatabase& db, const std::string& name, const TSignIn& signIn) {
  std::string path = MakeDBPath(name);
  if (!ExtractDBServer(path).empty()) {
    db.CreateDatabase(path, signIn);
    return;
  }
  std::string part = path + ".creating-" + std::to_string(getpid());
  std::error_code ec;
  fs::remove(part, ec);
  db.CreateDatabase(part, signIn);
  // Never over a file that appeared meanwhile.
  if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if ((error == EINVAL || error == ENOSYS) && !fs::exists(path)) {
    // A file system without that rename.
    fs::rename(part, path, ec);
    if (!ec) return;
  }
  fs::remove(part, ec);
  throw EQELMError("The new archive could not be put in place as " + path + ": " + std::strerror(error));
}

}  // namespace

TArchiveOptions ArchiveOptionsFromSettings() {
  TArchiveOptions options;
  options.ItemKinds = static_cast<TItemTypes>(ItemKinds);
  options.OlderDate = OlderDate;
  options.TasksCompleted = TasksCompleted;
  options.ToDosCompleted = ToDosCompleted;
  options.Action = SelectedAction == 2 ? aaArchive : SelectedAction == 1 ? aaTrash : aaDelete;
  return options;
}

void CheckArchiveNames(const std::string& source, const std::string& archive) {
  if (archive.empty()) return;
  if (source == archive) Refuse();
  std::string sourcePath = MakeDBPath(source), archivePath = MakeDBPath(archive);
  std::string sourceServer = ExtractDBServer(sourcePath), archiveServer = ExtractDBServer(archivePath);
  std::string sourceFile = ExtractDBFile(sourcePath), archiveFile = ExtractDBFile(archivePath);
  // A server on this machine reads the same files as the embedded engine.
  bool sourceHere = sourceServer.empty() || IsThisMachine(HostOf(sourceServer));
  bool archiveHere = archiveServer.empty() || IsThisMachine(HostOf(archiveServer));
  if (sourceHere && archiveHere && SameLocalFile(sourceFile, archiveFile)) Refuse();
  if (!sourceServer.empty() && !archiveServer.empty() && HostOf(sourceServer) == HostOf(archiveServer) &&
      sourceFile == archiveFile)
    Refuse();
}

void CheckNotSameDatabase(TDatabase& source, TDatabase& archive) {
  if (source.idDB() != archive.idDB()) return;
  // One identity: a copy of the source, or the source itself under another
  // name. Only the database itself can tell: the source's list of
  // attachments holds the archive's own attachment when they are one. The
  // monitoring tables are read in fresh transactions, which see the
  // attachments as they are now.
  int64_t attachment = 0;
  TDateTime attached = 0;
  bool found = false;
  try {
    archive.StartTransaction(1);
    TSQL& own = archive.PrepareWriteSQL(
        1, "select MON$ATTACHMENT_ID,MON$TIMESTAMP from MON$ATTACHMENTS where MON$ATTACHMENT_ID=CURRENT_CONNECTION");
    own.ExecQuery();
    if (!own.Eof()) {
      attachment = own.Fields(0).AsInt64();
      attached = own.Fields(1).AsDateTime();
    }
    own.Close();
    archive.RollbackTransaction(1);
    source.StartTransaction(1);
    TSQL& seen =
        source.PrepareWriteSQL(1, "select MON$TIMESTAMP from MON$ATTACHMENTS where MON$ATTACHMENT_ID=:P0");
    seen.Params(0).SetInt64(attachment);
    seen.ExecQuery();
    found = !seen.Eof() && std::fabs(seen.Fields(0).AsDateTime() - attached) < 1.0 / kMSecsPerDay;
    seen.Close();
    source.RollbackTransaction(1);
  } catch (const EDatabaseError&) {
    // Without the monitoring tables: one server file name on one server is
    // one database.
    if (archive.InTransaction(1)) archive.RollbackTransaction(1);
    if (source.InTransaction(1)) source.RollbackTransaction(1);
    std::string a = source.ReadFieldAsString("select MON$DATABASE_NAME from MON$DATABASE");
    std::string b = archive.ReadFieldAsString("select MON$DATABASE_NAME from MON$DATABASE");
    found = a == b && HostOf(source.Server()) == HostOf(archive.Server());
  }
  if (found) Refuse();
}

bool ArchiveExists(const std::string& name) {
  std::string path = MakeDBPath(name);
  if (ExtractDBServer(path).empty()) return fs::exists(ExtractDBFile(path));
  TSignIn signIn;
  if (!GetDBLogin(name, signIn)) throw ECancelled();
  TDB probe;
  probe.DBParams().SetValue("User_Name", signIn.Login);
  probe.DBParams().SetValue("Password", signIn.Password);
  try {
    probe.Open(path);
  } catch (const EDatabaseError&) {
    return false;
  }
  probe.Close();
  return true;
}

void SetOfflineMode(TDatabase& archive) {
  if (GetDBParam(archive, "OfflineMode") != "1") SetDBParam(archive, "OfflineMode", "1");
}

bool CompressSource(TDatabase& source, std::string& note) {
  note.clear();
  if (!source.IsLocal() && source.UserName() != "SYSDBA") return false;
  StatusText(LangText(2417));
  // A step of its own, whose bar follows the backup and the restore: the
  // bar of the step before is full and would stay so for the whole time.
  StatusSetSteps(1);
  StatusNextStep();
  if (source.Compress(0, [](int done, int total) { StatusProgress(done, total); }) != TCompressResult::Done) {
    note = source.LastCompressMessage();
    return false;
  }
  ReportEvent(kBackupEvent);
  return true;
}

std::vector<std::string> ServerSyncedFolders(TDatabase& source) {
  TMailAccountList accounts(source);
  accounts.LoadAll();
  accounts.LoadFolders();
  std::vector<std::string> out;
  for (int i = 0; i < accounts.Count(); ++i) {
    TMailAccount& account = accounts[i];
    if (account.InProtocol() != 1 && account.InProtocol() != 2) continue;
    for (int k = 0; k < account.Folders().Count(); ++k) {
      TMailFolder& f = account.Folders()[k];
      if (f.SyncType() != 1) continue;
      std::string path = f.Path() + f.Name();
      // A provider's own top folder is no folder of the user's.
      static const std::string kGMail = "\\[gmail]";
      auto lower = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
      };
      for (size_t at = 0; (at = lower(path).find(kGMail, at)) != std::string::npos;) path.erase(at, kGMail.size());
      std::string trimmed = Trim(path);
      if (trimmed.empty() || trimmed == "\\") continue;
      out.push_back(account.Name() + path);
    }
  }
  return out;
}

bool ConfirmSyncedFolders(TDatabase& source) {
  const std::vector<std::string> folders = ServerSyncedFolders(source);
  if (folders.empty()) return true;
  std::string list = "\n";
  for (const std::string& f : folders) list += f + "\n";
  return ShowMessageBox(FormatText(LangText(8052), {list}), LangText(81), kMbYesNo | kMbIconWarning) == kIdYes;
}

std::string ArchiveRunLockFile(const std::string& source, const std::string& archive) {
  return RunLockFolder() + "/archive-" + HashHex(LockName(source, true) + "\n" + LockName(archive, false)) + ".lock";
}

TArchiveEnd RunArchiveCommand(const TArchiveCommand& command, TArchiveOutcome& outcome) {
  const TArchiveOptions& options = command.Options;
  const bool withArchive = options.Action == aaArchive;
  if (withArchive && command.Archive.empty()) throw EQELMError("The archive database is not named.");
  CheckArchiveNames(command.Source, withArchive ? command.Archive : std::string());
  // Two runs between the same databases would each copy and remove the
  // same items; the second stops before it opens anything. A dry run
  // writes nothing and may look while a run goes on.
  TRunLock runLock;
  if (!options.DryRun) LockRun(runLock, command.Source, withArchive ? command.Archive : std::string());

  TDatabase source;
  outcome.SourceName = command.Source;
  if (!SignInAndOpen(source, outcome.SourceName)) return TArchiveEnd::NotOpened;
  AddToRecentList(Files, outcome.SourceName);
  // Archiving moves messages out of folders a server keeps in step: the
  // user says yes before anything is written.
  if (withArchive && HasItemType(options.ItemKinds, itMessage) && !options.DryRun && !ConfirmSyncedFolders(source))
    return TArchiveEnd::Declined;

  // Declared so that they go in this order on every path: the archive,
  // then a scratch archive's folder, then (with the function) the source.
  std::unique_ptr<TScratchArchive> scratch;
  std::unique_ptr<TDatabase> archive;
  StatusShow(std::string(), 0, true);
  TStatusCloser closeStatus;
  if (withArchive) {
    archive = std::make_unique<TDatabase>();
    outcome.ArchiveName = command.Archive;
    std::string openName = command.Archive;
    if (!ArchiveExists(command.Archive)) {
      if (options.DryRun) {
        scratch = std::make_unique<TScratchArchive>();
        openName = scratch->File();
        archive->CreateDatabase(openName);
      } else {
        StatusText(LangText(8016));
        StatusSetSteps(1);
        TSignIn signIn;
        if (!GetDBLogin(command.Archive, signIn)) return TArchiveEnd::NotOpened;
        CreateArchive(*archive, command.Archive, signIn);
        StatusNextStep();
        outcome.ArchiveCreated = true;
      }
    }
    bool opened = scratch ? archive->Open(openName, LocalSignIn()) : SignInAndOpen(*archive, openName);
    if (!opened) return TArchiveEnd::NotOpened;
    if (!scratch) {
      outcome.ArchiveName = openName;
      AddToRecentList(ArchFiles, openName);
    }
    CheckNotSameDatabase(source, *archive);
    if (!options.DryRun) SetOfflineMode(*archive);
  }
  RunArchive(source, archive.get(), options, outcome.Report);
  if (outcome.Report.Cancelled) return TArchiveEnd::Cancelled;
  int removed = 0;
  for (const TKindReport& k : outcome.Report.Kinds) removed += k.Removed;
  // A run that removed nothing leaves nothing to reclaim, and writes
  // nothing.
  if (command.Compress && !options.DryRun && removed > 0) outcome.Compressed = CompressSource(source, outcome.CompressNote);
  if (archive) archive->Close();
  source.Close();
  return TArchiveEnd::Done;
}

std::string ArchiveReportText(const TArchiveOptions& options, const TArchiveReport& report) {
  std::string text = LangText(8011) + "\n" + LangText(8023);
  struct TLine {
    TItemType Kind;
    int Text;
  };
  static constexpr TLine kLines[] = {
      {itTask, 8024}, {itToDo, 2203}, {itNote, 123}, {itContact, 124}, {itMessage, 2206}};
  for (const TLine& line : kLines)
    if (HasItemType(options.ItemKinds, line.Kind))
      text += "\n" + std::to_string(report.Kind(line.Kind).Removed) + " " + LangText(line.Text);
  return text;
}

}  // namespace qelm
