/*
 * Keeps the installed front in an atomic pointer and routes message boxes, sign-in prompts and
 * document opening to it, using a silent front when none is installed. The public prompt functions
 * throw EQELMError on any thread but the main one before the front is reached. ShellOpen lets
 * through only http, https and mailto texts and existing absolute local paths. TScopedFront saves
 * the pointer it replaces and restores it when destroyed, so nested scopes must end in reverse
 * order.
 */
#include "env/front.h"

#include <atomic>
#include <filesystem>

#include "env/status.h"
#include "base/errors.h"

namespace qelm {
namespace {

std::atomic<TFront*> gFront{nullptr};

// Used until a front is installed (a library caller, a test that installs
// none): shows nothing, and a question that would need somebody to answer
// is refused with its own text, so nothing goes ahead unconfirmed.
class TSilentFront : public TFront {
 public:
  void StatusOpen(const TStatusWindowInfo&) override {}
  void StatusSetText(const std::string&) override {}
  void StatusSetRange(int) override {}
  void StatusSetPosition(int) override {}
  void StatusClose() override {}
  void ProcessEvents() override {}
  int MessageBox(const std::string& text, const std::string&, unsigned flags) override {
    // Only a box whose button set is plain OK gets an answer: for example, kMbYesNo |
    // kMbIconQuestion masks to 0x04, which is not kMbOK, so that call throws with its text.
    if ((flags & kMbButtonMask) == kMbOK) return kIdOK;
    throw EQELMError(text);
  }
  bool AskLogin(const std::string&, const std::string&, std::string&, bool&, std::string&) override { return false; }
  bool AskDatabasePassword(std::string&, const std::string&) override { return false; }
  bool ShellOpen(const std::string&) override { return false; }
};

TFront& DefaultFront() {
  static TSilentFront front;
  return front;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

void SetFront(TFront* front) { gFront.store(front); }

TFront& CurrentFront() {
  TFront* front = gFront.load();
  return front ? *front : DefaultFront();
}

// The previous pointer may be nullptr, and restoring it then brings back the default front.
TScopedFront::TScopedFront(TFront& front) : FPrevious(gFront.load()) { SetFront(&front); }
TScopedFront::~TScopedFront() { SetFront(FPrevious); }

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (!IsMainThread()) throw EQELMError(text);
  return CurrentFront().MessageBox(text, caption, flags);
}

bool AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login, bool& remember,
              std::string& password) {
  if (!IsMainThread()) throw EQELMError("A server sign-in can only be asked for by the main thread.");
  return CurrentFront().AskLogin(caption, groupCaption, login, remember, password);
}

bool AskDatabasePassword(std::string& password, const std::string& fileName) {
  if (!IsMainThread()) throw EQELMError("The password of " + fileName + " can only be asked for by the main thread.");
  return CurrentFront().AskDatabasePassword(password, fileName);
}

bool ShellOpen(const std::string& document) {
  if (document.empty()) return false;
  bool allowed = StartsWithNoCase(document, "http://") || StartsWithNoCase(document, "https://") ||
                 StartsWithNoCase(document, "mailto:");
  if (!allowed) {
    std::string path = StartsWithNoCase(document, "file://") ? document.substr(7) : document;
    std::error_code ec;
    allowed = std::filesystem::path(path).is_absolute() && std::filesystem::exists(path, ec);
  }
  if (!allowed) return false;
  return CurrentFront().ShellOpen(document);
}

}  // namespace qelm
