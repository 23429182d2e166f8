#pragma once
// TDB: the program's only way to run SQL. One attachment to one database,
// a pool of 8 read statements on a long-lived read transaction, pools of 8
// and 3 statements on write transactions 1 and 2, and the data hooks through
// which a content password enciphers and deciphers text and blobs.
//
// Statements are reused by exact text, so callers build their texts the
// same way every time and bind values as parameters (":P0", ":P1", ...).
// Statements belong to the pools; callers never free them. A read statement
// must be closed when done (an open one stays busy in its slot).
//
// One thread at a time. Errors propagate as EDatabaseError with the
// server's text; the layer shows nothing itself.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/datetime.h"
#include "db/fbclient.h"
#include "db/rights.h"
#include "db/sql.h"

namespace qelm {

class TContentCipher;

// The connection's parameter lines ("User_Name=...", "Password=...").
// Names compare without regard to letter case.
class TDBParams {
 public:
  std::string Value(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);
  void Clear() { FLines.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Lines() const { return FLines; }

 private:
  std::vector<std::pair<std::string, std::string>> FLines;
};

class TDB : private TDataHooks {
 public:
  static constexpr int kReadPoolSize = 8;
  static constexpr int kWritePoolSize1 = 8;
  static constexpr int kWritePoolSize2 = 3;

  TDB();
  virtual ~TDB();
  TDB(const TDB&) = delete;
  TDB& operator=(const TDB&) = delete;

  // --- lifecycle
  // Clears the password and the cached ids, sets the database name from
  // fileName and attaches. "User_Name"/"Password" must be in DBParams.
  void Open(const std::string& fileName);
  virtual void OpenDataBase();
  // Rolls back open write work, commits the read transaction, detaches.
  // The pools stay (their statements are re-prepared after the next attach).
  virtual void CloseDataBase();
  // Detaches unless the local file has vanished; forgets the name and the
  // password.
  void Close();

  bool Connected() const { return FDB.Connected(); }
  const std::string& DatabaseName() const { return FDB.DatabaseName(); }
  void SetDatabaseName(const std::string& name) { FDB.SetDatabaseName(name); }
  TDBParams& DBParams() { return FDBParams; }
  TConnection& DB() { return FDB; }

  // DBParams.ID, read once per Open.
  int32_t idDB();
  // Users.idUser of the signed-in user, read once per Open.
  int32_t UserID();
  void SetUserID(int32_t id) { FUserID = id; }
  // What the signed-in user may do here (TDatabase::Open loads them; back
  // to the defaults at every Open of this object).
  const TRights& Rights() const { return FRights; }
  TRights& Rights() { return FRights; }
  void SetidDB(int32_t id) { FidDB = id; }

  void SetOnCommitTransaction(std::function<void(TDB&)> fn) { FOnCommitTransaction = std::move(fn); }

  // --- reading (read transaction, started on first use, never committed here)
  TSQL& PrepareReadSQL(std::string_view sqlText);
  // Prepare and execute a statement without parameters; first row current.
  TSQL& ExecReadSQL(std::string_view sqlText);

  // Column 0 of the first row. Without a row: 0 (no parameter) or -1 (with
  // a parameter) for the integer readers, empty or 0 for the others.
  int32_t ReadFieldAsInteger(std::string_view sqlText);
  int32_t ReadFieldAsInteger(std::string_view sqlText, int64_t param);
  int64_t ReadFieldAsInt64(std::string_view sqlText);
  int64_t ReadFieldAsInt64(std::string_view sqlText, int64_t param);
  std::string ReadFieldAsString(std::string_view sqlText);
  std::string ReadFieldAsString(std::string_view sqlText, int64_t param);
  std::string ReadFieldAsUTF8String(std::string_view sqlText);
  TDateTime ReadFieldAsDateTime(std::string_view sqlText);
  TDateTime ReadFieldAsDateTime(std::string_view sqlText, int64_t param);

