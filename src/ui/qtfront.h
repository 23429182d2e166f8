#pragma once
// TQtFront: the front of the window mode. The progress window is a
// TStatusForm; messages are message boxes; the sign-in prompts are the
// dialogs of logindialogs.h. Needs a QApplication; main thread only.
#include <QPointer>
#include <memory>

#include "env/front.h"

class QWidget;

namespace qelm {

class TStatusForm;

class TQtFront : public TFront {
 public:
  TQtFront();
  ~TQtFront() override;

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

  // The open progress window, or nullptr.
  TStatusForm* StatusForm() const { return FStatusForm.get(); }

 private:
  std::unique_ptr<TStatusForm> FStatusForm;
  // The window that was active when the progress window opened; active
  // again when it closes, if it still exists.
  QPointer<QWidget> FActiveBefore;
};

}  // namespace qelm
