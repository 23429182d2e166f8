/*
 * Turns a message's status, read and flagged fields into a bit set of mail flags and back. It also
 * writes that bit set as a blank-separated text of flag names and reads such a text again, both
 * through the kNames table. Separately, it marks a body as encrypted or signed from the markers on
 * its first line.
 */
#include "mime/mailflags.h"

#include <vector>

#include "mime/asciitext.h"

namespace qelm {
namespace {

using mimetext::SameAscii;

// One bit paired with its IMAP name; the order of kNames is the order FlagsToText writes in, and
// FlagsFromText tests each word against every entry.
struct TFlagName {
  TMailFlag Flag;
  const char* Name;
};
// Written in this order; "\Recent" is read only.
const TFlagName kNames[] = {{mfAnswered, "\\Answered"}, {mfFlagged, "\\Flagged"}, {mfDeleted, "\\Deleted"},
                            {mfDraft, "\\Draft"},       {mfSeen, "\\Seen"},       {mfRecent, "\\Recent"}};

}  // namespace

TMailFlags FlagsOfMessage(TMessageStatus status, bool unread, bool flagged) {
  TMailFlags flags = 0;
  // msForward also gives mfAnswered, so a forward read back through MessageOfFlags becomes
  // msReply; mfDeleted and mfRecent are never set here.
  if (status == TMessageStatus::msReply || status == TMessageStatus::msForward) flags |= mfAnswered;
  if (status == TMessageStatus::msDraft) flags |= mfDraft;
  if (!unread) flags |= mfSeen;
  if (flagged) flags |= mfFlagged;
  return flags;
}

void MessageOfFlags(TMailFlags flags, TMessageStatus& status, bool& unread, bool& flagged) {
  // mfAnswered is tested first, so flags holding both mfAnswered and mfDraft give msReply;
  // mfDeleted and mfRecent have no effect.
  status = flags & mfAnswered ? TMessageStatus::msReply
           : flags & mfDraft  ? TMessageStatus::msDraft
                              : TMessageStatus::msNew;
  unread = !(flags & mfSeen);
  flagged = flags & mfFlagged;
}

std::string FlagsToText(TMailFlags flags) {
  std::string text;
  for (const TFlagName& n : kNames) {
    // The table keeps mfRecent only so that FlagsFromText can read it.
    if (n.Flag == mfRecent || !(flags & n.Flag)) continue;
    if (!text.empty()) text += ' ';
    text += n.Name;
  }
  return text;
}

TMailFlags FlagsFromText(std::string_view text) {
  TMailFlags flags = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    // end + 1 steps over the blank; after the last word it passes text.size() and ends the loop;
    // two blanks in a row give an empty word, passed over below.
    pos = end + 1;
    while (!word.empty() && static_cast<unsigned char>(word.front()) <= ' ') word.remove_prefix(1);
    while (!word.empty() && static_cast<unsigned char>(word.back()) <= ' ') word.remove_suffix(1);
    if (word.empty() || word[0] != '\\') continue;
    for (const TFlagName& n : kNames) {
      // A word such as "\Foo" matches no entry and adds no bit; matching entries are ORed in, so a
      // repeated name is harmless.
      if (SameAscii(word, n.Name)) flags |= n.Flag;
    }
  }
  return flags;
}

uint8_t PGPFlagsOfBody(std::string_view bodyText) {
  // With no line end, find_first_of gives npos and substr keeps the whole text; a marker on a
  // later line is not seen. Neither marker text contains the other, so each bit is tested on its
  // own.
  const std::string_view first = bodyText.substr(0, bodyText.find_first_of("\r\n"));
  uint8_t flags = 0;
  if (first.find("BEGIN PGP MESSAGE") != std::string_view::npos) flags |= pfEncrypted;
  if (first.find("BEGIN PGP SIGNED MESSAGE") != std::string_view::npos) flags |= pfSigned;
  return flags;
}

}  // namespace qelm
