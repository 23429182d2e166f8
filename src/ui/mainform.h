#pragma once
// TMainForm: the main window of the program. For now a frame with the
// title, the File and Tools menus and the language menu; the archive and
// duplicate tabs come with their commands.
#include <QMainWindow>

class QMenu;

namespace qelm {

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);

  QMenu* FileMI;
  QMenu* ToolsMI;
  QMenu* ToolsLangMI;

 private:
  void ToolsLangMIClick(int index);
};

}  // namespace qelm
