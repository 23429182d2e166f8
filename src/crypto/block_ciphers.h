#pragma once
// The cipher classes of the framework. Each is a published block cipher
// (from Crypto++) behind the key handling of TCipher, except TCipher_3TDES,
// a triple DES over 24-byte blocks that is this system's own.
//
// Every class takes an optional password: when it is not empty the new
// cipher is keyed with InitKey (password, none), so its vector is the
// encryption of the fixed initial vector. Keys shorter than a cipher's key
// size are extended as each class says.
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/cipher.h"

namespace qelm {

// A TCipher whose block function runs on a key schedule held apart from the
// framework's buffers.
class TBlockCipher : public TCipher {
 public:
  class TSchedule;

  ~TBlockCipher() override;

  void EncryptBlock(void* block) override;
  void DecryptBlock(void* block) override;
  void DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t count) override;

 protected:
  explicit TBlockCipher(TCipherSizes sizes);

  void SetupKey(const uint8_t* key, size_t size) override;
  void WipeKey() override;
  virtual std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const = 0;

 private:
  std::unique_ptr<TSchedule> FSchedule;
};

// Rijndael (AES): block 16, key up to 32. A key of up to 16 bytes runs AES-128,
// up to 24 AES-192, longer AES-256; a shorter key is padded with zero bytes.
class TCipher_Rijndael final : public TBlockCipher {
 public:
  explicit TCipher_Rijndael(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_Rijndael"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// Blowfish: block 8, key up to 56. A key of 1 to 3 bytes is repeated (as the
// key schedule cycles through the key anyway); an empty key leaves the
// initial P-array as it is.
class TCipher_Blowfish final : public TBlockCipher {
 public:
  explicit TCipher_Blowfish(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_Blowfish"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// DES (FIPS 46): block 8, key 8 (parity bits ignored); a shorter key is
// padded with zero bytes.
class TCipher_1DES final : public TBlockCipher {
 public:
  explicit TCipher_1DES(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// Triple DES on 8-byte blocks: encrypt K1, decrypt K2, encrypt K3, with
// K1 = key bytes 0-7, K2 = 8-15, K3 = 16-23; a shorter key is padded with
// zero bytes (so a 16-byte key has an all-zero K3, not K3 = K1).
class TCipher_3DES final : public TBlockCipher {
 public:
  explicit TCipher_3DES(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// Triple DES on 24-byte blocks, keys as TCipher_3DES. The block is six
// 32-bit words w0..w5 forming three DES blocks. Encryption: DES-encrypt the
// three with K1; exchange w1 and w2; DES-decrypt with K2; exchange w1 and w2;
// DES-encrypt with K3. Words w3 and w4 are never exchanged.
class TCipher_3TDES final : public TBlockCipher {
 public:
  explicit TCipher_3TDES(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_3TDES"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// Twofish: block 16, key up to 32, padded with zero bytes to 16, 24 or 32.
class TCipher_Twofish final : public TBlockCipher {
 public:
  explicit TCipher_Twofish(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_Twofish"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

// Square: block 16, key 16; a shorter key is padded with zero bytes.
class TCipher_Square final : public TBlockCipher {
 public:
  explicit TCipher_Square(std::string_view password = {});
  const char* ClassName() const override { return "TCipher_Square"; }

 protected:
  std::unique_ptr<TSchedule> MakeSchedule(const uint8_t* key, size_t size) const override;
};

}  // namespace qelm
