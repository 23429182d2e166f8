#pragma once
// Another program holding a local database: isql with the system's own
// configuration, whose engine keeps the file to itself (it does not share
// files with other processes). The file is held from construction until
// the object goes.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qelm::test {

class TIsqlHolder {
 public:
  // Starts isql on file, writing its output to logFile, and waits until it
  // has attached (its answer to a first query is there). Held() tells
  // whether it did.
  TIsqlHolder(const std::string& file, const std::string& logFile) : FLog(logFile) {
    // Without FIREBIRD the engine runs with the system's configuration, not
    // with the one this process set up for itself.
    std::string command = "env -u FIREBIRD isql-fb -q -user SYSDBA -password x '" + file + "' >'" + logFile + "' 2>&1";
    FIsql = popen(command.c_str(), "w");
    if (!FIsql) return;
    std::fputs("select 'HELD' || 'NOW' from rdb$database;\n", FIsql);
    std::fflush(FIsql);
    for (int i = 0; i < 400 && !FHeld; ++i) {
      FHeld = Log().find("HELDNOW") != std::string::npos;
      if (!FHeld) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~TIsqlHolder() { Release(); }
  TIsqlHolder(const TIsqlHolder&) = delete;
  TIsqlHolder& operator=(const TIsqlHolder&) = delete;

  bool Held() const { return FHeld; }
  std::string Log() const {
    std::ifstream in(FLog);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Ends isql, which lets go of the file.
  void Release() {
    if (!FIsql) return;
    std::fputs("quit;\n", FIsql);
    pclose(FIsql);
    FIsql = nullptr;
    FHeld = false;
  }

 private:
  std::string FLog;
  FILE* FIsql = nullptr;
  bool FHeld = false;
};

}  // namespace qelm::test
