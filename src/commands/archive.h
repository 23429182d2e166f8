#pragma once
// The archive command as steps every front runs: check the names, open the
// source (upgrading an older schema), create the archive when it is
// missing, refuse one database under two names, mark the archive offline,
// run the archive, compress the source, and report per kind. The window
// and `qelmarch archive` both call RunArchiveCommand; the steps are public
// for fronts that need to stop between them.
//
// Nothing here reads the archive options from the settings except
// ArchiveOptionsFromSettings, which a front calls when it takes them from
// there. The sign-in of server databases comes from the session's server
// sign-in (commands/signin.h).
//
// Main thread; the progress window is open while the run goes. Every
// database object is closed on every path.
#include <string>
#include <vector>

#include "base/errors.h"
#include "sync/archive.h"

namespace qelm {

class TDatabase;

// The source and the archive are one database: nothing was written. The
// message is the language text for it.
class EArchiveRefused : public EQELMError {
 public:
  using EQELMError::EQELMError;
};

// Another run (a command or a window of this user) is archiving between
// the same databases: nothing was opened or written. Holder is its
// process id, 0 when unknown.
class EArchiveBusy : public EQELMError {
 public:
  EArchiveBusy(const std::string& message, long holder) : EQELMError(message), FHolder(holder) {}
  long Holder() const { return FHolder; }

 private:
  long FHolder;
};

struct TArchiveCommand {
  // As the user named them: a local path, or "server:path".
  std::string Source;
  // The archive, for the action aaArchive only.
  std::string Archive;
  TArchiveOptions Options;
  // Compress a local source (or one signed in to as the server's
  // administrator) after a run that removed items.
  bool Compress = true;
};

enum class TArchiveEnd {
  Done,
  Cancelled,  // the user pressed Cancel during the run (what was committed stays)
  NotOpened,  // a database was not opened (the front was told why, or the sign-in was cancelled)
  Declined,   // the user did not confirm archiving mail out of server-synchronised folders; nothing changed
};

struct TArchiveOutcome {
  // The names in force (opening may replace a backup file by its restored
  // copy).
  std::string SourceName;
  std::string ArchiveName;
  bool ArchiveCreated = false;
  // The source was compressed; when a compression was tried and left the
  // file as it was (another program had it open, it changed meanwhile, the
  // backup failed), CompressNote says why.
  bool Compressed = false;
  std::string CompressNote;
  TArchiveReport Report;
};

// The options the settings hold (OlderDate, SelectedAction, ItemKinds,
// TasksCompleted, ToDosCompleted).
TArchiveOptions ArchiveOptionsFromSettings();

// Refuses (EArchiveRefused) two names of one database that can be told
// apart without opening anything: the same text, one local file under two
// paths (relative and absolute, symbolic or hard links), a local file and
// the same file through a server on this machine, or one server path twice.
void CheckArchiveNames(const std::string& source, const std::string& archive);
// Refuses two open databases that are one (server aliases): they carry one
// identity and the source sees the archive's own attachment. An archive
// that is a copy of the source carries the same identity but is another
// file, and passes.
void CheckNotSameDatabase(TDatabase& source, TDatabase& archive);
// Whether the archive file exists (a server path is asked of the server).
bool ArchiveExists(const std::string& name);
// Sets the archive's "OfflineMode" parameter to "1" unless it is so.
void SetOfflineMode(TDatabase& archive);
// The folders of the source that follow a mail server (sync type 1 in an
// account whose incoming protocol keeps them in step, codes 1 and 2), each
// as the account's name and the folder's path.
std::vector<std::string> ServerSyncedFolders(TDatabase& source);
// Before mail is archived out of such folders the user confirms it (text
// 8052, caption 81, Yes/No): true when there are none or the answer is Yes.
bool ConfirmSyncedFolders(TDatabase& source);
// Compresses the source when it is local or signed in to as SYSDBA; true
// when it did (and then reports the backup to the usage statistics). A
// compression that was tried and left the file as it was returns false
// with the reason in note.
bool CompressSource(TDatabase& source, std::string& note);

// The lock file of runs between source and archive (empty for a run that
// trashes or deletes), in RunLockFolder(): one file for every spelling of
// the same pair (relative or absolute paths, links to the source, a
// server's host in any letter case).
std::string ArchiveRunLockFile(const std::string& source, const std::string& archive);

// The whole command. Throws EArchiveRefused before anything is written,
// EArchiveBusy before anything is opened when another run between the
// same databases goes on (a dry run does not look), and database errors
// (after closing both databases). The lock is held until it returns.
TArchiveEnd RunArchiveCommand(const TArchiveCommand& command, TArchiveOutcome& outcome);

// The report for a message box: text 8011, text 8023, and a line per
// chosen kind with its number of removed items.
std::string ArchiveReportText(const TArchiveOptions& options, const TArchiveReport& report);

}  // namespace qelm
