#include "db/fbclient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/privatedir.h"
#include "db/dberrors.h"
#include "db/engineroot.h"
#include "db/fbinternal.h"

namespace qelm {
namespace {

using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

bool WritableDir(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

// The embedded engine keeps its lock files in FIREBIRD_LOCK (default
// /tmp/firebird, made for the firebird group). A user outside that group
// could not open any local file, so such a user gets a lock folder of its
// own. Every process opening the same file must agree on the folder; ours
// always derive it the same way. The folder must be this user's alone: a
// folder of that name that someone else made would let that user meddle
// with the locks that keep the file consistent. It is refused rather than
// replaced by another, because a second process must find the same one.
void PrepareLockDirectory() {
  const char* current = std::getenv("FIREBIRD_LOCK");
  if (current && *current) return;
  const std::string standard = "/tmp/firebird";
  struct stat st {};
  if (stat(standard.c_str(), &st) == 0 ? WritableDir(standard) : WritableDir("/tmp")) return;
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && WritableDir(runtime))
    base = std::string(runtime) + "/qelmarch-firebird";
  else
    base = "/tmp/qelmarch-firebird-" + std::to_string(getuid());
  if (!EnsurePrivateFolder(base))
    throw EDatabaseError("The folder " + base +
                         " for the database engine's lock files belongs to another user, or others may change "
                         "it. Remove it (it is made anew), or set FIREBIRD_LOCK to a folder of your own.");
  setenv("FIREBIRD_LOCK", base.c_str(), 1);
}

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Builds a DPB for an attachment or creation. A local file goes to the
// embedded engine only: without that, a path holding a colon could be taken
// for a server name, and a local server could serve the file instead.
TFbRef<IXpbBuilder> NewDPB(ThrowStatusWrapper* status, const TDBLocation& location, const std::string& user,
                           const std::string& password, bool skipDBTriggers = false) {
  TFbRef<IXpbBuilder> dpb(TFbClient::Instance().Util()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0));
  dpb->insertString(status, isc_dpb_user_name, user.c_str());
  dpb->insertString(status, isc_dpb_password, password.c_str());
  if (location.Server.empty()) dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
  if (skipDBTriggers) dpb->insertInt(status, isc_dpb_no_db_triggers, 1);
  return dpb;
}

std::string ServerString(const TDBLocation& location) { return location.Server + ":" + location.File; }

}  // namespace

namespace detail {
std::atomic<long> gLiveFirebirdObjects{0};
}

long LiveFirebirdObjects() { return detail::gLiveFirebirdObjects.load(); }

Firebird::ThrowStatusWrapper& ThreadStatus() {
  struct THolder {
    Firebird::ThrowStatusWrapper Wrapper{TFbClient::Instance().Master()->getStatus()};
    ~THolder() { Wrapper.dispose(); }
  };
  thread_local THolder holder;
  return holder.Wrapper;
}

TFbClient& TFbClient::Instance() {
  static TFbClient client;
  return client;
}

TFbClient::TFbClient() {
  PrepareLockDirectory();
  const char* lock = std::getenv("FIREBIRD_LOCK");
  FLockFolder = lock && *lock ? lock : "/tmp/firebird";
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(FLockFolder, ec);
  if (!ec) FLockFolder = canonical.string();
  // The engine reads its configuration once, when the library starts.
  FEngineRoot = UseProgramEngineRoot();
  FMaster = Firebird::fb_get_master_interface();
  FUtil = FMaster->getUtilInterface();
  FProvider = FMaster->getDispatcher();
}

