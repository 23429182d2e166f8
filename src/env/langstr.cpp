#include "env/langstr.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/inifile.h"
#include "env/params.h"
#include "base/textutil.h"

namespace qelm {

std::vector<TLanguage> Languages;
int CurrentLanguage = -1;

namespace {
namespace fs = std::filesystem;

// Language files are tens of kilobytes; the cap only keeps a stray huge file
// from being read into memory.
constexpr size_t kMaxLanguageFileSize = 16 << 20;

// The texts of the current language: numbers as strings, sorted as strings
// (so "10" < "100" < "11"), and the texts in the same order. Lookups search
// the same order they were sorted in.
std::shared_mutex gTextsMutex;
std::vector<std::pair<std::string, std::string>> gTexts;

// Keys are text numbers, so letter case only matters for a stray key; an
// ASCII comparison keeps lookups cheap for texts fetched per item.
bool KeyLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int ParseLanguageID(const std::string& value) {
  if (value.empty()) return 0;
  int id = HexDigit(value[0]);
  if (value.size() >= 2) id = id * 16 + HexDigit(value[1]);
  return id;
}

std::vector<std::string> LngFiles(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string ext = p.extension().string();
    if (SameText(ext, ".lng") && it->is_regular_file(ec)) files.push_back(p.string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int RegisterFolder(const fs::path& folder) {
  int registered = 0;
  for (const auto& file : LngFiles(folder))
    if (AddLanguageFile(file) >= 0) ++registered;
  return registered;
}

int FindByID(int id) {
  for (size_t i = 0; i < Languages.size(); ++i)
    if (Languages[i].ID == id) return static_cast<int>(i);
  return -1;
}

bool ChooseAndSelect(const fs::path& folder, const fs::path& fallbackFolder) {
  int index = -1;
  // Only the file name counts: the setting names a file of the language
  // folder, never a path elsewhere.
  std::string name = fs::path(LanguageFile).filename().string();
  if (!name.empty()) {
    index = AddLanguageFile((folder / name).string());
    if (index < 0 && !fallbackFolder.empty()) index = AddLanguageFile((fallbackFolder / name).string());
  }
  if (index < 0) {
    int localeID = UserLocaleLanguageID();
    if (localeID != 0) index = FindByID(localeID);
  }
  if (index < 0) {
    index = FindByID(9);
    if (index <= 0) index = 0;
  }
  SelectLanguage(index);
  return CurrentLanguage >= 0;
}

void ClearLanguages() {
  Languages.clear();
  CurrentLanguage = -1;
  std::unique_lock lock(gTextsMutex);
  gTexts.clear();
}

}  // namespace

std::string LanguageFolder() {
  if (const char* dir = std::getenv("QELM_LANGUAGE_DIR"); dir && *dir) return dir;
  fs::path program(ProgramFolder());
  std::error_code ec;
  if (!fs::is_directory(program / "languages", ec) && fs::is_directory(program / "Languages", ec))
    return (program / "Languages").string();
  return ProgramDataFolder("languages");
}

int AddLanguageFile(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  for (size_t i = 0; i < Languages.size(); ++i)
    if (SameText(fs::path(Languages[i].FileName).filename().string(), name)) return static_cast<int>(i);
  TIniFile ini;
  if (!ini.LoadFromFile(path, kMaxLanguageFileSize)) return -1;
  TLanguage language;
  language.Name = ini.ReadString("Info", "LanguageName", "");
  if (language.Name.empty()) return -1;
  language.ID = ParseLanguageID(ini.ReadString("Info", "LanguageID", ""));
  language.FileName = path;
  language.TranslatorName = ini.ReadString("Info", "TranslatorName", "");
  language.TranslatorURL = ini.ReadString("Info", "TranslatorURL", "");
  Languages.push_back(std::move(language));
  return static_cast<int>(Languages.size()) - 1;
}

bool LoadLanguages() {
  ClearLanguages();
  fs::path folder(LanguageFolder());
  fs::path program(ProgramFolder());
  if (RegisterFolder(folder) == 0) RegisterFolder(program);
  return ChooseAndSelect(folder, program);
}

bool LoadLanguagesFrom(const std::string& folder) {
  ClearLanguages();
  RegisterFolder(folder);
  return ChooseAndSelect(folder, fs::path());
}

bool SelectLanguage(int index) {
  if (index < 0 || index >= static_cast<int>(Languages.size()) || index == CurrentLanguage) return false;
  TIniFile ini;
  if (!ini.LoadFromFile(Languages[index].FileName, kMaxLanguageFileSize)) return false;
  std::vector<std::pair<std::string, std::string>> texts = ini.ReadSectionValues("Texts");
  // The first of two equal numbers counts, as a lookup in the file would.
  std::stable_sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
  texts.erase(std::unique(texts.begin(), texts.end(),
                          [](const auto& a, const auto& b) { return !KeyLess(a.first, b.first) && !KeyLess(b.first, a.first); }),
              texts.end());
  {
    std::unique_lock lock(gTextsMutex);
    gTexts = std::move(texts);
  }
  CurrentLanguage = index;
  LanguageFile = Languages[index].FileName;
  return true;
}

namespace {
// The raw text of number n, or nullptr. Caller holds the lock.
const std::string* FindText(int number) {
  std::string key = std::to_string(number);
  auto it = std::lower_bound(gTexts.begin(), gTexts.end(), key,
                             [](const auto& entry, const std::string& k) { return KeyLess(entry.first, k); });
  if (it == gTexts.end() || KeyLess(key, it->first)) return nullptr;
  return &it->second;
}
}  // namespace

std::string LangText(int number) {
  std::shared_lock lock(gTextsMutex);
  const std::string* text = FindText(number);
  if (!text) return {};
  // "|" marks a line break. The files were made where a carriage return
  // broke lines; on this platform labels, message boxes and terminals break
  // at a line feed.
  std::string result = *text;
  std::replace(result.begin(), result.end(), '|', '\n');
  return result;
}

std::string LangTextPart(int number, int part) {
  if (part < 0) return {};
  std::shared_lock lock(gTextsMutex);
  const std::string* text = FindText(number);
  if (!text) return {};
  std::vector<std::string> parts = SplitText(*text, '|');
  return part < static_cast<int>(parts.size()) ? parts[part] : std::string();
}

int UserLocaleLanguageID() {
  std::string locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      locale = v;
      break;
    }
  std::string code;
  for (char c : locale) {
    if (c == '_' || c == '.' || c == '@' || c == '-') break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // ISO 639-1 codes and their primary language codes.
  static const std::pair<const char*, int> kCodes[] = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
      {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
      {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
      {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A},
      {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20},
      {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
      {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36},
      {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3E}, {"kk", 0x3F}};
  for (const auto& [iso, id] : kCodes)
    if (code == iso) return id;
  return 0;
}

std::vector<TLanguageMenuEntry> LanguageMenuEntries() {
  std::vector<TLanguageMenuEntry> entries;
  for (size_t i = 0; i < Languages.size(); ++i)
    entries.push_back({Languages[i].Name, static_cast<int>(i), static_cast<int>(i) == CurrentLanguage});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return CompareText(a.Name, b.Name) < 0; });
  return entries;
}

}  // namespace qelm
