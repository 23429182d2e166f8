/*
 * Runs all SQL through one attachment: read statements come from a pool on one long-lived read
 * transaction, and write statements from one pool per write transaction 1 or 2. Each pool keeps
 * its most recently used statement at the front, moved there by std::rotate. A statement whose
 * trimmed text equals the caller's exact text is reused; otherwise a slot at the back takes the
 * new text. The connection calls the TDataHooks overrides to decipher what it reads and encipher
 * what it writes.
 */
#include "db/tdb.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/ansi.h"
#include "base/errors.h"
#include "crypto/content_cipher.h"
#include "db/dberrors.h"
#include "db/fault.h"

namespace qelm {
namespace {

// The read transaction is read-only and read committed with rec_version; the write ones use
// no_rec_version with wait.
const std::vector<std::string> kReadTRParams = {"read", "read_committed", "rec_version"};
const std::vector<std::string> kWriteTRParams = {"read_committed", "no_rec_version", "wait"};
const std::vector<std::string> kSnapshotTRParams = {"concurrency", "wait"};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string TrimCopy(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// An I/O error of the engine (a file on a network share that did not answer
// at once), told by its code: the text depends on the engine's language.
bool IsIOError(const EDatabaseError& e) { return e.HasCode(kGdsIOError); }

// Write transactions and pools sit in two-element arrays indexed idTR-1, so only 1 and 2 pass.
void CheckTR(int idTR) {
  if (idTR != 1 && idTR != 2) throw EDatabaseError("Unknown write transaction " + std::to_string(idTR) + ".");
}

// A comma-separated list where a value may be double-quoted ("a,b" or
// "say ""hi""").
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> values;
  size_t i = 0, n = text.size();
  // For example, a, "b,c" ,d gives a, b,c and d. "say ""hi""" gives say "hi". Empty text gives no
  // values. Quoted values keep their inner spaces, unquoted ones are trimmed, and text after a
  // closing quote up to the next comma is dropped.
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string value;
    if (i < n && text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      while (i < n && text[i] != ',') ++i;
    } else {
      size_t j = text.find(',', i);
      if (j == std::string_view::npos) j = n;
      value = TrimCopy(text.substr(i, j - i));
      i = j;
    }
    values.push_back(std::move(value));
    if (i < n && text[i] == ',') {
      ++i;
      // A trailing comma adds one empty value: "a," gives "a" and "".
      if (i == n) values.emplace_back();
    }
  }
  return values;
}

}  // namespace

int TDB::IORetryDelayMs = 3000;

// ---------------------------------------------------------------------------

std::string TDBParams::Value(std::string_view name) const {
  // The first matching line wins; an unknown name gives an empty string.
  for (const auto& [k, v] : FLines)
    if (EqualNoCase(k, name)) return v;
  return std::string();
}

void TDBParams::SetValue(std::string_view name, std::string_view value) {
  for (auto& [k, v] : FLines)
    if (EqualNoCase(k, name)) {
      v = std::string(value);
      return;
    }
  FLines.emplace_back(std::string(name), std::string(value));
}

// ---------------------------------------------------------------------------

TDB::TDB() {
  // From here on the connection calls the private hook overrides for the rows and buffers it
  // moves.
  FDB.SetHooks(this);
  // Statements must let go of their server handles before the attachment
  // does, whoever detaches.
  FDB.SetBeforeDetach([this] { UnprepareAll(false); });
}

// A destructor must not throw, so errors of Close and of the last detach are swallowed; the
// callback is removed because the pools it walks are gone.
TDB::~TDB() {
  try {
    Close();
  } catch (...) {
  }
  FreeReadPool();
  FreeWritePool(1);
  FreeWritePool(2);
  FDB.SetBeforeDetach(nullptr);
  try {
    FDB.Detach();
  } catch (...) {
  }
}

