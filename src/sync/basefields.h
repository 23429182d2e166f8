#pragma once
// The custom field definitions of a kind merged into the archive before its
// items are copied: every enabled source field gets an archive field and a
// pair (list code 24 for to-dos). A field keeps its identifier in the
// archive, so that item values, which travel by field identifier, land in
// the same field on both sides; an archive field that already carries the
// identifier is that field (it is enabled again when it was not).
//
// Writes nothing in a dry run. Otherwise the archive's new and changed
// definitions are committed together with their pairs (when the pairs live
// in the archive); a pair whose field is no longer enabled on one side is
// deleted at once. Database errors propagate after the open transaction is
// rolled back.
namespace qelm {

class TArchiveRun;
class TBaseFieldList;
class TSyncInfoList;

void CopyBaseFields(TArchiveRun& run, TBaseFieldList& source, TBaseFieldList& target, TSyncInfoList& pairs);

}  // namespace qelm
