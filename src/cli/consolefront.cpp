/*
 * Serves the commands' progress, questions and password prompts on the console when no window is
 * shown. The status calls keep the text, range and position in members, and Draw turns them into
 * one redrawn line when the error stream is a terminal. That line is throttled, and its percentage
 * comes first from the calling thread's status record. Questions are answered from
 * TConsoleOptions::Answer or read from FIn. The sign-in and database passwords are taken from the
 * environment once each, then typed without echo. A SIGINT handler only sets gInterrupted, which
 * ProcessEvents turns into a Cancel press, and FPromptCancelled remembers whether a prompt ended
 * with Cancel.
 */
#include "cli/consolefront.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "env/params.h"
#include "env/status.h"
#include "base/textutil.h"
#include "base/errors.h"

namespace qelm {
namespace {

// Set by the signal handler and never reset, so once Ctrl+C has been pressed, every later
// ProcessEvents call presses Cancel again.
std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first count characters (not bytes) of a UTF-8 text.
std::string Head(const std::string& text, size_t count) {
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For "héllo" and count 2 the
  // cut falls before the first 'l', giving "hé...". A text of count characters or fewer is
  // returned whole.
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i) + "...";
      ++chars;
    }
  }
  return text;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "m:ss" of a time in milliseconds.
std::string Elapsed(long long ms) {
  // Minutes are not wrapped into hours: 125000 ms gives "2:05", and 3725000 ms gives "62:05".
  long long seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// A Terminal option of 0 or 1 overrides the isatty test of the error stream, which chooses between
// the redrawn line and one line per text.
TConsoleFront::TConsoleFront(TConsoleOptions options, std::FILE* in, std::FILE* err)
    : FOptions(std::move(options)),
      FIn(in),
      FErr(err),
      FErrIsTerminal(FOptions.Terminal >= 0 ? FOptions.Terminal == 1 : isatty(fileno(err)) == 1) {}

TConsoleFront::~TConsoleFront() { ClearLine(); }

void TConsoleFront::InstallInterruptHandler() {
  struct sigaction action = {};
  // The handler only stores the flag; the cancel itself happens when the running operation next
  // calls ProcessEvents.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second Ctrl+C ends the program
  sigaction(SIGINT, &action, nullptr);
}

bool TConsoleFront::Interrupted() { return gInterrupted.load(); }

bool TConsoleFront::Interactive() const {
  if (FOptions.Interactive >= 0) return FOptions.Interactive == 1;
  return isatty(fileno(FIn)) == 1;
}

void TConsoleFront::StatusOpen(const TStatusWindowInfo& info) {
  FOpen = true;
  // A status without its own text shows the title on a terminal. When the error stream is not a
  // terminal, only a real text is printed as a line.
  FText = info.Text.empty() ? info.Title : info.Text;
  FMaximum = info.BarVisible ? info.BarMaximum : 0;
  FPosition = 0;
  NewBar(true);
  if (FOptions.Quiet) return;
  if (FErrIsTerminal) Draw(true);
  else if (!info.Text.empty()) std::fprintf(FErr, "%s\n", info.Text.c_str());
}

void TConsoleFront::StatusSetText(const std::string& text) {
  // Setting the same text again keeps the bar and the spinner's elapsed time.
  if (text == FText) return;
  FText = text;
  NewBar(true);
  if (FOptions.Quiet) return;
  if (FErrIsTerminal) Draw(true);
  else if (!text.empty()) std::fprintf(FErr, "%s\n", text.c_str());
}

void TConsoleFront::StatusSetRange(int maximum) {
  FMaximum = maximum;
  FPosition = 0;
  NewBar(false);
  Draw(false);
}

void TConsoleFront::StatusSetPosition(int position) {
  FPosition = position;
  Draw(false);
}

void TConsoleFront::StatusClose() {
  ClearLine();
  FOpen = false;
}

void TConsoleFront::ProcessEvents() {
  if (gInterrupted.load()) StatusPressCancel();
  Draw(false);
}

void TConsoleFront::NewBar(bool newText) {
  FShownPercent = -1;
  if (newText) FTextSince = NowMs();
}

int TConsoleFront::BarPercent() const {
  // The status record knows the step; the positions the front is given do
  // not say whether they still belong to the range it was given (a new
  // text starts the next step of an old range, which is already full).
  if (std::optional<TStatus> s = StatusOf(std::this_thread::get_id())) {
    // Without a usable step the status record gives no bar: no steps, a step outside 1..count, or
    // no range. In that case the front's own range is not used either.
    if (s->ProgressCount <= 0 || s->ProgressStep < 1 || s->ProgressStep > s->ProgressCount || s->Max <= 0)
      return -1;
    double within = static_cast<double>(std::clamp(s->Pos, 0, s->Max)) / s->Max;
    // The steps share the bar evenly. At step 3 of 4, with Pos 50 of Max 200, within is 0.25 and
    // done is (0.25 + 2) / 4 = 0.5625, shown as 56%.
    double done = (within + s->ProgressStep - 1) / s->ProgressCount;
    // Rounded down: 100% means done, not nearly done.
    return static_cast<int>(std::floor(done * 100 + 1e-9));
  }
  if (FMaximum <= 0) return -1;
  // Used only when this thread has no status record. For example, 3 of 7 gives 300 / 7 = 42,
  // computed in long long so that the position times 100 cannot overflow int.
  return static_cast<int>(static_cast<long long>(std::clamp(FPosition, 0, FMaximum)) * 100 / FMaximum);
}

void TConsoleFront::Draw(bool force) {
  if (!FOpen || !FErrIsTerminal || FOptions.Quiet) return;
  long long now = NowMs();
  int percent = BarPercent();
  bool filled = false;
  if (percent >= 0) {
    // A bar never goes back, and a bar that shows no more than it did is
    // not drawn again: a full one is drawn once, the moment it fills.
    percent = std::max(percent, FShownPercent);
    if (percent == FShownPercent && FLineDrawn && !force) return;
    filled = percent == 100;
  }
  // A terminal redrawn after every item would spend more time drawing than
  // the operation spends working.
  if (!force && !filled && now - FLastDraw < 100) return;
  FLastDraw = now;
  std::string line = Head(FText, 50);
  if (percent >= 0) {
    constexpr int kWidth = 24;
    // At 56% the bar gets 56 * 24 / 100 = 13 '#' and 11 spaces.
    int full = percent * kWidth / 100;
    line += " [" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(kWidth - full), ' ') +
            "] " + std::to_string(percent) + "%";
    FShownPercent = percent;
  } else {
    static const char kSpin[] = "|/-\\";
    // Without a percentage, the spinner turns one step per draw and the time since the text
    // appeared is shown as m:ss.
    line += std::string(" ") + kSpin[FSpinner++ % 4] + " " + Elapsed(now - FTextSince);
  }
  std::fprintf(FErr, "\r\033[K%s", line.c_str());
  std::fflush(FErr);
  FLineDrawn = true;
}

