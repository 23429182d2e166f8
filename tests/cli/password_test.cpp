// "qelmarch password": setting, changing and removing the content password
// of a database from a script.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "cli/runprogram.h"
#include "crypto/content_cipher.h"
#include "db/tdb.h"
#include "support/freshdb.h"

namespace qelm {
namespace {
using test::CommandLineTest;
using test::MakeFreshDatabase;
using test::TResult;

class PasswordCommandTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    FFile = FDir.File("data.qelm");
    MakeFreshDatabase(FFile);
    test::ExecAsSysdba(FFile, "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
                              "values(99,'1.1.2024','Private matters',1,99)");
  }

  TResult Password(const std::vector<std::string>& options, const std::string& current,
                   const std::string& next) {
    FEnv["QELM_DB_PASSWORD"] = current;
    FEnv["QELM_DB_PASSWORD_NEW"] = next;
    std::vector<std::string> args{"password", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(FFile);
    return Run(args);
  }

  // The stored check value and algorithm, and the category name as read
  // with password (and algorithm).
  void ExpectProtection(const std::string& password, int algorithm) {
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(FFile);
    EXPECT_EQ(db.ReadFieldAsInt64("select PasswordHash from DBParams"), PasswordHash64(password));
    if (!password.empty()) {
      EXPECT_EQ(db.ReadFieldAsInteger("select CryptoAlg from DBParams"), algorithm);
      EXPECT_NE(db.ReadFieldAsString("select Name from Categories where idCategory=99"), "Private matters");
    }
    db.SetPassword(password, algorithm);
    EXPECT_EQ(db.ReadFieldAsString("select Name from Categories where idCategory=99"), "Private matters");
    db.Close();
  }

  std::string FFile;
};

TEST_F(PasswordCommandTest, SetChangeAndRemove) {
  TResult r = Password({"--algorithm", "Twofish_256"}, "", "first secret");
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto report = nlohmann::json::parse(r.Out);
  EXPECT_EQ(report["action"], "set");
  EXPECT_EQ(report["algorithm"], "Twofish_256");
  EXPECT_EQ(report["algorithmNumber"], craTwofish_256);
  ExpectProtection("first secret", craTwofish_256);

  // Without --algorithm a change keeps the cipher.
  r = Password({}, "first secret", "second");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "changed");
  ExpectProtection("second", craTwofish_256);

  r = Password({"--algorithm", "2"}, "second", "third");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["algorithm"], "DES_Single");
  ExpectProtection("third", craDES_Single);

  r = Password({"--remove"}, "third", "");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "removed");
  ExpectProtection("", craRijndael_128);
  // No password and nothing to remove.
  r = Password({"--remove"}, "", "");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["action"], "none");
  // The secrets never show in what the program prints.
  EXPECT_EQ(r.Out.find("third"), std::string::npos);
}

TEST_F(PasswordCommandTest, RefusalsChangeNothing) {
  ASSERT_EQ(Password({"--algorithm", "craRijndael_256"}, "", "right").Code, 0);
  struct TCase {
    std::vector<std::string> Options;
    std::string Current, Next;
    int Code;
    const char* Message;
  } cases[] = {
      {{}, "wrong", "new", 1, "QELM_DB_PASSWORD does not open"},
      {{}, "", "new", 1, "QELM_DB_PASSWORD or run on a terminal"},
      {{}, "right", "", 1, "QELM_DB_PASSWORD_NEW or run on a terminal"},
      {{}, "right", "\xE5\xAF\x86", 1, "code page"},
      {{"--algorithm", "Enigma"}, "right", "new", 2, "is not a cipher"},
      {{"--algorithm", "8"}, "right", "new", 2, "is not a cipher"},
      {{"--remove", "--algorithm", "0"}, "right", "", 2, "--remove takes no --algorithm"},
      {{"--new-password", "x"}, "right", "", 2, "QELM_DB_PASSWORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    TResult r = Password(c.Options, c.Current, c.Next);
    EXPECT_EQ(r.Code, c.Code) << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("right"), std::string::npos) << r.Err;
    ExpectProtection("right", craRijndael_256);
  }
}

