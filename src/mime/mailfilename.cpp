#include "mime/mailfilename.h"

#include "base/textutil.h"
#include "mime/asciitext.h"
#include "mime/mailheaders.h"

namespace qelm {

using namespace mimetext;

std::string CutFileName(std::string_view name, size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  const size_t dot = name.rfind('.');
  // An extension of up to a fifth of the room is kept; a longer "extension"
  // is just part of the name.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= maxBytes / 5) {
    const std::string_view ext = name.substr(dot);
    return CutUtf8(name.substr(0, dot), maxBytes - ext.size()) + std::string(ext);
  }
  return CutUtf8(name, maxBytes);
}

std::string CleanMailFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '|') continue;
    clean += c;
  }
  clean = TrimBlanks(clean);
  if (LowerAscii(clean.substr(0, 4)) == "cid:") clean = TrimBlanks(clean.substr(4));
  return CutFileName(clean, kFileNameRoom);
}

}  // namespace qelm
