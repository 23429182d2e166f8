#pragma once
// The item-model fixture over a plain database and over databases with a
// content password (AES and triple DES, whose 24-byte blocks differ from
// every other cipher's). The password is set on the fresh database before
// any item is written, so everything the test writes is enciphered.
#include <gtest/gtest.h>

#include <string>

#include "crypto/content_cipher.h"
#include "items/itemsfixture.h"

namespace qelm::test {

// -1: no password.
inline std::string CipherName(const ::testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case -1: return "Plain";
    case craRijndael_128: return "AES";
    case craDES_Triple: return "TripleDES";
    default: return "Alg" + std::to_string(info.param);
  }
}

class TCipherItemsTest : public TItemsDBTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    TItemsDBTest::SetUp();
    if (GetParam() < 0) return;
    FDB.ExecWriteSQL(1,
                     "update DBParams set PasswordHash=" + std::to_string(PasswordHash64(kPassword)) +
                         ",CryptoAlg=" + std::to_string(GetParam()),
                     false);
    Reopen();
  }
  // Closes and opens the database again (with its password).
  void Reopen() {
    FDB.Close();
    ASSERT_TRUE(FDB.Open(FPath, "SYSDBA", "x", GetParam() < 0 ? "" : kPassword));
  }
  static constexpr const char* kPassword = "Pa55 w\xC3\xB6rd";
};

#define QELM_ALL_CIPHERS(Suite)                                                                         \
  INSTANTIATE_TEST_SUITE_P(Ciphers, Suite, ::testing::Values(-1, int(qelm::craRijndael_128), int(qelm::craDES_Triple)), \
                           qelm::test::CipherName)

}  // namespace qelm::test
