#pragma once
// The progress procedures every long operation reports through. Each
// thread has its own status record; only the main thread shows a window
// (through the installed front, front.h), pumps the front's events while it
// reports, and gets Cancel from the window. Procedures do nothing for a
// thread without a record, except the two that open one.
//
// A caller opens a status, reports, polls StatusCancelled after every item
// and closes the status on every path (TStatusCloser).
#include <optional>
#include <string>
#include <thread>

namespace qelm {

struct TStatus {
  std::thread::id ThreadID;
  std::string Title;      // window caption; empty: the application title
  std::string Text;       // the status line
  int ProgressStep = 0;   // the current step, from 1
  int ProgressCount = 0;  // number of steps; 0 no bar yet, -1 no bar at all
  int Pos = 0;            // position within the step, of Max
  int Max = 0;
  bool Cancel = false;    // set by the window's Cancel button
  bool Finished = false;  // a thread other than the main one closed it

  // The overall fraction done: -1 without steps or without Max; 1 when
  // Finished; else (Pos / Max + ProgressStep - 1) / ProgressCount.
  float Progress() const;
};

// Opens the calling thread's status with an empty line and progressCount
// steps (0: no bar until StatusSetSteps). On the main thread, when no window
// is open, opens the progress window; a second open only updates the record.
void StatusShow(const std::string& title, int progressCount, bool canCancel);
// Opens a status with a line and no bar (a line ending with "..." gets an
// endless bar instead).
void StatusShowText(const std::string& title, const std::string& text, bool canCancel, bool unparented = false);
// The next step with a new line; on the main thread shows it and pumps the
// front's events (also without a window).
void StatusText(const std::string& text);
// The next step; the bar is not redrawn.
void StatusNextStep();
// Position pos of max within the current step; on the main thread with a
// window and max not 0, the bar moves to (pos / max + step - 1) * 100 and the
// front's events are pumped.
void StatusProgress(int pos, int max);
// count steps from now on (step 0); the bar shows with maximum count * 100.
void StatusSetSteps(int count);
// Whether Cancel was pressed for the calling thread's status; false without
// a status.
bool StatusCancelled();
// Closes the calling thread's status: on the main thread the window closes
// and the record goes (so StatusCancelled is false again); on another
// thread the record stays, marked Finished.
void StatusHide();

// For fronts: the Cancel button of the progress window. Sets Cancel of the
// main thread's status.
void StatusPressCancel();
// A copy of a thread's record, for watching workers.
std::optional<TStatus> StatusOf(std::thread::id thread);

// The thread that started the program (the one that shows windows).
bool IsMainThread();

// Closes the calling thread's status when it goes out of scope.
class TStatusCloser {
 public:
  TStatusCloser() = default;
  ~TStatusCloser() { StatusHide(); }
  TStatusCloser(const TStatusCloser&) = delete;
  TStatusCloser& operator=(const TStatusCloser&) = delete;
};

}  // namespace qelm
