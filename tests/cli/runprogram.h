#pragma once
// Runs the qelmarch program as a script would: its own process, input from
// /dev/null, the test's environment with overrides, output captured.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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

// In a child process: the environment with env on top ("" removes a
// variable), then qelmarch with args in its place.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
  for (const auto& [name, value] : env) {
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  std::string program = Program();
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// qelmarch on a terminal of its own (a pseudo-terminal): what it shows is
// read as it comes, and lines can be typed. The environment is the test's
// with env on top ("" removes a variable).
class TTerminalRun {
 public:
  TTerminalRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    FPid = forkpty(&FMaster, nullptr, nullptr, nullptr);
    if (FPid == 0) ExecProgram(args, env);
  }
  ~TTerminalRun() {
    if (FPid > 0 && FCode < 0) {
      kill(FPid, SIGKILL);
      Finish();
    }
  }
  TTerminalRun(const TTerminalRun&) = delete;
  TTerminalRun& operator=(const TTerminalRun&) = delete;

  pid_t Pid() const { return FPid; }
  const std::string& Output() const { return FOutput; }

  // Reads until text shows after what an earlier wait found; false when the
  // program ended, or seconds passed, first.
  bool WaitFor(const std::string& text, int seconds = 120) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t at = FOutput.find(text, FSeen);
      if (at != std::string::npos) {
        FSeen = at + text.size();
        return true;
      }
      if (FEnded || std::chrono::steady_clock::now() > deadline) return false;
      ReadSome(200);
    }
  }
  void Type(const std::string& line) {
    std::string typed = line + "\n";
    ASSERT_EQ(write(FMaster, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  // Reads to the end of the output and returns the exit code.
  int Finish() {
    if (FCode >= 0) return FCode;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (!FEnded && std::chrono::steady_clock::now() < deadline) ReadSome(200);
    if (!FEnded) kill(FPid, SIGKILL);
    close(FMaster);
    int status = 0;
    waitpid(FPid, &status, 0);
    FCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return FCode;
  }

 private:
  void ReadSome(int ms) {
    pollfd p{FMaster, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(FMaster, buf, sizeof buf);
    if (n <= 0) FEnded = true;  // the program ended
    else FOutput.append(buf, static_cast<size_t>(n));
  }

  pid_t FPid = -1;
  int FMaster = -1;
  std::string FOutput;
  size_t FSeen = 0;
  bool FEnded = false;
  int FCode = -1;
};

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
      int in = open("/dev/null", O_RDONLY);
      int o = open(run.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(run.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      if (FRunAsUser != 0 && (setgroups(0, nullptr) != 0 || setgid(FRunAsUser) != 0 || setuid(FRunAsUser) != 0))
        _exit(126);
      ExecProgram(args, FEnv);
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
