#pragma once
// TDatabase: a TDB that opens and signs in to a working or archive
// database, creates a new one from the built-in schema, and keeps it in
// shape (backup, restore, validation, compression, user rights).
//
// Opening takes a sign-in (TSignIn) that the object keeps for its own
// services (backup, restore, validation, compression); it restores a backup
// file that is opened directly, keeps the server's
// connection register, validates after a failed backup, checks the user and
// the content password, brings the schema up to date and loads the user's
// rights (db/rights.h). Every failure of Open shows one message through the
// front (or, on a worker thread or when TOpenOptions::ThrowRefusals asks,
// throws it as EQELMError) and returns false with the database closed.
// A read-only open (TOpenOptions::ReadOnly) only looks: it writes nothing.
//
// One thread at a time; messages and prompts only on the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/errors.h"
#include "db/rights.h"
#include "db/tdb.h"

namespace qelm {

// Who attaches to one database. The object keeps the values it was opened
// with; nothing here is read from the settings.
struct TSignIn {
  // The server user ("SYSDBA" for a local file, which the owner of the file
  // always opens as its administrator).
  std::string Login;
  // Its password; the embedded engine checks none.
  std::string Password;
  // The content password to try first (UTF-8); when it is empty or wrong and
  // the database has one, the front is asked.
  std::string DataPassword;
};

// The sign-in of a local file.
TSignIn LocalSignIn();

// How Open treats the file.
struct TOpenOptions {
  // Only look at the file: attach, sign in, check the content password and
  // read the rights, and write nothing (no connection register, no version
  // stamp, no upgrade, no rows for the user, no validation; the engine's
  // database triggers do not run for the administrator). A schema older or
  // newer than this program's is no refusal: SchemaVersion() tells which
  // it is. A backup file is not restored. Operations that write
  // (Compress, ChangePassword, stores of items) must not be used.
  bool ReadOnly = false;
  // Refusals (a missing file, a wrong user, a newer schema, ...) are thrown
  // as EQELMError carrying their message instead of being shown, and a file
  // that cannot be opened is not offered for another try: for a command
  // line, which reports the error once and asks no window's questions.
  bool ThrowRefusals = false;
};

class TCompressProgress;

// Reports how far a long operation has come: done of total.
using TProgressFn = std::function<void(int done, int total)>;

// How a Compress ended.
enum class TCompressResult {
  Done,
  NoService,     // the backup service was not attached at open
  NoSpace,       // the user gave up waiting for free space
  Cancelled,     // the user pressed Cancel
  BackupFailed,  // the backup reported errors (the next open validates)
  RestoreFailed,
  InUse,         // another program has the file open
  Changed,       // the file changed while it was backed up
};

// What a validation of a database found.
enum class TCheckOutcome {
  // The check ran and found nothing.
  Clean,
  // The check ran and reported errors, or stopped on the damaged file.
  Damaged,
  // The check could not run (the service refused or could not be reached,
  // another client is attached): nothing is known of the file.
  NotRun,
};
struct TCheckResult {
  TCheckOutcome Outcome = TCheckOutcome::NotRun;
  // What the check reported (Damaged) or the server's message (NotRun).
  std::string Text;
};

class TDatabase : public TDB {
 public:
  TDatabase();
  ~TDatabase() override;

  // --- opening and signing in (database.cpp)

  // The commands' entry. A backup file made by Compress or a scheduled
  // backup (".backup_20..." or ".backup_optimization" in its name) is first
  // restored into "<name>_restored.qelm" (numbered when taken), and fileName
  // becomes the restored copy's name. Then opens as signIn.
  [[nodiscard]] bool Open(std::string& fileName, const TSignIn& signIn, const TOpenOptions& options = {});
  // Attaches as userName/userPassword and unlocks the content with
  // dataPassword (asked for while wrong). Exceptions after the attachment
  // close the database and propagate.
  [[nodiscard]] bool Open(const std::string& fileName, const std::string& userName, const std::string& userPassword,
                          const std::string& dataPassword, const TOpenOptions& options = {});
  // Detaches (also when already closed) and forgets the services.
  void Close();
  // Re-attaches as the same user (after file swaps).
  void OpenDataBase() override;

