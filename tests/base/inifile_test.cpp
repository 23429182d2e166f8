/*
 * Tests TIniFile reading text, reading values as numbers, and writing text back.
 */
#include "base/inifile.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

TEST(IniFileTest, ReadsSectionsKeysAndValuesAsAnIniFileDoes) {
  TIniFile ini;
  // The loader drops a UTF-8 byte order mark, takes both CRLF and LF, trims spaces around names
  // and values, and skips ';' lines and lines without '='.
  ini.LoadFromText(
      "\xEF\xBB\xBF[Info]\r\nLanguageName = English \r\n; a comment\r\n"
      "[Texts]\nnot a key\n10=OK\n11=a=b\n10=second\n[texts]\n12=more\n");
  EXPECT_EQ(ini.ReadString("info", "languagename", ""), "English");
  EXPECT_EQ(ini.ReadString("Texts", "10", ""), "OK");  // the first of two counts
  EXPECT_EQ(ini.ReadString("Texts", "11", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Texts", "12", ""), "more");  // a section named twice is one
  EXPECT_FALSE(ini.Read("Texts", "not a key"));
  // Keys come back in file order with their duplicates, and the second [texts] is merged into
  // [Texts].
  EXPECT_EQ(ini.ReadSection("Texts"), (std::vector<std::string>{"10", "11", "10", "12"}));
}

TEST(IniFileTest, ReadsIntegersStrictly) {
  TIniFile ini;
  // Decimal, $ hex and 0x hex are read; trailing letters, an empty value or anything past 32 bits
  // gives the default, while $FFFFFFFF is taken as 32-bit -1.
  ini.LoadFromText("[S]\na=42\nb=-7\nc=$1F\nd=0x10\ne=12abc\nf=\ng=4294967296\nh=$FFFFFFFF\ni=+3\n");
  EXPECT_EQ(ini.ReadInteger("S", "a", 0), 42);
  EXPECT_EQ(ini.ReadInteger("S", "b", 0), -7);
  EXPECT_EQ(ini.ReadInteger("S", "c", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "d", 0), 16);
  EXPECT_EQ(ini.ReadInteger("S", "e", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "f", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "g", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "h", 5), -1);
  EXPECT_EQ(ini.ReadInteger("S", "i", 5), 3);
  EXPECT_TRUE(ini.ReadBool("S", "a", false));
  // 12abc is no number, so ReadBool returns its default.
  EXPECT_TRUE(ini.ReadBool("S", "e", true));
}

TEST(IniFileTest, AWrittenValueCannotAddLines) {
  TIniFile ini;
  // The line breaks inside the value must not start new lines in the saved text.
  ini.WriteString("Options", "LocDBFile1", "/x.qelm\n[Options]\nLanguageFile=evil.lng");
  TIniFile back;
  back.LoadFromText(ini.SaveToText());
  EXPECT_EQ(back.ReadSection("Options"), std::vector<std::string>{"LocDBFile1"});
  EXPECT_FALSE(back.Read("Options", "LanguageFile"));
}

TEST(IniFileTest, EraseAndRewrite) {
  TIniFile ini;
  ini.LoadFromText("[A]\nx=1\n[B]\ny=2\n");
  ini.EraseSection("a");
  ini.WriteInteger("B", "Y", 3);
  ini.WriteBool("C", "z", true);
  EXPECT_FALSE(ini.SectionExists("A"));
  // Section names match regardless of case, WriteInteger keeps the old spelling y of the key, true
  // is written as 1, and a blank line separates sections.
  EXPECT_EQ(ini.SaveToText(), "[B]\ny=3\n\n[C]\nz=1\n");
}

}  // namespace
}  // namespace qelm