void TConsoleFront::ClearLine() {
  if (!FLineDrawn) return;
  std::fprintf(FErr, "\r\033[K");
  std::fflush(FErr);
  FLineDrawn = false;
}

bool TConsoleFront::ReadLine(std::string& line, bool secret) {
  line.clear();
  int fd = fileno(FIn);
  termios saved{};
  // Echo is hidden only for secrets read from a terminal whose settings could be read.
  bool hide = secret && isatty(fd) == 1 && tcgetattr(fd, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool got = false;
  for (int c; (c = std::fgetc(FIn)) != EOF;) {
    // Every character read counts, the newline included. So an empty line returns true with an
    // empty text, and only an end of input before anything returns false.
    got = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (hide) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', FErr);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return got;
}

int TConsoleFront::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  ClearLine();
  unsigned buttons = flags & kMbButtonMask;
  std::string title = caption.empty() ? kApplicationTitle : caption;
  if (buttons == kMbOK) {
    std::fprintf(FErr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(FErr);
    return kIdOK;
  }
  const bool okCancel = buttons == kMbOKCancel;
  const bool hasCancel = okCancel || buttons == kMbYesNoCancel;
  const int positive = okCancel ? kIdOK : kIdYes;
  const int negative = okCancel ? kIdCancel : kIdNo;

  if (FOptions.Answer != TAnswer::Ask) {
    // The same question again and again means the answer does not help
    // (a retry that keeps failing); after three the run gives up.
    FRepeats = text == FLastQuestion ? FRepeats + 1 : 1;
    FLastQuestion = text;
    int answer = FOptions.Answer == TAnswer::Yes ? positive : negative;
    // With --no on an OK/Cancel question, the negative answer is Cancel, which marks the prompt as
    // cancelled. The override below leaves this mark unchanged.
    FPromptCancelled = answer == kIdCancel;
    // Giving up on a retry that keeps failing is a failure, not a cancel.
    if (FRepeats > 3) answer = hasCancel ? kIdCancel : kIdNo;
    std::fprintf(FErr, "%s: %s\n-> %s\n", title.c_str(), text.c_str(),
                 answer == kIdOK ? "OK" : answer == kIdYes ? "yes" : answer == kIdNo ? "no" : "cancel");
    std::fflush(FErr);
    return answer;
  }
  if (!Interactive()) throw EQELMError(text + "\n" + FOptions.AnswerHint);

  const char* choices = okCancel ? "[o]k/[c]ancel" : hasCancel ? "[y]es/[n]o/[c]ancel" : "[y]es/[n]o";
  for (;;) {
    std::fprintf(FErr, "%s: %s\n%s? ", title.c_str(), text.c_str(), choices);
    std::fflush(FErr);
    std::string line;
    if (!ReadLine(line, false)) {
      FPromptCancelled = hasCancel;
      return hasCancel ? kIdCancel : negative;
    }
    std::string a = Lower(Trim(line));
    // On an OK/Cancel question, "y" and "yes" also mean OK, and "n" and "no" mean Cancel. Any
    // other answer asks again, including "c" on a Yes/No question.
    if (a == "y" || a == "yes" || (okCancel && (a == "o" || a == "ok"))) return positive;
    if ((!okCancel && (a == "n" || a == "no"))) return negative;
    if (hasCancel && (a == "c" || a == "cancel" || (okCancel && (a == "n" || a == "no")))) {
      FPromptCancelled = true;
      return kIdCancel;
    }
  }
}

bool TConsoleFront::AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login,
                             bool& remember, std::string& password) {
  ClearLine();
  std::string fromEnv = Env("QELM_PASSWORD");
  // QELM_PASSWORD is used once per front, and only when a user name is already known. A second
  // request then goes to the prompt, or, without a terminal, to the error naming QELM_PASSWORD.
  if (!fromEnv.empty() && !FServerPasswordUsed && !login.empty()) {
    FServerPasswordUsed = true;
    password = fromEnv;
    remember = false;
    return true;
  }
  if (!Interactive()) {
    if (FServerPasswordUsed) throw EQELMError("The server did not accept the user name and the password in QELM_PASSWORD.");
    throw EQELMError(login.empty() ? "Signing in to the server needs a user name (--user) and a password "
                                     "(QELM_PASSWORD or typed on a terminal)."
                                   : "Signing in to the server as " + login +
                                         " needs a password: set QELM_PASSWORD or run on a terminal.");
  }
  std::string heading = !groupCaption.empty() ? groupCaption : caption;
  if (!heading.empty()) std::fprintf(FErr, "%s\n", heading.c_str());
  std::string name = login;
  std::fprintf(FErr, login.empty() ? "User name: " : "User name [%s]: ", login.c_str());
  std::fflush(FErr);
  // Nothing typed is the Cancel button of the prompt.
  FPromptCancelled = true;
  std::string line;
  if (!ReadLine(line, false)) return false;
  // A blank answer keeps the given login. Every early false return leaves FPromptCancelled set, so
  // a sign-in left empty counts as cancelled, not failed.
  if (!Trim(line).empty()) name = Trim(line);
  if (name.empty()) return false;
  std::fprintf(FErr, "Password: ");
  std::fflush(FErr);
  std::string secret;
  if (!ReadLine(secret, true) || secret.empty()) return false;
  FPromptCancelled = false;
  login = name;
  password = secret;
  remember = false;
  return true;
}

bool TConsoleFront::AskDatabasePassword(std::string& password, const std::string& fileName) {
  ClearLine();
  std::string fromEnv = Env("QELM_DB_PASSWORD");
  // operator[] adds a false entry for a new file, so the environment password is tried once per
  // file name.
  bool& used = FDatabasePasswordUsed[fileName];
  if (!fromEnv.empty() && !used) {
    used = true;
    password = fromEnv;
    return true;
  }
  if (!Interactive()) {
    if (used) throw EQELMError("The password in QELM_DB_PASSWORD does not open " + fileName + ".");
    throw EQELMError("The database " + fileName +
                     " is protected by a password: set QELM_DB_PASSWORD or run on a terminal.");
  }
  std::fprintf(FErr, "Password of %s: ", fileName.c_str());
  std::fflush(FErr);
  std::string secret;
  if (!ReadLine(secret, true) || secret.empty()) {
    FPromptCancelled = true;  // nothing typed is the Cancel button
    return false;
  }
  password = secret;
  return true;
}

bool TConsoleFront::ShellOpen(const std::string& document) {
  ClearLine();
  // Nothing is opened: the document is printed as a line and the call reports success.
  std::fprintf(FErr, "%s\n", document.c_str());
  return true;
}

}  // namespace qelm