  // Distinct client processes in the connection register, or the number of
  // attachments the server reports when there is no register.
  int GetConnectionsCount();
  // A message box on the main thread; on another thread throws EQELMError
  // carrying text.
  static int DBMessageBox(const std::string& text, const std::string& caption, unsigned flags);
  // While the folder that holds (or will hold) the file path has less than
  // size bytes free, asks to free some space (OK measures again, Cancel gives
  // false). True when the free space cannot be measured.
  static bool CheckFreeSpace(const std::string& path, uint64_t size);
  // name, or while a file of that name exists: the part before the first
  // "-" of the base name (else the base name), "-", a counter from 1, and the
  // extension.
  static std::string UniqueFileName(const std::string& name);

  // Adds ProgramVersion to DBParams.DBVersions when missing.
  void AddDBVersion();
  // Loads Rights() from the signed-in user's USERS row.
  void LoadRights();
  // Gives the user a ParamView row and the default contact list columns
  // when missing.
  void InitUserViews();

  // The schema version of the open database (after an upgrade: this
  // program's). A read-only open leaves an older or newer one as it is.
  int SchemaVersion() const { return FSchemaVersion; }
  // Opened with TOpenOptions::ReadOnly.
  bool ReadOnly() const { return FOptions.ReadOnly; }

  bool Locked() const { return FLocked; }
  void SetLocked(bool locked) { FLocked = locked; }
  bool BackupServiceEnabled() const { return FBackupServiceEnabled; }
  bool SecurityServiceEnabled() const { return FSecurityServiceEnabled; }
  // The content password (UTF-8) the database was unlocked with; empty
  // without one.
  std::string ReadPassword() const { return Password(); }
  // The user name and password this object attaches with.
  std::string UserName() { return DBParams().Value("User_Name"); }
  std::string UserPassword() { return DBParams().Value("Password"); }
  // The sign-in of the last Open or CreateDatabase.
  const TSignIn& SignIn() const { return FSignIn; }
  // The server part of the database name ("" for a local file) and the file.
  std::string Server() const { return ExtractDBServer(DatabaseName()); }
  std::string FileOnServer() const { return ExtractDBFile(DatabaseName()); }
  bool IsLocal() const { return Server().empty(); }

  // --- creation (creation.cpp)

  // Creates databaseName from the built-in schema: signed in as SYSDBA
  // locally, as signIn on a server; the creating user becomes user 1.
  // Leaves the object detached with the name set, ready for Open. Refuses an
  // existing local file; a half-made file is removed on failure.
  void CreateDatabase(const std::string& databaseName, const TSignIn& signIn = LocalSignIn());

  // --- content password (changepassword.cpp)

  // Re-enciphers every content column with newPassword (UTF-8; empty
  // removes the password) and the cipher newCryptoAlg, stores the new check
  // value, and then compresses the database so that no old record version
  // keeps the old ciphertext (LastCompressResult tells whether it did; on a
  // server the database then lives on in the restored copy, DatabaseName).
  // False when the user pressed Cancel: nothing changed. On an error the
  // old password stays in force and the error propagates. A password the
  // 8-bit code page cannot represent is refused (EQELMError) before
  // anything changes.
  [[nodiscard]] bool ChangePassword(const std::string& newPassword, int newCryptoAlg);

  // --- maintenance (maintenance.cpp)

