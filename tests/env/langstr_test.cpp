/*
 * Checks the loading of .lng language files and the lookup of numbered texts. Each test writes
 * files into a temporary folder with WriteLng. LoadLanguagesFrom then fills the global Languages
 * list and sets CurrentLanguage, and LangText and LangTextPart read from both. The fixture empties
 * Languages, sets CurrentLanguage to -1 and resets settings before each test, and sets the locale
 * variables so the language chosen depends only on the test.
 */
#include "env/langstr.h"

#include <gtest/gtest.h>

#include <fstream>

#include "env/params.h"
#include "support/scopedenv.h"
#include "support/testenv.h"

namespace qelm {
namespace {

class LangStrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    Languages.clear();
    CurrentLanguage = -1;
  }
  void TearDown() override { ResetSettings(); }

  void WriteLng(const std::string& file, const std::string& name, const std::string& id, const std::string& texts) {
    // Binary mode keeps each "\n" as written, and the texts are appended as they stand, so callers
    // end every entry with its own line break.
    std::ofstream(FDir.File(file), std::ios::binary)
        << "[Info]\nLanguageName=" << name << "\nLanguageID=" << id << "\n[Texts]\n" << texts;
  }

  test::TTempDir FDir;
  // Tests choose languages without regard to the user running them.
  test::TScopedEnv FLcAll{"LC_ALL", nullptr};
  test::TScopedEnv FLcMessages{"LC_MESSAGES", nullptr};
  test::TScopedEnv FLang{"LANG", "C"};
};

TEST_F(LangStrTest, TextsAreFoundAlthoughSortedAsStrings) {
  // The keys are written in string order ("11" before "100" before "10"), so lookup must compare
  // numbers, not strings.
  WriteLng("English.lng", "English", "09", "11=Cancel\n100=&File\n10=OK\n9=nine\n1000=thousand\n");
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  EXPECT_EQ(LangText(10), "OK");
  EXPECT_EQ(LangText(100), "&File");
  EXPECT_EQ(LangText(11), "Cancel");
  EXPECT_EQ(LangText(9), "nine");
  EXPECT_EQ(LangText(1000), "thousand");
  // An unknown number and a negative one both give an empty string.
  EXPECT_EQ(LangText(12), "");
  EXPECT_EQ(LangText(-10), "");
}

TEST_F(LangStrTest, BarsAreLineBreaksOrSeparateParts) {
  // Each bar becomes a newline in LangText; LangTextPart(n, k) gives the k-th bar-separated piece
  // counting from 0, and a piece past the last, or an unknown number, is empty.
  WriteLng("English.lng", "English", "09", "89=10 minutes|10 hours|1 day\n8052=Folders:%s|Continue?\n");
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  EXPECT_EQ(LangText(89), "10 minutes\n10 hours\n1 day");
  EXPECT_EQ(LangTextPart(89, 0), "10 minutes");
  EXPECT_EQ(LangTextPart(89, 1), "10 hours");
  EXPECT_EQ(LangTextPart(89, 2), "1 day");
  EXPECT_EQ(LangTextPart(89, 3), "");
  EXPECT_EQ(LangTextPart(8052, 0), "Folders:%s");
  EXPECT_EQ(LangTextPart(7, 0), "");
}

TEST_F(LangStrTest, ChoosesTheNamedFileThenTheLocaleThenEnglishThenTheFirst) {
  WriteLng("Deutsch.lng", "Deutsch", "07", "10=OK (de)\n");
  WriteLng("English.lng", "English", "09", "10=OK\n");
  WriteLng("Francais.lng", "Fran\xC3\xA7" "ais", "0C", "10=OK (fr)\n");
  // This file has an empty LanguageName, so it is not counted as a language.
  WriteLng("Notes.lng", "", "09", "10=not a language\n");

  LanguageFile = "Francais.lng";
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  EXPECT_EQ(LangText(10), "OK (fr)");
  // Loading replaces the bare file name in LanguageFile with its path in the folder.
  EXPECT_EQ(LanguageFile, FDir.File("Francais.lng"));
  EXPECT_EQ(Languages.size(), 3u);  // the file without a name is no language

  // With the named file missing, LC_ALL picks the German file; a locale with no file (ja_JP) falls
  // back to ID 9; with English removed as well, entry 0 of Languages is used.
  LanguageFile = "Missing.lng";
  {
    test::TScopedEnv german("LC_ALL", "de_DE.UTF-8");
    ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
    EXPECT_EQ(LangText(10), "OK (de)");
  }
  LanguageFile = "Missing.lng";
  {
    test::TScopedEnv japanese("LC_ALL", "ja_JP.UTF-8");
    ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
    EXPECT_EQ(LangText(10), "OK");
    EXPECT_EQ(Languages[CurrentLanguage].ID, 9);
  }
  std::filesystem::remove(FDir.File("English.lng"));
  LanguageFile = "Missing.lng";
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  EXPECT_EQ(CurrentLanguage, 0);
  EXPECT_EQ(LangText(10), "OK (de)");
}

