/*
 * Tests the content cipher, the per-value coding used for stored data. CreateCipher maps an
 * algorithm number to a keyed TContentCipher, with a fixed block cipher and key-hash class behind
 * each number. EncodeBuffer and DecodeBuffer code a value in place and keep its length. Expected
 * bytes come from three sources: Crypto++'s AES and RIPEMD directly, a plain TCipher re-keyed
 * before every value, and hex recorded per algorithm. The tests also check that each value is
 * coded independently of earlier calls. PasswordHash64 is tested separately under a set ANSI code
 * page.
 */
#include "crypto/content_cipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/ansi.h"
#include "crypto/block_ciphers.h"
#include "crypto/hex.h"

namespace qelm {
namespace {

using test::BytesOf;
using test::FromHex;
using test::TBytes;
using test::ToHex;

// The password shared by most tests. The Deterministic test shows that changing only the case of
// its first letter changes the output.
const std::string kPassword = "Geheimnis";

// Takes the value by copy, codes the copy in place and returns it, so the caller's bytes are never
// changed.
TBytes Encoded(TContentCipher& cipher, TBytes value) {
  cipher.EncodeBuffer(value.data(), value.size());
  return value;
}

TBytes Decoded(TContentCipher& cipher, TBytes value) {
  cipher.DecodeBuffer(value.data(), value.size());
  return value;
}

// A deterministic pattern of the 50 characters from 'A' on, which the seed shifts. For example, n
// = 3 with seed 0 gives offsets 0, 7, 14, that is "AHO".
TBytes Value(size_t n, uint8_t seed = 0) {
  TBytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>('A' + (i * 7 + seed) % 50);
  return v;
}

// What each algorithm number selects, as the database format fixes it.
struct TAlgorithmCase {
  TABSCryptoAlgorithm Algorithm;
  const char* CipherClass;
  const char* HashClass;
  std::function<std::unique_ptr<TCipher>(std::string_view)> Make;
  // The expected hash factory, compared by address with the cipher's HashClass.
  THashClass Hash;
};

const std::vector<TAlgorithmCase>& Algorithms() {
  // Built once, on first use. The row order matters to StoredFormatIsStable, which indexes its
  // table by the algorithm value.
  static const std::vector<TAlgorithmCase> cases = {
      {craRijndael_128, "TCipher_Rijndael", "THash_RipeMD128",
       [](std::string_view p) { return std::make_unique<TCipher_Rijndael>(p); }, &CreateHash<THash_RipeMD128>},
      {craRijndael_256, "TCipher_Rijndael", "THash_RipeMD256",
       [](std::string_view p) { return std::make_unique<TCipher_Rijndael>(p); }, &CreateHash<THash_RipeMD256>},
      {craDES_Single, "TCipher_1DES", "THash_RipeMD128",
       [](std::string_view p) { return std::make_unique<TCipher_1DES>(p); }, &CreateHash<THash_RipeMD128>},
      {craDES_Triple, "TCipher_3TDES", "THash_RipeMD128",
       [](std::string_view p) { return std::make_unique<TCipher_3TDES>(p); }, &CreateHash<THash_RipeMD128>},
      {craBlowfish, "TCipher_Blowfish", "THash_RipeMD256",
       [](std::string_view p) { return std::make_unique<TCipher_Blowfish>(p); }, &CreateHash<THash_RipeMD256>},
      {craTwofish_128, "TCipher_Twofish", "THash_RipeMD128",
       [](std::string_view p) { return std::make_unique<TCipher_Twofish>(p); }, &CreateHash<THash_RipeMD128>},
      {craTwofish_256, "TCipher_Twofish", "THash_RipeMD256",
       [](std::string_view p) { return std::make_unique<TCipher_Twofish>(p); }, &CreateHash<THash_RipeMD256>},
      {craSquare, "TCipher_Square", "THash_RipeMD128",
       [](std::string_view p) { return std::make_unique<TCipher_Square>(p); }, &CreateHash<THash_RipeMD128>},
  };
  return cases;
}

TEST(ContentCipherTest, OnlyTheLowSevenBitsSelect) {
  // Values are reduced to their low seven bits before selecting. For example, 0x8001 gives 1
  // (Rijndael 256), -128 gives 0 (Rijndael 128) and 136 gives 8. Only 0 to 7 select an algorithm;
  // 8, 100 and 127 give null.
  const std::pair<int, std::optional<TABSCryptoAlgorithm>> kCases[] = {
      {0, craRijndael_128}, {3, craDES_Triple},     {7, craSquare},    {8, std::nullopt},
      {100, std::nullopt},  {127, std::nullopt},    {128, craRijndael_128}, {129, craRijndael_256},
      {135, craSquare},     {136, std::nullopt},    {0x8001, craRijndael_256}, {-128, craRijndael_128},
  };
  for (const auto& [value, expected] : kCases) {
    // An unknown number yields a null pointer rather than an exception.
    std::unique_ptr<TContentCipher> cipher = CreateCipher(value, kPassword);
    if (!expected) {
      EXPECT_EQ(cipher, nullptr) << value;
    } else {
      ASSERT_NE(cipher, nullptr) << value;
      EXPECT_EQ(cipher->Algorithm(), *expected) << value;
    }
  }
}

TEST(ContentCipherTest, EachAlgorithmItsCipherAndKeyHash) {
  for (const TAlgorithmCase& c : Algorithms()) {
    std::unique_ptr<TContentCipher> cipher = CreateCipher(c.Algorithm, kPassword);
    ASSERT_NE(cipher, nullptr);
    EXPECT_STREQ(cipher->Cipher().ClassName(), c.CipherClass) << c.Algorithm;
    // The comparison is of function pointers, so the cipher must use this exact factory, not
    // merely an equivalent hash.
    EXPECT_EQ(cipher->Cipher().HashClass(), c.Hash) << c.Algorithm;
    EXPECT_EQ(cipher->Cipher().Mode(), cmCTS);
  }
}

// The expectations below are built from Crypto++'s AES and RIPEMD-128
// directly: key = RIPEMD-128 of the password, chaining from 16 bytes 0xFF.
class Aes128Reference {
 public:
  // RIPEMD-128 gives 16 bytes, exactly an AES-128 key, computed here without any of the classes
  // under test.
  explicit Aes128Reference(const std::string& password) {
    CryptoPP::RIPEMD128().CalculateDigest(FKey, reinterpret_cast<const CryptoPP::byte*>(password.data()),
                                          password.size());
    FAes.SetKey(FKey, 16);
  }
  // Takes the block by value and encrypts the copy.
  TBytes Encrypt(TBytes block) const {
    FAes.ProcessBlock(block.data());
    return block;
  }