std::string TFbClient::FormatStatus(Firebird::IStatus* status) const {
  char buffer[4096];
  unsigned len = FUtil->formatStatus(buffer, sizeof buffer, status);
  std::string text(buffer, std::min<size_t>(len, sizeof buffer));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

static_assert(kGdsBadDBFormat == isc_bad_db_format && kGdsIOError == isc_io_error && kGdsLogin == isc_login &&
              kGdsLockManagerError == isc_lockmanerr && kGdsIOOpenError == isc_io_open_err &&
              kGdsIOCreateError == isc_io_create_err && kGdsAlreadyOpened == isc_already_opened &&
              kGdsDBCorrupt == isc_db_corrupt && kGdsNetworkError == isc_network_error &&
              kGdsLockConflict == isc_lock_conflict && kGdsBadChecksum == isc_bad_checksum &&
              kGdsBadPage == isc_badpage && kGdsUnavailable == isc_unavailable &&
              kGdsNetConnectError == isc_net_connect_err && kGdsIOAccessError == isc_io_access_err &&
              kGdsRandom == isc_random && kGdsBugCheck == isc_bug_check && kGdsIOReadError == isc_io_read_err &&
              kGdsCantValidate == isc_cant_validate);

void TFbClient::Raise(Firebird::IStatus* status) const {
  // The codes of the error part of the vector (the warnings that may follow
  // are no part of the failure), and the operating system's error number.
  std::vector<long> codes;
  int osError = 0;
  const intptr_t* v = status->getErrors();
  for (size_t i = 0; v && v[i] != isc_arg_end && v[i] != isc_arg_warning;) {
    switch (v[i]) {
      case isc_arg_gds: codes.push_back(static_cast<long>(v[i + 1])); break;
      case isc_arg_unix: osError = static_cast<int>(v[i + 1]); break;
      default: break;
    }
    i += v[i] == isc_arg_cstring ? 3 : 2;
  }
  throw EDatabaseError(FormatStatus(status), std::move(codes), osError);
}

TDBLocation SplitDBName(std::string_view name) {
  TDBLocation loc;
  if (!name.empty() && name[0] == '/') {
    loc.File = std::string(name);
    return loc;
  }
  // An IPv6 server is written in brackets ("[::1]/3050:/path"): its own
  // colons are no separator.
  size_t from = 0;
  if (!name.empty() && name[0] == '[') {
    size_t close = name.find(']');
    if (close != std::string_view::npos) from = close;
  }
  size_t colon = name.find(':', from);
  // 0-based index 2 is the third character: "C:" (index 1) stays local.
  if (colon != std::string_view::npos && colon >= 2) {
    loc.Server = std::string(name.substr(0, colon));
    loc.File = std::string(name.substr(colon + 1));
  } else {
    loc.File = std::string(name);
  }
  return loc;
}

// ---------------------------------------------------------------------------

TConnection::TConnection() = default;

TConnection::~TConnection() {
  try {
    Detach();
  } catch (...) {
  }
}

void TConnection::Attach(const std::string& user, const std::string& password) {
  if (FAttachment) throw EDatabaseError("The database is already open.");
  TDBLocation loc = SplitDBName(FDatabaseName);
  std::string name = loc.Server.empty() ? FAlias.Acquire(loc.File, false) : ServerString(loc);
  try {
    FbCall([&](ThrowStatusWrapper* st) {
      TFbRef<IXpbBuilder> dpb = NewDPB(st, loc, user, password, FSkipDBTriggers);
      FAttachment.Reset(TFbClient::Instance().Provider()->attachDatabase(st, name.c_str(), dpb->getBufferLength(st),
                                                                         dpb->getBuffer(st)));
    });
  } catch (...) {
    FAlias.Release();
    throw;
  }
}

void TConnection::Create(const std::string& user, const std::string& password, int pageSize) {
  if (FAttachment) throw EDatabaseError("The database is already open.");
  TDBLocation loc = SplitDBName(FDatabaseName);
  std::string name = loc.Server.empty() ? FAlias.Acquire(loc.File, true) : ServerString(loc);
  try {
    FbCall([&](ThrowStatusWrapper* st) {
      TFbRef<IXpbBuilder> dpb = NewDPB(st, loc, user, password);
      dpb->insertInt(st, isc_dpb_page_size, pageSize);
      dpb->insertInt(st, isc_dpb_sql_dialect, 3);
      FAttachment.Reset(TFbClient::Instance().Provider()->createDatabase(st, name.c_str(), dpb->getBufferLength(st),
                                                                         dpb->getBuffer(st)));
    });
    FAlias.Created();
  } catch (...) {
    if (FAttachment) {
      // The file exists under its temporary name only: drop it.
      try {
        FbCall([&](ThrowStatusWrapper* st) { FAttachment->dropDatabase(st); });
        FAttachment.Dismissed();
      } catch (...) {
        FAttachment.Reset();
      }
    }
    FAlias.Release();
    throw;
  }
}

void TConnection::Detach() {
  if (!FAttachment) return;
  if (FBeforeDetach) FBeforeDetach();
  try {
    FbCall([&](ThrowStatusWrapper* st) { FAttachment->detach(st); });
    FAttachment.Dismissed();
  } catch (const EDatabaseError&) {
    // A broken connection cannot be detached politely; drop our reference
    // so that nothing uses it again, and report nothing: the data the
    // server holds is committed or rolled back by the server itself.
    FAttachment.Reset();
  }
  FAlias.Release();
}

void TConnection::Drop() {
  if (!FAttachment) throw EDatabaseError("The database is not open.");
  if (FBeforeDetach) FBeforeDetach();
  try {
    FbCall([&](ThrowStatusWrapper* st) { FAttachment->dropDatabase(st); });
    FAttachment.Dismissed();
  } catch (...) {
    FAttachment.Reset();
    FAlias.Release();
    throw;
  }
  FAlias.Release();
}

std::vector<std::string> TConnection::AttachedUsers() {
  if (!FAttachment) throw EDatabaseError("The database is not open.");
  std::vector<unsigned char> buffer(16384);  // info lengths are 16-bit
  const unsigned char items[] = {isc_info_user_names, isc_info_end};
  FbCall([&](ThrowStatusWrapper* st) {
    FAttachment->getInfo(st, sizeof items, items, static_cast<unsigned>(buffer.size()), buffer.data());
  });
  std::vector<std::string> users;
  size_t pos = 0;
  while (pos + 3 <= buffer.size() && buffer[pos] == isc_info_user_names) {
    size_t len = buffer[pos + 1] | (buffer[pos + 2] << 8);
    if (pos + 3 + len > buffer.size() || len == 0) break;
    size_t nameLen = buffer[pos + 3];
    if (nameLen + 1 > len) break;
    users.emplace_back(reinterpret_cast<const char*>(&buffer[pos + 4]), nameLen);
    pos += 3 + len;
  }
  return users;
}

// ---------------------------------------------------------------------------

TTransaction::TTransaction(TConnection& connection, std::vector<std::string> params)
    : FConnection(connection), FParams(std::move(params)) {}

TTransaction::~TTransaction() {
  if (FHandle) {
    try {
      Rollback();
    } catch (...) {
      Forget();
    }
  }
}

void TTransaction::Start() { Start(FParams); }

void TTransaction::Start(const std::vector<std::string>& params) {
  if (FHandle) throw EDatabaseError("The transaction is already active.");
  if (!FConnection.Connected()) throw EDatabaseError("The database is not open.");
  FbCall([&](ThrowStatusWrapper* st) {
    TFbRef<IXpbBuilder> tpb(TFbClient::Instance().Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
    for (const std::string& p : params) {
      std::string name = ToLower(p);
      if (name == "read") {
        tpb->insertTag(st, isc_tpb_read);
      } else if (name == "write") {
        tpb->insertTag(st, isc_tpb_write);
      } else if (name == "read_committed") {
        tpb->insertTag(st, isc_tpb_read_committed);
      } else if (name == "concurrency") {
        tpb->insertTag(st, isc_tpb_concurrency);
      } else if (name == "consistency") {
        tpb->insertTag(st, isc_tpb_consistency);
      } else if (name == "rec_version") {
        tpb->insertTag(st, isc_tpb_rec_version);
      } else if (name == "no_rec_version") {
        tpb->insertTag(st, isc_tpb_no_rec_version);
      } else if (name == "wait") {
        tpb->insertTag(st, isc_tpb_wait);
      } else if (name == "nowait") {
        tpb->insertTag(st, isc_tpb_nowait);
      } else {
        throw EDatabaseError("Unknown transaction parameter \"" + p + "\".");
      }
    }
    FHandle.Reset(FConnection.Attachment()->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st)));
  });
}

