/*
 * Checks the THash digest classes against fixed hex digests: whole texts through MD4, MD5,
 * RipeMD128 and RipeMD256, a million-byte input fed in uneven pieces, and digest sizes and class
 * names. Every digest follows Init, Calc, Done, then DigestKey. The tests reuse one object per
 * algorithm across cases, so they depend on Init discarding earlier data.
 */
#include "crypto/hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/hex.h"

namespace qelm {
namespace {

using test::ToHex;

// Renders DigestKeySize bytes of DigestKey as lowercase hex, so the result compares directly with
// the expected strings.
std::string Digest(THash& hash, const std::string& text) {
  hash.Init();
  hash.Calc(text.data(), text.size());
  hash.Done();
  return ToHex(hash.DigestKey(), hash.DigestKeySize());
}

const std::string kAlphaNum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Eight copies of ten digits give 80 characters, longer than one 64-byte block.
const std::string kDigits80 = [] {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "1234567890";
  return s;
}();

// A null Md4 or Md5 skips that algorithm for this text; both RipeMD values are checked for every
// case.
struct TDigestCase {
  std::string Text;
  const char* Md4;        // RFC 1320
  const char* Md5;        // RFC 1321
  const char* RipeMD128;  // reference values of the RIPEMD authors
  const char* RipeMD256;
};

const TDigestCase kCases[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e", "cdf26213a150dc3ecb610f18f6b38b46",
     "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661", "86be7afa339d0fc7cfc785e72f578d33",
     "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72",
     "c14a12199c66e4ba84636b0f69144c77", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0",
     "9e327b3d6e523062afc1132d7df9d1b8", "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9", "c3fcd3d76192e4007dfb496cca67e13b",
     "fd2aa607f71dc8f510714922b371834e", "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr, nullptr, "a1aa0689d0fafa2ddc22e88b49133a06",
     "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {kAlphaNum, "043f8582f241db351ce627e153e7f0e4", "d174ab98d277d9f5a5611c2c9f419d9f",
     "d1e959eb179c911faea4624c60c5c702", "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
    {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a",
     "3f45ef194732c2dbb2c4a2c769795fa3", "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
};

TEST(HashTest, PublishedDigests) {
  THash_MD4 md4;
  THash_MD5 md5;
  THash_RipeMD128 ripemd128;
  THash_RipeMD256 ripemd256;
  for (const TDigestCase& c : kCases) {
    // Quotes the text in any failure message so the failing case can be told apart.
    SCOPED_TRACE("\"" + c.Text + "\"");
    if (c.Md4) {
      EXPECT_EQ(Digest(md4, c.Text), c.Md4);
    }
    if (c.Md5) {
      EXPECT_EQ(Digest(md5, c.Text), c.Md5);
    }
    EXPECT_EQ(Digest(ripemd128, c.Text), c.RipeMD128);
    EXPECT_EQ(Digest(ripemd256, c.Text), c.RipeMD256);
  }
}

// A million "a" in pieces that do not line up with the 64-byte blocks.
TEST(HashTest, MillionAInUnevenPieces) {
  THash_RipeMD128 ripemd128;
  THash_RipeMD256 ripemd256;
  // 1000000 = 1001 × 999 + 1, so the loop makes 1001 full calls and a last one of 1 byte; 999 is
  // not a multiple of 64, so pieces cross block boundaries.
  const std::string piece(999, 'a');
  // Both objects are driven through THash pointers, the same interface Digest uses.
  for (THash* hash : {static_cast<THash*>(&ripemd128), static_cast<THash*>(&ripemd256)}) {
    hash->Init();
    size_t left = 1000000;
    while (left > 0) {
      size_t n = std::min(left, piece.size());
      hash->Calc(piece.data(), n);
      left -= n;
    }
    hash->Done();
  }
  // The lengths 16 and 32 match the DigestKeySize values checked in the next test.
  EXPECT_EQ(ToHex(ripemd128.DigestKey(), 16), "4a7f5723f954eba1216c9d8f6320431f");
  EXPECT_EQ(ToHex(ripemd256.DigestKey(), 32), "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978");
}

TEST(HashTest, SizesNamesAndInitStartsOver) {
  THash_RipeMD128 ripemd128;
  THash_RipeMD256 ripemd256;
  THash_MD5 md5;
  EXPECT_EQ(ripemd128.DigestKeySize(), 16u);
  EXPECT_EQ(ripemd256.DigestKeySize(), 32u);
  EXPECT_EQ(md5.DigestKeySize(), 16u);
  EXPECT_STREQ(ripemd256.ClassName(), "THash_RipeMD256");

  // Data given before Init is forgotten; Done starts a fresh digest too.
  ripemd128.Calc("junk", 4);
  // Digest calls Init, so the four junk bytes have no effect and the result equals the "abc" row
  // of kCases.
  EXPECT_EQ(Digest(ripemd128, "abc"), "c14a12199c66e4ba84636b0f69144c77");
  // No Init here: the expected value below equals the "a" row of kCases.
  ripemd128.Calc("a", 1);
  ripemd128.Done();
  EXPECT_EQ(ToHex(ripemd128.DigestKey(), 16), "86be7afa339d0fc7cfc785e72f578d33");

  // The hash classes make the right objects.
  THashClass cls = &CreateHash<THash_RipeMD128>;
  // Calling the factory pointer yields an object whose ClassName is that of the template argument.
  EXPECT_STREQ(cls()->ClassName(), "THash_RipeMD128");
}

}  // namespace
}  // namespace qelm
