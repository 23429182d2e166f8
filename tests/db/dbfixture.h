#pragma once
// Throwaway databases for the statement-layer tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/tdb.h"
#include "support/testenv.h"

namespace qelm::test {

// A new empty database file, attached through the embedded engine as SYSDBA.
inline std::unique_ptr<TDB> NewEmbeddedDB(const std::string& file) {
  auto db = std::make_unique<TDB>();
  db->DBParams().SetValue("User_Name", "SYSDBA");
  db->DBParams().SetValue("Password", "x");
  db->SetDatabaseName(file);
  db->DB().Create("SYSDBA", "x", 4096);
  return db;
}

// A second attachment to an existing database file, as SYSDBA, without a
// content password (it sees the stored bytes).
inline std::unique_ptr<TDB> OpenEmbeddedDB(const std::string& file) {
  auto db = std::make_unique<TDB>();
  db->DBParams().SetValue("User_Name", "SYSDBA");
  db->DBParams().SetValue("Password", "x");
  db->Open(file);
  return db;
}

// A database holding table T (ID BIGINT, NAME VARCHAR(200), STAMP TIMESTAMP,
// DATA BLOB) with rows 1..rows named "row<id>".
inline std::unique_ptr<TDB> NewDBWithRows(const std::string& file, int rows) {
  auto db = NewEmbeddedDB(file);
  db->ExecSQLStrings(1,
                     "create table T (ID BIGINT NOT NULL PRIMARY KEY, NAME VARCHAR(200), STAMP TIMESTAMP, "
                     "DATA BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE 1)",
                     false, false);
  db->StartTransaction(1);
  for (int i = 1; i <= rows; ++i) {
    TSQL& q = db->PrepareWriteSQL(1, "insert into T (ID,NAME) values(:P0,:P1)");
    q.Params(0).SetInt64(i);
    q.Params(1).SetString("row" + std::to_string(i));
    q.ExecQuery();
  }
  db->CommitTransaction(1);
  return db;
}

}  // namespace qelm::test
