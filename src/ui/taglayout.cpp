#include "ui/taglayout.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cctype>
#include <cmath>
#include <memory>

namespace qelm {

namespace {

constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022

// The tag starting at text[pos] ("<name ...>" or "</name>"): its lower-case
// name and whether it closes; false when text[pos] starts no tag the parser
// would read.
bool TagAtPos(std::string_view text, size_t pos, std::string& name, bool& closing, size_t& end) {
  if (text[pos] != '<') return false;
  size_t close = text.find('>', pos + 1);
  if (close == std::string_view::npos || close == pos + 1) return false;
  std::string_view body = text.substr(pos + 1, close - pos - 1);
  body = body.substr(0, body.find(' '));
  closing = !body.empty() && body[0] == '/';
  if (closing) body.remove_prefix(1);
  name.assign(body);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  end = close + 1;
  return true;
}

bool ContainsListItem(std::string_view text) {
  std::string name;
  bool closing;
  size_t end;
  for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1))
    if (TagAtPos(text, i, name, closing, end) && name == "li" && !closing) return true;
  return false;
}

bool IsBlank(const TTagLayout::TSourceLine& line, size_t k) {
  const auto& c = line.Chars[k];
  return c.Length == 1 && line.Text[c.Start] == ' ';
}

bool IsTab(const TTagLayout::TSourceLine& line, size_t k) {
  const auto& c = line.Chars[k];
  return c.Length == 1 && line.Text[c.Start] == '\t';
}

// Code points, for a text the break iterator cannot take.
std::vector<uint32_t> CodePointBoundaries(std::string_view text) {
  std::vector<uint32_t> bounds;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || i == 0) bounds.push_back(static_cast<uint32_t>(i));
  bounds.push_back(static_cast<uint32_t>(text.size()));
  return bounds;
}

}  // namespace

std::vector<uint32_t> CharacterBoundaries(std::string_view text) {
  std::vector<uint32_t> bounds;
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    bounds.reserve(text.size() + 1);
    for (size_t i = 0; i <= text.size(); ++i) bounds.push_back(static_cast<uint32_t>(i));
    return bounds;
  }
  // One iterator per thread: making one loads the break rules.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  if (!iterator || text.size() > INT32_MAX) return CodePointBoundaries(text);
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  iterator->setText(utext, status);
  if (U_FAILURE(status)) {
    utext_close(utext);
    return CodePointBoundaries(text);
  }
  // The UTF-8 text's native indexes are byte offsets.
  for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE; p = iterator->next())
    bounds.push_back(static_cast<uint32_t>(p));
  utext_close(utext);
  if (bounds.empty() || bounds.back() != text.size()) return CodePointBoundaries(text);
  return bounds;
}

void TTagLayout::SetDefaults(TColor color, TFontStyles style) {
  FDefColor = color;
  FDefStyle = style;
}

void TTagLayout::SetLinkColors(TColor urlColor, TColor missedURLColor) {
  FTags.FURLColor = urlColor;
  FTags.FMissedURLColor = missedURLColor;
}

std::string TTagLayout::PrepareLists(std::string_view text) {
  bool items = ContainsListItem(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  struct TList {
    bool Numbered;
    int Count;
  };
  std::vector<TList> lists;
  std::string name;
  bool closing;
  size_t end;
  // Whether the current line shows a character yet.
  bool lineHasText = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<' || !TagAtPos(text, i, name, closing, end)) {
      lineHasText = text[i] != '\n' && text[i] != '\r';
      out += text[i++];
      continue;
    }
    std::string_view tag = text.substr(i, end - i);
    i = end;
    bool list = name == "ul" || name == "ol";
    // A list starts on a line of its own.
    if (items && list && !closing && lineHasText) {
      out += '\n';
      lineHasText = false;
    }
    if (items && name == "li") {
      if (closing) {
        out += '\n';
        out += tag;
        lineHasText = false;
      } else {
        out += tag;
        if (lists.empty()) lists.push_back({true, 0});  // an item outside a list counts up, as the parser does
        TList& current = lists.back();
        ++current.Count;
        if (current.Numbered)
          out += std::to_string(current.Count) + ".";
        else
          out += kBullet;
        out += '\t';
        lineHasText = true;
      }
      continue;
    }
    out += tag;
    if (!list) continue;
    if (items) {
      if (!closing)
        lists.push_back({name == "ol", 0});
      else if (!lists.empty())
        lists.pop_back();
    }
    // A list that ends a line is followed by an empty line.
    if (closing && i < text.size() && (text[i] == '\r' || text[i] == '\n')) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        out += "\r\n";
      else
        out += text[i];
      lineHasText = false;
    }
  }
  return out;
}

