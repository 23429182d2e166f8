#pragma once
// The block-cipher framework under content encryption. A TCipher owns the
// key schedule, the initial vector, the current chaining value (feedback)
// and the chaining mode; each cipher class supplies only its block function
// and key schedule (block_ciphers.h). Stored data depends on the exact key
// setup, vector handling and treatment of a final partial block here, so
// none of it may change.
//
// One object, one thread. Source and destination of a coding call may be the
// same buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "crypto/hash.h"

namespace qelm {

// Chaining modes. Only cmCTS is implemented; the others are named so that a
// stored mode number keeps its meaning.
enum TCipherMode : int { cmCTS = 0, cmCBC, cmCFB, cmOFB, cmECB, cmCTSMAC, cmCBCMAC, cmCFBMAC };

// Error numbers of ECipherException.
inline constexpr int kErrKeySize = 2;           // key longer than the cipher takes (checking on)
inline constexpr int kErrNotInitialized = 3;    // coding before Init or InitKey
inline constexpr int kErrModeNotSupported = 4;  // coding in a mode other than cmCTS

class ECipherException : public EQELMError {
 public:
  ECipherException(int errorCode, const std::string& message)
      : EQELMError(message), FErrorCode(errorCode) {}
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

// Sizes in bytes: block, largest key, key schedule.
struct TCipherSizes {
  int BufSize;
  int KeySize;
  int UserSize;
};

class TCipher {
 public:
  static constexpr int kMaxBufSize = 32;
  // Flag bits.
  static constexpr uint32_t kFlagKeyed = 1u << 0;        // keyed through InitKey
  static constexpr uint32_t kFlagInitialized = 1u << 1;  // Init done; coding allowed

  virtual ~TCipher();
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  // "TCipher_Rijndael" and so on; used in error messages.
  virtual const char* ClassName() const = 0;

  TCipherSizes GetSizes() const { return FSizes; }
  int BufSize() const { return FSizes.BufSize; }
  int KeySize() const { return FSizes.KeySize; }
  int UserSize() const { return FSizes.UserSize; }

  // A new cipher is in cmCTS.
  TCipherMode Mode() const { return FMode; }
  void SetMode(TCipherMode mode) { FMode = mode; }

  // The hash that InitKey turns a password into a key with. nullptr selects
  // the default, THash_RipeMD256. Changing the class drops the hash object.
  THashClass HashClass() const { return FHashClass; }
  void SetHashClass(THashClass hashClass);
  // The key-hash object, made on first use.
  THash& Hash();

  // When on, Init with a key longer than KeySize() throws error 2 instead of
  // cutting the key. Off for a new cipher.
  bool CheckKeySize() const { return FCheckKeySize; }
  void SetCheckKeySize(bool check) { FCheckKeySize = check; }

  uint32_t Flags() const { return FFlags; }
  bool Initialized() const { return (FFlags & kFlagInitialized) != 0; }

  // Key setup from the first size bytes of key (a negative size counts as 0,
  // one above KeySize() is cut to it, or throws error 2 when checking is
  // on). iVector, when not null, supplies BufSize() bytes of initial vector;
  // when null the vector is the encryption of the fixed initial vector.
  // iVector may be Vector() itself: the vector is reset to the fixed initial
  // vector before it is copied, so chaining starts from that vector.
  void Init(const void* key, int size, const void* iVector);
  // Key setup from a password: the key is the key hash of key's bytes, cut
  // to KeySize(); iVector as for Init.
  void InitKey(std::string_view key, const void* iVector);

  // Code dataSize bytes in the current mode, continuing from the feedback;
  // the output has the input's length. Throw error 3 before Init, error 4 in
  // a mode other than cmCTS.
  void EncodeBuffer(const void* source, void* dest, size_t dataSize);
  void DecodeBuffer(const void* source, void* dest, size_t dataSize);

  // Ends a message: the feedback returns to the vector (the old feedback is
  // kept in Buffer()).
  void Done();
  // Forgets the key: wipes the schedule and the buffers, clears the flags and
  // resets vector and feedback to the fixed initial vector.
  void Protect();

  // One block of BufSize() bytes in place. Throw error 3 without a key.
  virtual void EncryptBlock(void* block) = 0;
  virtual void DecryptBlock(void* block) = 0;
  // count blocks from source into dest (distinct buffers), each as
  // DecryptBlock would. A class may do several at once; deciphering in
  // cmCTS does not depend on the previous output, so it may.
  virtual void DecryptBlocks(const uint8_t* source, uint8_t* dest, size_t count);

  // BufSize() bytes each.
  const uint8_t* Vector() const { return FVector.data(); }
  const uint8_t* Feedback() const { return FFeedback.data(); }
  const uint8_t* Buffer() const { return FBuffer.data(); }

 protected:
  explicit TCipher(TCipherSizes sizes);

  // For the constructors of cipher classes: key from password unless it is
  // empty.
  void InitKeyIfGiven(std::string_view password);

  // Builds the key schedule from size key bytes, 0 <= size <= KeySize().
  virtual void SetupKey(const uint8_t* key, size_t size) = 0;
  // Wipes and drops the key schedule.
  virtual void WipeKey() = 0;

  [[noreturn]] void ThrowNotInitialized() const;

 private:
  int PrepareKeySetup(int size);
  void FinishKeySetup(const void* iVector);
  void ResetBuffers();
  void CheckReady() const;

  TCipherMode FMode = cmCTS;
  std::unique_ptr<THash> FHash;
  THashClass FHashClass;
  bool FCheckKeySize = false;
  TCipherSizes FSizes;
  std::array<uint8_t, kMaxBufSize> FBuffer{};
  std::array<uint8_t, kMaxBufSize> FVector{};
  std::array<uint8_t, kMaxBufSize> FFeedback{};
  uint32_t FFlags = 0;
};

}  // namespace qelm
