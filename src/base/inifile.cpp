/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key-value pairs, and
 * reads, edits and writes it. LoadFromFile bounds the file size and hands the bytes to
 * LoadFromText, which rebuilds FSections. Lookups find sections and keys by ASCII case-insensitive
 * comparison and take the first match. Values are stored as raw bytes but given to callers only
 * when they are valid UTF-8. Saving renders through SaveToText and writes with
 * WriteFileAtomically, which replaces the target only after the new content is complete on disk.
 */
#include "base/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/textutil.h"

namespace qelm {
namespace {

// Only ASCII letters fold; other bytes must match exactly, so "Ä" and "ä" differ.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string OneLine(std::string_view value) {
  // Replaces line breaks and NUL with blanks, so a stored value cannot start a new line or key
  // when saved.
  std::string s(value);
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return s;
}

}  // namespace

void TIniFile::LoadFromText(std::string_view text) {
  // Clears first, so a load replaces any earlier content; a UTF-8 byte-order mark is then dropped.
  FSections.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TSection* current = nullptr;
  size_t pos = 0;
  // Splits on CR or LF alone, so CRLF yields an empty line, which is skipped. The <= lets a last
  // line without a line break be read, and the loop ends once pos passes size.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Lines starting with ';' are comments.
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      // A section named twice continues the first one, so lookups see one.
      current = nullptr;
      for (auto& s : FSections)
        if (SameAscii(s.Name, name)) current = &s;
      if (!current) current = &AddSection(name);
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' and keys before the first section header are dropped. The key ends at the
    // first '=', so the value may contain more of them.
    if (eq == std::string::npos || !current) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    // Keys that are not valid UTF-8 are dropped here; values are kept and filtered only when read.
    if (key.empty() || !IsValidUtf8(key)) continue;
    // A repeated key is appended again; Read and WriteString use the first one.
    current->Keys.emplace_back(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
  }
}

bool TIniFile::LoadFromFile(const std::string& fileName, size_t maxBytes) {
  FSections.clear();
  std::error_code ec;
  // Contents stay cleared when false is returned: for a missing or non-regular file, an unreadable
  // size, or a size over maxBytes.
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  auto size = std::filesystem::file_size(fileName, ec);
  if (ec || size > maxBytes) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps only the bytes actually read.
  text.resize(static_cast<size_t>(in.gcount()));
  LoadFromText(text);
  return true;
}

std::string TIniFile::SaveToText() const {
  std::string out;
  for (size_t i = 0; i < FSections.size(); ++i) {
    // A blank line separates sections; keys are written in stored order.
    if (i > 0) out += '\n';
    out += '[' + FSections[i].Name + "]\n";
    for (const auto& [key, value] : FSections[i].Keys) out += key + '=' + value + '\n';
  }
  return out;
}

bool TIniFile::SaveToFile(const std::string& fileName, unsigned mode) const {
  return WriteFileAtomically(fileName, SaveToText(), mode);
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
  for (const auto& s : FSections)
    if (SameAscii(s.Name, name)) return &s;
  return nullptr;
}

TIniFile::TSection& TIniFile::AddSection(std::string_view name) {
  FSections.push_back(TSection{std::string(name), {}});
  return FSections.back();
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  const TSection* s = FindSection(section);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->Keys)
    if (SameAscii(k, key)) {
      // An invalid UTF-8 value reads as absent, so callers fall back to their default.
      if (!IsValidUtf8(v)) return std::nullopt;
      return v;
    }
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
  auto v = Read(section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  auto v = Read(section, key);
  // Accepts an optional sign followed by decimal digits, "$" hex or "0x" hex; anything else,
  // trailing text included, returns def.
  if (!v || v->empty()) return def;
  std::string_view s = *v;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // from_chars would take a second sign ("--1"); only digits may follow.
  if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) return def;
  long long value = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (err != std::errc() || end != s.data() + s.size()) return def;
  // The sign is applied after parsing: "-$FFFFFFFF" gives -4294967295, which is outside the wrap
  // range below and under INT_MIN, so def is returned.
  if (negative) value = -value;
  // Hexadecimal values keep their 32-bit pattern ("$FFFFFFFF" is -1).
  if (base == 16 && value > INT_MAX && value <= static_cast<long long>(UINT_MAX))
    value -= static_cast<long long>(UINT_MAX) + 1;
  if (value < INT_MIN || value > INT_MAX) return def;
  return static_cast<int>(value);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any nonzero integer is true; a value that is not a number gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  TSection* s = const_cast<TSection*>(FindSection(section));
  // A missing section is created at the end.
  if (!s) s = &AddSection(section);
  for (auto& [k, v] : s->Keys)
    if (SameAscii(k, key)) {
      // Overwrites the first matching key in place, keeping the key's stored spelling and
      // position.
      v = Trim(OneLine(value));
      return;
    }
  s->Keys.emplace_back(std::string(key), Trim(OneLine(value)));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

void TIniFile::EraseSection(std::string_view section) {
  // Removes only the first section with that name.
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameAscii(it->Name, section)) {
      FSections.erase(it);
      return;
    }
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = FindSection(section))
    for (const auto& kv : s->Keys) keys.push_back(kv.first);
  return keys;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  if (const TSection* s = FindSection(section))
    for (const auto& kv : s->Keys)
      if (IsValidUtf8(kv.second)) values.push_back(kv);
  return values;
}

bool WriteFileAtomically(const std::string& fileName, std::string_view content, unsigned mode) {
  namespace fs = std::filesystem;
  fs::path target(fileName);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file sits in the target's folder so the rename stays within one file system. Its
  // name is the target's with a leading dot, plus six characters that mkstemp fills in.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // Gives the file the requested permission bits before any data is written.
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t done = 0;
  // Loops over short writes and retries on EINTR; a zero or failed write stops with failure.
  while (ok && done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename makes it the file, or a crash
  // could leave an empty file under the real name.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  // rename swaps the target in one step, so readers see either the old or the new content.
  if (ok) ok = rename(temp.c_str(), fileName.c_str()) == 0;
  if (!ok) {
    // On any failure the temporary file is removed and the target is left as it was.
    unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the new
  // file is already in place.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace qelm
