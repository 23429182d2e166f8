// The block functions against published test vectors: FIPS-197, the
// known-answer files that Crypto++ ships (read at test time, so they are the
// published data, not copies), Schneier's Blowfish vectors, and the 24-byte
// triple-DES composition against values worked out with another DES.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "crypto/block_ciphers.h"
#include "crypto/hex.h"

namespace qelm {
namespace {

using test::FromHex;
using test::TBytes;
using test::ToHex;

// Runs one known answer through Init (key, size, none), EncryptBlock and
// DecryptBlock.
void ExpectBlock(TCipher& cipher, const TBytes& key, const TBytes& plain, const TBytes& expected) {
  // SCOPED_TRACE labels every failure raised inside this call with the class name, key and
  // plaintext in hex. That way one bad vector among the many read from a file can be identified.
  SCOPED_TRACE(std::string(cipher.ClassName()) + " key " + ToHex(key) + " plain " + ToHex(plain));
  // ASSERT_EQ returns from the helper on a mismatch, so the block functions are only ever called
  // on a buffer of exactly BufSize bytes.
  ASSERT_EQ(plain.size(), static_cast<size_t>(cipher.BufSize()));
  // Init runs again for every vector with a null vector argument, so a cipher object reused across
  // vectors must be fully re-keyed here.
  cipher.Init(key.data(), static_cast<int>(key.size()), nullptr);
  TBytes block = plain;
  // EncryptBlock works in place on a copy, so `plain` stays intact for the decrypt check below.
  cipher.EncryptBlock(block.data());
  // Comparing hex strings rather than byte vectors makes gtest print readable bytes when a vector
  // fails.
  EXPECT_EQ(ToHex(block), ToHex(expected));
  // Decrypting the same buffer with the same key schedule must restore the plaintext, so each
  // vector checks both directions.
  cipher.DecryptBlock(block.data());
  EXPECT_EQ(ToHex(block), ToHex(plain));
}

// One parsed line of a vector file, every field already converted from hex.
struct TVector {
  TBytes Key, Plain, Cipher;
};

// A Crypto++ vector file: one "key plain cipher" line of hex per vector.
std::vector<TVector> ReadVectorFile(const std::string& name) {
  // The data comes from a fixed system path. A missing file is reported as a non-fatal failure and
  // the loop then reads nothing, so the caller's MinVectors check fails as well.
  const std::filesystem::path path = std::filesystem::path("/usr/share/crypto++/TestData") / name;
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "missing " << path << " (package libcrypto++-utils)";
  std::vector<TVector> vectors;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, plain, cipher;
    // Lines that do not yield three whitespace-separated fields, such as blank lines, are skipped.
    // Any fields after the third are ignored.
    if (!(fields >> key >> plain >> cipher)) continue;
    vectors.push_back({FromHex(key), FromHex(plain), FromHex(cipher)});
  }
  return vectors;
}

// File names the vector file, and Make gives a fresh cipher for it. MinVectors is a lower bound on
// parsed vectors, so an empty or truncated file cannot pass with zero checks.
struct TFileCase {
  const char* File;
  std::function<std::unique_ptr<TCipher>()> Make;
  size_t MinVectors;
};

// Lets gtest print the parameter as its file name instead of as raw bytes.
void PrintTo(const TFileCase& c, std::ostream* os) { *os << c.File; }

class VectorFileTest : public testing::TestWithParam<TFileCase> {};

TEST_P(VectorFileTest, EveryVectorOfTheFile) {
  const TFileCase& c = GetParam();
  std::vector<TVector> vectors = ReadVectorFile(c.File);
  // EXPECT rather than ASSERT, so whatever vectors were read are still checked when there are too
  // few.
  EXPECT_GE(vectors.size(), c.MinVectors);
  std::unique_ptr<TCipher> cipher = c.Make();
  // One cipher object serves every vector of the file, relying on Init to replace the previous
  // key.
  for (const TVector& v : vectors) ExpectBlock(*cipher, v.Key, v.Plain, v.Cipher);
}

INSTANTIATE_TEST_SUITE_P(
    CryptoppTestData, VectorFileTest,
    testing::Values(TFileCase{"rijndael.dat", [] { return std::make_unique<TCipher_Rijndael>(); }, 9},
                    TFileCase{"descert.dat", [] { return std::make_unique<TCipher_1DES>(); }, 150},
                    TFileCase{"twofishv.dat", [] { return std::make_unique<TCipher_Twofish>(); }, 9},
                    TFileCase{"squareva.dat", [] { return std::make_unique<TCipher_Square>(); }, 8}),
    [](const testing::TestParamInfo<TFileCase>& info) {
      // The test name is the file name up to its first dot; for example "rijndael.dat" gives
      // "rijndael".
      std::string name = info.param.File;
      return name.substr(0, name.find('.'));
    });

TEST(BlockCipherTest, AesFips197) {
  TCipher_Rijndael aes;
  // Appendix B, and Appendix C.1 to C.3.
  ExpectBlock(aes, FromHex("2b7e151628aed2a6abf7158809cf4f3c"), FromHex("3243f6a8885a308d313198a2e0370734"),
              FromHex("3925841d02dc09fbdc118597196a0b32"));
  // The same plaintext is reused with the 16-, 24- and 32-byte keys that follow.
  const TBytes plain = FromHex("00112233445566778899aabbccddeeff");
  ExpectBlock(aes, FromHex("000102030405060708090a0b0c0d0e0f"), plain, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  ExpectBlock(aes, FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"), plain,
              FromHex("dda97ca4864cdfe06eaf70a0ec0d7191"));
  ExpectBlock(aes, FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain,
              FromHex("8ea2b7ca516745bfeafc49904b496089"));
}

// A key shorter than a Rijndael key size runs the next size with zero
// bytes appended; one longer than 32 bytes is cut.
TEST(BlockCipherTest, RijndaelShortAndLongKeys) {
  TCipher_Rijndael aes;
  const TBytes plain = FromHex("00112233445566778899aabbccddeeff");
  TBytes key = FromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
  // The first 20 of the 24 key bytes: longer than 16, so the next key size up is 24.
  TBytes shortKey(key.begin(), key.begin() + 20);
  TBytes padded = shortKey;
  padded.resize(24, 0);
  TBytes expected = plain;
  // The expected value comes from the class itself, keyed with the zero-padded 24-byte key. The
  // test therefore checks only that a 20-byte key equals that padding, not AES output.
  aes.Init(padded.data(), 24, nullptr);
  aes.EncryptBlock(expected.data());
  ExpectBlock(aes, shortKey, plain, expected);

  TBytes key32 = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  TBytes key40 = key32;
  // The first 32 bytes are the FIPS-197 C.3 key and bytes 32 to 39 are 0xAB. Matching the C.3
  // ciphertext below shows those extra bytes play no part.
  key40.resize(40, 0xAB);
  ExpectBlock(aes, key40, plain, FromHex("8ea2b7ca516745bfeafc49904b496089"));
}

// Schneier's vectors: (key, plain, cipher), including the variable-length
// keys of 1 to 24 bytes.
TEST(BlockCipherTest, BlowfishPublishedVectors) {
  // Each row holds hex strings for key, plaintext and ciphertext. The keys run from 1 byte ("f0")
  // up to 24 bytes.
  const char* kCases[][3] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
      {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
      {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
      {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
      {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
      {"0123456789abcdef", "0000000000000000", "245946885754369a"},
      {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
      {"f0", "fedcba9876543210", "f9ad597c49db005e"},
      {"f0e1", "fedcba9876543210", "e91d21c1d961a6d6"},
      {"f0e1d2", "fedcba9876543210", "e9c2b70a1bc65cf3"},
      {"f0e1d2c3", "fedcba9876543210", "be1e639408640f05"},
      {"f0e1d2c3b4a5968778", "fedcba9876543210", "15750e7a4f4ec577"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f00112233", "fedcba9876543210", "10851c0e3858da9f"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
  };
  TCipher_Blowfish blowfish;
  // One object is re-keyed with keys of differing lengths, so Init must not keep state from a
  // longer earlier key.
  for (const auto& c : kCases) ExpectBlock(blowfish, FromHex(c[0]), FromHex(c[1]), FromHex(c[2]));
}

TEST(BlockCipherTest, TripleDesOnEightByteBlocks) {
  // This class works on 8-byte blocks with a 24-byte key made of three DES keys.
  TCipher_3DES des3;
  // Crypto++'s 3desval.dat, the DES-EDE3 line.
  ExpectBlock(des3, FromHex("0123456789abcdeffedcba987654321089abcdef01234567"), FromHex("0123456789abcde7"),
              FromHex("de0b7c06ae5e0ed5"));
  // A 16-byte key leaves K3 all zero (not K3 = K1).
  ExpectBlock(des3, FromHex("0123456789ABCDEF23456789ABCDEF01"), FromHex("4e6f772069732074"),
              FromHex("c5c5e51f290d3f63"));
}

// The 24-byte composition, worked out independently with another DES
// implementation for the block "Now is the time for all ".
TEST(BlockCipherTest, TripleDesOn24ByteBlocks) {
  // Unlike TCipher_3DES, this class takes a 24-byte block, as its size row below also states.
  TCipher_3TDES des3;
  // The text is exactly 24 characters, so it is a single block.
  const TBytes plain = test::BytesOf("Now is the time for all ");
  // The spaces separate the three 8-byte DES keys.
  ExpectBlock(des3, FromHex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"), plain,
              FromHex("aa60b90ce7d416c676de014a3173d09bff55c5f80faaac45"));
  // Only two 8-byte keys are given here, and the result must differ from the three-key case above.
  ExpectBlock(des3, FromHex("0123456789ABCDEF 23456789ABCDEF01"), plain,
              FromHex("637af8d6c869a53bb3ae9e6bfcd63eb6515c52d34f2f273d"));
}

TEST(BlockCipherTest, SizesOfEveryClass) {
  struct TCase {
    // A unique_ptr to the base class lets the different cipher types share one array.
    std::unique_ptr<TCipher> Cipher;
    const char* Name;
    TCipherSizes Sizes;
  };
  TCase cases[] = {
      {std::make_unique<TCipher_Rijndael>(), "TCipher_Rijndael", {16, 32, 480}},
      {std::make_unique<TCipher_Blowfish>(), "TCipher_Blowfish", {8, 56, 4168}},
      {std::make_unique<TCipher_1DES>(), "TCipher_1DES", {8, 8, 256}},
      {std::make_unique<TCipher_3DES>(), "TCipher_3DES", {8, 24, 768}},
      {std::make_unique<TCipher_3TDES>(), "TCipher_3TDES", {24, 24, 768}},
      {std::make_unique<TCipher_Twofish>(), "TCipher_Twofish", {16, 32, 4256}},
      {std::make_unique<TCipher_Square>(), "TCipher_Square", {16, 16, 288}},
  };
  for (const TCase& c : cases) {
    // The name is compared as text, so a class that inherits ClassName without overriding it fails
    // here.
    EXPECT_STREQ(c.Cipher->ClassName(), c.Name);
    EXPECT_EQ(c.Cipher->BufSize(), c.Sizes.BufSize) << c.Name;
    EXPECT_EQ(c.Cipher->KeySize(), c.Sizes.KeySize) << c.Name;
    EXPECT_EQ(c.Cipher->UserSize(), c.Sizes.UserSize) << c.Name;
  }
}

}  // namespace
}  // namespace qelm
