#pragma once
// Reading a message's header block straight from its bytes, without parsing
// the MIME structure: the one header reader of the program, shared by the
// message model and the message-index rebuild of the schema upgrade, so
// that both derive the same identifiers, threads and address rows from the
// same headers. Thread-safe; never throws; NUL bytes are ordinary bytes.
//
// A header block is the text up to its first empty line (lines end at LF,
// a CR before it belongs to the line end). A header block on its own
// (without the empty line and the body) reads the same.
#include <string>
#include <string_view>
#include <vector>

namespace qelm {

// Room of the columns the values go into, in bytes of UTF-8.
constexpr size_t kSubjectRoom = 400;
constexpr size_t kMessageIdRoom = 255;  // idMessageStr and idThread
constexpr size_t kFileNameRoom = 400;
constexpr size_t kEmailRoom = 60;  // a longer address gets no address row

// A source split into its header block (with the line end of its last
// line), the empty line that ends it, and the body. Headers + Separator +
// Body is the source, byte for byte. A source without an empty line is all
// header block; one that starts with an empty line has no header block.
struct TSourceSplit {
  std::string_view Headers;
  std::string_view Separator;  // "\r\n", "\n" or empty
  std::string_view Body;
  size_t BodyOffset = 0;  // where Body starts in the source
};
TSourceSplit SplitSource(std::string_view source);

// The value of the first header called name (any letter case, the colon
// right after the name): the rest of its line and each continuation line
// (one starting with a blank or a tab), each trimmed, joined by one blank.
// Empty when there is none.
std::string HeaderValue(std::string_view headers, std::string_view name);

// Every "Received" header, in header order (the exact name "Received: "),
// each with its continuation lines joined as above.
std::vector<std::string> ReceivedValues(std::string_view headers);

// A parameter read loosely from a header value, as the stored headers have
// always been read: " = " counts as "=", name= is found without regard to
// case, the value runs from there (after an opening double quote) to the
// next double quote, ";" or the end. Empty when there is none.
std::string HeaderParam(std::string_view value, std::string_view name);

// Trimmed, then one leading "<" and one trailing ">" removed.
std::string StripAngles(std::string_view id);

// The "charset" parameter of the message's top "Content-Type" header: the
// set that bare 8-bit text in its headers is read in.
std::string HeaderCharSet(std::string_view headers);

// A header's value as text (encoded words decoded, bare 8-bit text read in
// charset, see headertext.h).
std::string DecodedHeader(std::string_view headers, std::string_view name, std::string_view charset);

// One mailbox of an address header.
struct TMailAddress {
  std::string Name;     // display name as text (encoded words decoded), may be empty
  std::string Address;  // the address as written
};
// The mailboxes of an address header value ("A <a@x>, b@y, \"C, D\"
// <c@z>, Group: d@w;"): groups are opened up, comments dropped (an old
// "a@x (Name)" gives the comment as name), an entry without "@" skipped.
std::vector<TMailAddress> ParseAddressList(std::string_view value, std::string_view charset = {});

// The threading keys of a message, each cut to kMessageIdRoom.
struct TMessageKeys {
  std::string MessageID;                // "Message-ID" without angle brackets
  std::string InReplyTo;                // "In-Reply-To" without angle brackets
  std::vector<std::string> References;  // split at commas if there is one, else at blanks;
                                        // the last one dropped when it equals InReplyTo
  std::string ThreadID;                 // the first reference, else InReplyTo
};
TMessageKeys ReadMessageKeys(std::string_view headers);

// The address rows of a message: each distinct lower-cased address of
// "From" (type 0), "To" (1), "Cc" (2), "Bcc" (3), with the type of its
// first occurrence, sorted by address. Addresses longer than kEmailRoom
// bytes are left out (no column could hold them).
struct TAddressRow {
  std::string Email;
  int Type = 0;
  bool operator==(const TAddressRow&) const = default;
};
std::vector<TAddressRow> AddressRows(std::string_view headers);

}  // namespace qelm
