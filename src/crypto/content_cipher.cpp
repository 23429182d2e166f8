#include "crypto/content_cipher.h"

#include <cryptopp/misc.h>

#include <string>

#include "base/ansi.h"
#include "crypto/block_ciphers.h"
#include "crypto/hash.h"

namespace qelm {

TContentCipher::TContentCipher(TABSCryptoAlgorithm algorithm, std::unique_ptr<TCipher> cipher)
    : FAlgorithm(algorithm), FCipher(std::move(cipher)) {}

TContentCipher::~TContentCipher() = default;

// The stored format re-keys the cipher from the password before every value.
// That yields the same schedule and the fixed initial vector each time, so
// keeping the schedule and only returning the feedback to the vector gives
// the same bytes at a fraction of the cost.
void TContentCipher::EncodeBuffer(uint8_t* buffer, size_t size) {
  if (size == 0) return;
  FCipher->Done();
  FCipher->EncodeBuffer(buffer, buffer, size);
}

void TContentCipher::DecodeBuffer(uint8_t* buffer, size_t size) {
  if (size == 0) return;
  FCipher->Done();
  FCipher->DecodeBuffer(buffer, buffer, size);
}

namespace {

struct TAlgorithmEntry {
  std::unique_ptr<TCipher> (*Create)(std::string_view password);
  THashClass HashClass;
};

template <class TCipherType>
std::unique_ptr<TCipher> NewCipher(std::string_view password) {
  return std::make_unique<TCipherType>(password);
}

const TAlgorithmEntry kAlgorithms[] = {
    {&NewCipher<TCipher_Rijndael>, &CreateHash<THash_RipeMD128>},  // craRijndael_128
    {&NewCipher<TCipher_Rijndael>, &CreateHash<THash_RipeMD256>},  // craRijndael_256
    {&NewCipher<TCipher_1DES>, &CreateHash<THash_RipeMD128>},      // craDES_Single
    {&NewCipher<TCipher_3TDES>, &CreateHash<THash_RipeMD128>},     // craDES_Triple
    {&NewCipher<TCipher_Blowfish>, &CreateHash<THash_RipeMD256>},  // craBlowfish
    {&NewCipher<TCipher_Twofish>, &CreateHash<THash_RipeMD128>},   // craTwofish_128
    {&NewCipher<TCipher_Twofish>, &CreateHash<THash_RipeMD256>},   // craTwofish_256
    {&NewCipher<TCipher_Square>, &CreateHash<THash_RipeMD128>},    // craSquare
};

void AppendUtf16Le(std::string& out, char32_t c) {
  auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::unique_ptr<TContentCipher> CreateCipher(int cryptoAlg, std::string_view password) {
  const int index = cryptoAlg & 0x7F;
  if (index >= static_cast<int>(std::size(kAlgorithms))) return nullptr;
  const TAlgorithmEntry& entry = kAlgorithms[index];
  // Made with the password (keyed through the default hash), then keyed
  // again through the algorithm's own hash from the fixed initial vector:
  // only this second key setup decides the stored bytes.
  std::unique_ptr<TCipher> cipher = entry.Create(password);
  cipher->SetHashClass(entry.HashClass);
  cipher->InitKey(password, cipher->Vector());
  return std::make_unique<TContentCipher>(static_cast<TABSCryptoAlgorithm>(index), std::move(cipher));
}

int64_t PasswordHash64(std::string_view passwordUtf8) {
  if (passwordUtf8.empty()) return 0;
  std::string utf16;
  utf16.reserve(passwordUtf8.size() * 2);
  for (size_t i = 0; i < passwordUtf8.size();) {
    char32_t c;
    size_t len = DecodeUtf8(passwordUtf8, i, c);
    if (len == 0) {
      const std::string asChar = FromAnsi(passwordUtf8.substr(i, 1));
      DecodeUtf8(asChar, 0, c);
      len = 1;
    }
    AppendUtf16Le(utf16, c);
    i += len;
  }
  THash_MD5 md5;
  md5.Init();
  md5.Calc(utf16.data(), utf16.size());
  md5.Done();
  CryptoPP::SecureWipeBuffer(reinterpret_cast<uint8_t*>(utf16.data()), utf16.size());
  uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = (value << 8) | md5.DigestKey()[k];
  return static_cast<int64_t>(value);
}

}  // namespace qelm
