/*
 * Supplies the key schedules behind the framework's block ciphers. When the framework calls
 * SetupKey, TBlockCipher builds a schedule through the subclass's MakeSchedule, routes every block
 * call through it, and drops it on WipeKey. Each subclass first fits the raw key bytes to a length
 * its Crypto++ algorithm accepts, mostly by zero padding or cutting, then wraps an encrypting and
 * a decrypting object. Two schedules compose three single DES keys, one on 8-byte blocks and one
 * on 24-byte blocks that exchange words between stages.
 */
#include "crypto/block_ciphers.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/secblock.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <cstring>

namespace qelm {

class TBlockCipher::TSchedule {
 public:
  virtual ~TSchedule() = default;
  virtual void Encrypt(uint8_t* block) const = 0;
  virtual void Decrypt(uint8_t* block) const = 0;
  // count blocks of blockSize bytes from source into dest.
  virtual void DecryptMany(const uint8_t* source, uint8_t* dest, size_t count, size_t blockSize) const {
    // The default copies each block to dest and decrypts it there, so source is never written.
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(dest + k * blockSize, source + k * blockSize, blockSize);
      Decrypt(dest + k * blockSize);
    }
  }
};

namespace {

using CryptoPP::SecByteBlock;

// key[0..size) followed by zero bytes up to length (size <= length).
SecByteBlock ZeroPadded(const uint8_t* key, size_t size, size_t length) {
  SecByteBlock padded(length);  // zero-filled
  // The explicit fill makes bytes past size zero whatever the allocation held.
  std::fill(padded.begin(), padded.end(), 0);
  // min stops a long key from overrunning; e.g. a 20-byte key for Square keeps bytes 0..15, and an
  // empty key copies nothing.
  if (size > 0) std::memcpy(padded.data(), key, std::min(size, length));
  return padded;
}

// The key length at or above size among 16, 24 and 32.
size_t AesLikeLength(size_t size) { return size <= 16 ? 16 : size <= 24 ? 24 : 32; }

// Both directions of one Crypto++ block cipher: a final partial block is
// coded with the encrypting direction on the decoding side too.
template <class TAlgorithm>
class TPairSchedule final : public TBlockCipher::TSchedule {
 public:
  // Both directions get the whole padded key, so its size picks the variant; e.g. 24 bytes runs
  // AES-192.
  explicit TPairSchedule(const SecByteBlock& key) : FEnc(key, key.size()), FDec(key, key.size()) {}
  void Encrypt(uint8_t* block) const override { FEnc.ProcessBlock(block); }
  void Decrypt(uint8_t* block) const override { FDec.ProcessBlock(block); }
  // Crypto++ runs several blocks through the pipelines of the processor.
  void DecryptMany(const uint8_t* source, uint8_t* dest, size_t count, size_t blockSize) const override {
    // With no xor blocks and flags 0, AdvancedProcessBlocks decrypts count * blockSize bytes from
    // source into dest, advancing both pointers a block at a time.
    FDec.AdvancedProcessBlocks(source, nullptr, dest, count * blockSize, 0);
  }

 private:
  typename TAlgorithm::Encryption FEnc;
  typename TAlgorithm::Decryption FDec;
};

// Three DES keys K1, K2, K3 from a 24-byte key, both directions each.
class TDesKeys {
 public:
  // The key must hold 24 bytes; every caller passes a key zero-padded to 24.
  explicit TDesKeys(const SecByteBlock& key)
      : FEnc{{{key.data(), 8}, {key.data() + 8, 8}, {key.data() + 16, 8}}},
        FDec{{{key.data(), 8}, {key.data() + 8, 8}, {key.data() + 16, 8}}} {}
  void Encrypt(int k, uint8_t* block) const { FEnc[k].ProcessBlock(block); }
  void Decrypt(int k, uint8_t* block) const { FDec[k].ProcessBlock(block); }

 private:
  std::array<CryptoPP::DES::Encryption, 3> FEnc;
  std::array<CryptoPP::DES::Decryption, 3> FDec;
};

class TTripleDesSchedule final : public TBlockCipher::TSchedule {
 public:
  explicit TTripleDesSchedule(const SecByteBlock& key) : FKeys(key) {}
  // Encrypt with K1, decrypt with K2, encrypt with K3; the middle step uses the decrypting
  // direction.
  void Encrypt(uint8_t* block) const override {
    FKeys.Encrypt(0, block);
    FKeys.Decrypt(1, block);
    FKeys.Encrypt(2, block);
  }
  // Undoes Encrypt by running its steps in reverse with the opposite direction.
  void Decrypt(uint8_t* block) const override {
    FKeys.Decrypt(2, block);
    FKeys.Encrypt(1, block);
    FKeys.Decrypt(0, block);
  }

 private:
  TDesKeys FKeys;
};

class TTripleDes24Schedule final : public TBlockCipher::TSchedule {
 public:
  explicit TTripleDes24Schedule(const SecByteBlock& key) : FKeys(key) {}
  // Exchanging bytes 4..7 with 8..11 moves half of the first DES block into the second, so the
  // stages mix across the 24 bytes.
  void Encrypt(uint8_t* block) const override {
    EncryptAll(0, block);
    ExchangeW1W2(block);
    DecryptAll(1, block);
    ExchangeW1W2(block);
    EncryptAll(2, block);
  }
  // Each step of Encrypt is undone in reverse order; an exchange undoes itself.
  void Decrypt(uint8_t* block) const override {
    DecryptAll(2, block);
    ExchangeW1W2(block);
    EncryptAll(1, block);
    ExchangeW1W2(block);
    DecryptAll(0, block);
  }

