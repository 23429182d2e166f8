/*
 * A dialog listing the rows of a TDupeReview in a tree: each group row becomes a top-level line
 * with its kind caption, and each item row a child line under the latest group, with a check box,
 * kind icon, subject and two times. Every line keeps its review row in kRowRole on column 0, so
 * RowOf maps lines back to rows. Single check changes go straight to the review; bulk actions and
 * filter changes alter the review and then Fill rebuilds the whole tree, while FFilling keeps the
 * rebuild's own check updates from being written back. Arrow keys, Enter and tooltips are handled
 * in an event filter.
 */
#include "ui/resultform.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "base/dateformat.h"
#include "commands/dupereview.h"
#include "env/front.h"
#include "env/langstr.h"
#include "items/item.h"
#include "ui/localize.h"
#include "ui/qtstr.h"

namespace qelm {

namespace {

constexpr int kRowRole = Qt::UserRole + 1;   // the review row of a line
constexpr int kHeadRole = Qt::UserRole + 2;  // the line is a group's kept item
// Marks a top-level group line; group lines also store their row in kRowRole, but RowOf treats
// them as no item.
constexpr int kGroupRole = Qt::UserRole + 3;
constexpr int kReadOnlyRole = Qt::UserRole + 4;  // an item that cannot be checked

// The group captions of the kinds.
constexpr int kKindTexts[kDupeKindCount] = {121, 122, 123, 124, 127, 128, 126};
// The filter entries.
constexpr int kFilterTexts[kDupeFilterCount] = {8037, 8024, 2203, 123, 124, 8042, 128};

// Group lines: the kind in bold on a silver rule; the kept item of each
// group gets a silver line along its top, parting it from the group above.
class TResultDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    int line = option.fontMetrics.height();
    // Group lines get at least 25 pixels or the font height plus 10, item lines at least 20 or the
    // height plus 6; with a 16-pixel font that is 26 and 22. setUniformRowHeights(false) lets the
    // two heights differ.
    size.setHeight(index.data(kGroupRole).toBool() ? std::max(25, line + 10) : std::max(20, line + 6));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(kGroupRole).toBool()) {
      // A group line spans its first column, so only column 0 is drawn and the other columns are
      // left blank.
      if (index.column() != 0) return;
      painter->save();
      QFont bold = option.font;
      bold.setBold(true);
      painter->setFont(bold);
      painter->setPen(option.palette.color(QPalette::Active, QPalette::WindowText));
      // The caption sits 8 pixels in from the left and 3 above the bottom, above the rule drawn
      // one pixel up from the bottom edge.
      QRect r = option.rect.adjusted(8, 0, -3, -3);
      painter->drawText(r, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, index.data().toString());
      painter->setPen(QColor(192, 192, 192));
      painter->drawLine(option.rect.left() + 3, option.rect.bottom() - 1, option.rect.right() - 3,
                        option.rect.bottom() - 1);
      painter->restore();
      return;
    }
    // The marks are kept on the line's first column.
    const QModelIndex first = index.siblingAtColumn(0);
    if (first.data(kReadOnlyRole).toBool()) {
      // Shown as it is: a box that cannot be checked, in grey.
      QStyleOptionViewItem grey(option);
      // Clearing State_Enabled makes the style draw the box and texts in its disabled look, while
      // the line itself stays enabled and selectable.
      grey.state &= ~QStyle::State_Enabled;
      QStyledItemDelegate::paint(painter, grey, index);
    } else {
      QStyledItemDelegate::paint(painter, option, index);
    }
    if (first.data(kHeadRole).toBool()) {
      painter->save();
      painter->setPen(QColor(192, 192, 192));
      // Drawn in every column of a group's kept item, so the rule runs across the full width of
      // the line.
      painter->drawLine(option.rect.topLeft(), option.rect.topRight());
      painter->restore();
    }
  }
};

QIcon KindIcon(TItemType type) {
  QStyle* style = QApplication::style();
  switch (type) {
    case itTask: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case itToDo: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case itNote: return style->standardIcon(QStyle::SP_FileIcon);
    case itContact:
    case itContGroup: return style->standardIcon(QStyle::SP_DirHomeIcon);
    case itMessage: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case itPassEntry: return style->standardIcon(QStyle::SP_VistaShield);
    // Contacts and contact groups share one icon; any type not listed gets an empty icon.
    default: return QIcon();
  }
}

