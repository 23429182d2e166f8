/*
 * Checks the conversion between UTF-8 and a single-byte code page chosen by SetAnsiCodePage; the
 * page stays set for the process, so each test sets the one it expects.
 */
#include "base/ansi.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace qelm {
namespace {

TEST(AnsiTest, Windows1252RoundTrip) {
  SetAnsiCodePage("windows-1252");
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5";  // "Grüße € 5"
  std::string ansi = ToAnsi(text);
  EXPECT_EQ(ansi, std::string("Gr\xFC\xDF" "e \x80 5"));
  EXPECT_EQ(FromAnsi(ansi), text);
}

TEST(AnsiTest, EveryByteSurvivesARoundTrip) {
  SetAnsiCodePage("windows-1252");
  std::string all;
  // Byte 0 is left out; every other byte, turned into UTF-8 and back again, must come out as
  // itself.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}

TEST(AnsiTest, UnmappableBecomesQuestionMarkAndBadUtf8PassesThrough) {
  SetAnsiCodePage("windows-1252");
  EXPECT_EQ(ToAnsi("a\xE4\xB8\xADz"), "a?z");   // a CJK character
  EXPECT_EQ(ToAnsi("a\xFF\xC3z"), "a\xFF\xC3z");  // not UTF-8 at all
}

TEST(AnsiTest, OtherCodePageAndBadNames) {
  SetAnsiCodePage("windows-1251");
  EXPECT_EQ(FromAnsi("\xC0"), "\xD0\x90");  // Cyrillic A
  // An unknown name and UTF-8 both throw, and the page set before stays in force.
  EXPECT_THROW(SetAnsiCodePage("no-such-page"), EQELMError);
  EXPECT_THROW(SetAnsiCodePage("UTF-8"), EQELMError);
  EXPECT_EQ(AnsiCodePage(), "windows-1251");
  SetAnsiCodePage("windows-1252");
}

}  // namespace
}  // namespace qelm
