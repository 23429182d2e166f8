#include "ui/optionsdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>

#include "base/format.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "env/servername.h"
#include "stats/usagestats.h"
#include "ui/dialogparts.h"
#include "ui/localize.h"
#include "ui/parentmodal.h"
#include "ui/qtstr.h"

namespace qelm {

namespace {

// The item kind bits of ItemKinds that the options dialog sets.
constexpr int kContactsBit = 1 << 0;
// Save builds ItemKinds from these bits alone, so on OK any other bit it held ends up cleared.
// Load tests each bit with &; for example kMailBit is 128, and any nonzero result checks its box.
constexpr int kNotesBit = 1 << 2;
constexpr int kTasksBit = 1 << 3;
constexpr int kToDosBit = 1 << 4;
constexpr int kMailBit = 1 << 7;

// Creates a check box under parent with the given object name and hands the text number to SetTag.
QCheckBox* NewCheckBox(QWidget* parent, const char* name, int text) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  SetTag(box, text);
  return box;
}

// Server logins are upper case.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place to upper case and accepts every input, so the line edit shows and
  // keeps the upper-cased text and no text is ever rejected.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  SetTag(this, 1400);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  // The tab captions stay empty here; Load sets them from the language texts.
  auto* archivePage = new QWidget;
  GroupBox1 = new QGroupBox(archivePage);
  SetTag(GroupBox1, 8001);
  ScheduleCB = NewCheckBox(GroupBox1, "ScheduleCB", 121);
  ScheduleComplCB = NewCheckBox(GroupBox1, "ScheduleComplCB", 8002);
  ToDoCB = NewCheckBox(GroupBox1, "ToDoCB", 122);
  ToDoComplCB = NewCheckBox(GroupBox1, "ToDoComplCB", 8003);
  NotesCB = NewCheckBox(GroupBox1, "NotesCB", 123);
  ContactsCB = NewCheckBox(GroupBox1, "ContactsCB", 124);
  MailCB = NewCheckBox(GroupBox1, "MailCB", 127);
  auto* kinds = new QVBoxLayout(GroupBox1);
  // The completed-only switches stand indented under their kinds.
  auto indented = [&](QCheckBox* box) {
    auto* row = new QHBoxLayout;
    // The indent is four average character widths of the dialog font.
    row->addSpacing(fontMetrics().averageCharWidth() * 4);
    row->addWidget(box);
    kinds->addLayout(row);
  };
  kinds->addWidget(ScheduleCB);
  indented(ScheduleComplCB);
  kinds->addWidget(ToDoCB);
  indented(ToDoComplCB);
  kinds->addWidget(NotesCB);
  kinds->addWidget(ContactsCB);
  kinds->addWidget(MailCB);
  auto* archiveLayout = new QVBoxLayout(archivePage);
  archiveLayout->addWidget(GroupBox1);
  archiveLayout->addStretch();

  auto* dupesPage = new QWidget;
  ToTrashCB = NewCheckBox(dupesPage, "ToTrashCB", 8029);
  auto* dupesLayout = new QVBoxLayout(dupesPage);
  dupesLayout->addWidget(ToTrashCB);
  dupesLayout->addStretch();

  PageControl1->addTab(archivePage, QString());
  PageControl1->addTab(dupesPage, QString());
  UsageStatsCB = NewCheckBox(this, "UsageStatsCB", 8092);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addWidget(UsageStatsCB);
  layout->addWidget(MakeOKCancel(this, OKBtn, CancelBtn));
  // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it and it
  // grows with longer localized texts.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // clicked fires only on user clicks, not on setChecked in Load, which is why Load sets the
  // enabled state of the completed switch itself.
  connect(ToDoCB, &QCheckBox::clicked, this, &TOptionsDialog::ToDoCBClick);
}

