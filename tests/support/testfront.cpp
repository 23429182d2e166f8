/*
 * Records every front call in Calls, keeps the mirror fields in step with what a progress window
 * would show, and answers questions from the test's queues. ProcessEvents runs OnEvents and then
 * may press Cancel. Clear empties Calls and resets the event count, but it leaves the window
 * mirror and the queued answers as they are.
 */
#include "support/testfront.h"

#include "env/status.h"

namespace qelm {

int TTestFront::Count(const std::string& kind) const {
  int n = 0;
  for (const auto& c : Calls)
    if (c.Kind == kind) ++n;
  return n;
}

std::vector<TTestFront::TCall> TTestFront::CallsOf(const std::string& kind) const {
  std::vector<TCall> out;
  for (const auto& c : Calls)
    if (c.Kind == kind) out.push_back(c);
  return out;
}

void TTestFront::Clear() {
  Calls.clear();
  EventsCount = 0;
}

void TTestFront::StatusOpen(const TStatusWindowInfo& info) {
  // Opening resets BarPosition to 0, and Window keeps the info as it was opened, while the mirror
  // fields change with later calls.
  Calls.emplace_back("open", info.Text, info.BarMaximum, info.Title);
  WindowOpen = true;
  Window = info;
  WindowText = info.Text;
  BarVisible = info.BarVisible;
  Marquee = info.Marquee;
  BarMaximum = info.BarMaximum;
  BarPosition = 0;
}

void TTestFront::StatusSetText(const std::string& text) {
  Calls.emplace_back("text", text);
  WindowText = text;
}

void TTestFront::StatusSetRange(int maximum) {
  Calls.emplace_back("range", std::string(), maximum);
  BarVisible = true;
  Marquee = false;
  BarMaximum = maximum;
  BarPosition = 0;
}

void TTestFront::StatusSetPosition(int position) {
  Calls.emplace_back("position", std::string(), position);
  BarPosition = position;
}

void TTestFront::StatusClose() {
  Calls.emplace_back("close");
  WindowOpen = false;
}

void TTestFront::ProcessEvents() {
  Calls.emplace_back("events");
  ++EventsCount;
  if (OnEvents) OnEvents();
  // EventsCount counts from 1, so PressCancelAtEvent(3) fires during the third call. OnEvents runs
  // before the check, so its effects are visible to the predicate. Both triggers are cleared
  // before pressing, so each setting presses Cancel at most once.
  if ((FCancelAtEvent > 0 && EventsCount == FCancelAtEvent) || (FCancelWhen && FCancelWhen(*this))) {
    FCancelAtEvent = 0;
    FCancelWhen = nullptr;
    StatusPressCancel();
  }
}

int TTestFront::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  Calls.emplace_back("message", text, 0, caption, flags);
  if (!MessageAnswers.empty()) {
    int answer = MessageAnswers.front();
    MessageAnswers.pop_front();
    return answer;
  }
  // With no queued answer and no DefaultAnswer, Yes/No and Yes/No/Cancel boxes answer Yes and all
  // others answer OK.
  if (DefaultAnswer != 0) return DefaultAnswer;
  unsigned buttons = flags & kMbButtonMask;
  return buttons == kMbYesNo || buttons == kMbYesNoCancel ? kIdYes : kIdOK;
}

bool TTestFront::AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login,
                          bool& remember, std::string& password) {
  // The caption recorded is groupCaption when it is given, otherwise caption.
  Calls.emplace_back("login", login, 0, groupCaption.empty() ? caption : groupCaption);
  // With an empty queue the answer is Cancel, and login, password and remember are left untouched.
  if (LoginAnswers.empty()) return false;
  TLoginAnswer a = LoginAnswers.front();
  LoginAnswers.pop_front();
  login = a.Login;
  password = a.Password;
  remember = a.Remember;
  return true;
}

bool TTestFront::AskDatabasePassword(std::string& password, const std::string& fileName) {
  Calls.emplace_back("password", fileName);
  if (DatabasePasswords.empty()) return false;
  password = DatabasePasswords.front();
  DatabasePasswords.pop_front();
  return true;
}

bool TTestFront::ShellOpen(const std::string& document) {
  Calls.emplace_back("shell", document);
  return ShellOpenResult;
}

}  // namespace qelm
