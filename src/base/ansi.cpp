/*
 * Converts text between UTF-8 and one single-byte ANSI code page whose tables are built with ICU.
 * BuildCodePage decodes each of the 256 bytes once, giving a table of UTF-8 strings and a reverse
 * map for characters above 0x7F. The current page is a shared pointer guarded by a mutex: Current
 * builds windows-1252 on first use, and SetAnsiCodePage swaps in another page. Each conversion
 * takes its own reference to the page, so a swap during a conversion does not change the table it
 * is using. ToAnsi decodes with DecodeUtf8 and looks up the reverse map, FromAnsi appends table
 * entries, and both return pure ASCII input unchanged.
 */
#include "base/ansi.h"

#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/errors.h"

namespace qelm {
namespace {

// A decoded single-byte code page: the UTF-8 text of every byte, and the
// reverse map for the characters above 0x7F.
struct TCodePage {
  // Code page name as given to SetAnsiCodePage, or windows-1252 by default.
  std::string Name;
  // UTF-8 text of each byte, indexed by the byte value.
  std::array<std::string, 256> ToUtf8;
  // Reverse map for characters above 0x7F; ASCII is handled without it.
  std::unordered_map<char32_t, unsigned char> FromUnicode;
};


// Throws EQELMError when ICU does not know the name or the page uses more than one byte per
// character.
std::shared_ptr<const TCodePage> BuildCodePage(const std::string& name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err) || !conv) throw EQELMError("Unknown code page \"" + name + "\".");
  // Closes the converter on every exit, including the throws below.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> guard(conv, &ucnv_close);
  if (ucnv_getMaxCharSize(conv) != 1)
    throw EQELMError("The code page \"" + name + "\" is not a single-byte code page.");
  auto page = std::make_shared<TCodePage>();
  page->Name = name;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    UChar32 c = static_cast<UChar32>(b);
    if (b >= 0x80) {
      const char* src = &in;
      err = U_ZERO_ERROR;
      // Reset before each byte so state from the previous byte cannot affect the next decode.
      ucnv_reset(conv);
      c = ucnv_getNextUChar(conv, &src, src + 1, &err);
      // Bytes the code page leaves undefined (0x81 in windows-1252, say)
      // keep their value as a code point, like the platform converters do,
      // so that every byte survives a round trip.
      if (U_FAILURE(err) || c == 0xFFFD || c == 0x1A) c = b;
    }
    AppendUtf8(page->ToUtf8[b], static_cast<char32_t>(c));
    // emplace keeps the first byte found when two bytes yield the same character.
    if (b >= 0x80) page->FromUnicode.emplace(static_cast<char32_t>(c), static_cast<unsigned char>(b));
  }
  return page;
}

std::mutex gMutex;
// Null until the first Current or SetAnsiCodePage call.
std::shared_ptr<const TCodePage> gPage;

std::shared_ptr<const TCodePage> Current() {
  std::lock_guard lock(gMutex);
  // The default page is built lazily, under the lock, on first use.
  if (!gPage) gPage = BuildCodePage("windows-1252");
  return gPage;
}


}  // namespace

// Encodes one code point: 0xE9 gives 0xC3 0xA9 (0xE9 >> 6 = 3, and 0xE9 & 0x3F = 0x29).
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void SetAnsiCodePage(const std::string& name) {
  // Built outside the lock; if building throws, the current page stays in place.
  auto page = BuildCodePage(name);
  std::lock_guard lock(gMutex);
  gPage = std::move(page);
}

std::string AnsiCodePage() { return Current()->Name; }

bool IsAscii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Invalid UTF-8 bytes are copied as they are; characters the page lacks become '?'.
std::string ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  auto page = Current();
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t len = DecodeUtf8(utf8, i, c);
    if (len == 0) {
      out += utf8[i];
      ++i;
      continue;
    }
    i += len;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      auto it = page->FromUnicode.find(c);
      out += it == page->FromUnicode.end() ? '?' : static_cast<char>(it->second);
    }
  }
  return out;
}

std::string FromAnsi(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  auto page = Current();
  std::string out;
  // Leaves room for multi-byte output without further reallocation in typical text.
  out.reserve(ansi.size() + ansi.size() / 4);
  for (char ch : ansi) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      out += page->ToUtf8[b];
  }
  return out;
}

// Returns the sequence length and sets c, or returns 0 for a bad lead or continuation byte, a
// truncated sequence, an overlong form, a surrogate or a value above 0x10FFFF. i must be below
// text.size(). C3 A9 gives c = (3 << 6) | 0x29 = 0xE9 and length 2.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = b(i);
  size_t len;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point per length rejects overlong forms: C0 80 decodes to 0, below 0x80, so
  // it returns 0.
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace qelm
