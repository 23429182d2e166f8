#include "ui/logindialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/localize.h"
#include "ui/qtstr.h"

namespace qelm {

namespace {

QDialogButtonBox* MakeButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
  auto* box = new QDialogButtonBox(dialog);
  ok = box->addButton(QString(), QDialogButtonBox::AcceptRole);
  cancel = box->addButton(QString(), QDialogButtonBox::RejectRole);
  ok->setObjectName(QStringLiteral("OKBtn"));
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  ok->setDefault(true);
  SetTag(ok, 10);
  SetTag(cancel, 11);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

}  // namespace

TLoginDialog::TLoginDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LoginDialog"));
  GroupBox1 = new QGroupBox(this);
  Label1 = new QLabel(GroupBox1);
  SetTag(Label1, 97);
  LoginEd = new QLineEdit(GroupBox1);
  LoginEd->setObjectName(QStringLiteral("LoginEd"));
  LoginEd->setMaxLength(40);
  Label1->setBuddy(LoginEd);
  Label2 = new QLabel(GroupBox1);
  SetTag(Label2, 91);
  PasswordEd = new QLineEdit(GroupBox1);
  PasswordEd->setObjectName(QStringLiteral("PasswordEd"));
  PasswordEd->setMaxLength(40);
  PasswordEd->setEchoMode(QLineEdit::Password);
  Label2->setBuddy(PasswordEd);
  RemembCB = new QCheckBox(GroupBox1);
  SetTag(RemembCB, 94);

  auto* grid = new QGridLayout(GroupBox1);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(LoginEd, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(PasswordEd, 1, 1);
  grid->addWidget(RemembCB, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1);
  layout->addWidget(MakeButtons(this, OKBtn, CancelBtn));

  connect(LoginEd, &QLineEdit::textChanged, this, &TLoginDialog::UpdateOK);
  connect(PasswordEd, &QLineEdit::textChanged, this, &TLoginDialog::UpdateOK);
  LocalizeForm(this);
  UpdateOK();
}

void TLoginDialog::UpdateOK() { OKBtn->setEnabled(!LoginEd->text().isEmpty() && !PasswordEd->text().isEmpty()); }

TPasswordDialog::TPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PasswordDialog"));
  SetTag(this, 90);
  Label2 = new QLabel(this);
  Label2->setWordWrap(true);
  Label2->setTextFormat(Qt::PlainText);
  Label2->hide();
  Label1 = new QLabel(this);
  SetTag(Label1, 91);
  PasswordEd = new QLineEdit(this);
  PasswordEd->setObjectName(QStringLiteral("PasswordEd"));
  PasswordEd->setMaxLength(100);
  PasswordEd->setEchoMode(QLineEdit::Password);
  Label1->setBuddy(PasswordEd);
  auto* row = new QHBoxLayout;
  row->addWidget(Label1);
  row->addWidget(PasswordEd, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label2);
  layout->addLayout(row);
  layout->addWidget(MakeButtons(this, OKBtn, CancelBtn));
  connect(PasswordEd, &QLineEdit::textChanged, this, [this] { OKBtn->setEnabled(!PasswordEd->text().isEmpty()); });
  LocalizeForm(this);
  OKBtn->setEnabled(false);
  setMinimumWidth(320);
}

bool ShowLoginDialog(QWidget* parent, const QString& caption, const QString& groupCaption, std::string& login,
                     bool& remember, std::string& password) {
  TLoginDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.GroupBox1->setTitle(groupCaption);
  dialog.LoginEd->setText(QStr(login));
  dialog.PasswordEd->setText(QStr(password));
  dialog.RemembCB->setChecked(!password.empty());
  if (dialog.exec() != QDialog::Accepted) return false;
  login = StdStr(dialog.LoginEd->text());
  password = StdStr(dialog.PasswordEd->text());
  remember = dialog.RemembCB->isChecked();
  return true;
}

bool ShowDatabasePasswordDialog(QWidget* parent, std::string& password, const QString& fileName) {
  TPasswordDialog dialog(parent);
  if (!fileName.isEmpty()) dialog.setWindowTitle(fileName);
  dialog.PasswordEd->setText(QStr(password));
  dialog.OKBtn->setEnabled(!password.empty());
  if (dialog.exec() != QDialog::Accepted) return false;
  password = StdStr(dialog.PasswordEd->text());
  return true;
}

}  // namespace qelm