void TDB::Open(const std::string& fileName) {
  // Clearing the cached ids makes idDB and UserID query the newly attached database.
  SetPassword(std::string(), craRijndael_128);
  FidDB = 0;
  FUserID = 0;
  FRights = TRights();
  FDB.SetDatabaseName(MakeDBPath(fileName));
  OpenDataBase();
}

void TDB::OpenDataBase() { FDB.Attach(FDBParams.Value("User_Name"), FDBParams.Value("Password")); }

void TDB::CloseDataBase() {
  if (!FDB.Connected()) return;
  // A write rollback that fails forgets the handle instead, so the detach still happens.
  for (int id = 1; id <= 2; ++id) {
    auto& tr = FWriteTR[id - 1];
    if (tr && tr->Active()) {
      try {
        tr->Rollback();
      } catch (const EDatabaseError&) {
        tr->Forget();
      }
    }
  }
  // Statements let go of their handles before the read transaction ends and before the detach.
  UnprepareAll(false);
  if (FReadTR && FReadTR->Active()) {
    try {
      FReadTR->Commit();
    } catch (const EDatabaseError&) {
      FReadTR->Forget();
    }
  }
  FDB.Detach();
}

void TDB::Close() {
  if (FDB.Connected()) {
    std::string server = ExtractDBServer(FDB.DatabaseName());
    std::error_code ec;
    // A name with a server part always closes normally; error_code keeps exists from throwing, and
    // an error counts as a vanished file.
    if (!server.empty() || std::filesystem::exists(FDB.DatabaseName(), ec)) {
      CloseDataBase();
    } else {
      // The file is gone: nothing is rolled back or committed there. Drop
      // every handle without a server call, then let go of the attachment
      // (a failing detach is ignored), so that the object is closed and can
      // open a database again.
      UnprepareAll(true);
      if (FReadTR) FReadTR->Forget();
      for (auto& tr : FWriteTR)
        if (tr) tr->Forget();
      FDB.Detach();
    }
  }
  FDB.SetDatabaseName(std::string());
  SetPassword(std::string(), craRijndael_128);
}

int32_t TDB::idDB() {
  // 0 means not read yet; a DBParams table without rows also gives 0, so it is queried again next
  // time.
  if (FidDB == 0) FidDB = ReadFieldAsInteger("select ID from DBParams");
  return FidDB;
}

int32_t TDB::UserID() {
  if (FUserID == 0) FUserID = ReadFieldAsInteger("select idUser from Users where Name=USER");
  return FUserID;
}

// ---------------------------------------------------------------------------
// Pools

void TDB::EnsureReadPool() {
  // Created on first use; the read transaction is restarted if CloseDataBase or a failure ended
  // it.
  if (!FReadTR) FReadTR = std::make_unique<TTransaction>(FDB, kReadTRParams);
  if (FReadSQLs.empty())
    for (int i = 0; i < kReadPoolSize; ++i) FReadSQLs.push_back(std::make_unique<TSQL>(FDB, *FReadTR));
  if (!FReadTR->Active()) FReadTR->Start();
}

TTransaction& TDB::WriteTransaction(int idTR) {
  CheckTR(idTR);
  auto& tr = FWriteTR[idTR - 1];
  if (!tr) tr = std::make_unique<TTransaction>(FDB, kWriteTRParams);
  return *tr;
}

TDB::TPool& TDB::WritePool(int idTR) {
  TTransaction& tr = WriteTransaction(idTR);
  TPool& pool = FWriteSQLs[idTR - 1];
  if (pool.empty()) {
    int size = idTR == 1 ? kWritePoolSize1 : kWritePoolSize2;
    for (int i = 0; i < size; ++i) pool.push_back(std::make_unique<TSQL>(FDB, tr));
  }
  return pool;
}

void TDB::FreeReadPool() {
  bool gone = !FDB.Connected();
  for (auto& q : FReadSQLs) q->Unprepare(gone);
  FReadSQLs.clear();
  if (FReadTR) {
    if (FReadTR->Active()) {
      // A failing commit is not repeated; the handle is forgotten and the object deleted.
      try {
        FReadTR->Commit();
      } catch (const EDatabaseError&) {
        FReadTR->Forget();
      }
    }
    FReadTR.reset();
  }
}

