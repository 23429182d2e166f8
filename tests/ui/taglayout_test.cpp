// The layout of tagged text with a measurer of fixed widths: every ASCII
// character 10 pixels (bold 12), any other character 20; lines 14 pixels
// high plus the spacing.
#include "ui/taglayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelm {
namespace {

// Measures with fixed widths so layouts can be traced by hand: a character of more than one byte,
// or whose byte is 0x80 or above, is 20 pixels, and any other is 10, or 12 when bold; Calls counts
// every measurement, so tests can check that each character is measured once.
class TFixedMeasurer : public TTextMeasurer {
 public:
  int FontHeight() override { return 14; }
  double CharWidth(std::string_view character, TFontStyles style) override {
    ++Calls;
    if (character.size() > 1 || static_cast<unsigned char>(character[0]) >= 0x80) return 20;
    return (style & fsBold) ? 12 : 10;
  }
  long Calls = 0;
};

struct TLayoutRun {
  TTagLayout Layout;
  TFixedMeasurer Measurer;
  int Height = 0;

  TLayoutRun(const std::string& text, int width, unsigned format = kdtWordBreak, int height = 1000) {
    Height = Layout.Layout(text, {0, 0, width, height}, format, 2, Measurer);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& line : Layout.Lines()) out.push_back(Layout.LineText(line));
    return out;
  }
};

using TLines = std::vector<std::string>;

struct TWrapCase {
  const char* Name;
  const char* Tagged;
  int Width;
  TLines Lines;
};

void PrintTo(const TWrapCase& c, std::ostream* os) { *os << c.Name; }

class TagLayoutWrapTest : public ::testing::TestWithParam<TWrapCase> {};

TEST_P(TagLayoutWrapTest, BreaksIntoTheseLines) {
  TLayoutRun run(GetParam().Tagged, GetParam().Width);
  // Width 90 holds nine ASCII characters: in AtTheLastBlankThatFits "one two t" fills it, so the
  // break goes to the blank after "two"; in BoldIsWider three bold characters take 36 of 40 and a
  // fourth would need 48.
  EXPECT_EQ(run.Lines(), GetParam().Lines);
  EXPECT_EQ(run.Height, static_cast<int>(GetParam().Lines.size()) * 16);
}

