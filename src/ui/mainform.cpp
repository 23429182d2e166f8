/*
 * Builds the main window entirely in code, connects its controls to handlers and keeps the
 * settings globals in step with them. The constructor builds the menus, the source group and the
 * two tab pages, sets their texts through Localize, fills the language menu and then loads the
 * controls from the settings. The action, date and duplicate-kind handlers write their globals
 * immediately. The source fields reach the globals only through WriteBack, which runs before each
 * command and in the destructor. TextChange recomputes whether OK may be pressed, and RunCommand
 * hands Choice() to a callback and then refreshes the lists and buttons.
 */
#include "ui/mainform.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "base/dateformat.h"
#include "base/datetime.h"
#include "base/format.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "ui/about.h"
#include "ui/dialogparts.h"
#include "ui/localize.h"
#include "ui/optionsdlg.h"
#include "ui/parentmodal.h"
#include "ui/qtstr.h"

namespace qelm {

namespace {

// Typing limit of the local password box.
constexpr int kLocalPasswordLimit = 30;

// An editable combo box whose list is filled just before it drops down.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Called just before the popup opens. If it is unset, the box opens with whatever items it
  // already holds.
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// The vector is read at each drop-down and is not copied, so it must outlive the box, and later
// changes to it appear at the next drop-down. NoInsert keeps a typed path out of the list when
// Enter is pressed.
TDropDownComboBox* NewFileComboBox(QWidget* parent, const char* name, const std::vector<std::string>* list) {
  auto* box = new TDropDownComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  // A long path must not make the window wider.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(40);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The edit text is saved before clear() and restored afterwards, so refreshing the list never
  // changes what the user typed. For example, with "a.qelm" typed and the list {x, y}, the items
  // become x and y and the text stays "a.qelm".
  box->OnDropDown = [box, list] {
    QString text = box->currentText();
    box->clear();
    for (const auto& entry : *list) box->addItem(QStr(entry));
    box->setEditText(text);
  };
  return box;
}

// A text of 0 sets no tag. This is for buttons whose text is set directly, as NewEllipsisButton
// does.
QPushButton* NewButton(QWidget* parent, const char* name, int text) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  if (text) SetTag(button, text);
  return button;
}

QRadioButton* NewRadio(QWidget* parent, const char* name, int text) {
  auto* radio = new QRadioButton(parent);
  radio->setObjectName(QString::fromLatin1(name));
  SetTag(radio, text);
  return radio;
}

// The buddy receives the focus when the label's access key is pressed.
QLabel* NewLabel(QWidget* parent, int text, QWidget* buddy) {
  auto* label = new QLabel(parent);
  label->setBuddy(buddy);
  SetTag(label, text);
  return label;
}

// A "..." button as narrow as its text allows, as tall as the combo box
// beside it.
QPushButton* NewEllipsisButton(QWidget* parent, const char* name) {
  QPushButton* button = NewButton(parent, name, 0);
  button->setText(QStringLiteral("..."));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The width is the width of the "..." text plus three average characters of room for the
  // button's padding.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                        3 * button->fontMetrics().averageCharWidth());
  return button;
}

// Only the calendar date of value is used; any time of day is dropped.
QDate ToQDate(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return QDate(y, m, d);
}

}  // namespace

// Tabs are added with empty titles, and menus and controls get only tags. Localize fills in all
// the texts later, so it must run after every build step.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  BuildMenus();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(BuildSourceGroup());
  TntTabControl1 = new QTabWidget(central);
  TntTabControl1->setObjectName(QStringLiteral("TntTabControl1"));
  TntTabControl1->addTab(BuildArchiveTab(), QString());
  TntTabControl1->addTab(BuildDupesTab(), QString());
  layout->addWidget(TntTabControl1, 1);
  setCentralWidget(central);

  // Both dialogs are children of the window and are deleted with it.
  OptionsDialog = new TOptionsDialog(this);
  NetOptionsDialog = new TNetOptionsDialog(this);

  // The keyboard order follows the reading order.
  setTabOrder(Local1RB, Net1RB);
  setTabOrder(Net1RB, LocFile1CB);
  setTabOrder(LocFile1CB, LocSelFile1Btn);
  setTabOrder(LocSelFile1Btn, LocPass1Ed);
  setTabOrder(LocPass1Ed, LocRemember1CB);
  setTabOrder(LocRemember1CB, NetworkOptionsBtn);
  setTabOrder(NetworkOptionsBtn, TntTabControl1);

  Localize();
  // Built once: the names of the languages are the same in every language,
  // and the items check themselves.
  BuildLanguageMenu(ToolsLangMI, [this](int index) { ToolsLangMIClick(index); });
  // Runs last because it touches controls of every part and calls their handlers.
  LoadFromSettings();
}

