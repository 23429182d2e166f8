#pragma once
// Text crosses the database connection and the settings file in an 8-bit
// code page; in memory every string is UTF-8. These functions convert at
// that boundary. The code page is a setting (default "windows-1252").
#include <string>
#include <string_view>

namespace qelm {

// Selects the 8-bit code page by its ICU name. Throws EQELMError when the
// name is unknown or not a single-byte code page; the old one stays.
void SetAnsiCodePage(const std::string& name);
std::string AnsiCodePage();

// UTF-8 to the code page. Characters the code page cannot hold become "?".
// Invalid UTF-8 sequences are taken byte by byte as code-page characters,
// so that no input is ever refused.
std::string ToAnsi(std::string_view utf8);
// The code page to UTF-8. Every byte maps to some character.
std::string FromAnsi(std::string_view ansi);

// Whether text is all 7-bit (conversion would be a copy).
bool IsAscii(std::string_view text);

// Appends the UTF-8 form of one character.
void AppendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 sequence at text[i] into c; returns its length, or 0 when
// the bytes there are not valid UTF-8 (also overlong forms and surrogates).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c);

}  // namespace qelm
