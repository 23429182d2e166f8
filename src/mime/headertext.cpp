/*
 * Decodes the text of mail header fields to UTF-8. DecodeHeaderText scans a value, turns each RFC
 * 2047 encoded word (ReadEncodedWord with DecodeBase64 or DecodeQ) into bytes, joins adjacent
 * words of one charset, and decodes them through DecodeCharSet; bare runs go through DecodeBare.
 * ParseHeaderParams splits a structured value at unquoted ';' and unquotes each value. It gathers
 * RFC 2231 numbered or extended pieces per base name, then joins them in order and decodes them.
 * It also hands plain values to DecodeHeaderText. THeaderParams keeps the parameters in order of
 * first appearance, and Get and Has search them linearly.
 */
#include "mime/headertext.h"

#include <algorithm>
#include <map>

#include "base/ansi.h"
#include "base/textutil.h"
#include "mime/asciitext.h"
#include "mime/charsets.h"

namespace qelm {
namespace {

using namespace mimetext;

// Returns -1 for a non-hex character, and callers treat any negative result as "not a hex digit".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads six bits per digit and emits a byte whenever eight bits have gathered. Leftover bits are
// dropped, and the unsigned buffer may wrap, which loses only bits already emitted. '=' may come
// anywhere but no digit may follow it, and missing padding is accepted. Example: "w6k=" gives 0xC3
// 0xA9, and three digits pass the final test.
bool DecodeBase64(std::string_view text, std::string& out) {
  uint32_t bits = 0;
  int count = 0;
  size_t digits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = Base64Value(c);
    if (v < 0 || padding) return false;  // nothing may follow the padding
    ++digits;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // With 4n+1 digits the last digit's six bits are fewer than a byte, so the word is rejected.
  return digits % 4 != 1;  // one digit alone cannot carry a byte
}

// '_' is a blank, =XX is a byte, and every other character stands for itself. An '=' without two
// hex digits after it fails the whole word, so the caller leaves the word as written. Example:
// "t=C3=A9" gives 't', 0xC3, 0xA9.
bool DecodeQ(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

// One encoded word found at the start of text: its length in text, its
// charset (language suffix removed) and its decoded bytes. False when text
// does not start with a word that decodes.
bool ReadEncodedWord(std::string_view text, size_t& length, std::string& charset, std::string& bytes) {
  if (text.size() < 8 || text[0] != '=' || text[1] != '?') return false;
  const size_t q1 = text.find('?', 2);
  // The charset must be non-empty and must end by position 80. The third '?' must follow exactly
  // one encoding letter, with room left for a payload and the closing "?=".
  if (q1 == std::string_view::npos || q1 == 2 || q1 > 80 || q1 + 3 >= text.size() || text[q1 + 2] != '?')
    return false;
  for (size_t i = 2; i < q1; ++i) {
    if (IsBlank(text[i]) || static_cast<unsigned char>(text[i]) < 0x21) return false;
  }
  const char encoding = LowerAscii(text[q1 + 1]);
  const size_t start = q1 + 3;
  // The payload ends at the first "?=" after the encoding letter, so a payload can never contain
  // that pair.
  const size_t end = text.find("?=", start);
  if (end == std::string_view::npos) return false;
  const std::string_view payload = text.substr(start, end - start);
  // A word never spans a line end. A B payload may not contain blanks, while a Q payload with
  // blanks is still accepted.
  if (payload.find_first_of("\r\n") != std::string_view::npos) return false;
  if (encoding == 'b' && payload.find_first_of(" \t") != std::string_view::npos) return false;
  bytes.clear();
  if (encoding == 'b') {
    if (!DecodeBase64(payload, bytes)) return false;
  } else if (encoding == 'q') {
    if (!DecodeQ(payload, bytes)) return false;
  } else {
    return false;
  }
  charset.assign(text.substr(2, q1 - 2));
  // An RFC 2231 language after '*' is dropped, so "UTF-8*en" gives "UTF-8".
  if (const size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);
  length = end + 2;
  return true;
}

// Bare 8-bit text in a header: mailers that write it today write UTF-8,
// whatever the body's charset says; anything else is read in charset.
std::string DecodeBare(std::string_view bytes, std::string_view charset) {
  // Text that is ASCII or valid UTF-8 is returned unchanged. Only other bytes are read in the
  // given charset, and an empty charset means the program's code page.
  if (IsAscii(bytes) || IsValidUtf8(bytes)) return std::string(bytes);
  return DecodeCharSet(charset, bytes);
}

// Adjacent words join only when their names match after LowerAscii. Any other difference in
// spelling keeps the runs apart, and each run is decoded on its own.
bool SameCharSet(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

// A '%' followed by two hex digits becomes that byte; any other '%' is kept, so "a%20b%zz" gives
// "a b%zz".
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      const int hi = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
      const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Blanks after an encoded word wait in plain. The next word discards them, while a non-blank first
// decodes the pending words, which keeps the written order. Example: "=?UTF-8?B?w6k=?=
// =?utf-8?Q?t=C3=A9?=" joins the bytes of "é" and "té" under the first spelling, "UTF-8", and
// decodes them as "été" in one call.
std::string DecodeHeaderText(std::string_view value, std::string_view charset) {
  std::string out;
  std::string plain;  // bare text not yet decoded
  std::string pendingCharset, pendingBytes;  // adjacent words of one charset
  bool pending = false;
  auto flushWords = [&] {
    if (pending) out += DecodeCharSet(pendingCharset, pendingBytes);
    pending = false;
    pendingBytes.clear();
  };
  auto flushPlain = [&] {
    if (!plain.empty()) out += DecodeBare(plain, charset);
    plain.clear();
  };
  size_t i = 0;
  while (i < value.size()) {
    size_t length;
    std::string wordCharset, bytes;
    if (value[i] == '=' && ReadEncodedWord(value.substr(i), length, wordCharset, bytes)) {
      // Only blanks can stand between a pending word and this one (any
      // other character ends the run of words): they vanish.
      if (pending) plain.clear();
      flushPlain();
      if (pending && !SameCharSet(pendingCharset, wordCharset)) flushWords();
      // The run keeps the charset spelling of its first word.
      if (!pending) pendingCharset = wordCharset;
      pending = true;
      pendingBytes += bytes;
      i += length;
      continue;
    }
    // A '=' that starts no decodable word arrives here as ordinary text.
    if (!IsBlank(value[i])) flushWords();
    plain += value[i];
    ++i;
  }
  flushWords();
  flushPlain();
  return out;
}

// Names are stored lower-cased, so the key is lower-cased too, and the first match wins. An empty
// result means either no parameter or an empty value; Has tells the two apart.
std::string THeaderParams::Get(std::string_view name) const {
  const std::string key = LowerAscii(name);
  for (const auto& [n, v] : Params) {
    if (n == key) return v;
  }
  return {};
}

bool THeaderParams::Has(std::string_view name) const {
  const std::string key = LowerAscii(name);
  return std::any_of(Params.begin(), Params.end(), [&](const auto& p) { return p.first == key; });
}

THeaderParams ParseHeaderParams(std::string_view value, std::string_view charset) {
  THeaderParams result;
  // Split at ";" outside quoted strings.
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Inside quotes a backslash carries the next character along, so an escaped quote does not end
    // the quoted string.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      piece += c;
      piece += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      pieces.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  // The last piece is always pushed, so pieces[0] exists even for an empty value.
  pieces.push_back(piece);
  result.Value = LowerAscii(TrimBlanks(pieces[0]));

  struct TPiece {
    std::string Text;
    bool Extended;
  };
  std::vector<std::string> order;                         // base names in order of appearance
  std::map<std::string, std::map<int, TPiece>> sections;  // RFC 2231 pieces by number
  std::map<std::string, std::string> plainValues;
  for (size_t k = 1; k < pieces.size(); ++k) {
    const size_t eq = pieces[k].find('=');
    if (eq == std::string::npos) continue;
    std::string name = LowerAscii(TrimBlanks(std::string_view(pieces[k]).substr(0, eq)));
    std::string raw = TrimBlanks(std::string_view(pieces[k]).substr(eq + 1));
    if (name.empty()) continue;
    // The value runs from the opening quote to the next unescaped quote. Backslashes escape the
    // next character, and anything after the closing quote is lost.
    if (raw.size() >= 2 && raw.front() == '"') {
      std::string unquoted;
      for (size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) unquoted += raw[++i];
        else if (raw[i] == '"') break;
        else unquoted += raw[i];
      }
      raw = unquoted;
    }
    bool extended = false;
    int number = -1;
    if (name.back() == '*') {
      extended = true;
      name.pop_back();
    }
    // After a trailing '*' is removed, any other '*' must be followed by one to four digits, which
    // keeps stoi in range. Otherwise the whole parameter is skipped. Example: "filename*1*" gives
    // extended piece 1.
    if (const size_t star = name.find('*'); star != std::string::npos) {
      const std::string digits = name.substr(star + 1);
      if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      number = std::stoi(digits);
      name.resize(star);
    }
    // Numbered, extended and plain forms of one name share a single entry, placed where the name
    // first appeared.
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    if (extended || number >= 0) {
      // A bare "name*" is stored as piece 0. emplace keeps the first piece of each number.
      sections[name].emplace(std::max(number, 0), TPiece{raw, extended});
    } else {
      plainValues.emplace(name, raw);
    }
  }
  for (const std::string& name : order) {
    if (auto s = sections.find(name); s != sections.end()) {
      std::string setName, bytes;
      bool first = true;
      int expected = 0;
      for (const auto& [number, p] : s->second) {
        // Pieces are visited in ascending number. Pieces 0, 1 and 3 give only 0 and 1, and with no
        // piece 0 the value is empty.
        if (number != expected++) break;  // a gap ends the value
        std::string text = p.Text;
        // Only an extended first piece may carry charset'language'. "utf-8'en'%C3%A9t%C3%A9" gives
        // charset "utf-8" and the bytes of "été". Without two quotes the whole text is data.
        if (p.Extended && first) {
          // charset'language'text
          const size_t a = text.find('\'');
          const size_t b = a == std::string::npos ? std::string::npos : text.find('\'', a + 1);
          if (b != std::string::npos) {
            setName = text.substr(0, a);
            text = text.substr(b + 1);
          }
        }
        // Pieces that are not extended are joined raw, without percent decoding.
        bytes += p.Extended ? PercentDecode(text) : text;
        first = false;
      }
      // When a name has both forms, the RFC 2231 pieces win. Without a charset, the joined bytes
      // still pass through encoded-word and bare-text decoding.
      result.Params.emplace_back(name, setName.empty() ? DecodeHeaderText(bytes, charset) : DecodeCharSet(setName, bytes));
    } else {
      result.Params.emplace_back(name, DecodeHeaderText(plainValues[name], charset));
    }
  }
  return result;
}

}  // namespace qelm
