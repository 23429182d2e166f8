#pragma once
// Runs the qelmarch program as a script would: its own process, input from
// /dev/null, the test's environment with overrides, output captured.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace qelm::test {

struct TResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

inline std::string Program() {
  const char* env = std::getenv("QELMARCH");
  return env && *env ? env : QELMARCH_PATH;
}

inline std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { FEnv["QELM_CONFIG_DIR"] = FDir.File("config"); }

  // Runs qelmarch with args, its input from /dev/null, and the environment
  // of this test with FEnv on top ("" removes a variable).
  TResult Run(const std::vector<std::string>& args) {
    std::string out = FDir.File("out.txt"), err = FDir.File("err.txt");
    pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [name, value] : FEnv) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      if (FRunAsUser != 0 && (setgroups(0, nullptr) != 0 || setgid(FRunAsUser) != 0 || setuid(FRunAsUser) != 0))
        _exit(126);
      std::string program = Program();
      std::vector<char*> argv{program.data()};
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TResult r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadAll(out);
    r.Err = ReadAll(err);
    return r;
  }

  test::TTempDir FDir;
  std::map<std::string, std::string> FEnv;
  // Run the program as this user and group id (0: as the test itself;
  // another needs a test running as root).
  unsigned FRunAsUser = 0;
};

}  // namespace qelm::test
