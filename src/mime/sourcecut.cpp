/*
 * Cuts the byte ranges of extracted parts out of a mail source and puts them back. Sorted gathers
 * the cuts of all parts into one offset-ordered list of pointers into those parts, so the parts
 * must stay unchanged while it is used. CutSource walks that list, copying the gaps between cuts.
 * Restore walks it the other way, filling each gap with kept bytes up to the next cut's offset and
 * then inserting the cut. MoveAttachmentsOut parses, extracts and cuts in one call.
 */
#include "mime/sourcecut.h"

#include <algorithm>

#include "base/errors.h"

namespace qelm {
namespace {

std::vector<const TSourceCut*> Sorted(const std::vector<TExtractedPart>& parts) {
  std::vector<const TSourceCut*> cuts;
  for (const TExtractedPart& p : parts) {
    for (const TSourceCut& c : p.Cuts) cuts.push_back(&c);
  }
  std::sort(cuts.begin(), cuts.end(), [](const TSourceCut* a, const TSourceCut* b) { return a->Offset < b->Offset; });
  return cuts;
}

}  // namespace

std::string CutSource(std::string_view source, const std::vector<TExtractedPart>& parts) {
  const auto cuts = Sorted(parts);
  size_t removed = 0;
  for (const TSourceCut* c : cuts) removed += c->Bytes.size();
  std::string kept;
  // The min keeps the subtraction from wrapping when the cuts claim more bytes than the source
  // has.
  kept.reserve(source.size() - std::min(removed, source.size()));
  size_t pos = 0;
  for (const TSourceCut* c : cuts) {
    // Each cut must start at or after the end of the previous one, and its bytes must equal the
    // source's at that offset. substr stops at the end, so a cut running past the end compares
    // short and fails. Example: source "abcdef" with cut {2,"cd"} keeps "ab", moves pos to 4, then
    // appends "ef" to give "abef".
    if (c->Offset < pos || c->Offset > source.size() || source.substr(c->Offset, c->Bytes.size()) != c->Bytes)
      throw EQELMError("An attachment does not match the message source it is cut from.");
    kept.append(source.substr(pos, c->Offset - pos));
    pos = c->Offset + c->Bytes.size();
  }
  kept.append(source.substr(pos));
  return kept;
}

namespace {

std::string Restore(std::string_view kept, std::vector<const TSourceCut*> cuts) {
  std::sort(cuts.begin(), cuts.end(), [](const TSourceCut* a, const TSourceCut* b) { return a->Offset < b->Offset; });
  size_t total = kept.size();
  for (const TSourceCut* c : cuts) total += c->Bytes.size();
  std::string source;
  source.reserve(total);
  size_t from = 0;  // position in kept
  for (const TSourceCut* c : cuts) {
    // The cut stood at c->Offset of the original, of which source holds
    // the first source.size() bytes so far: kept bytes fill the gap.
    if (c->Offset < source.size() || c->Offset - source.size() > kept.size() - from)
      throw EQELMError("The attachments do not fit the stored message source.");
    // Example: kept "abef" with cut {2,"cd"}: take is 2, so "ab" is copied, then "cd", and the
    // rest "ef" gives "abcdef".
    const size_t take = c->Offset - source.size();
    source.append(kept.substr(from, take));
    from += take;
    source.append(c->Bytes);
  }
  source.append(kept.substr(from));
  return source;
}

}  // namespace

std::string RestoreSource(std::string_view kept, const std::vector<TSourceCut>& cuts) {
  std::vector<const TSourceCut*> list;
  for (const TSourceCut& c : cuts) list.push_back(&c);
  return Restore(kept, std::move(list));
}

std::string RestoreSource(std::string_view kept, const std::vector<TExtractedPart>& parts) {
  return Restore(kept, Sorted(parts));
}

TMovedAttachments MoveAttachmentsOut(std::string_view source) {
  TMovedAttachments moved;
  {
    // The message reads source in place and is scoped so that its parsed form is gone before the
    // cutting.
    TMimeMessage message(source);
    moved.Parts = message.ExtractAttachments();
  }
  // Without leaving parts the source is copied as it is, and no cut is checked.
  moved.Kept = moved.Parts.empty() ? std::string(source) : CutSource(source, moved.Parts);
  return moved;
}

}  // namespace qelm
