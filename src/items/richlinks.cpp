#include "items/richlinks.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "base/ansi.h"

namespace qelm {
namespace {

constexpr std::string_view kFieldStart = "{\\field{\\*\\fldinst HYPERLINK \"";
constexpr std::string_view kTargetEnd = "\"}";
constexpr char kHex[] = "0123456789abcdef";

void AppendUnit(std::string& out, uint32_t unit) {
  out += "\\u";
  out += std::to_string(unit);
  out += " ?";
}

// Gives 0..15 for a hex digit in either case and -1 otherwise, so callers check both digits for >=
// 0 before they combine them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// UTF-16 units read from "\uN" escapes, turned into UTF-8 when a character
// is complete. A lone low surrogate DC80..DCFF is a byte that was not UTF-8.
class TUnitDecoder {
 public:
  explicit TUnitDecoder(std::string& out) : FOut(out) {}
  // With a high surrogate pending, a following low surrogate completes it: D83D then DE00 gives
  // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Any other unit turns the orphaned high surrogate
  // into U+FFFD and is then handled on its own.
  void Unit(uint32_t u) {
    if (FHigh) {
      uint32_t high = FHigh;
      FHigh = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(FOut, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      AppendUtf8(FOut, 0xFFFD);
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      FHigh = u;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      // This undoes the escaper's 0xDC00+byte form, so DCE9 becomes the raw byte 0xE9. The other
      // low surrogates (DC00..DC7F and DD00..DFFF) fall to U+FFFD below.
      FOut += static_cast<char>(u - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(FOut, 0xFFFD);
    } else {
      AppendUtf8(FOut, u);
    }
  }
  // Anything other than a unit ends a pending surrogate.
  void Flush() {
    if (FHigh) AppendUtf8(FOut, 0xFFFD);
    FHigh = 0;
  }

 private:
  std::string& FOut;
  // 0 means that no high surrogate is pending. Real high surrogates are never below 0xD800, so 0
  // cannot clash with one.
  uint32_t FHigh = 0;
};

}  // namespace

// Copies ASCII byte by byte and decodes everything else with DecodeUtf8. A zero length from
// DecodeUtf8 means the byte does not start valid UTF-8, so that single byte becomes a lone
// surrogate.
std::string EscapeRichLinkTarget(std::string_view target) {
  std::string out;
  out.reserve(target.size() + 8);
  for (size_t i = 0; i < target.size();) {
    unsigned char b = static_cast<unsigned char>(target[i]);
    if (b < 0x80) {
      char c = static_cast<char>(b);
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '{' || c == '}' || c == '"' || c == '%' || b < 0x20 || b == 0x7F) {
        out += "\\'";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    char32_t c = 0;
    size_t n = DecodeUtf8(target, i, c);
    if (n == 0) {
      AppendUnit(out, 0xDC00 + b);
      ++i;
      continue;
    }
    // Characters above the BMP are split into two units. For U+1F600, 0xF600 >> 10 = 0x3D gives
    // 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
    if (c >= 0x10000) {
      AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      AppendUnit(out, c);
    }
    i += n;
  }
  return out;
}

std::string UnescapeRichLinkTarget(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  TUnitDecoder units(out);
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '%' && s.substr(i, 3) == "%20") {
      units.Flush();
      out += ' ';
      i += 3;
      continue;
    }
    // An ordinary character, or a backslash in the last position, is copied as it is.
    if (c != '\\' || i + 1 >= s.size()) {
      units.Flush();
      out += c;
      ++i;
      continue;
    }
    char next = s[i + 1];
    if (next == '\\' || next == '{' || next == '}') {
      units.Flush();
      out += next;
      i += 2;
      continue;
    }
    if (next == '\'' && i + 3 < s.size() && HexValue(s[i + 2]) >= 0 && HexValue(s[i + 3]) >= 0) {
      units.Flush();
      // Bytes below 0x80 are written directly. Higher bytes only come from other writers and are
      // read in the ANSI code page through FromAnsi.
      unsigned char b = static_cast<unsigned char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
      if (b < 0x80)
        out += static_cast<char>(b);
      else
        out += FromAnsi(std::string(1, static_cast<char>(b)));
      i += 4;
      continue;
    }
    if (next == 'u' && i + 3 < s.size() && s[i + 2] == 'c' && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // "\ucN": how many fallback characters follow; ours always have one.
      i += 4;
      if (i < s.size() && s[i] == ' ') ++i;
      continue;
    }
    if (next == 'u') {
      size_t p = i + 2;
      bool negative = p < s.size() && s[p] == '-';
      if (negative) ++p;
      size_t digits = p;
      while (digits < s.size() && digits - p < 5 && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
      int32_t value = 0;
      if (digits > p) std::from_chars(s.data() + p, s.data() + digits, value);
      if (digits > p && value > 0 && value <= (negative ? 32768 : 65535)) {
        uint32_t unit = negative ? static_cast<uint32_t>(65536 - value) & 0xFFFF : static_cast<uint32_t>(value);
        i = digits;
        if (i < s.size() && s[i] == ' ') ++i;  // the control word's delimiter
        // The one fallback character for readers without Unicode.
        if (i + 3 < s.size() && s[i] == '\\' && s[i + 1] == '\'')
          i += 4;
        else if (i + 1 < s.size() && s[i] == '\\')
          i += 2;
        else if (i < s.size())
          ++i;
        // The unit is passed on only after its fallback character has been skipped: 4 bytes for
        // "\'hh", 2 for any other backslash pair, otherwise 1.
        units.Unit(unit);
        continue;
      }
    }
    // An escape this reader does not know stays as it is.
    units.Flush();
    // Only the backslash is copied here, so "\par" comes out with its letters copied on the
    // following passes.
    out += c;
    ++i;
  }
  // A high surrogate left at the end becomes U+FFFD.
  units.Flush();
  return out;
}

namespace {

// Calls replace with the raw (escaped) target of every hyperlink field of
// rtf; a target it answers for is replaced by the answer, in place.
std::string RewriteFieldTargets(std::string_view rtf,
                                const std::function<bool(std::string_view raw, std::string& replacement)>& replace) {
  std::string out;
  std::string replacement;
  size_t copied = 0;
  // copied marks the end of the input already moved to out. A rejected target leaves copied alone,
  // so its bytes go out later in the bulk copy. After a replacement the scan resumes at the
  // target's end. A field with no closing `"}` stops the scan, and the rest of the input is copied
  // unchanged.
  for (size_t p = rtf.find(kFieldStart); p != std::string_view::npos; p = rtf.find(kFieldStart, p + 1)) {
    size_t start = p + kFieldStart.size();
    size_t end = rtf.find(kTargetEnd, start);
    if (end == std::string_view::npos) break;
    if (!replace(rtf.substr(start, end - start), replacement)) continue;
    out.append(rtf.substr(copied, start - copied));
    out += replacement;
    copied = end;
    p = end;
  }
  // copied stays 0 only when nothing was replaced, because each replacement sets it past a field
  // start. In that case the input is returned as is.
  if (copied == 0) return std::string(rtf);
  out.append(rtf.substr(copied));
  return out;
}

}  // namespace

std::string CollapseRichTextLinks(std::string_view rtf, const std::function<int64_t(const std::string&)>& addLink) {
  return RewriteFieldTargets(rtf, [&](std::string_view raw, std::string& replacement) {
    std::string scheme(raw.substr(0, 7));
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "qelm://") return false;
    int64_t id = addLink(UnescapeRichLinkTarget(raw));
    if (id == 0) return false;
    replacement = std::to_string(id);
    return true;
  });
}

std::string ExpandRichTextLinks(std::string_view rtf, const std::function<std::string(int64_t)>& getLink) {
  return RewriteFieldTargets(rtf, [&](std::string_view raw, std::string& replacement) {
    int64_t id = 0;
    // Only a whole, non-negative decimal number is accepted. from_chars would take a leading '-',
    // which the raw[0] test rejects. An overflowing number fails with a non-zero ec, and text
    // after the digits fails the q test.
    auto [q, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), id);
    if (raw.empty() || ec != std::errc() || q != raw.data() + raw.size() || raw[0] == '-') return false;
    std::string address = getLink(id);
    if (address.empty()) return false;
    replacement = EscapeRichLinkTarget(address);
    return true;
  });
}

// shownText is inserted as it is, so it must already be valid RTF. Only the target is escaped.
std::string RichTextHyperlink(std::string_view target, std::string_view shownText) {
  std::string out(kFieldStart);
  out += EscapeRichLinkTarget(target);
  out += "\"}{\\fldrslt{\\ul ";
  out += shownText;
  out += "}}}";
  return out;
}

}  // namespace qelm
