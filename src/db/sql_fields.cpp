// Reading the columns of the current row.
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
using Firebird::ThrowStatusWrapper;

// ---------------------------------------------------------------------------
// TSQLField

bool TSQLField::IsNull() const {
  // Past the last row, and before any row has been fetched, every column reads as NULL, so each
  // typed getter below returns its empty value without touching the output buffer.
  if (FSQL.FEof) return true;
  const auto& c = FSQL.FFields[FIndex];
  // The null indicator is a 16-bit flag at the column's own null offset in the output message, and
  // any nonzero value means NULL.
  return *reinterpret_cast<const int16_t*>(FSQL.FOutBuffer.data() + c.NullOffset) != 0;
}

// These describe the column rather than the row, so they answer even at Eof.
int TSQLField::SQLType() const { return FSQL.FFields[FIndex].Type; }
int TSQLField::SubType() const { return FSQL.FFields[FIndex].SubType; }
int TSQLField::CharSet() const { return FSQL.FFields[FIndex].CharSet; }
unsigned TSQLField::Size() const { return FSQL.FFields[FIndex].Length; }
int TSQLField::Scale() const { return FSQL.FFields[FIndex].Scale; }
std::string TSQLField::Name() const { return FSQL.FFields[FIndex].Name; }

std::string TSQLField::AsBlob() const {
  if (IsNull()) return std::string();
  const auto& c = FSQL.FFields[FIndex];
  // A column that is not a blob falls back to its stored bytes, so AsBlob also works on text
  // columns.
  if (c.Type != kSQLBlob) return AsBytes();
  return ReadBlob(FSQL.FConnection, FSQL.FTransaction, FSQL.ColumnData(FIndex));
}

std::string TSQLField::AsBytes() const {
  if (IsNull()) return std::string();
  const auto& c = FSQL.FFields[FIndex];
  const uint8_t* p = FSQL.ColumnData(FIndex);
  switch (c.Type) {
    // A CHAR value comes back padded to its declared length, so all Length bytes are returned,
    // trailing blanks included.
    case kSQLText: return std::string(reinterpret_cast<const char*>(p), c.Length);
    // A VARCHAR starts with a 2-byte little-endian length: the bytes 03 00 'a' 'b' 'c' give "abc".
    case kSQLVarying: return std::string(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(p[0] | (p[1] << 8)));
    case kSQLBlob: return AsBlob();
    // Numbers, dates and booleans have no stored text, so their formatted string is returned
    // instead.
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
      // A blob passes through unconverted only when it is a text blob (subtype 1) in a UTF-8
      // character set; a binary blob or another set goes through FromAnsi.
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
      // With %.15g at most 15 significant digits are printed, so 0.1 prints as "0.1".
      std::snprintf(buf, sizeof buf, "%.15g", AsDouble());
      return buf;
    }
    case kSQLBoolean: return p[0] ? "True" : "False";
    case kSQLTimestamp:
    case kSQLDate:
    // A TIME column has no date part, so its value is only a fraction of a day before formatting.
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
    // These are rounded to the nearest whole value with halves away from zero, so 2.5 gives 3 and
    // -2.5 gives -3.
    case kSQLTime: return static_cast<int64_t>(std::llround(AsDouble()));
    case kSQLText:
    case kSQLVarying: {
      // Surrounding white space is dropped first, so " 42 " parses as 42 and a blank value gives
      // 0.
      std::string s = Trim(AsBytes());
      if (s.empty()) return 0;
      char* end = nullptr;
      long long r = std::strtoll(s.c_str(), &end, 10);
      // If the integer parse stops early, the text is retried as a double and rounded, so "3.7"
      // gives 4. Text that fails both parses, such as "12abc", throws.
      if (*end != '\0') {
        double d = std::strtod(s.c_str(), &end);
        if (*end != '\0') throw EDatabaseError("\"" + s + "\" is not a valid integer value.");
        return static_cast<int64_t>(std::llround(d));
      }
      return r;
    }
    default: return 0;
  }
  // A negative scale is applied and the result is rounded: 12345 with scale -2 is 123.45, which
  // gives 123.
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
      // 12345 with scale -2 gives 123.45. A scale of zero or more leaves the value as stored.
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
      // Unlike AsInt64, the whole trimmed text must parse as a number, or the call throws.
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
      // A DATE has no time of day, so the value falls at midnight.
      return FromTimestamp(d, 0);
    }
    case kSQLTime: {
      ISC_TIME t;
      std::memcpy(&t, p, sizeof t);
      // With no date part, the result is only the fraction of the day: half of kTimeUnitsPerDay
      // gives 0.5.
      return static_cast<double>(t) / kTimeUnitsPerDay;
    }
    case kSQLText:
    // Text is not parsed as a date, so a text column always yields 0 here.
    case kSQLVarying: return 0;
    // Numeric columns are taken as a TDateTime value directly through AsDouble.
    default: return AsDouble();
  }
}


}  // namespace qelm
