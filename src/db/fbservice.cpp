/*
 * Runs backup, restore, validation and the user listing through the engine's service manager. Each
 * action attaches, starts one request block built by a caller-supplied lambda, then polls the
 * service with info queries until it reports no more output. RunService feeds each text line to
 * the caller's callback and gathers lines that start with "gbak: ERROR:". Users instead gathers
 * binary user records and parses them itself. Every path detaches before returning or rethrowing,
 * so no service handle outlives the call.
 */
#include "db/fbservice.h"

#include <unistd.h>

#include <cstring>

#include "base/errors.h"
#include "db/fault.h"
#include "db/fbinternal.h"
#include "db/localpath.h"

namespace qelm {
namespace {

using Firebird::IService;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

using TServiceRef = TFbRef<IService>;

// An empty server means this machine's embedded engine, so the plain service_mgr name is used and
// a provider setting is passed in isc_spb_config; otherwise the name is "server:service_mgr".
TServiceRef AttachService(const std::string& server, const std::string& user, const std::string& password) {
  TServiceRef svc;
  FbCall([&](ThrowStatusWrapper* st) {
    TFbClient& client = TFbClient::Instance();
    TFbRef<IXpbBuilder> spb(client.Util()->getXpbBuilder(st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
    spb->insertString(st, isc_spb_user_name, user.c_str());
    spb->insertString(st, isc_spb_password, password.c_str());
    if (server.empty()) spb->insertString(st, isc_spb_config, "Providers=Engine12");
    std::string name = server.empty() ? "service_mgr" : server + ":service_mgr";
    // Reset runs only when the attach returns, so a failed attach leaves svc empty; the builder
    // handle gives back its reference on every path.
    svc.Reset(client.Provider()->attachServiceManager(st, name.c_str(), spb->getBufferLength(st), spb->getBuffer(st)));
  });
  return svc;
}

// Ends the service politely; one that cannot be is let go.
void DetachService(TServiceRef& svc) {
  // Never throws, so it can be called from catch blocks before a rethrow. A successful detach ends
  // the object (Dismissed); a failed one still drops our reference (Reset).
  try {
    FbCall([&](ThrowStatusWrapper* st) { svc->detach(st); });
    svc.Dismissed();
  } catch (...) {
    svc.Reset();
  }
}

// Starts the action that build puts into a start block.
void StartService(TServiceRef& svc, const std::function<void(ThrowStatusWrapper*, IXpbBuilder*)>& build) {
  // build fills the SPB_START block with the action tag and its parameters before the single start
  // call.
  FbCall([&](ThrowStatusWrapper* st) {
    TFbRef<IXpbBuilder> spb(TFbClient::Instance().Util()->getXpbBuilder(st, IXpbBuilder::SPB_START, nullptr, 0));
    build(st, spb.Get());
    svc->start(st, spb->getBufferLength(st), spb->getBuffer(st));
  });
}

// Starts the action in spb and reads its output line by line until the
// service ends. Returns false when onLine cancelled.
bool RunService(const std::string& server, const std::string& user, const std::string& password,
                const std::function<void(ThrowStatusWrapper*, IXpbBuilder*)>& build, const TServiceLineFn& onLine) {
  TFaultInjection::Point(fkService);
  TServiceRef svc = AttachService(server, user, password);
  std::string gbakError;
  bool cancelled = false;
  // Detaching on both the error path and the normal path is what stops a cancelled service on the
  // server.
  try {
    StartService(svc, build);
    const unsigned char request[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(16384);  // info lengths are 16-bit
    for (;;) {
      FbCall([&](ThrowStatusWrapper* st) {
        // Each query asks only for the next output line; the reply begins with the item tag and a
        // two-byte little-endian length.
        svc->query(st, 0, nullptr, sizeof request, request, static_cast<unsigned>(buffer.size()), buffer.data());
      });
      const unsigned char* p = buffer.data();
      // A reply that does not start with the line item ends polling.
      if (*p != isc_info_svc_line) break;
      // Low byte first: bytes 0x2A 0x01 give 42 + 256 = 298 characters.
      unsigned len = p[1] | (p[2] << 8);
      if (len == 0) {
        // Nothing more: the service has finished (data_not_ready means a
        // pause, so ask again).
        if (p[3] == isc_info_data_not_ready) continue;
        break;
      }
      std::string line(reinterpret_cast<const char*>(p + 3), len);
      // Error lines are joined with newlines and thrown only after the service is detached, so a
      // run that prints one ends in EDatabaseError even when the service finished.
      if (line.rfind("gbak: ERROR:", 0) == 0) gbakError += (gbakError.empty() ? "" : "\n") + line;
      if (onLine && !onLine(line)) {
        cancelled = true;
        break;
      }
    }
  } catch (...) {
    DetachService(svc);
    throw;
  }
  DetachService(svc);
  // Errors win over cancellation: a cancelled run that already printed an error line still throws.
  if (!gbakError.empty()) throw EDatabaseError(gbakError);
  return !cancelled;
}

}  // namespace

TServiceManager::TServiceManager(std::string server, std::string user, std::string password)
    : FServer(std::move(server)), FUser(std::move(user)), FPassword(std::move(password)) {}

bool TServiceManager::Backup(const std::string& databaseFile, const std::string& backupFile, unsigned options,
                             const TServiceLineFn& onLine) {
  TLocalAlias alias;
  // Locally the engine reaches the file through TLocalAlias, which also marks it for this
  // process's lock folder; the alias lives until the function returns.
  std::string dbName = FServer.empty() ? alias.Acquire(databaseFile, false) : databaseFile;
  return RunService(
      FServer, FUser, FPassword,
      [&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_backup);
        spb->insertString(st, isc_spb_dbname, dbName.c_str());
        spb->insertString(st, isc_spb_bkp_file, backupFile.c_str());
        // A backup is no connection of a user: the database's connect and
        // disconnect triggers (the connection register) do not run for it.
        unsigned opts = isc_spb_bkp_no_triggers;
        if (options & boIgnoreChecksums) opts |= isc_spb_bkp_ignore_checksums;
        if (options & boNoGarbageCollection) opts |= isc_spb_bkp_no_garbage_collect;
        spb->insertInt(st, isc_spb_options, static_cast<int>(opts));
        spb->insertTag(st, isc_spb_verbose);
      },
      onLine);
}

bool TServiceManager::Restore(const std::string& backupFile, const std::string& databaseFile, unsigned options,
                              const TServiceLineFn& onLine) {
  TLocalAlias alias;
  // Creating applies only to a local file that does not exist yet; then there is no file to mark
  // or link before the engine makes it.
  bool creating = FServer.empty() && access(databaseFile.c_str(), F_OK) != 0;
  // A file whose path holds a colon is reached through a second link. A
  // replacing restore drops the database at that link and makes a new file
  // there, which goes with the link; the old name is left with a ruined
  // file. Refuse it before anything is touched.
  if (FServer.empty() && !creating && (options & roReplace) && databaseFile.find(':') != std::string::npos)
    throw EDatabaseError("The database file \"" + databaseFile +
                         "\" cannot be replaced by a restore: its path holds a colon. Restore to a new file, or "
                         "move the file to a folder without \":\" in its path.");
  std::string dbName = FServer.empty() ? alias.Acquire(databaseFile, creating) : databaseFile;
  bool done = RunService(
      FServer, FUser, FPassword,
      [&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_restore);
        spb->insertString(st, isc_spb_bkp_file, backupFile.c_str());
        spb->insertString(st, isc_spb_dbname, dbName.c_str());
        // Replace overwrites an existing database; otherwise the restore only creates a new one.
        unsigned opts = (options & roReplace) ? isc_spb_res_replace : isc_spb_res_create;
        if (options & roUseAllSpace) opts |= isc_spb_res_use_all_space;
        spb->insertInt(st, isc_spb_options, static_cast<int>(opts));
        // Every restore passes the same fixed buffer count and page size.
        spb->insertInt(st, isc_spb_res_buffers, 100);
        spb->insertInt(st, isc_spb_res_page_size, 4096);
        spb->insertTag(st, isc_spb_verbose);
      },
      onLine);
  // After a completed restore the new file is linked under its real name; the alias link is
  // removed when alias goes, leaving the file at databaseFile.
  if (done && creating) alias.Created();
  return done;
}

bool TServiceManager::Validate(const std::string& databaseFile, unsigned options, const TServiceLineFn& onLine) {
  TLocalAlias alias;
  std::string dbName = FServer.empty() ? alias.Acquire(databaseFile, false) : databaseFile;
  return RunService(
      FServer, FUser, FPassword,
      [&](ThrowStatusWrapper* st, IXpbBuilder* spb) {
        spb->insertTag(st, isc_action_svc_repair);
        spb->insertString(st, isc_spb_dbname, dbName.c_str());
        // Each validate option bit maps to one repair flag; with no bits set the options word sent
        // is zero.
        unsigned opts = 0;
        if (options & voCheckDB) opts |= isc_spb_rpr_check_db;
        if (options & voIgnoreChecksum) opts |= isc_spb_rpr_ignore_checksum;
        if (options & voValidateDB) opts |= isc_spb_rpr_validate_db;
        if (options & voValidateFull) opts |= isc_spb_rpr_full;
        if (options & voMendDB) opts |= isc_spb_rpr_mend_db;
        spb->insertInt(st, isc_spb_options, static_cast<int>(opts));
      },
      onLine);
}

void TServiceManager::Probe() {
  // Attach and detach alone: the attach's error is what tells a refused user or unreachable
  // server.
  TServiceRef svc = AttachService(FServer, FUser, FPassword);
  DetachService(svc);
}

std::vector<TServiceUser> TServiceManager::Users() {
  std::vector<TServiceUser> users;
  TServiceRef svc = AttachService(FServer, FUser, FPassword);
  try {
    StartService(svc, [](ThrowStatusWrapper* st, IXpbBuilder* spb) { spb->insertTag(st, isc_action_svc_display_user); });
    const unsigned char request[] = {isc_info_svc_get_users};
    std::vector<unsigned char> all;
    std::vector<unsigned char> buffer(16384);  // info lengths are 16-bit
    for (;;) {
      FbCall([&](ThrowStatusWrapper* st) {
        svc->query(st, 0, nullptr, sizeof request, request, static_cast<unsigned>(buffer.size()), buffer.data());
      });
      const unsigned char* p = buffer.data();
      // User records may span several replies: chunks are appended to all while a reply ends with
      // isc_info_truncated.
      if (*p != isc_info_svc_get_users) break;
      unsigned len = p[1] | (p[2] << 8);
      if (len == 0) break;
      all.insert(all.end(), p + 3, p + 3 + len);
      if (p[3 + len] != isc_info_truncated) break;
    }
    size_t i = 0;
    // Strings carry a two-byte little-endian length: 05 00 then "alice" yields "alice" and moves i
    // on by 7. Returns false on data that runs short.
    auto readString = [&](std::string& out) {
      if (i + 2 > all.size()) return false;
      unsigned n = all[i] | (all[i + 1] << 8);
      i += 2;
      if (i + n > all.size()) return false;
      out.assign(reinterpret_cast<const char*>(&all[i]), n);
      i += n;
      return true;
    };
    while (i < all.size()) {
      unsigned char tag = all[i++];
      std::string text;
      switch (tag) {
        // A user name opens a new record; the fields that follow belong to it, and fields seen
        // before any user name are dropped.
        case isc_spb_sec_username:
          users.emplace_back();
          if (!readString(users.back().UserName)) i = all.size();
          break;
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname:
          if (!readString(text)) {
            i = all.size();
            break;
          }
          if (!users.empty()) {
            if (tag == isc_spb_sec_firstname) users.back().FirstName = text;
            if (tag == isc_spb_sec_middlename) users.back().MiddleName = text;
            if (tag == isc_spb_sec_lastname) users.back().LastName = text;
          }
          break;
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        // Numeric items take four bytes; only the admin flag is kept, as nonzero meaning admin.
        case isc_spb_sec_admin: {
          if (i + 4 > all.size()) {
            i = all.size();
            break;
          }
          int32_t v;
          std::memcpy(&v, &all[i], 4);
          i += 4;
          if (tag == isc_spb_sec_admin && !users.empty()) users.back().Admin = v != 0;
          break;
        }
        // An unknown tag or truncated data stops parsing, keeping the users read so far.
        default: i = all.size(); break;
      }
    }
  } catch (...) {
    DetachService(svc);
    throw;
  }
  DetachService(svc);
  return users;
}

}  // namespace qelm
