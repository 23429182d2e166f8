#pragma once
// TSQL: one DSQL statement on one connection and transaction, with
// positional parameters (":P0", ":P1", ... in order of first appearance) and
// the current row's columns addressed by position.
//
// Text is UTF-8 in memory and crosses the connection in the 8-bit code page
// (base/ansi.h): SetString/AsString convert, SetBytes/AsBytes pass the bytes
// as they are (for columns that hold UTF-8 or binary text).
//
// Statements belong to their pool in TDB; callers never free them. One
// thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "db/fbref.h"

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace qelm {

class TConnection;
class TTransaction;
class TSQL;

enum class TStatementType {
  Unknown,
  Select,
  Insert,
  Update,
  Delete,
  DDL,
  GetSegment,
  PutSegment,
  ExecProcedure,
  StartTransaction,
  Commit,
  Rollback,
  SelectForUpdate,
  SetGenerator,
  SavePoint
};

// Firebird's type codes, without the null bit.
enum TSQLTypeCode : int {
  kSQLText = 452,
  kSQLVarying = 448,
  kSQLShort = 500,
  kSQLLong = 496,
  kSQLFloat = 482,
  kSQLDouble = 480,
  kSQLTimestamp = 510,
  kSQLBlob = 520,
  kSQLTime = 560,
  kSQLDate = 570,
  kSQLInt64 = 580,
  kSQLBoolean = 32764,
  kSQLNull = 32766
};

// The value bound to one parameter.
class TSQLParam {
 public:
  enum class TKind : uint8_t { Null, Text, Int64, Double, DateTime, Blob };

  void SetString(std::string_view utf8);      // converted to the code page
  void SetBytes(std::string_view raw);        // stored as given
  void SetUTF8String(std::string_view utf8) { SetBytes(utf8); }
  void SetInteger(int32_t value) { SetInt64(value); }
  void SetInt64(int64_t value);
  void SetDouble(double value);
  void SetDateTime(TDateTime value);
  void SetBoolean(bool value) { SetInt64(value ? 1 : 0); }
  // A blob value (raw bytes); an empty one is stored as NULL.
  void SetBlob(std::string_view raw);
  void SetNull();

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TKind::Null; }
  // The bytes of a Text or Blob value (in the code page for text).
  const std::string& Bytes() const { return FText; }
  int64_t Int64Value() const { return FInt; }
  double DoubleValue() const { return FDouble; }

 private:
  TKind FKind = TKind::Null;
  std::string FText;
  int64_t FInt = 0;
  double FDouble = 0;
};

// A view of one column of the current row. Valid until the statement moves.
class TSQLField {
 public:
  TSQLField(TSQL& sql, int index) : FSQL(sql), FIndex(index) {}

  bool IsNull() const;
  // Text columns: converted from the code page (UTF-8 and UNICODE_FSS
  // columns are taken as they are); blobs: their content, converted the same
  // way; numbers and dates: formatted.
  std::string AsString() const;
  // The bytes as stored (text columns without their padding rule applied,
  // blobs whole).
  std::string AsBytes() const;
  std::string AsUTF8String() const { return AsBytes(); }
  int32_t AsInteger() const { return static_cast<int32_t>(AsInt64()); }
  int64_t AsInt64() const;
  double AsDouble() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const { return AsInt64() != 0; }
  // A blob column's bytes (through the blob read hook).
  std::string AsBlob() const;

  int SQLType() const;
  int SubType() const;
  int CharSet() const;
  unsigned Size() const;  // declared byte length
  int Scale() const;
  std::string Name() const;  // the alias

 private:
  TSQL& FSQL;
  int FIndex;
};

class TSQL {
 public:
  TSQL(TConnection& connection, TTransaction& transaction);
  ~TSQL();
  TSQL(const TSQL&) = delete;
  TSQL& operator=(const TSQL&) = delete;

  const std::string& SQL() const { return FSQL; }
  // The text with surrounding white space removed (what pools compare).
  const std::string& TrimmedSQL() const { return FTrimmed; }
  // A new text drops the prepared state and the bound values.
  void SetSQL(std::string_view text);

