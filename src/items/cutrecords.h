#pragma once
// What moving an attachment out of a mail source took from that source, so
// that the original message can be put together again byte for byte.
//
// A stored message keeps its source without the parts that became
// attachment rows (the "kept" source). Each such row gets a cut record: the
// places in the kept source where its bytes stood, and the bytes
// themselves. The bytes are mostly the attachment's own content in its
// transfer encoding, so a record holds only what cannot be rebuilt from the
// attachment's bytes: the delimiter line and part headers, the line end
// after the content, and the shape of the encoding (as-is, or base64 with
// its line length and line ends). Content that does not come back exactly
// from the attachment's bytes (quoted-printable, a calendar body converted
// to UTF-8, odd base64) is kept in the record as it stood.
//
// Places are offsets into the kept source, so every attachment's record
// stands on its own: the cuts of any subset of a message's attachments go
// back into the kept source without the others. A record also names the
// size of the kept source and the size and Adler-32 sum of the attachment's
// bytes it was made with; a record that meets other bytes is refused.
//
// Records live beside their attachment rows in the per-user parameter table
// (Param2View, idParent = the attachment, Name "MailCuts", the record in
// Text2, packed like attachment data). The manager itself never asks for
// that name, so it reads the attachment rows as it always did.
//
// The records live here, beside the attachments, rather than with the mail
// model: an attachment copies, stores and deletes its record with itself
// whichever item owns it, and the records are packed with the attachment
// data's packed form, so the dependency points down from mail to here.
//
// Functions that only compute are thread-safe. The database ones run on the
// caller's write transaction 1 (writes) or the read transaction; database
// errors propagate.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mimemessage.h"

namespace qelm {

class TDB;

// One cut placed in the kept source: its bytes go back in front of the kept
// byte at KeptOffset. Offset is where it stood in the original (it orders
// cuts that go back to the same place).
struct TKeptCut {
  size_t KeptOffset = 0;
  size_t Offset = 0;
  std::string Bytes;
};

// The cut records of parts (as extracted from message and cut out of its
// source, leaving keptSize bytes), one per part in the order of parts. The
// parts' Data must be what the attachment rows will hold.
std::vector<std::string> MakeSourceCutRecords(const TMimeMessage& message, const std::vector<TExtractedPart>& parts,
                                              size_t keptSize);

// The cuts of one record with their bytes rebuilt from data (the bytes of
// the attachment the record belongs to). Throws EQELMError when the record
// is damaged or was made for other attachment bytes or another kept size.
std::vector<TKeptCut> ReadSourceCutRecord(std::string_view record, std::string_view data, size_t keptSize);

// kept with cuts put back. Throws EQELMError when a cut lies beyond kept.
std::string RestoreKeptSource(std::string_view kept, std::vector<TKeptCut> cuts);

// data in base64, in lines of lineLength characters ended by CR LF (or LF
// alone), with finalLineEnds line ends after the last line: the form mail
// programs write attachments in.
std::string EncodeBase64Lines(std::string_view data, size_t lineLength = 76, bool crlf = true,
                              size_t finalLineEnds = 1);

// --- the rows
inline constexpr const char* kSourceCutsParamName = "MailCuts";

// The record stored for an attachment, or nothing.
std::optional<std::string> LoadSourceCutRecord(TDB& db, int64_t idAttachment);
// Writes (an empty record: deletes) the record of an attachment on write
// transaction 1, which the caller has started; newAttachment: the
// attachment row was inserted just now, so there is no record to replace.
void StoreSourceCutRecord(TDB& db, int64_t idAttachment, std::string_view record, bool newAttachment = false);
void DeleteSourceCutRecord(TDB& db, int64_t idAttachment);
// Deletes the records whose attachment row is gone (the database deletes a
// message's attachments with it, but knows nothing of these rows), in its
// own transaction. Returns how many went.
int64_t DeleteOrphanSourceCutRecords(TDB& db);

}  // namespace qelm