 private:
  CryptoPP::byte FKey[16];
  CryptoPP::AES::Encryption FAes;
};

TEST(ContentCipherTest, FiveBytesUnderAes128AreXoredWithTheEncryptedVector) {
  const Aes128Reference aes(kPassword);
  // The keystream is AES of 16 bytes of 0xFF. A 5-byte value has no whole block, so the plaintext
  // itself is never block-encrypted, only XORed with this stream.
  const TBytes stream = aes.Encrypt(TBytes(16, 0xFF));
  const TBytes plain = BytesOf("Hello");
  TBytes expected = plain;
  for (size_t i = 0; i < 5; ++i) expected[i] ^= stream[i];

  auto cipher = CreateCipher(craRijndael_128, kPassword);
  EXPECT_EQ(ToHex(Encoded(*cipher, plain)), ToHex(expected));
  // The same object decodes right after encoding, which works only because each value starts again
  // from the fixed vector.
  EXPECT_EQ(Decoded(*cipher, expected), plain);
}

TEST(ContentCipherTest, TwentyBytesUnderAes128) {
  const Aes128Reference aes(kPassword);
  const TBytes plain = BytesOf("Twenty bytes of text");
  ASSERT_EQ(plain.size(), 20u);
  TBytes feedback(16, 0xFF);
  TBytes block(plain.begin(), plain.begin() + 16);
  // The first whole block is chained: C0 = E(P0 XOR 16 bytes of 0xFF).
  for (size_t i = 0; i < 16; ++i) block[i] ^= feedback[i];
  const TBytes first = aes.Encrypt(block);
  // The feedback becomes the old feedback XOR C0, not C0 alone. The 4-byte tail is then XORed with
  // E(feedback).
  for (size_t i = 0; i < 16; ++i) feedback[i] ^= first[i];
  const TBytes stream = aes.Encrypt(feedback);
  TBytes expected = first;
  for (size_t i = 16; i < 20; ++i) expected.push_back(plain[i] ^ stream[i - 16]);

  auto cipher = CreateCipher(craRijndael_128, kPassword);
  EXPECT_EQ(ToHex(Encoded(*cipher, plain)), ToHex(expected));
  EXPECT_EQ(Decoded(*cipher, expected), plain);
}

// Under triple DES a value shorter than 24 bytes is one partial block: the
// plaintext XOR the 24-byte block function of the fixed vector.
TEST(ContentCipherTest, ShortValueUnderTripleDes) {
  // The triple-DES key is the 16-byte RIPEMD-128 digest, passed to Init with size 16.
  CryptoPP::byte key[16];
  CryptoPP::RIPEMD128().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(kPassword.data()),
                                        kPassword.size());
  TCipher_3TDES des;
  des.Init(key, 16, nullptr);
  TBytes stream(24, 0xFF);
  // One 24-byte block function applied to the fixed vector gives the keystream for any value
  // shorter than 24 bytes.
  des.EncryptBlock(stream.data());

