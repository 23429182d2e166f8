#include <gtest/gtest.h>

#include <cctype>

#include "env/params.h"
#include "base/ansi.h"

namespace qelm {
namespace {

const TRememberedSlot kSlot{"Options", "NetPass1", 0};

TEST(RememberedTest, EncryptsToUpperCaseHexOfTheSameLength) {
  SetAnsiCodePage("windows-1252");
  std::string hex = EncryptRemembered("masterkey", kSlot);
  ASSERT_EQ(hex.size(), 18u);
  for (char c : hex) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hex;
  EXPECT_EQ(DecryptRemembered(hex, kSlot), "masterkey");
  // Hexadecimal digits of either case read back.
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(DecryptRemembered(lower, kSlot), "masterkey");
  // The key is bound to the machine, computed once and never the same as a
  // fixed one.
  EXPECT_EQ(MachineKey().size(), 16u);
  EXPECT_EQ(&MachineKey(), &MachineKey());
}

TEST(RememberedTest, TextIsEncryptedInTheConnectionCodePage) {
  SetAnsiCodePage("windows-1252");
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e";  // "Grüße": 5 characters, 5 bytes in the code page
  std::string hex = EncryptRemembered(text, kSlot);
  EXPECT_EQ(hex.size(), 10u);
  EXPECT_EQ(DecryptRemembered(hex, kSlot), text);
}

TEST(RememberedTest, KnownKeyGivesTheRc4Stream) {
  // RC4 with the key "Key" over "Plaintext" (a published test vector).
  std::string key = "Key";
  EXPECT_EQ(EncryptRemembered("Plaintext", key), "BBF316E8D940AF0AD3");
  EXPECT_EQ(DecryptRemembered("BBF316E8D940AF0AD3", key), "Plaintext");
}

// Each slot has its own key: from the machine key and the section, key and
// position, each of which changes it.
TEST(RememberedTest, EverySlotHasAKeyOfItsOwn) {
  const std::string machine(16, '\x42');
  const std::string base = RememberedValueKey(kSlot, machine);
  EXPECT_EQ(base.size(), 16u);
  EXPECT_EQ(RememberedValueKey(kSlot, machine), base);
  for (const auto& other : {TRememberedSlot{"Logins", "NetPass1", 0}, TRememberedSlot{"Options", "NetLogin1", 0},
                            TRememberedSlot{"Options", "NetPass1", 1}, TRememberedSlot{"OptionsNetPass1", "", 0}})
    EXPECT_NE(RememberedValueKey(other, machine), base) << other.Section << "/" << other.Key << "/" << other.Index;
  EXPECT_NE(RememberedValueKey(kSlot, std::string(16, '\x43')), base);
}

TEST(RememberedTest, WhatDoesNotDecryptBecomesEmpty) {
  EXPECT_EQ(EncryptRemembered("", kSlot), "");
  EXPECT_EQ(DecryptRemembered("", kSlot), "");
  EXPECT_EQ(DecryptRemembered("ABC", kSlot), "");    // odd length
  EXPECT_EQ(DecryptRemembered("ZZ12", kSlot), "");   // not hexadecimal
  EXPECT_EQ(DecryptRemembered("12 4", kSlot), "");
  // A value from another machine decrypts to something else, and mostly to
  // nothing at all.
  std::string otherMachine = EncryptRemembered("password123", std::string(16, '\x07'));
  EXPECT_NE(DecryptRemembered(otherMachine, kSlot), "password123");
}

TEST(ExtractFieldTest, SplitsLoginEntries) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Fields;
  } cases[] = {
      {"ANNA|secret", {"ANNA", "secret"}},
      {"ANNA", {"ANNA"}},
      {"||localpw", {"", "", "localpw"}},
      {"a|", {"a", ""}},
  };
  for (const auto& c : cases) {
    size_t pos = 1;
    std::vector<std::string> got;
    for (size_t k = 0; k < c.Fields.size(); ++k) got.push_back(ExtractField(c.Text, pos, '|'));
    EXPECT_EQ(got, c.Fields) << c.Text;
    EXPECT_EQ(pos, c.Text.size() + 1) << c.Text;
  }
  size_t pos = 20;
  EXPECT_EQ(ExtractField("short", pos, '|'), "");
}

}  // namespace
}  // namespace qelm