void TDB::FreeWritePool(int idTR) {
  bool gone = !FDB.Connected();
  for (auto& q : FWriteSQLs[idTR - 1]) q->Unprepare(gone);
  FWriteSQLs[idTR - 1].clear();
  auto& tr = FWriteTR[idTR - 1];
  if (tr) {
    if (tr->Active()) {
      try {
        // Unlike the read side, open write work is rolled back, never committed.
        tr->Rollback();
      } catch (const EDatabaseError&) {
        tr->Forget();
      }
    }
    tr.reset();
  }
}

void TDB::UnprepareAll(bool serverGone) {
  for (auto& q : FReadSQLs) q->Unprepare(serverGone);
  for (auto& pool : FWriteSQLs)
    for (auto& q : pool) q->Unprepare(serverGone);
}

// ---------------------------------------------------------------------------
// Reading

TSQL& TDB::PrepareReadSQL(std::string_view sqlText) {
  EnsureReadPool();
  TSQL* chosen = nullptr;
  int at = -1;
  // A closed statement with the same trimmed text is preferred. Failing that, the least recently
  // used closed one takes the new text. An open statement is taken only when all eight are open.
  for (int i = kReadPoolSize - 1; i >= 0; --i) {
    TSQL& q = *FReadSQLs[i];
    if (!q.Open() && q.TrimmedSQL() == sqlText) {
      chosen = &q;
      at = i;
      break;
    }
  }
  if (!chosen) {
    for (int i = kReadPoolSize - 1; i >= 0; --i)
      if (!FReadSQLs[i]->Open()) {
        at = i;
        break;
      }
    if (at < 0) {
      // All eight are busy: the least recently used loses its result set.
      at = kReadPoolSize - 1;
      FReadSQLs[at]->Close();
    }
    chosen = FReadSQLs[at].get();
    chosen->SetSQL(sqlText);
  }
  // The rotate moves slot at to the front and shifts the earlier ones back one: with at=3, a b c d
  // e becomes d a b c e.
  std::rotate(FReadSQLs.begin(), FReadSQLs.begin() + at, FReadSQLs.begin() + at + 1);
  try {
    // The second Prepare, after IORetryDelayMs, happens only for an I/O error; a second failure
    // propagates.
    chosen->Prepare();
  } catch (const EDatabaseError& e) {
    if (!IsIOError(e)) throw;
    std::this_thread::sleep_for(std::chrono::milliseconds(IORetryDelayMs));
    chosen->Prepare();
  }
  return *chosen;
}

TSQL& TDB::ExecReadSQL(std::string_view sqlText) {
  TSQL& q = PrepareReadSQL(sqlText);
  try {
    q.ExecQuery();
  } catch (const EDatabaseError& e) {
    if (!IsIOError(e)) throw;
    std::this_thread::sleep_for(std::chrono::milliseconds(IORetryDelayMs));
    // The failed execution may have ended the read transaction, so it is started again before the
    // one retry.
    if (!FReadTR->Active()) FReadTR->Start();
    q.ExecQuery();
  }
  return q;
}

namespace {
// Runs q (already executed), reads column 0 of its first row with read, and
// closes q whatever happens.
template <typename T, typename Read>
T FirstValue(TSQL& q, T empty, Read read) {
  // The destructor closes q on every exit, a throwing read included, so its slot is free again.
  struct TCloser {
    TSQL& Q;
    ~TCloser() { Q.Close(); }
  } closer{q};
  if (q.Eof()) return empty;
  return read(q.Fields(0));
}
}  // namespace

// Binds parameter 0 only, with no I/O retry.
static TSQL& ExecWithParam(TDB& db, std::string_view sqlText, int64_t param) {
  TSQL& q = db.PrepareReadSQL(sqlText);
  q.Params(0).SetInt64(param);
  q.ExecQuery();
  return q;
}

