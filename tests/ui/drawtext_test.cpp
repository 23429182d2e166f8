// The Qt renderer of tagged text, drawn into images.
#include "ui/drawtext.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>

namespace qelm {
namespace {

// A fixed family and pixel size make the widths and pixel counts below independent of the screen
// resolution.
QFont TestFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  return font;
}

// An image of the background colour with a painter set to the test font and
// pen colour.
struct TCanvas {
  QImage Image;
  // RGB32 has no alpha, so each pixel read back is the colour that was actually drawn over the
  // fill.
  explicit TCanvas(QColor background, int width = 400, int height = 80)
      : Image(width, height, QImage::Format_RGB32) {
    Image.fill(background);
  }
  template <typename F>
  auto Paint(QColor pen, F draw) {
    QPainter painter(&Image);
    painter.setFont(TestFont());
    painter.setPen(pen);
    return draw(painter);
  }
  // A null area means the whole image. The bounds are inclusive, since right() and bottom() are
  // the last pixel.
  int Count(const std::function<bool(QColor)>& match, QRect area = QRect()) const {
    if (area.isNull()) area = Image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (match(Image.pixelColor(x, y))) ++n;
    return n;
  }
};

// Anti-aliased edge pixels fall between these bands, so the tests count only clearly coloured
// pixels.
bool Reddish(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }
bool Bluish(QColor c) { return c.blue() > 180 && c.red() < 90 && c.green() < 90; }
bool Dark(QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }
bool Bright(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// Each grapheme span comes from CharacterBoundaries, whose list ends with the text's size; that is
// why the loop stops at k + 1 < size. The sum of the span widths must match Qt's advance for the
// whole run within 0.5 px in the regular, bold and italic styles.
TEST(DrawTextTest, ARunIsAsWideAsItsCharactersMeasuredOneByOne) {
  TQtMeasurer measurer(TestFont());
  for (TFontStyles style : {TFontStyles(0), TFontStyles(fsBold), TFontStyles(fsItalic)}) {
    // Kerned pairs (no ligatures: a ligature may draw a pixel narrower).
    QString run = QStringLiteral("AVATAR To Tea, Wave; Yo \u00e9t\u00e9");
    double sum = 0;
    QByteArray utf8 = run.toUtf8();
    std::vector<uint32_t> bounds = CharacterBoundaries(std::string_view(utf8.constData(), utf8.size()));
    for (size_t k = 0; k + 1 < bounds.size(); ++k)
      sum += measurer.CharWidth(std::string_view(utf8.constData() + bounds[k], bounds[k + 1] - bounds[k]), style);
    EXPECT_NEAR(sum, QFontMetricsF(measurer.FontFor(style)).horizontalAdvance(run), 0.5) << int(style);
  }
}

// Each sample draws into its own 130 to 140 px column, so the colour counts per rectangle cannot
// mix. A font colour overrides the pen, the kclBlue argument colours the link, and plain text
// takes the black pen.
TEST(DrawTextTest, ColoursLinksAndPlainText) {
  TCanvas canvas(Qt::white);
  QRect red(0, 0, 130, 40), link(130, 0, 130, 40), plain(260, 0, 140, 40);
  canvas.Paint(Qt::black, [&](QPainter& p) {
    DrawTaggedText(p, QStringLiteral("<font color=red>RRRRRR</font>"), red, 2, kclBlue, 0);
    DrawTaggedText(p, QStringLiteral("<a href=\"https://x.org\">LLLLLL</a>"), link, 2, kclBlue, 0);
    return DrawTaggedText(p, QStringLiteral("PPPPPP"), plain, 2, kclBlue, 0);
  });
  EXPECT_GT(canvas.Count(Reddish, red), 30);
  EXPECT_EQ(canvas.Count(Bluish, red), 0);
  EXPECT_GT(canvas.Count(Bluish, link), 30);
  EXPECT_GT(canvas.Count(Dark, plain), 30);
  EXPECT_EQ(canvas.Count(Reddish, plain) + canvas.Count(Bluish, plain), 0);
}

// The <m> span is filled with FHighlight and drawn in FHighlightText. More than 200 green pixels
// means a filled box rather than glyph edges.
TEST(DrawTextTest, MarkedTextIsDrawnOnTheHighlight) {
  TCanvas canvas(Qt::white);
  TDrawText draw;
  draw.FHighlight = QColor(0, 200, 0);
  draw.FHighlightText = QColor(255, 0, 255);
  canvas.Paint(Qt::black, [&](QPainter& p) {
    return draw.DrawText(p, QStringLiteral("plain <m>MARKED</m> plain"), canvas.Image.rect(), 0);
  });
  int green = canvas.Count([](QColor c) { return c == QColor(0, 200, 0); });
  int magenta = canvas.Count([](QColor c) { return c.red() > 200 && c.blue() > 200 && c.green() < 80; });
  EXPECT_GT(green, 200);
  EXPECT_GT(magenta, 20);
  // The highlight covers the marked word only: none at the line's start.
  EXPECT_EQ(canvas.Count([](QColor c) { return c == QColor(0, 200, 0); }, QRect(0, 0, 20, 16)), 0);
}

// A navy pen on a dark background is replaced by bright text, and so is an explicit navy font
// colour. More than 50 bright pixels covers both runs.
TEST(DrawTextTest, DarkTextOnADarkBackgroundIsDrawnWhite) {
  TCanvas dark(QColor(30, 30, 40));
  dark.Paint(QColor(0, 0, 90), [&](QPainter& p) {
    return DrawTaggedText(p, QStringLiteral("HHHHHH <font color=navy>NNNN</font>"), dark.Image.rect(), 2, kclBlue, 0);
  });
  EXPECT_GT(dark.Count(Bright), 50);
  // On a light background the same text keeps its colour.
  TCanvas light(Qt::white);
  light.Paint(QColor(0, 0, 90), [&](QPainter& p) {
    return DrawTaggedText(p, QStringLiteral("HHHHHH"), light.Image.rect(), 2, kclBlue, 0);
  });
  EXPECT_GT(light.Count([](QColor c) { return c.blue() > 60 && c.red() < 40; }), 30);
}

// With kdtCalcRect the call only returns the height. The text fits on one 380 px line, which gives
// one font line plus 2.
TEST(DrawTextTest, MeasuringDrawsNothingAndFindsLinks) {
  TCanvas canvas(Qt::white);
  QImage before = canvas.Image.copy();
  QString text = QStringLiteral("see <a href=\"https://example.org/a\">this page</a> or <a href=\"mailto:x@example.org\">write</a>");
  QRect rect(10, 10, 380, 60);
  int height = canvas.Paint(Qt::black, [&](QPainter& p) {
    return DrawTaggedText(p, text, rect, 2, kclBlue, kdtCalcRect | kdtWordBreak);
  });
  EXPECT_EQ(canvas.Image, before);
  QFontMetrics metrics(TestFont());
  EXPECT_EQ(height, metrics.height() + 2);
  int see = metrics.horizontalAdvance(QStringLiteral("see "));
  // The point lies 5 px past the width of "see ", inside "this page", so the first link's URL
  // comes back. Two pixels from the left edge lies inside "see", which is no link.
  QString first = canvas.Paint(Qt::black, [&](QPainter& p) {
    return TaggedLinkAt(p, text, rect, 2, rect.left() + see + 5, rect.top() + 5, kdtWordBreak);
  });
  EXPECT_EQ(first, QStringLiteral("https://example.org/a"));
  QString none = canvas.Paint(Qt::black, [&](QPainter& p) {
    return TaggedLinkAt(p, text, rect, 2, rect.left() + 2, rect.top() + 5, kdtWordBreak);
  });
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(canvas.Image, before);
}

// Three lines of W's, each wider than 60 px, overflow the 60 x 20 rectangle. Every dark pixel in
// the image must still lie inside it.
TEST(DrawTextTest, NothingIsDrawnOutsideTheRectangle) {
  TCanvas canvas(Qt::white, 200, 100);
  QRect rect(20, 20, 60, 20);
  canvas.Paint(Qt::black, [&](QPainter& p) {
    return DrawTaggedText(p, QStringLiteral("WWWWWWWWWWWWWWWW\nWWWWWWWWWWWW\nWWWWWWWW"), rect, 2, kclBlue, 0);
  });
  int inside = canvas.Count(Dark, rect);
  EXPECT_GT(inside, 50);
  EXPECT_EQ(canvas.Count(Dark), inside);
}

// Measure lays the text out without painting, and the height equals the number of lines times
// LineHeight. Walking each line from line.X by the character widths, a hit at the middle of each
// character must return the tag with that character's URL. The final x must not pass 300, so no
// wrapped line overruns the rectangle.
TEST(DrawTextTest, WrappedLongTextHitsEveryLink) {
  // Hit tests agree with the drawn positions on every line of a wrapped
  // text: each word is a link to its own number.
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("<a href=\"https://x.org/%1\">word%1</a> ").arg(i);
  TDrawText draw;
  QRect rect(0, 0, 300, 2000);
  int height = draw.Measure(TestFont(), text, rect, kdtWordBreak);
  const TTagLayout& layout = draw.Layout();
  ASSERT_GT(layout.Lines().size(), 5u);
  EXPECT_EQ(height, static_cast<int>(layout.Lines().size()) * layout.LineHeight());
  for (const auto& line : layout.Lines()) {
    double x = line.X;
    const auto& chars = layout.SourceLines()[line.Source].Chars;
    for (size_t k = line.First; k < line.End; ++k) {
      const TTag& expected = layout.TagOf(line.Source, k);
      const TTag* hit = draw.TagAt(static_cast<int>(x + chars[k].Width / 2), line.Y + layout.LineHeight() / 2);
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->URL, expected.URL);
      x += chars[k].Width;
    }
    EXPECT_LE(x, rect.right() + 1);
  }
}

}  // namespace
}  // namespace qelm
