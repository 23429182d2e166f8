#pragma once
// The small tag language of item titles and texts: <b> <i> <u> <s>,
// <font color=...>, <a href=...>, <m> (marked), <ul>/<ol> with <li>, and the
// entities &lt; and &gt;. The parser turns tagged text into plain text plus
// one style record per character; the writer turns those records back into
// tagged text. Malformed or unknown tags are never errors: they stay in the
// text as ordinary characters.
//
// Colours are 0x00BBGGRR values (red in the low byte). No drawing happens
// here; the renderer of the window layer measures and paints these records.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelm {

using TColor = int32_t;
inline constexpr TColor kclBlack = 0;
inline constexpr TColor kclBlue = 16711680;  // 0xFF0000: blue in the high byte
inline constexpr TColor kclRed = 255;

enum TFontStyleBit : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// The style of one character.
struct TTag {
  TFontStyles Style = 0;
  TColor Color = kclBlack;
  // Same style, colour and mark as the character before (cuts drawing runs).
  bool Default = false;
  int CharSpace = 0;  // width in pixels, filled by the renderer
  bool Marked = false;
  std::string URL;     // link target, empty when none
  int ListItemID = 0;  // 1, 2, 3... numbered list items; -1, -2... bulleted
};

// One line: a style record per character of the plain text.
class TTags {
 public:
  std::vector<TTag> Tags;
  int FPosX = 0;
  // Sum of CharSpace over startPos..endPos (0 when endPos < startPos).
  int Width(int startPos, int endPos) const;
};

class TTagsList {
 public:
  TTagsList() = default;

  // Sets the default colour and style and drops every parsed line.
  void SetDefaults(TColor defColor, TFontStyles defStyle);

  // The plain text of the last parsed line.
  const std::string& Text() const { return FText; }
  // Writer: the tagged form of the first line.
  std::string TagText() const;
  // Parser: appends one parsed line for text (line breaks inside are kept as
  // ordinary characters).
  void SetTagText(std::string_view text);

  const std::vector<TTags>& Lines() const { return FLines; }
  void Clear() { FLines.clear(); }

  TColor FURLColor = kclBlue;
  TColor FMissedURLColor = kclRed;

 private:
  std::vector<TTags> FLines;
  TColor FDefColor = kclBlack;
  TFontStyles FDefStyle = 0;
  TColor FLastColor = kclBlack;
  TFontStyles FLastStyle = 0;
  TColor FPrevColor = kclBlack;
  std::string FText;
};

// The plain text of tagged text.
std::string StripTags(std::string_view text);

// Rewrites the targets of the links (<a href=...>) of tagged text in place,
// exactly where the parser finds them: replace gets each target and answers
// true with a replacement. Every other byte of the text stays as it was.
std::string RewriteLinkTargets(std::string_view text,
                               const std::function<bool(const std::string& target, std::string& replacement)>& replace);

// Tagged text showing plain as it stands: "<" and ">" become entities.
std::string PlainToTagged(std::string_view plain);

// A colour name as the tag language knows it ("red", "navy", "skyblue"...);
// false when unknown.
bool ColorFromName(std::string_view name, TColor& color);

}  // namespace qelm