// Runs while the child widgets still exist; QWidget deletes its children only after this body
// returns.
TMainForm::~TMainForm() { WriteBack(); }

// Each menu and action gets an empty text and a tag number for Localize. The language submenu
// stays empty here; the constructor fills it.
void TMainForm::BuildMenus() {
  FileMI = menuBar()->addMenu(QString());
  SetTag(FileMI, 100);
  FileExitMI = FileMI->addAction(QString());
  SetTag(FileExitMI, 109);
  connect(FileExitMI, &QAction::triggered, this, &QWidget::close);

  ToolsMI = menuBar()->addMenu(QString());
  SetTag(ToolsMI, 155);
  ToolsOptMI = ToolsMI->addAction(QString());
  SetTag(ToolsOptMI, 156);
  connect(ToolsOptMI, &QAction::triggered, this, &TMainForm::ToolsOptMIClick);
  ToolsLangMI = ToolsMI->addMenu(QString());
  SetTag(ToolsLangMI, 158);

  HelpMI = menuBar()->addMenu(QString());
  SetTag(HelpMI, 160);
  HelpContMI = HelpMI->addAction(QString());
  SetTag(HelpContMI, 161);
  HelpContMI->setShortcut(QKeySequence::HelpContents);
  connect(HelpContMI, &QAction::triggered, this, &TMainForm::HelpContMIClick);
  HelpEmailMI = HelpMI->addAction(QString());
  SetTag(HelpEmailMI, 162);
  connect(HelpEmailMI, &QAction::triggered, this, &TMainForm::HelpEmailMIClick);
  HelpMI->addSeparator();
  HelpAboutMI = HelpMI->addAction(QString());
  SetTag(HelpAboutMI, 167);
  connect(HelpAboutMI, &QAction::triggered, this, &TMainForm::HelpAboutMIClick);
}

