#pragma once
// TTagText: a label that shows tagged text (items/texttags.h) word-wrapped
// in its whole area, with clickable links. Its height for a width follows
// the text, so a layout can give it room. A link opens through FOnURLClick
// or, without one, through the front's restricted ShellOpen (web addresses,
// mail links and existing files only). With the keyboard, Tab moves from
// link to link and Enter or Space opens the current one.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "ui/drawtext.h"

namespace qelm {

class TTagText : public QWidget {
  Q_OBJECT

 public:
  explicit TTagText(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return FText; }
  // The text without tags (for accessibility and tests).
  QString PlainText() const;
  // The link target at a point of the widget, or empty.
  QString LinkAt(const QPoint& point);
  // The links of the text in reading order, each once.
  const QStringList& Links() const { return FLinks; }
  int CurrentLink() const { return FCurrentLink; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  Qt::CursorShape FJumpCursor = Qt::PointingHandCursor;
  int FLineSpacing = 2;
  TColor FURLColor = kclBlue;
  std::function<void(TTagText* sender, const QString& url)> FOnURLClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OpenLink(const QString& url);
  // Lays the text out for the current size unless that is done already.
  void EnsureLayout();
  void Invalidate();

  QString FText;
  QStringList FLinks;
  int FCurrentLink = -1;
  TDrawText FDraw;
  bool FLaidOut = false;
  // The last height asked for a width: layouts ask often.
  mutable int FHeightWidth = -1;
  mutable int FHeightForWidth = 0;
};

}  // namespace qelm
