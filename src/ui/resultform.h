#pragma once
// TResultForm: the review window of the duplicate command. It shows the
// rows of a TDupeReview (group rows per kind, an item row with a check box
// per item; duplicates checked, the kept items not), lets the user filter
// by kind, change the checks (mouse, Space, context menu, select all /
// none / invert) and read an item's details (hint, preview, double click).
// OK asks once when some group would keep nothing; the deletion itself is
// the command's next step.
//
// Item texts are shown as plain text everywhere. Main thread only; the
// review must outlive the window.
#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qelm {

class TDupeReview;

class TResultForm : public QDialog {
  Q_OBJECT

 public:
  explicit TResultForm(TDupeReview& review, QWidget* parent = nullptr);

  // Shows the window modally; true when the user chose to delete.
  bool Execute();

  QLabel* FilterLabel;
  QComboBox* FilterCB;
  QTreeWidget* ResultsVT;
  QPushButton* PreviewBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QMenu* ResultsPM;
  QAction* PreviewMI;
  QAction* SelectMI;
  QAction* UnSelectMI;
  QAction* SelectAllMI;
  QAction* UnselectAllMI;
  QAction* InverseSelectionMI;

  // The review row of a tree line (-1 for none).
  int RowOf(const QTreeWidgetItem* line) const;
  // The tree line of a review row.
  QTreeWidgetItem* LineOf(int row) const;
  // The text a hint over the line shows (plain; empty: no hint).
  QString HintOf(const QTreeWidgetItem* line) const;
  // The preview of a row (modal; the details as plain text).
  void ShowPreview(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  void FilterCBChange();
  void LineChanged(QTreeWidgetItem* line, int column);
  void PreviewBtnClick();
  void ContextPopup(const QPoint& pos);
  void SetFocusedChecked(bool checked);
  // Up and Down go from item line to item line over the group lines.
  void MoveFocus(int direction);
  void OKBtnClick();

  TDupeReview& FReview;
  bool FFilling = false;
};

}  // namespace qelm