  // Backup and restore of the open database to drop the space of deleted
  // rows (options: TBackupOptions). Does nothing unless the backup service
  // was attached at open. A local file is replaced only by a complete
  // restored copy, only while no other program has it open, and only when
  // it is unchanged since the backup began (its header's next transaction,
  // size and time of change); otherwise the original stays, the copy is
  // removed and the result (with LastCompressMessage) says why. On a server
  // the connection moves to the restored copy. Returns attached again;
  // throws only when the swap itself fails. progress, when given, hears
  // how far the backup and restore have come (TCompressProgress), and its
  // total once only, when the compressed copy is in place.
  TCompressResult Compress(unsigned backupOptions, const TProgressFn& progress = {});
  // How the last Compress (also the one after ChangePassword) ended, and
  // why it left the file as it was (empty after Done).
  TCompressResult LastCompressResult() const { return FLastCompressResult; }
  const std::string& LastCompressMessage() const { return FLastCompressMessage; }
  // Validates the database (on a worker thread, whose exceptions, of any
  // kind, are thrown here) and offers a repair after a safety copy: a copy
  // of the file for a local database, a service backup beside it for one on
  // a server; when no copy can be made, no repair is offered. A check that
  // cannot run offers no repair either: the user is told why and decides
  // whether to use the database. True when the database may be used; then
  // LastCheckRan() tells whether it was actually checked. Returns attached
  // again (a database found damaged and not used may stay detached).
  bool CheckError();
  // The last CheckError ran its check to the end.
  bool LastCheckRan() const { return FLastCheckRan; }
  // Runs the validation service with options (TValidateOptions): clean when
  // its output holds no ": ".
  TCheckResult Validate(unsigned options);
  // Service backup of the database into fileName; its size, or -1 after an
  // error or Cancel (LastBackupFoundErrors then tells which; the file is
  // gone). Errors are also remembered for the file (BackupErrorsFoundOn), so
  // that its next open, by whichever object, validates it.
  int64_t BackupToFile(const std::string& fileName, unsigned options);
  // Service restore of backupFile into targetName (both local paths or
  // "server:path"), signed in as SignIn(); replaces an
  // existing target only when replace is set. False on a "gbak: ERROR:" line,
  // an error (LastServiceError() then says which) or Cancel; a target that
  // did not exist before is removed again.
  bool RestoreFromFile(const std::string& backupFile, const std::string& targetName, bool replace = true);
  // The last BackupToFile reported errors (not set by a Cancel).
  bool LastBackupFoundErrors() const { return FLastBackupErrors; }
  // The message of the last failed service run; empty after a Cancel.
  const std::string& LastServiceError() const { return FLastServiceError; }
  // Grants the database rights of an ordinary user; the user name is always
  // passed as a quoted identifier.
  void Grant(const std::string& userName, bool editCategory, bool editContField, bool editNoteIcon,
             bool inTransaction);
  // Takes those rights back.
  void Revoke(const std::string& userName);
  // Hands the user's items to user 1 and deletes the user's own rows and
  // access bit, inside the caller's transaction 1.
  void DeleteUser(int32_t idUser, int64_t userMask);

 private:
  // The checks and set-up after a successful attachment (connection
  // register, connection limit, validation after a failed backup, active
  // user, content password, version stamp, upgrade, rights, user views).
  // False after a refusal the front was told about; throws on errors.
  bool OpenChecked(const std::string& fileName, const std::string& userName, const std::string& dataPassword);
  // Tells the user why the database is not opened: a message, or with
  // ThrowRefusals (or on a worker thread) an EQELMError.
  void Refuse(const std::string& text);
  // The refusal for an attachment that failed.
  std::string AttachRefusal(const EDatabaseError& error, const std::string& fileName) const;
  void RegisterConnections();
  void ProbeBackupService();
  void ProbeSecurityService();
  // Backup of the closed database and restore into restoredName, then the
  // file swap. Returns when anything fails, the original untouched.
  void ReattachAfterCheck(bool mustAttach);
  TCompressResult CompressFile(unsigned backupOptions);
  // Hears the service lines of the compression that runs (else null).
  TCompressProgress* FCompressProgress = nullptr;
  TProgressFn FCompressProgressFn;
  void CompressProgressLine(const std::string& line, bool restoring);

  // State of a scheduled backup, which the personal-information manager
  // runs and this program never starts; kept so the object mirrors it.
  bool FBackupLast = false;
  int64_t FBackupSize = 0;
  bool FBackupThreadRun = false;
  std::atomic<bool> FValidateThreadRun{false};
  std::atomic<bool> FValidateResult{false};
  bool FLocked = false;
  bool FBackupServiceEnabled = false;
  bool FSecurityServiceEnabled = false;
  std::string FLastServiceError;
  bool FLastBackupErrors = false;
  bool FLastCheckRan = false;
  std::string FLastCompressMessage;
  TCompressResult FLastCompressResult = TCompressResult::NoService;
  TSignIn FSignIn;
  TOpenOptions FOptions;
  int FSchemaVersion = 0;
};

// A service backup of the database databaseName reported errors, and no
// validation of it has passed since. Kept per file for the life of the
// process (the names are compared in their canonical form). Thread-safe.
bool BackupErrorsFoundOn(const std::string& databaseName);
void SetBackupErrorsFoundOn(const std::string& databaseName, bool found);

// Quotes name as an SQL identifier ("a""b"), so that a user name never
// becomes part of the statement text.
std::string QuoteIdentifier(const std::string& name);

}  // namespace qelm