void TOptionsDialog::Load() {
  LocalizeForm(this);
  // The tab captions are set from their text numbers after LocalizeForm has run.
  PageControl1->setTabText(0, LangQText(8025));
  PageControl1->setTabText(1, LangQText(8026));
  ScheduleCB->setChecked(ItemKinds & kTasksBit);
  ToDoCB->setChecked(ItemKinds & kToDosBit);
  NotesCB->setChecked(ItemKinds & kNotesBit);
  ContactsCB->setChecked(ItemKinds & kContactsBit);
  MailCB->setChecked(ItemKinds & kMailBit);
  ScheduleComplCB->setChecked(TasksCompleted);
  ToDoComplCB->setChecked(ToDosCompleted);
  // The switch of completed to-dos means nothing while to-dos are not
  // archived; it shows so from the start.
  ToDoComplCB->setEnabled(ToDoCB->isChecked());
  ToTrashCB->setChecked(DupeRemoveToTrash);
  UsageStatsCB->setVisible(UsageStatsConfigured());
  UsageStatsCB->setChecked(UsageStats);
}

void TOptionsDialog::Save() {
  int kinds = 0;
  if (ScheduleCB->isChecked()) kinds |= kTasksBit;
  if (ToDoCB->isChecked()) kinds |= kToDosBit;
  if (NotesCB->isChecked()) kinds |= kNotesBit;
  if (ContactsCB->isChecked()) kinds |= kContactsBit;
  if (MailCB->isChecked()) kinds |= kMailBit;
  ItemKinds = kinds;
  TasksCompleted = ScheduleComplCB->isChecked();
  ToDosCompleted = ToDoComplCB->isChecked();
  DupeRemoveToTrash = ToTrashCB->isChecked();
  // Without an address to post to the switch is not offered and stays.
  if (UsageStatsConfigured()) {
    UsageStats = UsageStatsCB->isChecked();
    // An ID is only ensured when the switch is on; turning it off does not call
    // EnsureUsageStatsID.
    if (UsageStats) EnsureUsageStatsID();
  }
}

void TOptionsDialog::ToDoCBClick() {
  // Unchecking to-dos also clears the completed switch, and checking to-dos again does not bring
  // it back: with both checked, a click that unchecks to-dos gives true && false, so the switch
  // ends unchecked and disabled.
  ToDoComplCB->setChecked(ToDoComplCB->isChecked() && ToDoCB->isChecked());
  ToDoComplCB->setEnabled(ToDoCB->isChecked());
}

bool TOptionsDialog::Execute() {
  Load();
  // Each run starts on the first tab, whatever tab was open when the dialog last closed.
  PageControl1->setCurrentIndex(0);
  // Load runs before every showing, so a dialog reused after Cancel shows the current globals
  // rather than the edits left in its controls.
  if (ShowParentModal(*this) != QDialog::Accepted) return false;
  Save();
  return true;
}

TNetOptionsDialog::TNetOptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NetOptionsDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  SetTag(this, 8014);
  ServerLabel = new QLabel(this);
  SetTag(ServerLabel, 3301);
  Server1CB = new QComboBox(this);
  Server1CB->setObjectName(QStringLiteral("Server1CB"));
  // Editable with NoInsert: typed text stays in the edit field and is never added to the list.
  Server1CB->setEditable(true);
  Server1CB->setInsertPolicy(QComboBox::NoInsert);
  ServerLabel->setBuddy(Server1CB);

  GroupBox1 = new QGroupBox(this);
  SetTag(GroupBox1, 8015);
  LoginLabel = new QLabel(GroupBox1);
  SetTag(LoginLabel, 5003);
  Login1CB = new QComboBox(GroupBox1);
  Login1CB->setObjectName(QStringLiteral("Login1CB"));
  Login1CB->setEditable(true);
  Login1CB->setInsertPolicy(QComboBox::NoInsert);
  // The validator is owned by the combo box and upper-cases each login as it is typed.
  Login1CB->lineEdit()->setValidator(new TUpperCaseValidator(Login1CB));
  Login1CB->lineEdit()->setMaxLength(kNetLoginLimit);
  LoginLabel->setBuddy(Login1CB);
  PasswordLabel = new QLabel(GroupBox1);
  SetTag(PasswordLabel, 5004);
  NetPass1Ed = new QLineEdit(GroupBox1);
  NetPass1Ed->setObjectName(QStringLiteral("NetPass1Ed"));
  NetPass1Ed->setEchoMode(QLineEdit::Password);
  NetPass1Ed->setMaxLength(kNetLoginLimit);
  PasswordLabel->setBuddy(NetPass1Ed);
  NetRemember1CB = new QCheckBox(GroupBox1);
  NetRemember1CB->setObjectName(QStringLiteral("NetRemember1CB"));
  SetTag(NetRemember1CB, 94);

  // Both combo boxes get a minimum width of 32 average characters of the dialog font.
  int field = fontMetrics().averageCharWidth() * 32;
  Server1CB->setMinimumWidth(field);
  auto* serverRow = new QFormLayout;
  serverRow->addRow(ServerLabel, Server1CB);
  auto* login = new QFormLayout(GroupBox1);
  login->addRow(LoginLabel, Login1CB);
  login->addRow(PasswordLabel, NetPass1Ed);
  login->addRow(QString(), NetRemember1CB);
  Login1CB->setMinimumWidth(field);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(serverRow);
  layout->addWidget(GroupBox1);
  layout->addWidget(MakeOKCancel(this, OKBtn, CancelBtn));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // activated fires when the user picks an entry from the list, not on typing and not on the clear
  // and setEditText calls in Load.
  connect(Login1CB, &QComboBox::activated, this, &TNetOptionsDialog::Login1CBClick);
}

