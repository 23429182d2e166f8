#pragma once
// What the tests share: a private temporary folder per test and the loopback
// Firebird server that the test run starts (scripts/fbserver.sh).
#include <filesystem>
#include <string>

namespace qelm::test {

// A fresh folder, removed with everything in it when the object dies.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Path() / name, as a string.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path FPath;
};

// The loopback server of this test run.
struct TTestServer {
  std::string Host;             // "127.0.0.1/port"
  std::string Dir;              // a folder the server may create databases in
  std::string SysdbaPassword;
  std::string User;             // an ordinary user
  std::string UserPassword;

  // "host/port:" + Dir + "/" + name
  std::string DatabasePath(const std::string& name) const;
};

// The server, or nullptr when the tests run outside CTest (no server was
// started). Under CTest a missing server fails the calling test.
const TTestServer* TestServer();

// Skips the current test when there is no server (outside CTest only).
#define QELM_REQUIRE_SERVER()                                           \
  do {                                                                  \
    if (!::qelm::test::TestServer()) GTEST_SKIP() << "no test server";  \
  } while (0)

// The source tree (for test data files next to the tests).
std::filesystem::path SourceDir();

}  // namespace qelm::test
