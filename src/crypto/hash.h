#pragma once
// Message digests used to turn a password into a cipher key, and for the
// password check value. The algorithms are the published ones (MD4, MD5,
// RIPEMD-128, RIPEMD-256), computed by Crypto++.
//
// Usage: Init, any number of Calc, Done; then DigestKey() holds
// DigestKeySize() bytes until the next Init. One object, one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace CryptoPP {
class HashTransformation;
}

namespace qelm {

class THash {
 public:
  virtual ~THash();
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;

  // "THash_RipeMD256" and so on.
  virtual const char* ClassName() const = 0;

  // Starts a new digest and wipes the previous one.
  void Init();
  void Calc(const void* data, size_t size);
  // Finishes the digest into DigestKey().
  void Done();

  // The digest of the last Done(). Writable so that a caller can wipe or
  // transform it in place once it has used it.
  uint8_t* DigestKey() { return FDigest.data(); }
  const uint8_t* DigestKey() const { return FDigest.data(); }
  size_t DigestKeySize() const { return FDigestSize; }

 protected:
  explicit THash(std::unique_ptr<CryptoPP::HashTransformation> algorithm);

 private:
  std::unique_ptr<CryptoPP::HashTransformation> FAlgorithm;
  size_t FDigestSize;
  std::array<uint8_t, 64> FDigest{};
};

class THash_MD4 final : public THash {
 public:
  THash_MD4();
  const char* ClassName() const override { return "THash_MD4"; }
};

class THash_MD5 final : public THash {
 public:
  THash_MD5();
  const char* ClassName() const override { return "THash_MD5"; }
};

// RIPEMD-128, 16-byte digest.
class THash_RipeMD128 final : public THash {
 public:
  THash_RipeMD128();
  const char* ClassName() const override { return "THash_RipeMD128"; }
};

// RIPEMD-256, 32-byte digest.
class THash_RipeMD256 final : public THash {
 public:
  THash_RipeMD256();
  const char* ClassName() const override { return "THash_RipeMD256"; }
};

// A hash class: makes a fresh hash object of one kind. Pass
// CreateHash<THash_RipeMD128> and the like; nullptr stands for the default
// wherever a class may be left out.
using THashClass = std::unique_ptr<THash> (*)();

template <class THashType>
std::unique_ptr<THash> CreateHash() {
  return std::make_unique<THashType>();
}

}  // namespace qelm
