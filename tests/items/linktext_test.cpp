// Item addresses and the links inside texts: parsing addresses, their
// stored forms, and rewriting link targets in tagged and rich text without
// touching anything else.
#include <gtest/gtest.h>

#include "base/ansi.h"
#include "items/itemlink.h"
#include "items/richlinks.h"
#include "items/texttags.h"

namespace qelm {
namespace {

struct TAddressCase {
  const char* Link;
  TItemType Kind;
  int64_t ID;
  const char* SubID;
  const char* DatabasePath;
};

TEST(ItemLinkTest, AddressesAreParsedIntoKindIdentifierAndTab) {
  const TAddressCase cases[] = {
      {"/tasks/12", itTask, 12, "", ""},
      {"qelm://C:/x/My.qelm/notes/7/8", itNote, 7, "8", "C:\\x\\My.qelm"},
      {"qelm:///home/ann/work.QELM/contacts/5", itContact, 5, "", "\\home\\ann\\work.QELM"},
      {"qelm://server:/data/db.qelm/todos/99/1/2", itToDo, 99, "1", "server:\\data\\db.qelm"},
      // A folder named like a database is part of the path, not its end.
      {"qelm:///home/ann/.qelm/x.qelm/passwords/3", itPassEntry, 3, "", "\\home\\ann\\.qelm\\x.qelm"},
      {"/mails/x", itMessage, 0, "", ""},
      {"/calendars/1", kNoLinkItemType, 1, "", ""},
      {"", kNoLinkItemType, 0, "", ""},
      {"qelm://nowhere/notes/1", kNoLinkItemType, 0, "nowhere", ""},
  };
  // Each accessor is checked on its own, and the failing address is streamed so that a bad row can
  // be found.
  for (const auto& c : cases) {
    EXPECT_EQ(LinkItemType(c.Link), c.Kind) << c.Link;
    EXPECT_EQ(LinkItemID(c.Link), c.ID) << c.Link;
    EXPECT_EQ(LinkSubID(c.Link), c.SubID) << c.Link;
    EXPECT_EQ(LinkDatabasePath(c.Link), c.DatabasePath) << c.Link;
  }
}

// ItemLinkOf takes (database, kind, parent, id[, note]). A tab is addressed under its note (parent
// 7, tab 8 gives notes/7/8), and an anchor under note and tab (8, 9, 7 gives notes/7/8/9). A
// contact group shares the contacts segment, and a calendar has no address, so the result is
// empty.
TEST(ItemLinkTest, AddressesOfTheOwnDatabaseAreStoredRelative) {
  const std::string db = "/data/Work.qelm";
  std::string note = ItemLinkOf(db, itNote, 0, 7);
  EXPECT_EQ(note, "qelm:///data/Work.qelm/notes/7");
  EXPECT_EQ(ItemLinkOf(db, itNoteTab, 7, 8), "qelm:///data/Work.qelm/notes/7/8");
  EXPECT_EQ(ItemLinkOf(db, itAnchor, 8, 9, 7), "qelm:///data/Work.qelm/notes/7/8/9");
  EXPECT_EQ(ItemLinkOf(db, itContGroup, 0, 4), "qelm:///data/Work.qelm/contacts/4");
  EXPECT_EQ(ItemLinkOf(db, itCalendar, 0, 4), "");
  // The scheme is matched without regard to case.
  EXPECT_TRUE(IsItemLink("QELM://x"));
  EXPECT_FALSE(IsItemLink("http://x"));

  // The database is matched without regard to case, and backslashes count as slashes. An empty
  // database name matches nothing.
  EXPECT_TRUE(LinkIsOfDatabase("qelm:///DATA/work.qelm/notes/7", db));
  EXPECT_TRUE(LinkIsOfDatabase("qelm://\\data\\Work.qelm/notes/7", db));
  EXPECT_FALSE(LinkIsOfDatabase(note, ""));
  EXPECT_FALSE(LinkIsOfDatabase("qelm:///data/Other.qelm/notes/7", db));
  // Only addresses of the own database lose their prefix. Addresses of other databases are kept
  // whole, and FullLinkForm restores the prefix only to relative forms.
  EXPECT_EQ(StoredLinkForm(note, db), "/notes/7");
  EXPECT_EQ(StoredLinkForm("qelm:///data/Other.qelm/notes/7", db), "qelm:///data/Other.qelm/notes/7");
  EXPECT_EQ(FullLinkForm("/notes/7", db), note);
  EXPECT_EQ(FullLinkForm("qelm://a.qelm/notes/7", db), "qelm://a.qelm/notes/7");
}

TEST(RichLinkTest, EscapingAndUnescapingAreExactInverses) {
  const std::string targets[] = {
      "qelm:///home/\xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9 \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2/"
      "\xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0.qelm/notes/1/2",  // Cyrillic with blanks
      "C:\\Users\\u12345",
      "C:\\Users\\uc1\\x",
      "\\\\server\\share\\\\double",
      "qelm://x.qelm/notes/1 \xF0\x9F\x98\x80 smile",  // a character beyond the 16-bit plane
      "100%20 and 50% {braces} \"quotes\"",
      "tab\there, \xC3\xA4\xC3\xB6\xC3\xBC",
      std::string("bad \xFF byte \xC3", 13),
      "",
  };
  for (const std::string& t : targets) {
    std::string escaped = EscapeRichLinkTarget(t);
    // The escaped form must be pure ASCII and free of double quotes, because it sits inside a
    // quoted field instruction.
    EXPECT_TRUE(IsAscii(escaped)) << escaped;
    EXPECT_EQ(escaped.find('"'), std::string::npos) << escaped;
    EXPECT_EQ(UnescapeRichLinkTarget(escaped), t) << escaped;
  }
  EXPECT_EQ(EscapeRichLinkTarget("C:\\a \xD0\xB6"), "C:\\\\a \\u1078 ?");
  EXPECT_EQ(EscapeRichLinkTarget("\xF0\x9F\x98\x80"), "\\u55357 ?\\u56832 ?");
}

TEST(RichLinkTest, UnescapingReadsWhatOtherWritersPutThere) {
  // The code page sets how \'xx byte escapes decode. With windows-1252, \'e4 becomes the two UTF-8
  // bytes on the line below.
  SetAnsiCodePage("windows-1252");
  EXPECT_EQ(UnescapeRichLinkTarget("a%20b"), "a b");
  EXPECT_EQ(UnescapeRichLinkTarget("\\uc1\\u1078 ?x"), "\xD0\xB6x");
  EXPECT_EQ(UnescapeRichLinkTarget("\\u1078\\'3fx"), "\xD0\xB6x");
  EXPECT_EQ(UnescapeRichLinkTarget("\\u-1000 ?"), "\xEF\xB0\x98");  // 64536 = U+FC18
  EXPECT_EQ(UnescapeRichLinkTarget("\\'e4"), "\xC3\xA4");            // a-umlaut in the code page
  // A control word that is not a character escape passes through unchanged.
  EXPECT_EQ(UnescapeRichLinkTarget("\\par x"), "\\par x");
}

TEST(RichLinkTest, OnlyTheTargetsOfItemLinksAreRewritten) {
  const std::string own = "qelm:///d/My.qelm/notes/5/6";
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl}\\par " + RichTextHyperlink(own, "tab") + " and " +
                          RichTextHyperlink("https://example.org/a b", "web") + "\\par}\r\n";
  int calls = 0;
  std::string collapsed = CollapseRichTextLinks(rtf, [&](const std::string& address) {
    ++calls;
    EXPECT_EQ(address, own);
    return int64_t(42);
  });
  EXPECT_EQ(calls, 1);
  std::string expected = rtf;
  std::string escaped = EscapeRichLinkTarget(own);
  // The target sits in the field in escaped form, so the expected text is the input with exactly
  // that escaped substring replaced by the identifier.
  expected.replace(expected.find(escaped), escaped.size(), "42");
  EXPECT_EQ(collapsed, expected);
  // Expanding with the inverse mapping must restore the original text byte for byte, including the
  // trailing "\r\n".
  EXPECT_EQ(ExpandRichTextLinks(collapsed, [&](int64_t id) { return id == 42 ? own : std::string(); }), rtf);
  // An identifier without a link stays a number; no field, no change.
  EXPECT_EQ(ExpandRichTextLinks(collapsed, [](int64_t) { return std::string(); }), collapsed);
  // Text without hyperlink fields never reaches the callback and comes back unchanged.
  EXPECT_EQ(CollapseRichTextLinks("{\\rtf1 plain}", [](const std::string&) { return int64_t(1); }), "{\\rtf1 plain}");
}

TEST(TaggedLinkTest, TargetsAreRewrittenInPlace) {
  // A list followed by a line break and an unknown tag: a parse and rewrite
  // of the whole text would change both.
  const std::string text =
      "<ul><li>x</li></ul>\r\n<p>See <a href=\"qelm://d.qelm/tasks/1\">it</a> and <A HREF=qelm://d.qelm/notes/2>"
      "that</A>, <a href=\"https://e.org\">web</a> &amp; <b <a href=\"qelm://d.qelm/x\">";
  std::vector<std::string> seen;
  // The callback sees each href target in order. Returning false leaves the target untouched;
  // returning true substitutes the replacement, here the 1-based count of targets seen so far.
  std::string out = RewriteLinkTargets(text, [&](const std::string& target, std::string& replacement) {
    seen.push_back(target);
    if (target.rfind("qelm://", 0) != 0) return false;
    replacement = std::to_string(seen.size());
    return true;
  });
  // Only three targets are reported. The href inside the unclosed "<b" tag is never offered, and
  // the uppercase unquoted HREF is.
  EXPECT_EQ(seen, (std::vector<std::string>{"qelm://d.qelm/tasks/1", "qelm://d.qelm/notes/2", "https://e.org"}));
  // Replacements keep the quoting the target had, so the unquoted HREF gets an unquoted 2. The
  // list, the line break, the entity and the broken tag stay byte-identical.
  EXPECT_EQ(out,
            "<ul><li>x</li></ul>\r\n<p>See <a href=\"1\">it</a> and <A HREF=2>that</A>, <a href=\"https://e.org\">"
            "web</a> &amp; <b <a href=\"qelm://d.qelm/x\">");
}

}  // namespace
}  // namespace qelm
