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

  // A run that goes on in the background.
  struct TRunning {
    pid_t Pid = -1;
    std::string OutFile, ErrFile;
  };

  // Starts qelmarch with args, its input from /dev/null, and the
  // environment of this test with FEnv on top ("" removes a variable).
  TRunning Start(const std::vector<std::string>& args) {
    TRunning run;
    const int n = FRuns++;
    run.OutFile = FDir.File("out" + std::to_string(n) + ".txt");
    run.ErrFile = FDir.File("err" + std::to_string(n) + ".txt");
    run.Pid = fork();
    if (run.Pid == 0) {
      for (const auto& [name, value] : FEnv) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      int in = open("/dev/null", O_RDONLY);
      int o = open(run.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(run.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
    return run;
  }

  // Whether the run has ended (without waiting).
  static bool Ended(const TRunning& run) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(run.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
  }

  // Waits for the run to end.
  static TResult Finish(const TRunning& run) {
    int status = 0;
    waitpid(run.Pid, &status, 0);
    TResult r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadAll(run.OutFile);
    r.Err = ReadAll(run.ErrFile);
    return r;
  }

  TResult Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  test::TTempDir FDir;
  std::map<std::string, std::string> FEnv;
  // Run the program as this user and group id (0: as the test itself;
  // another needs a test running as root).
  unsigned FRunAsUser = 0;
  int FRuns = 0;
};

}  // namespace qelm::test
