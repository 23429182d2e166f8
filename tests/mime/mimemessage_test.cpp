// Crafted messages through the parse, the body choice, the classifier and
// the cut: every case also checks that putting the parts back gives the
// original bytes.
#include "mime/mimemessage.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/textutil.h"
#include "mime/maildate.h"
#include "mime/mailheaders.h"
#include "mime/sourcecut.h"

namespace qelm {
namespace {

// Moves the attachments out and checks the round trip.
TMovedAttachments Move(const std::string& source) {
  // MoveAttachmentsOut returns the kept source and the moved parts, each part with the cuts it
  // took. RestoreSource must put every cut back at its place.
  TMovedAttachments moved = MoveAttachmentsOut(source);
  EXPECT_EQ(RestoreSource(moved.Kept, moved.Parts), source);
  // The sizes must balance as well: every source byte is either in Kept or in some cut's Bytes.
  // That holds even when the restored text compares equal.
  size_t removed = 0;
  for (const auto& p : moved.Parts) {
    for (const auto& c : p.Cuts) removed += c.Bytes.size();
  }
  EXPECT_EQ(moved.Kept.size() + removed, source.size());
  return moved;
}

// Every part is preceded by "--boundary" and followed by CRLF. A part's cut can then take its
// delimiter line, the part and that CRLF, which leaves exactly the message built without the part
// (see 206–208).
std::string Multipart(const std::string& type, const std::string& boundary, const std::vector<std::string>& parts,
                      const std::string& headers = "") {
  std::string s = headers + "Content-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\npreamble\r\n";
  for (const auto& p : parts) s += "--" + boundary + "\r\n" + p + "\r\n";
  return s + "--" + boundary + "--\r\nepilogue\r\n";
}

// No Content-Type here; each caller appends one, or gets it from Multipart.
const std::string kTop = "From: A <a@x>\r\nTo: b@y\r\nSubject: test\r\nMIME-Version: 1.0\r\n";
// The body holds a line of only "." and ends without a line end, so the text part's bytes reach
// the next delimiter's CRLF unchanged.
const std::string kPlain = "Content-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n.\r\nbye";
// The file name is given both in Content-Type and in a folded Content-Disposition. The body is
// base64.
const std::string kPdf =
    "Content-Type: application/pdf; name=\"doc.pdf\"\r\n"
    "Content-Disposition: attachment;\r\n filename=\"doc.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK";  // "%PDF-1.4\n"

TEST(MimeMessageTest, AttachmentLeavesTextStays) {
  const std::string source = Multipart("multipart/mixed", "b1", {kPlain, kPdf}, kTop);
  const TMovedAttachments moved = Move(source);
  ASSERT_EQ(moved.Parts.size(), 1u);
  const TExtractedPart& pdf = moved.Parts[0];
  EXPECT_EQ(pdf.FileName, "doc.pdf");
  EXPECT_EQ(pdf.ContentType, "application/pdf");
  EXPECT_EQ(pdf.Data, "%PDF-1.4\n");
  // The kept source keeps the boundaries, the text part and the closing
  // line, and no line of the PDF part.
  EXPECT_EQ(moved.Kept, Multipart("multipart/mixed", "b1", {kPlain}, kTop));
  // One cut covers the delimiter line, the whole PDF part and the CRLF before the next delimiter.
  EXPECT_EQ(pdf.Cuts.size(), 1u);
  EXPECT_EQ(pdf.Cuts[0].Bytes, "--b1\r\n" + kPdf + "\r\n");

  // The body comes from the text part of the original. Re-parsing the kept source finds nothing
  // more to move, so moving twice changes nothing.
  TMimeMessage message(source);
  EXPECT_EQ(message.BodyText(), "Hello\r\n.\r\nbye");  // a line of one "." stays single
  EXPECT_TRUE(TMimeMessage(moved.Kept).ExtractAttachments().empty());
}

TEST(MimeMessageTest, SinglePartAttachmentLosesItsFoldedDisposition) {
  // The quoted name "a/b\\c|d\x01.bin" unescapes to a/b\c|d plus a control byte plus .bin. Its
  // last component after "/" or "\" is "c|d\x01.bin", and removing "|" and the control byte gives
  // "cd.bin".
  const std::string source = kTop +
                             "Content-Type: application/octet-stream\r\n"
                             "Content-Disposition: attachment;\r\n"
                             "\tfilename=\"a/b\\\\c|d\x01.bin\";\r\n"
                             "\tsize=9\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "X-After: stays\r\n"
                             "\r\n"
                             "aGVsbG8gd29ybGQ=\r\n";
  const TMovedAttachments moved = Move(source);
  ASSERT_EQ(moved.Parts.size(), 1u);
  EXPECT_EQ(moved.Parts[0].FileName, "cd.bin");  // the last path component, no "|" or control characters
  // The base64 body decodes to 11 bytes.
  EXPECT_EQ(moved.Parts[0].Data, "hello world");
  // The disposition goes with all its continuation lines; the empty line
  // and the body go; every other header stays.
  EXPECT_EQ(moved.Kept, kTop +
                            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                            "X-After: stays\r\n");
  // The kept bytes lie between the two cuts (the disposition with its two tab-led lines, then the
  // empty line with the body), so one part holds two cuts.
  EXPECT_EQ(moved.Parts[0].Cuts.size(), 2u);
}

TEST(MimeMessageTest, NamesOfUnnamedParts) {
  // The last name is "cid:", then 500 n, then ".txt". The expected name keeps kFileNameRoom - 4 n
  // so that with ".txt" it fills the room exactly.
  const std::string source = Multipart(
      "multipart/mixed", "n",
      {kPlain,
       "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK",
       "Content-Type: application/x-thing\r\n\r\nraw",
       "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body",
       "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"cid:" + std::string(500, 'n') +
           ".txt\"\r\n\r\n\xC3\xA9t\xC3\xA9 as sent"},
      kTop);
  const TMovedAttachments moved = Move(source);
  // kPlain is the body and stays. The other four parts go.
  ASSERT_EQ(moved.Parts.size(), 4u);
  EXPECT_EQ(moved.Parts[0].FileName, "attachment1.pdf");  // a PDF by its first bytes
  EXPECT_EQ(moved.Parts[1].FileName, "attachment2");
  // The name is eight upper-case hex digits plus ".eml". The test fixes the pattern but not the
  // digits. The hex-named and explicitly named parts take no "attachmentN" number: the next plain
  // counter name in the inline-image test is again attachment1.
  EXPECT_TRUE(std::regex_match(moved.Parts[2].FileName, std::regex("[0-9A-F]{8}\\.eml")));
  EXPECT_EQ(moved.Parts[2].Data, "Subject: inner\r\n\r\ninner body");
  // Too long for its column: cut, keeping the extension; "cid:" dropped.
  EXPECT_EQ(moved.Parts[3].FileName, std::string(kFileNameRoom - 4, 'n') + ".txt");
  // A text attachment is stored exactly as transfer-decoded.
  EXPECT_EQ(moved.Parts[3].Data, "\xC3\xA9t\xC3\xA9 as sent");
}

// The HTML part sits in multipart/related inside multipart/alternative next to a plain "Cafe". The
// HTML still wins, and its iso-8859-1 byte is converted to UTF-8. BodyText is that HTML without
// tags, so it reads "Café" rather than the plain "Cafe".
TEST(MimeMessageTest, InlineImagesOfAnHtmlBody) {
  const std::string html =
      "Content-Type: text/html; charset=iso-8859-1\r\n\r\n<p>Caf\xE9 <img src=\"cid:img1@x\"></p>";
  const std::string shown =
      "Content-Type: image/png\r\nContent-ID: <img1@x>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==";
  const std::string notShown = "Content-Type: image/gif; name=\"logo.gif\"\r\nContent-ID: <other@x>\r\n\r\nGIF89a";
  const std::string octet = "Content-Type: application/octet-stream\r\nContent-ID: <img1@x>\r\n\r\nzz";
  const std::string related = "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n" + html +
                              "\r\n--r\r\n" + shown + "\r\n--r\r\n" + notShown + "\r\n--r\r\n" + octet + "\r\n--r--";
  const std::string source = Multipart(
      "multipart/alternative", "a", {"Content-Type: text/plain\r\n\r\nCafe", related}, kTop);
  TMimeMessage message(source);
  EXPECT_TRUE(message.BodyIsHtml());
  EXPECT_EQ(message.BodyHTML(), "<p>Caf\xC3\xA9 <img src=\"cid:img1@x\"></p>");
  EXPECT_EQ(message.BodyText(), "Caf\xC3\xA9");
  const TMovedAttachments moved = Move(source);
  // The HTML and plain parts stay. The three non-body parts of related move: the shown PNG, the
  // named GIF and the octet part.
  ASSERT_EQ(moved.Parts.size(), 3u);
  EXPECT_TRUE(std::regex_match(moved.Parts[0].FileName, std::regex("[0-9A-F]{8}\\.png")));
  // CID carries the "cid:" form used in the img src. ContentID is the header value without angles.
  EXPECT_EQ(moved.Parts[0].CID, "cid:img1@x");
  EXPECT_EQ(moved.Parts[0].ContentID, "img1@x");
  EXPECT_EQ(moved.Parts[1].FileName, "logo.gif");
  EXPECT_EQ(moved.Parts[1].CID, "");  // the body does not show it
  // The octet part shares the shown image's Content-ID, yet gets no CID because its type is not an
  // image.
  EXPECT_EQ(moved.Parts[2].CID, "");  // not an image
  EXPECT_EQ(moved.Parts[2].FileName, "attachment1");
}

TEST(MimeMessageTest, CalendarInvitations) {
  // A calendar as the message's body: the invitation, as UTF-8.
  const std::string top = kTop + "Content-Type: text/calendar; method=REQUEST; charset=iso-8859-1\r\n\r\n" +
                          "BEGIN:VCALENDAR\r\nSUMMARY:Caf\xE9\r\nEND:VCALENDAR\r\n";
  // The whole single-part message body moves. It is converted from iso-8859-1, so byte E9 becomes
  // C3 A9.
  TMovedAttachments moved = Move(top);
  ASSERT_EQ(moved.Parts.size(), 1u);
  EXPECT_EQ(moved.Parts[0].FileName, "invite.ics");
  EXPECT_TRUE(moved.Parts[0].Invitation);
  EXPECT_EQ(moved.Parts[0].Data, "BEGIN:VCALENDAR\r\nSUMMARY:Caf\xC3\xA9\r\nEND:VCALENDAR\r\n");
  // The cut takes the body, so the kept source has headers only.
  EXPECT_EQ(SplitSource(moved.Kept).Body, "");

  // The calendar alternative of an invitation becomes the invitation; a
  // named .ics file stays as it was sent.
  const std::string alt = Multipart(
      "multipart/mixed", "m",
      {Multipart("multipart/alternative", "a",
                 {"Content-Type: text/plain\r\n\r\nMeeting",
                  "Content-Type: text/calendar; method=REQUEST; charset=utf-8\r\nContent-Transfer-Encoding: base64"
                  "\r\n\r\nQkVHSU46VkNBTEVOREFS"}),
       "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"old.ICS\"\r\n\r\n"
       "BEGIN:VCALENDAR\xE9"},
      kTop);
  // The base64 calendar alternative becomes invite.ics. The octet part is seen as a calendar by
  // its ".ICS" name in any case, but it is not an invitation and is kept as sent, its E9 byte
  // unconverted.
  moved = Move(alt);
  ASSERT_EQ(moved.Parts.size(), 2u);
  EXPECT_EQ(moved.Parts[0].FileName, "invite.ics");
  EXPECT_TRUE(moved.Parts[0].Invitation);
  EXPECT_EQ(moved.Parts[0].Data, "BEGIN:VCALENDAR");
  EXPECT_EQ(moved.Parts[1].FileName, "old.ICS");
  EXPECT_TRUE(moved.Parts[1].Calendar);
  EXPECT_FALSE(moved.Parts[1].Invitation);
  EXPECT_EQ(moved.Parts[1].Data, "BEGIN:VCALENDAR\xE9");
  // With the calendar alternative gone, the plain alternative is the body.
  EXPECT_EQ(TMimeMessage(alt).BodyText(), "Meeting");
}

TEST(MimeMessageTest, ReadReceiptsKeepTheirPartsOtherReportsDoNot) {
  const std::vector<std::string> parts = {
      "Content-Type: text/plain\r\n\r\nYour message was displayed.",
      "Content-Type: message/disposition-notification\r\n\r\nFinal-Recipient: rfc822; b@y\r\n",
      "Content-Type: text/rfc822-headers\r\n\r\nSubject: original\r\n"};
  const std::string receipt = Multipart(
      "multipart/report; report-type=disposition-notification", "r", parts, kTop);
  TMimeMessage message(receipt);
  EXPECT_TRUE(message.IsReadReceipt());
  const TMovedAttachments moved = Move(receipt);
  EXPECT_TRUE(moved.Parts.empty());
  EXPECT_EQ(moved.Kept, receipt);

  const std::string bounce = Multipart("multipart/report; report-type=delivery-status", "r", parts, kTop);
  const TMovedAttachments bounced = Move(bounce);
  // Only the text/rfc822-headers part moves. The disposition-notification part and the first text
  // part stay.
  ASSERT_EQ(bounced.Parts.size(), 1u);
  EXPECT_EQ(bounced.Parts[0].ContentType, "text/rfc822-headers");
  // The body is the first text/plain part, not the headers part, which is also text.
  EXPECT_EQ(TMimeMessage(bounce).BodyText(), "Your message was displayed.");
}

TEST(MimeMessageTest, SignedAndEncryptedMail) {
  // This is built without headers, so the signed part starts with its own Content-Type:
  // multipart/mixed.
  const std::string signedContent = Multipart("multipart/mixed", "inner", {kPlain, kPdf});
  const std::string signedMail = Multipart(
      "multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256", "s",
      {signedContent,
       "Content-Type: application/pgp-signature; name=\"signature.asc\"\r\n\r\n-----BEGIN PGP SIGNATURE-----"},
      kTop);
  TMovedAttachments moved = Move(signedMail);
  // The PDF moves out of the nested mixed part.
  ASSERT_EQ(moved.Parts.size(), 1u);  // the PDF; the signature stays with the message
  EXPECT_EQ(moved.Parts[0].FileName, "doc.pdf");
  EXPECT_NE(moved.Kept.find("BEGIN PGP SIGNATURE"), std::string::npos);

  const std::string encrypted = Multipart(
      "multipart/encrypted; protocol=\"application/pgp-encrypted\"", "e",
      {"Content-Type: application/pgp-encrypted\r\n\r\nVersion: 1",
       "Content-Type: application/octet-stream; name=\"encrypted.asc\"\r\n\r\n-----BEGIN PGP MESSAGE-----"},
      kTop);
  // Nothing of the encrypted message moves, not even the octet part with a name, so Kept equals
  // the source.
  moved = Move(encrypted);
  EXPECT_TRUE(moved.Parts.empty());
  EXPECT_EQ(moved.Kept, encrypted);
}

TEST(MimeMessageTest, NulBytesAreKept) {
  const std::string body = std::string("before\0after", 12);
  // The header is 12 bytes including its NUL, and the .bin data holds three NUL bytes.
  const std::string source = Multipart(
      "multipart/mixed", "z",
      {"Content-Type: text/plain; charset=utf-8\r\n\r\n" + body,
       "Content-Type: application/octet-stream; name=\"n.bin\"\r\n\r\n" + std::string("\0\0x\0", 4)},
      kTop + std::string("X-Nul: a\0b\r\n", 12));
  TMimeMessage message(source);
  EXPECT_EQ(message.BodyText(), body);
  const TMovedAttachments moved = Move(source);
  ASSERT_EQ(moved.Parts.size(), 1u);
  EXPECT_EQ(moved.Parts[0].Data, std::string("\0\0x\0", 4));
  // Kept still has the NUL header, and it is read back whole.
  EXPECT_EQ(HeaderValue(moved.Kept, "X-Nul"), std::string("a\0b", 3));
}

// Each case gives the Subject, how it decodes with the message's charset, and the expected UTF-8
// body. The koi8-r case shows that bare 8-bit header bytes use that charset. In the tis-620 case
// the broken encoded word stays as written while its valid neighbour decodes. Of that body's two
// bytes, the second comes out as "?".
TEST(MimeMessageTest, CharsetsOfBodiesAndHeaders) {
  struct {
    std::string headers, body, subject, text;
  } cases[] = {
      {"Subject: =?shift_jis?b?grGC8YLJgr+CzQ==?=\r\nContent-Type: text/plain; charset=Shift_JIS\r\n",
       "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
      {"Subject: =?ISO-2022-JP?B?GyRCJDMkcxsoQg==?=\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n",
       "\x1B$B$3$s\x1B(B", "\xE3\x81\x93\xE3\x82\x93", "\xE3\x81\x93\xE3\x82\x93"},
      // Bare 8-bit header text in the message's charset.
      {"Subject: \xF0\xD2\xC9\xD7\xC5\xD4\r\nContent-Type: text/plain; charset=koi8-r\r\n", "\xF0\xD2\xC9",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"Subject: =?utf-8?q?broken=ZZ?= =?utf-8?q?ok?=\r\nContent-Type: text/plain; charset=tis-620\r\n",
       "\xA1\xDC", "=?utf-8?q?broken=ZZ?= ok", "\xE0\xB8\x81?"},
  };
  for (const auto& c : cases) {
    const std::string source = c.headers + "\r\n" + c.body;
    const std::string headers(SplitSource(source).Headers);
    // DecodedHeader's third argument is the charset for bytes outside encoded words. Here it is
    // the message's own, taken from its Content-Type.
    EXPECT_EQ(DecodedHeader(headers, "Subject", HeaderCharSet(headers)), c.subject) << c.headers;
    EXPECT_EQ(TMimeMessage(source).BodyText(), c.text) << c.headers;
  }
  // A charset chosen for the message wins over the part's.
  const std::string source = "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xCF\xF0\xE8";
  // CharSet() reports the declared charset. A charset passed to BodyText or CharSet replaces it,
  // so the same three bytes decode another way.
  EXPECT_EQ(TMimeMessage(source).CharSet(), "koi8-r");
  EXPECT_EQ(TMimeMessage(source).BodyText("windows-1251"), "\xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_EQ(TMimeMessage(source).CharSet("windows-1251"), "windows-1251");
  // A multipart message names no charset at the top.
  EXPECT_EQ(TMimeMessage(Multipart("multipart/mixed", "b1", {kPlain}, kTop)).CharSet(), "");
}

TEST(MimeMessageTest, HeaderFieldsOfAMessage) {
  // 600 base64 characters make 600 / 4 × 3 = 450 bytes.
  const std::string subject = "=?utf-8?b?" + std::string(600, 'Q') + "?=";  // decodes to 450 bytes
  const std::string source = "Subject: " + subject + "\r\n" + "From: " + std::string(70, 'f') +
                             "@x.com\r\nTo: ok@x.com\r\n\r\nbody";
  const std::string headers(SplitSource(source).Headers);
  const std::string decoded = DecodedHeader(headers, "Subject", "");
  EXPECT_EQ(decoded.size(), 450u);
  // The cut returns exactly kSubjectRoom bytes, so the room is below 450.
  EXPECT_EQ(CutUtf8(decoded, kSubjectRoom).size(), kSubjectRoom);
  // The long sender gets no address row.
  EXPECT_EQ(AddressRows(headers), (std::vector<TAddressRow>{{"ok@x.com", 1}}));
  // No Date header: no date.
  EXPECT_EQ(MessageDate(headers), 0);
}

TEST(MimeMessageTest, BodyChoice) {
  // HTML anywhere wins over plain text; attachments never count.
  std::string s = Multipart(
      "multipart/mixed", "m",
      {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nnot me",
       "Content-Type: text/plain\r\n\r\nplain",
       Multipart("multipart/alternative", "a", {"Content-Type: text/html\r\n\r\n<b>html</b>"})},
      kTop);
  TMimeMessage m(s);
  // Leaves() is the flat list of leaf parts, and BodyLeaf is an index into it. The HTML wins even
  // though it is nested deeper and comes after the plain part.
  EXPECT_EQ(m.Leaves()[m.BodyLeaf()].MimeType, "text/html");
  EXPECT_EQ(m.BodyText(), "html");
  // Another text type is found by walking the containers.
  s = Multipart("multipart/mixed", "m",
                {"Content-Type: image/png\r\n\r\nxx",
                 Multipart("multipart/related", "r", {"Content-Type: text/enriched\r\n\r\n<bold>rich</bold>"})},
                kTop);
  TMimeMessage rich(s);
  // Assert before indexing, since BodyLeaf is -1 when no body is found.
  ASSERT_GE(rich.BodyLeaf(), 0);
  EXPECT_EQ(rich.Leaves()[rich.BodyLeaf()].MimeType, "text/enriched");
  // No text at all: no body.
  TMimeMessage none(Multipart("multipart/mixed", "m", {"Content-Type: image/png\r\n\r\nxx"}, kTop));
  EXPECT_EQ(none.BodyLeaf(), -1);
  EXPECT_EQ(none.BodyText(), "");
  // Not mail at all: the text after the first empty line; nothing to cut.
  const std::string junkSource = "no headers here\r\n\r\n  text  ";
  TMimeMessage junk(junkSource);
  // Parsed() is false here. BodyText falls back to the text after the first empty line, trimmed
  // from "  text  " to "text".
  EXPECT_FALSE(junk.Parsed());
  EXPECT_EQ(junk.BodyText(), "text");
  EXPECT_EQ(Move(junkSource).Kept, junkSource);
  EXPECT_EQ(Move("").Kept, "");
}

}  // namespace
}  // namespace qelm
