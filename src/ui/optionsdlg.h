#pragma once
// The two option dialogs. Both edit the settings globals (env/params.h)
// directly: Execute loads the controls from them, shows the dialog modally
// over its owner and, on OK only, writes the controls back; Cancel leaves
// every setting as it was. Neither writes the settings file.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qelm {

// Tools, Options: the kinds to archive, the completed-only switches, where
// the review list deletes to, and the usage statistics switch (offered only
// when an address to post them to is configured).
class TOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsDialog(QWidget* parent = nullptr);
  bool Execute();

  QTabWidget* PageControl1;
  QGroupBox* GroupBox1;
  QCheckBox* ScheduleCB;
  QCheckBox* ScheduleComplCB;
  QCheckBox* ToDoCB;
  QCheckBox* ToDoComplCB;
  QCheckBox* NotesCB;
  QCheckBox* ContactsCB;
  QCheckBox* MailCB;
  QCheckBox* ToTrashCB;
  QCheckBox* UsageStatsCB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  void Load();
  void Save();
  void ToDoCBClick();
};

// The server, its login and password. The server box lists the remembered
// servers; the login box the remembered logins, and picking one fills in
// its remembered password. OK refuses a server that is no host name.
class TNetOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TNetOptionsDialog(QWidget* parent = nullptr);
  bool Execute();

  QLabel* ServerLabel;
  QComboBox* Server1CB;
  QGroupBox* GroupBox1;
  QLabel* LoginLabel;
  QComboBox* Login1CB;
  QLabel* PasswordLabel;
  QLineEdit* NetPass1Ed;
  QCheckBox* NetRemember1CB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void accept() override;

 private:
  void Load();
  void Save();
  // An entry of the login list was picked (index into the box).
  void Login1CBClick(int index);
};

// Typing limits of the network options' login and password.
inline constexpr int kNetLoginLimit = 30;

}  // namespace qelm
