#pragma once
// TStatusForm: the progress window of the progress procedures (status.h),
// shown by TQtFront. Modal over every other window of the program while it
// is open; its Cancel button (and, when Cancel is allowed, its close
// command) only sets the Cancel flag of the main thread's status; the
// window closes when the operation calls StatusHide.
#include <QDialog>

#include "env/front.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qelm {

class TStatusForm : public QDialog {
  Q_OBJECT

 public:
  TStatusForm(QWidget* parent, const TStatusWindowInfo& info);

  void SetText(const QString& text);
  // Shows the bar (ending an endless one) at 0 of maximum.
  void SetRange(int maximum);
  void SetPosition(int position);
  bool CanCancel() const { return FCanCancel; }

  QLabel* StatusLab;
  QProgressBar* ProgressBar1;
  QPushButton* CancelBtn;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  bool FCanCancel;
};

}  // namespace qelm
