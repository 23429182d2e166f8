/*
 * Reads header blocks straight from bytes. ForEachHeaderLine walks lines up to the first empty
 * one; CollectHeaders builds on it, joining continuation lines onto each header a matcher accepts,
 * and HeaderValue and ReceivedValues are two such matchers. ParseAddressList is a
 * character-by-character state machine over an address header. ReadMessageKeys and AddressRows
 * combine these into the identifiers, threads and address rows kept for a message.
 */
#include "mime/mailheaders.h"

#include <algorithm>
#include <map>

#include "base/textutil.h"
#include "mime/asciitext.h"
#include "mime/headertext.h"

namespace qelm {
namespace {

using namespace mimetext;

// Walks the lines of a header block up to its first empty line; f gets each
// line without its line end and returns false to stop.
template <typename F>
void ForEachHeaderLine(std::string_view headers, F f) {
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t end = headers.find('\n', pos);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(pos, end - pos);
    pos = end + 1;
    // The CR is dropped so CRLF and LF blocks read alike; a line holding only "\r" thus becomes
    // the empty line that ends the block.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    if (!f(line)) return;
  }
}

// The values of the headers that match(line) accepts, each with its
// continuation lines; stops after the first when all is false.
template <typename M>
std::vector<std::string> CollectHeaders(std::string_view headers, M match, bool all) {
  std::vector<std::string> values;
  bool inside = false;
  ForEachHeaderLine(headers, [&](std::string_view line) {
    // line is never empty here, since ForEachHeaderLine stops at an empty line; a continuation
    // before any match, or after an unmatched header, is dropped because inside is false.
    if (line[0] == ' ' || line[0] == '\t') {
      if (inside) {
        const std::string more = TrimBlanks(line);
        // An all-blank continuation adds nothing; otherwise it is joined with one blank, or with
        // none when the value so far is empty.
        if (!more.empty()) values.back() += (values.back().empty() ? "" : " ") + more;
      }
      return true;
    }
    // When only the first match is wanted, the first header line after it ends the walk, so that
    // match keeps all its continuations and nothing later is read.
    if (inside && !all) return false;
    inside = false;
    // match returns how many bytes to skip (name and colon), 0 for a line it does not accept.
    if (size_t skip = match(line); skip > 0) {
      values.push_back(TrimBlanks(line.substr(skip)));
      inside = true;
    }
    return true;
  });
  return values;
}

}  // namespace

TSourceSplit SplitSource(std::string_view source) {
  TSourceSplit split;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) break;
    // An empty line is a bare LF or CR LF; a last line without LF is never tested, so such a
    // source is all header block.
    const bool empty = end == pos || (end == pos + 1 && source[pos] == '\r');
    if (empty) {
      // Headers keeps its last line end: for "A: 1\r\n\r\nbody", pos is 6, end 7, Headers "A:
      // 1\r\n", Separator "\r\n", BodyOffset 8.
      split.Headers = source.substr(0, pos);
      split.Separator = source.substr(pos, end + 1 - pos);
      split.BodyOffset = end + 1;
      split.Body = source.substr(end + 1);
      return split;
    }
    pos = end + 1;
  }
  split.Headers = source;
  split.BodyOffset = source.size();
  return split;
}

std::string HeaderValue(std::string_view headers, std::string_view name) {
  auto values = CollectHeaders(
      headers,
      [&](std::string_view line) -> size_t {
        // The size test lets line[name.size()] be read; the colon must follow the name directly,
        // so "Subject :" and "Subjects:" both miss "Subject".
        return line.size() > name.size() && line[name.size()] == ':' && SameAscii(line.substr(0, name.size()), name)
                   ? name.size() + 1
                   : 0;
      },
      false);
  return values.empty() ? std::string() : values.front();
}

std::vector<std::string> ReceivedValues(std::string_view headers) {
  constexpr std::string_view kName = "Received: ";
  // Unlike HeaderValue, case must match and a blank must follow the colon.
  return CollectHeaders(
      headers, [&](std::string_view line) -> size_t { return line.starts_with(kName) ? kName.size() : 0; }, true);
}

