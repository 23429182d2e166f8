/*
 * Wraps one Firebird statement on a connection and a transaction. SetSQL stores the text and drops
 * any prepared statement. ParseParams runs on demand from Params or Prepare and turns each :name
 * into a "?" marker tied to one parameter per distinct name. Prepare compiles the text, checks the
 * marker count and lays out the output columns in FOutBuffer. ExecQuery builds the input, lets the
 * write hooks see inserts and updates, then opens a cursor and fetches the first row of a select,
 * or executes anything else. Every delivered row passes the read hooks, and Fields and
 * TextColumnBytes read that same buffer.
 */
#include "db/sql.h"

#include <cmath>
#include <cstring>

#include "base/ansi.h"
#include "base/errors.h"
#include "db/fault.h"
#include "db/fbinternal.h"
#include "db/sqlconvert.h"

namespace qelm {
using namespace sqlconv;
namespace {

using Firebird::ThrowStatusWrapper;

// A parameter name after its first character; ":P$1" is one name, and any other character ends it.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Any code not listed becomes Unknown, which ExecQuery runs through execute like a non-select.
TStatementType MapType(unsigned type) {
  switch (type) {
    case isc_info_sql_stmt_select: return TStatementType::Select;
    case isc_info_sql_stmt_insert: return TStatementType::Insert;
    case isc_info_sql_stmt_update: return TStatementType::Update;
    case isc_info_sql_stmt_delete: return TStatementType::Delete;
    case isc_info_sql_stmt_ddl: return TStatementType::DDL;
    case isc_info_sql_stmt_get_segment: return TStatementType::GetSegment;
    case isc_info_sql_stmt_put_segment: return TStatementType::PutSegment;
    case isc_info_sql_stmt_exec_procedure: return TStatementType::ExecProcedure;
    case isc_info_sql_stmt_start_trans: return TStatementType::StartTransaction;
    case isc_info_sql_stmt_commit: return TStatementType::Commit;
    case isc_info_sql_stmt_rollback: return TStatementType::Rollback;
    case isc_info_sql_stmt_select_for_upd: return TStatementType::SelectForUpdate;
    case isc_info_sql_stmt_set_generator: return TStatementType::SetGenerator;
    case isc_info_sql_stmt_savepoint: return TStatementType::SavePoint;
    default: return TStatementType::Unknown;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TSQL

TSQL::TSQL(TConnection& connection, TTransaction& transaction)
    : FConnection(connection), FTransaction(transaction) {}

// When the connection is gone, the handles are dropped without calling the server.
TSQL::~TSQL() { Unprepare(!FConnection.Connected()); }

void TSQL::SetSQL(std::string_view text) {
  // Setting the same text again keeps both the prepared statement and the parameter values already
  // set.
  if (text == FSQL && FStatement) return;
  Unprepare(!FConnection.Connected());
  FSQL.assign(text.data(), text.size());
  FTrimmed = Trim(FSQL);
  // The marker sits inside a comment, so the server ignores it wherever it appears in the text.
  FNoCrypt = FSQL.find("/*$NoCr*/") != std::string::npos;
  FParams.clear();
  FParamNames.clear();
  FMarkers.clear();
  FParsed = false;
}

// Switching the check changes the text sent to the server, so the statement must be parsed and
// prepared again.
void TSQL::SetParamCheck(bool on) {
  if (on == FParamCheck) return;
  Unprepare(!FConnection.Connected());
  FParamCheck = on;
  FParsed = false;
}

// Replaces every ":name" outside strings, quoted names and comments by "?",
// remembering the names; equal names share one parameter.
void TSQL::ParseParams() {
  FParamNames.clear();
  std::vector<int> markerParams;
  // Without the check the text goes out unchanged and no names are known, so Params(i) throws for
  // any i.
  if (!FParamCheck) {
    FPreparedText = FSQL;
  } else {
    std::string out;
    out.reserve(FSQL.size());
    const std::string& s = FSQL;
    size_t i = 0, n = s.size();
    while (i < n) {
      char c = s[i];
      // A doubled quote stays inside the string, so in 'it''s :x' the ":x" is no parameter; an
      // unclosed string runs to the end of the text.
      if (c == '\'' || c == '"') {
        size_t j = i + 1;
        while (j < n) {
          if (s[j] == c) {
            if (j + 1 < n && s[j + 1] == c) {
              j += 2;
              continue;
            }
            break;
          }
          ++j;
        }
        size_t end = std::min(j + 1, n);
        out.append(s, i, end - i);
        i = end;
      } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        size_t j = s.find('\n', i);
        if (j == std::string::npos) j = n;
        out.append(s, i, j - i);
        i = j;
      } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        size_t j = s.find("*/", i + 2);
        j = j == std::string::npos ? n : j + 2;
        out.append(s, i, j - i);
        i = j;
      } else if (c == ':' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
        size_t j = i + 1;
        while (j < n && IsNameChar(s[j])) ++j;
        // Names are upper-cased, so in "a=:P0 or b=:p0" both markers share parameter 0.
        std::string name = Upper(std::string_view(s).substr(i + 1, j - i - 1));
        int index = -1;
        for (size_t k = 0; k < FParamNames.size(); ++k)
          if (FParamNames[k] == name) index = static_cast<int>(k);
        if (index < 0) {
          index = static_cast<int>(FParamNames.size());
          FParamNames.push_back(name);
        }
        markerParams.push_back(index);
        out += '?';
        i = j;
      } else {
        out += c;
        ++i;
      }
    }
    FPreparedText = std::move(out);
  }
  FParsed = true;
  // FParams has one entry per distinct name, while FMarkers has one entry per "?" in text order,
  // each holding its parameter index.
  FParams.assign(FParamNames.size(), TSQLParam{});
  FMarkers.assign(markerParams.size(), TMarker{});
  for (size_t k = 0; k < markerParams.size(); ++k) FMarkers[k].Param = markerParams[k];
}

void TSQL::Prepare() {
  // A statement that is already prepared is kept; only Unprepare, SetSQL or SetParamCheck discard
  // it.
  if (FStatement) return;
  TFaultInjection::Point(fkPrepare);
  if (!FConnection.Connected()) throw EDatabaseError("The database is not open.");
  if (!FTransaction.Active()) throw EDatabaseError("The transaction is not active.");
  if (!FParsed) ParseParams();
  FbCall([&](ThrowStatusWrapper* st) {
    // Every object is owned from the moment it exists: a description call
    // that fails halfway leaves nothing behind.
    TFbRef<Firebird::IStatement> stmt(FConnection.Attachment()->prepare(
        st, FTransaction.Handle(), 0, FPreparedText.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    FType = MapType(stmt->getType(st));
    {
      TFbRef<Firebird::IMessageMetadata> in(stmt->getInputMetadata(st));
      TFaultInjection::Point(fkMetadata);
      unsigned inCount = in->getCount(st);
      // This catches, for example, a "?" written into a text parsed with the check off, which
      // leaves no markers at all.
      if (inCount != FMarkers.size())
        throw EDatabaseError("The statement has " + std::to_string(inCount) + " parameters but " +
                             std::to_string(FMarkers.size()) + " were named.");
      for (unsigned i = 0; i < inCount; ++i) {
        TColumn& d = FMarkers[i].Declared;
        // The low bit of a Firebird type code marks a nullable column, so it is cleared to keep
        // the base type.
        d.Type = static_cast<int>(in->getType(st, i) & ~1u);
        d.SubType = in->getSubType(st, i);
        d.CharSet = static_cast<int>(in->getCharSet(st, i));
        d.Scale = in->getScale(st, i);
        d.Length = in->getLength(st, i);
      }
    }
    TFbRef<Firebird::IMessageMetadata> out(stmt->getOutputMetadata(st));
    TFaultInjection::Point(fkMetadata);
    unsigned outCount = out->getCount(st);
    std::vector<TColumn> fields(outCount);
    for (unsigned i = 0; i < outCount; ++i) {
      TColumn& c = fields[i];
      c.Type = static_cast<int>(out->getType(st, i) & ~1u);
      c.SubType = out->getSubType(st, i);
      c.CharSet = static_cast<int>(out->getCharSet(st, i));
      c.Scale = out->getScale(st, i);
      c.Length = out->getLength(st, i);
      c.Offset = out->getOffset(st, i);
      c.NullOffset = out->getNullOffset(st, i);
      c.Name = out->getAlias(st, i);
    }
    FFields = std::move(fields);
    // A statement with no output columns keeps no buffer, and ExecQuery then passes no output
    // metadata.
    if (outCount > 0) {
      FOutBuffer.assign(out->getMessageLength(st), 0);
      FOutMeta = std::move(out);
    } else {
      FOutBuffer.clear();
    }
    // FStatement is set last: if anything above throws, it stays empty and the next call prepares
    // again.
    FStatement = std::move(stmt);
  });
  FInMetaValid = false;
}

// The cursor is closed before the statement is freed.
void TSQL::Unprepare(bool serverGone) {
  if (FResultSet) {
    if (serverGone) {
      FResultSet.Reset();
    } else {
      try {
        FbCall([&](ThrowStatusWrapper* st) { FResultSet->close(st); });
        // A successful close disposes of the handle itself, so the reference is only dismissed;
        // after a failed close, the reference is dropped.
        FResultSet.Dismissed();
      } catch (...) {
        FResultSet.Reset();
      }
    }
  }
  if (FStatement) {
    if (serverGone) {
      FStatement.Reset();
    } else {
      try {
        FbCall([&](ThrowStatusWrapper* st) { FStatement->free(st); });
        FStatement.Dismissed();
      } catch (...) {
        FStatement.Reset();
      }
    }
  }
  FOutMeta.Reset();
  FInMetaValid = false;
  FEof = true;
  FSingletonRow = false;
}

TSQLParam& TSQL::Params(int index) {
  if (!FParsed) ParseParams();
  if (index < 0 || index >= static_cast<int>(FParams.size()))
    throw EDatabaseError("Parameter " + std::to_string(index) + " is out of range for: " + FTrimmed);
  return FParams[index];
}

int TSQL::ParamSQLType(int index) const {
  for (const TMarker& m : FMarkers)
    if (m.Param == index) return m.Declared.Type;
  return 0;
}

// Every parameter becomes NULL, and the count stays the same.
void TSQL::ClearParams() {
  for (TSQLParam& p : FParams) p.SetNull();
}

void TSQL::ExecQuery() {
  TFaultInjection::Point(fkExecute);
  Prepare();
  // An open cursor from an earlier run is closed first, so the statement can be run again straight
  // away.
  if (FResultSet) Close();
  FSingletonRow = false;
  FEof = true;
  FRowsAffected = 0;

  // COMMIT and ROLLBACK go through the TTransaction object, so its own state stays in step with
  // the engine.
  if (FType == TStatementType::Commit) {
    FTransaction.Commit();
    return;
  }
  if (FType == TStatementType::Rollback) {
    FTransaction.Rollback();
    return;
  }
  if (!FTransaction.Active()) throw EDatabaseError("The transaction is not active.");

  if (!FMarkers.empty()) BuildInput();
  // The write hooks run after the input is built and before execution, and only for inserts and
  // updates with markers; literal values in the text pass without the hooks.
  if ((FType == TStatementType::Insert || FType == TStatementType::Update) && !FMarkers.empty())
    if (TDataHooks* hooks = FConnection.WriteHooks()) hooks->BeforeSQLWrite(*this);

  Firebird::IMessageMetadata* inMeta = FMarkers.empty() ? nullptr : FInMeta.Get();
  void* inBuf = FMarkers.empty() ? nullptr : FInBuffer.data();
  if (FType == TStatementType::Select || FType == TStatementType::SelectForUpdate) {
    FbCall([&](ThrowStatusWrapper* st) {
      // The first row is fetched at once, so Eof already tells an empty result right after
      // ExecQuery.
      FResultSet.Reset(FStatement->openCursor(st, FTransaction.Handle(), inMeta, inBuf, FOutMeta.Get(), 0));
    });
    FEof = false;
    try {
      Fetch();
    } catch (...) {
      // A first row that cannot be delivered leaves no cursor behind: the
      // statement is free again in its pool and shows no row.
      Close();
      throw;
    }
    return;
  }
  FbCall([&](ThrowStatusWrapper* st) {
    FStatement->execute(st, FTransaction.Handle(), inMeta, inBuf, FOutMeta.Get(),
                        FOutMeta ? FOutBuffer.data() : nullptr);
  });
  // Asking the engine costs a round trip; only callers that look pay it.
  FRowsAffected = -1;
  if (FOutMeta) {
    // A statement that has output but no cursor delivers exactly one row into the buffer, and Next
    // then ends it.
    FSingletonRow = true;
    FEof = false;
    AfterRow();
  }
}

int64_t TSQL::RowsAffected() {
  if (FRowsAffected < 0) {
    FRowsAffected = 0;
    // Counts are asked for only for these statement types; any other type reports 0, and the
    // answer is cached until the next run.
    if (FStatement && (FType == TStatementType::Insert || FType == TStatementType::Update ||
                       FType == TStatementType::Delete || FType == TStatementType::ExecProcedure))
      FRowsAffected = static_cast<int64_t>(
          FbCall([&](ThrowStatusWrapper* st) { return FStatement->getAffectedRecords(st); }));
  }
  return FRowsAffected;
}

void TSQL::AfterRow() {
  if (TDataHooks* hooks = FConnection.ReadHooks()) hooks->AfterSQLRead(*this);
}

void TSQL::Fetch() {
  int rc = FbCall([&](ThrowStatusWrapper* st) { return FResultSet->fetchNext(st, FOutBuffer.data()); });
  // Any result other than a row means the end of the data.
  if (rc == Firebird::IStatus::RESULT_OK) {
    AfterRow();
  } else {
    FEof = true;
  }
}

void TSQL::Next() {
  // After the end, Next does nothing, so callers may call it again safely.
  if (FEof) return;
  if (FResultSet) {
    Fetch();
  } else {
    FEof = true;
  }
}

// Only the cursor closes; the statement stays prepared. A close that fails drops the reference and
// still reports the end.
void TSQL::Close() {
  if (FResultSet) {
    try {
      FbCall([&](ThrowStatusWrapper* st) { FResultSet->close(st); });
      FResultSet.Dismissed();
    } catch (...) {
      FResultSet.Reset();
    }
  }
  FEof = true;
  FSingletonRow = false;
}

const TSQL::TColumn& TSQL::Column(int index) const {
  if (index < 0 || index >= static_cast<int>(FFields.size()))
    throw EDatabaseError("Column " + std::to_string(index) + " is out of range for: " + FTrimmed);
  return FFields[index];
}

TSQLField TSQL::Fields(int index) {
  // The index is checked first, so an index out of range throws here and not when the value is
  // read.
  Column(index);
  return TSQLField(*this, index);
}

// Names are compared without regard to case against each alias, the first match wins, and -1 means
// no match.
int TSQL::FieldIndex(std::string_view name) const {
  std::string want = Upper(name);
  for (size_t i = 0; i < FFields.size(); ++i)
    if (Upper(FFields[i].Name) == want) return static_cast<int>(i);
  return -1;
}

TSQLField TSQL::FieldByName(std::string_view name) {
  int i = FieldIndex(name);
  if (i < 0) throw EDatabaseError("Column \"" + std::string(name) + "\" is not in: " + FTrimmed);
  return TSQLField(*this, i);
}

// The result points into FOutBuffer, and the next fetch overwrites it. The function returns false
// for NULL and for types other than CHAR and VARCHAR.
bool TSQL::TextColumnBytes(int index, uint8_t*& data, size_t& size) {
  const TColumn& c = Column(index);
  if (*reinterpret_cast<const int16_t*>(FOutBuffer.data() + c.NullOffset) != 0) return false;
  uint8_t* p = FOutBuffer.data() + c.Offset;
  if (c.Type == kSQLText) {
    data = p;
    // A CHAR value comes back at its full declared byte length, padding included.
    size = c.Length;
    return true;
  }
  if (c.Type == kSQLVarying) {
    data = p + 2;
    // A VARCHAR value starts with a two-byte length read low byte first, so 0x05 0x00 gives the 5
    // bytes that follow.
    size = static_cast<size_t>(p[0] | (p[1] << 8));
    return true;
  }
  return false;
}

}  // namespace qelm
