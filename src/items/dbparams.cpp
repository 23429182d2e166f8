/*
 * Keeps named per-user parameters in Param2View. A value's first 100 bytes go to Text and the rest
 * to the Text2 blob; GetDBParam joins the two back. SetDBParam runs in its own write transaction 1
 * and deletes the row for an empty value.
 */
#include "items/dbparams.h"

#include "base/ansi.h"
#include "base/errors.h"
#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {
namespace {

// The limit counts the name's ANSI bytes, not its characters.
constexpr size_t kParamNameLength = 20;
constexpr size_t kTextBytes = 100;

// Inserts and updates are enciphered by the write hook; a select or delete
// compares the stored (enciphered) name, so the name is enciphered here.
std::string ComparableName(TDB& db, const std::string& name) {
  std::string bytes = ToAnsi(name);
  if (db.HasReadCipher() && db.HasWriteCipher()) db.EncodeBuffer(bytes);
  return bytes;
}

void CheckName(const std::string& name) {
  // Only writes check the name; GetDBParam looks up any name as given.
  if (name.empty() || ToAnsi(name).size() > kParamNameLength)
    throw EQELMError("Database parameter names have 1 to 20 characters: \"" + name + "\"");
}

}  // namespace

std::string GetDBParam(TDB& db, const std::string& name) {
  TSQL& sql = db.PrepareReadSQL("select Text,Text2 from Param2View where Name=:P0");
  sql.Params(0).SetBytes(ComparableName(db, name));
  sql.ExecQuery();
  std::string value;
  // Example: a 250-byte value is stored as 100 bytes in Text and 150 in Text2, and comes back as
  // their concatenation.
  if (!sql.Eof()) value = sql.Fields(0).AsBytes() + sql.Fields(1).AsBlob();
  sql.Close();
  return value;
}

void SetDBParam(TDB& db, const std::string& name, const std::string& value) {
  CheckName(name);
  db.StartTransaction(1);
  if (value.empty()) {
    TSQL& del = db.PrepareWriteSQL(1, "delete from Param2View where Name=:P0");
    del.Params(0).SetBytes(ComparableName(db, name));
    del.ExecQuery();
  } else {
    // The split counts bytes, so a multibyte UTF-8 character may straddle the two columns; joining
    // them restores it.
    std::string head = value.substr(0, kTextBytes);
    std::string tail = value.size() > kTextBytes ? value.substr(kTextBytes) : std::string();
    auto bind = [&](TSQL& q) {
      q.Params(0).SetBytes(head);
      q.Params(1).SetBlob(tail);
      q.Params(2).SetString(name);
    };
    UpdateOrInsert(db, "update Param2View set Text=:P0,Text2=:P1 where Name=:P2",
                   "insert into Param2View (Text,Text2,Name) values(:P0,:P1,:P2)", bind);
  }
  db.CommitTransaction(1);
}

}  // namespace qelm
