/*
 * Splits a message source into the Headers and Body column values and joins them back byte for
 * byte, and also handles the body line count and the comma text of name=value lists. The split
 * marks its irregular form by leaving an empty line at the end of Headers, so JoinStoredSource and
 * StoredHeaderBlock must both test for it with EndsWithEmptyLine.
 */
#include "mail/messagesource.h"

#include "mime/mailheaders.h"

namespace qelm {
namespace {

std::string_view LineEndOf(std::string_view block) { return block.ends_with("\r\n") ? "\r\n" : "\n"; }

// The last line of text (which ends with a line end) is empty.
bool EndsWithEmptyLine(std::string_view text) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text.empty() || text.ends_with('\n');
}

}  // namespace

TStoredSource SplitStoredSource(std::string_view source) {
  const TSourceSplit split = SplitSource(source);
  TStoredSource out;
  // No empty line at all: the whole source is Headers and Body stays NULL.
  if (split.Separator.empty()) {
    out.Headers = source;
  } else if (!split.Body.empty() && !split.Headers.empty() && split.Separator == LineEndOf(split.Headers)) {
    out.Headers = split.Headers;
    out.Body = split.Body;
  } else {
    // The empty line travels with the header block.
    out.Headers = source.substr(0, split.Headers.size() + split.Separator.size());
    if (!split.Body.empty()) out.Body = split.Body;
  }
  return out;
}

std::string JoinStoredSource(std::string_view headers, std::optional<std::string_view> body) {
  std::string out;
  // Example: "A: 1\r\n\r\nhi" is stored as "A: 1\r\n" and "hi", and the "\r\n" put back here
  // restores it. "A: 1\n\r\nhi" keeps "A: 1\n\r\n" in Headers, so nothing is added.
  const bool withSeparator = !EndsWithEmptyLine(headers) && body;
  // With no header block to copy from, the empty line is written as CRLF.
  std::string_view separator = withSeparator ? (headers.empty() ? "\r\n" : LineEndOf(headers)) : "";
  out.reserve(headers.size() + separator.size() + (body ? body->size() : 0));
  out.append(headers);
  out.append(separator);
  if (body) out.append(*body);
  return out;
}

std::string_view StoredHeaderBlock(std::string_view headers) {
  if (!EndsWithEmptyLine(headers)) return headers;
  // Drops only the stored empty line's own line end, leaving the header block's last line end.
  headers.remove_suffix(headers.ends_with("\r\n") ? 2 : 1);
  return headers;
}

size_t BodyLineBytes(std::string_view body) {
  size_t p = 0;
  // Empty lines right after the header block do not count.
  while (p < body.size()) {
    if (body[p] == '\n') {
      ++p;
    } else if (body[p] == '\r' && p + 1 < body.size() && body[p + 1] == '\n') {
      p += 2;
    } else {
      break;
    }
  }
  size_t n = 0;
  // Example: "\r\n\nab\r\ncd" gives 4. A lone '\r' ends the skipping above but is not counted
  // here.
  for (; p < body.size(); ++p)
    if (body[p] != '\r' && body[p] != '\n') ++n;
  return n;
}

std::string WriteCommaText(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [name, value] : entries) {
    const std::string entry = name + "=" + value;
    if (!out.empty()) out += ',';
    if (entry.find_first_of(",\" \t\r\n") == std::string::npos && !entry.empty()) {
      out += entry;
      continue;
    }
    out += '"';
    for (char c : entry) {
      // A quote is doubled: a="x is written as "a=""x".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadCommaText(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t p = 0;
  while (p < text.size()) {
    std::string entry;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        // A doubled quote stands for one quote; a single quote closes the entry, and any bytes
        // after it up to the comma are skipped.
        if (text[p] == '"') {
          if (p + 1 < text.size() && text[p + 1] == '"') {
            entry += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        entry += text[p++];
      }
      while (p < text.size() && text[p] != ',') ++p;
    } else {
      const size_t comma = text.find(',', p);
      const size_t end = comma == std::string_view::npos ? text.size() : comma;
      entry = std::string(text.substr(p, end - p));
      p = end;
    }
    if (p < text.size()) ++p;  // the comma
    // Splits at the first '=', so a value may itself hold '='. An entry without one gets an empty
    // value.
    const size_t eq = entry.find('=');
    if (eq == std::string::npos)
      out.emplace_back(entry, std::string());
    else
      out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

}  // namespace qelm
