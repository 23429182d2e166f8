/*
 * Connects the tag layout engine to Qt painting. TQtMeasurer supplies font heights and
 * per-character widths from QFont metrics, caching the widths separately for each style. TDrawText
 * passes UTF-8 text to its TTagLayout together with that measurer and with defaults taken from the
 * painter's pen and font. It then walks the laid-out lines and draws each run of characters that
 * share a look. The one-shot helpers create a temporary TDrawText for a single draw, or for a hit
 * test that finds the link at a point.
 */
#include "ui/drawtext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace qelm {

namespace {

// Perceived brightness with the 0.299/0.587/0.114 weights, where anything below half of 255 counts
// as dark: pure blue gives 29.07 (dark) and pure green gives 149.7 (light).
bool IsDark(const QColor& color) { return 0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue() < 127.5; }

// Characters whose tags match in style, colour, mark and URL can be drawn as one string.
bool SameLook(const TTag& a, const TTag& b) {
  return a.Style == b.Style && a.Color == b.Color && a.Marked == b.Marked && a.URL == b.URL;
}

TFontStyles StyleOf(const QFont& font) {
  TFontStyles style = 0;
  if (font.bold()) style |= fsBold;
  if (font.italic()) style |= fsItalic;
  if (font.underline()) style |= fsUnderline;
  if (font.strikeOut()) style |= fsStrikeOut;
  return style;
}

// Turns width and height into right and bottom edges, so a 100-wide rect at x 10 gets right 110.
TTextRect ToTextRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

}  // namespace

// Red sits in the low byte, so 0x0000FF maps to red and 0xFF0000 maps to blue.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

TQtMeasurer::TQtMeasurer(const QFont& font, bool useSemibold) : FBase(font), FUseSemibold(useSemibold) {
  // Turning kerning off is what makes the sum of per-character widths equal the drawn width of a
  // run in Paint.
  FBase.setKerning(false);
  QFontMetrics metrics(FBase);
  FHeight = metrics.height();
  FAscent = metrics.ascent();
  // A width of -1 marks an ASCII character that has not been measured yet.
  for (auto& widths : FAscii) widths.fill(-1);
}

QFont TQtMeasurer::FontFor(TFontStyles style) const {
  QFont font = FBase;
  font.setWeight((style & fsBold) ? (FUseSemibold ? QFont::DemiBold : QFont::Bold) : QFont::Normal);
  font.setItalic(style & fsItalic);
  font.setUnderline(style & fsUnderline);
  font.setStrikeOut(style & fsStrikeOut);
  return font;
}

int TQtMeasurer::FontHeight() { return FHeight; }

double TQtMeasurer::CharWidth(std::string_view character, TFontStyles style) {
  // Only the four style bits index the 16 caches; any other bits are dropped.
  style &= 15;
  if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 128) {
    // Takes a reference into the cache so the first measurement is stored in place.
    double& width = FAscii[style][static_cast<unsigned char>(character[0])];
    if (width < 0) width = QFontMetricsF(FontFor(style)).horizontalAdvance(QString(QLatin1Char(character[0])));
    return width;
  }
  // A non-ASCII character arrives as a UTF-8 byte sequence and is cached in a hash keyed by those
  // bytes.
  QByteArray key(character.data(), static_cast<qsizetype>(character.size()));
  auto it = FOther[style].find(key);
  if (it != FOther[style].end()) return *it;
  double width = QFontMetricsF(FontFor(style)).horizontalAdvance(QString::fromUtf8(key));
  FOther[style].insert(key, width);
  return width;
}

int TDrawText::Measure(const QFont& font, const QString& text, const QRect& rect, unsigned format) {
  TQtMeasurer measurer(font, FUseSemibold);
  // Measuring has no pen, so black is the default colour; the default style comes from the font.
  FLayout.SetDefaults(kclBlack, StyleOf(font));
  FLayout.SetLinkColors(FURLColor, FMissedURLColor);
  QByteArray utf8 = text.toUtf8();
  // kdtCalcRect is forced on, so the layout only computes positions and the height.
  int height = FLayout.Layout(std::string_view(utf8.constData(), utf8.size()), ToTextRect(rect),
                              format | kdtCalcRect, FLineSpacing, measurer);
  // Rounds up so the reported width never falls short of the laid-out text.
  FLastWidth = static_cast<int>(std::ceil(FLayout.LastWidth()));
  return height;
}

int TDrawText::DrawText(QPainter& canvas, const QString& text, const QRect& rect, unsigned format, bool backOnly) {
  TQtMeasurer measurer(canvas.font(), FUseSemibold);
  // The pen colour and font become the defaults for text that has no colour or style of its own.
  FLayout.SetDefaults(FromQColor(canvas.pen().color()), StyleOf(canvas.font()));
  FLayout.SetLinkColors(FURLColor, FMissedURLColor);
  QByteArray utf8 = text.toUtf8();
  int height =
      FLayout.Layout(std::string_view(utf8.constData(), utf8.size()), ToTextRect(rect), format, FLineSpacing, measurer);
  FLastWidth = static_cast<int>(std::ceil(FLayout.LastWidth()));
  // The layout is computed even under kdtCalcRect, so TagAt can answer afterwards.
  if (!(format & kdtCalcRect)) Paint(canvas, rect, measurer, backOnly);
  return height;
}

