#pragma once
// The parsed form of a mail source: its MIME structure (parsed by GMime
// over the caller's bytes, without a copy), the choice of the body part
// and its texts, and the one classifier that decides which leaf parts
// leave the source as attachments.
//
// A message's source is never rebuilt from its parsed form. A part that
// leaves is cut out by its exact byte ranges (TSourceCut), and putting the
// cuts back restores the original bytes (sourcecut.h), so signatures stay
// valid and nothing is lost. A part leaves the source if and only if an
// extracted part (TExtractedPart), and so an attachment row, is made from
// it.
//
// Not thread-safe per object; separate objects may be used on separate
// threads. The constructor never throws on bad mail: a source GMime cannot
// parse has no parts and its body is the text after the header block.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mime/mailfilename.h"

namespace qelm {

// Bytes taken out of a source: they stood at Offset of the original.
struct TSourceCut {
  size_t Offset = 0;
  std::string Bytes;
};

// A leaf part that leaves the source: what an attachment row is made from.
struct TExtractedPart {
  std::string FileName;     // never empty: the part's own name (last path component, no control
                            // characters, "|" or leading "cid:"), else a made one; at most
                            // kFileNameRoom bytes, keeping the extension
  std::string ContentType;  // "type/subtype", lower case
  std::string CharSet;      // the part's charset parameter, may be empty
  std::string ContentID;    // the Content-ID without angle brackets, may be empty
  std::string CID;          // "cid:" + ContentID when the HTML body shows the image, else empty
  std::string Data;         // the content as transfer-decoded (for Invitation: as UTF-8 text)
  bool Invitation = false;  // a calendar body ("invite.ics"), its text converted to UTF-8
  bool Calendar = false;    // a calendar part (an invitation or a named .ics file)
  int Leaf = -1;            // index of the part in TMimeMessage::Leaves()
  std::vector<TSourceCut> Cuts;  // exactly the bytes it took from the source, in source order
};

// One leaf of the structure (a part that is not a multipart), in source
// order. For the message's own body (a source that is not multipart) the
// message itself is leaf 0.
struct TMimeLeaf {
  std::string MimeType;     // "type/subtype", lower case ("text/plain" when none is given)
  std::string Disposition;  // "attachment", "inline" or empty
  std::string FileName;     // the name the part gives itself (decoded, not cleaned), may be empty
  std::string CharSet;
  std::string ContentID;
  bool Attachment = false;  // an attachment by its own kind (see the classifier)
  bool Protected = false;   // a signature or enciphered data of signed or encrypted mail: it stays
  bool Leaves = false;      // it leaves the source (an attachment that can be cut here)
  size_t ContentStart = 0, ContentEnd = 0;  // the content as written (transfer-encoded)
};

class TMimeMessage {
 public:
  // Parses source, which must stay alive and unchanged for the object's
  // lifetime (the parts are read from it in place).
  explicit TMimeMessage(std::string_view source);
  ~TMimeMessage();
  TMimeMessage(const TMimeMessage&) = delete;
  TMimeMessage& operator=(const TMimeMessage&) = delete;

  std::string_view Source() const { return FSource; }
  // False when GMime found no message in the source.
  bool Parsed() const;
  const std::vector<TMimeLeaf>& Leaves() const;

  // "type/subtype" of the message as a whole, lower case.
  std::string ContentType() const;
  // A read receipt ("multipart/report; report-type=disposition-notification")
  // keeps every part in its source.
  bool IsReadReceipt() const;

  // The leaf that holds the body, or -1 when there is none: a text message
  // is its own body; else the first text/html part that is not an
  // attachment, else the first such text/plain part, else the first text
  // part found walking the top container and its alternative, mixed and
  // related children.
  int BodyLeaf() const;
  bool BodyIsHtml() const;
  // The body's content transfer-decoded, in its own charset.
  std::string BodyBytes() const;

  // The charset of the message: empty when the top "Content-Type" names
  // none; else own (the charset chosen for the message), else the body
  // part's, else the top one.
  std::string CharSet(std::string_view own = {}) const;
  // The HTML of an HTML body as text, read in own, else the body part's
  // charset, else CharSet(own); trimmed, with line breaks inside a quoted
  // face= attribute removed. Empty when the body is not HTML.
  std::string BodyHTML(std::string_view own = {}) const;
  // The plain text of the body: the HTML converted when there is HTML,
  // else the text body read in its charset; trimmed.
  std::string BodyText(std::string_view own = {}) const;

  // The leaving parts as attachments, in source order, with their cuts.
  // Unnamed ones are called "attachment1", "attachment2", ... in source
  // order; images shown by an HTML body and attached messages get random
  // names ("1A2B3C4D.png", "...eml").
  std::vector<TExtractedPart> ExtractAttachments() const;

  // The transfer-decoded content of a leaf.
  std::string LeafContent(int leaf) const;

 private:
  struct TImpl;
  std::string_view FSource;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qelm
