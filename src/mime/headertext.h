#pragma once
// The text inside header fields: encoded words (RFC 2047), bare 8-bit text,
// and the parameters of structured fields (RFC 2045 with the RFC 2231
// continuations and charsets). All results are UTF-8; every decoding goes
// through the character-set table (charsets.h). Thread-safe; never throws.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelm {

// A header value as text. Encoded words are decoded; whitespace between two
// encoded words is dropped, and adjacent words of one charset are joined as
// bytes before decoding (so a character split over two words survives). A
// word that does not decode (bad base64, bad hex, an unknown encoding) is
// left as it stands. Bare 8-bit text is UTF-8 when it is valid UTF-8, else
// read in charset (the message's header charset; empty: the program's code
// page).
std::string DecodeHeaderText(std::string_view value, std::string_view charset = {});

// The parameters of a structured field value ("attachment; filename=a.pdf"):
// the value before the first ";" (trimmed, lower-cased) and each parameter
// by lower-cased name, its value decoded (RFC 2231 pieces joined and read
// in their charset; plain values through DecodeHeaderText). The first of
// two parameters of one name wins.
struct THeaderParams {
  std::string Value;
  std::vector<std::pair<std::string, std::string>> Params;
  // The parameter's value, or empty when there is none.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
};
THeaderParams ParseHeaderParams(std::string_view value, std::string_view charset = {});

}  // namespace qelm
