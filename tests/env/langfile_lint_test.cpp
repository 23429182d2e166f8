// Lines of a language file that two texts ran into: a value holding another
// "number=" key, a key given twice, two accelerators in one text, a text that
// repeats itself. Every .lng file of languages/ is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;

// Problems of the [Texts] section of a language file, one line each.
std::vector<std::string> LintLanguageText(const std::string& text) {
  static const std::regex keyInValue(R"((^|[^0-9])[0-9]+=)");
  static const std::regex doubledWord(R"(\b([A-Za-z]{2,})\1\b)");
  std::vector<std::string> problems;
  std::map<std::string, int> seen;
  std::string section;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    if (section != "[Texts]") continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    std::string where = "line " + std::to_string(number) + " (" + key + "): ";
    if (auto [it, fresh] = seen.emplace(key, number); !fresh)
      problems.push_back(where + "the key was given before, on line " + std::to_string(it->second));
    if (std::regex_search(value, keyInValue)) problems.push_back(where + "the value holds another key");
    int accelerators = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '&') continue;
      if (i + 1 < value.size() && value[i + 1] == '&') {
        ++i;  // "&&" is a literal ampersand
        continue;
      }
      ++accelerators;
    }
    if (accelerators > 1) problems.push_back(where + "more than one accelerator");
    std::string plain;
    for (char c : value)
      if (c != '&') plain += c;
    size_t half = plain.size() / 2;
    if (plain.size() >= 4 && plain.size() % 2 == 0 && plain.compare(0, half, plain, half, half) == 0)
      problems.push_back(where + "the text repeats itself");
    else if (std::regex_search(plain, doubledWord))
      problems.push_back(where + "a word runs into itself");
  }
  return problems;
}

TEST(LanguageFileLintTest, CatchesTextsThatRanTogether) {
  const std::string garbled =
      "[Texts]\n"
      "116=Check 116=Select &AllAll\n"
      "1934=1934=&Unselect AllUncheck All\n"
      "200=&Open\n"
      "200=&Close\n"
      "201=&Save &As\n"
      "202=CloseClose\n"
      "203=Tom && &Jerry\n"
      "204=Version 2=3 is fine? no\n";
  std::vector<std::string> problems = LintLanguageText(garbled);
  auto on = [&](const std::string& key) {
    int n = 0;
    for (const auto& p : problems)
      if (p.find("(" + key + ")") != std::string::npos) ++n;
    return n;
  };
  EXPECT_GE(on("116"), 2);   // another key, and "AllAll"
  EXPECT_GE(on("1934"), 1);  // another key
  EXPECT_EQ(on("200"), 1);   // given twice
  EXPECT_EQ(on("201"), 1);   // two accelerators
  EXPECT_EQ(on("202"), 1);   // repeats itself
  EXPECT_EQ(on("203"), 0);   // "&&" is a literal
  EXPECT_EQ(on("204"), 1);   // "2=" reads as a key
}

TEST(LanguageFileLintTest, EveryLanguageFileIsClean) {
  fs::path folder = test::SourceDir() / "languages";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".lng") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& problem : LintLanguageText(text)) ADD_FAILURE() << entry.path().filename() << ": " << problem;
  }
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace qelm
