/*
 * Builds the two credential dialogs and the functions that run them modally. AskLogin fills
 * TLoginDialog from the caller's login and password and, on OK, writes back the login, the
 * password and the remember flag. AskPassword first tries a remembered password for a nonzero id
 * and shows TPasswordDialog only when none is taken. The dialog's remember box and duration list
 * appear only for such an id, and on OK a ticked box stores the password with the chosen duration
 * index. AskDatabasePassword passes id 0, so it never looks up or stores a password.
 */
#include "ui/logindialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/datetime.h"
#include "env/passwords.h"
#include "ui/dialogparts.h"
#include "ui/localize.h"
#include "ui/parentmodal.h"
#include "ui/qtstr.h"

namespace qelm {

TLoginDialog::TLoginDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LoginDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  GroupBox1 = new QGroupBox(this);
  Label1 = new QLabel(GroupBox1);
  SetTag(Label1, 97);
  LoginEd = new QLineEdit(GroupBox1);
  LoginEd->setObjectName(QStringLiteral("LoginEd"));
  LoginEd->setMaxLength(kLoginDialogLimit);
  // The buddy keeps the label's mnemonic after LocalizeForm, and the mnemonic moves focus to the
  // edit.
  Label1->setBuddy(LoginEd);
  Label2 = new QLabel(GroupBox1);
  SetTag(Label2, 91);
  PasswordEd = new QLineEdit(GroupBox1);
  PasswordEd->setObjectName(QStringLiteral("PasswordEd"));
  PasswordEd->setMaxLength(kLoginDialogLimit);
  PasswordEd->setEchoMode(QLineEdit::Password);
  Label2->setBuddy(PasswordEd);
  RemembCB = new QCheckBox(GroupBox1);
  RemembCB->setObjectName(QStringLiteral("RemembCB"));
  SetTag(RemembCB, 94);

  auto* grid = new QGridLayout(GroupBox1);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(LoginEd, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(PasswordEd, 1, 1);
  grid->addWidget(RemembCB, 2, 1);
  // A minimum of about 28 average characters keeps the edit column wide under the fixed-size
  // layout.
  grid->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 28);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addWidget(MakeOKCancel(this, OKBtn, CancelBtn));
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(LoginEd, &QLineEdit::textChanged, this, &TLoginDialog::UpdateOK);
  connect(PasswordEd, &QLineEdit::textChanged, this, &TLoginDialog::UpdateOK);
  LocalizeForm(this);
  // Sets the initial OK state, because no textChanged signal has fired yet for the empty edits.
  UpdateOK();
}

// OK needs both a login and a password; if either is empty, OK is disabled.
void TLoginDialog::UpdateOK() { OKBtn->setEnabled(!LoginEd->text().isEmpty() && !PasswordEd->text().isEmpty()); }

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  SetTag(this, 90);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setWordWrap(true);
  Label2->setTextFormat(Qt::PlainText);
  Label2->hide();
  Label1 = new QLabel(this);
  SetTag(Label1, 91);
  PasswordEd = new QLineEdit(this);
  PasswordEd->setObjectName(QStringLiteral("PasswordEd"));
  PasswordEd->setMaxLength(kPasswordDialogLimit);
  PasswordEd->setEchoMode(QLineEdit::Password);
  Label1->setBuddy(PasswordEd);
  RemembCB = new QCheckBox(this);
  RemembCB->setObjectName(QStringLiteral("RemembCB"));
  SetTag(RemembCB, 88);
  RemTimeCB = new QComboBox(this);
  RemTimeCB->setObjectName(QStringLiteral("RemTimeCB"));
  SetTag(RemTimeCB, 89);
  // Hidden by default; AskPassword shows them only when it has an id to remember the password
  // under.
  RemembCB->hide();
  RemTimeCB->hide();

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(PasswordEd, 0, 1);
  auto* remember = new QHBoxLayout;
  remember->addWidget(RemembCB);
  remember->addWidget(RemTimeCB);
  remember->addStretch();
  grid->addLayout(remember, 1, 1);
  grid->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 30);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label2);
  layout->addLayout(grid);
  layout->addWidget(MakeOKCancel(this, OKBtn, CancelBtn));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // OK is enabled only while the password edit is not empty.
  connect(PasswordEd, &QLineEdit::textChanged, this, [this] { OKBtn->setEnabled(!PasswordEd->text().isEmpty()); });
  // The duration means nothing unless the password is remembered.
  connect(RemembCB, &QCheckBox::toggled, RemTimeCB, &QWidget::setEnabled);
  LocalizeForm(this);
  // The box is just before the list in the tab order, and ticking it is the
  // natural next step after typing.
  setTabOrder(PasswordEd, RemembCB);
  setTabOrder(RemembCB, RemTimeCB);
  // Starts disabled to match the unticked box, and the toggled connection keeps the two in step
  // afterwards.
  RemTimeCB->setEnabled(false);
  OKBtn->setEnabled(false);
}

void TPasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Raised and activated on show so that the prompt comes to the front and takes keyboard focus.
  raise();
  activateWindow();
}

bool AskLogin(QWidget* owner, const QString& caption, const QString& groupCaption, std::string& login,
              bool& remember, std::string& password) {
  TLoginDialog dialog(owner);
  dialog.setWindowTitle(caption);
  dialog.GroupBox1->setTitle(groupCaption);
  SetTextKeepingWhole(dialog.LoginEd, QStr(login), kLoginDialogLimit);
  SetTextKeepingWhole(dialog.PasswordEd, QStr(password), kLoginDialogLimit);
  // The remember box starts ticked whenever a password was passed in.
  dialog.RemembCB->setChecked(!password.empty());
  // When the login is already known, the cursor goes straight to the password.
  if (!login.empty()) dialog.PasswordEd->setFocus();
  if (ShowParentModal(dialog) != QDialog::Accepted) return false;
  login = StdStr(dialog.LoginEd->text());
  password = StdStr(dialog.PasswordEd->text());
  remember = dialog.RemembCB->isChecked();
  return true;
}

bool AskPassword(QWidget* owner, const QString& text, std::string& password, int64_t id, const QString& caption) {
  // A remembered password for this id is returned without showing the dialog; an id of 0 never
  // checks.
  if (id != 0 && TakeRememberedPassword(id, Now(), password)) return true;
  TPasswordDialog dialog(owner);
  if (!caption.isEmpty()) dialog.setWindowTitle(caption);
  dialog.Label2->setText(text);
  dialog.Label2->setVisible(!text.isEmpty());
  SetTextKeepingWhole(dialog.PasswordEd, QStr(password), kPasswordDialogLimit);
  // Set after the fill so that OK starts enabled only when a password was passed in.
  dialog.OKBtn->setEnabled(!password.empty());
  if (id != 0) {
    dialog.RemembCB->show();
    dialog.RemTimeCB->show();
    const TPassword* earlier = FindRememberedPassword(id);
    int index = earlier ? earlier->RemembIndex : 0;
    // The earlier duration index is reused only if it fits the list; otherwise the first entry is
    // chosen.
    dialog.RemTimeCB->setCurrentIndex(index >= 0 && index < dialog.RemTimeCB->count() ? index : 0);
  }
  if (ShowParentModal(dialog) != QDialog::Accepted) return false;
  password = StdStr(dialog.PasswordEd->text());
  // The password is remembered only for a nonzero id with the box ticked, using the current time
  // as the start.
  if (id != 0 && dialog.RemembCB->isChecked()) RememberPassword(id, password, dialog.RemTimeCB->currentIndex(), Now());
  return true;
}

bool AskDatabasePassword(QWidget* owner, std::string& password, const QString& fileName) {
  return AskPassword(owner, QString(), password, 0, fileName);
}

}  // namespace qelm