// Runs qelmarch on a terminal of its own, typing each answer once the
// program's output holds the prompt before it. Returns the exit code; out
// receives everything the terminal showed.
int RunOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::vector<std::pair<std::string, std::string>>& dialogue, std::string& out) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::string program = test::Program();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  size_t step = 0, seen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program ended
      out.append(buf, static_cast<size_t>(n));
    }
    if (step < dialogue.size()) {
      size_t at = out.find(dialogue[step].first, seen);
      // Type only once the program has switched the echo off: switching
      // it off throws away what was typed before.
      termios mode{};
      bool echoOff = tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ECHO);
      if (at != std::string::npos && echoOff) {
        seen = at + dialogue[step].first.size();
        std::string line = dialogue[step].second + "\n";
        if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        ++step;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PasswordCommandTest, PasswordsAreTypedOnTheTerminalWithoutEcho) {
  std::map<std::string, std::string> env = FEnv;
  env["QELM_DB_PASSWORD"] = "";
  env["QELM_DB_PASSWORD_NEW"] = "";
  std::string out;
  int code = RunOnTerminal({"password", "--quiet", FFile}, env,
                           {{"New password: ", "typed secret"}, {"New password again: ", "typed secret"}}, out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("typed secret"), std::string::npos) << out;  // no echo
  ExpectProtection("typed secret", craRijndael_128);

  // The current password is asked for too; two different new ones change
  // nothing.
  out.clear();
  code = RunOnTerminal({"password", "--quiet", FFile}, env,
                       {{"Password of ", "typed secret"}, {"New password: ", "one"}, {"New password again: ", "two"}},
                       out);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("The two new passwords differ"), std::string::npos) << out;
  ExpectProtection("typed secret", craRijndael_128);

  // Nothing typed for the current password is Cancel: exit code 3.
  out.clear();
  code = RunOnTerminal({"password", "--quiet", FFile}, env, {{"Password of ", ""}}, out);
  EXPECT_EQ(code, 3) << out;
  ExpectProtection("typed secret", craRijndael_128);
}

// On a server the compression leaves the database in its restored copy:
// the report names the database in force. A user who may not back up the
// database changes the password too, and is warned that the old contents
// stay in the file until a compression.
TEST_F(PasswordCommandTest, OnAServerTheReportNamesTheDatabaseInForce) {
  QELM_REQUIRE_SERVER();
  const test::TTestServer* server = test::TestServer();
  const std::string stem = "password-" + std::to_string(getpid());
  MakeFreshDatabase(server->Dir + "/" + stem + ".qelm");
  {
    // The ordinary user gets every right on every table and view, and may
    // alter tables (a change of the password rewrites the rows with their
    // triggers off), but may not back up.
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", server->SysdbaPassword);
    db.Open(server->DatabasePath(stem + ".qelm"));
    std::string script = "insert into Users (Name,UserMask,ReadAccessMask,WriteAccessMask,FullAccess,UserActive) "
                         "values('" + server->User + "',2,2,2,1,1)";
    for (TSQL& q = db.ExecReadSQL("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                                  "coalesce(RDB$SYSTEM_FLAG,0)=0");
         !q.Eof(); q.Next())
      script += ";GRANT ALL ON " + q.Fields(0).AsString() + " TO " + server->User;
    script += ";GRANT ALTER ANY TABLE TO " + server->User;
    db.ExecReadSQL("select 1 from RDB$DATABASE").Close();
    db.ExecSQLStrings(1, script, false, false);
  }
  struct TCase {
    std::string User, Password, Next;
    bool Compressed;
    std::string InForce;
  } cases[] = {
      {server->User, server->UserPassword, "first", false, stem + ".qelm"},
      {"SYSDBA", server->SysdbaPassword, "second", true, stem + "_restored.qelm"},
  };
  std::string current;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    FEnv["QELM_PASSWORD"] = c.Password;
    FEnv["QELM_DB_PASSWORD"] = current;
    FEnv["QELM_DB_PASSWORD_NEW"] = c.Next;
    TResult r = Run({"password", "--json", "--user", c.User, server->DatabasePath(stem + ".qelm")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    auto report = nlohmann::json::parse(r.Out);
    EXPECT_EQ(report["database"], server->DatabasePath(c.InForce));
    EXPECT_EQ(report["oldContentsRemoved"], c.Compressed);
    if (c.Compressed) {
      EXPECT_FALSE(report.contains("warning")) << report["warning"];
      EXPECT_NE(report["note"].get<std::string>().find("stays on the server"), std::string::npos) << r.Out;
    } else {
      EXPECT_NE(report["warning"].get<std::string>().find("remain in the file"), std::string::npos) << r.Out;
    }
    current = c.Next;
  }
  for (const char* suffix : {".qelm", "_restored.qelm"}) test::DropServerDatabase(server->DatabasePath(stem + suffix));
}

}  // namespace
}  // namespace qelm