// A blank at a break is shown on neither line; a word without a blank that
// fits breaks before the first character that does not fit; a character
// wider than the line still takes a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagLayoutWrapTest,
    ::testing::Values(
        TWrapCase{"Fits", "one two", 70, {"one two"}},
        TWrapCase{"AtTheLastBlankThatFits", "one two three", 90, {"one two", "three"}},
        TWrapCase{"BlankIsTheFirstCharacterThatDoesNotFit", "abcde fgh", 50, {"abcde", "fgh"}},
        TWrapCase{"NoBlankBreaksInsideTheWord", "abcdefghij", 40, {"abcd", "efgh", "ij"}},
        TWrapCase{"TagsTakeNoRoom", "<b>ab</b> <i>cd</i> ef", 60, {"ab cd", "ef"}},
        TWrapCase{"BoldIsWider", "<b>abcd</b>", 40, {"abc", "d"}},
        TWrapCase{"TrailingBlankDoesNotBreak", "abcd ", 40, {"abcd "}},
        TWrapCase{"LineBreaksOfTheText", "ab\ncd\r\nef\rgh", 100, {"ab", "cd", "ef", "gh"}},
        TWrapCase{"EmptyLinesCount", "ab\n\ncd", 100, {"ab", "", "cd"}},
        TWrapCase{"WideCharacterTakesItsOwnLine", "\xC3\xA9\xC3\xA9", 15, {"\xC3\xA9", "\xC3\xA9"}},
        TWrapCase{"AccentStaysWithItsLetter", "ae\xCC\x81" "bc", 45, {"ae\xCC\x81" "b", "c"}},
        TWrapCase{"NumberedList", "<ol><li>one</li><li>two</li><li>three</li></ol>", 300,
                  {"1.\tone", "2.\ttwo", "3.\tthree", ""}},
        TWrapCase{"AListStartsOnALineOfItsOwn", "Removed:<ul><li>tasks</li></ul>", 300,
                  {"Removed:", "\xE2\x80\xA2\ttasks", ""}},
        TWrapCase{"ListEndingALineGetsAnEmptyLine", "<ul><li>a</li></ul>\nafter", 300,
                  {"\xE2\x80\xA2\ta", "", "", "after"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TagLayoutTest, ListItemsGetMarkersAndTheirTabStopsAt24) {
  TLayoutRun run("<ol><li>one</li><li>two</li><li>three</li></ol>", 300);
  const auto& lines = run.Layout.Lines();
  ASSERT_EQ(lines.size(), 4u);
  for (int item = 0; item < 3; ++item) {
    const auto& line = lines[item];
    std::string text = run.Layout.LineText(line);
    EXPECT_EQ(text.substr(0, 3), std::to_string(item + 1) + ".\t");
    // "1." is 20 pixels; the tab runs to 24, where the item's text starts.
    const auto& chars = run.Layout.SourceLines()[line.Source].Chars;
    EXPECT_DOUBLE_EQ(chars[0].Width + chars[1].Width + chars[2].Width, 24);
    // The character after the marker and its tab carries the list item's tag.
    EXPECT_NE(run.Layout.TagOf(line.Source, 3).ListItemID, 0);
  }
  TLayoutRun bullets("<ul><li>a</li><li>b</li></ul>", 300);
  EXPECT_EQ(bullets.Layout.LineText(bullets.Layout.Lines()[1]), "\xE2\x80\xA2\tb");
  const auto& bullet = bullets.Layout.SourceLines()[bullets.Layout.Lines()[1].Source].Chars;
  // The bullet is more than one byte, so it measures 20 and its tab is 4 wide, the same 24 as
  // after "1.".
  EXPECT_DOUBLE_EQ(bullet[0].Width + bullet[1].Width, 24);
}

TEST(TagLayoutTest, TabsOutsideListsExpandOnlyWithTheFlag) {
  TLayoutRun plain("ab\tc", 300, 0);
  EXPECT_DOUBLE_EQ(plain.Layout.SourceLines()[0].Chars[2].Width, 10);  // a blank
  TLayoutRun expanded("abcde\tc", 300, kdtExpandTabs);
  // Tab stops fall every 48 pixels; a tab starting at x 50 is past the stop at 48, so it runs to
  // 96 and is 46 wide.
  EXPECT_DOUBLE_EQ(expanded.Layout.SourceLines()[0].Chars[5].Width, 48 - 50 + 48);  // 50 -> 96
}

TEST(TagLayoutTest, StyleAndColourCarryOverToEveryFollowingLine) {
  TLayoutRun run("<b><font color=red>one\ntwo\nthree</font></b> four", 500);
  ASSERT_EQ(run.Layout.Lines().size(), 3u);
  for (size_t line = 0; line < 3; ++line) {
    const TTag& first = run.Layout.TagOf(line, 0);
    EXPECT_EQ(first.Style, fsBold) << "line " << line;
    EXPECT_EQ(first.Color, kclRed) << "line " << line;
  }
  const TTag& four = run.Layout.TagOf(2, 6);  // after the closing tags
  EXPECT_EQ(four.Style, 0);
  EXPECT_EQ(four.Color, kclBlack);
}

TEST(TagLayoutTest, LinksMarksAndColoursPerCharacter) {
  TLayoutRun run("go <a href=\"https://example.org\">here</a> <m>now</m> <font color=#00ff00>ok</font>", 1000);
  const auto& s = run.Layout.SourceLines()[0];
  ASSERT_EQ(s.Text, "go here now ok");
  // Plain-text indexes: 3 is the "h" of "here", 7 the blank after it, 8 the "n" of "now" and 12
  // the "o" of "ok"; a link is blue and underlined without any font tag.
  EXPECT_EQ(run.Layout.TagOf(0, 3).URL, "https://example.org");
  EXPECT_EQ(run.Layout.TagOf(0, 3).Color, kclBlue);
  EXPECT_EQ(run.Layout.TagOf(0, 3).Style, fsUnderline);
  EXPECT_EQ(run.Layout.TagOf(0, 7).URL, "");
  EXPECT_TRUE(run.Layout.TagOf(0, 8).Marked);
  EXPECT_EQ(run.Layout.TagOf(0, 12).Color, 0x00FF00);
}

struct THitCase {
  int X, Y;
  const char* Char;  // nullptr: no character there
};

TEST(TagLayoutTest, HitTestsFindTheCharacterUnderThePoint) {
  // Line 0 "ab<e-acute>c" (10, 10, 20, 10 pixels), line 1 "link" from y 16.
  TLayoutRun run("ab\xC3\xA9" "c\n<a href=\"https://x.org\">link</a>", 300);
  const THitCase cases[] = {
      {0, 0, "a"},      {10, 5, "a"},      {11, 5, "b"},  {21, 5, "\xC3\xA9"}, {40, 5, "\xC3\xA9"},
      {41, 5, "c"},     {51, 5, nullptr},  {-1, 5, nullptr}, {5, -3, nullptr},  {5, 19, "l"},
      {35, 20, "k"},    {5, 60, nullptr},
  };
  for (const auto& c : cases) {
    size_t line, index;
    bool hit = run.Layout.HitTest(c.X, c.Y, line, index);
    SCOPED_TRACE(testing::Message() << "at " << c.X << "," << c.Y);
    ASSERT_EQ(hit, c.Char != nullptr);
    if (hit) {
      EXPECT_EQ(run.Layout.CharText(run.Layout.Lines()[line].Source, index), c.Char);
    }
  }
  const TTag* link = run.Layout.TagAt(15, 20);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->URL, "https://x.org");
  EXPECT_EQ(run.Layout.TagAt(15, 5)->URL, "");
}

TEST(TagLayoutTest, HitTestsFollowTheAlignment) {
  TLayoutRun right("abc", 100, kdtRight);
  // Right alignment puts three 10-pixel characters at 100 − 30 = 70, so x 65 is left of the text;
  // bold takes 3 × 12 = 36, giving 64, and centring gives (100 − 30) / 2 = 35.
  EXPECT_EQ(right.Layout.Lines()[0].X, 70);
  EXPECT_EQ(right.Layout.TagAt(65, 5), nullptr);
  EXPECT_NE(right.Layout.TagAt(75, 5), nullptr);
  TLayoutRun boldRight("<b>abc</b>", 100, kdtRight);
  EXPECT_EQ(boldRight.Layout.Lines()[0].X, 64);
  TLayoutRun centred("abc", 100, kdtCenter);
  EXPECT_EQ(centred.Layout.Lines()[0].X, 35);
  // Vertically: three lines of 16 in a rectangle of 100.
  TLayoutRun bottom("a\nb\nc", 100, kdtBottom, 100);
  // Three lines take 48 pixels: bottom alignment starts them at 100 − 48 = 52, and vertical
  // centring at 52 / 2 = 26.
  EXPECT_EQ(bottom.Layout.PosY(), 52);
  TLayoutRun middle("a\nb\nc", 100, kdtVCenter, 100);
  EXPECT_EQ(middle.Layout.PosY(), 26);
}

TEST(TagLayoutTest, LinesBelowTheRectangleAreNotDrawnButCounted) {
  TLayoutRun run("a\nb\nc\nd", 100, 0, 40);  // lines start at 0, 16, 32, 48
  ASSERT_EQ(run.Layout.Lines().size(), 4u);
  EXPECT_TRUE(run.Layout.Lines()[2].Visible);
  EXPECT_FALSE(run.Layout.Lines()[3].Visible);
  EXPECT_EQ(run.Height, 64);
}

TEST(TagLayoutTest, EmojiAndCombiningSequencesAreOneCharacterEach) {
  // A family emoji (four people joined by zero-width joiners), a flag and a
  // letter with two accents.
  std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  std::string accents = "o\xCC\x88\xCC\x81";
  TLayoutRun run(family + flag + accents, 1000, 0);
  const auto& chars = run.Layout.SourceLines()[0].Chars;
  // Each sequence goes to the measurer as one character, so there are three characters and three
  // measurements.
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(run.Layout.CharText(0, 0), family);
  EXPECT_EQ(run.Layout.CharText(0, 1), flag);
  EXPECT_EQ(run.Layout.CharText(0, 2), accents);
  EXPECT_EQ(run.Measurer.Calls, 3);
}

TEST(TagLayoutTest, InvalidUtf8StillLaysOut) {
  TLayoutRun run("a\xFF\xC3(b", 1000, 0);
  size_t bytes = 0;
  for (const auto& c : run.Layout.SourceLines()[0].Chars) bytes += c.Length;
  // The lengths add up to all five input bytes: no byte of the invalid sequence is dropped.
  EXPECT_EQ(bytes, 5u);
}

TEST(TagLayoutTest, AHundredKilobyteLineCostsInProportionToItsLength) {
  // Words of 9 letters and a blank, with a link in every 100th word.
  std::string text;
  // Each word and its blank is 10 characters, and the link's visible word is nine letters too, so
  // every word is equally wide.
  for (int i = 0; text.size() < 100000; ++i)
    text += i % 100 == 0 ? "<a href=\"https://x.org\">linkwords</a> " : "abcdefghi ";
  size_t plainLength = 0;
  TLayoutRun run(text, 400);
  for (const auto& s : run.Layout.SourceLines()) plainLength += s.Chars.size();
  // Tags take no characters, so the plain length is less than the 100000 bytes of tagged text.
  EXPECT_GE(plainLength, 90000u);
  // Each character measured once: breaking a line does not measure the rest
  // again.
  EXPECT_EQ(run.Measurer.Calls, static_cast<long>(plainLength));
  // 40 characters a line: exactly four words.
  ASSERT_GT(run.Layout.Lines().size(), 2000u);
  // The blank at the break is not part of the line text, so the line ends in a letter.
  EXPECT_EQ(run.Layout.LineText(run.Layout.Lines()[1]), "abcdefghi abcdefghi abcdefghi abcdefghi");
  const TTag* link = run.Layout.TagAt(5, 16 * 25 + 5);  // line 25 starts with word 100
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->URL, "https://x.org");
}

TEST(TagLayoutTest, PrepareListsLeavesTextWithoutItemsAlone) {
  EXPECT_EQ(TTagLayout::PrepareLists("a <b>b</b> <ul>"), "a <b>b</b> <ul>");
  // PrepareLists writes the marker and a tab at the start of each item and a line break before
  // each closing item tag.
  EXPECT_EQ(TTagLayout::PrepareLists("<ol><li>x</li></ol>"), "<ol><li>1.\tx\n</li></ol>");
  // Nested lists number on their own.
  EXPECT_EQ(TTagLayout::PrepareLists("<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>"),
            "<ol><li>1.\ta\n<ul><li>\xE2\x80\xA2\tb\n</li></ul>\n</li><li>2.\tc\n</li></ol>");
}

}  // namespace
}  // namespace qelm
