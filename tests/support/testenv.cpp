/*
 * Gives each test its own temporary folder under a shared root, reads the loopback server's
 * settings once per process, and finds the source tree. TTempDir names its folder after the
 * running test, the process id and a process-wide counter, so parallel test processes and several
 * folders in one test never collide. TestServer parses the KEY=value file named by
 * QELM_TEST_SERVER_ENV on its first call and remembers the outcome for every later call.
 */
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace qelm::test {
namespace fs = std::filesystem;

namespace {
std::atomic<int> gCounter{0};

fs::path TempRoot() {
  const char* env = std::getenv("QELM_TEST_TMP");
  fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path() / "qelm-tests";
  fs::create_directories(root);
  return root;
}
}  // namespace

TTempDir::TTempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  // Every character other than a letter, a digit, '.' or '_' becomes '_'; for example
  // "Suite/Case.Name/0" gives "Suite_Case.Name_0".
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  FPath = TempRoot() / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(gCounter++));
  // remove_all clears any folder of the same name that was left by an earlier process with the
  // same pid.
  fs::remove_all(FPath);
  fs::create_directories(FPath);
}

TTempDir::~TTempDir() {
  // The error_code overload does not throw, so the destructor cannot throw while removing the
  // folder.
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::string TTempDir::File(const std::string& name) const { return (FPath / name).string(); }

std::string TTestServer::DatabasePath(const std::string& name) const { return Host + ":" + Dir + "/" + name; }

const TTestServer* TestServer() {
  static std::once_flag once;
  static TTestServer server;
  static bool available = false;
  static std::string failure;
  std::call_once(once, [] {
    const char* envFile = std::getenv("QELM_TEST_SERVER_ENV");
    if (!envFile || !*envFile) return;
    std::ifstream in(envFile);
    if (!in) {
      failure = std::string("the test server's settings are missing: ") + envFile;
      return;
    }
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    server.Host = values["QELM_TEST_SERVER_HOST"];
    server.Dir = values["QELM_TEST_SERVER_DIR"];
    server.SysdbaPassword = values["QELM_TEST_SYSDBA_PASSWORD"];
    server.User = values["QELM_TEST_USER"];
    server.UserPassword = values["QELM_TEST_USER_PASSWORD"];
    available = !server.Host.empty();
    if (!available) failure = std::string("the test server's settings are incomplete: ") + envFile;
  });
  // The failure is added on every call, not just the first, so each test that asks for the server
  // fails.
  if (!failure.empty()) ADD_FAILURE() << failure;
  return available ? &server : nullptr;
}

fs::path SourceDir() {
  const char* env = std::getenv("QELM_SOURCE_DIR");
  return env && *env ? fs::path(env) : fs::current_path();
}

}  // namespace qelm::test
