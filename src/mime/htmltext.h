#pragma once
// The plain text of an HTML mail body, for the stored body text and the
// preview. Thread-safe; never throws; handles any depth of nesting.
#include <string>
#include <string_view>

namespace qelm {

// html (UTF-8) as text: the text of the document with entities resolved,
// runs of white space as one blank (kept as written inside <pre>), line
// breaks for <br> and around block elements, a tab between table cells, at
// most one empty line in a row; the contents of <head>, <script>, <style>
// and <template> left out. Trimmed.
std::string HtmlToText(std::string_view html);

}  // namespace qelm