// Item texts go to widgets that would take markup for rich text; escaped,
// they show as typed.
QString PlainForTip(const QString& text) {
  // The paragraph makes the tooltip rich text, the escaping keeps any tags in the item text
  // literal, and pre-wrap keeps its spaces and line breaks.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

TResultForm::TResultForm(TDupeReview& review, QWidget* parent) : QDialog(parent), FReview(review) {
  setObjectName(QStringLiteral("ResultForm"));
  SetTag(this, 8030);
  resize(700, 480);

  auto* top = new QHBoxLayout;
  FilterLabel = new QLabel(this);
  SetTag(FilterLabel, 8036);
  FilterCB = new QComboBox(this);
  FilterCB->setObjectName(QStringLiteral("FilterCB"));
  // The ampersands of the language texts are dropped, since a combo box would show them as they
  // are.
  for (int text : kFilterTexts) FilterCB->addItem(LangQText(text).remove(QLatin1Char('&')));
  FilterLabel->setBuddy(FilterCB);
  top->addWidget(FilterLabel);
  top->addWidget(FilterCB);
  top->addStretch(1);

  ResultsVT = new QTreeWidget(this);
  ResultsVT->setObjectName(QStringLiteral("ResultsVT"));
  // The columns are: check box, kind icon, subject, created time and last change time.
  ResultsVT->setColumnCount(5);
  ResultsVT->setRootIsDecorated(false);
  ResultsVT->setItemsExpandable(false);
  ResultsVT->setIndentation(0);
  ResultsVT->setUniformRowHeights(false);
  ResultsVT->setSelectionMode(QAbstractItemView::SingleSelection);
  ResultsVT->setContextMenuPolicy(Qt::CustomContextMenu);
  ResultsVT->setItemDelegate(new TResultDelegate(ResultsVT));
  ResultsVT->setMouseTracking(true);
  QTreeWidgetItem* header = ResultsVT->headerItem();
  header->setText(0, QString());
  header->setText(1, QString());
  header->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
  header->setIcon(1, style()->standardIcon(QStyle::SP_FileIcon));
  header->setText(2, LangQText(1902));
  header->setText(3, LangQText(2801));
  header->setText(4, LangQText(8034));
  QHeaderView* h = ResultsVT->header();
  h->setMinimumSectionSize(24);
  // The check and icon columns keep fixed widths; the last column stretches with the dialog.
  h->setSectionResizeMode(0, QHeaderView::Fixed);
  h->setSectionResizeMode(1, QHeaderView::Fixed);
  h->resizeSection(0, 28);
  h->resizeSection(1, 24);
  h->resizeSection(2, 200);
  h->resizeSection(3, 150);
  h->resizeSection(4, 150);
  h->setStretchLastSection(true);
  // The viewport receives the tooltip events and the tree the key events, so both are filtered.
  ResultsVT->viewport()->installEventFilter(this);
  ResultsVT->installEventFilter(this);

  PreviewBtn = new QPushButton(this);
  SetTag(PreviewBtn, 2906);
  OKBtn = new QPushButton(this);
  SetTag(OKBtn, 8031);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(this);
  SetTag(CancelBtn, 11);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(PreviewBtn);
  bottom->addStretch(1);
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(ResultsVT, 1);
  layout->addLayout(bottom);

  ResultsPM = new QMenu(this);
  PreviewMI = ResultsPM->addAction(QString());
  SetTag(PreviewMI, 2906);
  ResultsPM->setDefaultAction(PreviewMI);
  ResultsPM->addSeparator();
  SelectMI = ResultsPM->addAction(QString());
  SetTag(SelectMI, 8044);
  UnSelectMI = ResultsPM->addAction(QString());
  SetTag(UnSelectMI, 8045);
  SelectAllMI = ResultsPM->addAction(QString());
  SetTag(SelectAllMI, 116);
  UnselectAllMI = ResultsPM->addAction(QString());
  SetTag(UnselectAllMI, 1934);
  InverseSelectionMI = ResultsPM->addAction(QString());
  SetTag(InverseSelectionMI, 8048);
  LocalizeForm(this);

  connect(FilterCB, &QComboBox::currentIndexChanged, this, [this] { FilterCBChange(); });
  connect(ResultsVT, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* l, int c) { LineChanged(l, c); });
  connect(ResultsVT, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* l, int) {
    int row = RowOf(l);
    if (row >= 0) ShowPreview(row);
  });
  connect(ResultsVT, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ContextPopup(p); });
  connect(PreviewBtn, &QPushButton::clicked, this, [this] { PreviewBtnClick(); });
  connect(PreviewMI, &QAction::triggered, this, [this] { PreviewBtnClick(); });
  connect(SelectMI, &QAction::triggered, this, [this] { SetFocusedChecked(true); });
  connect(UnSelectMI, &QAction::triggered, this, [this] { SetFocusedChecked(false); });
  connect(SelectAllMI, &QAction::triggered, this, [this] {
    FReview.CheckAll();
    Fill();
  });
  connect(UnselectAllMI, &QAction::triggered, this, [this] {
    FReview.UncheckAll();
    Fill();
  });
  connect(InverseSelectionMI, &QAction::triggered, this, [this] {
    FReview.InvertChecks();
    Fill();
  });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Setting the index can fire currentIndexChanged and so FilterCBChange; the explicit Fill covers
  // the case where the index does not change and no signal comes.
  FilterCB->setCurrentIndex(FReview.Filter());
  Fill();
  // The list has the focus, where Enter previews: a stray Enter must not
  // start the deletion.
  ResultsVT->setFocus();
  // The first child of the first group; child(0) is nullptr when that group has none, and then no
  // line is made current.
  if (QTreeWidgetItem* first = ResultsVT->topLevelItemCount() ? ResultsVT->topLevelItem(0)->child(0) : nullptr)
    ResultsVT->setCurrentItem(first);
}

