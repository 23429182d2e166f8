#pragma once
// The file names of attachments that come from mail. Thread-safe.
#include <string>
#include <string_view>

namespace qelm {

// Cleans a file name from mail: the last path component, without control
// characters, "|" or a leading "cid:", trimmed; then cut to kFileNameRoom
// bytes keeping its extension.
std::string CleanMailFileName(std::string_view name);
// name cut to maxBytes at a UTF-8 boundary, keeping its extension when the
// extension is short enough to keep.
std::string CutFileName(std::string_view name, size_t maxBytes);

}  // namespace qelm
