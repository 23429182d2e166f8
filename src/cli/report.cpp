// The plain report of a command: the JSON report laid out for people.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace qelm {
namespace {

using TJson = nlohmann::ordered_json;

// File names are bytes and may be no UTF-8 at all; such bytes show as
// U+FFFD instead of ending the run with an exception.
std::string Dump(const TJson& value) {
  return value.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// Strings come out without quotes, booleans as yes/no and null as "-"; arrays are joined by ", "
// with each element done the same way, so [1,"a",true] gives "1, a, yes"; numbers and objects fall
// back to compact JSON.
std::string Scalar(const TJson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_null()) return "-";
  if (value.is_array()) {
    std::string out;
    for (const auto& v : value) out += (out.empty() ? "" : ", ") + Scalar(v);
    return out;
  }
  return Dump(value);
}

// Counts characters, not bytes: every byte that is not a UTF-8 continuation byte (10xxxxxx) counts
// once, so "é" (two bytes) has width 1.
size_t Width(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Pad(const std::string& text, size_t width) {
  size_t w = Width(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
  size_t w = Width(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// False for an empty value, or when any element is not an object or has a member that nests
// further structure; such values are shown as nested lines or a single line instead of a table.
bool AllObjects(const TJson& value) {
  if (value.empty()) return false;
  for (const auto& item : value) {
    if (!item.is_object()) return false;
    for (const auto& [k, v] : item.items())
      if (v.is_object() || (v.is_array() && !v.empty() && v.front().is_structured())) return false;
  }
  return true;
}

// Rows of objects as a table: a heading of the keys, one line a row,
// numbers to the right. Named: the rows are the members of an object, each
// line starting with the member's name.
void Table(const TJson& rows, bool named, const std::string& indent, std::string& out) {
  // Columns come in the order their keys first appear across the rows; a row without a key gets an
  // empty cell there.
  std::vector<std::string> columns;
  for (const auto& row : rows)
    for (const auto& [k, v] : row.items())
      if (std::find(columns.begin(), columns.end(), k) == columns.end()) columns.push_back(k);
  std::vector<std::vector<std::string>> cells;
  // A column is right-aligned only when every value present in it is a number; empty cells do not
  // count against it.
  std::vector<bool> numeric(columns.size(), true);
  std::vector<std::string> names;
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (named) names.push_back(it.key());
    std::vector<std::string> line;
    for (size_t c = 0; c < columns.size(); ++c) {
      auto found = it->find(columns[c]);
      line.push_back(found == it->end() ? "" : Scalar(*found));
      if (found != it->end() && !found->is_number()) numeric[c] = false;
    }
    cells.push_back(std::move(line));
  }
  size_t nameWidth = 0;
  for (const auto& n : names) nameWidth = std::max(nameWidth, Width(n));
  std::vector<size_t> widths;
  for (size_t c = 0; c < columns.size(); ++c) {
    size_t w = Width(columns[c]);
    for (const auto& line : cells) w = std::max(w, Width(line[c]));
    widths.push_back(w);
  }
  auto emit = [&](const std::string& name, const std::vector<std::string>& line) {
    std::string text = indent;
    if (named) text += Pad(name, nameWidth);
    for (size_t c = 0; c < line.size(); ++c) {
      if (c > 0 || named) text += "  ";
      bool last = c + 1 == line.size();
      // The last text column is left unpadded so that lines do not end in spaces.
      text += numeric[c] ? PadLeft(line[c], widths[c]) : last ? line[c] : Pad(line[c], widths[c]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  // The heading goes through the same layout as the rows.
  emit("", columns);
  for (size_t r = 0; r < cells.size(); ++r) emit(named ? names[r] : "", cells[r]);
}

void Lines(const TJson& object, const std::string& indent, std::string& out) {
  size_t width = 0;
  for (const auto& [k, v] : object.items())
    if (!v.is_structured() || (v.is_array() && !AllObjects(v))) width = std::max(width, Width(k) + 1);
  for (const auto& [k, v] : object.items()) {
    if (v.is_structured() && AllObjects(v)) {
      out += indent + k + ":\n";
      Table(v, v.is_object(), indent + "  ", out);
    } else if (v.is_object()) {
      out += indent + k + ":\n";
      Lines(v, indent + "  ", out);
    } else {
      std::string line = indent + Pad(k + ":", width) + " " + Scalar(v);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
}

}  // namespace

std::string PlainReport(const nlohmann::ordered_json& report) {
  std::string out;
  // A report that is not an object yields an empty text.
  if (report.is_object()) Lines(report, "", out);
  return out;
}

}  // namespace qelm