// exec runs the dialog modally; the result is true only when OKBtnClick accepted it.
bool TResultForm::Execute() { return exec() == QDialog::Accepted; }

int TResultForm::RowOf(const QTreeWidgetItem* line) const {
  // A null line and group lines both give -1.
  return line && !line->data(0, kGroupRole).toBool() ? line->data(0, kRowRole).toInt() : -1;
}

// Searches item lines only, group by group; nullptr when no item line holds that row.
QTreeWidgetItem* TResultForm::LineOf(int row) const {
  for (int g = 0; g < ResultsVT->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = ResultsVT->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->data(0, kRowRole).toInt() == row) return group->child(i);
  }
  return nullptr;
}

void TResultForm::Fill() {
  FFilling = true;
  int focusedRow = RowOf(ResultsVT->currentItem());
  // The focused line is remembered by item id, not by row number, since a new filter can give the
  // same item another row.
  int64_t focusedId = focusedRow >= 0 && focusedRow < FReview.RowCount() ? FReview.Record(focusedRow).idItem : 0;
  ResultsVT->clear();
  QTreeWidgetItem* group = nullptr;
  QTreeWidgetItem* focus = nullptr;
  for (int row = 0; row < FReview.RowCount(); ++row) {
    // Each item line goes under the latest group line; an item row that comes before any group row
    // gets no line.
    if (FReview.IsGroup(row)) {
      group = new QTreeWidgetItem(ResultsVT);
      group->setText(0, LangQText(kKindTexts[FReview.Row(row).Kind]).remove(QLatin1Char('&')));
      group->setData(0, kGroupRole, true);
      group->setData(0, kRowRole, row);
      // Enabled (children of a disabled line would be disabled too), but
      // neither selectable nor checkable; the keyboard passes over it.
      group->setFlags(Qt::ItemIsEnabled);
      group->setFirstColumnSpanned(true);
      continue;
    }
    if (!group) continue;
    TQELMItem* item = FReview.Item(row);
    auto* line = new QTreeWidgetItem(group);
    line->setData(0, kRowRole, row);
    line->setData(0, kHeadRole, FReview.IsHead(row));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only checkable rows get a box the user can toggle; the others still show their state, drawn
    // grey by the delegate.
    if (FReview.Checkable(row)) flags |= Qt::ItemIsUserCheckable;
    line->setFlags(flags);
    line->setCheckState(0, FReview.Checked(row) ? Qt::Checked : Qt::Unchecked);
    line->setData(0, kReadOnlyRole, !FReview.Checkable(row));
    // A row without an item gets a check box only, with no icon or texts, and can never be the
    // line that regains the focus.
    if (item) {
      line->setIcon(1, KindIcon(ItemTypeOfID(item->idItem())));
      // simplified folds line breaks and runs of spaces, so a long subject stays on one line.
      line->setText(2, QStr(FReview.SubjectText(row)).simplified());
      line->setText(3, QStr(DateTimeToStr(FReview.CreatedTime(row))));
      line->setText(4, QStr(DateTimeToStr(item->LastChanged())));
    }
    if (item && item->idItem() == focusedId) focus = line;
  }
  // Group lines would start collapsed; expandAll shows every item, and setItemsExpandable(false)
  // keeps the user from collapsing them.
  ResultsVT->expandAll();
  if (focus) {
    ResultsVT->setCurrentItem(focus);
    ResultsVT->scrollToItem(focus);
  }
  // Until here every setCheckState raised itemChanged, which LineChanged ignored.
  FFilling = false;
}

void TResultForm::FilterCBChange() {
  FReview.SetFilter(FilterCB->currentIndex());
  Fill();
}

void TResultForm::LineChanged(QTreeWidgetItem* line, int column) {
  // Ignores changes made by Fill or SetFocusedChecked, and changes to any column but the check
  // box.
  if (FFilling || column != 0) return;
  int row = RowOf(line);
  if (row >= 0) FReview.SetChecked(row, line->checkState(0) == Qt::Checked);
}

QString TResultForm::HintOf(const QTreeWidgetItem* line) const {
  int row = RowOf(line);
  return row < 0 ? QString() : QStr(HintText(FReview.DetailsText(row)));
}