  // --- writing (idTR is 1 or 2)
  // Starts the transaction, first rolling back work left over from a failure.
  void StartTransaction(int idTR);
  // Starts the transaction as a snapshot: it reads the database as it was
  // at its start, and changing or deleting a row that another transaction
  // changed after that start fails with an update conflict
  // (IsUpdateConflict) instead of overwriting the other change. For a check
  // followed by writes that rely on it. Ends like any other (Commit,
  // Rollback).
  void StartSnapshotTransaction(int idTR);
  void CommitTransaction(int idTR);
  void RollbackTransaction(int idTR);
  bool InTransaction(int idTR);
  TSQL& PrepareWriteSQL(int idTR, std::string_view sqlText);
  // Runs sqlText; starts and commits the transaction itself unless
  // inTransaction says the caller did.
  TSQL& ExecWriteSQL(int idTR, std::string_view sqlText, bool inTransaction);
  TSQL& ExecWriteSQL(int idTR, std::string_view sqlText, int64_t param, bool inTransaction);
  // Runs sqlText once per value of the comma-separated list sqlParams,
  // binding the value to every parameter.
  void ExecSQLBatch(int idTR, std::string_view sqlText, std::string_view sqlParams, bool inTransaction);
  // Runs a script of statements separated by ";" (or the terminator SET TERM
  // chooses); an empty statement ends it. With noShowError a failing
  // statement is skipped instead of stopping the script.
  void ExecSQLStrings(int idTR, std::string_view script, bool inTransaction, bool noShowError);

  // --- content cipher
  // Keys both sides with password (UTF-8; enciphering uses its code-page
  // bytes) and algorithm; an empty password removes the ciphers.
  void SetPassword(const std::string& password, int cryptoAlg);
  // The read side's password (UTF-8) and algorithm.
  std::string Password() const;
  int CryptoAlg() const { return FReadCryptoAlg; }
  bool HasReadCipher() const { return FReadCrypto != nullptr; }
  bool HasWriteCipher() const { return FWriteCrypto != nullptr; }
  // Enciphers (write side) or deciphers (read side) one value in place.
  void EncodeBuffer(uint8_t* buffer, size_t size);
  void DecodeBuffer(uint8_t* buffer, size_t size);
  void EncodeBuffer(std::string& value) { EncodeBuffer(reinterpret_cast<uint8_t*>(value.data()), value.size()); }
  // Result columns / parameters (numbers 0..31) the row hooks leave alone.
  uint32_t& ReadNoCryptParams() { return FReadNoCryptParams; }
  uint32_t& WriteNoCryptParams() { return FWriteNoCryptParams; }

  // How long a read waits before its one retry after an I/O error of the
  // engine.
  static int IORetryDelayMs;

 protected:
  // Re-enciphering reads with one password and writes with another.
  friend class TContentRecrypter;

  // The write side alone, for re-enciphering under a new password.
  void SetWriteCipher(const std::string& ansiPassword, int cryptoAlg);
  const std::string& ReadPasswordBytes() const { return FReadPassword; }
  const std::string& WritePasswordBytes() const { return FWritePassword; }
  int WriteCryptoAlg() const { return FWriteCryptoAlg; }

 private:
  using TPool = std::vector<std::unique_ptr<TSQL>>;

  void AfterSQLRead(TSQL& sql) override;
  void BeforeSQLWrite(TSQL& sql) override;
  void AfterBufferRead(uint8_t* buffer, size_t size) override;
  void BeforeBufferWrite(uint8_t* buffer, size_t size) override;

  void EnsureReadPool();
  TTransaction& WriteTransaction(int idTR);
  TPool& WritePool(int idTR);
  void FreeReadPool();
  void FreeWritePool(int idTR);
  void UnprepareAll(bool serverGone);
  void UpdateHooks();

  TConnection FDB;
  TDBParams FDBParams;
  int32_t FidDB = 0;
  int32_t FUserID = 0;
  TRights FRights;

  std::unique_ptr<TTransaction> FReadTR;
  TPool FReadSQLs;
  std::array<std::unique_ptr<TTransaction>, 2> FWriteTR;
  std::array<TPool, 2> FWriteSQLs;

  std::string FReadPassword;   // code-page bytes
  std::string FWritePassword;  // code-page bytes
  int FReadCryptoAlg = 0;
  int FWriteCryptoAlg = 0;
  std::unique_ptr<TContentCipher> FReadCrypto;
  std::unique_ptr<TContentCipher> FWriteCrypto;
  uint32_t FReadNoCryptParams = 0;
  uint32_t FWriteNoCryptParams = 0;

  std::function<void(TDB&)> FOnCommitTransaction;
};

// The server part of a database name ("" for a local file): the text before
// the first colon when that colon is the third character or later. An
// absolute path of this platform is always local.
std::string ExtractDBServer(std::string_view path);
// The file part: the text after that colon, or the whole name.
std::string ExtractDBFile(std::string_view path);
// The name to attach with. Network drives have no letters here, so a file
// name is used as it is.
std::string MakeDBPath(std::string_view fileName);

}  // namespace qelm
