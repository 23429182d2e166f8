#include "crypto/cipher.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qelm {
namespace {

// The byte the fixed initial vector repeats over a block. The vector is
// filled from it whenever a cipher forgets its key (Protect), so no stored
// block of it exists. Every database enciphered by this program depends on
// this value: never change it.
constexpr uint8_t kFixedVectorByte = 0xFF;

}  // namespace

TCipher::TCipher(TCipherSizes sizes) : FHashClass(&CreateHash<THash_RipeMD256>), FSizes(sizes) {
  assert(sizes.BufSize > 0 && sizes.BufSize <= kMaxBufSize);
  ResetBuffers();
}

TCipher::~TCipher() {
  // The derived schedule is gone by now; wipe what the base holds.
  CryptoPP::SecureWipeBuffer(FBuffer.data(), FBuffer.size());
  CryptoPP::SecureWipeBuffer(FVector.data(), FVector.size());
  CryptoPP::SecureWipeBuffer(FFeedback.data(), FFeedback.size());
}

void TCipher::SetHashClass(THashClass hashClass) {
  if (!hashClass) hashClass = &CreateHash<THash_RipeMD256>;
  if (hashClass == FHashClass) return;
  FHashClass = hashClass;
  FHash.reset();
}

THash& TCipher::Hash() {
  if (!FHash) FHash = FHashClass();
  return *FHash;
}

void TCipher::InitKeyIfGiven(std::string_view password) {
  if (!password.empty()) InitKey(password, nullptr);
}

void TCipher::ResetBuffers() {
  const size_t n = static_cast<size_t>(FSizes.BufSize);
  // Overwrite first: the buffers may hold key-dependent blocks.
  CryptoPP::SecureWipeBuffer(FBuffer.data(), FBuffer.size());
  CryptoPP::SecureWipeBuffer(FVector.data(), FVector.size());
  CryptoPP::SecureWipeBuffer(FFeedback.data(), FFeedback.size());
  std::fill_n(FVector.begin(), n, kFixedVectorByte);
  std::fill_n(FFeedback.begin(), n, kFixedVectorByte);
}

void TCipher::Protect() {
  FFlags &= ~(kFlagKeyed | kFlagInitialized);
  WipeKey();
  ResetBuffers();
}

int TCipher::PrepareKeySetup(int size) {
  FFlags &= ~kFlagInitialized;
  Protect();
  if (size < 0) size = 0;
  if (size > FSizes.KeySize) {
    if (FCheckKeySize)
      throw ECipherException(kErrKeySize, std::string("Length from Encryptionkey is invalid.\r\nKeysize for ") +
                                              ClassName() + " must be to 0-" + std::to_string(FSizes.KeySize) +
                                              " bytes");
    size = FSizes.KeySize;
  }
  return size;
}

void TCipher::FinishKeySetup(const void* iVector) {
  const size_t n = static_cast<size_t>(FSizes.BufSize);
  if (iVector) {
    // memmove: iVector may be FVector itself, which then keeps the fixed
    // initial vector that Protect has just put there.
    std::memmove(FVector.data(), iVector, n);
  } else {
    EncryptBlock(FVector.data());
  }
  std::memcpy(FFeedback.data(), FVector.data(), n);
  FFlags |= kFlagInitialized;
}

void TCipher::Init(const void* key, int size, const void* iVector) {
  size = PrepareKeySetup(size);
  SetupKey(static_cast<const uint8_t*>(key), static_cast<size_t>(size));
  FinishKeySetup(iVector);
}

void TCipher::InitKey(std::string_view key, const void* iVector) {
  THash& hash = Hash();
  hash.Init();
  hash.Calc(key.data(), key.size());
  hash.Done();
  const int n = std::min(static_cast<int>(hash.DigestKeySize()), FSizes.KeySize);
  Init(hash.DigestKey(), n, iVector);
  // The hash object keeps no usable copy of the key.
  EncodeBuffer(hash.DigestKey(), hash.DigestKey(), hash.DigestKeySize());
  Done();
  FFlags |= kFlagKeyed;
}

