#pragma once
// The conversions between the engine's message buffers and our values that
// the statement layer shares between its parameter and column code. Internal
// to src/db.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "db/fbinternal.h"
#include "db/sql.h"

namespace qelm::sqlconv {

// The engine keeps times in 1/10000 s.
inline constexpr int64_t kTimeUnitsPerDay = 864000000;

inline bool IsTextType(int type) { return type == kSQLText || type == kSQLVarying; }
inline bool IsUtf8CharSet(int charSet) { return charSet == 3 || charSet == 4; }  // UNICODE_FSS, UTF8

// Leading and trailing white space removed.
std::string Trim(std::string_view s);
std::string Upper(std::string_view s);
// The buffer size of a fixed-length column type; 0 for texts.
unsigned FixedLength(int type);
// TDateTime <-> ISC_TIMESTAMP (to the 1/10000 s the engine keeps).
void ToTimestamp(TDateTime value, ISC_DATE& date, ISC_TIME& time);
TDateTime FromTimestamp(ISC_DATE date, ISC_TIME time);
double Pow10(int n);
// A scaled integer as decimal text ("-0.05" for -5 at scale -2).
std::string FormatScaled(int64_t value, int scale);

}  // namespace qelm::sqlconv
