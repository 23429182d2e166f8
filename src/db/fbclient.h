#pragma once
// A thin layer of our own over the Firebird client's object interface: one
// attachment, transactions from parameter lists, blobs, attachment
// information and the service manager. Everything above it (TSQL, TDB) uses
// only this; nothing here knows about pools, ciphers or items.
//
// Errors become EDatabaseError carrying Firebird's message unchanged.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/fbref.h"
#include "db/localpath.h"

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
class IAttachment;
class ITransaction;
class IStatus;
class IService;
}  // namespace Firebird

namespace qelm {

class TSQL;

// The process-wide client: the master interface and the dispatcher. The
// first use also makes sure the embedded engine has a lock directory this
// user may write (see the .cpp) and points it at the program's own
// configuration, in which engines share local files (db/engineroot.h).
class TFbClient {
 public:
  static TFbClient& Instance();
  Firebird::IMaster* Master() const { return FMaster; }
  Firebird::IUtil* Util() const { return FUtil; }
  Firebird::IProvider* Provider() const { return FProvider; }
  // The folder of the embedded engine's lock files.
  const std::string& LockFolder() const { return FLockFolder; }
  // The engine's configuration root (empty: the system's configuration).
  const std::string& EngineRoot() const { return FEngineRoot; }

  // Turns the error held in status into an EDatabaseError and throws it.
  [[noreturn]] void Raise(Firebird::IStatus* status) const;
  // The text Firebird gives for status ("line\n-line...").
  std::string FormatStatus(Firebird::IStatus* status) const;

 private:
  TFbClient();
  Firebird::IMaster* FMaster;
  Firebird::IUtil* FUtil;
  Firebird::IProvider* FProvider;
  std::string FLockFolder;
  std::string FEngineRoot;
};

// The four points at which the connection lets its owner change data in
// place: after a row was fetched, before an insert or update runs, after a
// whole blob was read into a buffer, before a whole blob buffer is written.
class TDataHooks {
 public:
  virtual ~TDataHooks() = default;
  virtual void AfterSQLRead(TSQL& sql) = 0;
  virtual void BeforeSQLWrite(TSQL& sql) = 0;
  virtual void AfterBufferRead(uint8_t* buffer, size_t size) = 0;
  virtual void BeforeBufferWrite(uint8_t* buffer, size_t size) = 0;
};

// Where a database name leads: the embedded engine for a local file, or a
// server for "host:path" and "host/port:path".
struct TDBLocation {
  std::string Server;  // empty for a local file
  std::string File;    // the path (on the server, or local)
};

// One attachment to one database.
class TConnection {
 public:
  TConnection();
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name) { FDatabaseName = name; }

  // Attaches with this user and password; no character set (NONE).
  void Attach(const std::string& user, const std::string& password);
  // Creates the database file and stays attached to it. Dialect 3, no
  // default character set.
  void Create(const std::string& user, const std::string& password, int pageSize);
  // Detaches; a connection that is already gone is just forgotten.
  void Detach();
  // Deletes the attached database (its file) and detaches: for a database
  // that could not be made complete.
  void Drop();
  bool Connected() const { return static_cast<bool>(FAttachment); }
  // Later attachments skip the database's connect and disconnect triggers
  // (only an administrator may ask for it; the engine refuses others).
  void SetSkipDBTriggers(bool skip) { FSkipDBTriggers = skip; }

  // The user names of every attachment to the database (one per attachment,
  // as the server reports them).
  std::vector<std::string> AttachedUsers();

  Firebird::IAttachment* Attachment() const { return FAttachment.Get(); }

  // Data hooks. The read side is consulted after fetches and blob reads, the
  // write side before inserts, updates and blob writes. Not owned.
  void SetHooks(TDataHooks* hooks) { FHooks = hooks; }
  void SetReadHooksActive(bool active) { FReadHooks = active; }
  void SetWriteHooksActive(bool active) { FWriteHooks = active; }
  TDataHooks* ReadHooks() const { return FReadHooks ? FHooks : nullptr; }
  TDataHooks* WriteHooks() const { return FWriteHooks ? FHooks : nullptr; }

  // Called just before the attachment goes away, so that statements and
  // transactions can drop their handles first.
  void SetBeforeDetach(std::function<void()> fn) { FBeforeDetach = std::move(fn); }

 private:
  std::string FDatabaseName;
  TLocalAlias FAlias;
  TFbRef<Firebird::IAttachment> FAttachment;
  TDataHooks* FHooks = nullptr;
  bool FReadHooks = false;
  bool FWriteHooks = false;
  bool FSkipDBTriggers = false;
  std::function<void()> FBeforeDetach;
};

// A transaction built from a parameter list such as {"read_committed",
// "no_rec_version", "wait"}.
class TTransaction {
 public:
  TTransaction(TConnection& connection, std::vector<std::string> params);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Start();
  // Starts with other parameters than the ones given at construction (for
  // this start only).
  void Start(const std::vector<std::string>& params);
  void Commit();
  void Rollback();
  bool Active() const { return static_cast<bool>(FHandle); }
  // Drops the handle without talking to the server (the attachment is gone
  // or is going; the server undoes the work itself).
  void Forget();

  Firebird::ITransaction* Handle() const { return FHandle.Get(); }
  TConnection& Connection() const { return FConnection; }

 private:
  TConnection& FConnection;
  std::vector<std::string> FParams;
  TFbRef<Firebird::ITransaction> FHandle;
};

// Whole-blob transfer, with the connection's blob hooks applied.
std::string ReadBlob(TConnection& connection, TTransaction& transaction, const void* blobId);
// Writes data as a new blob and stores its id in blobId (8 bytes).
void WriteBlob(TConnection& connection, TTransaction& transaction, std::string data, void* blobId);

// Splits a database name into server and file. A name whose first colon is at
// position 3 or later (1-based) names a server before that colon, so
// "C:\data\x" is local and "host:/data/x" or "host/3050:/data/x" are on a
// server. On this platform an absolute path ("/data/2024:old/x.qelm") is
// always local, whatever colons it holds.
TDBLocation SplitDBName(std::string_view name);

}  // namespace qelm