void TNetOptionsDialog::Load() {
  LocalizeForm(this);
  Server1CB->clear();
  // The remembered servers fill the list; the edit text is then set to the current server, which
  // need not be one of them.
  for (const auto& server : Servers) Server1CB->addItem(QStr(server));
  Server1CB->setEditText(QStr(Server1));
  // The remembered logins; entries of local database passwords ("||...")
  // have no name and are not offered.
  Login1CB->clear();
  for (size_t i = 0; i < Logins.size(); ++i) {
    size_t position = 1;
    std::string name = ExtractField(Logins[i], position, '|');
    // Each item stores its index into Logins, because skipped entries make the box index differ
    // from the Logins index.
    if (!name.empty()) Login1CB->addItem(QStr(name), static_cast<int>(i));
  }
  SetTextKeepingWhole(Login1CB->lineEdit(), QStr(NetLogin1), kNetLoginLimit);
  SetTextKeepingWhole(NetPass1Ed, QStr(NetPass1), kNetLoginLimit);
  NetRemember1CB->setChecked(NetRememb1);
}

void TNetOptionsDialog::Login1CBClick(int index) {
  // The password is everything after the first "|", so a password that
  // holds a "|" itself comes back whole.
  std::string password;
  // A negative index, missing item data or an index past the end of Logins leaves the password
  // empty.
  QVariant entry = index >= 0 ? Login1CB->itemData(index) : QVariant();
  if (entry.isValid() && entry.toInt() >= 0 && entry.toInt() < static_cast<int>(Logins.size())) {
    const std::string& login = Logins[entry.toInt()];
    size_t bar = login.find('|');
    // Example: an entry whose first bar is followed by "ab|c" gives the password "ab|c"; an entry
    // without any bar gives an empty password.
    if (bar != std::string::npos) password = login.substr(bar + 1);
  }
  SetTextKeepingWhole(NetPass1Ed, QStr(password), kNetLoginLimit);
  // Remember is checked exactly when a remembered password was found, and cleared otherwise.
  NetRemember1CB->setChecked(!password.empty());
}

void TNetOptionsDialog::accept() {
  std::string server = StdStr(Server1CB->currentText());
  // A server text that normalizes to empty is let through; only a nonempty name that IsServerName
  // rejects stops OK.
  if (!NormalizeServerName(server).empty() && !IsServerName(server)) {
    ShowMessageBox(FormatText(LangText(8091), {NormalizeServerName(server)}), LangText(80), kMbOK | kMbIconError);
    Server1CB->setFocus();
    Server1CB->lineEdit()->selectAll();
    // Returning without QDialog::accept keeps the dialog open, with the server text selected for
    // correction.
    return;
  }
  QDialog::accept();
}

void TNetOptionsDialog::Save() {
  // The server is stored normalized; the login and password are stored as they stand in their
  // fields.
  Server1 = NormalizeServerName(StdStr(Server1CB->currentText()));
  NetLogin1 = StdStr(Login1CB->currentText());
  NetPass1 = StdStr(NetPass1Ed->text());
  NetRememb1 = NetRemember1CB->isChecked();
}

bool TNetOptionsDialog::Execute() {
  Load();
  // Save runs only on Accepted, which accept grants only after the server check has passed.
  if (ShowParentModal(*this) != QDialog::Accepted) return false;
  Save();
  return true;
}

}  // namespace qelm