int32_t TDB::ReadFieldAsInteger(std::string_view sqlText) {
  return FirstValue<int32_t>(ExecReadSQL(sqlText), 0, [](TSQLField f) { return f.AsInteger(); });
}
int32_t TDB::ReadFieldAsInteger(std::string_view sqlText, int64_t param) {
  return FirstValue<int32_t>(ExecWithParam(*this, sqlText, param), -1, [](TSQLField f) { return f.AsInteger(); });
}
int64_t TDB::ReadFieldAsInt64(std::string_view sqlText) {
  return FirstValue<int64_t>(ExecReadSQL(sqlText), 0, [](TSQLField f) { return f.AsInt64(); });
}
int64_t TDB::ReadFieldAsInt64(std::string_view sqlText, int64_t param) {
  return FirstValue<int64_t>(ExecWithParam(*this, sqlText, param), -1, [](TSQLField f) { return f.AsInt64(); });
}
std::string TDB::ReadFieldAsString(std::string_view sqlText) {
  return FirstValue<std::string>(ExecReadSQL(sqlText), std::string(), [](TSQLField f) { return f.AsString(); });
}
std::string TDB::ReadFieldAsString(std::string_view sqlText, int64_t param) {
  return FirstValue<std::string>(ExecWithParam(*this, sqlText, param), std::string(),
                                 [](TSQLField f) { return f.AsString(); });
}
std::string TDB::ReadFieldAsUTF8String(std::string_view sqlText) {
  return FirstValue<std::string>(ExecReadSQL(sqlText), std::string(), [](TSQLField f) { return f.AsUTF8String(); });
}
TDateTime TDB::ReadFieldAsDateTime(std::string_view sqlText) {
  return FirstValue<TDateTime>(ExecReadSQL(sqlText), 0, [](TSQLField f) { return f.AsDateTime(); });
}
TDateTime TDB::ReadFieldAsDateTime(std::string_view sqlText, int64_t param) {
  return FirstValue<TDateTime>(ExecWithParam(*this, sqlText, param), 0, [](TSQLField f) { return f.AsDateTime(); });
}

// ---------------------------------------------------------------------------
// Writing

void TDB::StartTransaction(int idTR) {
  TTransaction& tr = WriteTransaction(idTR);
  // Work left over from an interrupted step is discarded, never committed
  // by accident with the next step's work.
  if (tr.Active()) tr.Rollback();
  tr.Start();
}

void TDB::StartSnapshotTransaction(int idTR) {
  TTransaction& tr = WriteTransaction(idTR);
  if (tr.Active()) tr.Rollback();
  tr.Start(kSnapshotTRParams);
}

void TDB::CommitTransaction(int idTR) {
  CheckTR(idTR);
  auto& tr = FWriteTR[idTR - 1];
  if (tr) {
    TFaultInjection::Point(fkCommit);
    tr->Commit();
  }
  // The callback also runs when the transaction object was never created and nothing was
  // committed.
  if (FOnCommitTransaction) FOnCommitTransaction(*this);
}

void TDB::RollbackTransaction(int idTR) {
  CheckTR(idTR);
  auto& tr = FWriteTR[idTR - 1];
  if (tr) tr->Rollback();
}

bool TDB::InTransaction(int idTR) { return WriteTransaction(idTR).Active(); }

TSQL& TDB::PrepareWriteSQL(int idTR, std::string_view sqlText) {
  // Unlike the read pool, a statement matches whether or not it is open; an open one is closed
  // before it is prepared again.
  TPool& pool = WritePool(idTR);
  int size = static_cast<int>(pool.size());
  int at = -1;
  for (int i = size - 1; i >= 0; --i)
    if (pool[i]->TrimmedSQL() == sqlText) {
      at = i;
      break;
    }
  if (at < 0) {
    at = size - 1;
    pool[at]->Close();
    pool[at]->SetSQL(sqlText);
  }
  std::rotate(pool.begin(), pool.begin() + at, pool.begin() + at + 1);
  TSQL& q = *pool[0];
  if (q.Open()) q.Close();
  q.Prepare();
  return q;
}