void TCipher::Done() {
  const size_t n = static_cast<size_t>(FSizes.BufSize);
  if (std::memcmp(FFeedback.data(), FVector.data(), n) != 0) {
    std::memcpy(FBuffer.data(), FFeedback.data(), n);
    std::memcpy(FFeedback.data(), FVector.data(), n);
  }
}

void TCipher::ThrowNotInitialized() const {
  throw ECipherException(kErrNotInitialized,
                         std::string(ClassName()) + " is not initialized call Init() or InitKey() before.");
}

void TCipher::CheckReady() const {
  if (!(FFlags & kFlagInitialized)) ThrowNotInitialized();
  if (FMode != cmCTS)
    throw ECipherException(kErrModeNotSupported, std::string(ClassName()) + ": chaining mode " +
                                                     std::to_string(static_cast<int>(FMode)) +
                                                     " is not supported.");
}

namespace {

// dest = a ^ b over n bytes; dest may be a or b. Eight bytes at a time when
// n allows it (every block size of the framework does).
inline void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  if (n % 8 == 0) {
    for (; i < n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      x ^= y;
      std::memcpy(dest + i, &x, 8);
    }
  }
  for (; i < n; ++i) dest[i] = a[i] ^ b[i];
}

}  // namespace

// Whole blocks: C = E(P ^ F), F ^= C. A final partial block of n bytes is
// combined with the first n bytes of T = E(F), and F ^= T.
void TCipher::EncodeBuffer(const void* source, void* dest, size_t dataSize) {
  CheckReady();
  const size_t b = static_cast<size_t>(FSizes.BufSize);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  uint8_t* f = FFeedback.data();
  uint8_t* t = FBuffer.data();
  for (; dataSize >= b; dataSize -= b, s += b, d += b) {
    XorBytes(t, s, f, b);
    EncryptBlock(t);
    XorBytes(f, f, t, b);
    std::memcpy(d, t, b);
  }
  if (dataSize > 0) {
    std::memcpy(t, f, b);
    EncryptBlock(t);
    XorBytes(d, s, t, dataSize);
    XorBytes(f, f, t, b);
  }
}

// Whole blocks: P = D(C) ^ F, F ^= C. The final partial block is undone as
// it was done, with the encrypting direction of the block function.
void TCipher::DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t count) {
  const size_t b = static_cast<size_t>(FSizes.BufSize);
  for (size_t k = 0; k < count; ++k) {
    std::memcpy(dest + k * b, source + k * b, b);
    DecryptBlock(dest + k * b);
  }
}

void TCipher::DecodeBuffer(const void* source, void* dest, size_t dataSize) {
  CheckReady();
  const size_t b = static_cast<size_t>(FSizes.BufSize);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  uint8_t* f = FFeedback.data();
  uint8_t* t = FBuffer.data();
  // Each plain block needs only its own cipher block and the feedback, which
  // is built from cipher blocks alone: the block function runs over a run of
  // blocks at once (copied first, as dest may be source).
  constexpr size_t kRun = 512;
  uint8_t cipherRun[kRun];
  const size_t perRun = kRun / b;
  while (dataSize >= b) {
    const size_t n = std::min(perRun, dataSize / b);
    std::memcpy(cipherRun, s, n * b);
    DecryptBlocks(cipherRun, d, n);
    for (size_t k = 0; k < n; ++k, d += b) {
      XorBytes(d, d, f, b);
      XorBytes(f, f, cipherRun + k * b, b);
    }
    s += n * b;
    dataSize -= n * b;
  }
  if (dataSize > 0) {
    std::memcpy(t, f, b);
    EncryptBlock(t);
    XorBytes(d, s, t, dataSize);
    XorBytes(f, f, t, b);
  }
}

}  // namespace qelm