 private:
  void EncryptAll(int k, uint8_t* block) const {
    for (int i = 0; i < 3; ++i) FKeys.Encrypt(k, block + 8 * i);
  }
  void DecryptAll(int k, uint8_t* block) const {
    for (int i = 0; i < 3; ++i) FKeys.Decrypt(k, block + 8 * i);
  }
  // Words are exchanged as they lie in memory, so byte order plays no part.
  static void ExchangeW1W2(uint8_t* block) { std::swap_ranges(block + 4, block + 8, block + 8); }

  TDesKeys FKeys;
};

}  // namespace

TBlockCipher::TBlockCipher(TCipherSizes sizes) : TCipher(sizes) {}

TBlockCipher::~TBlockCipher() = default;

void TBlockCipher::EncryptBlock(void* block) {
  // A block call before a key is set, or after WipeKey, throws rather than using no schedule.
  if (!FSchedule) ThrowNotInitialized();
  FSchedule->Encrypt(static_cast<uint8_t*>(block));
}

void TBlockCipher::DecryptBlock(void* block) {
  if (!FSchedule) ThrowNotInitialized();
  FSchedule->Decrypt(static_cast<uint8_t*>(block));
}

void TBlockCipher::DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t count) {
  if (!FSchedule) ThrowNotInitialized();
  // BufSize() is passed as the length of each block.
  FSchedule->DecryptMany(source, dest, count, static_cast<size_t>(BufSize()));
}

// A new key replaces and destroys the previous schedule.
void TBlockCipher::SetupKey(const uint8_t* key, size_t size) { FSchedule = MakeSchedule(key, size); }

// The Crypto++ objects overwrite their schedules when they are destroyed.
void TBlockCipher::WipeKey() { FSchedule.reset(); }

TCipher_Rijndael::TCipher_Rijndael(std::string_view password) : TBlockCipher({16, 32, 480}) {
  InitKeyIfGiven(password);
}

std::unique_ptr<TBlockCipher::TSchedule> TCipher_Rijndael::MakeSchedule(const uint8_t* key, size_t size) const {
  return std::make_unique<TPairSchedule<CryptoPP::Rijndael>>(ZeroPadded(key, size, AesLikeLength(size)));
}

TCipher_Blowfish::TCipher_Blowfish(std::string_view password) : TBlockCipher({8, 56, 4168}) {
  InitKeyIfGiven(password);
}

std::unique_ptr<TBlockCipher::TSchedule> TCipher_Blowfish::MakeSchedule(const uint8_t* key, size_t size) const {
  // The schedule XORs the P-array with the key repeated over 72 bytes; 12
  // bytes of a 1-, 2- or 3-byte key repeat the same way, and 4 zero bytes
  // XOR nothing.
  SecByteBlock k;
  if (size == 0) {
    k = ZeroPadded(key, 0, 4);
  } else if (size < 4) {
    k.New(12);
    // e.g. key AB becomes ABABABABABAB; 72 is a multiple of 12, 2 and 3, so the 72-byte cycle is
    // the same.
    for (size_t i = 0; i < 12; ++i) k[i] = key[i % size];
  } else {
    // Keys of 4 bytes or more go to Crypto++ unchanged.
    k.Assign(key, size);
  }
  return std::make_unique<TPairSchedule<CryptoPP::Blowfish>>(k);
}

TCipher_1DES::TCipher_1DES(std::string_view password) : TBlockCipher({8, 8, 256}) { InitKeyIfGiven(password); }

std::unique_ptr<TBlockCipher::TSchedule> TCipher_1DES::MakeSchedule(const uint8_t* key, size_t size) const {
  // Shorter keys are padded to 8 bytes, and longer ones are cut to 8.
  return std::make_unique<TPairSchedule<CryptoPP::DES>>(ZeroPadded(key, size, 8));
}

TCipher_3DES::TCipher_3DES(std::string_view password) : TBlockCipher({8, 24, 768}) { InitKeyIfGiven(password); }

std::unique_ptr<TBlockCipher::TSchedule> TCipher_3DES::MakeSchedule(const uint8_t* key, size_t size) const {
  return std::make_unique<TTripleDesSchedule>(ZeroPadded(key, size, 24));
}

TCipher_3TDES::TCipher_3TDES(std::string_view password) : TBlockCipher({24, 24, 768}) {
  InitKeyIfGiven(password);
}

std::unique_ptr<TBlockCipher::TSchedule> TCipher_3TDES::MakeSchedule(const uint8_t* key, size_t size) const {
  // Keys are fitted to 24 bytes exactly as for TCipher_3DES.
  return std::make_unique<TTripleDes24Schedule>(ZeroPadded(key, size, 24));
}

TCipher_Twofish::TCipher_Twofish(std::string_view password) : TBlockCipher({16, 32, 4256}) {
  InitKeyIfGiven(password);
}

std::unique_ptr<TBlockCipher::TSchedule> TCipher_Twofish::MakeSchedule(const uint8_t* key, size_t size) const {
  // Lengths follow AesLikeLength; e.g. a 20-byte key is padded to 24.
  return std::make_unique<TPairSchedule<CryptoPP::Twofish>>(ZeroPadded(key, size, AesLikeLength(size)));
}

TCipher_Square::TCipher_Square(std::string_view password) : TBlockCipher({16, 16, 288}) {
  InitKeyIfGiven(password);
}

std::unique_ptr<TBlockCipher::TSchedule> TCipher_Square::MakeSchedule(const uint8_t* key, size_t size) const {
  // Keys are padded or cut to exactly 16 bytes.
  return std::make_unique<TPairSchedule<CryptoPP::Square>>(ZeroPadded(key, size, 16));
}

}  // namespace qelm
