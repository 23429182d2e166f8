#pragma once
// The status words of a message and their IMAP form: a message's own
// fields (status, unread, flagged) as a set of mail flags and back, and the
// flag names of a flags text ("\Answered \Seen"). Thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace qelm {

enum class TMessageStatus : int { msNew = 0, msReply = 1, msForward = 2, msDraft = 3 };

// The flags of the mail protocols, as bits.
enum TMailFlag : uint8_t {
  mfAnswered = 1 << 0,
  mfFlagged = 1 << 1,
  mfDeleted = 1 << 2,
  mfDraft = 1 << 3,
  mfSeen = 1 << 4,
  mfRecent = 1 << 5,
};
using TMailFlags = uint8_t;

// msReply and msForward give mfAnswered, msDraft gives mfDraft, a read
// message mfSeen, a flagged one mfFlagged.
TMailFlags FlagsOfMessage(TMessageStatus status, bool unread, bool flagged);

// The reverse: mfAnswered makes the status msReply, else mfDraft msDraft,
// else msNew; unread is the absence of mfSeen; flagged is mfFlagged.
void MessageOfFlags(TMailFlags flags, TMessageStatus& status, bool& unread, bool& flagged);

// "\Answered \Flagged \Deleted \Draft \Seen" (those set, in this order,
// one blank between; "\Recent" is never written).
std::string FlagsToText(TMailFlags flags);
// The flags named in text: words split at blanks, each trimmed; a word that
// starts with "\" and names a flag without regard to case sets it
// ("\Recent" included); every other word is passed over.
TMailFlags FlagsFromText(std::string_view text);

// The enciphering marks of a body text, read from its first line: "BEGIN
// PGP MESSAGE" marks it encrypted, "BEGIN PGP SIGNED MESSAGE" signed.
enum TPGPFlag : uint8_t { pfEncrypted = 1, pfSigned = 2 };
uint8_t PGPFlagsOfBody(std::string_view bodyText);

}  // namespace qelm