QWidget* TMainForm::BuildSourceGroup() {
  TntGroupBox1 = new QGroupBox;
  TntGroupBox1->setObjectName(QStringLiteral("TntGroupBox1"));
  // Created without a parent; adding it to the central layout in the constructor reparents it.
  SetTag(TntGroupBox1, 8000);
  Local1RB = NewRadio(TntGroupBox1, "Local1RB", 5000);
  Net1RB = NewRadio(TntGroupBox1, "Net1RB", 5001);
  auto* mode = new QButtonGroup(TntGroupBox1);
  mode->addButton(Local1RB, 0);
  mode->addButton(Net1RB, 1);
  Local1RB->setChecked(true);
  LocFile1CB = NewFileComboBox(TntGroupBox1, "LocFile1CB", &Files);
  LocFile1Label = NewLabel(TntGroupBox1, 3302, LocFile1CB);
  LocSelFile1Btn = NewEllipsisButton(TntGroupBox1, "LocSelFile1Btn");
  LocPass1Ed = new QLineEdit(TntGroupBox1);
  LocPass1Ed->setObjectName(QStringLiteral("LocPass1Ed"));
  LocPass1Ed->setEchoMode(QLineEdit::Password);
  // LoadFromSettings passes this same limit to SetTextKeepingWhole.
  LocPass1Ed->setMaxLength(kLocalPasswordLimit);
  LocPass1Ed->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
  LocPass1Label = NewLabel(TntGroupBox1, 5002, LocPass1Ed);
  LocRemember1CB = new QCheckBox(TntGroupBox1);
  LocRemember1CB->setObjectName(QStringLiteral("LocRemember1CB"));
  SetTag(LocRemember1CB, 94);
  NetworkOptionsBtn = NewButton(TntGroupBox1, "NetworkOptionsBtn", 8013);

  auto* modes = new QHBoxLayout;
  modes->addWidget(Local1RB);
  modes->addSpacing(fontMetrics().averageCharWidth() * 4);
  modes->addWidget(Net1RB);
  modes->addStretch();
  auto* grid = new QGridLayout;
  grid->addWidget(LocFile1Label, 0, 0);
  auto* file = new QHBoxLayout;
  file->setSpacing(2);
  file->addWidget(LocFile1CB, 1);
  file->addWidget(LocSelFile1Btn);
  grid->addLayout(file, 0, 1);
  grid->addWidget(LocPass1Label, 1, 0);
  auto* password = new QHBoxLayout;
  password->addWidget(LocPass1Ed);
  password->addWidget(LocRemember1CB);
  password->addStretch();
  password->addWidget(NetworkOptionsBtn);
  grid->addLayout(password, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* box = new QVBoxLayout(TntGroupBox1);
  box->addLayout(modes);
  box->addLayout(grid);

  // clicked is emitted only by user action, not by setChecked. For that reason LoadFromSettings
  // sets the button visibility itself instead of relying on this handler.
  connect(Local1RB, &QRadioButton::clicked, this, &TMainForm::DB1RBClick);
  connect(Net1RB, &QRadioButton::clicked, this, &TMainForm::DB1RBClick);
  connect(LocFile1CB, &QComboBox::editTextChanged, this, &TMainForm::TextChange);
  connect(LocSelFile1Btn, &QPushButton::clicked, this, &TMainForm::LocSelFile1BtnClick);
  connect(NetworkOptionsBtn, &QPushButton::clicked, this, &TMainForm::NetworkOptionsBtnClick);
  return TntGroupBox1;
}

QWidget* TMainForm::BuildArchiveTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("ArchivePage"));
  OlderDateDTP = new QDateEdit(page);
  OlderDateDTP->setObjectName(QStringLiteral("OlderDateDTP"));
  OlderDateDTP->setCalendarPopup(true);
  // Turns the short date format into a Qt display format, where 'M' is the month and 'm' the
  // minute. For example, "dd/mm/yyyy" becomes "dd/MM/yyyy". An empty format keeps Qt's default.
  if (!ShortDateFormat.empty()) OlderDateDTP->setDisplayFormat(QStr(ShortDateFormat).replace(u'm', u'M'));
  TntLabel9 = NewLabel(page, 8008, OlderDateDTP);

  TntGroupBox4 = new QGroupBox(page);
  TntGroupBox4->setObjectName(QStringLiteral("TntGroupBox4"));
  SetTag(TntGroupBox4, 8004);
  ArchOtherRB = NewRadio(TntGroupBox4, "ArchOtherRB", 8007);
  LocFile2CB = NewFileComboBox(TntGroupBox4, "LocFile2CB", &ArchFiles);
  // Not "Database file" again: the two labels would share one access key.
  TntLabel8 = NewLabel(TntGroupBox4, 8096, LocFile2CB);
  LocSelFile2Btn = NewEllipsisButton(TntGroupBox4, "LocSelFile2Btn");
  DelTrashRB = NewRadio(TntGroupBox4, "DelTrashRB", 8006);
  DelPermRB = NewRadio(TntGroupBox4, "DelPermRB", 8005);
  // The ids 0, 1 and 2 are the SelectedAction values that the click handlers pass to SetAction.
  auto* actions = new QButtonGroup(TntGroupBox4);
  actions->addButton(DelPermRB, 0);
  actions->addButton(DelTrashRB, 1);
  actions->addButton(ArchOtherRB, 2);

  auto* archive = new QHBoxLayout;
  // The archive file belongs to the first action: indented under it.
  archive->addSpacing(fontMetrics().averageCharWidth() * 4);
  archive->addWidget(TntLabel8);
  archive->addWidget(LocFile2CB, 1);
  archive->setSpacing(2);
  archive->addWidget(LocSelFile2Btn);
  auto* group = new QVBoxLayout(TntGroupBox4);
  group->addWidget(ArchOtherRB);
  group->addLayout(archive);
  group->addWidget(DelTrashRB);
  group->addWidget(DelPermRB);

  OKBtn = NewButton(page, "OKBtn", 10);
  CancelBtn = NewButton(page, "CancelBtn", 11);
  // In a main window a default button does not react to Enter by itself; keyPressEvent presses it.
  OKBtn->setDefault(true);

  auto* date = new QHBoxLayout;
  date->addWidget(TntLabel9);
  date->addWidget(OlderDateDTP);
  date->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(date);
  layout->addWidget(TntGroupBox4);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(OlderDateDTP, &QDateEdit::dateChanged, this, &TMainForm::OlderDateDTPChange);
  // These fire only on user clicks, so LoadFromSettings calls the matching handler after each
  // setChecked.
  connect(ArchOtherRB, &QRadioButton::clicked, this, &TMainForm::ArchOtherRBClick);
  connect(DelTrashRB, &QRadioButton::clicked, this, &TMainForm::DelTrashRBClick);
  connect(DelPermRB, &QRadioButton::clicked, this, &TMainForm::DelPermRBClick);
  connect(LocFile2CB, &QComboBox::editTextChanged, this, &TMainForm::TextChange);
  connect(LocSelFile2Btn, &QPushButton::clicked, this, &TMainForm::LocSelFile2BtnClick);
  connect(OKBtn, &QPushButton::clicked, this, &TMainForm::SyncBtnClick);
  // Cancel closes the whole window, as Esc does on this tab.
  connect(CancelBtn, &QPushButton::clicked, this, &QWidget::close);
  return page;
}

