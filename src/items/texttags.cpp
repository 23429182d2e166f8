#include "items/texttags.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qelm {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view what) {
  if (text.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != what[i]) return false;
  return true;
}

// The standard named colours; names are looked up without their "cl" prefix.
struct TNamedColor {
  const char* Name;
  TColor Color;
};
constexpr TNamedColor kNamedColors[] = {
    {"black", 0x000000},     {"maroon", 0x000080},    {"green", 0x008000},    {"olive", 0x008080},
    {"navy", 0x800000},      {"purple", 0x800080},    {"teal", 0x808000},     {"gray", 0x808080},
    {"grey", 0x808080},      {"silver", 0xC0C0C0},    {"red", 0x0000FF},      {"lime", 0x00FF00},
    {"yellow", 0x00FFFF},    {"blue", 0xFF0000},      {"fuchsia", 0xFF00FF},  {"aqua", 0xFFFF00},
    {"white", 0xFFFFFF},     {"moneygreen", 0xC0DCC0}, {"skyblue", 0xF0CAA6}, {"cream", 0xF0FBFF},
    {"medgray", 0xA4A0A0},   {"ltgray", 0xC0C0C0},    {"dkgray", 0x808080},   {"webred", 0x0000FF},
};

// "#rrggbb" (also "#rgb"-less forms of fewer digits, read as a number in
// red-green-blue order) or a known name.
bool ParseColor(std::string_view value, TColor& color) {
  if (value.empty()) return false;
  if (value[0] == '#') {
    std::string_view hex = value.substr(1);
    if (hex.empty() || hex.size() > 6) return false;
    uint32_t rgb = 0;
    for (char c : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      rgb = rgb * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                 ? c - '0'
                                                 : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    // Written as red-green-blue, kept as blue-green-red.
    color = static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    return true;
  }
  return ColorFromName(value, color);
}

// A link to a local path (drive letter and colon, or a share) that names
// nothing on disk is shown in the "missed" colour.
bool IsMissingLocalPath(const std::string& target) {
  bool local = (target.size() >= 2 && std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':') ||
               target.rfind("\\\\", 0) == 0;
  if (!local) return false;
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::path(target), ec);
}

// One tag of the language at text[i] (a "<"): its lowercase name, whether
// it closes, its one attribute's value, where that value lies in text and
// where the tag ends. False for anything the language does not know, which
// then stays in the text as ordinary characters.
struct TParsedTag {
  std::string Name;
  bool Closing = false;
  std::string Attr;
  std::string Value;
  size_t ValueStart = 0, ValueLength = 0;
  TColor Color = 0;
  size_t End = 0;
};

bool ParseTag(std::string_view text, size_t i, TParsedTag& tag) {
  size_t close = text.find('>', i + 1);
  if (close == std::string_view::npos || close <= i + 1) return false;
  std::string_view body = text.substr(i + 1, close - i - 1);
  size_t blank = body.find(' ');
  tag.Name = Lower(body.substr(0, blank));
  tag.Closing = !tag.Name.empty() && tag.Name[0] == '/';
  if (tag.Closing) tag.Name.erase(0, 1);
  tag.End = close + 1;
  if (blank != std::string_view::npos) {
    std::string_view rest = body.substr(blank + 1);
    size_t eq = rest.find('=');
    tag.Attr = Lower(rest.substr(0, eq));
    if (eq != std::string_view::npos) {
      size_t start = i + 1 + blank + 1 + eq + 1;
      std::string_view value = rest.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
        ++start;
      } else if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        ++start;
      }
      tag.Value = std::string(value);
      tag.ValueStart = start;
      tag.ValueLength = value.size();
    }
  }
  const std::string& name = tag.Name;
  if (name == "b" || name == "bold" || name == "strong" || name == "i" || name == "italic" || name == "u" ||
      name == "underline" || name == "s" || name == "strike" || name == "m" || name == "ul" || name == "ol" ||
      name == "li")
    return true;
  if (name == "font") return tag.Closing || (tag.Attr == "color" && ParseColor(tag.Value, tag.Color));
  if (name == "a") return tag.Closing || (tag.Attr == "href" && !tag.Value.empty());
  return false;
}

}  // namespace

bool ColorFromName(std::string_view name, TColor& color) {
  std::string key = Lower(name);
  for (const TNamedColor& c : kNamedColors)
    if (key == c.Name) {
      color = c.Color;
      return true;
    }
  return false;
}

int TTags::Width(int startPos, int endPos) const {
  int w = 0;
  for (int i = std::max(startPos, 0); i <= endPos && i < static_cast<int>(Tags.size()); ++i) w += Tags[i].CharSpace;
  return w;
}

