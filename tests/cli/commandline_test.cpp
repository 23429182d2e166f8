// The qelmarch program run as a script runs it: exit codes, messages,
// help, and no window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/runprogram.h"
#include "support/testenv.h"

namespace qelm {
namespace {
using test::CommandLineTest;
using test::ReadAll;
using test::TResult;

namespace fs = std::filesystem;

// These are the top-level commands; the help tests look for each one in the program's help and in
// its own usage line.
const char* const kCommands[] = {"create", "info", "sample", "archive", "dupes", "password"};

TEST_F(CommandLineTest, HelpListsEveryCommand) {
  TResult r = Run({"--help"});
  EXPECT_EQ(r.Code, 0);
  // A listed command is indented by two spaces and followed by a space, so a command name inside
  // another word does not count.
  for (const char* c : kCommands) EXPECT_NE(r.Out.find(std::string("  ") + c + " "), std::string::npos) << c;
  EXPECT_NE(r.Out.find("QELM_PASSWORD"), std::string::npos);
  for (const char* c : kCommands) {
    TResult help = Run({c, "--help"});
    EXPECT_EQ(help.Code, 0) << c;
    EXPECT_NE(help.Out.find(std::string("usage: qelmarch ") + c), std::string::npos) << c;
    // "help CMD" must print exactly what "CMD --help" prints.
    EXPECT_EQ(Run({"help", c}).Out, help.Out) << c;
  }
}

TEST_F(CommandLineTest, UsageErrorsExitWithTwo) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"frobnicate"}, "Unknown command \"frobnicate\""},
      {{"--frobnicate"}, "Unknown option"},
      {{"create"}, "usage: qelmarch create"},
      {{"create", "a.qelm", "b.qelm"}, "usage: qelmarch create"},
      {{"info", "--colour", "a.qelm"}, "Unknown option \"--colour\""},
      {{"info", "--user"}, "--user needs NAME"},
      {{"info", "--json=yes", "a.qelm"}, "takes no value"},
      {{"archive", "--yes", "--no", "a.qelm"}, "not both"},
      {{"info", "--password", "secret", "a.qelm"}, "QELM_PASSWORD"},
      {{"info", "--db-password=secret", "a.qelm"}, "QELM_DB_PASSWORD"},
      {{"info", "--pwd=secret", "a.qelm"}, "QELM_DB_PASSWORD"},
      {{"--password=secret", "info"}, "Unknown option \"--password\""},
      {{"help", "frobnicate"}, "Unknown command"},
  };
  // Password options are refused, and the message names the environment variable to use instead; a
  // password option before the command is simply unknown. In no case may the value "secret" appear
  // in the error.
  for (const auto& c : cases) {
    TResult r = Run(c.Args);
    // The first one or two arguments label a failing case.
    std::string what = c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : "");
    EXPECT_EQ(r.Code, 2) << what;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << what << ": " << r.Err;
    EXPECT_EQ(r.Err.find("secret"), std::string::npos) << what;  // a password is never echoed
  }
}

// An option the program does not know is named without its value in every
// form, on the terminal and in the JSON report: the value may be a password.
TEST_F(CommandLineTest, AMistypedOptionIsNeverEchoedWithItsValue) {
  // The expected messages name only the letter after a single dash, as in "-x" for "-xsecret", so
  // an attached value is never shown. Within info, the "-pwd=" and "-p" forms point to
  // QELM_DB_PASSWORD instead.
  struct TCase {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"info", "-pwd=secret", "a.qelm"}, "QELM_DB_PASSWORD"},
      {{"info", "-psecret", "a.qelm"}, "QELM_DB_PASSWORD"},
      {{"info", "-xsecret", "a.qelm"}, "Unknown option \"-x\""},
      {{"info", "-colour=secret", "a.qelm"}, "Unknown option \"-c\""},
      {{"-pwd=secret", "info", "a.qelm"}, "Unknown option \"-p\""},
      {{"-xsecret", "info", "a.qelm"}, "Unknown option \"-x\""},
  };
  // Each case runs twice, the second time with --json appended. In neither form may "secret" reach
  // stdout or stderr.
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.Args;
      if (json) args.push_back("--json");
      TResult r = Run(args);
      std::string what = c.Args[0] + " " + c.Args[1] + (json ? " --json" : "");
      EXPECT_EQ(r.Code, 2) << what;
      EXPECT_NE(r.Err.find(c.Message), std::string::npos) << what << ": " << r.Err;
      EXPECT_EQ(r.Err.find("secret"), std::string::npos) << what << ": " << r.Err;
      EXPECT_EQ(r.Out.find("secret"), std::string::npos) << what << ": " << r.Out;
    }
  }
  // A known option written with one dash still works.
  TResult r = Run({"info", "-json", "-user=BOB", FDir.File("missing.qelm")});
  // Exit 2, and not the 1 of a missing file, shows that the one-dash -json and -user were read as
  // --json and --user. The error then concerns --user.
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("--user"), std::string::npos) << r.Err;  // a server name is needed for a user
}

