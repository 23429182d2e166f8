// The framework around the block functions: key setup, the fixed initial
// vector, the chaining with its partial final block, and the errors.
#include "crypto/cipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "crypto/block_ciphers.h"
#include "crypto/hex.h"

namespace qelm {
namespace {

using test::FromHex;
using test::TBytes;
using test::ToHex;

const TBytes kKey16 = FromHex("000102030405060708090a0b0c0d0e0f");
// 0x20, 0x21, ... 0x3f
TBytes Plain(size_t n) {
  TBytes p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(0x20 + i);
  return p;
}

TBytes Encode(TCipher& cipher, const TBytes& plain) {
  TBytes out(plain.size());
  cipher.EncodeBuffer(plain.data(), out.data(), plain.size());
  return out;
}

TBytes Decode(TCipher& cipher, const TBytes& coded) {
  TBytes out(coded.size());
  cipher.DecodeBuffer(coded.data(), out.data(), coded.size());
  return out;
}

std::vector<std::function<std::unique_ptr<TCipher>()>> AllClasses() {
  return {[] { return std::make_unique<TCipher_Rijndael>(); }, [] { return std::make_unique<TCipher_Blowfish>(); },
          [] { return std::make_unique<TCipher_1DES>(); },     [] { return std::make_unique<TCipher_3DES>(); },
          [] { return std::make_unique<TCipher_3TDES>(); },    [] { return std::make_unique<TCipher_Twofish>(); },
          [] { return std::make_unique<TCipher_Square>(); }};
}

// The fixed initial vector is one byte repeated, the same for every class;
// a new cipher holds it as vector and feedback and may not code yet.
TEST(CipherTest, NewCipherHoldsTheFixedVector) {
  TCipher_Rijndael reference;
  const uint8_t fixed = reference.Vector()[0];
  for (auto& make : AllClasses()) {
    std::unique_ptr<TCipher> cipher = make();
    SCOPED_TRACE(cipher->ClassName());
    EXPECT_EQ(cipher->Mode(), cmCTS);
    EXPECT_EQ(cipher->Flags(), 0u);
    for (int i = 0; i < cipher->BufSize(); ++i) {
      EXPECT_EQ(cipher->Vector()[i], fixed);
      EXPECT_EQ(cipher->Feedback()[i], fixed);
    }
  }
}

// Without a vector of its own, Init makes the vector the encryption of the
// fixed initial vector, and chaining starts from there. Expected bytes were
// worked out with another AES implementation (fixed byte 0xFF).
TEST(CipherTest, InitWithoutVectorChainsFromTheEncryptedFixedVector) {
  TCipher_Rijndael aes;
  ASSERT_EQ(aes.Vector()[0], 0xFF);
  aes.Init(kKey16.data(), 16, nullptr);
  TBytes fixedEncrypted(16, 0xFF);
  aes.EncryptBlock(fixedEncrypted.data());
  EXPECT_EQ(ToHex(aes.Vector(), 16), ToHex(fixedEncrypted));
  EXPECT_EQ(aes.Flags(), TCipher::kFlagInitialized);

  const TBytes coded = Encode(aes, Plain(32));
  EXPECT_EQ(ToHex(coded), "10c1d5c6200a5ff6034b0693d2573782267a7adad7d5923034c5c809fa0ad5d3");
  // The first block is E(P0 ^ E(fixed vector)).
  TBytes first = Plain(16);
  for (int i = 0; i < 16; ++i) first[i] ^= fixedEncrypted[i];
  aes.EncryptBlock(first.data());
  EXPECT_EQ(ToHex(first), ToHex(coded.data(), 16));
}

// 20 bytes with a 16-byte block: one chained block, then 4 bytes combined
// with the encryption of the updated feedback, which takes that in too.
TEST(CipherTest, PartialFinalBlock) {
  TCipher_Rijndael aes;
  aes.Init(kKey16.data(), 16, nullptr);
  const TBytes coded = Encode(aes, Plain(20));
  EXPECT_EQ(ToHex(coded), "10c1d5c6200a5ff6034b0693d25737829633f525");
  EXPECT_EQ(ToHex(aes.Feedback(), 16), "8a870de22b454ddd20978572b5b00aff");

  aes.Done();
  EXPECT_EQ(ToHex(aes.Feedback(), 16), ToHex(aes.Vector(), 16));
  EXPECT_EQ(ToHex(aes.Buffer(), 16), "8a870de22b454ddd20978572b5b00aff");
  EXPECT_EQ(Decode(aes, coded), Plain(20));
}

TEST(CipherTest, ZeroBytesChangeNothing) {
  TCipher_Rijndael aes;
  aes.Init(kKey16.data(), 16, nullptr);
  const TBytes feedback(aes.Feedback(), aes.Feedback() + 16);
  uint8_t sentinel = 0x5C;
  aes.EncodeBuffer(&sentinel, &sentinel, 0);
  aes.DecodeBuffer(&sentinel, &sentinel, 0);
  EXPECT_EQ(sentinel, 0x5C);
  EXPECT_EQ(TBytes(aes.Feedback(), aes.Feedback() + 16), feedback);
}

// Coding in place gives what coding into another buffer gives, and whole
// blocks continue the chain across calls.
TEST(CipherTest, InPlaceAndAcrossCalls) {
  for (auto& make : AllClasses()) {
    std::unique_ptr<TCipher> cipher = make();
    SCOPED_TRACE(cipher->ClassName());
    const size_t b = static_cast<size_t>(cipher->BufSize());
    cipher->Init(kKey16.data(), 16, nullptr);
    const TBytes plain = Plain(3 * b + 5);
    const TBytes coded = Encode(*cipher, plain);
    cipher->Done();

    TBytes inPlace = plain;
    cipher->EncodeBuffer(inPlace.data(), inPlace.data(), b);
    cipher->EncodeBuffer(inPlace.data() + b, inPlace.data() + b, inPlace.size() - b);
    EXPECT_EQ(inPlace, coded);
    cipher->Done();

    cipher->DecodeBuffer(inPlace.data(), inPlace.data(), 2 * b);
    cipher->DecodeBuffer(inPlace.data() + 2 * b, inPlace.data() + 2 * b, inPlace.size() - 2 * b);
    EXPECT_EQ(inPlace, plain);
  }
}

// Every class, every length from 0 to 100, keyed through InitKey with its
// own vector (as the content cipher is): decoding restores the input, and
// the final partial block really is enciphered.
TEST(CipherTest, RoundTripEveryClassAndLength) {
  for (auto& make : AllClasses()) {
    std::unique_ptr<TCipher> cipher = make();
    SCOPED_TRACE(cipher->ClassName());
    cipher->InitKey("pass word", cipher->Vector());
    for (size_t n = 0; n <= 100; ++n) {
      const TBytes plain = Plain(n);
      cipher->Done();
      const TBytes coded = Encode(*cipher, plain);
      cipher->Done();
      ASSERT_EQ(Decode(*cipher, coded), plain) << n << " bytes";
      if (n >= 4) {
        EXPECT_NE(coded, plain) << n << " bytes";
      }
    }
  }
}

// InitKey hashes the password (RIPEMD-256 unless told otherwise), keys with
// the digest cut to the key size, and marks the cipher as keyed.
TEST(CipherTest, InitKeyUsesTheKeyHash) {
  const std::string password = "Sesam";
  THash_RipeMD256 ripemd256;
  ripemd256.Init();
  ripemd256.Calc(password.data(), password.size());
  ripemd256.Done();
  THash_RipeMD128 ripemd128;
  ripemd128.Init();
  ripemd128.Calc(password.data(), password.size());
  ripemd128.Done();

  TCipher_Rijndael byPassword;
  byPassword.InitKey(password, nullptr);
  EXPECT_EQ(byPassword.Flags(), TCipher::kFlagKeyed | TCipher::kFlagInitialized);
  TCipher_Rijndael byKey;
  byKey.Init(ripemd256.DigestKey(), 32, nullptr);
  EXPECT_EQ(Encode(byPassword, Plain(40)), Encode(byKey, Plain(40)));

  // A DES key is the first 8 digest bytes.
  TCipher_1DES des;
  des.InitKey(password, nullptr);
  TCipher_1DES desByKey;
  desByKey.Init(ripemd256.DigestKey(), 8, nullptr);
  EXPECT_EQ(Encode(des, Plain(13)), Encode(desByKey, Plain(13)));

  // Another hash class gives another key; the default comes back with null.
  byPassword.SetHashClass(&CreateHash<THash_RipeMD128>);
  EXPECT_STREQ(byPassword.Hash().ClassName(), "THash_RipeMD128");
  byPassword.InitKey(password, nullptr);
  byKey.Init(ripemd128.DigestKey(), 16, nullptr);
  EXPECT_EQ(Encode(byPassword, Plain(40)), Encode(byKey, Plain(40)));
  byPassword.SetHashClass(nullptr);
  EXPECT_STREQ(byPassword.Hash().ClassName(), "THash_RipeMD256");

  // The key hash keeps no plain copy of the digest.
  EXPECT_NE(ToHex(byPassword.Hash().DigestKey(), 16), ToHex(ripemd128.DigestKey(), 16));

  // A cipher made with a password is keyed like InitKey (password, none).
  TCipher_Rijndael made(password);
  TCipher_Rijndael keyed;
  keyed.InitKey(password, nullptr);
  EXPECT_EQ(made.Flags(), keyed.Flags());
  EXPECT_EQ(Encode(made, Plain(21)), Encode(keyed, Plain(21)));
}

// Passing the cipher's own vector restarts chaining from the fixed initial
// vector itself rather than from its encryption.
TEST(CipherTest, OwnVectorMeansTheFixedVector) {
  TCipher_Rijndael aes("first password");
  EXPECT_NE(aes.Vector()[0], 0xFF);  // the encrypted fixed vector, by now
  aes.Init(kKey16.data(), 16, aes.Vector());
  EXPECT_EQ(ToHex(aes.Vector(), 16), ToHex(TBytes(16, 0xFF)));
  EXPECT_EQ(ToHex(aes.Feedback(), 16), ToHex(TBytes(16, 0xFF)));

  // A vector of the caller's is copied.
  const TBytes vector = FromHex("0f0e0d0c0b0a09080706050403020100");
  aes.Init(kKey16.data(), 16, vector.data());
  EXPECT_EQ(ToHex(aes.Vector(), 16), ToHex(vector));
}

TEST(CipherTest, KeySizeLimits) {
  TCipher_Rijndael aes;
  TBytes key40 = Plain(40);
  aes.Init(key40.data(), 40, nullptr);
  TCipher_Rijndael cut;
  cut.Init(key40.data(), 32, nullptr);
  EXPECT_EQ(Encode(aes, Plain(16)), Encode(cut, Plain(16)));

  // A negative size is an empty key.
  aes.Init(key40.data(), -5, nullptr);
  TCipher_Rijndael empty;
  empty.Init(nullptr, 0, nullptr);
  EXPECT_EQ(Encode(aes, Plain(16)), Encode(empty, Plain(16)));

  aes.SetCheckKeySize(true);
  try {
    aes.Init(key40.data(), 33, nullptr);
    FAIL() << "no error for a 33-byte key";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode(), kErrKeySize);
    EXPECT_STREQ(e.what(), "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
  }
  EXPECT_FALSE(aes.Initialized());
  aes.Init(key40.data(), 32, nullptr);
  EXPECT_TRUE(aes.Initialized());
}

TEST(CipherTest, CodingNeedsInitAndTheCtsMode) {
  TCipher_Twofish twofish;
  uint8_t data[4] = {1, 2, 3, 4};
  try {
    twofish.EncodeBuffer(data, data, sizeof data);
    FAIL() << "coding without a key";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode(), kErrNotInitialized);
    EXPECT_STREQ(e.what(), "TCipher_Twofish is not initialized call Init() or InitKey() before.");
  }
  EXPECT_THROW(twofish.DecodeBuffer(data, data, sizeof data), ECipherException);
  EXPECT_THROW(twofish.EncryptBlock(Plain(16).data()), ECipherException);
  EXPECT_EQ(data[0], 1);

  twofish.InitKey("x", nullptr);
  twofish.SetMode(cmCBC);
  try {
    twofish.EncodeBuffer(data, data, sizeof data);
    FAIL() << "coding in an unsupported mode";
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode(), kErrModeNotSupported);
  }
  EXPECT_EQ(data[0], 1);
  twofish.SetMode(cmCTS);
  twofish.EncodeBuffer(data, data, sizeof data);

  // Protect forgets the key: flags cleared, fixed vector back, no coding.
  twofish.Protect();
  EXPECT_EQ(twofish.Flags(), 0u);
  EXPECT_EQ(ToHex(twofish.Vector(), 16), ToHex(TBytes(16, 0xFF)));
  EXPECT_EQ(ToHex(twofish.Buffer(), 16), ToHex(TBytes(16, 0)));
  EXPECT_THROW(twofish.EncodeBuffer(data, data, sizeof data), ECipherException);
  EXPECT_THROW(twofish.EncryptBlock(Plain(16).data()), ECipherException);
}

}  // namespace
}  // namespace qelm
