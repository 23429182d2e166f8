#pragma once
// Databases built from the program's own schema script, and a fingerprint of
// a schema that two databases can be compared by.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/dbfixture.h"
#include "db/resources.h"
#include "db/tdb.h"

namespace qelm::test {

inline std::string SchemaScript(const std::string& name) {
  auto text = FindResource(name + ".sql");
  if (!text) throw std::runtime_error("no script " + name);
  return std::string(*text);
}

// A new database at schema version 192, made as CreateDatabase makes one:
// the creation script inside transaction 1.
inline std::unique_ptr<TDB> NewSchemaDB(const std::string& file) {
  auto db = NewEmbeddedDB(file);
  db->StartTransaction(1);
  db->ExecSQLStrings(1, SchemaScript("NewDBScript"), true, false);
  db->CommitTransaction(1);
  return db;
}

// A second attachment to the same file under another user name (the
// embedded engine takes the name and does not check a password).
inline std::unique_ptr<TDB> AttachAs(const std::string& file, const std::string& user) {
  auto db = std::make_unique<TDB>();
  db->DBParams().SetValue("User_Name", user);
  db->DBParams().SetValue("Password", "x");
  db->Open(file);
  return db;
}

// Every row of a select, columns joined by "|", rows by new lines.
inline std::string AllRows(TDB& db, const std::string& sql) {
  std::string out;
  TSQL& q = db.ExecReadSQL(sql);
  while (!q.Eof()) {
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i) out += '|';
      out += q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString();
    }
    out += '\n';
    q.Next();
  }
  q.Close();
  return out;
}

// The user-defined part of the schema: columns with types and positions,
// keys, indexes, sources of views, procedures and triggers, grants,
// generators, exceptions and domains.
inline std::string SchemaFingerprint(TDB& db) {
  const char* queries[] = {
      "select RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, "
      // Columns without a domain get a generated one whose number says nothing.
      "case when RF.RDB$FIELD_SOURCE starting 'RDB$' then '' else RF.RDB$FIELD_SOURCE end, RF.RDB$NULL_FLAG, "
      "F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_SUB_TYPE, RF.RDB$DEFAULT_SOURCE from RDB$RELATION_FIELDS RF "
      "join RDB$FIELDS F on F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE where coalesce(RF.RDB$SYSTEM_FLAG,0)=0 "
      "order by RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION",
      "select RDB$INDEX_NAME, RDB$RELATION_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_INACTIVE from RDB$INDICES "
      "where coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1",
      "select RDB$INDEX_NAME, RDB$FIELD_NAME, RDB$FIELD_POSITION from RDB$INDEX_SEGMENTS "
      "where RDB$INDEX_NAME not starting 'RDB$' order by 1, 3",
      "select RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$RELATION_NAME, RDB$INDEX_NAME from "
      "RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_TYPE in ('PRIMARY KEY','UNIQUE') order by 1",
      "select RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_INACTIVE, "
      "RDB$TRIGGER_SOURCE from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1",
      "select RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG,0)=0 "
      "order by 1",
      "select RDB$RELATION_NAME, RDB$VIEW_SOURCE from RDB$RELATIONS where RDB$VIEW_BLR is not null "
      "and coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1",
      "select RDB$USER, RDB$PRIVILEGE, RDB$RELATION_NAME, RDB$OBJECT_TYPE, RDB$USER_TYPE, RDB$FIELD_NAME "
      "from RDB$USER_PRIVILEGES where RDB$USER<>'SYSDBA' order by 1, 2, 3, 4, 5",
      "select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1",
      "select RDB$EXCEPTION_NAME, RDB$MESSAGE from RDB$EXCEPTIONS order by 1",
      "select RDB$FIELD_NAME, RDB$FIELD_TYPE, RDB$NULL_FLAG, RDB$DEFAULT_SOURCE from RDB$FIELDS "
      "where coalesce(RDB$SYSTEM_FLAG,0)=0 and RDB$FIELD_NAME not starting 'RDB$' order by 1",
  };
  std::string out;
  for (const char* q : queries) out += AllRows(db, q) + "--\n";
  return out;
}

}  // namespace qelm::test
