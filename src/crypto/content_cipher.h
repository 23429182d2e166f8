#pragma once
// The cipher of the content password of a database: text and blob values
// are stored enciphered, each value alone and byte for byte as long as the
// plain value. The database layer holds one TContentCipher for reading and
// one for writing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/cipher.h"

namespace qelm {

// The cipher of a database (DBPARAMS.CRYPTOALG).
enum TABSCryptoAlgorithm : int {
  craRijndael_128 = 0,  // AES-128, key = RIPEMD-128 of the password
  craRijndael_256,      // AES-256, key = RIPEMD-256
  craDES_Single,        // DES, key = first 8 bytes of RIPEMD-128
  craDES_Triple,        // triple DES on 24-byte blocks, key = RIPEMD-128 (third DES key zero)
  craBlowfish,          // Blowfish, key = RIPEMD-256
  craTwofish_128,       // Twofish, key = RIPEMD-128
  craTwofish_256,       // Twofish, key = RIPEMD-256
  craSquare             // Square, key = RIPEMD-128
};

// The cipher of one content password for one side (read or write) of a
// database. One object, one thread.
class TContentCipher {
 public:
  // Takes over a cipher keyed with InitKey (password, its own vector), so
  // that its vector is the fixed initial vector; CreateCipher makes one.
  TContentCipher(TABSCryptoAlgorithm algorithm, std::unique_ptr<TCipher> cipher);
  virtual ~TContentCipher();

  // Enciphers / deciphers one stored value in place; same length out as in;
  // 0 bytes change nothing (buffer may then be null). Every value is
  // processed alone from the fixed vector, so equal values give equal bytes.
  void EncodeBuffer(uint8_t* buffer, size_t size);
  void DecodeBuffer(uint8_t* buffer, size_t size);

  TABSCryptoAlgorithm Algorithm() const { return FAlgorithm; }
  const TCipher& Cipher() const { return *FCipher; }

 private:
  TABSCryptoAlgorithm FAlgorithm;
  std::unique_ptr<TCipher> FCipher;
};

// The cipher of cryptoAlg (only its low 7 bits are looked at) keyed from
// password, the 8-bit (code page) text; nullptr for a value that selects no
// cipher (8 to 127 after masking), meaning nothing is enciphered.
std::unique_ptr<TContentCipher> CreateCipher(int cryptoAlg, std::string_view password);

// The password check value stored in DBPARAMS.PASSWORDHASH: 0 for an empty
// password, else MD5 of the UTF-16LE form of the (UTF-8) password, first 8
// bytes read as a little-endian signed 64-bit number. Bytes that are not
// valid UTF-8 count as characters of the 8-bit code page (as ToAnsi keeps
// them).
int64_t PasswordHash64(std::string_view passwordUtf8);

}  // namespace qelm
