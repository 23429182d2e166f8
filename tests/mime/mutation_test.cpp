// A bounded mutation run over parse, cut and rejoin: damaged mail must
// never crash the parse nor lose a byte. The seeds are crafted messages
// with every kind of part; the mutations hit what the cut depends on
// (boundaries, line ends, header folding, NUL bytes). Fixed seed, a few
// seconds at most.
#include <gtest/gtest.h>

#include <random>

#include "mime/sourcecut.h"

namespace qelm {
namespace {

std::vector<std::string> Seeds() {
  const std::string top = "From: a@x\r\nTo: b@y\r\nSubject: =?utf-8?q?seed?=\r\nMIME-Version: 1.0\r\n";
  return {
      top + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\npre\r\n--b1\r\n"
            "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n--b2\r\n"
            "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\r\n--b2\r\n"
            "Content-Type: text/html\r\n\r\n<p>hi <img src=\"cid:i@x\"></p>\r\n--b2--\r\n\r\n--b1\r\n"
            "Content-Type: image/png\r\nContent-ID: <i@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "iVBORw0KGgo=\r\n--b1\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
            " filename*0*=utf-8''%C3%A9; filename*1=\".pdf\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "%PDF-1.4=0A=\r\nend\r\n--b1\r\nContent-Type: message/rfc822\r\n\r\nSubject: in\r\n\r\ninner\r\n"
            "--b1--\r\nepilogue\r\n",
      top + "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n\tfilename=x.bin\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n",
      top + "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
      top + "Content-Type: multipart/digest; boundary=\"d\"\n\n--d\n\nSubject: one\n\nbody one\n--d\n\nSubject: two\n\n"
            "body two\n--d--\n",
      top + "Content-Type: multipart/signed; boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nsigned"
            "\r\n--s\r\nContent-Type: application/pgp-signature\r\n\r\nSIG\r\n--s--\r\n",
  };
}

void Mutate(std::string& s, std::mt19937& rng) {
  static const std::string kPieces[] = {"\r\n", "\n", "--", "--b1", "--b1--", "--b2\r\n", "\r\n--b1\r\n",
                                        std::string("\0", 1), " ", "\t", "=?", "?=", ";", "\"",
                                        "Content-Type: multipart/mixed; boundary=b1\r\n", "\r\n\r\n"};
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (pick(6)) {
    case 0:  // flip a byte
      if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
      break;
    case 1: {  // delete a run
      const size_t at = pick(s.size() + 1);
      s.erase(at, pick(40));
      break;
    }
    case 2: {  // insert a piece that matters to the structure
      s.insert(pick(s.size() + 1), kPieces[pick(std::size(kPieces))]);
      break;
    }
    case 3: {  // duplicate a run
      const size_t at = pick(s.size() + 1);
      const std::string run = s.substr(at, pick(80));
      s.insert(pick(s.size() + 1), run);
      break;
    }
    case 4:  // cut the end off
      s.resize(pick(s.size() + 1));
      break;
    default: {  // CRLF to LF or back at one place
      const size_t lf = s.find('\n', pick(s.size() + 1));
      if (lf == std::string::npos) break;
      if (lf > 0 && s[lf - 1] == '\r') s.erase(lf - 1, 1);
      else s.insert(lf, "\r");
    }
  }
}

TEST(MimeMutationTest, DamagedMailNeverCrashesNorLosesAByte) {
  std::mt19937 rng(20240611);
  const auto seeds = Seeds();
  int withParts = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string source = seeds[static_cast<size_t>(round) % seeds.size()];
    const int mutations = 1 + round % 4;
    for (int m = 0; m < mutations; ++m) Mutate(source, rng);
    SCOPED_TRACE(testing::Message() << "round " << round);
    TMimeMessage message(source);
    (void)message.BodyText();
    const auto parts = message.ExtractAttachments();
    const std::string kept = parts.empty() ? source : CutSource(source, parts);
    size_t removed = 0;
    for (const auto& p : parts) {
      ASSERT_FALSE(p.FileName.empty());
      ASSERT_FALSE(p.Cuts.empty());
      for (const auto& c : p.Cuts) removed += c.Bytes.size();
    }
    ASSERT_EQ(kept.size() + removed, source.size());
    ASSERT_EQ(RestoreSource(kept, parts), source);
    // The rest parses again without trouble.
    TMimeMessage again(kept);
    (void)again.BodyText();
    if (!parts.empty()) ++withParts;
  }
  // The mutations leave most messages with parts to cut.
  EXPECT_GT(withParts, 1000);
}

}  // namespace
}  // namespace qelm
