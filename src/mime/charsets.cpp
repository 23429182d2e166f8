#include "mime/charsets.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "base/ansi.h"
#include "base/textutil.h"

namespace qelm {
namespace {

// Own mapping: kTIS620 marks the Thai set, which the converter library
// reads differently (it takes 0xA0 and other unassigned bytes).
constexpr const char* kTIS620 = "";

struct TEntry {
  TCharSet Set;
  const char* Decoder;  // converter library name, kTIS620 for the own mapping
  const char* Encoder;
  bool SevenBit = false;  // a set whose ASCII bytes may encode other characters
};

// Decoders are chosen to read what mailers really send under each name:
// supersets where the label is commonly used for the larger set (GB2312
// mail holds GBK and GB18030 characters, EUC-KR mail holds the extended
// Hangul of windows-949, Big5 mail holds the code page 950 extensions).
// Encoders write the named set itself, so that what we write is valid for
// the name it carries.
const TEntry kTable[] = {
    {{"Arabic (ISO-8859-6)", "ISO-8859-6"}, "ISO-8859-6", "ISO-8859-6"},
    {{"Arabic (Windows-1256)", "Windows-1256"}, "windows-1256", "windows-1256"},
    {{"Baltic (Windows-1257)", "Windows-1257"}, "windows-1257", "windows-1257"},
    {{"Central European (ISO-8859-2)", "ISO-8859-2"}, "ISO-8859-2", "ISO-8859-2"},
    {{"Central European (Windows-1250)", "Windows-1250"}, "windows-1250", "windows-1250"},
    {{"Chinese Simplified (GB2312)", "GB2312"}, "GB18030", "windows-936-2000"},
    {{"Chinese Simplified (GB18030)", "GB18030"}, "GB18030", "GB18030"},
    {{"Chinese Simplified (GBK)", "GBK"}, "windows-936-2000", "windows-936-2000"},
    {{"Chinese Traditional (Big5)", "Big5"}, "windows-950-2000", "windows-950-2000"},
    {{"Cyrillic (ISO-8859-5)", "ISO-8859-5"}, "ISO-8859-5", "ISO-8859-5"},
    {{"Cyrillic (KOI8-R)", "KOI8-R"}, "KOI8-R", "KOI8-R"},
    {{"Cyrillic (Windows-1251)", "Windows-1251"}, "windows-1251", "windows-1251"},
    {{"Cyrillic/Ukranian (KOI8-U)", "KOI8-U"}, "KOI8-U", "KOI8-U"},
    {{"Greek (ISO-8859-7)", "ISO-8859-7"}, "ISO-8859-7", "ISO-8859-7"},
    {{"Greek (Windows-1253)", "Windows-1253"}, "windows-1253", "windows-1253"},
    {{"Hebrew (Windows-1255)", "Windows-1255"}, "windows-1255", "windows-1255"},
    {{"Japanese (ISO-2022-JP)", "ISO-2022-JP"}, "ISO-2022-JP", "ISO-2022-JP", true},
    {{"Korean (EUC-KR)", "EUC-KR"}, "windows-949", "EUC-KR"},
    {{"Korean (UHC)", "ks_c_5601-1987"}, "windows-949", "windows-949"},
    {{"Thai (TIS-620)", "TIS-620"}, kTIS620, kTIS620},
    {{"Turkish (ISO-8859-9)", "ISO-8859-9"}, "ISO-8859-9", "ISO-8859-9"},
    {{"Unicode (UTF-7)", "UTF-7"}, "UTF-7", "UTF-7", true},
    {{"Unicode (UTF-8)", "UTF-8"}, "UTF-8", "UTF-8"},
    {{"Western (ISO-8859-1)", "ISO-8859-1"}, "ISO-8859-1", "ISO-8859-1"},
    {{"Western (ISO-8859-15)", "ISO-8859-15"}, "ISO-8859-15", "ISO-8859-15"},
    {{"Western (Windows-1252)", "Windows-1252"}, "windows-1252", "windows-1252"},
};
constexpr int kCount = static_cast<int>(sizeof kTable / sizeof kTable[0]);

std::string Normalised(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') s += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s += c;
  }
  return s;
}

using TConverter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

TConverter Open(const std::string& name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = name.empty() ? nullptr : ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err) && conv) {
    ucnv_close(conv);
    conv = nullptr;
  }
  return TConverter(conv, &ucnv_close);
}

