#include "mime/htmltext.h"

#include <gumbo.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace qelm {
namespace {

bool IsSkipped(GumboTag tag) {
  return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE ||
         tag == GUMBO_TAG_TITLE;
}

bool IsBlock(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
    case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL:
    case GUMBO_TAG_LI: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE: case GUMBO_TAG_HR:
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_ASIDE: case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGURE: case GUMBO_TAG_CENTER: case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_MAIN: case GUMBO_TAG_THEAD: case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
      return true;
    default:
      return false;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Collects the text with pending breaks, so that several block edges in a
// row give one line break (two for paragraphs) and no blanks pile up.
class TTextWriter {
 public:
  void Text(std::string_view s, bool pre) {
    for (char c : s) {
      if (pre) {
        if (c == '\r') continue;
        Flush();
        FOut += c;
        FSpace = false;
        continue;
      }
      if (IsSpace(c)) {
        FSpace = true;
        continue;
      }
      Flush();
      if (FSpace && !FOut.empty() && FOut.back() != '\n' && FOut.back() != '\t') FOut += ' ';
      FSpace = false;
      FOut += c;
    }
  }
  // Asks for a line end (count 1) or an empty line (count 2) before the
  // next text.
  void Break(int count) {
    if (count > FBreaks) FBreaks = count;
    FSpace = false;
  }
  void LineBreak() {
    Flush();
    FOut += '\n';
    FSpace = false;
  }
  void Tab() {
    Flush();
    if (!FOut.empty() && FOut.back() != '\n') FOut += '\t';
    FSpace = false;
  }
  std::string Result() {
    size_t b = 0, e = FOut.size();
    while (b < e && IsSpace(FOut[b])) ++b;
    while (e > b && IsSpace(FOut[e - 1])) --e;
    return FOut.substr(b, e - b);
  }

 private:
  void Flush() {
    if (FBreaks == 0 || FOut.empty()) {
      FBreaks = 0;
      return;
    }
    while (!FOut.empty() && (FOut.back() == ' ' || FOut.back() == '\t')) FOut.pop_back();
    size_t have = 0;
    for (size_t i = FOut.size(); i > 0 && FOut[i - 1] == '\n'; --i) ++have;
    for (size_t i = have; i < static_cast<size_t>(FBreaks); ++i) FOut += '\n';
    FBreaks = 0;
  }
  std::string FOut;
  int FBreaks = 0;
  bool FSpace = false;
};

// The parser's time grows with the depth of nesting times the number of
// tags: an HTML body of nested <div>s (a quarter megabyte is enough) would
// take minutes. Nesting is flattened beyond kMaxDepth before parsing: the
// start tags that would go deeper, and as many end tags after them, are
// left out. The depth is counted loosely on the tags as written; elements
// that close themselves (void elements, those with optional end tags) do
// not count.
constexpr int kMaxDepth = 512;

bool Uncounted(std::string_view name) {
  static const char* const kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                       "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd",
                                       "tr", "td", "th", "option", "optgroup", "thead", "tbody", "tfoot",
                                       "colgroup", "rb", "rt", "rp", "!", "?"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

std::string FlattenDeepNesting(std::string_view html) {
  std::string out;
  int depth = 0, dropped = 0;
  bool flattened = false;
  size_t copied = 0;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<' || i + 1 >= html.size()) continue;
    const bool end = html[i + 1] == '/';
    size_t n = i + (end ? 2 : 1);
    size_t nameEnd = n;
    while (nameEnd < html.size() && (std::isalnum(static_cast<unsigned char>(html[nameEnd])) || html[nameEnd] == '!' ||
                                     html[nameEnd] == '?' || html[nameEnd] == ':' || html[nameEnd] == '-'))
      ++nameEnd;
    if (nameEnd == n) continue;
    std::string name(html.substr(n, nameEnd - n));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name[0] == '!' || name[0] == '?') name = name.substr(0, 1);
    const size_t close = html.find('>', nameEnd);
    if (close == std::string_view::npos) break;
    const bool selfClosing = html[close - 1] == '/';
    if (Uncounted(name) || selfClosing) continue;
    bool drop = false;
    if (end) {
      if (dropped > 0) {
        --dropped;
        drop = true;
      } else if (depth > 0) {
        --depth;
      }
    } else if (depth >= kMaxDepth) {
      ++dropped;
      drop = true;
    } else {
      ++depth;
    }
    if (drop) {
      if (!flattened) out.reserve(html.size());
      flattened = true;
      out.append(html.substr(copied, i - copied));
      copied = close + 1;
    }
    i = close;
  }
  if (!flattened) return {};
  out.append(html.substr(copied));
  return out;
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  const std::string flat = FlattenDeepNesting(html);
  if (!flat.empty()) html = flat;
  GumboOptions options = kGumboDefaultOptions;
  // Each recorded parse error keeps a copy of the open elements: memory
  // that grows with the square of the nesting. The errors are not used.
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  if (!output) return {};
  TTextWriter writer;
  // An explicit stack instead of recursion: mail HTML can nest deeper than
  // a thread's stack allows. Each entry is a node and the index of the next
  // child to visit.
  struct TFrame {
    const GumboNode* Node;
    unsigned Next;
    bool Pre;
  };
  std::vector<TFrame> stack{{output->root, 0, false}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    const GumboNode* node = top.Node;
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) {
      stack.pop_back();
      continue;
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
    const GumboTag tag = node->type == GUMBO_NODE_ELEMENT ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
    if (top.Next >= children.length) {
      // Leaving the element.
      if (IsBlock(tag)) writer.Break(tag == GUMBO_TAG_P || (tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6) ? 2 : 1);
      if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) writer.Tab();
      stack.pop_back();
      continue;
    }
    const bool pre = top.Pre;
    const GumboNode* child = static_cast<const GumboNode*>(children.data[top.Next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        writer.Text(child->v.text.text, pre);
        break;
      case GUMBO_NODE_ELEMENT: {
        const GumboTag childTag = child->v.element.tag;
        if (IsSkipped(childTag)) break;
        if (childTag == GUMBO_TAG_BR) {
          writer.LineBreak();
          break;
        }
        if (IsBlock(childTag))
          writer.Break(childTag == GUMBO_TAG_P || (childTag >= GUMBO_TAG_H1 && childTag <= GUMBO_TAG_H6) ? 2 : 1);
        stack.push_back({child, 0, pre || childTag == GUMBO_TAG_PRE});
        break;
      }
      default:
        break;  // comments, the doctype
    }
  }
  return writer.Result();
}

}  // namespace qelm