// Each TKind holds a reference to a member pointer, so the loop sets the named members (ScheduleCB
// and the rest) as well as FDupeBoxes.
QWidget* TMainForm::BuildDupesTab() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("DupesPage"));
  TntGroupBox2 = new QGroupBox(page);
  TntGroupBox2->setObjectName(QStringLiteral("TntGroupBox2"));
  SetTag(TntGroupBox2, 8027);
  struct TKind {
    QCheckBox*& Box;
    const char* Name;
    int Text;
  };
  // In the order of their bits in DupeKinds, which is also their keyboard
  // order.
  TKind kinds[] = {{ScheduleCB, "ScheduleCB", 121}, {ToDoCB, "ToDoCB", 122},     {NotesCB, "NotesCB", 123},
                   {ContactsCB, "ContactsCB", 124}, {MailCB, "MailCB", 127},     {PassCB, "PassCB", 128},
                   {TrashCB, "TrashCB", 126}};
  auto* grid = new QGridLayout(TntGroupBox2);
  for (int bit = 0; bit < 7; ++bit) {
    auto* box = new QCheckBox(TntGroupBox2);
    box->setObjectName(QString::fromLatin1(kinds[bit].Name));
    // ScheduleCBClick and LoadFromSettings read this bit index back to find the box's DupeKinds
    // bit.
    box->setProperty("bit", bit);
    SetTag(box, kinds[bit].Text);
    kinds[bit].Box = box;
    FDupeBoxes[bit] = box;
    // Down the first column, then the second: the reading order.
    grid->addWidget(box, bit % 4, bit / 4);
    if (bit > 0) setTabOrder(FDupeBoxes[bit - 1], box);
    // toggled is also emitted by setChecked, which is why ScheduleCBClick ignores it while
    // FLoading is set.
    connect(box, &QCheckBox::toggled, this, [this, box] { ScheduleCBClick(box); });
  }
  // The empty third column takes the spare width, keeping both columns of boxes at the left.
  grid->setColumnStretch(2, 1);
  grid->setHorizontalSpacing(fontMetrics().averageCharWidth() * 6);
  AnalyzeBtn = NewButton(page, "AnalyzeBtn", 8028);
  AnalyzeBtn->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AnalyzeBtn);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(TntGroupBox2);
  layout->addStretch();
  layout->addLayout(buttons);
  connect(AnalyzeBtn, &QPushButton::clicked, this, &TMainForm::AnalyzeBtnClick);
  return page;
}

// Also runs after a language change. Tab titles carry no tag, so they are set separately here.
void TMainForm::Localize() {
  LocalizeForm(this);
  TntTabControl1->setTabText(0, LangQText(8025));
  TntTabControl1->setTabText(1, LangQText(8026));
}

