#include "ui/statusform.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "env/status.h"
#include "ui/localize.h"
#include "ui/qtstr.h"

namespace qelm {

TStatusForm::TStatusForm(QWidget* parent, const TStatusWindowInfo& info)
    : QDialog(parent), FCanCancel(info.CanCancel) {
  setObjectName(QStringLiteral("StatusForm"));
  StatusLab = new QLabel(this);
  StatusLab->setObjectName(QStringLiteral("StatusLab"));
  StatusLab->setWordWrap(true);
  // Status lines carry item names; they are never markup.
  StatusLab->setTextFormat(Qt::PlainText);
  StatusLab->setMinimumWidth(233);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedHeight(16);
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetTag(CancelBtn, 11);
  connect(CancelBtn, &QPushButton::clicked, this, [] { StatusPressCancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(StatusLab);
  layout->addWidget(ProgressBar1);
  layout->addLayout(buttons);

  LocalizeForm(this);
  setWindowTitle(QStr(info.Title));
  StatusLab->setText(QStr(info.Text));

  if (info.Marquee) {
    ProgressBar1->setRange(0, 0);
  } else {
    ProgressBar1->setRange(0, info.BarMaximum > 0 ? info.BarMaximum : 100);
    ProgressBar1->setValue(0);
    // A window that will get steps keeps the bar's room; one without any
    // bar shrinks to the line and the button.
    QSizePolicy policy = ProgressBar1->sizePolicy();
    policy.setRetainSizeWhenHidden(!info.TextOnly);
    ProgressBar1->setSizePolicy(policy);
    ProgressBar1->setVisible(info.BarVisible);
  }
  if (!info.CanCancel) {
    CancelBtn->hide();
    setWindowFlag(Qt::WindowCloseButtonHint, false);
  }
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Modal towards every other window of the program, without a nested
  // event loop: the operation runs on and pumps events while it reports.
  setWindowModality(Qt::ApplicationModal);
  setMinimumWidth(257);
  adjustSize();
}

void TStatusForm::SetText(const QString& text) { StatusLab->setText(text); }

void TStatusForm::SetRange(int maximum) {
  ProgressBar1->setRange(0, maximum > 0 ? maximum : 1);
  ProgressBar1->setValue(0);
  ProgressBar1->show();
}

void TStatusForm::SetPosition(int position) {
  if (ProgressBar1->maximum() == 0) return;  // endless bar
  ProgressBar1->setValue(qBound(ProgressBar1->minimum(), position, ProgressBar1->maximum()));
}

void TStatusForm::closeEvent(QCloseEvent* event) {
  // The window belongs to the running operation: closing it asks the
  // operation to stop, and it goes away when the operation has stopped.
  event->ignore();
  if (FCanCancel) StatusPressCancel();
}

void TStatusForm::reject() {
  if (FCanCancel) StatusPressCancel();
}

void TStatusForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  activateWindow();
}

}  // namespace qelm
