#pragma once
// FormatText: fills the placeholders of a text from a language file. The
// pattern is outside input, so it is never handed to printf: only the
// arguments given are read, and a placeholder without an argument, or one
// that does not parse, stays empty or as it stands.
//
// Placeholders: "%" [index ":"] ["-"] [width] ["." precision] type, with
// type d (integer), u (unsigned), x (hexadecimal), s (text), f, e, g
// (floating point), n (number with thousands separators); "%%" is "%".
// A number given for %s is written in decimal, a text given for %d as it
// stands.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qelm {

class TFormatArg {
 public:
  template <std::integral T>
  TFormatArg(T value) : FKind(kInteger), FInteger(static_cast<int64_t>(value)) {}
  TFormatArg(double value) : FKind(kFloat), FFloat(value) {}
  TFormatArg(const char* value) : FKind(kText), FText(value ? value : "") {}
  TFormatArg(std::string_view value) : FKind(kText), FText(value) {}
  TFormatArg(const std::string& value) : FKind(kText), FText(value) {}

 private:
  friend std::string FormatText(std::string_view, std::initializer_list<TFormatArg>);
  enum TKind { kInteger, kFloat, kText } FKind;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string_view FText;
};

std::string FormatText(std::string_view pattern, std::initializer_list<TFormatArg> args);

}  // namespace qelm
