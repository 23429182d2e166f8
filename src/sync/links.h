#pragma once
// Links in the archive run: once every kind is done, the item addresses
// held in the Links rows of both files are brought in line with what was
// copied and what moved.
//
// The rule every rewrite follows: a relative address names an item of the
// file that holds the row, a full address names the file it spells out.
// Only full addresses of the other file of the run are translated (through
// the mapping lists); a relative address is never read as naming an item
// of the other file, and an address of a third file is never touched.
// After ArchiveLinks:
// - the copies of note tabs (run.TabsCopied(), run.TabsCopiedBack()) name
//   the counterparts of what their originals named, relative; their
//   non-text links are those of their originals;
// - every archive link that named a source item by its full address names
//   the item's archive copy, relative, once the copy exists;
// - every source link that named an item which has left the source for the
//   archive names the archive copy by its full address.
// An address without a counterpart stays as it was (it names its file by a
// full address, or an item still in the source). A note link is rebuilt
// with its tab when the tab has a counterpart, else it names the note; an
// anchor part is not kept (anchors have no pairs).
//
// Writes: the rows of the copied tabs in one transaction of the file that
// holds the copies; the other rewritten rows in one transaction per file.
// Nothing in a dry run. Database errors propagate (the open transaction is
// rolled back). Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "sync/transfer.h"

namespace qelm {

class TLinkList;

// The whole link step (with a target; nothing without one).
void ArchiveLinks(TArchiveRun& run);

// The address a row of the file copies in direction d went to takes: a full
// address of the file they came from, naming an item with a counterpart
// that exists, becomes the relative address of the counterpart; any other
// address comes back as it is.
std::string RewriteLink(TArchiveRun& run, const std::string& link, TDirection d);
// RewriteLink on every link of links (a list of an item of the file copies
// in direction d went to); a changed address marks the list modified.
void RewriteLinks(TArchiveRun& run, TLinkList& links, TDirection d);
// For each item of ids (identifiers in the file copies in direction d came
// from) that has a counterpart: the counterpart's text links are
// rewritten, and its non-text links become those of the item, rewritten.
// Stored in one write transaction of the other file.
void RewriteItemLinks(TArchiveRun& run, const std::vector<int64_t>& ids, TDirection d);

}  // namespace qelm
