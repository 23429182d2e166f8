/*
 * Checks that shell and dialog calls reach the front installed by TScopedFront. The TTestFront
 * records each call under a kind such as "shell" or "message", answers from queued values, and the
 * tests count those records afterwards. The install lasts only for the scope of the TScopedFront.
 * A message box asked for on a worker thread is expected to throw EQELMError carrying its text
 * rather than reach the front.
 */
#include "env/front.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/testfront.h"
#include "base/errors.h"
#include "support/testenv.h"

namespace qelm {
namespace {

TEST(FrontTest, ShellOpenTakesAddressesAndExistingFilesOnly) {
  TTestFront front;
  TScopedFront install(front);
  test::TTempDir dir;
  std::string help = dir.File("help.html");
  { std::FILE* f = std::fopen(help.c_str(), "w"); std::fclose(f); }
  EXPECT_TRUE(ShellOpen("https://example.org/support"));
  EXPECT_TRUE(ShellOpen("mailto:support@example.org?subject=QELMArch%20v.%2012.0"));
  EXPECT_TRUE(ShellOpen(help));
  EXPECT_TRUE(ShellOpen("file://" + help));
  // The rejected inputs are a missing file, a javascript scheme, a relative path and the empty
  // string.
  EXPECT_FALSE(ShellOpen(dir.File("missing.html")));
  EXPECT_FALSE(ShellOpen("javascript:alert(1)"));
  EXPECT_FALSE(ShellOpen("relative/file.txt"));
  EXPECT_FALSE(ShellOpen(""));
  // Only the four accepted calls are recorded as "shell", so a rejected input never reaches the
  // front.
  EXPECT_EQ(front.Count("shell"), 4);
}

TEST(FrontTest, MessagesAndPromptsGoToTheInstalledFront) {
  TTestFront front;
  {
    TScopedFront install(front);
    // One queued answer serves the first box; with the queue used up, the second box is expected
    // to give kIdOK.
    front.MessageAnswers = {kIdNo};
    EXPECT_EQ(ShowMessageBox("Continue?", "Warning", kMbYesNo | kMbIconWarning), kIdNo);
    EXPECT_EQ(ShowMessageBox("Done.", "Information", kMbOK), kIdOK);
    front.DatabasePasswords = {"secret"};
    std::string password;
    EXPECT_TRUE(AskDatabasePassword(password, "/a.qelm"));
    EXPECT_EQ(password, "secret");
    // The single queued password was taken by the call before, so this call fails.
    EXPECT_FALSE(AskDatabasePassword(password, "/a.qelm"));
    std::string login = "anna", pw;
    bool remember = false;
    // With no login answer queued, AskLogin fails and leaves the login it was given unchanged.
    EXPECT_FALSE(AskLogin("", "Sign in", login, remember, pw));
    EXPECT_EQ(login, "anna");
    ASSERT_EQ(front.Count("message"), 2);
    EXPECT_EQ(front.CallsOf("message")[0].Flags, kMbYesNo | kMbIconWarning);
  }
  // Once install has left its scope, the current front is no longer the test front.
  EXPECT_NE(&CurrentFront(), &front);
}

TEST(FrontTest, NoWindowOpensOnAWorkerThread) {
  TTestFront front;
  TScopedFront install(front);
  std::string error;
  std::thread worker([&] {
    try {
      ShowMessageBox("The database was made by a newer version.", "Error", kMbOK | kMbIconError);
    } catch (const EQELMError& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, "The database was made by a newer version.");
  // The front records no message, so the call never got past the thread check.
  EXPECT_EQ(front.Count("message"), 0);
}

}  // namespace
}  // namespace qelm
