#include "cli/consolefront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The frames a terminal was given: each redraw starts with "\r\033[K".
std::vector<std::string> Frames(const std::string& output) {
  std::vector<std::string> frames;
  const std::string start = "\r\033[K";
  for (size_t at = output.find(start); at != std::string::npos;) {
    size_t next = output.find(start, at + start.size());
    std::string frame = output.substr(at + start.size(), next == std::string::npos ? std::string::npos : next - at - start.size());
    if (!frame.empty()) frames.push_back(frame);
    at = next;
  }
  return frames;
}

// The percentage a frame shows, -1 for none.
int FramePercent(const std::string& frame) {
  size_t close = frame.rfind("] ");
  if (close == std::string::npos || frame.back() != '%') return -1;
  return std::stoi(frame.substr(close + 2));
}

// On a terminal each step's bar only grows and is drawn full once, when it
// fills; a step that starts with no range of its own (the old range is used
// up) shows a spinner and the time since it started instead of an old full
// bar; so does a compression's text until its own bar starts.
TEST(ConsoleFrontTest, OnATerminalEachBarGrowsAndIsDrawnFullOnce) {
  TConsoleOptions options = Options(TAnswer::Ask, 0);
  options.Terminal = 1;
  TConsole console(options);
  TScopedFront install(console.Front());
  StatusShow("", 0, true);
  StatusText("Loading tasks...");
  for (int i = 0; i < 50; ++i) StatusProgress(i, 49);
  StatusSetSteps(2);
  StatusNextStep();
  for (int i = 1; i <= 1000; ++i) StatusProgress(i, 1000);
  StatusNextStep();
  for (int i = 1; i <= 1000; ++i) StatusProgress(i, 1000);
  StatusProgress(1000, 1000);
  StatusText("Removing archived items...");
  for (int i = 0; i < 30; ++i) StatusProgress(i, 29);
  StatusText("Compressing the database...");
  StatusSetSteps(1);
  StatusNextStep();
  for (int i = 0; i <= 1000; i += 10) StatusProgress(i, 1000);
  StatusHide();

  std::map<std::string, std::vector<int>> shown;  // text: the percentages drawn
  for (const std::string& frame : Frames(console.Output())) {
    std::string text = frame.substr(0, frame.find("..."));
    shown[text].push_back(FramePercent(frame));
    if (FramePercent(frame) < 0) {
      EXPECT_NE(frame.find(":0"), std::string::npos) << "no time in " << frame;
    }
  }
  ASSERT_TRUE(shown.count("Removing archived items"));
  for (int percent : shown["Removing archived items"]) EXPECT_EQ(percent, -1) << "a bar of a used-up range";
  // Loading starts without a bar, then its two steps fill one bar once; the
  // compression starts without one too (never with the full bar of the
  // step before), then fills its own once.
  for (const char* text : {"Loading tasks", "Compressing the database"}) {
    SCOPED_TRACE(text);
    const std::vector<int>& percents = shown[text];
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.front(), -1);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
    EXPECT_EQ(percents.back(), 100);
  }
}

}  // namespace
}  // namespace qelm
