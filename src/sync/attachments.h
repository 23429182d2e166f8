#pragma once
// Attachments in the archive run: after a kind's items and their mapping
// records are committed, the attachments of those items are brought into
// line between the source and the archive. New attachments come from old
// owners that have a copy; attachments paired before are updated in
// whichever direction is newer.
//
// What holds (and what the removal relies on):
// - an attachment's bytes are copied whenever its row has them, whatever
//   its name holds, and a copy never writes NULL over stored bytes;
// - every copy into the archive commits in one archive transaction
//   together with its mapping record (when the records live in the
//   archive; else the records follow in their own source transaction once
//   the copies are committed); copies into the source commit before, in
//   one source transaction;
// - the bytes travel one attachment at a time (read in their stored,
//   packed form and written as they are), never all of them together.
// A Cancel or an error rolls back the transaction it hits (the attachment
// pairs' flags are put back); what committed before stays. Main thread only.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "items/itemtypes.h"
#include "sync/transfer.h"

namespace qelm {

class TAttachment;

// Brings the attachments of the items of ownerType into line (with a
// target; nothing without one). parentMap pairs the owners (as every
// mapping list: source idLocalRecord, archive idRecord); cidMap, for notes,
// pairs the note tabs that "cid:" content identifiers of note attachments
// name (nullptr for other kinds). Call it once the owners and their pairs
// are committed, before the removal.
//
// New attachments come only from source owners that have a pair in
// parentMap and, for owners with a cut-off test (contacts, notes, tasks,
// to-dos, mail messages), pass IsArchivable; those of contact groups and
// mail identities all come. The owners' source items are
// run.SourceItems(ownerType) (TransferKind registers them; a step outside
// it calls run.SetSourceItems first; tasks fall back to run.SourceTasks()).
// In a dry run the pairs are made in memory only and nothing is written.
// A Cancel ends it at the next attachment (run.Cancelled() then tells the
// caller). Throws EQELMError "Attachment
// sync error." when an attachment to copy has an owner without a pair.
void ArchiveAttachments(TArchiveRun& run, TItemType ownerType, TSyncInfoList& parentMap, TSyncInfoList* cidMap);

// Whether an unpaired archive attachment t and a source candidate s are the
// same attachment: equal file names (content identifiers are not compared)
// and owners joined by parentMap in either orientation (two owners of 0
// count as joined). False when s is missing.
bool SameAttachment(const TAttachment& t, const TAttachment* s, const TSyncInfoList& parentMap);

// Copies from over to (either direction; from and to belong to different
// databases): for a new row the owner translated through parentMap (a
// stored row keeps its owner), name, content
// identifier (for notes translated through cidMap), size, change time and
// the bytes. Writes to's row in the open write transaction 1 of to's
// database (its own transaction when none is open). The bytes go from
// from's row to to's row in their stored form; when from's row has none,
// to's stored bytes and size stay. Throws EQELMError "Attachment sync
// error." when from's owner has no pair.
void CopyAttachment(TAttachment& from, TAttachment& to, const TSyncInfoList& parentMap,
                    const TSyncInfoList* cidMap);

// The owners among owners (source identifiers) that have an attachment in
// the source without a committed pair in run's attachment list of
// ownerType (in a dry run: without a pair in memory). Reads on the source's
// write transaction 1 when it is open (the removal's), so it sees the rows
// a removal would delete with their owners.
std::unordered_set<int64_t> OwnersWithUnpairedAttachments(TArchiveRun& run, TItemType ownerType,
                                                          const std::vector<int64_t>& owners);

// TKindTransfer::HeldBack for a kind whose items own attachments of
// ownerType: the items of leaving that own an attachment without a
// committed, current copy (OwnersWithUnpairedAttachments).
std::unordered_set<int64_t> HeldBackByAttachments(TArchiveRun& run, TItemType ownerType,
                                                  const std::vector<TQELMItem*>& leaving);

}  // namespace qelm
