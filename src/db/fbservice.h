#pragma once
// The service manager of the engine that serves a database: backup,
// restore, validation and the security database's user list. Output comes
// line by line while the service runs; the line callback may ask to stop,
// which ends the service by detaching from it.
#include <functional>
#include <string>
#include <vector>

namespace qelm {

// Return false to cancel the running service.
using TServiceLineFn = std::function<bool(const std::string& line)>;

enum TBackupOptions : unsigned { boNone = 0, boIgnoreChecksums = 1, boNoGarbageCollection = 2 };
enum TRestoreOptions : unsigned { roNone = 0, roReplace = 1, roUseAllSpace = 2 };
enum TValidateOptions : unsigned {
  voCheckDB = 1,
  voIgnoreChecksum = 2,
  voValidateDB = 4,
  voValidateFull = 8,
  voMendDB = 16
};

struct TServiceUser {
  std::string UserName;
  std::string FirstName, MiddleName, LastName;
  bool Admin = false;
};

class TServiceManager {
 public:
  // server as ExtractDBServer gives it ("" = this machine's embedded engine).
  TServiceManager(std::string server, std::string user, std::string password);

  // Each returns false when the callback cancelled the service; errors of
  // the service (also "gbak: ERROR:" lines) throw EDatabaseError. A backup
  // runs no database triggers (only the administrator or the owner may
  // back up at all).
  bool Backup(const std::string& databaseFile, const std::string& backupFile, unsigned options,
              const TServiceLineFn& onLine = {});
  bool Restore(const std::string& backupFile, const std::string& databaseFile, unsigned options,
               const TServiceLineFn& onLine = {});
  bool Validate(const std::string& databaseFile, unsigned options, const TServiceLineFn& onLine = {});
  std::vector<TServiceUser> Users();
  // Attaches to the service manager and detaches again: throws
  // EDatabaseError when the server refuses this user or cannot be reached.
  void Probe();

 private:
  std::string FServer, FUser, FPassword;
};

}  // namespace qelm
