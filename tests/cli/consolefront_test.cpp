#include "cli/consolefront.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "env/status.h"
#include "base/errors.h"
#include "support/scopedenv.h"

namespace qelm {
namespace {

// A console front reading typed text from a string and writing to memory.
class TConsole {
 public:
  explicit TConsole(TConsoleOptions options, const std::string& typed = "")
      : FTyped(typed), FIn(FTyped.empty() ? std::fopen("/dev/null", "r") : fmemopen(FTyped.data(), FTyped.size(), "r")), FErr(open_memstream(&FBuf, &FSize)) {
    FFront = std::make_unique<TConsoleFront>(std::move(options), FIn, FErr);
  }
  ~TConsole() {
    FFront.reset();
    std::fclose(FIn);
    std::fclose(FErr);
    std::free(FBuf);
  }
  TConsoleFront& Front() { return *FFront; }
  std::string Output() {
    std::fflush(FErr);
    return std::string(FBuf, FSize);
  }

 private:
  std::string FTyped;
  std::FILE* FIn;
  char* FBuf = nullptr;
  size_t FSize = 0;
  std::FILE* FErr;
  std::unique_ptr<TConsoleFront> FFront;
};

TConsoleOptions Options(TAnswer answer, int interactive) {
  TConsoleOptions o;
  o.Answer = answer;
  o.Interactive = interactive;
  return o;
}

TEST(ConsoleFrontTest, AQuestionWithoutTerminalOrAnswerFailsInsteadOfWaiting) {
  TConsole console(Options(TAnswer::Ask, 0));
  try {
    console.Front().MessageBox("Do you want to continue?", "Warning", kMbYesNo | kMbIconWarning);
    FAIL() << "no exception";
  } catch (const EQELMError& e) {
    EXPECT_NE(std::string(e.what()).find("Do you want to continue?"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("--yes"), std::string::npos);
  }
  // A plain message needs no answer.
  EXPECT_EQ(console.Front().MessageBox("Done.", "Information", kMbOK), kIdOK);
  EXPECT_NE(console.Output().find("Information: Done."), std::string::npos);
}

TEST(ConsoleFrontTest, AnswersFromTheOptions) {
  TConsole yes(Options(TAnswer::Yes, 0));
  EXPECT_EQ(yes.Front().MessageBox("Continue?", "", kMbYesNo), kIdYes);
  EXPECT_EQ(yes.Front().MessageBox("Retry?", "", kMbOKCancel), kIdOK);
  EXPECT_FALSE(yes.Front().PromptCancelled());
  TConsole no(Options(TAnswer::No, 0));
  EXPECT_EQ(no.Front().MessageBox("Continue?", "", kMbYesNo), kIdNo);
  EXPECT_FALSE(no.Front().PromptCancelled());  // No is an answer, not a cancel
  EXPECT_EQ(no.Front().MessageBox("Retry?", "", kMbOKCancel), kIdCancel);
  EXPECT_TRUE(no.Front().PromptCancelled());
}

TEST(ConsoleFrontTest, TheSameAutomaticAnswerIsNotGivenForever) {
  TConsole console(Options(TAnswer::Yes, 0));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(console.Front().MessageBox("Not enough free space. Check again?", "", kMbOKCancel), kIdOK);
  EXPECT_EQ(console.Front().MessageBox("Not enough free space. Check again?", "", kMbOKCancel), kIdCancel);
  // Giving up is a failure of the run, not a cancel by the user.
  EXPECT_FALSE(console.Front().PromptCancelled());
}

TEST(ConsoleFrontTest, QuestionsAndPasswordsTypedOnTheTerminal) {
  TConsole console(Options(TAnswer::Ask, 1), "maybe\nY\nc\npw\n");
  EXPECT_EQ(console.Front().MessageBox("Continue?", "", kMbYesNo), kIdYes);  // asked again after "maybe"
  EXPECT_FALSE(console.Front().PromptCancelled());
  EXPECT_EQ(console.Front().MessageBox("Retry?", "", kMbOKCancel), kIdCancel);
  EXPECT_TRUE(console.Front().PromptCancelled());
  std::string password;
  EXPECT_TRUE(console.Front().AskDatabasePassword(password, "/a.qelm"));
  EXPECT_EQ(password, "pw");
  // At the end of the input a prompt is a Cancel.
  EXPECT_FALSE(console.Front().AskDatabasePassword(password, "/b.qelm"));
  EXPECT_TRUE(console.Front().PromptCancelled());
  EXPECT_EQ(console.Front().MessageBox("Continue?", "", kMbYesNo), kIdNo);
}

TEST(ConsoleFrontTest, PasswordsComeFromTheEnvironmentOnce) {
  test::TScopedEnv db("QELM_DB_PASSWORD", "from-env");
  test::TScopedEnv server("QELM_PASSWORD", "server-pw");
  TConsole console(Options(TAnswer::Ask, 0));
  std::string password;
  ASSERT_TRUE(console.Front().AskDatabasePassword(password, "/a.qelm"));
  EXPECT_EQ(password, "from-env");
  // Asked again for the same file: the password was wrong; without a
  // terminal the run stops with a clear error instead of looping.
  EXPECT_THROW(console.Front().AskDatabasePassword(password, "/a.qelm"), EQELMError);

  std::string login = "ANNA", serverPassword;
  bool remember = true;
  ASSERT_TRUE(console.Front().AskLogin("", "Sign in", login, remember, serverPassword));
  EXPECT_EQ(serverPassword, "server-pw");
  EXPECT_FALSE(remember);
  EXPECT_THROW(console.Front().AskLogin("", "Sign in", login, remember, serverPassword), EQELMError);
}

TEST(ConsoleFrontTest, WithoutTerminalProgressIsOneLinePerStatusText) {
  TConsole console(Options(TAnswer::Ask, 0));
  TScopedFront install(console.Front());
  StatusShow("", 2, true);
  StatusText("Archiving tasks...");
  StatusProgress(1, 2);
  StatusText("Archiving notes...");
  StatusHide();
  EXPECT_EQ(console.Output(), "Archiving tasks...\nArchiving notes...\n");
}

}  // namespace
}  // namespace qelm