TEST_F(LangStrTest, NoLanguageFileAtAll) {
  EXPECT_FALSE(LoadLanguagesFrom(FDir.Path().string()));
  EXPECT_EQ(CurrentLanguage, -1);
  EXPECT_EQ(LangText(10), "");
}

TEST_F(LangStrTest, LanguageIdTakesTheFirstTwoHexDigits) {
  struct TCase {
    const char* Value;
    int ID;
  } cases[] = {{"09", 9}, {"9", 9}, {"0C", 12}, {"1a", 26}, {"x9", 9}, {"", 0}, {"0407", 4}};
  int n = 0;
  for (const auto& c : cases) {
    std::string file = "L" + std::to_string(n++) + ".lng";
    WriteLng(file, "L", c.Value, "");
    int index = AddLanguageFile(FDir.File(file));
    ASSERT_GE(index, 0);
    EXPECT_EQ(Languages[index].ID, c.ID) << c.Value;
  }
  // The same file name again is the same language.
  EXPECT_EQ(AddLanguageFile(FDir.File("l0.LNG")), 0);
  EXPECT_EQ(AddLanguageFile(FDir.File("none.lng")), -1);
}

TEST_F(LangStrTest, SelectingTheCurrentLanguageDoesNotReload) {
  WriteLng("English.lng", "English", "09", "10=OK\n");
  WriteLng("Other.lng", "Other", "07", "10=Gut\n");
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  int english = CurrentLanguage;
  WriteLng("English.lng", "English", "09", "10=Changed\n");
  // Selecting the current language returns false and keeps the loaded texts although the file
  // changed on disk; switching away and back reloads it and shows "Changed".
  EXPECT_FALSE(SelectLanguage(english));
  EXPECT_EQ(LangText(10), "OK");
  EXPECT_FALSE(SelectLanguage(99));
  ASSERT_TRUE(SelectLanguage(1 - english));
  EXPECT_EQ(LangText(10), "Gut");
  ASSERT_TRUE(SelectLanguage(english));
  EXPECT_EQ(LangText(10), "Changed");
}

TEST_F(LangStrTest, MenuEntriesAreSortedByNameWithoutCase) {
  WriteLng("a.lng", "english", "09", "");
  WriteLng("b.lng", "Deutsch", "07", "");
  WriteLng("c.lng", "Espa\xC3\xB1ol", "0A", "");
  ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  auto entries = LanguageMenuEntries();
  ASSERT_EQ(entries.size(), 3u);
  // Sorting ignores case, so "english" follows "Deutsch"; Index is still the position in Languages
  // and Checked marks the current one.
  EXPECT_EQ(entries[0].Name, "Deutsch");
  EXPECT_EQ(entries[1].Name, "english");
  EXPECT_EQ(entries[1].Index, 0);
  EXPECT_TRUE(entries[1].Checked);
  EXPECT_FALSE(entries[0].Checked);
}

TEST_F(LangStrTest, TheEnglishFileOfTheProgramLoads) {
  // QELM_LANGUAGE_DIR is pointed at the source tree's languages folder, so LoadLanguages reads the
  // program's own files.
  test::TScopedEnv dir("QELM_LANGUAGE_DIR", (test::SourceDir() / "languages").c_str());
  ASSERT_TRUE(LoadLanguages());
  EXPECT_EQ(Languages[CurrentLanguage].ID, 9);
  EXPECT_EQ(LangText(10), "OK");
  EXPECT_EQ(LangText(11), "Cancel");
  EXPECT_EQ(LangTextPart(6000, 3), "Deleted Items");
  EXPECT_EQ(LangTextPart(875, 8), "Birthday");
}

}  // namespace
}  // namespace qelm
