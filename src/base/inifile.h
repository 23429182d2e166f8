#pragma once
// TIniFile: an INI file held in memory (sections in square brackets, then
// "key=value" lines), as the settings file and the language files use it.
// Section and key names compare without regard to ASCII letter case; keys
// and values are trimmed; lines starting with ";" are comments. Reading
// never fails: lines that are neither a section nor a key are ignored, and a
// value that is not valid UTF-8 reads as missing. Not thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelm {

class TIniFile {
 public:
  // Replaces the contents by the parsed text (a UTF-8 byte order mark at the
  // start is skipped).
  void LoadFromText(std::string_view text);
  // Reads the file. False, with the contents emptied, when it is missing,
  // unreadable, not a regular file or larger than maxBytes.
  bool LoadFromFile(const std::string& fileName, size_t maxBytes);
  std::string SaveToText() const;
  // Writes the whole file atomically: a temporary file in the same folder,
  // flushed to disk, then renamed over fileName, so that a crash leaves the
  // old file or the new one, never a mix. The file gets the given mode.
  // False when any step fails (the old file is then untouched).
  bool SaveToFile(const std::string& fileName, unsigned mode = 0600) const;

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
  // Decimal (with sign), or hexadecimal with "$" or "0x"; anything else, or
  // a value beyond 32 bits, gives def.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // An integer that is not 0; def when not an integer.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Line breaks and other control characters in value become blanks, so a
  // value can never make a line of its own.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  bool SectionExists(std::string_view section) const;
  void EraseSection(std::string_view section);
  // Keys of a section in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Key and value pairs of a section in file order; values that are not
  // valid UTF-8 are left out.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
  };
  const TSection* FindSection(std::string_view name) const;
  TSection& AddSection(std::string_view name);

  std::vector<TSection> FSections;
};

// Writes content to fileName atomically (temporary file, flush, rename,
// folder flush). False when any step fails; the old file is then untouched.
bool WriteFileAtomically(const std::string& fileName, std::string_view content, unsigned mode = 0600);

}  // namespace qelm