void TMainForm::LoadFromSettings() {
  // While this is set, the toggles caused by the setChecked calls below do not write into
  // DupeKinds.
  FLoading = true;
  // DBType1 1 means a network source; any other value means local.
  Net1RB->setChecked(DBType1 == 1);
  Local1RB->setChecked(DBType1 != 1);
  NetworkOptionsBtn->setVisible(Net1RB->isChecked());
  LocSelFile1Btn->setVisible(!Net1RB->isChecked());
  // Fills the item lists first; setEditText then only sets the typed text.
  FillRecentLists();
  LocFile1CB->setEditText(QStr(LocDBFile1));
  LocFile2CB->setEditText(QStr(LocDBFile2));
  SetTextKeepingWhole(LocPass1Ed, QStr(LocPass1), kLocalPasswordLimit);
  LocRemember1CB->setChecked(LocRememb1);
  // The picker shows OlderDate; its change handler turns the date back into
  // OlderDelta, so the cut-off stays the same from start to start.
  OlderDateDTP->setDate(ToQDate(OlderDate));
  // Values outside 0 to 2 check no radio and leave SelectedAction and the archive controls'
  // enabled state as they are.
  switch (SelectedAction) {
    case 0: DelPermRB->setChecked(true); DelPermRBClick(); break;
    case 1: DelTrashRB->setChecked(true); DelTrashRBClick(); break;
    case 2: ArchOtherRB->setChecked(true); ArchOtherRBClick(); break;
    default: break;
  }
  // OK's state depends on every field loaded above, so it is recomputed once they are all set.
  TextChange();
  // For example, DupeKinds 5 has bits 0 and 2 set, which checks ScheduleCB and NotesCB.
  for (QCheckBox* box : FDupeBoxes) box->setChecked(DupeKinds & (1 << box->property("bit").toInt()));
  FLoading = false;
}

// Runs each box's refill directly so its items come from the current vector. The casts hold
// because both boxes were made by NewFileComboBox, which always sets OnDropDown.
void TMainForm::FillRecentLists() {
  static_cast<TDropDownComboBox*>(LocFile1CB)->OnDropDown();
  static_cast<TDropDownComboBox*>(LocFile2CB)->OnDropDown();
}

// Only the source fields are written here; the other settings are written by their own handlers as
// the user changes them.
void TMainForm::WriteBack() {
  DBType1 = Net1RB->isChecked() ? 1 : 0;
  LocDBFile1 = StdStr(LocFile1CB->currentText());
  LocDBFile2 = StdStr(LocFile2CB->currentText());
  LocPass1 = StdStr(LocPass1Ed->text());
  LocRememb1 = LocRemember1CB->isChecked();
}

// Reads the controls, not the globals, so it reflects the window even before WriteBack.
TMainFormChoice TMainForm::Choice() const {
  TMainFormChoice choice;
  choice.Local = Local1RB->isChecked();
  choice.SourcePath = StdStr(LocFile1CB->currentText());
  choice.LocalPassword = StdStr(LocPass1Ed->text());
  choice.RememberLocalPassword = LocRemember1CB->isChecked();
  choice.ArchivePath = StdStr(LocFile2CB->currentText());
  return choice;
}

// A local source needs only a path. A network source also needs Server1, NetLogin1 and NetPass1 to
// be non-empty; for example, with a server and a path but no login, OK is disabled. The archive
// path is required only for the copy action. Analyze is always enabled.
void TMainForm::TextChange() {
  bool source = Local1RB->isChecked()
                    ? !LocFile1CB->currentText().isEmpty()
                    : !Server1.empty() && !LocFile1CB->currentText().isEmpty() && !NetLogin1.empty() && !NetPass1.empty();
  bool archive = !ArchOtherRB->isChecked() || !LocFile2CB->currentText().isEmpty();
  OKBtn->setEnabled(source && archive);
  AnalyzeBtn->setEnabled(true);
}

// For a network source this shows the options button and hides the file browser; for a local
// source it does the reverse.
void TMainForm::DB1RBClick() {
  NetworkOptionsBtn->setVisible(Net1RB->isChecked());
  LocSelFile1Btn->setVisible(!Net1RB->isChecked());
  TextChange();
}

