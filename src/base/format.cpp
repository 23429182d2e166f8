/*
 * Implements FormatText, which reads its pattern one character at a time and never passes it to
 * printf. Each placeholder is parsed into an optional index, alignment, width, precision and type
 * letter. The chosen argument is then turned into text by its own kind, with the type letter only
 * steering the style, and finally padded. Pad and Thousands handle that last step, and snprintf is
 * only called with fixed format strings built here.
 */
#include "base/format.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qelm {

namespace {

std::string Pad(std::string text, int width, bool left) {
  // Never truncates: text already as wide as width, or a width of 0, stays as it is.
  if (width > 0 && static_cast<int>(text.size()) < width) {
    std::string fill(static_cast<size_t>(width) - text.size(), ' ');
    text = left ? text + fill : fill + text;
  }
  return text;
}

std::string Thousands(int64_t value) {
  // The magnitude is taken in unsigned arithmetic, so the most negative int64 does not overflow;
  // 1234567 gives "1,234,567".
  uint64_t magnitude = value < 0 ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    // A comma goes before every third digit counted from the right, never at the front.
    if (count && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace

std::string FormatText(std::string_view pattern, std::initializer_list<TFormatArg> args) {
  // The pointers give indexed access to the initializer list for placeholders like "%1:s".
  std::vector<const TFormatArg*> list;
  for (const auto& a : args) list.push_back(&a);
  std::string out;
  size_t next = 0;  // the argument the next placeholder without index takes
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t start = i++;
    auto readNumber = [&](int& value) {
      bool any = false;
      value = 0;
      while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        // Digits past the cap are still consumed but no longer raise the value, so it cannot
        // overflow int.
        if (value < 100000) value = value * 10 + (pattern[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int number = 0;
    size_t index = next;
    bool left = false;
    int width = 0, precision = -1;
    size_t save = i;
    // Digits count as an index only when a colon follows; otherwise the position is restored and
    // they are read again as the width. "%5d" has width 5, and "%1:5d" has index 1 and width 5.
    if (readNumber(number) && i < pattern.size() && pattern[i] == ':') {
      index = static_cast<size_t>(number);
      ++i;
    } else {
      i = save;
    }
    if (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    readNumber(width);
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      readNumber(precision);
    }
    // No text needs more; a larger figure only comes from a broken file.
    width = std::min(width, 1000);
    precision = std::min(precision, 1000);
    // A pattern ending inside a placeholder is copied from its '%' onward.
    if (i >= pattern.size()) {
      out.append(pattern.substr(start));
      break;
    }
    // OR with 0x20 lowercases the letter, so "%S" and "%s" behave alike.
    char type = static_cast<char>(pattern[i] | 0x20);
    ++i;
    // An unknown type letter leaves the whole placeholder in the output as written.
    if (std::string_view("duxsfegn").find(type) == std::string_view::npos) {
      out.append(pattern.substr(start, i - start));
      continue;
    }
    // Set before the range check, so even a missing argument advances the placeholders without an
    // index. "%1:s %s" with arguments a, b, c writes b, then c.
    next = index + 1;
    if (index >= list.size()) continue;  // no such argument: nothing
    const TFormatArg& arg = *list[index];
    std::string text;
    char buf[64];
    switch (arg.FKind) {
      case TFormatArg::kText:
        text = std::string(arg.FText);
        // Precision truncates text only under %s; other types print a text argument whole.
        if (type == 's' && precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
        break;
      case TFormatArg::kInteger:
        if (type == 'x') {
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(arg.FInteger));
          text = buf;
        } else if (type == 'u') {
          text = std::to_string(static_cast<uint64_t>(arg.FInteger));
        } else if (type == 'n') {
          text = Thousands(arg.FInteger);
        } else if (type == 'f' || type == 'e' || type == 'g') {
          std::snprintf(buf, sizeof buf, type == 'f' ? "%.*f" : type == 'e' ? "%.*e" : "%.*g",
                        precision < 0 ? (type == 'g' ? 15 : 2) : precision, static_cast<double>(arg.FInteger));
          text = buf;
        } else {
          bool negative = arg.FInteger < 0;
          uint64_t magnitude = negative ? 0ull - static_cast<uint64_t>(arg.FInteger) : static_cast<uint64_t>(arg.FInteger);
          std::string digits = std::to_string(magnitude);
          // For integers, precision is a minimum digit count: 7 under "%.3d" gives "007", with any
          // sign kept in front.
          if (precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
          text = negative ? "-" + digits : digits;
        }
        break;
      case TFormatArg::kFloat:
        // A floating-point argument under d, u, x or n is truncated toward zero and written in
        // decimal, even for x.
        if (type == 'd' || type == 'u' || type == 'x' || type == 'n') {
          text = type == 'n' ? Thousands(static_cast<int64_t>(arg.FFloat)) : std::to_string(static_cast<int64_t>(arg.FFloat));
        } else {
          // Under %s a float prints with %g at 15 significant digits unless a precision is given;
          // f and e default to 2.
          char spec = type == 's' ? 'g' : type;
          std::snprintf(buf, sizeof buf, spec == 'f' ? "%.*f" : spec == 'e' ? "%.*e" : "%.*g",
                        precision < 0 ? (spec == 'g' ? 15 : 2) : precision, arg.FFloat);
          text = buf;
        }
        break;
    }
    out += Pad(std::move(text), width, left);
  }
  return out;
}

}  // namespace qelm
