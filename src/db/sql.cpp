#include "db/sql.h"

#include <cmath>
#include <cstring>

#include "base/ansi.h"
#include "base/errors.h"
#include "db/fault.h"
#include "db/fbinternal.h"

namespace qelm {
namespace {

using Firebird::ThrowStatusWrapper;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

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

unsigned FixedLength(int type) {
  switch (type) {
    case kSQLShort: return 2;
    case kSQLLong: return 4;
    case kSQLInt64: return 8;
    case kSQLFloat: return 4;
    case kSQLDouble: return 8;
    case kSQLTimestamp: return 8;
    case kSQLDate: return 4;
    case kSQLTime: return 4;
    case kSQLBlob: return 8;
    case kSQLBoolean: return 1;
    default: return 0;
  }
}

bool IsTextType(int type) { return type == kSQLText || type == kSQLVarying; }
bool IsUtf8CharSet(int charSet) { return charSet == 3 || charSet == 4; }  // UNICODE_FSS, UTF8

constexpr int64_t kTimeUnitsPerDay = 864000000;  // 1/10000 s

// TDateTime <-> ISC_TIMESTAMP. Before 1899-12-30 a TDateTime counts the days
// backwards but the time of day forwards, so the fraction is taken unsigned.
void ToTimestamp(TDateTime value, ISC_DATE& date, ISC_TIME& time) {
  double whole = std::trunc(value);
  int64_t units = std::llround(std::fabs(value - whole) * kTimeUnitsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  if (units >= kTimeUnitsPerDay) {
    units -= kTimeUnitsPerDay;
    days += value >= 0 ? 1 : -1;
  }
  date = static_cast<ISC_DATE>(days + kFirebirdDateOffset);
  time = static_cast<ISC_TIME>(units);
}

TDateTime FromTimestamp(ISC_DATE date, ISC_TIME time) {
  double days = static_cast<double>(date) - kFirebirdDateOffset;
  double frac = static_cast<double>(time) / kTimeUnitsPerDay;
  return days >= 0 ? days + frac : days - frac;
}

double Pow10(int n) {
  double r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

std::string FormatScaled(int64_t value, int scale) {
  if (scale >= 0) return std::to_string(value);
  size_t digits = static_cast<size_t>(-scale);
  bool neg = value < 0;
  uint64_t magnitude = neg ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string s = std::to_string(magnitude);
  while (s.size() <= digits) s.insert(s.begin(), '0');
  s.insert(s.end() - static_cast<std::ptrdiff_t>(digits), '.');
  return neg ? "-" + s : s;
}

}  // namespace

// ---------------------------------------------------------------------------
// TSQLParam

void TSQLParam::SetString(std::string_view utf8) {
  FKind = TKind::Text;
  FText = ToAnsi(utf8);
}

void TSQLParam::SetBytes(std::string_view raw) {
  FKind = TKind::Text;
  FText.assign(raw.data(), raw.size());
}

void TSQLParam::SetInt64(int64_t value) {
  FKind = TKind::Int64;
  FInt = value;
}

void TSQLParam::SetDouble(double value) {
  FKind = TKind::Double;
  FDouble = value;
}

void TSQLParam::SetDateTime(TDateTime value) {
  FKind = TKind::DateTime;
  FDouble = value;
}

void TSQLParam::SetBlob(std::string_view raw) {
  if (raw.empty()) {
    SetNull();
    return;
  }
  FKind = TKind::Blob;
  FText.assign(raw.data(), raw.size());
}

void TSQLParam::SetNull() {
  FKind = TKind::Null;
  FText.clear();
}

// ---------------------------------------------------------------------------
// TSQL

TSQL::TSQL(TConnection& connection, TTransaction& transaction)
    : FConnection(connection), FTransaction(transaction) {}

TSQL::~TSQL() {
  Unprepare(!FConnection.Connected());
  if (FInMeta) FInMeta->release();
}

void TSQL::SetSQL(std::string_view text) {
  if (text == FSQL && FStatement) return;
  Unprepare(!FConnection.Connected());
  FSQL.assign(text.data(), text.size());
  FTrimmed = Trim(FSQL);
  FNoCrypt = FSQL.find("/*$NoCr*/") != std::string::npos;
  FParams.clear();
  FParamNames.clear();
  FMarkers.clear();
  FParsed = false;
}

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
  if (!FParamCheck) {
    FPreparedText = FSQL;
  } else {
    std::string out;
    out.reserve(FSQL.size());
    const std::string& s = FSQL;
    size_t i = 0, n = s.size();
    while (i < n) {
      char c = s[i];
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
  FParams.assign(FParamNames.size(), TSQLParam{});
  FMarkers.assign(markerParams.size(), TMarker{});
  for (size_t k = 0; k < markerParams.size(); ++k) FMarkers[k].Param = markerParams[k];
}

void TSQL::Prepare() {
  if (FStatement) return;
  TFaultInjection::Point(fkPrepare);
  if (!FConnection.Connected()) throw EDatabaseError("The database is not open.");
  if (!FTransaction.Active()) throw EDatabaseError("The transaction is not active.");
  if (!FParsed) ParseParams();
  FbCall([&](ThrowStatusWrapper* st) {
    Firebird::IStatement* stmt = FConnection.Attachment()->prepare(st, FTransaction.Handle(), 0, FPreparedText.c_str(),
                                                                   3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    try {
      FType = MapType(stmt->getType(st));
      Firebird::IMessageMetadata* in = stmt->getInputMetadata(st);
      unsigned inCount = in->getCount(st);
      if (inCount != FMarkers.size()) {
        in->release();
        throw EDatabaseError("The statement has " + std::to_string(inCount) + " parameters but " +
                             std::to_string(FMarkers.size()) + " were named.");
      }
      for (unsigned i = 0; i < inCount; ++i) {
        TColumn& d = FMarkers[i].Declared;
        d.Type = static_cast<int>(in->getType(st, i) & ~1u);
        d.SubType = in->getSubType(st, i);
        d.CharSet = static_cast<int>(in->getCharSet(st, i));
        d.Scale = in->getScale(st, i);
        d.Length = in->getLength(st, i);
      }
      in->release();

      Firebird::IMessageMetadata* out = stmt->getOutputMetadata(st);
      unsigned outCount = out->getCount(st);
      FFields.assign(outCount, TColumn{});
      if (outCount > 0) {
        for (unsigned i = 0; i < outCount; ++i) {
          TColumn& c = FFields[i];
          c.Type = static_cast<int>(out->getType(st, i) & ~1u);
          c.SubType = out->getSubType(st, i);
          c.CharSet = static_cast<int>(out->getCharSet(st, i));
          c.Scale = out->getScale(st, i);
          c.Length = out->getLength(st, i);
          c.Offset = out->getOffset(st, i);
          c.NullOffset = out->getNullOffset(st, i);
          c.Name = out->getAlias(st, i);
        }
        FOutBuffer.assign(out->getMessageLength(st), 0);
        FOutMeta = out;
      } else {
        out->release();
        FOutBuffer.clear();
      }
    } catch (...) {
      stmt->release();
      if (FOutMeta) {
        FOutMeta->release();
        FOutMeta = nullptr;
      }
      throw;
    }
    FStatement = stmt;
  });
  FInMetaValid = false;
}

void TSQL::Unprepare(bool serverGone) {
  if (FResultSet) {
    if (serverGone) {
      FResultSet->release();
    } else {
      try {
        FbCall([&](ThrowStatusWrapper* st) { FResultSet->close(st); });
      } catch (...) {
        FResultSet->release();
      }
    }
    FResultSet = nullptr;
  }
  if (FStatement) {
    if (serverGone) {
      FStatement->release();
    } else {
      try {
        FbCall([&](ThrowStatusWrapper* st) { FStatement->free(st); });
      } catch (...) {
        FStatement->release();
      }
    }
    FStatement = nullptr;
  }
  if (FOutMeta) {
    FOutMeta->release();
    FOutMeta = nullptr;
  }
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

void TSQL::ClearParams() {
  for (TSQLParam& p : FParams) p.SetNull();
}

// Lays out the input message for the values now bound. The layout is kept
// while every marker keeps its type and its text still fits, so a statement
// run again and again with new values builds it once.
void TSQL::BuildInput() {
  // A text value goes out behind a 2-byte length: a longer one would reach
  // the server cut to its length modulo 65536 and be stored so, silently.
  for (const TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    if ((p.Kind() == TSQLParam::TKind::Text || p.Kind() == TSQLParam::TKind::Blob) && m.Declared.Type != kSQLBlob &&
        p.Bytes().size() > 0xFFFF)
      throw EDatabaseError("string right truncation: a text value of " + std::to_string(p.Bytes().size()) +
                           " bytes is longer than a text parameter takes (parameter " + std::to_string(m.Param) +
                           " of: " + FTrimmed + ")");
  }
  bool same = FInMetaValid;
  for (TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    const TColumn& d = m.Declared;
    TColumn want = m.Bound;
    switch (p.Kind()) {
      case TSQLParam::TKind::Null:
        if (FInMetaValid) continue;  // any layout carries a NULL
        want = d;
        if (want.Type == kSQLNull) {
          want.Type = kSQLVarying;
          want.Length = 1;
          want.CharSet = 0;
        }
        break;
      case TSQLParam::TKind::Text:
      case TSQLParam::TKind::Blob:
        if (d.Type == kSQLBlob) {
          want.Type = kSQLBlob;
          want.SubType = d.SubType;
          want.CharSet = 0;
          want.Scale = 0;
          want.Length = 8;
        } else {
          unsigned need = static_cast<unsigned>(p.Bytes().size());
          unsigned cap = m.Bound.Type == kSQLVarying ? m.Bound.Length : 0;
          if (cap < need || m.Bound.Type != kSQLVarying) {
            cap = std::max<unsigned>(IsTextType(d.Type) ? d.Length : 0, 32);
            while (cap < need) cap *= 2;
            if (cap > 32765) cap = std::max<unsigned>(need, 32765);
          }
          want.Type = kSQLVarying;
          want.SubType = 0;
          want.CharSet = IsTextType(d.Type) && IsUtf8CharSet(d.CharSet) ? d.CharSet : 0;
          want.Scale = 0;
          want.Length = cap;
        }
        break;
      case TSQLParam::TKind::Int64:
        want.Type = kSQLInt64;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
      case TSQLParam::TKind::Double:
        want.Type = kSQLDouble;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
      case TSQLParam::TKind::DateTime:
        want.Type = kSQLTimestamp;
        want.Scale = 0;
        want.SubType = 0;
        want.CharSet = 0;
        want.Length = 8;
        break;
    }
    if (!FInMetaValid || want.Type != m.Bound.Type || want.Length != m.Bound.Length ||
        want.SubType != m.Bound.SubType || want.CharSet != m.Bound.CharSet || want.Scale != m.Bound.Scale) {
      m.Bound = want;
      same = false;
    }
  }
  if (!same) {
    if (FInMeta) {
      FInMeta->release();
      FInMeta = nullptr;
    }
    FbCall([&](ThrowStatusWrapper* st) {
      Firebird::IMetadataBuilder* b =
          TFbClient::Instance().Master()->getMetadataBuilder(st, static_cast<unsigned>(FMarkers.size()));
      try {
        for (unsigned i = 0; i < FMarkers.size(); ++i) {
          const TColumn& c = FMarkers[i].Bound;
          b->setType(st, i, static_cast<unsigned>(c.Type) | 1u);
          if (c.Type == kSQLText || c.Type == kSQLVarying) b->setCharSet(st, i, static_cast<unsigned>(c.CharSet));
          if (c.Type == kSQLBlob) b->setSubType(st, i, c.SubType);
          b->setLength(st, i, c.Length ? c.Length : FixedLength(c.Type));
          b->setScale(st, i, c.Scale);
        }
        FInMeta = b->getMetadata(st);
        b->release();
      } catch (...) {
        b->release();
        throw;
      }
      for (unsigned i = 0; i < FMarkers.size(); ++i) {
        FMarkers[i].Bound.Offset = FInMeta->getOffset(st, i);
        FMarkers[i].Bound.NullOffset = FInMeta->getNullOffset(st, i);
      }
      FInBuffer.assign(FInMeta->getMessageLength(st), 0);
    });
    FInMetaValid = true;
  }

  for (TMarker& m : FMarkers) {
    const TSQLParam& p = FParams[m.Param];
    uint8_t* data = FInBuffer.data() + m.Bound.Offset;
    int16_t* nullFlag = reinterpret_cast<int16_t*>(FInBuffer.data() + m.Bound.NullOffset);
    m.TextBound = false;
    if (p.IsNull()) {
      *nullFlag = -1;
      continue;
    }
    *nullFlag = 0;
    switch (m.Bound.Type) {
      case kSQLVarying: {
        const std::string& bytes = p.Kind() == TSQLParam::TKind::Text || p.Kind() == TSQLParam::TKind::Blob
                                       ? p.Bytes()
                                       : std::string();
        uint16_t len = static_cast<uint16_t>(bytes.size());
        std::memcpy(data, &len, 2);
        std::memcpy(data + 2, bytes.data(), bytes.size());
        // Only a value that the server stores as text is content; a string
        // given for a number or a date is converted by the server and must
        // reach it as written.
        m.TextBound = p.Kind() == TSQLParam::TKind::Text && IsTextType(m.Declared.Type);
        break;
      }
      case kSQLBlob:
        // Written now, through the blob hook; the message carries its id.
        WriteBlob(FConnection, FTransaction, p.Bytes(), data);
        break;
      case kSQLInt64: {
        int64_t v = p.Int64Value();
        std::memcpy(data, &v, 8);
        break;
      }
      case kSQLDouble: {
        double v = p.DoubleValue();
        std::memcpy(data, &v, 8);
        break;
      }
      case kSQLTimestamp: {
        ISC_TIMESTAMP ts;
        ToTimestamp(p.DoubleValue(), ts.timestamp_date, ts.timestamp_time);
        std::memcpy(data, &ts, sizeof ts);
        break;
      }
      default:
        *nullFlag = -1;
        break;
    }
  }
}

void TSQL::ExecQuery() {
  TFaultInjection::Point(fkExecute);
  Prepare();
  if (FResultSet) Close();
  FSingletonRow = false;
  FEof = true;
  FRowsAffected = 0;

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
  if ((FType == TStatementType::Insert || FType == TStatementType::Update) && !FMarkers.empty())
    if (TDataHooks* hooks = FConnection.WriteHooks()) hooks->BeforeSQLWrite(*this);

  Firebird::IMessageMetadata* inMeta = FMarkers.empty() ? nullptr : FInMeta;
  void* inBuf = FMarkers.empty() ? nullptr : FInBuffer.data();
  if (FType == TStatementType::Select || FType == TStatementType::SelectForUpdate) {
    FResultSet = FbCall([&](ThrowStatusWrapper* st) {
      return FStatement->openCursor(st, FTransaction.Handle(), inMeta, inBuf, FOutMeta, 0);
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
    FStatement->execute(st, FTransaction.Handle(), inMeta, inBuf, FOutMeta, FOutMeta ? FOutBuffer.data() : nullptr);
  });
  // Asking the engine costs a round trip; only callers that look pay it.
  FRowsAffected = -1;
  if (FOutMeta) {
    FSingletonRow = true;
    FEof = false;
    AfterRow();
  }
}

int64_t TSQL::RowsAffected() {
  if (FRowsAffected < 0) {
    FRowsAffected = 0;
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
  if (rc == Firebird::IStatus::RESULT_OK) {
    AfterRow();
  } else {
    FEof = true;
  }
}

void TSQL::Next() {
  if (FEof) return;
  if (FResultSet) {
    Fetch();
  } else {
    FEof = true;
  }
}

void TSQL::Close() {
  if (FResultSet) {
    Firebird::IResultSet* rs = FResultSet;
    FResultSet = nullptr;
    try {
      FbCall([&](ThrowStatusWrapper* st) { rs->close(st); });
    } catch (...) {
      rs->release();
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
  Column(index);
  return TSQLField(*this, index);
}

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

bool TSQL::TextColumnBytes(int index, uint8_t*& data, size_t& size) {
  const TColumn& c = Column(index);
  if (*reinterpret_cast<const int16_t*>(FOutBuffer.data() + c.NullOffset) != 0) return false;
  uint8_t* p = FOutBuffer.data() + c.Offset;
  if (c.Type == kSQLText) {
    data = p;
    size = c.Length;
    return true;
  }
  if (c.Type == kSQLVarying) {
    data = p + 2;
    size = static_cast<size_t>(p[0] | (p[1] << 8));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// TSQLField

bool TSQLField::IsNull() const {
  if (FSQL.FEof) return true;
  const auto& c = FSQL.FFields[FIndex];
  return *reinterpret_cast<const int16_t*>(FSQL.FOutBuffer.data() + c.NullOffset) != 0;
}

int TSQLField::SQLType() const { return FSQL.FFields[FIndex].Type; }
int TSQLField::SubType() const { return FSQL.FFields[FIndex].SubType; }
int TSQLField::CharSet() const { return FSQL.FFields[FIndex].CharSet; }
unsigned TSQLField::Size() const { return FSQL.FFields[FIndex].Length; }
int TSQLField::Scale() const { return FSQL.FFields[FIndex].Scale; }
std::string TSQLField::Name() const { return FSQL.FFields[FIndex].Name; }

std::string TSQLField::AsBlob() const {
  if (IsNull()) return std::string();
  const auto& c = FSQL.FFields[FIndex];
  if (c.Type != kSQLBlob) return AsBytes();
  return ReadBlob(FSQL.FConnection, FSQL.FTransaction, FSQL.ColumnData(FIndex));
}

std::string TSQLField::AsBytes() const {
  if (IsNull()) return std::string();
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  switch (c.Type) {
    case kSQLText: return std::string(reinterpret_cast<const char*>(p), c.Length);
    case kSQLVarying: return std::string(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(p[0] | (p[1] << 8)));
    case kSQLBlob: return AsBlob();
    default: return AsString();
  }
}

std::string TSQLField::AsString() const {
  if (IsNull()) return std::string();
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  switch (c.Type) {
    case kSQLText:
    case kSQLVarying: {
      std::string_view raw = c.Type == kSQLText
                                 ? std::string_view(reinterpret_cast<const char*>(p), c.Length)
                                 : std::string_view(reinterpret_cast<const char*>(p + 2),
                                                    static_cast<size_t>(p[0] | (p[1] << 8)));
      return IsUtf8CharSet(c.CharSet) ? std::string(raw) : FromAnsi(raw);
    }
    case kSQLBlob: {
      std::string raw = AsBlob();
      return IsUtf8CharSet(c.CharSet) && c.SubType == 1 ? raw : FromAnsi(raw);
    }
    case kSQLShort: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return FormatScaled(v, c.Scale);
    }
    case kSQLLong: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return FormatScaled(v, c.Scale);
    }
    case kSQLInt64: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return FormatScaled(v, c.Scale);
    }
    case kSQLFloat:
    case kSQLDouble: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", AsDouble());
      return buf;
    }
    case kSQLBoolean: return p[0] ? "True" : "False";
    case kSQLTimestamp:
    case kSQLDate:
    case kSQLTime: return FormatDateTimeISO(AsDateTime());
    default: return std::string();
  }
}

int64_t TSQLField::AsInt64() const {
  if (IsNull()) return 0;
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  int64_t v = 0;
  switch (c.Type) {
    case kSQLShort: {
      int16_t x;
      std::memcpy(&x, p, 2);
      v = x;
      break;
    }
    case kSQLLong: {
      int32_t x;
      std::memcpy(&x, p, 4);
      v = x;
      break;
    }
    case kSQLInt64: std::memcpy(&v, p, 8); break;
    case kSQLBoolean: return p[0] ? 1 : 0;
    case kSQLFloat:
    case kSQLDouble:
    case kSQLTimestamp:
    case kSQLDate:
    case kSQLTime: return static_cast<int64_t>(std::llround(AsDouble()));
    case kSQLText:
    case kSQLVarying: {
      std::string s = Trim(AsBytes());
      if (s.empty()) return 0;
      char* end = nullptr;
      long long r = std::strtoll(s.c_str(), &end, 10);
      if (*end != '\0') {
        double d = std::strtod(s.c_str(), &end);
        if (*end != '\0') throw EDatabaseError("\"" + s + "\" is not a valid integer value.");
        return static_cast<int64_t>(std::llround(d));
      }
      return r;
    }
    default: return 0;
  }
  if (c.Scale < 0) return static_cast<int64_t>(std::llround(static_cast<double>(v) / Pow10(-c.Scale)));
  return v;
}

double TSQLField::AsDouble() const {
  if (IsNull()) return 0;
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  switch (c.Type) {
    case kSQLFloat: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case kSQLDouble: {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    case kSQLShort:
    case kSQLLong:
    case kSQLInt64: {
      int64_t v = 0;
      if (c.Type == kSQLShort) {
        int16_t x;
        std::memcpy(&x, p, 2);
        v = x;
      } else if (c.Type == kSQLLong) {
        int32_t x;
        std::memcpy(&x, p, 4);
        v = x;
      } else {
        std::memcpy(&v, p, 8);
      }
      return c.Scale < 0 ? static_cast<double>(v) / Pow10(-c.Scale) : static_cast<double>(v);
    }
    case kSQLTimestamp:
    case kSQLDate:
    case kSQLTime: return AsDateTime();
    case kSQLBoolean: return p[0] ? 1 : 0;
    case kSQLText:
    case kSQLVarying: {
      std::string s = Trim(AsBytes());
      if (s.empty()) return 0;
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      if (*end != '\0') throw EDatabaseError("\"" + s + "\" is not a valid number.");
      return d;
    }
    default: return 0;
  }
}

TDateTime TSQLField::AsDateTime() const {
  if (IsNull()) return 0;
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  switch (c.Type) {
    case kSQLTimestamp: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, p, sizeof ts);
      return FromTimestamp(ts.timestamp_date, ts.timestamp_time);
    }
    case kSQLDate: {
      ISC_DATE d;
      std::memcpy(&d, p, sizeof d);
      return FromTimestamp(d, 0);
    }
    case kSQLTime: {
      ISC_TIME t;
      std::memcpy(&t, p, sizeof t);
      return static_cast<double>(t) / kTimeUnitsPerDay;
    }
    case kSQLText:
    case kSQLVarying: return 0;
    default: return AsDouble();
  }
}

}  // namespace qelm
