#pragma once
// TMainForm: the main window. The source database (a local file, or a path
// on a server named in the network options) above two tabs: archiving
// (cut-off date, action, archive file, OK) and duplicates (the kinds to
// search, Analyze). The window keeps the settings globals (env/params.h)
// current as the user changes its controls (action, date, duplicate kinds;
// the dialogs theirs) and writes the source fields back when it is
// destroyed; the settings file itself is written at program end.
//
// The window runs no command itself: OK and Analyze hand the user's choice
// to OnRunArchive and OnRunDupes, which the application connects to the
// archive and duplicate commands. Main thread only.
#include <QMainWindow>
#include <functional>
#include <string>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qelm {

class TNetOptionsDialog;
class TOptionsDialog;

// The source and archive fields of the window when a command starts. The
// rest of the choice is in the settings globals: SelectedAction, OlderDate,
// ItemKinds, DupeKinds, TasksCompleted, ToDosCompleted, DupeRemoveToTrash,
// Server1, NetLogin1, NetPass1, NetRememb1 (and, written just before the
// command runs, DBType1, LocDBFile1, LocDBFile2, LocPass1, LocRememb1).
struct TMainFormChoice {
  bool Local = true;           // a local file (else a path on Server1)
  std::string SourcePath;      // the local file, or the path on the server
  std::string LocalPassword;   // the content password typed for the source
  bool RememberLocalPassword = false;
  std::string ArchivePath;     // the archive file (SelectedAction 2)
};

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  // Writes the source fields back into the settings globals.
  ~TMainForm() override;

  // The commands behind OK and Analyze. They run synchronously on the main
  // thread (showing the progress window through the front); the window
  // refreshes its lists and buttons when they return. Unset: a message
  // tells the user the command is not available.
  std::function<void(const TMainFormChoice&)> OnRunArchive;
  std::function<void(const TMainFormChoice&)> OnRunDupes;

  // What the window would hand to a command now.
  TMainFormChoice Choice() const;

  // Menus.
  QMenu* FileMI;
  QAction* FileExitMI;
  QMenu* ToolsMI;
  QAction* ToolsOptMI;
  QMenu* ToolsLangMI;
  QMenu* HelpMI;
  QAction* HelpContMI;
  QAction* HelpEmailMI;
  QAction* HelpAboutMI;

  // The source database.
  QGroupBox* TntGroupBox1;
  QRadioButton* Local1RB;
  QRadioButton* Net1RB;
  QLabel* LocFile1Label;
  QComboBox* LocFile1CB;
  QPushButton* LocSelFile1Btn;
  QLabel* LocPass1Label;
  QLineEdit* LocPass1Ed;
  QCheckBox* LocRemember1CB;
  QPushButton* NetworkOptionsBtn;

  // The two tabs; each page holds the controls of its tab, the source
  // group stands above both.
  QTabWidget* TntTabControl1;
  // Tab 0: archiving.
  QLabel* TntLabel9;
  QDateEdit* OlderDateDTP;
  QGroupBox* TntGroupBox4;
  QRadioButton* ArchOtherRB;
  QLabel* TntLabel8;
  QComboBox* LocFile2CB;
  QPushButton* LocSelFile2Btn;
  QRadioButton* DelTrashRB;
  QRadioButton* DelPermRB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  // Tab 1: duplicates; the boxes in the order of their DupeKinds bits.
  QGroupBox* TntGroupBox2;
  QCheckBox* ScheduleCB;
  QCheckBox* ToDoCB;
  QCheckBox* NotesCB;
  QCheckBox* ContactsCB;
  QCheckBox* MailCB;
  QCheckBox* PassCB;
  QCheckBox* TrashCB;
  QPushButton* AnalyzeBtn;

  TOptionsDialog* OptionsDialog;
  TNetOptionsDialog* NetOptionsDialog;

  // The file the Help, Contents command opens: "help/qelmarch.html" in the
  // program's folder, or in $QELM_HELP_DIR.
  static std::string HelpFileName();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildMenus();
  QWidget* BuildSourceGroup();
  QWidget* BuildArchiveTab();
  QWidget* BuildDupesTab();
  void Localize();
  void LoadFromSettings();
  void WriteBack();
  void FillRecentLists();

  // Handlers.
  void TextChange();
  void DB1RBClick();
  void LocSelFile1BtnClick();
  void LocSelFile2BtnClick();
  void ArchOtherRBClick();
  void DelTrashRBClick();
  void DelPermRBClick();
  void OlderDateDTPChange();
  void ScheduleCBClick(QCheckBox* box);
  void SyncBtnClick();
  void AnalyzeBtnClick();
  void NetworkOptionsBtnClick();
  void ToolsOptMIClick();
  void ToolsLangMIClick(int index);
  void HelpContMIClick();
  void HelpEmailMIClick();
  void HelpAboutMIClick();
  void RunCommand(const std::function<void(const TMainFormChoice&)>& command);
  // A database file from the file chooser (mustExist: for the source).
  QString ChooseFile(const QString& current, bool mustExist);
  // The chosen file into box.
  void ChooseInto(QComboBox* box, bool mustExist);
  // Sets SelectedAction (0 delete, 1 trash, 2 copy to the archive file).
  void SetAction(int action);

  bool FLoading = false;
  QCheckBox* FDupeBoxes[7] = {};
};

}  // namespace qelm
