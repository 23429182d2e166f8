// The machine-bound encryption of remembered passwords and logins.
#include <cryptopp/arc4.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>
#include <cryptopp/md5.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "env/params.h"
#include "base/textutil.h"
#include "base/ansi.h"

namespace qelm {
namespace {

std::string MachineIdentity() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line) && !Trim(line).empty()) return Trim(line);
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
  return "localhost";
}

std::string Rc4(std::string data, const std::string& key) {
  if (data.empty()) return data;
  CryptoPP::Weak::ARC4 rc4(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
  rc4.ProcessString(reinterpret_cast<CryptoPP::byte*>(data.data()), data.size());
  return data;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string& MachineKey() {
  static const std::string key = [] {
    std::string id = MachineIdentity();
    std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
    CryptoPP::Weak::MD5().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                          reinterpret_cast<const CryptoPP::byte*>(id.data()), id.size());
    return digest;
  }();
  return key;
}

std::string RememberedValueKey(const TRememberedSlot& slot, const std::string& machineKey) {
  // The parts are separated by a byte no name holds, so that no two slots
  // give the same input.
  std::string message = "qelm remembered value";
  for (const std::string& part : {slot.Section, slot.Key, std::to_string(slot.Index)}) message += '\0' + part;
  CryptoPP::HMAC<CryptoPP::SHA256> hmac(reinterpret_cast<const CryptoPP::byte*>(machineKey.data()), machineKey.size());
  std::string digest(CryptoPP::HMAC<CryptoPP::SHA256>::DIGESTSIZE, '\0');
  hmac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                       reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
  digest.resize(16);
  return digest;
}

std::string EncryptRemembered(const std::string& text, const TRememberedSlot& slot) {
  return EncryptRemembered(text, RememberedValueKey(slot, MachineKey()));
}

std::string DecryptRemembered(const std::string& text, const TRememberedSlot& slot) {
  return DecryptRemembered(text, RememberedValueKey(slot, MachineKey()));
}

std::string EncryptRemembered(const std::string& text, const std::string& key) {
  if (text.empty()) return {};
  static const char kDigits[] = "0123456789ABCDEF";
  std::string bytes = Rc4(ToAnsi(text), key);
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string DecryptRemembered(const std::string& text, const std::string& key) {
  if (text.empty() || text.size() % 2 != 0) return {};
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes += static_cast<char>(hi * 16 + lo);
  }
  bytes = Rc4(std::move(bytes), key);
  // RC4 has no check value. A login or password is typed into a one-line
  // box, so control characters mean the value was made with another key
  // (another machine) or was edited; a garbage login is worse than none.
  for (unsigned char b : bytes)
    if (b < 32 || b == 127) return {};
  return FromAnsi(bytes);
}

}  // namespace qelm
