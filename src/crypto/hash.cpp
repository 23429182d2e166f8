#include "crypto/hash.h"

#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/ripemd.h>

#include <cassert>

namespace qelm {

THash::THash(std::unique_ptr<CryptoPP::HashTransformation> algorithm)
    : FAlgorithm(std::move(algorithm)), FDigestSize(FAlgorithm->DigestSize()) {
  assert(FDigestSize <= FDigest.size());
}

// The digest is key material: leave nothing of it behind.
THash::~THash() { CryptoPP::SecureWipeBuffer(FDigest.data(), FDigest.size()); }

void THash::Init() {
  FAlgorithm->Restart();
  CryptoPP::SecureWipeBuffer(FDigest.data(), FDigest.size());
}

void THash::Calc(const void* data, size_t size) {
  if (size > 0) FAlgorithm->Update(static_cast<const CryptoPP::byte*>(data), size);
}

// Final also restarts the algorithm, so a Calc after Done begins a new digest.
void THash::Done() { FAlgorithm->Final(FDigest.data()); }

THash_MD4::THash_MD4() : THash(std::make_unique<CryptoPP::Weak::MD4>()) {}
THash_MD5::THash_MD5() : THash(std::make_unique<CryptoPP::Weak::MD5>()) {}
THash_RipeMD128::THash_RipeMD128() : THash(std::make_unique<CryptoPP::RIPEMD128>()) {}
THash_RipeMD256::THash_RipeMD256() : THash(std::make_unique<CryptoPP::RIPEMD256>()) {}

}  // namespace qelm