void TTagsList::SetDefaults(TColor defColor, TFontStyles defStyle) {
  FDefColor = defColor;
  FDefStyle = defStyle;
  FLines.clear();
}

namespace {

// Walks tagged text as the parser reads it: onTag gets each tag the language
// knows, onChar each character of the plain text (entities decoded). A list
// closed at the end of a line gets an empty line after it.
template <class OnTag, class OnChar>
void WalkTagged(std::string_view source, OnTag&& onTag, OnChar&& onChar) {
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    text += source[i];
    bool closeList = false;
    if (source[i] == '>' && i >= 4) {
      std::string_view tail = source.substr(i - 4, 5);
      closeList = Lower(tail) == "</ul>" || Lower(tail) == "</ol>";
    }
    if (closeList && i + 1 < source.size() && (source[i + 1] == '\r' || source[i + 1] == '\n')) {
      // Double the line break that follows.
      size_t j = i + 1;
      text += source[j];
      if (source[j] == '\r' && j + 1 < source.size() && source[j + 1] == '\n') text += '\n';
    }
  }
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<') {
      TParsedTag tag;
      if (ParseTag(text, i, tag)) {
        onTag(tag);
        i = tag.End;
        continue;
      }
    } else if (c == '&') {
      if (StartsWithNoCase(text, i, "&lt;")) {
        onChar('<');
        i += 4;
        continue;
      }
      if (StartsWithNoCase(text, i, "&gt;")) {
        onChar('>');
        i += 4;
        continue;
      }
    }
    onChar(c);
    ++i;
  }
}

}  // namespace

void TTagsList::SetTagText(std::string_view source) {
  TFontStyles style;
  TColor color;
  // Style and colour run on from the line before (a text split into lines
  // keeps a bold or coloured passage going across its breaks).
  if (!FLines.empty()) {
    style = FLastStyle;
    color = FLastColor;
  } else {
    style = FDefStyle;
    color = FDefColor;
    FPrevColor = FDefColor;
  }
  std::string url;
  bool marked = false;
  int listKind = 0;  // 0 none, 1 numbered, -1 bulleted
  int listCounter = 0;
  int listItem = 0;

  TTags line;
  FText.clear();
  FText.reserve(source.size());
  TFontStyles prevStyle = FDefStyle;
  TColor prevColor = FDefColor;
  bool prevMarked = false;

  auto emit = [&](char c) {
    TTag t;
    t.Style = style;
    t.Color = color;
    t.Marked = marked;
    t.URL = url;
    t.ListItemID = listItem;
    t.Default = style == prevStyle && color == prevColor && marked == prevMarked;
    prevStyle = style;
    prevColor = color;
    prevMarked = marked;
    line.Tags.push_back(std::move(t));
    FText += c;
  };
  auto onTag = [&](const TParsedTag& tag) {
    const std::string& name = tag.Name;
    bool closing = tag.Closing;
    auto toggle = [&](uint8_t bit) {
      if (closing)
        style = static_cast<TFontStyles>(style & ~bit);
      else
        style = static_cast<TFontStyles>(style | bit);
    };
    if (name == "b" || name == "bold" || name == "strong") {
      toggle(fsBold);
    } else if (name == "i" || name == "italic") {
      toggle(fsItalic);
    } else if (name == "u" || name == "underline") {
      toggle(fsUnderline);
    } else if (name == "s" || name == "strike") {
      toggle(fsStrikeOut);
    } else if (name == "font") {
      color = closing ? FDefColor : tag.Color;
    } else if (name == "a") {
      if (closing) {
        style = static_cast<TFontStyles>(style & ~fsUnderline);
        color = FPrevColor;
        url.clear();
      } else {
        style = static_cast<TFontStyles>(style | fsUnderline);
        FPrevColor = color;
        color = IsMissingLocalPath(tag.Value) ? FMissedURLColor : FURLColor;
        url = tag.Value;
      }
    } else if (name == "m") {
      marked = !closing;
    } else if (name == "ul" || name == "ol") {
      if (closing) {
        listKind = 0;
      } else {
        listKind = name == "ol" ? 1 : -1;
      }
      listCounter = 0;
    } else if (name == "li") {
      if (closing) {
        listItem = 0;
      } else {
        listCounter += listKind < 0 ? -1 : 1;
        listItem = listCounter;
      }
    }
  };
  WalkTagged(source, onTag, emit);
  if (line.Tags.empty()) {
    // An empty line still carries its style.
    TTag t;
    t.Style = style;
    t.Color = color;
    t.Default = true;
    line.Tags.push_back(t);
  }
  FLastStyle = style;
  FLastColor = color;
  FLines.push_back(std::move(line));
}