// Returns an empty string on cancel or when nothing is selected, and ChooseInto treats that as no
// change.
QString TMainForm::ChooseFile(const QString& current, bool mustExist) {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // An archive file may be new.
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("*.qelm"));
  // A name typed without an extension gets ".qelm" added.
  dialog.setDefaultSuffix(QStringLiteral("qelm"));
  std::filesystem::path path(StdStr(current));
  std::error_code ec;
  // Starts in the current path's folder only if that folder exists. The error_code overload makes
  // a bad path give false instead of throwing. For example, "/data/a.qelm" opens in /data with
  // a.qelm selected.
  if (!current.isEmpty() && std::filesystem::is_directory(path.parent_path(), ec)) {
    dialog.setDirectory(QStr(path.parent_path().string()));
    dialog.selectFile(QStr(path.filename().string()));
  }
  if (ShowParentModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void TMainForm::ChooseInto(QComboBox* box, bool mustExist) {
  QString file = ChooseFile(box->currentText(), mustExist);
  if (file.isEmpty()) return;
  box->setEditText(file);
  TextChange();
}

void TMainForm::LocSelFile1BtnClick() { ChooseInto(LocFile1CB, true); }

void TMainForm::LocSelFile2BtnClick() { ChooseInto(LocFile2CB, false); }

void TMainForm::SetAction(int action) {
  SelectedAction = action;
  // The archive file belongs to the copy action only.
  for (QWidget* w : {static_cast<QWidget*>(TntLabel8), static_cast<QWidget*>(LocFile2CB),
                     static_cast<QWidget*>(LocSelFile2Btn)})
    w->setEnabled(action == 2);
  TextChange();
}

void TMainForm::ArchOtherRBClick() { SetAction(2); }

void TMainForm::DelTrashRBClick() { SetAction(1); }

void TMainForm::DelPermRBClick() { SetAction(0); }

// Also runs when LoadFromSettings sets the date, if the date differs from the picker's current
// one.
void TMainForm::OlderDateDTPChange() {
  QDate date = OlderDateDTP->date();
  OlderDate = EncodeDate(date.year(), date.month(), date.day());
  // Whole days before today: the date the next start shows is this one.
  OlderDelta = static_cast<int>(std::lround(Today() - OlderDate));
}

// For example, the box with bit 4 uses mask 16: checking it sets that bit in DupeKinds and
// unchecking it clears the bit.
void TMainForm::ScheduleCBClick(QCheckBox* box) {
  if (FLoading) return;
  int bit = 1 << box->property("bit").toInt();
  if (box->isChecked())
    DupeKinds |= bit;
  else
    DupeKinds &= ~bit;
}

// An unset command only shows a message; nothing is written back.
void TMainForm::RunCommand(const std::function<void(const TMainFormChoice&)>& command) {
  if (!command) {
    ShowMessageBox(LangText(8094), LangText(83), kMbOK | kMbIconInformation);
    return;
  }
  // The command finds the whole choice in the settings.
  WriteBack();
  command(Choice());
  // The command may have remembered files, servers and logins.
  FillRecentLists();
  TextChange();
}

// Runs the archive command only when TextChange has enabled OK, so it never starts without its
// required fields.
void TMainForm::SyncBtnClick() {
  if (OKBtn->isEnabled()) RunCommand(OnRunArchive);
}

void TMainForm::AnalyzeBtnClick() { RunCommand(OnRunDupes); }

// The dialog may change Server1, NetLogin1 or NetPass1, and TextChange depends on them.
void TMainForm::NetworkOptionsBtnClick() {
  NetOptionsDialog->Execute();
  TextChange();
}

void TMainForm::ToolsOptMIClick() { OptionsDialog->Execute(); }

// After the language changes, every text is set again from the tags.
void TMainForm::ToolsLangMIClick(int index) {
  SelectLanguage(index);
  Localize();
}

// A non-empty QELM_HELP_DIR replaces the program's help folder; an empty value counts as unset.
std::string TMainForm::HelpFileName() {
  std::filesystem::path folder;
  if (const char* dir = std::getenv("QELM_HELP_DIR"); dir && *dir)
    folder = dir;
  else
    folder = ProgramDataFolder("help");
  return (folder / "qelmarch.html").string();
}

void TMainForm::HelpContMIClick() {
  std::string file = HelpFileName();
  // If the file cannot be opened, the error message names the file.
  if (!ShellOpen(file)) ShowMessageBox(FormatText(LangText(8095), {file}), LangText(80), kMbOK | kMbIconError);
}

void TMainForm::HelpEmailMIClick() { ShellOpen(SupportMailLink()); }

void TMainForm::HelpAboutMIClick() {
  TAboutBox about(this);
  ShowParentModal(about);
}

// On the duplicates tab, Esc falls through to the base class. A disabled default button ignores
// Enter.
void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Enter presses the tab's default button and Esc the archive tab's
  // Cancel, as in a dialog.
  bool archiveTab = TntTabControl1->currentIndex() == 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QPushButton* button = archiveTab ? OKBtn : AnalyzeBtn;
    if (button->isEnabled()) button->click();
    return;
  }
  if (event->key() == Qt::Key_Escape && archiveTab) {
    CancelBtn->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace qelm
