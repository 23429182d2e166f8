#pragma once
// The sign-in dialogs the database layer asks through TQtFront:
// TLoginDialog (a server user name and password) and TPasswordDialog (the
// content password of a database).
#include <QDialog>
#include <string>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qelm {

class TLoginDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TLoginDialog(QWidget* parent = nullptr);

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLineEdit* LoginEd;
  QLabel* Label2;
  QLineEdit* PasswordEd;
  QCheckBox* RemembCB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  void UpdateOK();
};

class TPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPasswordDialog(QWidget* parent = nullptr);

  QLabel* Label2;  // the explanation, hidden when empty
  QLabel* Label1;
  QLineEdit* PasswordEd;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows the login dialog: caption, the group's caption, the name and
// password to start with (remember checked when a password is given). On OK
// sets login, password and remember and returns true; otherwise changes
// nothing.
bool ShowLoginDialog(QWidget* parent, const QString& caption, const QString& groupCaption, std::string& login,
                     bool& remember, std::string& password);
// Shows the password dialog captioned with fileName. On OK sets password.
bool ShowDatabasePasswordDialog(QWidget* parent, std::string& password, const QString& fileName);

}  // namespace qelm
