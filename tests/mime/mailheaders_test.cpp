// The header reader: values with folding, the loose parameter rule,
// identifiers and threads, addresses and address rows, and the split of a
// source into header block and body.
#include "mime/mailheaders.h"

#include <gtest/gtest.h>

#include "base/textutil.h"

namespace qelm {
namespace {

// HeaderValue matches the name without regard to case and trims blanks around the value: "  <a@x>
// " comes back as "<a@x>". When a name repeats, the first occurrence wins. Search ends at the
// first empty line, so nothing below it is a header. A missing header and an empty one both give
// "".
TEST(MailHeadersTest, ValuesWithFoldingStopAtTheEmptyLine) {
  // The "to" value is folded onto a tab-led line, and Subject appears twice. The References line
  // sits below the empty line, so it belongs to the body.
  const std::string headers =
      "Message-ID:  <a@x>  \r\n"
      "to: b@y.com,\r\n"
      "\tC@Z.com\r\n"
      "Subject: first part\r\n"
      "\tsecond part\r\n"
      "X-Empty:\r\n"
      "Subject: a second subject\r\n"
      "\r\n"
      "References: <body@x>\r\n";
  EXPECT_EQ(HeaderValue(headers, "Message-ID"), "<a@x>");
  EXPECT_EQ(HeaderValue(headers, "TO"), "b@y.com, C@Z.com");
  EXPECT_EQ(HeaderValue(headers, "subject"), "first part second part");  // the first one, joined by one blank
  // A present but empty header gives the same "" as the absent Cc below, so a caller cannot tell
  // the two apart.
  EXPECT_EQ(HeaderValue(headers, "X-Empty"), "");
  EXPECT_EQ(HeaderValue(headers, "References"), "");  // after the header block
  EXPECT_EQ(HeaderValue(headers, "Cc"), "");
  // Bare LF line ends work like CRLF, both for folding and for the empty line that ends the block.
  EXPECT_EQ(HeaderValue("Subject: bare LF\n continued\n\nbody", "Subject"), "bare LF continued");
  // A NUL is a byte like any other.
  EXPECT_EQ(HeaderValue(std::string("Subject: a\0b\r\n", 14), "Subject"), std::string("a\0b", 3));
}

// SplitSource must give three pieces that add up to the source with nothing lost. The separator is
// the empty line in whichever line-end style it has, or empty when there is none. For "A: 1\r\nB:
// 2\r\n\r\nbody\r\n" (20 bytes) the headers take 12 bytes, the separator 2 and the body 6, so
// BodyOffset is 14.
TEST(MailHeadersTest, SplitKeepsEveryByte) {
  struct {
    std::string source, headers, separator, body;
  } cases[] = {
      {"A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2\r\n", "\r\n", "body\r\n"},
      {"A: 1\n\nbody", "A: 1\n", "\n", "body"},
      {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n", "", ""},  // no empty line: all headers
      {"A: 1", "A: 1", "", ""},
      {"\r\nbody", "", "\r\n", "body"},  // no header block
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const TSourceSplit s = SplitSource(c.source);
    EXPECT_EQ(s.Headers, c.headers) << c.source;
    EXPECT_EQ(s.Separator, c.separator) << c.source;
    EXPECT_EQ(s.Body, c.body) << c.source;
    // The pieces are turned into std::string before joining. The join must rebuild the source byte
    // for byte.
    EXPECT_EQ(std::string(s.Headers) + std::string(s.Separator) + std::string(s.Body), c.source);
    // With no body the offset is the source length, e.g. 4 for "A: 1".
    EXPECT_EQ(s.BodyOffset, c.source.size() - c.body.size());
  }
}

// The quotes around a parameter value are removed. The parameter name matches without regard to
// case, blanks may surround "=", and the value ends at the next ";". An absent parameter gives "".
TEST(MailHeadersTest, ParametersAndAngles) {
  EXPECT_EQ(HeaderParam("text/plain; charset=\"koi8-r\"", "charset"), "koi8-r");
  EXPECT_EQ(HeaderParam("text/plain; CHARSET = utf-8; format=flowed", "charset"), "utf-8");
  EXPECT_EQ(HeaderParam("multipart/mixed; boundary=abc", "charset"), "");
  // HeaderCharSet takes a whole header block and reads the charset of a Content-Type folded over
  // two lines.
  EXPECT_EQ(HeaderCharSet("Content-Type: text/plain;\r\n charset=windows-1251\r\n"), "windows-1251");

  struct {
    const char* in;
    const char* out;
  } strip[] = {{"<a@x>", "a@x"}, {" <a@x> ", "a@x"}, {"a@x", "a@x"}, {"<<a@x>>", "<a@x>"}, {"", ""}};
  // Only one outer pair of angles goes, after trimming, so "<<a@x>>" keeps its inner pair. Text
  // without angles is returned unchanged.
  for (const auto& c : strip) EXPECT_EQ(StripAngles(c.in), c.out) << c.in;
}

// Several rules are covered here. A comma inside a quoted name does not split the list, and a
// trailing comment becomes the name. A group name is dropped but its members are kept, and parsing
// goes on after the ";". Encoded words decode to UTF-8 even inside quotes, and a source route
// before ":" is dropped. Text without an address yields nothing.
TEST(MailHeadersTest, AddressLists) {
  struct {
    const char* in;
    std::vector<std::pair<std::string, std::string>> out;  // name, address
  } lists[] = {
      {"Ann <Ann@X.com>", {{"Ann", "Ann@X.com"}}},
      {"a@x, b@y", {{"", "a@x"}, {"", "b@y"}}},
      {"\"Doe, John\" <j@d.org>, k@d.org", {{"Doe, John", "j@d.org"}, {"", "k@d.org"}}},
      {"x@y (Mr. X, boss)", {{"Mr. X, boss", "x@y"}}},
      {"undisclosed-recipients:;", {}},
      {"Team: a@x, B <b@y>; c@z", {{"", "a@x"}, {"B", "b@y"}, {"", "c@z"}}},
      {"=?utf-8?q?J=C3=BCrgen?= <j@x>", {{"J\xC3\xBCrgen", "j@x"}}},
      {"\"=?iso-8859-1?q?Ren=E9?=\" <r@x>", {{"Ren\xC3\xA9", "r@x"}}},
      {"<@relay.org:route@x>", {{"", "route@x"}}},
      {"no address here", {}},
      {"", {}},
  };
  for (const auto& c : lists) {
    std::vector<std::pair<std::string, std::string>> got;
    // Only Name and Address of each result are compared.
    for (const TMailAddress& a : ParseAddressList(c.in)) got.emplace_back(a.Name, a.Address);
    EXPECT_EQ(got, c.out) << c.in;
  }
}

// The References line is folded onto a second line. In the result, c@x is left out of References
// because it repeats In-Reply-To. The case at 108 has no In-Reply-To, and there the last reference
// is kept.
TEST(MailHeadersTest, ThreadKeys) {
  // References in angle brackets separated by blanks, the last one also
  // the answered message.
  TMessageKeys k = ReadMessageKeys(
      "Message-ID: <m@x>\r\nIn-Reply-To: <c@x>\r\nReferences: <a@x> <b@x>\r\n <c@x>\r\n");
  EXPECT_EQ(k.MessageID, "m@x");
  EXPECT_EQ(k.InReplyTo, "c@x");
  EXPECT_EQ(k.References, (std::vector<std::string>{"a@x", "b@x"}));
  // The thread key is the first reference, not Message-ID.
  EXPECT_EQ(k.ThreadID, "a@x");

  k = ReadMessageKeys("In-Reply-To: <c@x>\r\n");
  EXPECT_TRUE(k.References.empty());
  // Without References, the thread key falls back to In-Reply-To.
  EXPECT_EQ(k.ThreadID, "c@x");

  k = ReadMessageKeys("References: <a@x>,<b@x>\r\n");  // commas split
  EXPECT_EQ(k.References, (std::vector<std::string>{"a@x", "b@x"}));

  k = ReadMessageKeys("Subject: none\r\n");
  EXPECT_EQ(k.MessageID, "");
  EXPECT_EQ(k.ThreadID, "");

  // Over-long identifiers are cut at a character boundary.
  const std::string longID = std::string(250, 'i') + "\xE2\x82\xAC\xE2\x82\xAC@x";  // 250 + two 3-byte characters
  // longID is 250 + 6 + 2 = 258 bytes. The first euro ends at byte 253 and is kept. The second
  // would end at byte 256, so it is dropped whole together with "@x".
  k = ReadMessageKeys("Message-ID: <" + longID + ">\r\nReferences: <" + longID + ">\r\n");
  EXPECT_EQ(k.MessageID, std::string(250, 'i') + "\xE2\x82\xAC");
  // The reference is cut the same way, so the thread key equals the cut MessageID.
  EXPECT_EQ(k.ThreadID, k.MessageID);
}

TEST(MailHeadersTest, AddressRowsKeepTheFirstTypeAndSkipLongAddresses) {
  // The To value is folded. Its third address is 61 + 13 = 74 bytes, more than kEmailRoom, so it
  // gets no row.
  const std::string headers =
      "From: \"Ann\" <Ann@X.com>\r\n"
      "To: b@y.com,\r\n c@z.com, " + std::string(61, 'q') + "@long.example\r\n"
      "Cc: ann@x.com\r\n"
      "Bcc: B@Y.com, d@w.com\r\n";
  const std::vector<TAddressRow> want = {{"ann@x.com", 0}, {"b@y.com", 1}, {"c@z.com", 1}, {"d@w.com", 3}};
  EXPECT_EQ(AddressRows(headers), want);
  // Exactly 60 bytes still fit.
  const std::string sixty = std::string(54, 'e') + "@x.com";
  // 54 + 6 = 60 bytes. The assert ties the case to the constant, so a change of room fails here
  // first.
  ASSERT_EQ(sixty.size(), kEmailRoom);
  // An address exactly kEmailRoom long is kept, so the limit is inclusive.
  EXPECT_EQ(AddressRows("To: " + sixty + "\r\n"), (std::vector<TAddressRow>{{sixty, 1}}));
}

// CutUtf8 keeps at most room bytes and never ends inside a multi-byte sequence. For "ab" plus a
// euro with room 4, the euro would end at byte 5, so only "ab" remains. A 4-byte character with
// room 3 leaves "", and the "x" after it goes too.
TEST(MailHeadersTest, CutUtf8NeverSplitsACharacter) {
  const std::string euro = "\xE2\x82\xAC";
  struct {
    std::string in;
    size_t room;
    std::string out;
  } cases[] = {
      {"abc", 5, "abc"},        {"abcdef", 3, "abc"},          {"ab" + euro, 4, "ab"},
      {"ab" + euro, 5, "ab" + euro}, {"a" + euro + "b", 3, "a"}, {euro, 0, ""},
      {"\xF0\x9F\x98\x80x", 3, ""},   {"\xFF\xFE\xFD", 2, "\xFF\xFE"},  // bytes that are no UTF-8 count one each
  };
  // Each case is streamed with its room so a failure names its input.
  for (const auto& c : cases) EXPECT_EQ(CutUtf8(c.in, c.room), c.out) << c.in << " " << c.room;
}

}  // namespace
}  // namespace qelm