std::string HeaderParam(std::string_view value, std::string_view name) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // Only exactly one blank on each side is collapsed: "charset = x" becomes "charset=x",
    // "charset  =x" does not.
    if (value.substr(i, 3) == " = ") {
      text += '=';
      i += 2;
    } else {
      text += value[i];
    }
  }
  const std::string lower = LowerAscii(text);
  // LowerAscii keeps each byte in place, so a position found in lower indexes text as well.
  const size_t at = lower.find(LowerAscii(name) + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  // One opening quote is skipped; the value then ends at the next quote or semicolon.
  if (start < text.size() && text[start] == '"') ++start;
  const size_t end = text.find_first_of("\";", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string StripAngles(std::string_view id) {
  std::string s = TrimBlanks(id);
  if (!s.empty() && s.front() == '<') s.erase(0, 1);
  if (!s.empty() && s.back() == '>') s.pop_back();
  return s;
}

std::string HeaderCharSet(std::string_view headers) {
  return TrimBlanks(HeaderParam(HeaderValue(headers, "Content-Type"), "charset"));
}

std::string DecodedHeader(std::string_view headers, std::string_view name, std::string_view charset) {
  return DecodeHeaderText(HeaderValue(headers, name), charset);
}

std::vector<TMailAddress> ParseAddressList(std::string_view value, std::string_view charset) {
  std::vector<TMailAddress> result;
  std::string phrase;   // display name or bare address, as written
  std::string angle;    // the text between < and >
  std::string comment;  // the first comment, the name of an old "a@x (Name)"
  bool hasAngle = false, inGroup = false;
  // Builds one mailbox from what was gathered since the last separator and resets for the next; an
  // entry with no "@" left is dropped.
  auto flush = [&] {
    std::string address = hasAngle ? angle : phrase;
    // An old source route ("<@relay:a@x>") ends at its last colon.
    if (hasAngle) {
      if (const size_t colon = address.rfind(':'); colon != std::string::npos) address.erase(0, colon + 1);
    }
    // Blanks and quotes are removed from the address, so "\"a b\"@x" becomes "ab@x".
    address.erase(std::remove_if(address.begin(), address.end(), [](char c) { return IsBlank(c) || c == '"'; }),
                  address.end());
    if (address.find('@') != std::string::npos) {
      // With angle brackets the phrase is the display name; without, the phrase was the address
      // and the first comment serves as name.
      std::string name = hasAngle ? TrimBlanks(phrase) : TrimBlanks(comment);
      result.push_back({DecodeHeaderText(name, charset), address});
    }
    phrase.clear();
    angle.clear();
    comment.clear();
    hasAngle = false;
  };
  int depth = 0;  // comment nesting
  bool quoted = false, inAngle = false, commentTaken = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Inside a comment only nesting is counted; just the first top-level comment of an entry is
    // kept, with backslash escapes taken literally.
    if (depth > 0) {
      if (c == '\\' && i + 1 < value.size()) {
        if (!commentTaken) comment += value[i + 1];
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // commentTaken is reset only at "," or ";", so later comments of the same entry are
        // ignored.
        if (--depth == 0) commentTaken = true;
      } else if (!commentTaken) {
        comment += c;
      }
      continue;
    }
    if (quoted) {
      // Quoted text goes to the phrase, so a comma in "\"C, D\"" does not split the entry.
      if (c == '\\' && i + 1 < value.size()) phrase += value[++i];
      else if (c == '"') quoted = false;
      else phrase += c;
      continue;
    }
    if (inAngle) {
      if (c == '>') inAngle = false;
      else angle += c;
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '(':
        depth = 1;
        break;
      case '<':
        inAngle = true;
        hasAngle = true;
        break;
      case ',':
        flush();
        commentTaken = false;
        break;
      case ':':
        // A group's name ends at its colon; inside an address a colon is
        // just text.
        if (!inGroup && !hasAngle && phrase.find('@') == std::string::npos) {
          inGroup = true;
          phrase.clear();
          comment.clear();
        } else {
          phrase += c;
        }
        break;
      case ';':
        flush();
        commentTaken = false;
        inGroup = false;
        break;
      default:
        // Text after a closing ">" is ignored until the next separator.
        if (!hasAngle) phrase += c;
    }
  }
  flush();
  return result;
}

TMessageKeys ReadMessageKeys(std::string_view headers) {
  TMessageKeys keys;
  keys.MessageID = CutUtf8(StripAngles(HeaderValue(headers, "Message-ID")), kMessageIdRoom);
  keys.InReplyTo = CutUtf8(StripAngles(HeaderValue(headers, "In-Reply-To")), kMessageIdRoom);
  const std::string refText = HeaderValue(headers, "References");
  const bool commas = refText.find(',') != std::string::npos;
  std::string entry;
  auto add = [&] {
    std::string ref = CutUtf8(StripAngles(entry), kMessageIdRoom);
    if (!ref.empty()) keys.References.push_back(ref);
    entry.clear();
  };
  for (char c : refText) {
    // With a comma anywhere, only commas split, so blanks inside an entry survive until
    // StripAngles trims them.
    if (commas ? c == ',' : (c == ' ' || c == '\t')) add();
    else entry += c;
  }
  add();
  // For References "<a> <b>" and In-Reply-To "<b>", References becomes [a] and ThreadID a; with
  // only "<b>" it becomes empty and ThreadID b.
  if (!keys.References.empty() && keys.References.back() == keys.InReplyTo) keys.References.pop_back();
  keys.ThreadID = keys.References.empty() ? keys.InReplyTo : keys.References.front();
  return keys;
}

std::vector<TAddressRow> AddressRows(std::string_view headers) {
  static const char* const kHeaders[] = {"From", "To", "Cc", "Bcc"};
  std::map<std::string, int> rows;
  // type counts 0 to 3 through kHeaders; emplace keeps an existing key, so an address in both From
  // and Cc stays type 0, and the map sorts rows by address.
  for (int type = 0; type < 4; ++type) {
    for (const TMailAddress& a : ParseAddressList(HeaderValue(headers, kHeaders[type]))) {
      std::string email = LowerAscii(a.Address);
      if (email.empty() || email.size() > kEmailRoom) continue;
      rows.emplace(std::move(email), type);
    }
  }
  std::vector<TAddressRow> result;
  for (auto& [email, type] : rows) result.push_back({email, type});
  return result;
}

}  // namespace qelm