TEST_F(CommandLineTest, AUsageErrorOfAJsonRunIsJson) {
  // --json may come before or after the bad option, or with no file at all. In each case stdout
  // must still be a JSON report with ok false and exitCode 2.
  for (std::vector<std::string> args : {std::vector<std::string>{"info", "--json", "--colour", "a.qelm"},
                                        std::vector<std::string>{"info", "--colour", "--json", "a.qelm"},
                                        std::vector<std::string>{"info", "--json"}}) {
    TResult r = Run(args);
    EXPECT_EQ(r.Code, 2) << args[2];
    // With exceptions turned off, parse returns a discarded value on bad JSON instead of throwing,
    // so the assertion can show the output.
    auto report = nlohmann::json::parse(r.Out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << args[2] << ": " << r.Out;
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["exitCode"], 2);
  }
}

TEST_F(CommandLineTest, ACommandNotInThisBuildFailsClearly) {
  // The commands arrive one by one; until then each says so.
  for (const char* c : kCommands) {
    // A command that is available would make the file: keep it in the
    // test folder.
    TResult r = Run({c, FDir.File("x.qelm")});
    // Only commands that report themselves unavailable are checked; a command that runs is
    // skipped.
    if (r.Err.find("not available in this build") == std::string::npos) continue;
    EXPECT_EQ(r.Code, 1) << c;
    // The JSON form of the refusal must also carry the command's name.
    TResult json = Run({c, "--json", FDir.File("x.qelm")});
    EXPECT_EQ(json.Code, 1) << c;
    auto report = nlohmann::json::parse(json.Out);
    EXPECT_EQ(report["ok"], false) << c;
    EXPECT_EQ(report["exitCode"], 1) << c;
    EXPECT_EQ(report["command"], c);
  }
}

TEST_F(CommandLineTest, ACommandOpensNoWindowAndNeedsNoDisplay) {
  // A graphical platform is requested while no X or Wayland display is set, so a run that tried to
  // open a window would fail with a display error.
  FEnv["QT_QPA_PLATFORM"] = "xcb";
  FEnv["DISPLAY"] = "";
  FEnv["WAYLAND_DISPLAY"] = "";
  TResult r = Run({"info", "--help"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = Run({"info", FDir.File("missing.qelm")});
  // The file is missing, so success and failure of the command are both accepted; only a display
  // error fails the test.
  EXPECT_TRUE(r.Code == 1 || r.Code == 0) << r.Code << r.Err;  // an error of the command, not of a display
  EXPECT_EQ(r.Err.find("display"), std::string::npos) << r.Err;
}

TEST_F(CommandLineTest, AFileNameThatIsNoUtf8GetsAJsonReport) {
  // File names are bytes; the report still has to be JSON.
  const std::string file = FDir.File("caf\xE9.qelm");
  TResult r = Run({"info", "--json", file});
  EXPECT_EQ(r.Code, 1) << r.Err;
  auto report = nlohmann::json::parse(r.Out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.Out;
  EXPECT_EQ(report["ok"], false);
  // The bad byte comes back in the error as the UTF-8 replacement character, the bytes EF BF BD,
  // so the report stays valid JSON.
  EXPECT_NE(report["error"].get<std::string>().find("caf\xEF\xBF\xBD.qelm"), std::string::npos) << r.Out;
}

TEST_F(CommandLineTest, ARunNeverWritesTheSettings) {
  fs::create_directories(FDir.File("config"));
  // The settings file has known contents; after a run it must still be byte for byte the same.
  const std::string settings = "[Options]\nSelectedAction=2\n[Files]\n1=/data/Main.qelm\n";
  std::ofstream(FDir.File("config/QELM Archiver.ini")) << settings;
  Run({"info", FDir.File("missing.qelm")});
  EXPECT_EQ(ReadAll(FDir.File("config/QELM Archiver.ini")), settings);

  // The config folder now points to a path that does not exist, and a run must not create it.
  FEnv["QELM_CONFIG_DIR"] = FDir.File("fresh");
  Run({"info", FDir.File("missing.qelm")});
  EXPECT_FALSE(fs::exists(FDir.File("fresh")));
}

TEST_F(CommandLineTest, WithoutALanguageFileTheRunStops) {
  fs::create_directories(FDir.File("nolang"));
  // The language folder is empty, so the run must stop with exit 1 and the language error.
  FEnv["QELM_LANGUAGE_DIR"] = FDir.File("nolang");
  TResult r = Run({"info", FDir.File("missing.qelm")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("Language file not found or corrupted"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace qelm
