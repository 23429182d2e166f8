#pragma once
// The character sets of mail: one constant table of the sets the program
// offers by name, and the conversions between their bytes and UTF-8 (the
// form of every text in memory). Names are matched on their letters and
// digits only, so "utf8", "Utf_8" and "UTF-8" are one set. Every function
// here is thread-safe and never throws on bad input: bytes that do not
// decode become a replacement character, never a lost text.
#include <string>
#include <string_view>

namespace qelm {

struct TCharSet {
  const char* DisplayName;  // "Cyrillic (KOI8-R)"
  const char* Name;         // "KOI8-R", the name written into mail
};

// The 26 entries, in the order the program lists them.
int CharSetCount();
const TCharSet& CharSetAt(int index);

// The entry whose normalised name equals that of name (letters and digits,
// upper-cased), searched from the last entry to the first; -1 when none.
int FindCharSet(std::string_view name);

// bytes in the set called name, as UTF-8. The table decides first (GB2312
// is read as GB18030, EUC-KR and ks_c_5601-1987 as windows-949, TIS-620
// by its own mapping); another name that the converter library knows is
// read in that set (Shift_JIS, ISO-8859-3, ...). An empty or unknown name
// takes valid UTF-8 as UTF-8 and anything else in the 8-bit code page of
// the program (base/ansi.h). NUL bytes are kept as characters.
std::string DecodeCharSet(std::string_view name, std::string_view bytes);

// UTF-8 text in the set called name; a character the set cannot hold
// becomes "?". An unknown name gives the 8-bit code page of the program.
std::string EncodeCharSet(std::string_view name, std::string_view utf8);

}  // namespace qelm
