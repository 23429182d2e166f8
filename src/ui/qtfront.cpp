/*
 * Implements the front interface on Qt widgets. StatusOpen creates the progress window and
 * remembers the window that was active; the StatusSet calls forward to it and do nothing while
 * none is open, and StatusClose destroys it and reactivates that window. MessageBox turns the flag
 * bits into a QMessageBox shown modally over DialogOwner and maps the button pressed back to an
 * id; the sign-in prompts and ShellOpen hand off to logindialogs and QDesktopServices.
 */
#include "ui/qtfront.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "env/params.h"
#include "ui/logindialogs.h"
#include "ui/parentmodal.h"
#include "ui/qtstr.h"
#include "ui/statusform.h"

namespace qelm {

TQtFront::TQtFront() = default;
TQtFront::~TQtFront() = default;

void TQtFront::StatusOpen(const TStatusWindowInfo& info) {
  FActiveBefore = QApplication::activeWindow();
  // A second StatusOpen replaces and destroys the open form. With Unparented the form gets no
  // parent window.
  FStatusForm = std::make_unique<TStatusForm>(info.Unparented ? nullptr : FActiveBefore.data(), info);
  FStatusForm->show();
}

void TQtFront::StatusSetText(const std::string& text) {
  if (FStatusForm) FStatusForm->SetText(QStr(text));
}

void TQtFront::StatusSetRange(int maximum) {
  if (FStatusForm) FStatusForm->SetRange(maximum);
}

void TQtFront::StatusSetPosition(int position) {
  if (FStatusForm) FStatusForm->SetPosition(position);
}

void TQtFront::StatusClose() {
  FStatusForm.reset();
  // FActiveBefore is a QPointer, so a window destroyed meanwhile reads as null and is skipped.
  if (FActiveBefore) FActiveBefore->activateWindow();
  FActiveBefore.clear();
}

void TQtFront::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int TQtFront::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox box(DialogOwner());
  box.setWindowTitle(QStr(caption.empty() ? std::string(kApplicationTitle) : caption));
  box.setText(QStr(text));
  // Plain text: the message is shown literally and never parsed as markup.
  box.setTextFormat(Qt::PlainText);
  switch (flags & kMbIconMask) {
    case kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (flags & kMbButtonMask) {
    case kMbOKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case kMbYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (ShowParentModal(box)) {
    case QMessageBox::Ok: return kIdOK;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    // Esc or the close button counts as No for Yes/No and as OK for OK alone; in every other case
    // it gives Cancel, which a Cancel button gives as well.
    default: return (flags & kMbButtonMask) == kMbYesNo ? kIdNo : (flags & kMbButtonMask) == kMbOK ? kIdOK : kIdCancel;
  }
}

bool TQtFront::AskLogin(const std::string& caption, const std::string& groupCaption, std::string& login,
                        bool& remember, std::string& password) {
  return qelm::AskLogin(DialogOwner(), QStr(caption), QStr(groupCaption), login, remember, password);
}

bool TQtFront::AskDatabasePassword(std::string& password, const std::string& fileName) {
  return qelm::AskDatabasePassword(DialogOwner(), password, QStr(fileName));
}

bool TQtFront::ShellOpen(const std::string& document) {
  // fromUserInput turns a local path into a file URL and a bare host name into a web URL.
  return QDesktopServices::openUrl(QUrl::fromUserInput(QStr(document)));
}

}  // namespace qelm
