#pragma once
// The front: what shows the program to the user. The windows (src/ui), a
// terminal (src/cli) or a test (tests/support) implement TFront; the
// core never opens a window itself but calls the installed front through
// the functions below and the progress procedures (status.h).
#include <string>

namespace qelm {

// Message box flags: one button set or'ed with one icon.
inline constexpr unsigned kMbOK = 0x00;
inline constexpr unsigned kMbOKCancel = 0x01;
inline constexpr unsigned kMbYesNoCancel = 0x03;
inline constexpr unsigned kMbYesNo = 0x04;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbButtonMask = 0x0F;
inline constexpr unsigned kMbIconMask = 0xF0;

// The button a message box ended with.
inline constexpr int kIdOK = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// What the progress window shows when it opens (the progress procedures
// work it out; the front only draws it).
struct TStatusWindowInfo {
  std::string Title;        // never empty (the application title by default)
  std::string Text;         // the status line
  bool Marquee = false;     // an endless bar: the line ends with "..."
  bool BarVisible = false;  // a bar with BarMaximum, at position 0
  int BarMaximum = 0;
  bool TextOnly = false;    // no bar at all: only the line and the button
  bool CanCancel = true;    // without Cancel: no button, no close command
  bool Unparented = false;  // not kept above the previously active window
};

class TFront {
 public:
  virtual ~TFront() = default;

  // The progress window. The progress procedures call these on the main
  // thread only, one window at a time: StatusOpen, any number of updates,
  // StatusClose.
  virtual void StatusOpen(const TStatusWindowInfo& info) = 0;
  virtual void StatusSetText(const std::string& text) = 0;
  // Shows the bar (ending a marquee) with position 0 and this maximum.
  virtual void StatusSetRange(int maximum) = 0;
  // Moves the bar; a position outside 0..maximum shows as the nearest end.
  virtual void StatusSetPosition(int position) = 0;
  virtual void StatusClose() = 0;
  // Handles pending input and repaints (the progress window's Cancel
  // button calls StatusPressCancel). Main thread.
  virtual void ProcessEvents() = 0;

  // A message with the buttons and icon of flags; returns the button
  // pressed (kIdOK, kIdCancel, kIdYes, kIdNo). May throw EQELMError when
  // the question cannot be put to anyone (a script without an answer).
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Asks for a server user name and password. On true, login, password and
  // remember hold the answer; on false (Cancel) nothing changed.
  virtual bool AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login,
                        bool& remember, std::string& password) = 0;
  // Asks for the content password of the database fileName. On true,
  // password holds the answer; on false (Cancel) it is unchanged. Asked
  // again after a wrong answer.
  virtual bool AskDatabasePassword(std::string& password, const std::string& fileName) = 0;
  // Opens a document, web address or mailto link with the user's default
  // program. False when that could not be started.
  virtual bool ShellOpen(const std::string& document) = 0;
};

// Installs front (not owned; it must outlive its use) or, with nullptr, the
// default: a silent front that shows nothing, answers a plain message with
// OK and refuses every question (a message with a choice throws EQELMError
// carrying its text; a sign-in prompt counts as cancelled).
void SetFront(TFront* front);
TFront& CurrentFront();

// Installs a front for the life of the object, then puts the previous one
// back.
class TScopedFront {
 public:
  explicit TScopedFront(TFront& front);
  ~TScopedFront();
  TScopedFront(const TScopedFront&) = delete;
  TScopedFront& operator=(const TScopedFront&) = delete;

 private:
  TFront* FPrevious;
};

// The application's message box (main thread; on another thread it throws
// EQELMError carrying text instead, as no window may open there).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
// The sign-in prompts of the database layer (main thread).
bool AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login, bool& remember,
              std::string& password);
bool AskDatabasePassword(std::string& password, const std::string& fileName);
// Opens a web address (http, https), a mailto link or an existing local file
// with its default program. Anything else (other schemes, missing files) is
// refused with false, as the text may come from a language file or a
// database.
bool ShellOpen(const std::string& document);

}  // namespace qelm
