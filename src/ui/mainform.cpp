#include "ui/mainform.h"

#include <QAction>
#include <QMenuBar>

#include "env/langstr.h"
#include "env/params.h"
#include "ui/localize.h"

namespace qelm {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  FileMI = menuBar()->addMenu(QString());
  SetTag(FileMI, 100);
  QAction* exit = FileMI->addAction(QString());
  SetTag(exit, 109);
  connect(exit, &QAction::triggered, this, &QWidget::close);
  ToolsMI = menuBar()->addMenu(QString());
  SetTag(ToolsMI, 155);
  ToolsLangMI = ToolsMI->addMenu(QString());
  SetTag(ToolsLangMI, 158);

  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  LocalizeForm(this);
  BuildLanguageMenu(ToolsLangMI, [this](int index) { ToolsLangMIClick(index); });
  resize(480, 360);
}

void TMainForm::ToolsLangMIClick(int index) {
  SelectLanguage(index);
  LocalizeForm(this);
}

}  // namespace qelm