std::string TTagsList::TagText() const {
  std::string out;
  if (FLines.empty()) return out;
  const std::vector<TTag>& tags = FLines.front().Tags;
  // The plain text belongs to the last parsed line; the writer works on the
  // first, which is the same line in every use of a single text.
  const std::string& chars = FText;
  size_t n = std::min(tags.size(), chars.size());
  auto isControl = [&](size_t k) { return static_cast<unsigned char>(chars[k]) < 32; };
  auto isLinkColor = [&](TColor c) { return c == kclBlue || c == kclRed || c == FURLColor || c == FMissedURLColor; };

  // The printable characters carry the styles; control characters pass
  // through after the closing tags of the character before them.
  TTag none;
  none.Style = FDefStyle;
  none.Color = FDefColor;
  const TTag* prev = &none;
  for (size_t k = 0; k < n; ++k) {
    if (isControl(k)) {
      out += chars[k];
      continue;
    }
    const TTag& t = tags[k];
    size_t nk = k + 1;
    while (nk < n && isControl(nk)) ++nk;
    const TTag* next = nk < n ? &tags[nk] : &none;
    bool linkStarts = !t.URL.empty() && t.URL != prev->URL;
    bool linkEnds = !t.URL.empty() && t.URL != next->URL;

    // Opening tags.
    if (t.ListItemID != 0 && (prev->ListItemID == 0 || (prev->ListItemID < 0) != (t.ListItemID < 0)))
      out += t.ListItemID < 0 ? "<ul>" : "<ol>";
    if (t.ListItemID != 0 && t.ListItemID != prev->ListItemID) out += "<li>";
    auto gains = [&](uint8_t bit) { return (t.Style & bit) && !(prev->Style & bit); };
    if (gains(fsBold)) out += "<b>";
    if (gains(fsItalic)) out += "<i>";
    if (gains(fsUnderline) && !linkStarts) out += "<u>";
    if (gains(fsStrikeOut)) out += "<s>";
    bool fontOpen = t.Color != prev->Color && t.Color != kclBlack && !(linkStarts && isLinkColor(t.Color));
    if (fontOpen) {
      char buf[32];
      uint32_t rgb = static_cast<uint32_t>(((t.Color & 0xFF) << 16) | (t.Color & 0xFF00) | ((t.Color >> 16) & 0xFF));
      std::snprintf(buf, sizeof buf, "<font color=\"#%.6x\">", rgb);
      out += buf;
    }
    if (linkStarts) out += "<a href=\"" + t.URL + "\">";

    if (chars[k] == '<')
      out += "&lt;";
    else if (chars[k] == '>')
      out += "&gt;";
    else
      out += chars[k];

    // Closing tags, in reverse order.
    if (linkEnds) out += "</a>";
    bool fontCloses = t.Color != next->Color && t.Color != kclBlack && !(linkEnds && isLinkColor(t.Color));
    if (fontCloses) out += "</font>";
    auto loses = [&](uint8_t bit) { return (t.Style & bit) && !(next->Style & bit); };
    if (loses(fsStrikeOut)) out += "</s>";
    if (loses(fsUnderline) && !linkEnds) out += "</u>";
    if (loses(fsItalic)) out += "</i>";
    if (loses(fsBold)) out += "</b>";
    if (t.ListItemID != 0 && t.ListItemID != next->ListItemID) out += "</li>";
    if (t.ListItemID != 0 && (next->ListItemID == 0 || (next->ListItemID < 0) != (t.ListItemID < 0)))
      out += t.ListItemID < 0 ? "</ul>" : "</ol>";
    prev = &t;
  }
  return out;
}

std::string StripTags(std::string_view text) {
  // Only the characters: no style records, and no look at link targets.
  std::string out;
  out.reserve(text.size());
  WalkTagged(text, [](const TParsedTag&) {}, [&](char c) { out += c; });
  return out;
}

std::string RewriteLinkTargets(std::string_view text,
                               const std::function<bool(const std::string&, std::string&)>& replace) {
  std::string out;
  size_t copied = 0;
  std::string replacement;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') continue;
    TParsedTag tag;
    if (!ParseTag(text, i, tag)) continue;
    if (tag.Name == "a" && !tag.Closing && replace(tag.Value, replacement)) {
      out.append(text.substr(copied, tag.ValueStart - copied));
      out += replacement;
      copied = tag.ValueStart + tag.ValueLength;
    }
    i = tag.End - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string PlainToTagged(std::string_view plain) {
  std::string out;
  out.reserve(plain.size());
  for (char c : plain) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace qelm