void TResultForm::ShowPreview(int row) {
  std::string details = FReview.DetailsText(row);
  // With no details no preview window opens.
  if (details.empty()) return;
  QDialog preview(this);
  preview.setObjectName(QStringLiteral("PreviewForm"));
  preview.setWindowTitle(LangQText(2906).remove(QLatin1Char('&')));
  preview.setFont(font());
  auto* text = new QPlainTextEdit(&preview);
  text->setReadOnly(true);
  text->setPlainText(QStr(details));
  auto* layout = new QVBoxLayout(&preview);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
  // The preview takes 80 percent of the dialog's size, 20 pixels down and right of it; it and its
  // text edit go away when exec returns.
  preview.resize(size() * 0.8);
  preview.move(pos() + QPoint(20, 20));
  preview.exec();
}

void TResultForm::PreviewBtnClick() {
  QTreeWidgetItem* line = ResultsVT->currentItem();
  // The current line must also be selected, so a current but deselected line does not preview.
  if (line && line->isSelected() && RowOf(line) >= 0) ShowPreview(RowOf(line));
}

void TResultForm::ContextPopup(const QPoint& pos) {
  // The tooltip is hidden so that it does not cover the menu.
  QToolTip::hideText();
  QTreeWidgetItem* line = ResultsVT->itemAt(pos);
  bool overItem = RowOf(line) >= 0;
  if (overItem) {
    ResultsVT->setCurrentItem(line);
    // Right-clicking an item line makes it current and selected, so Select and Unselect act on the
    // clicked line.
    line->setSelected(true);
  }
  // Over a group line or empty space only the whole-list actions show.
  PreviewMI->setVisible(overItem);
  SelectMI->setVisible(overItem);
  UnSelectMI->setVisible(overItem);
  ResultsPM->popup(ResultsVT->viewport()->mapToGlobal(pos));
}

void TResultForm::SetFocusedChecked(bool checked) {
  QTreeWidgetItem* line = ResultsVT->currentItem();
  int row = RowOf(line);
  // No current line, group lines and read-only rows are left unchanged.
  if (row < 0 || !FReview.Checkable(row)) return;
  FReview.SetChecked(row, checked);
  // The box is set under FFilling so that LineChanged does not write the same state to the review
  // a second time.
  FFilling = true;
  line->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  FFilling = false;
}

void TResultForm::MoveFocus(int direction) {
  std::vector<QTreeWidgetItem*> lines;
  int at = -1;
  for (int g = 0; g < ResultsVT->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = ResultsVT->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i) {
      // Only item lines are gathered, so the arrows skip group lines and cross from one group into
      // the next.
      if (group->child(i) == ResultsVT->currentItem()) at = static_cast<int>(lines.size());
      lines.push_back(group->child(i));
    }
  }
  if (lines.empty()) return;
  // Without a focused item line the first (or last) one takes the focus.
  int next = at < 0 ? (direction > 0 ? 0 : static_cast<int>(lines.size()) - 1) : at + direction;
  // At either end the focus stays put; for example, on the last of 5 lines Down gives 5, which is
  // out of range.
  if (next < 0 || next >= static_cast<int>(lines.size())) return;
  ResultsVT->setCurrentItem(lines[next]);
  ResultsVT->scrollToItem(lines[next]);
}

void TResultForm::OKBtnClick() {
  // A group with every item checked keeps nothing of itself.
  if (FReview.SomeGroupAllChecked() &&
      ShowMessageBox(LangText(8097), LangText(8030), kMbYesNo | kMbIconWarning) != kIdYes)
    return;
  // Reached when no group is fully checked or the warning was answered Yes; No or closing the
  // warning returns and keeps the dialog open.
  accept();
}

bool TResultForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ResultsVT->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* line = ResultsVT->itemAt(help->pos());
    QString hint = HintOf(line);
    if (hint.isEmpty()) {
      QToolTip::hideText();
    } else {
      QRect rect = ResultsVT->visualItemRect(line);
      // The rect hides the tip once the mouse leaves that line, and the tip stays at most 10
      // seconds.
      QToolTip::showText(help->globalPos() + QPoint(8, 16), PlainForTip(hint), ResultsVT->viewport(), rect, 10000);
    }
    // The event is consumed in both cases, so the tree shows no tooltip of its own.
    return true;
  }
  if (watched == ResultsVT && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      // Up and Down go through MoveFocus instead of the tree's own key handling.
      MoveFocus(key->key() == Qt::Key_Down ? 1 : -1);
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter previews the focused item; the default button stays for
      // the button row.
      PreviewBtnClick();
      // Consumed here, Enter never reaches the dialog's default OK button.
      return true;
    }
  }
  // Every other key and event takes its usual course.
  return QDialog::eventFilter(watched, event);
}

}  // namespace qelm
