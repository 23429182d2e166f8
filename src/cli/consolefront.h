#pragma once
// TConsoleFront: the front of runs without a window. Progress goes to the
// error stream: on a terminal one redrawn line with the status text and
// the bar of the current step (which never goes back, and is drawn full
// once, when it is), or a spinner and the time since the text appeared
// while the step has no bar; otherwise one line per status text; messages go to the error stream; questions are answered from
// the options (--yes / --no) or typed on the terminal. Passwords come from
// the environment (QELM_PASSWORD for the server sign-in, QELM_DB_PASSWORD
// for a database's content password) or are typed without echo; never from
// the argument list. Without a terminal and without an answer a question
// throws EQELMError instead of waiting for input that cannot come.
#include <cstdio>
#include <map>
#include <string>

#include "env/front.h"

namespace qelm {

enum class TAnswer { Ask, Yes, No };

struct TConsoleOptions {
  bool Quiet = false;            // no progress output
  TAnswer Answer = TAnswer::Ask;  // the answer to every question
  // Whether questions and passwords may be typed. Default: the input is a
  // terminal.
  int Interactive = -1;          // -1 automatic, 0 no, 1 yes
  // Whether progress is drawn as a redrawn line. Default: the error stream
  // is a terminal.
  int Terminal = -1;             // -1 automatic, 0 no, 1 yes
  // Appended to the error of a question nobody can answer.
  std::string AnswerHint = "Run on a terminal, or give --yes or --no.";
};

class TConsoleFront : public TFront {
 public:
  explicit TConsoleFront(TConsoleOptions options = {}, std::FILE* in = stdin, std::FILE* err = stderr);
  ~TConsoleFront() override;

  void StatusOpen(const TStatusWindowInfo& info) override;
  void StatusSetText(const std::string& text) override;
  void StatusSetRange(int maximum) override;
  void StatusSetPosition(int position) override;
  void StatusClose() override;
  void ProcessEvents() override;

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login, bool& remember,
                std::string& password) override;
  bool AskDatabasePassword(std::string& password, const std::string& fileName) override;
  bool ShellOpen(const std::string& document) override;

  // Makes the first Ctrl+C press Cancel of the running operation (seen at
  // its next report); a second one ends the program as usual.
  static void InstallInterruptHandler();
  // Whether Ctrl+C was pressed since the handler was installed.
  static bool Interrupted();
  // Whether a question or a sign-in prompt was answered with Cancel (typed,
  // or by --no): an operation that then gives up was cancelled, not failed.
  bool PromptCancelled() const { return FPromptCancelled; }

 private:
  bool Interactive() const;
  // Reads one line from the input; false at its end. Without echo for
  // secrets when the input is a terminal.
  bool ReadLine(std::string& line, bool secret);
  void Draw(bool force);
  void ClearLine();
  // The percentage of the bar to show, -1 for none: the bar of the calling
  // thread's status while its step is one of its steps.
  int BarPercent() const;
  // A new text or range: a new bar, from empty.
  void NewBar(bool newText);

  TConsoleOptions FOptions;
  std::FILE* FIn;
  std::FILE* FErr;
  bool FErrIsTerminal;
  // The progress being shown.
  bool FOpen = false;
  std::string FText;
  int FMaximum = 0;
  int FPosition = 0;
  bool FLineDrawn = false;
  long long FLastDraw = 0;
  int FSpinner = 0;
  int FShownPercent = -1;   // of the current bar; -1 none drawn yet
  long long FTextSince = 0; // when the text appeared
  // Automatic answers to the same question in a row.
  std::string FLastQuestion;
  int FRepeats = 0;
  // Files whose password from the environment was already tried.
  std::map<std::string, bool> FDatabasePasswordUsed;
  bool FServerPasswordUsed = false;
  bool FPromptCancelled = false;
};

}  // namespace qelm