TSQL& TDB::ExecWriteSQL(int idTR, std::string_view sqlText, bool inTransaction) {
  // Starting fresh rolls back leftover work of idTR first; the one statement is then committed at
  // once.
  if (!inTransaction) StartTransaction(idTR);
  TSQL& q = PrepareWriteSQL(idTR, sqlText);
  q.ExecQuery();
  if (!inTransaction) CommitTransaction(idTR);
  return q;
}

TSQL& TDB::ExecWriteSQL(int idTR, std::string_view sqlText, int64_t param, bool inTransaction) {
  if (!inTransaction) StartTransaction(idTR);
  TSQL& q = PrepareWriteSQL(idTR, sqlText);
  q.Params(0).SetInt64(param);
  q.ExecQuery();
  if (!inTransaction) CommitTransaction(idTR);
  return q;
}

void TDB::ExecSQLBatch(int idTR, std::string_view sqlText, std::string_view sqlParams, bool inTransaction) {
  if (!inTransaction) StartTransaction(idTR);
  TSQL& q = PrepareWriteSQL(idTR, sqlText);
  // For example, "1, 2,3" with a statement holding :P0 runs it three times, binding 1, 2 and 3;
  // with two parameters each value goes to both.
  for (const std::string& value : SplitCommaText(sqlParams)) {
    for (int i = 0; i < q.ParamCount(); ++i) {
      int type = q.ParamSQLType(i);
      if (type == kSQLText || type == kSQLVarying) {
        q.Params(i).SetString(value);
      } else {
        char* end = nullptr;
        // Non-text parameters parse the trimmed value in base 10: " 12 " gives 12, while "12a" or
        // an empty value throws.
        std::string trimmed = TrimCopy(value);
        errno = 0;
        long long v = std::strtoll(trimmed.c_str(), &end, 10);
        // Out of range would otherwise bind the largest or smallest number.
        if (trimmed.empty() || *end != '\0' || errno == ERANGE)
          throw EDatabaseError("\"" + value + "\" is not a valid integer value.");
        q.Params(i).SetInt64(v);
      }
    }
    q.ExecQuery();
  }
  if (!inTransaction) CommitTransaction(idTR);
}

void TDB::ExecSQLStrings(int idTR, std::string_view script, bool inTransaction, bool noShowError) {
  CheckTR(idTR);
  // The search is case-sensitive.
  if (script.find("DROP VIEW") != std::string_view::npos) {
    // No prepared statement may hold a view that is about to be dropped.
    FreeReadPool();
    FreeWritePool(1);
    FreeWritePool(2);
  }
  if (!inTransaction) StartTransaction(idTR);
  TPool& pool = WritePool(idTR);
  // The script runs in the least recently used slot, whose text is replaced for each statement.
  TSQL& q = *pool.back();
  TTransaction& tr = WriteTransaction(idTR);
  // Any colon turns parameter checking off, so colons in the script are not taken for parameters;
  // TRestore turns it back on at every exit.
  bool paramsOff = script.find(':') != std::string_view::npos;
  q.Close();
  if (paramsOff) q.SetParamCheck(false);
  struct TRestore {
    TSQL& Q;
    bool On;
    ~TRestore() {
      if (On) Q.SetParamCheck(true);
    }
  } restore{q, paramsOff};

  char terminator = ';';
  size_t pos = 0;
  while (pos < script.size()) {
    size_t end = script.find(terminator, pos);
    if (end == std::string_view::npos) end = script.size();
    std::string piece = TrimCopy(script.substr(pos, end - pos));
    pos = end + 1;
    if (piece.empty()) break;
    std::string upper = piece;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.starts_with("SET TERM ")) {
      // The piece "SET TERM ^" (split off by ";") makes "^" the terminator from the next statement
      // on.
      if (piece.size() > 9) terminator = piece[9];
      continue;
    }
    try {
      // The transaction is restarted whenever it is no longer active, so later statements still
      // run.
      if (!tr.Active()) tr.Start();
      q.SetSQL(piece);
      q.ExecQuery();
    } catch (const EDatabaseError&) {
      if (!noShowError) throw;
    }
  }
  q.SetSQL(std::string_view());
  if (!inTransaction) {
    try {
      CommitTransaction(idTR);
    } catch (const EDatabaseError&) {
      if (!noShowError) throw;
    }
  }
}