void AppendUtf8(std::string& out, char32_t c) {
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
}

std::string DecodeTIS620(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) out += static_cast<char>(b);
    else if ((b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB)) AppendUtf8(out, b + 0x0D60);
    else out += '?';
  }
  return out;
}

std::string EncodeTIS620(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (c < 0x80) out += static_cast<char>(c);
    else if ((c >= 0x0E01 && c <= 0x0E3A) || (c >= 0x0E3F && c <= 0x0E5B)) out += static_cast<char>(c - 0x0D60);
    else out += '?';
  }
  return out;
}

// Converts with the library; false when it has no converter of that name.
bool DecodeWith(const std::string& converter, std::string_view bytes, std::string& out) {
  TConverter conv = Open(converter);
  if (!conv) return false;
  std::vector<UChar> buffer(bytes.size() + 16);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), buffer.data(), static_cast<int32_t>(buffer.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING) {
    buffer.resize(static_cast<size_t>(n) + 1);
    err = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    n = ucnv_toUChars(conv.get(), buffer.data(), static_cast<int32_t>(buffer.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &err);
  }
  if (U_FAILURE(err)) return false;
  out.clear();
  icu::UnicodeString(false, buffer.data(), n).toUTF8String(out);
  return true;
}

bool EncodeWith(const std::string& converter, std::string_view utf8, std::string& out) {
  TConverter conv = Open(converter);
  if (!conv) return false;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setSubstChars(conv.get(), "?", 1, &err);  // not every converter takes it; the default is fine then
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv.get(), nullptr, 0, u.getBuffer(), u.length(), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out.assign(static_cast<size_t>(n) + 1, '\0');
  err = U_ZERO_ERROR;
  ucnv_reset(conv.get());
  n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), u.getBuffer(), u.length(), &err);
  if (U_FAILURE(err)) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

// Valid UTF-8, where a NUL counts as a character like any other.
bool IsUtf8(std::string_view bytes) {
  for (size_t start = 0; start <= bytes.size();) {
    size_t nul = bytes.find('\0', start);
    if (nul == std::string_view::npos) nul = bytes.size();
    if (!IsValidUtf8(bytes.substr(start, nul - start))) return false;
    start = nul + 1;
  }
  return true;
}

}  // namespace

int CharSetCount() { return kCount; }

const TCharSet& CharSetAt(int index) { return kTable[index].Set; }

int FindCharSet(std::string_view name) {
  const std::string key = Normalised(name);
  if (key.empty()) return -1;
  for (int i = kCount - 1; i >= 0; --i) {
    if (Normalised(kTable[i].Set.Name) == key) return i;
  }
  return -1;
}

std::string DecodeCharSet(std::string_view name, std::string_view bytes) {
  std::string out;
  const int index = FindCharSet(name);
  if (index >= 0) {
    // Plain ASCII reads the same in every set but the two 7-bit ones.
    if (IsAscii(bytes) && !kTable[index].SevenBit) return std::string(bytes);
    if (kTable[index].Decoder == kTIS620) return DecodeTIS620(bytes);
    if (DecodeWith(kTable[index].Decoder, bytes, out)) return out;
  } else if (!Normalised(name).empty() && DecodeWith(std::string(name), bytes, out)) {
    return out;
  }
  // No set to read it in: mail without a (known) label is UTF-8 more often
  // than not today, and valid UTF-8 is almost never an accident.
  if (IsUtf8(bytes)) return std::string(bytes);
  return FromAnsi(bytes);
}

std::string EncodeCharSet(std::string_view name, std::string_view utf8) {
  std::string out;
  const int index = FindCharSet(name);
  if (index >= 0) {
    if (kTable[index].Encoder == kTIS620) return EncodeTIS620(utf8);
    if (EncodeWith(kTable[index].Encoder, utf8, out)) return out;
  } else if (!Normalised(name).empty() && EncodeWith(std::string(name), utf8, out)) {
    return out;
  }
  return ToAnsi(utf8);
}

}  // namespace qelm
