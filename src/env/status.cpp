/*
 * Keeps one status record per thread in a list guarded by a mutex. OpenStatus creates the record,
 * and every other procedure finds it by the calling thread's id. Worker threads only change their
 * own record, which others read through StatusOf. The main thread also drives the front's single
 * progress window, tracked by gWindowOpen, and pumps the front's events. Progress is counted in
 * steps: the bar's range is ProgressCount * 100, and a position is (Pos / Max + ProgressStep - 1)
 * * 100.
 */
#include "env/status.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "env/front.h"
#include "env/params.h"

namespace qelm {

namespace {

// Dynamic initialisation runs before main, on the thread that runs main.
const std::thread::id gMainThread = std::this_thread::get_id();

// Records live on the heap, so a pointer returned by Find does not move when the vector grows.
// Every use of such a pointer stays inside the lock.
struct TStatusList {
  std::mutex Mutex;
  std::vector<std::unique_ptr<TStatus>> Records;

  // The caller must hold Mutex.
  TStatus* Find(std::thread::id id) {
    for (auto& r : Records)
      if (r->ThreadID == id) return r.get();
    return nullptr;
  }
};

TStatusList& List() {
  static TStatusList list;
  return list;
}

// Whether the main thread's window is open. Main thread only.
bool gWindowOpen = false;

bool EndsWithEllipsis(const std::string& text) {
  // Only a line whose first "..." is its end counts: "Loading... 3 of 5"
  // is a line with a count, not an endless wait.
  size_t p = text.find("...");
  return p != std::string::npos && p + 3 == text.size();
}

// A thread that already has a record gets it reset here, but ProgressStep, Pos and Max keep their
// old values.
void OpenStatus(const std::string& title, const std::string& text, int progressCount, bool canCancel,
                bool unparented) {
  auto& list = List();
  {
    std::lock_guard lock(list.Mutex);
    auto id = std::this_thread::get_id();
    TStatus* r = list.Find(id);
    if (!r) {
      list.Records.push_back(std::make_unique<TStatus>());
      r = list.Records.back().get();
    }
    r->ThreadID = id;
    r->Title = title;
    r->Text = text;
    r->ProgressCount = progressCount;
    r->Cancel = false;
    // A finished worker's record may be met again by a new thread that got
    // the same id.
    r->Finished = false;
  }
  // Only the main thread opens a window, and only when none is open. A second open just updates
  // the record.
  if (!IsMainThread() || gWindowOpen) return;

  TStatusWindowInfo info;
  info.Title = title.empty() ? kApplicationTitle : title;
  info.Text = text;
  // Text "Loading..." gives an endless bar. progressCount 3 gives a visible bar of maximum 300. -1
  // gives a text-only window. 0 gives no bar and no text-only mode.
  info.Marquee = EndsWithEllipsis(text);
  info.BarVisible = !info.Marquee && progressCount > 0;
  info.BarMaximum = progressCount >= 0 ? progressCount * 100 : 0;
  info.TextOnly = !info.Marquee && progressCount < 0;
  info.CanCancel = canCancel;
  info.Unparented = unparented;
  gWindowOpen = true;
  TFront& front = CurrentFront();
  front.StatusOpen(info);
  front.ProcessEvents();
}

}  // namespace

// Example: ProgressCount 4, ProgressStep 2, Pos 1, Max 2 gives (0.5 + 1) / 4 = 0.375. The Finished
// test comes after the first check, so a finished record without steps still gives -1.
float TStatus::Progress() const {
  if (ProgressCount <= 0 || Max == 0) return -1;
  if (Finished) return 1;
  return static_cast<float>((static_cast<double>(Pos) / Max + ProgressStep - 1) / ProgressCount);
}

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }

void StatusShow(const std::string& title, int progressCount, bool canCancel) {
  OpenStatus(title, std::string(), progressCount, canCancel, false);
}

void StatusShowText(const std::string& title, const std::string& text, bool canCancel, bool unparented) {
  OpenStatus(title, text, -1, canCancel, unparented);
}

// The step advances on every thread. On the main thread the events are pumped even when no window
// is open.
void StatusText(const std::string& text) {
  auto& list = List();
  {
    std::lock_guard lock(list.Mutex);
    TStatus* r = list.Find(std::this_thread::get_id());
    if (!r) return;
    ++r->ProgressStep;
    r->Text = text;
  }
  if (!IsMainThread()) return;
  TFront& front = CurrentFront();
  if (gWindowOpen) front.StatusSetText(text);
  front.ProcessEvents();
}

// Setting Pos 0 and Max 1 makes Progress report the start of the new step, (step - 1) / count.
void StatusNextStep() {
  auto& list = List();
  std::lock_guard lock(list.Mutex);
  TStatus* r = list.Find(std::this_thread::get_id());
  if (!r) return;
  ++r->ProgressStep;
  r->Pos = 0;
  r->Max = 1;
}

void StatusProgress(int pos, int max) {
  auto& list = List();
  int step;
  {
    std::lock_guard lock(list.Mutex);
    TStatus* r = list.Find(std::this_thread::get_id());
    if (!r) return;
    r->Pos = pos;
    r->Max = max;
    step = r->ProgressStep;
  }
  // max 0 is skipped to avoid dividing by zero. Example: pos 1, max 4, step 2 gives lround(1.25 *
  // 100) = 125.
  if (!IsMainThread() || !gWindowOpen || max == 0) return;
  TFront& front = CurrentFront();
  front.StatusSetPosition(static_cast<int>(std::lround((static_cast<double>(pos) / max + step - 1) * 100)));
  front.ProcessEvents();
}

void StatusSetSteps(int count) {
  auto& list = List();
  {
    std::lock_guard lock(list.Mutex);
    TStatus* r = list.Find(std::this_thread::get_id());
    if (!r) return;
    r->ProgressCount = count;
    // Step 0 means the first StatusText or StatusNextStep after this makes it step 1.
    r->ProgressStep = 0;
  }
  if (IsMainThread() && gWindowOpen) CurrentFront().StatusSetRange(count * 100);
}

bool StatusCancelled() {
  auto& list = List();
  std::lock_guard lock(list.Mutex);
  TStatus* r = list.Find(std::this_thread::get_id());
  return r && r->Cancel;
}

// A worker's record is kept, so a watcher using StatusOf can still see Finished. The main thread's
// record is erased, which makes StatusCancelled false again.
void StatusHide() {
  auto& list = List();
  auto id = std::this_thread::get_id();
  if (!IsMainThread()) {
    std::lock_guard lock(list.Mutex);
    if (TStatus* r = list.Find(id)) r->Finished = true;
    return;
  }
  {
    std::lock_guard lock(list.Mutex);
    TStatus* r = list.Find(id);
    if (!r) return;
    std::erase_if(list.Records, [&](const auto& p) { return p.get() == r; });
  }
  if (gWindowOpen) {
    gWindowOpen = false;
    CurrentFront().StatusClose();
  }
}

void StatusPressCancel() {
  auto& list = List();
  std::lock_guard lock(list.Mutex);
  // This only affects the main thread's record, and does nothing when that thread has no status.
  if (TStatus* r = list.Find(gMainThread)) r->Cancel = true;
}

// The copy is taken under the lock, so the caller can read it without holding the lock.
std::optional<TStatus> StatusOf(std::thread::id thread) {
  auto& list = List();
  std::lock_guard lock(list.Mutex);
  if (TStatus* r = list.Find(thread)) return *r;
  return std::nullopt;
}

}  // namespace qelm
