#include "ui/parentmodal.h"

#include <QApplication>
#include <QPointer>

namespace qelm {

int ShowParentModal(QDialog& dialog) {
  QPointer<QWidget> owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  // exec() returns when the dialog is done; the guard covers the way out by
  // an exception as well.
  struct TRestore {
    QDialog& Dialog;
    QPointer<QWidget>& Owner;
    ~TRestore() {
      Dialog.hide();
      if (Owner && Owner->isVisible()) {
        Owner->raise();
        Owner->activateWindow();
      }
    }
  } restore{dialog, owner};
  return dialog.exec();
}

QWidget* DialogOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowType() == Qt::Window) return widget;
  return nullptr;
}

}  // namespace qelm