void TTransaction::Commit() {
  if (!FHandle) return;
  // A commit that fails leaves the transaction open: the caller rolls back.
  FbCall([&](ThrowStatusWrapper* st) { FHandle->commit(st); });
  FHandle.Dismissed();
}

void TTransaction::Rollback() {
  if (!FHandle) return;
  try {
    FbCall([&](ThrowStatusWrapper* st) { FHandle->rollback(st); });
    FHandle.Dismissed();
  } catch (...) {
    FHandle.Reset();
    throw;
  }
}

void TTransaction::Forget() { FHandle.Reset(); }

// ---------------------------------------------------------------------------

std::string ReadBlob(TConnection& connection, TTransaction& transaction, const void* blobId) {
  ISC_QUAD id;
  std::memcpy(&id, blobId, sizeof id);
  std::string data = FbCall([&](ThrowStatusWrapper* st) {
    TFbRef<Firebird::IBlob> blob(connection.Attachment()->openBlob(st, transaction.Handle(), &id, 0, nullptr));
    std::string out;
    const unsigned char items[] = {isc_info_blob_total_length};
    unsigned char info[32] = {};
    blob->getInfo(st, sizeof items, items, sizeof info, info);
    unsigned char* p = info;
    if (*p == isc_info_blob_total_length) {
      unsigned short n = static_cast<unsigned short>(p[1] | (p[2] << 8));
      int64_t total = 0;
      for (unsigned i = 0; i < n && i < 8; ++i) total |= static_cast<int64_t>(p[3 + i]) << (8 * i);
      out.reserve(static_cast<size_t>(total));
    }
    char chunk[32768];
    for (;;) {
      unsigned got = 0;
      int rc = blob->getSegment(st, sizeof chunk, chunk, &got);
      if (rc == Firebird::IStatus::RESULT_NO_DATA) break;
      out.append(chunk, got);
    }
    blob->close(st);
    blob.Dismissed();
    return out;
  });
  if (TDataHooks* hooks = connection.ReadHooks(); hooks && !data.empty())
    hooks->AfterBufferRead(reinterpret_cast<uint8_t*>(data.data()), data.size());
  return data;
}

void WriteBlob(TConnection& connection, TTransaction& transaction, std::string data, void* blobId) {
  if (TDataHooks* hooks = connection.WriteHooks(); hooks && !data.empty())
    hooks->BeforeBufferWrite(reinterpret_cast<uint8_t*>(data.data()), data.size());
  ISC_QUAD id{};
  FbCall([&](ThrowStatusWrapper* st) {
    TFbRef<Firebird::IBlob> blob(connection.Attachment()->createBlob(st, transaction.Handle(), &id, 0, nullptr));
    const size_t kSegment = 32768;
    for (size_t pos = 0; pos < data.size(); pos += kSegment) {
      size_t n = std::min(kSegment, data.size() - pos);
      blob->putSegment(st, static_cast<unsigned>(n), data.data() + pos);
    }
    blob->close(st);
    blob.Dismissed();
  });
  std::memcpy(blobId, &id, sizeof id);
}

}  // namespace qelm