int TTagLayout::Layout(std::string_view text, const TTextRect& rect, unsigned format, int lineSpacing,
                       TTextMeasurer& measurer) {
  FTags.SetDefaults(FDefColor, FDefStyle);
  FSource.clear();
  FLines.clear();
  FLastWidth = 0;
  std::string prepared = PrepareLists(text);

  // Parse every line (style and colour run on from line to line) and
  // measure its characters; tabs are measured where they land.
  size_t pos = 0;
  while (true) {
    size_t brk = prepared.find_first_of("\r\n", pos);
    std::string_view line = std::string_view(prepared).substr(pos, brk == std::string::npos ? std::string::npos : brk - pos);
    FTags.SetTagText(line);
    TSourceLine source;
    source.Text = FTags.Text();
    std::vector<uint32_t> bounds = CharacterBoundaries(source.Text);
    const std::vector<TTag>& tags = FTags.Lines().back().Tags;
    source.Chars.reserve(bounds.size() - 1);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      TChar c;
      c.Start = bounds[k];
      c.Length = bounds[k + 1] - bounds[k];
      std::string_view ch = std::string_view(source.Text).substr(c.Start, c.Length);
      if (ch != "\t") c.Width = measurer.CharWidth(ch, tags[c.Start].Style);
      source.Chars.push_back(c);
    }
    FSource.push_back(std::move(source));
    if (brk == std::string::npos) break;
    pos = brk + 1;
    if (prepared[brk] == '\r' && pos < prepared.size() && prepared[pos] == '\n') ++pos;
  }

  bool wordBreak = format & kdtWordBreak;
  for (size_t s = 0; s < FSource.size(); ++s) Wrap(s, wordBreak, rect.Width(), format, measurer);

  FLineHeight = lineSpacing + measurer.FontHeight();
  int total = static_cast<int>(FLines.size()) * FLineHeight;
  FPosY = rect.Top;
  if (format & kdtBottom)
    FPosY = rect.Bottom - total;
  else if (format & kdtVCenter)
    FPosY = rect.Top + static_cast<int>(std::lround((rect.Height() - total) / 2.0));
  bool visible = true;
  for (size_t i = 0; i < FLines.size(); ++i) {
    TLine& line = FLines[i];
    line.Y = FPosY + static_cast<int>(i) * FLineHeight;
    // Lines are shown until one would start at or below the bottom.
    if (line.Y >= rect.Bottom) visible = false;
    line.Visible = visible;
    int free = rect.Width() - static_cast<int>(std::ceil(line.Width));
    line.X = rect.Left;
    if (format & kdtRight)
      line.X += free - ((FDefStyle & (fsBold | fsItalic)) ? 1 : 0);
    else if (format & kdtCenter)
      line.X += static_cast<int>(std::lround(free / 2.0));
    if (visible) FLastWidth = line.Width;
  }
  return total;
}

double TTagLayout::TabWidth(size_t source, size_t charIndex, double x, unsigned format,
                            TTextMeasurer& measurer) const {
  const TTag& tag = TagOf(source, charIndex);
  int step = tag.ListItemID != 0 ? kListTabStep : (format & kdtExpandTabs) ? kTabStep : 0;
  if (step == 0) return measurer.CharWidth(" ", tag.Style);
  return (std::floor(x / step) + 1) * step - x;
}

void TTagLayout::Wrap(size_t source, bool wordBreak, int width, unsigned format, TTextMeasurer& measurer) {
  TSourceLine& line = FSource[source];
  size_t n = line.Chars.size();
  if (n == 0) {
    FLines.push_back({source, 0, 0});
    return;
  }
  // Each pass takes the characters that fit from start on; the characters
  // after the break are scanned once more by the next pass only, so a long
  // line costs time in proportion to its length.
  size_t start = 0;
  while (start < n) {
    double x = 0;
    size_t k = start;
    for (; k < n; ++k) {
      double w = IsTab(line, k) ? TabWidth(source, k, x, format, measurer) : line.Chars[k].Width;
      // A character wider than the whole line still takes a line of its own.
      if (wordBreak && k > start && x + w > width) break;
      line.Chars[k].Width = w;
      x += w;
    }
    if (k == n) {
      FLines.push_back({source, start, n, 0, 0, x});
      return;
    }
    // Only the line's last character, a blank, overflows: no break for it.
    if (k == n - 1 && IsBlank(line, k)) {
      FLines.push_back({source, start, n, 0, 0, x + line.Chars[k].Width});
      return;
    }
    // Break at the last blank that fits (shown on neither line), else
    // before the first character that does not fit.
    size_t blank = k;
    while (blank > start && !IsBlank(line, blank)) --blank;
    if (blank > start) {
      double w = x;
      for (size_t j = blank; j < k; ++j) w -= line.Chars[j].Width;
      FLines.push_back({source, start, blank, 0, 0, w});
      start = blank + 1;
    } else {
      FLines.push_back({source, start, k, 0, 0, x});
      start = k;
    }
  }
}

const TTag& TTagLayout::TagOf(size_t source, size_t charIndex) const {
  const TTags& tags = FTags.Lines()[source];
  const auto& chars = FSource[source].Chars;
  // An empty line has the one tag that carries its style.
  size_t byte = charIndex < chars.size() ? chars[charIndex].Start : 0;
  return tags.Tags[byte];
}

std::string_view TTagLayout::CharText(size_t source, size_t charIndex) const {
  const TChar& c = FSource[source].Chars[charIndex];
  return std::string_view(FSource[source].Text).substr(c.Start, c.Length);
}

std::string TTagLayout::LineText(const TLine& line) const {
  if (line.First >= line.End) return {};
  const TSourceLine& s = FSource[line.Source];
  size_t from = s.Chars[line.First].Start;
  size_t to = s.Chars[line.End - 1].Start + s.Chars[line.End - 1].Length;
  return s.Text.substr(from, to - from);
}

bool TTagLayout::HitTest(int x, int y, size_t& lineIndex, size_t& charIndex) const {
  if (FLineHeight == 0 || y < FPosY - 2) return false;
  int index = (y - FPosY - 2) / FLineHeight;
  if (index < 0 || index >= static_cast<int>(FLines.size())) return false;
  const TLine& line = FLines[index];
  if (x < line.X) return false;
  const auto& chars = FSource[line.Source].Chars;
  double right = line.X;
  for (size_t k = line.First; k < line.End; ++k) {
    right += chars[k].Width;
    if (right >= x) {
      lineIndex = static_cast<size_t>(index);
      charIndex = k;
      return true;
    }
  }
  return false;
}

const TTag* TTagLayout::TagAt(int x, int y) const {
  size_t line, charIndex;
  if (!HitTest(x, y, line, charIndex)) return nullptr;
  return &TagOf(FLines[line].Source, charIndex);
}

}  // namespace qelm
