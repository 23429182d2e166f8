#pragma once
// TTestFront: a front for tests of every layer. It records every call,
// mirrors what a progress window would show, can press Cancel at a chosen
// point, and answers questions and prompts as the test decides. Install it
// with TScopedFront (front.h).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "env/front.h"

namespace qelm {

class TTestFront : public TFront {
 public:
  // One recorded call. Kind: "open", "text", "range", "position", "close",
  // "events", "message", "login", "password", "shell"; Text and Value hold
  // the argument (for "message": the text, and Flags).
  struct TCall {
    std::string Kind;
    std::string Text;
    int Value = 0;
    std::string Caption;
    unsigned Flags = 0;

    TCall(std::string kind, std::string text = {}, int value = 0, std::string caption = {}, unsigned flags = 0)
        : Kind(std::move(kind)), Text(std::move(text)), Value(value), Caption(std::move(caption)), Flags(flags) {}
  };
  struct TLoginAnswer {
    std::string Login;
    std::string Password;
    bool Remember = false;
  };

  std::vector<TCall> Calls;

  // What the progress window shows now.
  bool WindowOpen = false;
  TStatusWindowInfo Window;  // as opened
  std::string WindowText;
  bool BarVisible = false;
  bool Marquee = false;
  int BarMaximum = 0;
  int BarPosition = 0;
  int EventsCount = 0;

  // Answers: message boxes take MessageAnswers in order, then DefaultAnswer
  // (0: the first button, OK or Yes). Logins and passwords take their queue
  // in order; an empty queue answers Cancel.
  std::deque<int> MessageAnswers;
  int DefaultAnswer = 0;
  std::deque<TLoginAnswer> LoginAnswers;
  std::deque<std::string> DatabasePasswords;
  bool ShellOpenResult = true;

  // Runs during every ProcessEvents call: a test's way to act while a long
  // operation runs (another program's work, say).
  std::function<void()> OnEvents;

  // Presses Cancel during the n-th ProcessEvents call (counted from 1).
  void PressCancelAtEvent(int n) { FCancelAtEvent = n; }
  // Presses Cancel during the first ProcessEvents call for which the
  // predicate holds.
  void PressCancelWhen(std::function<bool(const TTestFront&)> predicate) { FCancelWhen = std::move(predicate); }

  // Number of recorded calls of a kind; the recorded calls of a kind.
  int Count(const std::string& kind) const;
  std::vector<TCall> CallsOf(const std::string& kind) const;
  void Clear();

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

 private:
  int FCancelAtEvent = 0;
  std::function<bool(const TTestFront&)> FCancelWhen;
};

}  // namespace qelm
