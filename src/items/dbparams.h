#pragma once
// Named per-user database parameters (at most 20 characters of name; the
// value's UTF-8 bytes split over a 100-byte column and a continuation).
#include <string>

namespace qelm {

class TDB;

// The value, or "" when the parameter is not set.
std::string GetDBParam(TDB& db, const std::string& name);
// Sets the value in its own write transaction; an empty value deletes the
// parameter. Throws EQELMError for a name longer than 20 characters.
void SetDBParam(TDB& db, const std::string& name, const std::string& value);

}  // namespace qelm
