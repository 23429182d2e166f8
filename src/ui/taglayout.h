#pragma once
// TTagLayout: the layout of tagged text (items/texttags.h) in a rectangle,
// without any drawing: it splits the text into lines, measures every
// character in its style, wraps, aligns and answers hit tests. The Qt
// renderer (drawtext.h) draws what it computes; tests run it with a
// measurer of their own, without a display.
//
// A "character" is a user-perceived character (a grapheme cluster: a letter
// with its accents, an emoji sequence), never a single UTF-8 byte, so widths,
// breaks and hits always fall between whole characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items/texttags.h"

namespace qelm {

// Format flags.
inline constexpr unsigned kdtCenter = 0x1;       // centre each line horizontally
inline constexpr unsigned kdtRight = 0x2;        // align each line to the right
inline constexpr unsigned kdtVCenter = 0x4;      // centre the lines vertically
inline constexpr unsigned kdtBottom = 0x8;       // align the lines to the bottom
inline constexpr unsigned kdtWordBreak = 0x10;   // wrap at the rectangle's width
inline constexpr unsigned kdtExpandTabs = 0x40;  // every tab to the next multiple of 48 pixels
inline constexpr unsigned kdtCalcRect = 0x400;   // measure only, draw nothing

// A tab inside a list item stops at multiples of this; any other tab with
// kdtExpandTabs at multiples of kTabStep.
inline constexpr int kListTabStep = 24;
inline constexpr int kTabStep = 48;

struct TTextRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

// Measures characters for the layout; a front implements it with its fonts.
class TTextMeasurer {
 public:
  virtual ~TTextMeasurer() = default;
  // The pixel height of a line of text (without the line spacing).
  virtual int FontHeight() = 0;
  // The advance width of one character (UTF-8) in style, in pixels.
  virtual double CharWidth(std::string_view character, TFontStyles style) = 0;
};

class TTagLayout {
 public:
  // One character of a parsed line: its bytes in the line's plain text and
  // its width where it was laid out (a tab's width depends on its place).
  struct TChar {
    uint32_t Start = 0;
    uint32_t Length = 0;
    double Width = 0;
  };
  // One line of the source text after parsing.
  struct TSourceLine {
    std::string Text;  // the plain characters
    std::vector<TChar> Chars;
  };
  // One display line: characters First..End-1 of a source line.
  struct TLine {
    size_t Source = 0;
    size_t First = 0;
    size_t End = 0;
    int X = 0;  // where the line starts (FPosX)
    int Y = 0;  // top of the line
    double Width = 0;
    bool Visible = false;  // starts above the rectangle's bottom
  };

  // The colour and style of text without tags (the canvas's pen and font).
  void SetDefaults(TColor color, TFontStyles style);
  void SetLinkColors(TColor urlColor, TColor missedURLColor);

  // Lays text out in rect; returns the height of all lines (lines x line
  // height). Without kdtWordBreak a source line is one display line.
  int Layout(std::string_view text, const TTextRect& rect, unsigned format, int lineSpacing,
             TTextMeasurer& measurer);

  // The style record of the character at (x, y) of the last layout, or
  // nullptr (outside every character, or nothing laid out).
  const TTag* TagAt(int x, int y) const;
  // The same as a display line and a character index in its source line;
  // false when there is no character there.
  bool HitTest(int x, int y, size_t& line, size_t& charIndex) const;

  const std::vector<TSourceLine>& SourceLines() const { return FSource; }
  const std::vector<TLine>& Lines() const { return FLines; }
  const TTag& TagOf(size_t source, size_t charIndex) const;
  std::string_view CharText(size_t source, size_t charIndex) const;
  // The display lines' text, for tests and accessibility.
  std::string LineText(const TLine& line) const;
  int LineHeight() const { return FLineHeight; }
  int PosY() const { return FPosY; }
  // Width of the last visible line.
  double LastWidth() const { return FLastWidth; }
  TFontStyles DefaultStyle() const { return FDefStyle; }

  // The text with list markers and line breaks put in, before it is split
  // into lines: a break before every "</li>", the item's number, "." and a
  // tab (numbered) or a bullet and a tab (bulleted) after every "<li>", a
  // break before a list that would start after text on its line, and a
  // second break after "</ul>" or "</ol>" that ends a line.
  static std::string PrepareLists(std::string_view text);

 private:
  void Wrap(size_t source, bool wordBreak, int width, unsigned format, TTextMeasurer& measurer);
  double TabWidth(size_t source, size_t charIndex, double x, unsigned format, TTextMeasurer& measurer) const;

  TTagsList FTags;
  TColor FDefColor = kclBlack;
  TFontStyles FDefStyle = 0;
  std::vector<TSourceLine> FSource;
  std::vector<TLine> FLines;
  int FLineHeight = 0;
  int FPosY = 0;
  double FLastWidth = 0;
};

// The boundaries of the characters of a UTF-8 text: the byte offset where
// each one starts, and text.size() at the end.
std::vector<uint32_t> CharacterBoundaries(std::string_view text);

}  // namespace qelm
