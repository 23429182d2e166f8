#include "ui/windowapp.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <cstdio>

#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "ui/mainform.h"
#include "ui/windowcommands.h"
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
    ConnectCommands(form);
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
