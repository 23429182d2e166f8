/*
 * Shows tagged text as a word-wrapped widget whose links can be clicked or reached with the
 * keyboard. setText gathers each distinct link URL in reading order from a throwaway layout.
 * paintEvent draws through FDraw and marks its layout current. EnsureLayout measures again only
 * after Invalidate has cleared FLaidOut, so LinkAt hit-tests against the layout at the widget's
 * present size. heightForWidth caches one width and its height, reset to -1 whenever the text or
 * font changes.
 */
#include "ui/tagtext.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "env/front.h"
#include "items/texttags.h"
#include "ui/qtstr.h"

namespace qelm {

TTagText::TTagText(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFocusPolicy(Qt::NoFocus);
}

void TTagText::setText(const QString& text) {
  FText = text;
  // The links in reading order, each once: what Tab walks through.
  FLinks.clear();
  TDrawText probe;
  // A huge rectangle and no format flags keep every source line unwrapped; only each character's
  // tag is read here, never its position.
  probe.Measure(font(), text, QRect(0, 0, 1 << 20, 1 << 20), 0);
  const TTagLayout& layout = probe.Layout();
  for (size_t s = 0; s < layout.SourceLines().size(); ++s)
    for (size_t k = 0; k < layout.SourceLines()[s].Chars.size(); ++k) {
      const std::string& url = layout.TagOf(s, k).URL;
      // A URL that appears several times, or runs across lines, becomes a single Tab stop at its
      // first place.
      if (!url.empty() && !FLinks.contains(QStr(url))) FLinks << QStr(url);
    }
  FCurrentLink = FLinks.isEmpty() ? -1 : 0;
  // Only text with at least one link takes focus, so a plain label is passed over by Tab.
  setFocusPolicy(FLinks.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  setAccessibleName(PlainText());
  FHeightWidth = -1;
  Invalidate();
  updateGeometry();
}

QString TTagText::PlainText() const { return QStr(StripTags(StdStr(FText))); }

void TTagText::Invalidate() {
  FLaidOut = false;
  update();
}

void TTagText::EnsureLayout() {
  if (FLaidOut) return;
  FDraw.FLineSpacing = FLineSpacing;
  FDraw.FURLColor = FURLColor;
  FDraw.Measure(font(), FText, contentsRect(), kdtWordBreak);
  FLaidOut = true;
}

QString TTagText::LinkAt(const QPoint& point) {
  EnsureLayout();
  const TTag* tag = FDraw.TagAt(point.x(), point.y());
  return tag ? QStr(tag->URL) : QString();
}

QSize TTagText::sizeHint() const {
  int width = fontMetrics().averageCharWidth() * 50;
  return {width, heightForWidth(width)};
}

QSize TTagText::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 10, fontMetrics().height()}; }

int TTagText::heightForWidth(int width) const {
  // A repeated query for the same width returns the cached height without measuring again.
  if (width == FHeightWidth) return FHeightForWidth;
  TDrawText measure;
  measure.FLineSpacing = FLineSpacing;
  QMargins m = contentsMargins();
  // The text is measured on the width inside the side margins with an almost unbounded height; the
  // top and bottom margins are then added back.
  int height = measure.Measure(font(), FText, QRect(0, 0, width - m.left() - m.right(), 1 << 20), kdtWordBreak);
  FHeightWidth = width;
  FHeightForWidth = height + m.top() + m.bottom();
  return FHeightForWidth;
}

void TTagText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  FDraw.FLineSpacing = FLineSpacing;
  FDraw.FURLColor = FURLColor;
  FDraw.FBackground = palette().color(backgroundRole());
  FDraw.FHighlight = palette().color(QPalette::Highlight);
  FDraw.FHighlightText = palette().color(QPalette::HighlightedText);
  FDraw.DrawText(painter, FText, contentsRect(), kdtWordBreak);
  // Drawing has just laid the text out in contentsRect, so hit tests need no new measurement until
  // the next Invalidate.
  FLaidOut = true;
  if (!hasFocus() || FCurrentLink < 0) return;
  // A focus frame around every piece of the current link.
  const TTagLayout& layout = FDraw.Layout();
  std::string current = StdStr(FLinks[FCurrentLink]);
  for (const auto& line : layout.Lines()) {
    // Layout marks every line after the first hidden one as hidden too, so the loop can stop here.
    if (!line.Visible) break;
    double x = line.X, from = -1;
    const auto& chars = layout.SourceLines()[line.Source].Chars;
    // k runs one past End so a link reaching the line's end still gets its frame closed; a link on
    // characters 3 to End-1 opens at character 3's x and closes when k equals End.
    for (size_t k = line.First; k <= line.End; ++k) {
      bool in = k < line.End && layout.TagOf(line.Source, k).URL == current;
      if (in && from < 0) from = x;
      if (!in && from >= 0) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = QRectF(from, line.Y, x - from, layout.LineHeight()).toAlignedRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        from = -1;
      }
      if (k < line.End) x += chars[k].Width;
    }
  }
}

void TTagText::mouseMoveEvent(QMouseEvent* event) {
  if (LinkAt(event->position().toPoint()).isEmpty())
    unsetCursor();
  else
    setCursor(FJumpCursor);
  QWidget::mouseMoveEvent(event);
}

void TTagText::mousePressEvent(QMouseEvent* event) {
  QString url = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : QString();
  if (url.isEmpty()) {
    QWidget::mousePressEvent(event);
    return;
  }
  // A clicked link becomes the current one for later keyboard use.
  FCurrentLink = static_cast<int>(FLinks.indexOf(url));
  OpenLink(url);
}

void TTagText::keyPressEvent(QKeyEvent* event) {
  bool open = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  if (open && FCurrentLink >= 0) {
    OpenLink(FLinks[FCurrentLink]);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TTagText::focusNextPrevChild(bool next) {
  // Tab walks through the links before it leaves the label.
  if (hasFocus() && !FLinks.isEmpty()) {
    int target = FCurrentLink + (next ? 1 : -1);
    // Stepping before the first or past the last link falls through to the default, so focus
    // leaves the widget.
    if (target >= 0 && target < FLinks.size()) {
      FCurrentLink = target;
      update();
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void TTagText::focusInEvent(QFocusEvent* event) {
  if (!FLinks.isEmpty()) {
    // Tab enters at the first link and Shift+Tab at the last; any other focus reason keeps the
    // current link.
    if (event->reason() == Qt::TabFocusReason) FCurrentLink = 0;
    if (event->reason() == Qt::BacktabFocusReason) FCurrentLink = static_cast<int>(FLinks.size()) - 1;
  }
  QWidget::focusInEvent(event);
  update();
}

void TTagText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Invalidate();
}

void TTagText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    Invalidate();
    // A new font changes the layout and every cached height.
    FHeightWidth = -1;
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void TTagText::OpenLink(const QString& url) {
  if (FOnURLClick)
    FOnURLClick(this, url);
  else
    ShellOpen(StdStr(url));
}

}  // namespace qelm
