#pragma once
// Re-enciphering a whole database under a new content password (or none).
//
// Every content column is read through the read side of the TDB (deciphered
// with the old password) and written back through the write side
// (enciphered with the new one), all inside one transaction 1. The password
// check value in DBParams changes in the same transaction, so the database
// holds either the old password and old bytes or the new password and new
// bytes, never a mixture.
//
// Reports progress through the progress procedures (env/status.h) and stops
// when the user presses Cancel. Main thread of the TDB's owner; the TDB must
// be attached and must not be in the middle of a transaction 1.
#include <string>
#include <vector>

namespace qelm {

class TDB;

// One table whose columns hold enciphered content. Each part is a comma list
// of column names; Filter is a condition ("" for every row).
struct TRecryptTable {
  const char* Table;
  const char* KeyColumns;
  const char* Columns;
  const char* Filter;
};

// The content columns of the database, in the order they are rewritten.
const std::vector<TRecryptTable>& RecryptTables();

// The triggers that stamp rows as changed on every update (resource
// "UpdateTrigers.sql"). A re-encryption is no change of the items, so they
// are switched off while it runs.
std::vector<std::string> UpdateTriggerNames();

class TContentRecrypter {
 public:
  explicit TContentRecrypter(TDB& db);

  // For databases made of a part of the schema (tests, tools): the tables
  // to rewrite and the triggers to switch off.
  void SetTables(std::vector<TRecryptTable> tables) { FTables = std::move(tables); }
  void SetUpdateTriggers(std::vector<std::string> names) { FTriggers = std::move(names); }

  // Re-enciphers every table with newPassword (UTF-8; empty removes the
  // password) and the cipher newCryptoAlg, then stores the new check value
  // and algorithm in DBParams and keys both sides of the TDB with the new
  // password.
  //
  // Returns false when the user pressed Cancel: everything is rolled back
  // and the old password stays in force. On an error the same happens and
  // the error propagates. Throws EQELMError before changing anything when
  // the new password holds a character the 8-bit code page cannot represent
  // (such a password could never be typed back in).
  [[nodiscard]] bool ChangePassword(const std::string& newPassword, int newCryptoAlg);

  // Rewrites the content columns of one table inside the caller's
  // transaction 1, reading with the read side and writing with the write
  // side. False when the user pressed Cancel (the rows done so far stay in
  // the transaction).
  [[nodiscard]] bool RecryptTable(const TRecryptTable& table);

  // Switches the update triggers, and the history triggers the database
  // has, on or off, in one transaction 1 of their own.
  void SetUpdateTriggersActive(bool active);

 private:
  // The statements of SetUpdateTriggersActive inside the caller's
  // transaction 1; they take effect when it commits.
  void AlterUpdateTriggers(bool active);

  TDB& FDB;
  std::vector<TRecryptTable> FTables;
  std::vector<std::string> FTriggers;
};

}  // namespace qelm
