/*
 * Opens a database file and signs in, refusing with one message or exception whenever something is
 * wrong. The outer Open first restores a backup-named file into a fresh "_restored" copy and then
 * calls the inner Open. The inner Open stores the sign-in and options, attaches (offering one
 * retry for a file that cannot be opened) and hands over to OpenChecked. OpenChecked keeps the
 * connection register, enforces the connection limit, validates after a failed backup, checks the
 * user and content password, and stamps and upgrades the schema. Each refusal goes through Refuse,
 * which throws when FOptions.ThrowRefusals is set and otherwise shows a message box.
 */
#include "db/database.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/format.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "crypto/content_cipher.h"
#include "db/dberrors.h"
#include "db/fbservice.h"
#include "db/maintenance.h"
#include "db/upgrade.h"

namespace qelm {
namespace fs = std::filesystem;

namespace {

// Distinct client processes allowed on a server database: 101 registered processes refuse the
// open, 100 do not.
constexpr int kMaxConnections = 100;

// The cast to unsigned char keeps a negative char from reaching toupper, where it would be
// undefined.
std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An all-whitespace or empty string gives "", and "  1.2\t" gives "1.2".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The comparison ignores case, so "sysdba" also counts as the administrator.
bool IsSysdba(const std::string& userName) { return UpperCase(userName) == "SYSDBA"; }

}  // namespace

// Each embedded quote is doubled, so the result is always one identifier: my"x becomes "my""x".
std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

TDatabase::TDatabase() = default;

// Close may throw, and a destructor that throws during unwinding would end the program, so errors
// are dropped here.
TDatabase::~TDatabase() {
  try {
    Close();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Signing in

TSignIn LocalSignIn() {
  // The embedded engine checks no password, only the name; the owner of a
  // local file is always its administrator.
  return TSignIn{"SYSDBA", "x", std::string()};
}

// A worker thread never blocks on a window: its caller receives the text as an exception instead.
int TDatabase::DBMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (!IsMainThread()) throw EQELMError(text);
  return ShowMessageBox(text, caption, flags);
}

// A bare file name has an empty parent, so the current folder is measured instead.
bool TDatabase::CheckFreeSpace(const std::string& path, uint64_t size) {
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  for (;;) {
    std::error_code ec;
    fs::space_info info = fs::space(folder, ec);
    // A failed measurement counts as enough space, so an unreadable drive never traps the user in
    // the loop.
    if (ec || info.available >= size) return true;
    if (DBMessageBox(FormatText(LangText(2618), {folder.string()}), LangText(81), kMbIconError | kMbOKCancel) !=
        kIdOK)
      return false;
  }
}

// With "x-2.qelm" existing, the base becomes "x" and the loop returns "x-1.qelm" if that name is
// free.
std::string TDatabase::UniqueFileName(const std::string& name) {
  std::error_code ec;
  if (!fs::exists(name, ec)) return name;
  fs::path path(name);
  std::string base = path.stem().string();
  std::string ext = path.extension().string();
  // A counter we added earlier ("x-2") is replaced; a hyphen that belongs
  // to the name itself stays ("my-db" becomes "my-db-1", not "my-1").
  size_t dash = base.rfind('-');
  // The dash+1 check keeps a trailing "-" from being cut, because all_of over an empty range is
  // true.
  if (dash != std::string::npos && dash + 1 < base.size() &&
      std::all_of(base.begin() + static_cast<long>(dash) + 1, base.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    base.resize(dash);
  // The loop has no upper bound, and an error while checking existence counts as the name being
  // free.
  for (int counter = 1;; ++counter) {
    fs::path candidate = path.parent_path() / (base + "-" + std::to_string(counter) + ext);
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
}

// ---------------------------------------------------------------------------
// Open

bool TDatabase::Open(std::string& fileName, const TSignIn& signIn, const TOpenOptions& options) {
  FSignIn = signIn;
  FOptions = options;
  // The name is cut at the marker, so "a.backup_20..." is restored as "a_restored" plus the
  // database extension.
  size_t p = fileName.find(".backup_20");
  if (p == std::string::npos) p = fileName.find(".backup_optimization");
  // A look at a file makes no restored copy of it.
  if (p != std::string::npos && !options.ReadOnly) {
    std::string restored = fileName.substr(0, p) + "_restored" + kDatabaseExtension;
    // Only a local target gets a free-space check and a unique name.
    bool local = ExtractDBServer(MakeDBPath(restored)).empty();
    if (local) {
      std::error_code ec;
      uintmax_t size = fs::file_size(fileName, ec);
      // When the size cannot be read, 0 is passed, so the space check always passes.
      if (!CheckFreeSpace(restored, ec ? 0 : size)) return false;
      restored = UniqueFileName(restored);
    }
    StatusShowText(std::string(), LangText(3324), true);
    bool ok = false;
    std::string error;
    {
      TStatusCloser closer;
      // A restored copy that exists already is never replaced: locally the
      // name is unique, on a server the restore refuses an existing file.
      ok = RestoreFromFile(fileName, restored, false);
      error = FLastServiceError;
    }
    if (!ok) {
      // An empty error means a Cancel, which returns false without a message.
      if (!error.empty()) Refuse(error);
      return false;
    }
    // The caller's name is replaced so it knows which file is now open.
    fileName = restored;
  }
  return Open(fileName, signIn.Login, signIn.Password, signIn.DataPassword, options);
}

std::string TDatabase::AttachRefusal(const EDatabaseError& error, const std::string& fileName) const {
  switch (ClassifyDBError(error)) {
    case TDBErrorKind::FileMissing: return "The database file " + fileName + " does not exist.";
    case TDBErrorKind::NotADatabase: return "The file " + fileName + " is not a database, or it is damaged.";
    case TDBErrorKind::HeldByAnotherEngine: return HeldByAnotherEngineMessage(fileName);
    case TDBErrorKind::LockManager: return LangText(3325);
    case TDBErrorKind::Login: return LangText(3322);
    default: return "The database " + fileName + " cannot be opened:\n" + error.what();
  }
}

void TDatabase::Refuse(const std::string& text) {
  if (FOptions.ThrowRefusals) throw EQELMError(text);
  DBMessageBox(text, LangText(80), kMbIconError);
}

bool TDatabase::Open(const std::string& fileName, const std::string& userName, const std::string& userPassword,
                     const std::string& dataPassword, const TOpenOptions& options) {
  FSignIn = TSignIn{userName, userPassword, dataPassword};
  FOptions = options;
  // Reset first, so a failed open reports version 0.
  FSchemaVersion = 0;
  // UserName() and UserPassword() read these back, and the service probes attach with them.
  DBParams().SetValue("User_Name", userName);
  DBParams().SetValue("Password", userPassword);
  // A look must not run the connect trigger, which writes the connection
  // register; only the administrator may skip it.
  DB().SetSkipDBTriggers(options.ReadOnly && IsSysdba(userName));
  try {
    TDB::Open(fileName);
  } catch (const EDatabaseError& e) {
    // Detach before deciding, so both the retry and the refusal start from a closed object.
    Close();
    TDBErrorKind kind = ClassifyDBError(e);
    // A file that cannot be opened may be on a drive that is not ready yet:
    // the window offers one more try.
    if ((kind == TDBErrorKind::FileMissing || kind == TDBErrorKind::FileNotOpened) && !options.ThrowRefusals &&
        IsMainThread()) {
      // Cancel ends the open with no further message.
      if (DBMessageBox(LangText(2628), LangText(80), kMbIconError | kMbOKCancel) != kIdOK) return false;
      try {
        TDB::Open(fileName);
      } catch (const EDatabaseError& again) {
        Close();
        Refuse(AttachRefusal(again, fileName));
        return false;
      }
    } else {
      Refuse(AttachRefusal(e, fileName));
      return false;
    }
  }
  try {
    bool ok = OpenChecked(fileName, userName, dataPassword);
    // Every false from OpenChecked, and every exception below, leaves the database closed.
    if (!ok) Close();
    return ok;
  } catch (...) {
    Close();
    throw;
  }
}

bool TDatabase::OpenChecked(const std::string& fileName, const std::string& userName,
                            const std::string& dataPassword) {
  const bool look = FOptions.ReadOnly;
  if (IsSysdba(userName) && !look) {
    bool needsRegister;
    try {
      // The script runs again when any row lacks a RemotePID or the query fails.
      needsRegister = ReadFieldAsInteger("select count(idConnection) from Connections where RemotePID is null") >= 1;
    } catch (const EDatabaseError&) {
      needsRegister = true;  // no register yet
    }
    if (needsRegister) RegisterConnections();
  }

  if (!IsLocal()) {
    int count = GetConnectionsCount();
    if (count > kMaxConnections) {
      Refuse(FormatText(LangText(3320), {count, kMaxConnections}));
      return false;
    }
  }

  // Only an administrator's writing open probes the backup service, and the backup-error check
  // below depends on that flag.
  if (IsSysdba(userName) && !look) ProbeBackupService();

  // A backup that found errors in this file asks for a check; the flag
  // stays until a check has actually run.
  if (IsMainThread() && FBackupServiceEnabled && BackupErrorsFoundOn(DatabaseName())) {
    // CheckError has already told the user, so no refusal follows.
    if (!CheckError()) return false;
    // The flag is cleared only after a check that actually ran, so a check that could not run
    // repeats on the next open.
    if (FLastCheckRan) SetBackupErrorsFoundOn(DatabaseName(), false);
  }

  if (ReadFieldAsInteger("select UserActive from Users where Name=USER") != 1) {
    Close();
    Refuse(LangText(3322));
    return false;
  }

  // A stored hash of 0 means the content has no password.
  int64_t hash = 0;
  int cryptoAlg = 0;
  {
    TSQL& q = ExecReadSQL("select PasswordHash,CryptoAlg from DBParams");
    if (!q.Eof()) {
      hash = q.Fields(0).AsInt64();
      cryptoAlg = q.Fields(1).AsInteger();
    }
    q.Close();
  }
  if (hash != 0) {
    std::string password = dataPassword;
    // A wrong first password leads to a prompt; each wrong answer shows an error and asks again,
    // and Cancel returns false.
    while (PasswordHash64(password) != hash) {
      // A worker thread cannot ask; a wrong password there is an error.
      if (!IsMainThread()) throw EQELMError(LangText(93));
      if (!AskDatabasePassword(password, fileName)) return false;
      if (PasswordHash64(password) != hash) DBMessageBox(LangText(93), LangText(80), kMbIconError);
    }
    SetPassword(password, cryptoAlg);
  }

  // This stays in place when the user's row gives no rights, unless a failed load on a read-only
  // open resets Rights() to its defaults.
  Rights().WriteAccessMask = -1;
  if (look) {
    // An older or newer schema stays as it is; the caller reads which it is
    // from SchemaVersion(). The rights of an old schema may lack columns:
    // the user then has none beyond reading.
    FSchemaVersion = ReadFieldAsInteger("select DBVersion from DBParams");
    try {
      LoadRights();
    } catch (const EDatabaseError&) {
      Rights() = TRights();
    }
    return true;
  }
  // The program version is stamped before the upgrade.
  AddDBVersion();

  int v = 0;
  // When the upgrade fails, an ordinary user with an older schema gets one refusal, and a newer
  // schema gets another; the administrator with an older schema gets no message here. A version of
  // 35 is shown as 2 and 3 (35/16, 35%16).
  if (!UpgradeDatabase(*this, v)) {
    if (UserID() != 1 && v < kSchemaVersion) {
      Refuse(LangText(2607));
    } else if (v > kSchemaVersion) {
      if (!IsMainThread()) throw EQELMError(LangText(2613));
      Refuse(FormatText(LangText(193), {ProgramVersion, fileName, v / 16, v % 16}));
    }
    return false;
  }
  FSchemaVersion = kSchemaVersion;

  LoadRights();
  // Only user 1 on a server probes the security service.
  if (UserID() == 1 && !IsLocal()) ProbeSecurityService();
  InitUserViews();
  return true;
}

void TDatabase::Close() {
  TDB::Close();
  // Both flags are cleared so a later open starts with no services until it probes again.
  FSecurityServiceEnabled = false;
  FBackupServiceEnabled = false;
}

void TDatabase::OpenDataBase() { TDB::OpenDataBase(); }

// Without a register table, the engine's list of attached users is counted instead.
int TDatabase::GetConnectionsCount() {
  try {
    return ReadFieldAsInteger("select count(distinct RemotePID) from Connections");
  } catch (const EDatabaseError&) {
    return static_cast<int>(DB().AttachedUsers().size());
  }
}

// Creates the register table and the connect/disconnect triggers that keep
// it. Each statement may fail on its own (the table exists already), so
// errors are skipped.
void TDatabase::RegisterConnections() { ExecSQLStrings(1, ScriptText("ConnectionRegister.sql"), false, true); }

// A failed probe leaves the flag false and is otherwise silent.
void TDatabase::ProbeBackupService() {
  try {
    TServiceManager(Server(), UserName(), UserPassword()).Probe();
    FBackupServiceEnabled = true;
  } catch (const EDatabaseError&) {
  }
}

void TDatabase::ProbeSecurityService() {
  try {
    TServiceManager(Server(), UserName(), UserPassword()).Users();
    FSecurityServiceEnabled = true;
  } catch (const EDatabaseError&) {
  }
}

// The stored list is comma-separated, and empty entries are dropped: "1.0, ,1.1" plus a new
// version "1.2" is written back as "1.0, 1.1, 1.2".
void TDatabase::AddDBVersion() {
  std::string stored = ReadFieldAsString("select DBVersions from DBParams /*$NoCr*/");
  std::vector<std::string> versions;
  size_t start = 0;
  // Using <= parses the text after the last comma, including that of an empty string.
  while (start <= stored.size()) {
    size_t comma = stored.find(',', start);
    if (comma == std::string::npos) comma = stored.size();
    std::string entry = Trim(stored.substr(start, comma - start));
    if (!entry.empty()) versions.push_back(entry);
    start = comma + 1;
  }
  if (std::find(versions.begin(), versions.end(), ProgramVersion) != versions.end()) return;
  versions.emplace_back(ProgramVersion);
  std::string joined;
  for (const auto& v : versions) joined += (joined.empty() ? "" : ", ") + v;
  // The update has its own transaction 1, committed at once.
  StartTransaction(1);
  TSQL& q = PrepareWriteSQL(1, "update DBParams set DBVersions=:P0 /*$NoCr*/");
  q.Params(0).SetString(joined);
  q.ExecQuery();
  CommitTransaction(1);
}

// Without a row for USER, Rights() stays as it was; each Deny flag is set unless its column is
// exactly 1.
void TDatabase::LoadRights() {
  TSQL& q = ExecReadSQL(
      "select UserMask,WriteAccessMask,FullAccess,EditCategory,EditContField,EditNoteIcon from Users where "
      "Name=USER");
  if (!q.Eof()) {
    TRights& rights = Rights();
    rights.UserMask = q.Fields(0).AsInt64();
    rights.WriteAccessMask = q.Fields(1).AsInt64();
    rights.FullAccess = q.Fields(2).AsInteger() == 1;
    rights.DenyEditCategory = q.Fields(3).AsInteger() != 1;
    rights.DenyEditContField = q.Fields(4).AsInteger() != 1;
    rights.DenyEditNoteIcon = q.Fields(5).AsInteger() != 1;
  }
  q.Close();
}

// Adds a default ParamView row when none exists. When parent 1 has no columns, it copies the
// columns of parent 0 for table 1, skipping those parent 1 already has, then makes field 6
// visible.
void TDatabase::InitUserViews() {
  bool hasParams;
  {
    TSQL& q = ExecReadSQL("select ViewMode from ParamView");
    hasParams = !q.Eof();
    q.Close();
  }
  if (!hasParams) ExecWriteSQL(1, "insert into ParamView (ViewMode,ToDosViewMode) values(0,1)", false);
  if (ReadFieldAsInteger("select idField from FieldEditView where idTable=1 and idParent=1") < 1)
    ExecSQLStrings(1,
                   "insert into FieldEditView(idField,Visible,Width,FieldIndex,idTable,idParent) select "
                   "idField,Visible,Width,FieldIndex,1,1 from FieldFullView where idTable=1 and idParent=0 and "
                   "idField not in(select idField from FieldFullView where idTable=1 and idParent=1);update "
                   "FieldEditView set Visible=1 where idField=6 and idTable=1 and idParent=1",
                   false, false);
}

}  // namespace qelm
