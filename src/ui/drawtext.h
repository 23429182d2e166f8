#pragma once
// TDrawText: draws tagged text (items/texttags.h) with a QPainter, laid out
// by TTagLayout (taglayout.h): bold, italic, underline, strike-out, colours,
// marked text on the highlight colour, links, numbered and bulleted lists,
// tabs and word wrap. Main thread only.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPalette>
#include <QRect>
#include <QString>
#include <array>

#include "ui/taglayout.h"

class QPainter;

namespace qelm {

// Measures characters with a font and its bold, italic, underline and
// strike-out forms. Kerning is off, so a run drawn as one string is exactly
// as wide as its characters measured one by one.
class TQtMeasurer : public TTextMeasurer {
 public:
  explicit TQtMeasurer(const QFont& font, bool useSemibold = false);
  int FontHeight() override;
  double CharWidth(std::string_view character, TFontStyles style) override;
  // The font for a style (bold drawn semi-bold with useSemibold).
  QFont FontFor(TFontStyles style) const;
  int Ascent() const { return FAscent; }

 private:
  QFont FBase;
  bool FUseSemibold;
  int FHeight;
  int FAscent;
  // Widths by style: ASCII in arrays, other characters in a table.
  std::array<std::array<double, 128>, 16> FAscii;
  QHash<QByteArray, double> FOther[16];
};

// TColor (0x00BBGGRR) and QColor.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class TDrawText {
 public:
  // Lays text out in rect with the painter's font and pen (the defaults)
  // and, unless format has kdtCalcRect, draws it clipped to rect; returns
  // the height of all lines. backOnly draws only the marked backgrounds.
  int DrawText(QPainter& canvas, const QString& text, const QRect& rect, unsigned format, bool backOnly = false);
  // The same layout without a painter (measure only).
  int Measure(const QFont& font, const QString& text, const QRect& rect, unsigned format);
  // The style record of the character at (x, y) of the last layout.
  const TTag* TagAt(int x, int y) const { return FLayout.TagAt(x, y); }
  const TTagLayout& Layout() const { return FLayout; }

  int FLineSpacing = 2;
  TColor FURLColor = kclBlue;
  TColor FMissedURLColor = kclRed;
  int FLastWidth = 0;  // width of the last drawn line
  bool FUseSemibold = false;
  // Colours of marked text. Invalid: the application's palette.
  QColor FHighlight;
  QColor FHighlightText;
  // What the text is drawn on, to keep dark text readable on a dark
  // background. Invalid: read from the canvas when it is an image, else
  // taken as light.
  QColor FBackground;

 private:
  void Paint(QPainter& canvas, const QRect& rect, TQtMeasurer& measurer, bool backOnly);
  bool DarkAt(QPainter& canvas, int x, int y) const;

  TTagLayout FLayout;
};

// One-shot helpers over a temporary TDrawText.
int DrawTaggedText(QPainter& canvas, const QString& text, const QRect& rect, int lineSpacing, TColor urlColor,
                   unsigned format);
// The link target at (x, y) of text laid out in rect (nothing is drawn);
// empty when there is no link there.
QString TaggedLinkAt(QPainter& canvas, const QString& text, const QRect& rect, int lineSpacing, int x, int y,
                     unsigned format);

}  // namespace qelm
