/*
 * FromHex reads hex text into bytes, throwing std::invalid_argument on a non-hex character or an
 * odd digit count; ToHex writes bytes back as lowercase hex, so ToHex(FromHex(s)) is s lowercased
 * without blanks.
 */
#pragma once
// Hex text and byte strings for the cipher and hash tests.
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelm::test {

using TBytes = std::vector<uint8_t>;

// Hex digits (either case, blanks ignored) to bytes.
inline TBytes FromHex(std::string_view hex) {
  // Maps one digit to 0..15, lowercasing letters first, so 'C' gives 12.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("not a hex digit");
  };
  TBytes out;
  // -1 means no high nibble is pending; "4 a" stores 4, skips the blank, then pushes 0x4a.
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v = nibble(c);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A trailing lone digit, as in "abc", is rejected rather than dropped.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// High nibble first, so byte 0xA7 becomes "a7".
inline std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

inline std::string ToHex(const TBytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline TBytes BytesOf(std::string_view text) { return TBytes(text.begin(), text.end()); }

}  // namespace qelm::test
