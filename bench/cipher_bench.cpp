// Content cipher cost per stored value, for 100,000 values of 60 bytes: our
// cipher (schedule kept, chaining restarted per value) against the baseline
// of re-keying from the password before every value, the way the stored
// format is defined. Also the time per value, to set against a database
// insert of a row.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/block_ciphers.h"
#include "crypto/content_cipher.h"

namespace {

constexpr int kValues = 100000;
constexpr size_t kValueSize = 60;

template <class TFn>
double Seconds(TFn&& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace qelm;
  const std::string password = "bench password";
  std::vector<uint8_t> values(kValues * kValueSize);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>('a' + i % 26);
  std::vector<uint8_t> work(values.size());
  unsigned sink = 0;

  std::printf("%-14s %14s %16s\n", "algorithm", "ns per value", "re-keying/ours");
  const char* kNames[] = {"Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple",
                          "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
  for (int alg = craRijndael_128; alg <= craSquare; ++alg) {
    auto cipher = CreateCipher(alg, password);
    const double ours = Seconds([&] {
      work = values;
      for (int v = 0; v < kValues; ++v) cipher->EncodeBuffer(&work[v * kValueSize], kValueSize);
      sink += work[7];
    });
    // Re-keying through the framework as the format defines it; a tenth of
    // the values is enough to see the ratio.
    auto rekeyCipher = CreateCipher(alg, password);
    std::unique_ptr<TCipher> raw;
    switch (alg) {
      case craRijndael_128: case craRijndael_256: raw = std::make_unique<TCipher_Rijndael>(); break;
      case craDES_Single: raw = std::make_unique<TCipher_1DES>(); break;
      case craDES_Triple: raw = std::make_unique<TCipher_3TDES>(); break;
      case craBlowfish: raw = std::make_unique<TCipher_Blowfish>(); break;
      case craTwofish_128: case craTwofish_256: raw = std::make_unique<TCipher_Twofish>(); break;
      default: raw = std::make_unique<TCipher_Square>(); break;
    }
    raw->SetHashClass(rekeyCipher->Cipher().HashClass());
    const int rekeyValues = kValues / 10;
    const double rekey = Seconds([&] {
      work = values;
      for (int v = 0; v < rekeyValues; ++v) {
        raw->InitKey(password, raw->Vector());
        raw->EncodeBuffer(&work[v * kValueSize], &work[v * kValueSize], kValueSize);
      }
      sink += work[7];
    }) * 10;
    std::printf("%-14s %14.0f %16.1f\n", kNames[alg], ours / kValues * 1e9, rekey / ours);
  }
  return sink == 0xFFFFFFFF;
}
