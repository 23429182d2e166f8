// The character-set table and the conversions, and the words and
// parameters of headers that go through them.
#include "mime/charsets.h"

#include <gtest/gtest.h>

#include "base/ansi.h"
#include "mime/headertext.h"

namespace qelm {
namespace {

TEST(CharSetsTest, LookUpByNormalisedNameFromTheLastEntry) {
  ASSERT_EQ(CharSetCount(), 26);
  EXPECT_STREQ(CharSetAt(22).Name, "UTF-8");
  struct {
    const char* name;
    int index;
  } cases[] = {{"utf8", 22},      {"Utf_8", 22},         {"UTF-8", 22},   {"koi8r", 10}, {"KOI8-U", 12},
               {"gb2312", 5},     {"ks_c_5601-1987", 18}, {"KSC56011987", 18}, {"windows-1252", 25},
               {"iso_8859-15", 24}, {"shift_jis", -1},    {"", -1},        {"--", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindCharSet(c.name), c.index) << c.name;
}

TEST(CharSetsTest, Decoding) {
  struct {
    const char* set;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"koi8r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
      {"windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"TIS-620", "\xA1", "\xE0\xB8\x81"},            // U+0E01
      {"TIS-620", "a\xDC" "b", "a?b"},                // 0xDC is not assigned
      {"TIS-620", "\xFB", "\xE0\xB9\x9B"},            // U+0E5B
      // GB2312 labels carry GBK and GB18030 characters: read as GB18030.
      {"gb2312", "\x95\x5c", "\xE6\x98\x9E"},         // a GBK-only character (U+661E)
      {"gb2312", "\x81\x30\x81\x30", "\xC2\x80"},     // a four-byte GB18030 sequence
      // Both Korean names read the extended Hangul of windows-949.
      {"EUC-KR", "\x81\x41", "\xEA\xB0\x82"},
      {"ks_c_5601-1987", "\xB0\xA1", "\xEA\xB0\x80"},
      {"ISO-2022-JP", "\x1B$B$3$s\x1B(B", "\xE3\x81\x93\xE3\x82\x93"},  // こん
      {"UTF-7", "+AGEA-", "a"},
      // Not in the table, but the converter library knows it.
      {"Shift_JIS", "\x82\xB1\x82\xF1", "\xE3\x81\x93\xE3\x82\x93"},
      {"iso-8859-3", "\xA1", "\xC4\xA6"},
      // NUL bytes stay.
      {"windows-1252", std::string("a\0\xE9", 3), std::string("a\0\xC3\xA9", 4)},
      // No or an unknown name: valid UTF-8 is UTF-8, other bytes the code page.
      {"", "\xC3\xA9", "\xC3\xA9"},
      {"x-unknown", "\xE9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCharSet(c.set, c.bytes), c.text) << c.set;
}

TEST(CharSetsTest, Encoding) {
  EXPECT_EQ(EncodeCharSet("KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8"), "\xF0\xD2\xC9");
  // A character KOI8-R cannot hold becomes "?".
  EXPECT_EQ(EncodeCharSet("koi8-r", "a\xE2\x82\xAC" "b"), "a?b");
  EXPECT_EQ(EncodeCharSet("TIS-620", "\xE0\xB8\x81\xE2\x82\xAC"), "\xA1?");
  EXPECT_EQ(EncodeCharSet("utf-8", "\xE2\x82\xAC"), "\xE2\x82\xAC");
  // EUC-KR is written as EUC-KR itself, which has no code for this syllable.
  EXPECT_EQ(EncodeCharSet("EUC-KR", "\xEA\xB0\x80"), "\xB0\xA1");
  EXPECT_EQ(EncodeCharSet("EUC-KR", "\xEA\xB0\x82"), "?");
  EXPECT_EQ(EncodeCharSet("ks_c_5601-1987", "\xEA\xB0\x82"), "\x81\x41");
  EXPECT_EQ(EncodeCharSet("Shift_JIS", "\xE3\x81\x93"), "\x82\xB1");
  EXPECT_EQ(EncodeCharSet("no-such-set", "\xC3\xA9"), ToAnsi("\xC3\xA9"));
  for (int i = 0; i < CharSetCount(); ++i) {
    const char* name = CharSetAt(i).Name;
    EXPECT_EQ(DecodeCharSet(name, EncodeCharSet(name, "Plain text 123")), "Plain text 123") << name;
  }
}

TEST(HeaderTextTest, EncodedWords) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"=?utf-8?q?caf=C3=A9?=", "caf\xC3\xA9"},
      {"=?UTF-8?B?Y2Fmw6k=?=", "caf\xC3\xA9"},
      {"=?iso-8859-1?q?a_b?= c", "a b c"},
      // Blanks between words vanish, between a word and text they stay.
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?=\r\n =?utf-8?q?b?= x =?utf-8?q?c?=", "ab x c"},
      // A character split over two words of one charset is joined first.
      {"=?utf-8?b?w6g=?= =?utf-8?q?=C3?= =?utf-8?q?=A9?=", "\xC3\xA8\xC3\xA9"},
      {"=?shift_jis?b?grE=?= =?shift_jis?b?gvE=?=", "\xE3\x81\x93\xE3\x82\x93"},
      {"=?utf-8?q?=E2=82?= =?UTF-8?Q?=AC?=", "\xE2\x82\xAC"},
      // Different charsets are decoded each on its own.
      {"=?iso-8859-1?q?=E9?= =?koi8-r?q?=F0?=", "\xC3\xA9\xD0\x9F"},
      {"=?utf-8*en?q?lang?=", "lang"},  // an RFC 2231 language suffix
      // Broken words stay as they stand.
      {"=?utf-8?q?bad=ZZhex?=", "=?utf-8?q?bad=ZZhex?="},
      {"=?utf-8?b?!!!?=", "=?utf-8?b?!!!?="},
      {"=?utf-8?x?what?=", "=?utf-8?x?what?="},
      {"=?utf-8?q?no end", "=?utf-8?q?no end"},
      {"a =?utf-8?q?ok?= =?utf-8?b?A?= b", "a ok =?utf-8?b?A?= b"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.in), c.out) << c.in;
  // Bare 8-bit text: UTF-8 when valid, else in the header charset.
  EXPECT_EQ(DecodeHeaderText("caf\xC3\xA9", "iso-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeHeaderText("caf\xE9", "iso-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeHeaderText("\xF0\xD2\xC9", "koi8-r"), "\xD0\x9F\xD1\x80\xD0\xB8");
}

TEST(HeaderTextTest, Parameters) {
  THeaderParams p = ParseHeaderParams("Attachment; filename=\"a;b.pdf\"; size=10");
  EXPECT_EQ(p.Value, "attachment");
  EXPECT_EQ(p.Get("FILENAME"), "a;b.pdf");
  EXPECT_EQ(p.Get("size"), "10");
  EXPECT_FALSE(p.Has("name"));

  // RFC 2231: continuations, charsets, percent escapes.
  p = ParseHeaderParams("attachment; filename*0*=utf-8''%C3%A9t%C3%A9; filename*1=\" 2024.txt\"");
  EXPECT_EQ(p.Get("filename"), "\xC3\xA9t\xC3\xA9 2024.txt");
  p = ParseHeaderParams("attachment; filename*=iso-8859-1'fr'caf%E9.txt");
  EXPECT_EQ(p.Get("filename"), "caf\xC3\xA9.txt");
  // Encoded words in a quoted value, as many mailers write them.
  p = ParseHeaderParams("application/pdf; name=\"=?utf-8?q?R=C3=A9sum=C3=A9?=.pdf\"");
  EXPECT_EQ(p.Get("name"), "R\xC3\xA9sum\xC3\xA9.pdf");
  // Escapes inside quotes; the first of two parameters of one name wins.
  p = ParseHeaderParams("x; a=\"q\\\"uote\"; a=second");
  EXPECT_EQ(p.Get("a"), "q\"uote");
}

}  // namespace
}  // namespace qelm
