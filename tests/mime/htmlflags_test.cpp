// HTML to plain text, and the flags of a message.
#include <gtest/gtest.h>

#include "mime/htmltext.h"
#include "mime/mailflags.h"

namespace qelm {
namespace {

TEST(HtmlToTextTest, TextOfTheDocument) {
  struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><p>Hello&nbsp;&amp; "
       "<b>world</b></p><script>alert(1)</script><p>Two</p></body></html>",
       "Hello\xC2\xA0& world\n\nTwo"},
      {"a<br>b<br/>c", "a\nb\nc"},
      {"<div>one</div><div>two</div>", "one\ntwo"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc"},
      {"<pre>  keep\n   this</pre>", "keep\n   this"},
      {"  lots   of\n\n  blanks  ", "lots of blanks"},
      {"<p>Outlook<o:p></o:p></p><p>&hellip;&#8364;&euro;</p>", "Outlook\n\n\xE2\x80\xA6\xE2\x82\xAC\xE2\x82\xAC"},
      {"<template>hidden</template>shown<!-- comment -->", "shown"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

TEST(HtmlToTextTest, DeepNestingIsFlattened) {
  // Nested this deep, the HTML parser alone would run out of stack (and of
  // time long before): the text still comes out, at once.
  std::string html = "<p>top</p>";
  for (int i = 0; i < 300000; ++i) html += "<div><span class=\"x\">";
  html += "deep";
  for (int i = 0; i < 300000; ++i) html += "</span></div>";
  html += "<p>after</p>";
  EXPECT_EQ(HtmlToText(html), "top\n\ndeep\n\nafter");
  // Many paragraphs and list items that close themselves do not count as
  // nesting: their breaks survive.
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "<li>item";
  EXPECT_EQ(HtmlToText("<ul>" + list + "</ul>").substr(0, 14), "item\nitem\nitem");
}

TEST(MailFlagsTest, StatusAndFlagText) {
  using S = TMessageStatus;
  EXPECT_EQ(FlagsOfMessage(S::msForward, false, true), mfAnswered | mfSeen | mfFlagged);
  EXPECT_EQ(FlagsOfMessage(S::msDraft, true, false), mfDraft);
  EXPECT_EQ(FlagsOfMessage(S::msNew, true, false), 0);
  EXPECT_EQ(FlagsToText(mfAnswered | mfFlagged | mfDeleted | mfDraft | mfSeen | mfRecent),
            "\\Answered \\Flagged \\Deleted \\Draft \\Seen");
  EXPECT_EQ(FlagsFromText(" \\seen  \\ANSWERED \\Recent Junk \\Unknown"), mfSeen | mfAnswered | mfRecent);
  // Forwarded reads back as answered: the flags know no forward.
  TMessageStatus status;
  bool unread, flagged;
  MessageOfFlags(FlagsOfMessage(S::msForward, false, false), status, unread, flagged);
  EXPECT_EQ(status, S::msReply);
  EXPECT_FALSE(unread);
  MessageOfFlags(mfDraft | mfFlagged, status, unread, flagged);
  EXPECT_EQ(status, S::msDraft);
  EXPECT_TRUE(unread);
  EXPECT_TRUE(flagged);

  EXPECT_EQ(PGPFlagsOfBody("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA1"), pfSigned);
  EXPECT_EQ(PGPFlagsOfBody("-----BEGIN PGP MESSAGE-----\n"), pfEncrypted);
  EXPECT_EQ(PGPFlagsOfBody("hello\n-----BEGIN PGP MESSAGE-----"), 0);  // the first line only
}

}  // namespace
}  // namespace qelm