// ---------------------------------------------------------------------------
// Content cipher

void TDB::SetPassword(const std::string& password, int cryptoAlg) {
  // Each side gets its own cipher from the same code-page bytes, so SetWriteCipher can later
  // replace the write side alone.
  std::string ansi = ToAnsi(password);
  if (ansi.empty()) {
    FReadCrypto.reset();
    FWriteCrypto.reset();
  } else {
    FReadCrypto = CreateCipher(cryptoAlg, ansi);
    FWriteCrypto = CreateCipher(cryptoAlg, ansi);
  }
  FReadPassword = FWritePassword = ansi;
  FReadCryptoAlg = FWriteCryptoAlg = cryptoAlg;
  UpdateHooks();
}

void TDB::SetWriteCipher(const std::string& ansiPassword, int cryptoAlg) {
  // The read side keeps its password, so values read with the old key are written with the new
  // one.
  FWriteCrypto = ansiPassword.empty() ? nullptr : CreateCipher(cryptoAlg, ansiPassword);
  FWritePassword = ansiPassword;
  FWriteCryptoAlg = cryptoAlg;
  UpdateHooks();
}

std::string TDB::Password() const { return FromAnsi(FReadPassword); }

void TDB::UpdateHooks() {
  FDB.SetReadHooksActive(FReadCrypto != nullptr);
  FDB.SetWriteHooksActive(FWriteCrypto != nullptr);
}

void TDB::EncodeBuffer(uint8_t* buffer, size_t size) {
  if (size == 0 || !FWriteCrypto) return;
  FWriteCrypto->EncodeBuffer(buffer, size);
}

void TDB::DecodeBuffer(uint8_t* buffer, size_t size) {
  if (size == 0 || !FReadCrypto) return;
  FReadCrypto->DecodeBuffer(buffer, size);
}

void TDB::AfterSQLRead(TSQL& sql) {
  if (sql.NoCrypt()) return;
  for (int i = 0; i < sql.FieldCount(); ++i) {
    // Bits 0 to 31 exclude result columns: a mask of 5 leaves columns 0 and 2 as read, and columns
    // from 32 on are always deciphered. TextColumnBytes yields bytes for text columns only.
    if (i <= 31 && (FReadNoCryptParams & (1u << i))) continue;
    uint8_t* data;
    size_t size;
    if (sql.TextColumnBytes(i, data, size)) DecodeBuffer(data, size);
  }
}

void TDB::BeforeSQLWrite(TSQL& sql) {
  // Statements marked NoCrypt, or without parameters, are written unchanged.
  if (sql.NoCrypt() || sql.ParamCount() == 0) return;
  sql.ForEachTextParam([this](int param, uint8_t* data, size_t size) {
    if (param <= 31 && (FWriteNoCryptParams & (1u << param))) return;
    EncodeBuffer(data, size);
  });
}

void TDB::AfterBufferRead(uint8_t* buffer, size_t size) { DecodeBuffer(buffer, size); }

void TDB::BeforeBufferWrite(uint8_t* buffer, size_t size) { EncodeBuffer(buffer, size); }

// ---------------------------------------------------------------------------

std::string ExtractDBServer(std::string_view path) { return SplitDBName(path).Server; }

std::string ExtractDBFile(std::string_view path) { return SplitDBName(path).File; }

std::string MakeDBPath(std::string_view fileName) { return std::string(fileName); }

}  // namespace qelm
