// Every text number the program asks for must be in the English language
// file, or a message or control shows nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/inifile.h"
#include "support/testenv.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;

// The ways code names a text number: LangText(n) (LangQText(n) in windows), LangTextPart(n, part), a
// control's tag SetTag(widget, n) or the property "tag" set to -n.
std::set<int> TextNumbersUsedBy(const std::string& source) {
  static const std::regex patterns[] = {
      std::regex(R"(LangQ?Text\s*\(\s*(\d+)\s*\))"),
      std::regex(R"(LangTextPart\s*\(\s*(\d+)\s*,)"),
      std::regex(R"(SetTag\s*\([^,()]+,\s*(\d+)\s*\))"),
      std::regex(R"re("tag"\s*,\s*-\s*(\d+))re"),
  };
  std::set<int> numbers;
  for (const auto& re : patterns)
    for (std::sregex_iterator it(source.begin(), source.end(), re), end; it != end; ++it)
      numbers.insert(std::stoi((*it)[1]));
  return numbers;
}

TEST(LanguageCoverageTest, TheScannerFindsEveryForm) {
  auto found = TextNumbersUsedBy(
      "ShowMessageBox(LangText(8051), LangText( 80 ), 0); LangTextPart(6000, type); SetTag(ui->OKBtn, 10);"
      " w->setProperty(\"tag\", -11); LangText(250 + id); LangQText(3303);");
  EXPECT_EQ(found, (std::set<int>{8051, 80, 6000, 10, 11, 3303}));
}

TEST(LanguageCoverageTest, EveryTextTheCodeUsesIsInEnglish) {
  fs::path root = test::SourceDir();
  TIniFile english;
  ASSERT_TRUE(english.LoadFromFile((root / "languages" / "English.lng").string(), 1 << 24));
  ASSERT_EQ(english.ReadString("Info", "LanguageID", ""), "09");
  std::set<int> missing;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (int n : TextNumbersUsedBy(text.str()))
      if (english.ReadString("Texts", std::to_string(n), "").empty()) missing.insert(n);
  }
  EXPECT_GT(files, 10);
  std::string list;
  for (int n : missing) list += " " + std::to_string(n);
  EXPECT_TRUE(missing.empty()) << "texts missing from languages/English.lng:" << list;
}

}  // namespace
}  // namespace qelm
