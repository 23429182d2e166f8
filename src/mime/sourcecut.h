#pragma once
// Moving attachments out of a mail source and back, by exact byte ranges.
// The kept source is the original minus the cut ranges, byte for byte;
// RestoreSource puts the bytes back where they stood. Thread-safe.
#include <string>
#include <string_view>
#include <vector>

#include "mime/mimemessage.h"

namespace qelm {

// source without the bytes of every cut of parts. Throws EQELMError when a
// cut does not match source (other bytes at its offset, overlapping cuts):
// such parts came from another source.
std::string CutSource(std::string_view source, const std::vector<TExtractedPart>& parts);

// The original source from a kept source and the cuts taken from it (in
// any order). Throws EQELMError when the cuts cannot have come from a
// source of which kept is the rest (an offset beyond it, overlaps).
std::string RestoreSource(std::string_view kept, const std::vector<TSourceCut>& cuts);
std::string RestoreSource(std::string_view kept, const std::vector<TExtractedPart>& parts);

// Parse, classify and cut in one step: the kept source and the extracted
// parts. A read receipt, or a source without leaving parts, gives the
// source itself and no parts.
struct TMovedAttachments {
  std::string Kept;
  std::vector<TExtractedPart> Parts;
};
TMovedAttachments MoveAttachmentsOut(std::string_view source);

}  // namespace qelm