  // When off, ":" names are left in the text (scripts with PSQL bodies).
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool on);

  void Prepare();
  bool Prepared() const { return static_cast<bool>(FStatement); }
  // Releases the server statement; the text stays. Safe on a dead connection
  // when serverGone is true (handles are dropped without a server call).
  void Unprepare(bool serverGone = false);
  TStatementType StatementType() const { return FType; }

  int ParamCount() const { return static_cast<int>(FParams.size()); }
  TSQLParam& Params(int index);
  // The declared type of parameter index (its first occurrence).
  int ParamSQLType(int index) const;
  void ClearParams();

  // Runs the statement. A select opens its cursor and fetches the first row.
  void ExecQuery();
  void Next();
  void Close();
  bool Eof() const { return FEof; }
  // A cursor is pending (ExecQuery of a select without Close).
  bool Open() const { return static_cast<bool>(FResultSet); }
  // Rows the last insert, update or delete touched.
  int64_t RowsAffected();

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TSQLField Fields(int index);
  int FieldIndex(std::string_view name) const;  // -1 when absent (case-insensitive)
  TSQLField FieldByName(std::string_view name);

  // For the data hooks: every text-bound parameter occurrence in the input
  // message about to be sent, with its parameter number. A value for a CHAR
  // parameter is first padded with blanks to the declared length.
  template <typename Fn>
  void ForEachTextParam(Fn&& fn);
  // For the data hooks: the bytes of a non-null text column in the current row
  // (the whole declared length for CHAR, the used length for VARCHAR).
  bool TextColumnBytes(int index, uint8_t*& data, size_t& size);

  // The text holds "/*$NoCr*/": the content cipher leaves it alone.
  bool NoCrypt() const { return FNoCrypt; }

  TConnection& Connection() const { return FConnection; }
  TTransaction& Transaction() const { return FTransaction; }

 private:
  friend class TSQLField;
  struct TColumn {
    int Type = 0;
    int SubType = 0;
    int CharSet = 0;
    int Scale = 0;
    unsigned Length = 0;
    unsigned Offset = 0;
    unsigned NullOffset = 0;
    std::string Name;
  };
  struct TMarker {
    int Param = 0;         // which parameter fills this '?'
    TColumn Declared;      // what the server expects there
    TColumn Bound;         // what we send (offsets into FInBuffer)
    bool TextBound = false;
  };

  void ParseParams();
  void BuildInput();
  void Fetch();
  void AfterRow();
  const TColumn& Column(int index) const;
  const uint8_t* ColumnData(int index) const { return FOutBuffer.data() + FFields[index].Offset; }

  TConnection& FConnection;
  TTransaction& FTransaction;
  std::string FSQL;
  std::string FTrimmed;
  std::string FPreparedText;
  bool FParamCheck = true;
  bool FParsed = false;
  bool FNoCrypt = false;

  TFbRef<Firebird::IStatement> FStatement;
  TFbRef<Firebird::IResultSet> FResultSet;
  TFbRef<Firebird::IMessageMetadata> FOutMeta;
  TFbRef<Firebird::IMessageMetadata> FInMeta;  // the one we built
  TStatementType FType = TStatementType::Unknown;

  std::vector<std::string> FParamNames;
  std::vector<TSQLParam> FParams;
  std::vector<TMarker> FMarkers;
  std::vector<uint8_t> FInBuffer;
  bool FInMetaValid = false;

  std::vector<TColumn> FFields;
  std::vector<uint8_t> FOutBuffer;
  bool FEof = true;
  bool FSingletonRow = false;  // an execute that returned one row
  int64_t FRowsAffected = 0;
};

template <typename Fn>
void TSQL::ForEachTextParam(Fn&& fn) {
  for (TMarker& m : FMarkers) {
    if (!m.TextBound) continue;
    uint8_t* base = FInBuffer.data() + m.Bound.Offset;
    if (*reinterpret_cast<int16_t*>(FInBuffer.data() + m.Bound.NullOffset) != 0) continue;
    uint16_t len = static_cast<uint16_t>(base[0] | (base[1] << 8));
    // A CHAR column is read back, and deciphered, over its whole declared
    // length. Its value must therefore be enciphered with the blanks the
    // server would pad it with, or the padding would come back as garbage.
    if (m.Declared.Type == kSQLText && len < m.Declared.Length && m.Declared.Length <= m.Bound.Length) {
      for (unsigned k = len; k < m.Declared.Length; ++k) base[2 + k] = ' ';
      len = static_cast<uint16_t>(m.Declared.Length);
      base[0] = static_cast<uint8_t>(len & 0xFF);
      base[1] = static_cast<uint8_t>(len >> 8);
    }
    fn(m.Param, base + 2, static_cast<size_t>(len));
  }
}

}  // namespace qelm
