#pragma once
// How a message's source maps onto the Headers and Body columns of its row
// and back, byte for byte, and the other small text forms of a message row.
// Thread-safe; never throws.
//
// The header block goes into Headers and the bytes after the empty line
// into Body, each exactly as it stands (its own line ends, NUL bytes and
// all). Reading joins them with the line end the header block itself uses,
// which is what the empty line is in every ordinary message and what the
// manager puts between them. Where that would not give the original back
// (no header block, an empty line whose line end differs from the header
// block's, an empty body after the empty line), the empty line is stored at
// the end of Headers instead: a header block never ends with an empty line
// of its own, so reading tells the two forms apart.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelm {

// The two columns of a source: Headers (empty: NULL) and Body (nothing:
// NULL). Both are views into source.
struct TStoredSource {
  std::string_view Headers;
  std::optional<std::string_view> Body;
};
TStoredSource SplitStoredSource(std::string_view source);
// The source of the two stored columns (Body absent when it is NULL).
std::string JoinStoredSource(std::string_view headers, std::optional<std::string_view> body);
// The header block of a stored Headers column (the empty line stored after
// it, if any, left off).
std::string_view StoredHeaderBlock(std::string_view headers);

// The bytes of a body's lines without their line ends, from its first line
// that is not empty.
size_t BodyLineBytes(std::string_view body);

// A list of name=value entries as comma text (entries holding a comma, a
// quote or a blank are quoted, quotes doubled) and back.
std::string WriteCommaText(const std::vector<std::pair<std::string, std::string>>& entries);
std::vector<std::pair<std::string, std::string>> ReadCommaText(std::string_view text);

}  // namespace qelm
