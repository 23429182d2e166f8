#pragma once
// The credential prompts: TLoginDialog (a server user name and password)
// and TPasswordDialog (the content password of a database, or the password
// of a protected item, which the user may have remembered for a while).
// Both are modal towards their owner only (parentmodal.h); a stored login
// or password longer than a box's typing limit is shown and returned whole.
#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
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
  QCheckBox* RemembCB;  // "remember the password for", with RemTimeCB
  QComboBox* RemTimeCB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Typing limits of the boxes.
inline constexpr int kLoginDialogLimit = 40;
inline constexpr int kPasswordDialogLimit = 100;

// The login prompt: caption, the group's caption, the name and password to
// start with (remember checked when a password is given). On OK sets login,
// password and remember and returns true; otherwise changes nothing.
bool AskLogin(QWidget* owner, const QString& caption, const QString& groupCaption, std::string& login,
              bool& remember, std::string& password);

// The password prompt. With id not 0, a password remembered for id that has
// not expired is taken without asking; otherwise the prompt offers to
// remember the answer (for the duration chosen, preselected from an earlier,
// perhaps expired, choice for id). With id 0 nothing is remembered. text
// explains (may be empty); caption replaces the window title when given.
// On OK sets password and returns true; otherwise changes nothing.
bool AskPassword(QWidget* owner, const QString& text, std::string& password, int64_t id, const QString& caption);

// The content password of a database: AskPassword with no text, id 0 and the
// file name as caption.
bool AskDatabasePassword(QWidget* owner, std::string& password, const QString& fileName);

}  // namespace qelm