  auto cipher = CreateCipher(craDES_Triple, kPassword);
  // One object codes all three lengths, so no state from the previous value may carry over.
  for (size_t n : {1u, 10u, 23u}) {
    const TBytes plain = Value(n);
    TBytes expected = plain;
    for (size_t i = 0; i < n; ++i) expected[i] ^= stream[i];
    EXPECT_EQ(ToHex(Encoded(*cipher, plain)), ToHex(expected)) << n;
  }
}

TEST(ContentCipherTest, EmptyValuesStayEmpty) {
  for (const TAlgorithmCase& c : Algorithms()) {
    auto cipher = CreateCipher(c.Algorithm, kPassword);
    // A null pointer with length zero must be accepted in both directions.
    cipher->EncodeBuffer(nullptr, 0);
    cipher->DecodeBuffer(nullptr, 0);
    uint8_t byte = 'x';
    // A real buffer with length zero must be left untouched.
    cipher->EncodeBuffer(&byte, 0);
    EXPECT_EQ(byte, 'x');
  }
}

// Equal values give equal bytes, whatever was coded in between and by which
// object, so that equality tests on enciphered columns work.
TEST(ContentCipherTest, Deterministic) {
  for (const TAlgorithmCase& c : Algorithms()) {
    SCOPED_TRACE(c.Algorithm);
    auto cipher = CreateCipher(c.Algorithm, kPassword);
    const TBytes first = Encoded(*cipher, Value(37));
    // Codings of other lengths and seeds run in between, in both directions, before the same value
    // is coded again.
    Encoded(*cipher, Value(61, 3));
    Decoded(*cipher, Value(45, 9));
    EXPECT_EQ(Encoded(*cipher, Value(37)), first);
    // A freshly created object must give the same bytes as one that has already coded other
    // values.
    EXPECT_EQ(Encoded(*CreateCipher(c.Algorithm, kPassword), Value(37)), first);
    EXPECT_NE(Encoded(*CreateCipher(c.Algorithm, "geheimnis"), Value(37)), first);
  }
}

// The stored format re-keys the cipher from the password before every value;
// keeping the schedule must give the very same bytes in both directions.
TEST(ContentCipherTest, SameBytesAsReKeyingPerValue) {
  const std::string password = "p\xE4ss w\xF6rd";  // 8-bit text, as the database layer passes it
  for (const TAlgorithmCase& c : Algorithms()) {
    SCOPED_TRACE(c.Algorithm);
    std::unique_ptr<TCipher> rekeyed = c.Make(password);
    // The key hash is set to match the algorithm, since the constructor keys with the default
    // hash.
    rekeyed->SetHashClass(c.Hash);
    auto cipher = CreateCipher(c.Algorithm, password);
    // The lengths sit on and around 8-, 16- and 24-byte block boundaries, plus a long 1000-byte
    // value.
    for (size_t n : {1u, 5u, 8u, 15u, 16u, 17u, 24u, 25u, 33u, 48u, 100u, 1000u}) {
      const TBytes plain = Value(n, static_cast<uint8_t>(n));
      TBytes expected = plain;
      // Re-keying with the cipher's own vector restarts chaining from the fixed initial vector
      // before each value.
      rekeyed->InitKey(password, rekeyed->Vector());
      rekeyed->EncodeBuffer(expected.data(), expected.data(), n);
      EXPECT_EQ(Encoded(*cipher, plain), expected) << n;

      TBytes back = expected;
      rekeyed->InitKey(password, rekeyed->Vector());
      rekeyed->DecodeBuffer(back.data(), back.data(), n);
      EXPECT_EQ(back, plain) << n;
      EXPECT_EQ(Decoded(*cipher, expected), plain) << n;
    }
  }
}

TEST(ContentCipherTest, RoundTripEveryAlgorithmAndLength) {
  for (const TAlgorithmCase& c : Algorithms()) {
    SCOPED_TRACE(c.Algorithm);
    // Separate writer and reader objects, so decoding depends on nothing the writer kept.
    auto writer = CreateCipher(c.Algorithm, kPassword);
    auto reader = CreateCipher(c.Algorithm, kPassword);
    for (size_t n = 0; n <= 100; ++n) {
      const TBytes plain = Value(n);
      const TBytes coded = Encoded(*writer, plain);
      ASSERT_EQ(coded.size(), n);
      ASSERT_EQ(Decoded(*reader, coded), plain) << n << " bytes";
    }
  }
}

// Stored data depends on these bytes: any change to key setup, vector or
// chaining shows here.
TEST(ContentCipherTest, StoredFormatIsStable) {
  // Indexed by the algorithm value itself, so entry i must belong to the enumerator whose value is
  // i.
  const char* kExpected[] = {
      "4d20eac7ebd766b8ea451ff1e36fdd90a3703b51b6fb8976d7",  // craRijndael_128
      "690d86671dc694b5ab61d09a679989883c7e732921d26edb5d",  // craRijndael_256
      "7fc7f194c72dd2cb553d14dd158ab8978808d0f6e1513306f7",  // craDES_Single
      "4f2920ede5c70ba6a54cc4380540f2ce378a5bcc3ab289010d",  // craDES_Triple
      "ab15e496b908ef2da0cace11372dd08c08a95f8984a6dfd1c4",  // craBlowfish
      "7e1f501c09b122a42d1b6ebfd7a2a1b4ac9f3daf2a06b0a254",  // craTwofish_128
      "bdfa4bc4334c9de475098315d1353f89ef7c64600ef01e13b4",  // craTwofish_256
      "e605df35e790fa5729cd1aeb33e407b334b4ce9d0c2a52a4b7",  // craSquare
  };
  const TBytes plain = BytesOf("The quick brown fox jumps");
  for (const TAlgorithmCase& c : Algorithms()) {
    auto cipher = CreateCipher(c.Algorithm, kPassword);
    const TBytes coded = Encoded(*cipher, plain);
    EXPECT_EQ(ToHex(coded), kExpected[c.Algorithm]) << c.Algorithm;
    EXPECT_EQ(Decoded(*cipher, coded), plain) << c.Algorithm;
  }
}

TEST(ContentCipherTest, PasswordHash64) {
  // Set first, because the non-UTF-8 case below reads a stray byte as a character of this code
  // page.
  SetAnsiCodePage("windows-1252");
  // Worked out with Python: MD5 of the UTF-16LE bytes, first 8 bytes as a
  // little-endian signed number.
  EXPECT_EQ(PasswordHash64(""), 0);
  EXPECT_EQ(PasswordHash64("secret"), 8093593409878377225);
  // The literal is split so that the hex digit 'e' is not taken into the preceding \x9F escape.
  EXPECT_EQ(PasswordHash64("Gr\xC3\xBC\xC3\x9F" "e\xE2\x82\xAC"), 2711600615970398764);  // "Grüße€"
  // The four-byte UTF-8 character lies above U+FFFF, so in UTF-16 it becomes a surrogate pair.
  EXPECT_EQ(PasswordHash64("a\xF0\x9F\x98\x80"), -4088562481289403961);  // a surrogate pair
  EXPECT_EQ(PasswordHash64("P"), -6120909118480628119);
  // A byte that is no UTF-8 counts as its code-page character (0xFF = "ÿ").
  EXPECT_EQ(PasswordHash64("a\xFF" "b"), PasswordHash64("a\xC3\xBF" "b"));
  EXPECT_EQ(PasswordHash64("a\xC3\xBF" "b"), -2493065328874571914);
}

}  // namespace
}  // namespace qelm