bool TDrawText::DarkAt(QPainter& canvas, int x, int y) const {
  // An explicit background wins; otherwise the pixel under the point is read, which works only
  // when painting into a QImage.
  if (FBackground.isValid()) return IsDark(FBackground);
  auto* image = dynamic_cast<QImage*>(canvas.device());
  if (!image) return false;
  // The logical point is mapped to device pixels before the image is read; a point outside the
  // image counts as light.
  QPoint p = canvas.deviceTransform().map(QPoint(x, y));
  if (!image->rect().contains(p)) return false;
  return IsDark(image->pixelColor(p));
}

void TDrawText::Paint(QPainter& canvas, const QRect& rect, TQtMeasurer& measurer, bool backOnly) {
  QPalette palette = QGuiApplication::palette();
  QColor highlight = FHighlight.isValid() ? FHighlight : palette.color(QPalette::Highlight);
  QColor highlightText = FHighlightText.isValid() ? FHighlightText : palette.color(QPalette::HighlightedText);
  QFont font = canvas.font();
  QPen pen = canvas.pen();
  // save/restore undo the clip, and the font and pen are also reset explicitly afterwards because
  // each run changes them.
  canvas.save();
  canvas.setClipRect(rect, Qt::IntersectClip);
  int lineHeight = FLayout.LineHeight();
  for (const TTagLayout::TLine& line : FLayout.Lines()) {
    // Stops at the first line the layout marks as not visible, so no later line is drawn.
    if (!line.Visible) break;
    const TTagLayout::TSourceLine& source = FLayout.SourceLines()[line.Source];
    double x = line.X;
    size_t k = line.First;
    while (k < line.End) {
      const TTag& tag = FLayout.TagOf(line.Source, k);
      bool tab = FLayout.CharText(line.Source, k) == "\t";
      // A run of characters that look the same; a tab is a run of its own
      // and is drawn as a blank.
      size_t j = k;
      double width = 0;
      // The run width is summed from the layout's per-character widths, so x advances exactly as
      // the layout placed the characters.
      do {
        width += source.Chars[j].Width;
        ++j;
      } while (!tab && j < line.End && FLayout.CharText(line.Source, j) != "\t" &&
               SameLook(tag, FLayout.TagOf(line.Source, j)));
      // The highlight is painted even under backOnly, since these backgrounds are all that
      // backOnly draws.
      if (tag.Marked) canvas.fillRect(QRectF(x, line.Y, width, lineHeight), highlight);
      if (!backOnly) {
        QColor color = ToQColor(tag.Color);
        // Marked text takes the highlight text colour, and dark text over a dark background
        // becomes white; the background is probed 2 px right of and 6 px below the run's top left
        // corner.
        if (tag.Marked)
          color = highlightText;
        else if (IsDark(color) && DarkAt(canvas, static_cast<int>(x) + 2, line.Y + 6))
          color = Qt::white;
        size_t from = source.Chars[k].Start;
        // The byte range in the source UTF-8 runs from the start of the run's first character to
        // the end of its last character.
        size_t to = source.Chars[j - 1].Start + source.Chars[j - 1].Length;
        QString run = tab ? QStringLiteral(" ") : QString::fromUtf8(source.Text.data() + from, static_cast<qsizetype>(to - from));
        canvas.setFont(measurer.FontFor(tag.Style));
        canvas.setPen(color);
        // The baseline is the line's top plus the font ascent.
        canvas.drawText(QPointF(x, line.Y + measurer.Ascent()), run);
      }
      x += width;
      k = j;
    }
  }
  canvas.restore();
  canvas.setFont(font);
  canvas.setPen(pen);
}

int DrawTaggedText(QPainter& canvas, const QString& text, const QRect& rect, int lineSpacing, TColor urlColor,
                   unsigned format) {
  TDrawText draw;
  draw.FLineSpacing = lineSpacing;
  draw.FURLColor = urlColor;
  return draw.DrawText(canvas, text, rect, format);
}

QString TaggedLinkAt(QPainter& canvas, const QString& text, const QRect& rect, int lineSpacing, int x, int y,
                     unsigned format) {
  TDrawText draw;
  draw.FLineSpacing = lineSpacing;
  // Only the layout is needed to find the tag under the point, so kdtCalcRect skips all painting.
  draw.DrawText(canvas, text, rect, format | kdtCalcRect);
  const TTag* tag = draw.TagAt(x, y);
  return tag ? QString::fromStdString(tag->URL) : QString();
}

}  // namespace qelm
