#include "ui/windowapp.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <cstdio>

#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "commands/dupes.h"
#include "ui/mainform.h"
#include "ui/resultform.h"
#include "ui/qtfront.h"
#include "stats/usagestats.h"
#include "base/errors.h"

namespace qelm {

namespace {

// An exception that leaves an event handler ends in the application's
// standard error message instead of ending the program.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), QString::fromUtf8(kApplicationTitle), QString::fromStdString(e.what()));
    }
    return false;
  }
};

// The database the window names: a local file, or server and path (a
// server typed as "\\host" and a path typed as "\\host\path" are used
// without the host's backslashes).
std::string ServerOf() {
  std::string server = Server1;
  if (server.rfind("\\\\", 0) == 0) server.erase(0, 2);
  return server;
}

std::string SourceOf(const TMainFormChoice& choice) {
  if (choice.Local) return choice.SourcePath;
  std::string server = ServerOf(), path = choice.SourcePath;
  if (path.rfind("\\\\", 0) == 0) {
    size_t slash = path.find('\\', 2);
    path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  }
  return server + ":" + path;
}

// After a source was opened: the server and the login (with its password
// when the user wants it remembered), or the local file's password.
void RememberSource(const TMainFormChoice& choice) {
  if (choice.Local) {
    if (choice.RememberLocalPassword && !choice.LocalPassword.empty())
      AddToRecentList(Logins, "||" + choice.LocalPassword);
    return;
  }
  AddToRecentList(Servers, ServerOf());
  for (auto it = Logins.begin(); it != Logins.end(); ++it)
    if (it->substr(0, it->find('|')) == NetLogin1) {
      Logins.erase(it);
      break;
    }
  AddToRecentList(Logins, NetRememb1 ? NetLogin1 + "|" + NetPass1 : NetLogin1);
}

// The duplicate command: search, review in the result window, delete
// what it leaves checked, report the number.
void RunDupes(QWidget* owner, const TMainFormChoice& choice) {
  LocalPassword = choice.LocalPassword;
  if (!choice.Local) {
    ServerLogin = NetLogin1;
    ServerPassword = NetPass1;
  }
  TDupesCommand command = DupesCommandFromSettings(SourceOf(choice));
  if (command.Kinds == 0) {
    ShowMessageBox(LangText(8094), LangText(83), kMbOK | kMbIconInformation);
    return;
  }
  TDupesOutcome outcome;
  RunDupesCommand(
      command,
      [owner](TDupeReview& review) {
        TResultForm form(review, owner);
        return form.Execute();
      },
      outcome);
  if (outcome.Opened) RememberSource(choice);
  if (outcome.Deletion.Deleted != 0)
    ShowMessageBox(DupesReportText(outcome.Deletion.Deleted), LangText(8026), kMbOK | kMbIconInformation);
}

}  // namespace

int RunWindowMode(int argc, char** argv) {
  TApplication app(argc, argv);
  // The program ships no icon of its own; a drive stands for the database.
  app.setWindowIcon(app.style()->standardIcon(QStyle::SP_DriveHDIcon));
  TQtFront front;
  TScopedFront install(front);

  LoadSettings();
  if (!LoadLanguages()) {
    // The one text that cannot come from a language file.
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Language file not found or corrupted"));
    return 1;
  }
  int result;
  {
    TMainForm form;
    form.OnRunDupes = [&form](const TMainFormChoice& choice) { RunDupes(&form, choice); };
    form.show();
    result = app.exec();
  }
  // Posts still on their way give up; their threads end before the program.
  StopUsageStats();
  // Written last, after the window gave its fields back to the settings.
  if (!SaveSettings())
    std::fprintf(stderr, "qelmarch: the settings could not be written to %s\n", SettingsFileName().c_str());
  return result;
}

}  // namespace qelm
