#pragma once
// Small text helpers of the application layer. Strings are UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace qelm {

// Compares without regard to letter case (full Unicode case folding), like a
// user sees names: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Upper case of the whole text (Unicode rules, no locale tailoring).
std::string UpperCase(std::string_view text);

// Blanks and control characters (code below 33) removed at both ends.
std::string Trim(std::string_view text);

// Whether text is well-formed UTF-8 without NUL characters.
bool IsValidUtf8(std::string_view text);

// The longest prefix of text that holds at most maxBytes bytes and does not
// end inside a UTF-8 sequence: the one way a value is cut to fit a column.
// Bytes that are no UTF-8 count as characters of one byte.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// Splits at every occurrence of separator; "a||b" gives "a", "", "b"; an
// empty text gives one empty part.
std::vector<std::string> SplitText(std::string_view text, char separator);

}  // namespace qelm
