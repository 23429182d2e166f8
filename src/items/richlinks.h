#pragma once
// Links inside formatted (rich) text, the RTF the note editor writes. A
// hyperlink is a field "{\field{\*\fldinst HYPERLINK "target"}...": in
// memory its target is the address; in the database an item address
// ("qelm://...") is replaced by the decimal identifier of a link record of
// the text's owner, and every other target stays.
//
// A target inside RTF is escaped: a backslash is written "\\", the
// characters { } " % and control characters as "\'hh", everything beyond
// ASCII as one "\uN ?" per UTF-16 unit (a surrogate pair is two of them),
// and a byte that is not UTF-8 as the lone surrogate "\u(0xDC00+byte) ?".
// Unescaping reads the text once from left to right, so the two are exact
// inverses: "\u" that follows an escaped backslash in a path stays text.
// Unescaping also reads what other writers put there: "%20" for a blank,
// "\ucN", "\'hh" in the code page, a negative "\uN".
//
// Only the link targets are rewritten; every other byte stays as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qelm {

std::string EscapeRichLinkTarget(std::string_view target);
std::string UnescapeRichLinkTarget(std::string_view escaped);

// Replaces each item address among the hyperlink targets of rtf by the
// identifier addLink answers for it (0 leaves the target as it is).
std::string CollapseRichTextLinks(std::string_view rtf, const std::function<int64_t(const std::string&)>& addLink);
// Replaces each target that is a decimal number by the address getLink
// answers for it, escaped (an empty answer leaves the number).
std::string ExpandRichTextLinks(std::string_view rtf, const std::function<std::string(int64_t)>& getLink);

// A hyperlink field of rtf with target, as the editor writes it (for
// building formatted text).
std::string RichTextHyperlink(std::string_view target, std::string_view shownText);

}  // namespace qelm
