/*
 * Checks IsServerName and NormalizeServerName. Accepted names are host names, IPv4 addresses,
 * bracketed IPv6 addresses and a computer name after two backslashes, each with an optional
 * "/port" and surrounding blanks. Shares, paths, drive letters, ports that are not numbers or too
 * large, and unclosed brackets are rejected. Normalizing trims blanks and strips a leading double
 * backslash.
 */
#include "env/servername.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

TEST(ServerNameTest, HostNamesAndAddressesWithAnOptionalPort) {
  const struct {
    const char* Text;
    bool Valid;
  } cases[] = {
      {"db.example.org", true},      {"localhost", true},          {"192.168.1.20", true},
      {"192.168.1.20/3051", true},   {"[::1]", true},              {"[fe80::1]/3050", true},
      {"\\\\OFFICE-PC", true},       {"  server1 ", true},          {"my_host", true},
      {"", false},                   {"\\\\host\\share", false},   {"host\\", false},
      {"host/", false},              {"host/port", false},         {"host/70000", false},
      {"C:\\data\\a.qelm", false},   {"host:/path", false},        {"/srv/db", false},
      {"two words", false},          {"[::1", false},              {"-host", false},
      {"host.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServerName(c.Text), c.Valid) << "\"" << c.Text << "\"";
}

TEST(ServerNameTest, NormalizingDropsBlanksAndAComputerNamesBackslashes) {
  EXPECT_EQ(NormalizeServerName("  \\\\OFFICE-PC "), "OFFICE-PC");
  EXPECT_EQ(NormalizeServerName("db.example.org/3051"), "db.example.org/3051");
  // A single backslash is not a computer-name prefix and stays.
  EXPECT_EQ(NormalizeServerName("\\host"), "\\host");
}

}  // namespace
}  // namespace qelm
