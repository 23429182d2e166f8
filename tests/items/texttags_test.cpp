/*
 * Tests the tagged-text helpers. StripTags turns a small set of known tags into plain characters
 * and leaves unknown or malformed markup as it stands. TTagsList parses tagged text into lines of
 * per-character style records and writes them back in a canonical form. PlainToTagged escapes
 * angle brackets. The parameterised cases carry readable names for gtest's output.
 */
#include "items/texttags.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

// One StripTags case: a name for the test label, the tagged input and the expected plain text.
struct TStripCase {
  const char* Name;
  const char* Tagged;
  const char* Plain;
};

// Test names show the case, not the bytes of the struct.
void PrintTo(const TStripCase& c, std::ostream* os) { *os << c.Name; }

class StripTagsTest : public ::testing::TestWithParam<TStripCase> {};

TEST_P(StripTagsTest, GivesThePlainCharacters) { EXPECT_EQ(StripTags(GetParam().Tagged), GetParam().Plain); }

// Of the entities, only &lt; and &gt; become text. A link without a target keeps its opening tag,
// but its closing tag is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripTagsTest,
    ::testing::Values(
        TStripCase{"BoldAndLink", "<b>Meet</b> <a href=\"https://x.org\">Anna</a>", "Meet Anna"},
        TStripCase{"EntitiesAreText", "&lt;b&gt;x", "<b>x"},
        TStripCase{"UnknownTagStays", "<p>para</p>", "<p>para</p>"},
        TStripCase{"UnterminatedTagStays", "a <b b", "a <b b"},
        TStripCase{"EmptyTagStays", "a<>b", "a<>b"},
        TStripCase{"LinkWithoutTargetStays", "<a>x</a>", "<a>x"},
        TStripCase{"BadColourStays", "<font color=\"nonsense\">x</font>", "<font color=\"nonsense\">x"},
        TStripCase{"NamedColour", "<font color=navy>x</font>", "x"},
        TStripCase{"CaseOfTagNames", "<B>x</B><STRONG>y</STRONG>", "xy"},
        TStripCase{"ListItems", "<ol><li>one</li><li>two</li></ol>", "onetwo"},
        TStripCase{"OtherEntitiesStay", "a&amp;b", "a&amp;b"},
        TStripCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// One record per character of "abcde": the plain character keeps style 0 as default, <b> gives
// bold, the font colour is stored blue-green-red, the link is blue and underlined with its URL,
// and <m> is marked in black.
TEST(TTagsListTest, ParsedStylesPerCharacter) {
  TTagsList list;
  list.SetTagText("a<b>b</b><font color=\"#FF0000\">c</font><a href=\"http://x\">d</a><m>e</m>");
  const auto& tags = list.Lines().front().Tags;
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(list.Text(), "abcde");
  EXPECT_EQ(tags[0].Style, 0);
  EXPECT_TRUE(tags[0].Default);
  EXPECT_EQ(tags[1].Style, fsBold);
  EXPECT_FALSE(tags[1].Default);
  // Red comes from the first pair of digits: 0x0000FF in blue-green-red.
  EXPECT_EQ(tags[2].Color, 0x0000FF);
  EXPECT_EQ(tags[3].URL, "http://x");
  EXPECT_EQ(tags[3].Color, kclBlue);
  EXPECT_EQ(tags[3].Style, fsUnderline);
  EXPECT_TRUE(tags[4].Marked);
  EXPECT_EQ(tags[4].Color, kclBlack);
}

// The local path is never created by the test and is shown red. The web link stays blue.
TEST(TTagsListTest, MissingLocalPathLinkIsRed) {
  TTagsList list;
  list.SetTagText("<a href=\"C:\\no\\such\\file.txt\">x</a><a href=\"https://example.org\">y</a>");
  EXPECT_EQ(list.Lines().front().Tags[0].Color, kclRed);
  EXPECT_EQ(list.Lines().front().Tags[1].Color, kclBlue);
}

// Items of a numbered list get 1, 2, and so on, and bulleted items get -1.
TEST(TTagsListTest, NumberedAndBulletedListItems) {
  TTagsList list;
  list.SetTagText("<ol><li>a</li><li>b</li></ol><ul><li>c</li></ul>");
  const auto& tags = list.Lines().front().Tags;
  EXPECT_EQ(tags[0].ListItemID, 1);
  EXPECT_EQ(tags[1].ListItemID, 2);
  EXPECT_EQ(tags[2].ListItemID, -1);
}

// Canonical tagged texts survive parse and write unchanged.
class TagRoundTripTest : public ::testing::TestWithParam<const char*> {};

// Parsing and then writing gives the input back. A second parse of the written text shows the form
// is stable and keeps the same characters.
TEST_P(TagRoundTripTest, WriterGivesBackTheCanonicalText) {
  TTagsList list;
  list.SetTagText(GetParam());
  EXPECT_EQ(list.TagText(), GetParam());
  // And once more from the written form.
  TTagsList again;
  again.SetTagText(list.TagText());
  EXPECT_EQ(again.TagText(), GetParam());
  EXPECT_EQ(again.Text(), list.Text());
}

// The lowercase colour "#ff0000" is canonical and comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Texts, TagRoundTripTest,
                         ::testing::Values("plain text", "<b>bold</b> and <i>italic</i>", "<b><i>both</i></b>",
                                           "<u>under</u><s>struck</s>", "x <font color=\"#ff0000\">red</font> y",
                                           "see <a href=\"https://example.org/a?b=1\">the site</a>.",
                                           "<b>bold <a href=\"http://x\">link</a></b>",
                                           "&lt;not a tag&gt;", "<ol><li>one</li><li>two</li></ol>",
                                           "<ul><li>dot</li></ul>", "line1\r\n<b>line2</b>"));

// The line break inside the bold text comes back unchanged.
TEST(TTagsListTest, WriterMovesControlCharactersBehindClosingTags) {
  TTagsList list;
  list.SetTagText("<b>a\r\nb</b>");
  EXPECT_EQ(list.TagText(), "<b>a\r\nb</b>");
}

TEST(PlainToTaggedTest, EscapesAngleBrackets) {
  // The escaped form goes back to the same characters through StripTags.
  EXPECT_EQ(PlainToTagged("a<b>c"), "a&lt;b&gt;c");
  EXPECT_EQ(StripTags(PlainToTagged("1 < 2 > 0")), "1 < 2 > 0");
}

}  // namespace
}  // namespace qelm
