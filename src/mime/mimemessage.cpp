/*
 * Parses a message with GMime directly over the caller's bytes, so those bytes must outlive the
 * object. Parse runs once from the constructor: Walk flattens the MIME tree into Nodes in source
 * order, giving each leaf a TMimeLeaf through DescribeLeaf. Then each leaf is judged an attachment
 * and, where its byte ranges in the source can be found exactly, marked to be cut out; finally a
 * body leaf is chosen. Leaves, LeafNode, Encodings and Ranges are parallel vectors indexed by
 * leaf. Contents are decoded only when asked for, and ExtractAttachments returns each cut part
 * with the exact source bytes of its cuts.
 */
#include "mime/mimemessage.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/random.h"
#include "base/textutil.h"
#include "mime/asciitext.h"
#include "mime/charsets.h"
#include "mime/headertext.h"
#include "mime/htmltext.h"
#include "mime/mailheaders.h"

namespace qelm {
namespace {

using namespace mimetext;

void InitGMime() {
  static std::once_flag once;
  // g_mime_init runs once per process even when several messages are built at the same time.
  std::call_once(once, [] { g_mime_init(); });
}

// Folding removed: the line ends of a raw header value go, its blanks stay.
std::string Unfold(const char* raw) {
  std::string s = raw ? raw : "";
  // Only CR and LF go; the blanks that started each continuation line remain, so "a\r\n b" becomes
  // "a b".
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }), s.end());
  return s;
}

bool IsCalendarType(std::string_view mimeType) {
  return mimeType.starts_with("text/calendar") || mimeType.starts_with("text/x-vcalendar") ||
         mimeType.starts_with("application/ics");
}

std::string Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A leading dot is not an extension: ".bashrc" gives "".
  if (dot == std::string_view::npos || dot == 0) return {};
  return LowerAscii(name.substr(dot));
}

bool IsImageExtension(std::string_view ext) {
  return ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif" || ext == ".png";
}

std::string RandomHexName() {
  char buffer[16];
  // The value is below 2^31, so "%08X" gives exactly eight hex digits and the terminator fits in
  // 16 bytes.
  std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(RandomBelow(uint64_t{1} << 31)));
  return buffer;
}

// One node of the MIME tree, in source order.
struct TNode {
  GMimeObject* Object = nullptr;
  // -1 for the root node.
  int Parent = -1;
  // Position among the parent's children; FindRanges... Parse uses it to tell the signed content
  // (0) from its signature.
  int ChildIndex = 0;
  std::string MimeType;
  std::string Boundary;  // of a multipart
  // Index into Leaves, or -1 for a multipart.
  int Leaf = -1;
  std::vector<int> Children;
};

}  // namespace

struct TMimeMessage::TImpl {
  std::string_view Source;
  // A byte array that points at the caller's bytes without owning them.
  GByteArray* View = nullptr;
  GMimeStream* Stream = nullptr;
  GMimeMessage* Message = nullptr;
  std::vector<TNode> Nodes;
  std::vector<TMimeLeaf> Leaves;
  std::vector<int> LeafNode;
  std::vector<GMimeContentEncoding> Encodings;
  // Pairs of start and end offsets into Source; cleared for a leaf that stays in the message.
  std::vector<std::vector<std::pair<size_t, size_t>>> Ranges;  // the cuts of each leaf
  std::string HeaderCharSet;
  bool ReadReceipt = false;
  // Index of the body leaf, or -1 when none was found.
  int Body = -1;

  ~TImpl() {
    if (Message) g_object_unref(Message);
    if (Stream) g_object_unref(Stream);
    if (View) {
      // The bytes are the caller's: hand the array back empty.
      View->data = nullptr;
      View->len = 0;
      g_byte_array_free(View, TRUE);
    }
  }

  // --- lines of the source

  size_t LineStart(size_t p) const {
    while (p > 0 && Source[p - 1] != '\n') --p;
    return p;
  }
  size_t NextLine(size_t p) const {
    const size_t lf = Source.find('\n', p);
    return lf == std::string_view::npos ? Source.size() : lf + 1;
  }
  // Whether the line at p is "--" + boundary (closing: + "--"), followed by
  // blanks only, the way the parser tells them.
  bool IsBoundaryLine(size_t p, const std::string& boundary, bool* closing = nullptr) const {
    if (boundary.empty()) return false;
    const std::string_view line = Source.substr(p, NextLine(p) - p);
    // For boundary "b", "--b" opens a part and "--b--" closes the multipart; "--bx" is rejected
    // because the rest must be blanks.
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.substr(2, boundary.size()) != boundary)
      return false;
    std::string_view rest = line.substr(boundary.size() + 2);
    const bool close = rest.starts_with("--");
    if (close) rest.remove_prefix(2);
    for (char c : rest) {
      if (!IsBlank(c)) return false;
    }
    if (closing) *closing = close;
    return true;
  }
  // A delimiter of any multipart that contains node.
  bool IsEnclosingBoundary(size_t p, int node) const {
    // Starts at the parent, since a leaf has no boundary of its own, and goes up to the root.
    for (int n = Nodes[node].Parent; n >= 0; n = Nodes[n].Parent) {
      if (IsBoundaryLine(p, Nodes[n].Boundary)) return true;
    }
    return false;
  }

  // --- GMime objects

  static std::string RawHeader(GMimeObject* object, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, name) : nullptr;
    return header ? Unfold(g_mime_header_get_raw_value(header)) : std::string();
  }
  std::string Header(GMimeObject* object, const char* name) const {
    std::string value = RawHeader(object, name);
    // The top part's headers may have been read onto the message object, so those are tried when
    // the part itself has none.
    if (value.empty() && Message && object == g_mime_message_get_mime_part(Message))
      value = RawHeader(GMIME_OBJECT(Message), name);
    return value;
  }
  // The smallest header offset of object, or npos when it has none.
  static size_t FirstHeaderOffset(GMimeObject* object) {
    size_t first = std::string_view::npos;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
      const gint64 offset = g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i));
      // A negative offset means the parser did not record a position, and is skipped.
      if (offset >= 0) first = std::min(first, static_cast<size_t>(offset));
    }
    return first;
  }
  // The content of a part as bounds into the source; false when the parser
  // holds it elsewhere.
  bool ContentBounds(GMimeObject* object, size_t& start, size_t& end) const {
    if (!GMIME_IS_PART(object)) return false;
    GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
    GMimeStream* stream = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    // Only a content that is a substream of this Stream (kept by the persist setting) maps to
    // source bytes; anything else was held by the parser elsewhere.
    if (!stream || stream->super_stream != Stream || stream->bound_start < 0) return false;
    start = static_cast<size_t>(stream->bound_start);
    // A negative bound_end means the content runs to the end of the source.
    end = stream->bound_end < 0 ? Source.size() : static_cast<size_t>(stream->bound_end);
    return start <= end && end <= Source.size();
  }
  // The last position inside object that the parser knows of.
  size_t LastKnownOffset(GMimeObject* object) const {
    size_t last = 0;
    std::vector<GMimeObject*> todo{object};
    while (!todo.empty()) {
      GMimeObject* o = todo.back();
      todo.pop_back();
      // Covers the object and every descendant, including the headers and body of an attached
      // message, taking the largest header offset and content end.
      if (size_t first = FirstHeaderOffset(o); first != std::string_view::npos) {
        GMimeHeaderList* list = g_mime_object_get_header_list(o);
        for (int i = 0; i < g_mime_header_list_get_count(list); ++i)
          last = std::max(last, static_cast<size_t>(std::max<gint64>(
                                    0, g_mime_header_get_offset(g_mime_header_list_get_header_at(list, i)))));
      }
      size_t s, e;
      if (ContentBounds(o, s, e)) last = std::max(last, e);
      if (GMIME_IS_MULTIPART(o)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(o)); ++i)
          todo.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(o), i));
      } else if (GMIME_IS_MESSAGE_PART(o)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
        if (inner) {
          todo.push_back(GMIME_OBJECT(inner));
          if (GMimeObject* body = g_mime_message_get_mime_part(inner)) todo.push_back(body);
        }
      }
    }
    return last;
  }

  void Parse();
  void Walk(GMimeObject* root);
  void DescribeLeaf(int node);
  bool FindRanges(int node);
  bool AttachmentByKind(const TMimeLeaf& leaf) const;
  int ChooseBody() const;
  int WalkForBody(int container) const;
  std::string Decode(size_t start, size_t end, GMimeContentEncoding encoding) const;
};

void TMimeMessage::TImpl::Parse() {
  InitGMime();
  HeaderCharSet = qelm::HeaderCharSet(SplitSource(Source).Headers);
  // The parser reads the caller's bytes in place: a memory stream over a
  // byte array that points at them and that the stream does not own. Parts
  // then refer to ranges of this stream (persist), so neither the source
  // nor any content is copied by the parse.
  View = g_byte_array_new();
  View->data = reinterpret_cast<guint8*>(const_cast<char*>(Source.data()));
  View->len = static_cast<guint>(Source.size());
  // View is set up before this return, so the destructor still empties it; Message stays null and
  // Parsed() is false.
  if (Source.size() > G_MAXUINT) return;  // beyond what a byte array can describe: no parts
  Stream = g_mime_stream_mem_new();
  g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(Stream), View);
  GMimeParser* parser = g_mime_parser_new_with_stream(Stream);
  // Persist makes parts refer to ranges of Stream instead of copies, which ContentBounds depends
  // on.
  g_mime_parser_set_persist_stream(parser, TRUE);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  Message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  if (!Message) return;
  GMimeObject* root = g_mime_message_get_mime_part(Message);
  if (!root) return;
  Walk(root);
  if (!Nodes.empty() && Nodes[0].MimeType == "multipart/report") {
    GMimeContentType* ct = g_mime_object_get_content_type(Nodes[0].Object);
    const char* type = ct ? g_mime_content_type_get_parameter(ct, "report-type") : nullptr;
    // A report whose report-type is disposition-notification marks a read receipt; none of its
    // parts are then cut.
    ReadReceipt = type && LowerAscii(TrimBlanks(type)) == "disposition-notification";
  }
  // Cuts must come in source order without overlap: a leaf whose first range starts before the
  // previous cut's end stays in the message.
  size_t lastEnd = 0;
  for (size_t leaf = 0; leaf < Leaves.size(); ++leaf) {
    const int node = LeafNode[leaf];
    TMimeLeaf& l = Leaves[leaf];
    l.Attachment = AttachmentByKind(l);
    // Protocol parts of signed and encrypted mail stay where they are: the
    // signature and the enciphered data belong to the message itself.
    bool protectedPart = false;
    if (const int parent = Nodes[node].Parent; parent >= 0) {
      protectedPart = Nodes[parent].MimeType == "multipart/encrypted" ||
                      (Nodes[parent].MimeType == "multipart/signed" && Nodes[node].ChildIndex > 0);
    }
    l.Protected = protectedPart;
    // A single-part message with no body bytes is not cut.
    const bool emptyBody = Nodes[node].Parent < 0 && SplitSource(Source).Body.empty();
    if (l.Attachment && !ReadReceipt && !protectedPart && !emptyBody && FindRanges(node) &&
        Ranges[leaf].front().first >= lastEnd) {
      l.Leaves = true;
      lastEnd = Ranges[leaf].back().second;
    } else {
      // A leaf that stays has no ranges, and ExtractAttachments skips it as its Leaves flag is
      // false.
      Ranges[leaf].clear();
    }
  }
  Body = ChooseBody();
}

void TMimeMessage::TImpl::Walk(GMimeObject* root) {
  struct TTodo {
    GMimeObject* Object;
    int Parent;
    int ChildIndex;
  };
  // An explicit stack: children are pushed last to first so the first child is popped next, giving
  // nodes in source order with the root at index 0.
  std::vector<TTodo> todo{{root, -1, 0}};
  while (!todo.empty()) {
    const TTodo t = todo.back();
    todo.pop_back();
    const int index = static_cast<int>(Nodes.size());
    Nodes.push_back({});
    // n is used only before the next push onto Nodes, which could move it.
    TNode& n = Nodes.back();
    n.Object = t.Object;
    n.Parent = t.Parent;
    n.ChildIndex = t.ChildIndex;
    GMimeContentType* ct = g_mime_object_get_content_type(t.Object);
    if (char* type = ct ? g_mime_content_type_get_mime_type(ct) : nullptr) {
      n.MimeType = LowerAscii(type);
      g_free(type);
    }
    if (t.Parent >= 0) Nodes[t.Parent].Children.push_back(index);
    if (GMIME_IS_MULTIPART(t.Object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(t.Object);
      if (const char* boundary = g_mime_multipart_get_boundary(multipart)) n.Boundary = boundary;
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = count - 1; i >= 0; --i) todo.push_back({g_mime_multipart_get_part(multipart, i), index, i});
    } else {
      // Anything not a multipart is a leaf, including a message/rfc822 part, whose inner message
      // is not walked.
      DescribeLeaf(index);
    }
  }
}

void TMimeMessage::TImpl::DescribeLeaf(int node) {
  TNode& n = Nodes[node];
  n.Leaf = static_cast<int>(Leaves.size());
  LeafNode.push_back(node);
  Ranges.emplace_back();
  TMimeLeaf leaf;
  // A part with no readable type counts as text/plain.
  leaf.MimeType = n.MimeType.empty() ? "text/plain" : n.MimeType;
  const THeaderParams type = ParseHeaderParams(Header(n.Object, "Content-Type"), HeaderCharSet);
  const THeaderParams disposition = ParseHeaderParams(Header(n.Object, "Content-Disposition"), HeaderCharSet);
  leaf.Disposition = disposition.Value;
  // The filename parameter of Content-Disposition wins; the name parameter of Content-Type is the
  // fallback.
  leaf.FileName = TrimBlanks(disposition.Get("filename"));
  if (leaf.FileName.empty()) leaf.FileName = TrimBlanks(type.Get("name"));
  leaf.CharSet = TrimBlanks(type.Get("charset"));
  leaf.ContentID = StripAngles(Header(n.Object, "Content-ID"));
  GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
  if (GMIME_IS_PART(n.Object)) {
    // A part's encoding comes from GMime; for other objects, such as attached messages, it is read
    // from their Content-Transfer-Encoding header.
    encoding = g_mime_part_get_content_encoding(GMIME_PART(n.Object));
  } else {
    const std::string cte = TrimBlanks(Header(n.Object, "Content-Transfer-Encoding"));
    encoding = g_mime_content_encoding_from_string(cte.c_str());
  }
  Encodings.push_back(encoding);
  size_t start = 0, end = 0;
  // When the content is not held in Stream, ContentStart and ContentEnd keep TMimeLeaf's defaults;
  // FindRanges fills them for attached messages.
  if (ContentBounds(n.Object, start, end)) {
    leaf.ContentStart = start;
    leaf.ContentEnd = end;
  }
  Leaves.push_back(std::move(leaf));
}

bool TMimeMessage::TImpl::AttachmentByKind(const TMimeLeaf& leaf) const {
  const std::string& type = leaf.MimeType;
  // Order matters: a calendar, a named part or one marked attachment counts even when it is text,
  // so text/html without a file name is body while image/png without one falls through to the
  // final true.
  if (IsCalendarType(type) || Extension(leaf.FileName) == ".ics") return true;
  if (leaf.Disposition == "attachment" || !leaf.FileName.empty()) return true;
  if (type == "text/rfc822-headers") return true;
  if (type.starts_with("text/")) return false;
  if (type == "message/rfc822" || type == "message/global") return true;
  if (type.starts_with("message/") || type.starts_with("multipart/")) return false;
  return true;
}

// The byte ranges that take the part at node out of the source, checked
// against what the parser saw; false when they cannot be told exactly
// (the part then stays).
bool TMimeMessage::TImpl::FindRanges(int node) {
  const TNode& n = Nodes[node];
  TMimeLeaf& leaf = Leaves[n.Leaf];
  auto& ranges = Ranges[n.Leaf];
  const size_t size = Source.size();
  // The root is the message itself: its body is cut after the header block.
  if (n.Parent < 0) {
    // The message's own body: the header block stays but for its
    // Content-Disposition; the empty line and the body go.
    const TSourceSplit split = SplitSource(Source);
    // Without an empty line there is no body to cut.
    if (split.Separator.empty()) return false;
    if (GMIME_IS_MESSAGE_PART(n.Object)) {
      leaf.ContentStart = split.BodyOffset;
      leaf.ContentEnd = size;
    }
    size_t s, e;
    // A single part must span exactly from the body offset to the end of the source, or its bytes
    // cannot be told apart.
    if (GMIME_IS_PART(n.Object) && (!ContentBounds(n.Object, s, e) || s != split.BodyOffset || e != size)) return false;
    if (!GMIME_IS_PART(n.Object) && !GMIME_IS_MESSAGE_PART(n.Object)) return false;
    // Any disposition mentioning "attachment" also cuts that header line with its continuation
    // lines, so the remaining message no longer claims an attachment.
    if (LowerAscii(Header(n.Object, "Content-Disposition")).find("attachment") != std::string::npos) {
      for (size_t p = 0; p < split.Headers.size(); p = NextLine(p)) {
        // "content-disposition:" is 20 bytes long, matched without regard to case at the start of
        // a line.
        if (Source.size() - p >= 20 && LowerAscii(Source.substr(p, 20)) == "content-disposition:") {
          size_t e = NextLine(p);
          while (e < split.Headers.size() && (Source[e] == ' ' || Source[e] == '\t')) e = NextLine(e);
          ranges.emplace_back(p, e);
          break;
        }
      }
    }
    // For "A: 1\r\n\r\nbody" this is (6, size): the separator and the body; the header range, if
    // any, lies before it, keeping ranges in order.
    ranges.emplace_back(split.BodyOffset - split.Separator.size(), size);
    return true;
  }
  const std::string& boundary = Nodes[n.Parent].Boundary;
  // The smallest of the part's header offsets and its content start, so a part without headers is
  // anchored at its content.
  size_t anchor = FirstHeaderOffset(n.Object);
  if (GMIME_IS_PART(n.Object)) {
    size_t s, e;
    if (!ContentBounds(n.Object, s, e)) return false;
    anchor = std::min(anchor, s);
  } else if (GMIME_IS_MESSAGE_PART(n.Object)) {
    // A part of a digest may have no headers of its own: the attached
    // message's first header is then the first thing in it.
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(n.Object))) {
      anchor = std::min(anchor, FirstHeaderOffset(GMIME_OBJECT(inner)));
      if (GMimeObject* body = g_mime_message_get_mime_part(inner)) anchor = std::min(anchor, FirstHeaderOffset(body));
    }
  }
  if (anchor == std::string_view::npos || anchor > size) return false;
  // Back from the part's first header to its delimiter line.
  size_t start = LineStart(anchor);
  // Walks back one line at a time to the parent's delimiter; reaching the start of the source
  // without one gives up.
  while (!IsBoundaryLine(start, boundary)) {
    if (start == 0) return false;
    start = LineStart(start - 1);
  }
  bool closing = false;
  IsBoundaryLine(start, boundary, &closing);
  // A closing delimiter before the part means the offsets do not fit the layout.
  if (closing) return false;
  size_t end;
  if (GMIME_IS_PART(n.Object)) {
    // The line end before the next delimiter belongs to the delimiter.
    end = leaf.ContentEnd;
    // GMime ends the content before the line break that precedes the next delimiter; that CRLF or
    // LF is taken into the cut unless end already sits at the start of an enclosing delimiter
    // line.
    if (end < size && !(LineStart(end) == end && IsEnclosingBoundary(end, node))) {
      if (Source.substr(end, 2) == "\r\n") end += 2;
      else if (Source[end] == '\n') end += 1;
      else return false;
    }
    // After the line end there must be a delimiter of an enclosing multipart, or the end of the
    // source.
    if (end < size && !IsEnclosingBoundary(end, node)) return false;
  } else if (GMIME_IS_MESSAGE_PART(n.Object)) {
    const size_t headersStart = NextLine(start);
    // The attached message starts after the part's own header block, which begins on the line
    // after the delimiter.
    leaf.ContentStart = headersStart + SplitSource(Source.substr(headersStart)).BodyOffset;
    // From the line of the last position the parser knows inside the part, the walk goes forward
    // to the next enclosing delimiter.
    end = LineStart(std::max(LastKnownOffset(n.Object), leaf.ContentStart));
    while (end < size && !IsEnclosingBoundary(end, node)) end = NextLine(end);
    size_t contentEnd = end;
    // The content leaves out the line break before that delimiter, but never ends before it
    // starts.
    if (end < size && contentEnd > leaf.ContentStart && Source[contentEnd - 1] == '\n') --contentEnd;
    if (end < size && contentEnd > leaf.ContentStart && Source[contentEnd - 1] == '\r') --contentEnd;
    leaf.ContentEnd = std::max(contentEnd, leaf.ContentStart);
  } else {
    return false;
  }
  // Cut and content must agree: the range is non-empty and contains the content.
  if (end <= start || leaf.ContentStart < start || leaf.ContentEnd > end) return false;
  ranges.emplace_back(start, end);
  return true;
}

int TMimeMessage::TImpl::ChooseBody() const {
  if (Nodes.empty()) return -1;
  const TNode& root = Nodes[0];
  // A single-part message has its one leaf as body only when it is text with at least one byte.
  if (root.Leaf >= 0) {
    const TMimeLeaf& leaf = Leaves[root.Leaf];
    return leaf.MimeType.starts_with("text") && leaf.ContentEnd > leaf.ContentStart ? root.Leaf : -1;
  }
  // Any non-attachment text/html leaf wins over any text/plain one, wherever each sits.
  for (const char* wanted : {"text/html", "text/plain"}) {
    for (size_t i = 0; i < Leaves.size(); ++i) {
      if (!Leaves[i].Attachment && Leaves[i].MimeType == wanted) return static_cast<int>(i);
    }
  }
  return WalkForBody(0);
}

int TMimeMessage::TImpl::WalkForBody(int container) const {
  // Each node is visited once: the walk goes down only.
  std::vector<int> todo{container};
  while (!todo.empty()) {
    const int c = todo.back();
    todo.pop_back();
    std::vector<int> nested;
    for (int child : Nodes[c].Children) {
      const TNode& n = Nodes[child];
      // A container's direct children are checked before any nested container, and only
      // alternative, mixed and related containers are descended into; the root is searched
      // whatever its type.
      if (n.Leaf >= 0 && !Leaves[n.Leaf].Attachment && n.MimeType.starts_with("text")) return n.Leaf;
      if (n.MimeType == "multipart/alternative" || n.MimeType == "multipart/mixed" ||
          n.MimeType == "multipart/related")
        nested.push_back(child);
    }
    // The first nested container is searched first.
    todo.insert(todo.end(), nested.rbegin(), nested.rend());
  }
  return -1;
}

std::string TMimeMessage::TImpl::Decode(size_t start, size_t end, GMimeContentEncoding encoding) const {
  if (end <= start) return {};
  // Other encodings, such as 7bit, 8bit or binary, are returned as the raw source bytes.
  if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
      encoding != GMIME_CONTENT_ENCODING_UUENCODE)
    return std::string(Source.substr(start, end - start));
  GMimeStream* part = g_mime_stream_substream(Stream, static_cast<gint64>(start), static_cast<gint64>(end));
  GMimeStream* filtered = g_mime_stream_filter_new(part);
  // FALSE selects decoding; the filter decodes the substream as it is read.
  GMimeFilter* filter = g_mime_filter_basic_new(encoding, FALSE);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
  g_object_unref(filter);
  std::string out;
  // Base64 gives 3 bytes for each 4 characters: 400 source bytes reserve 304; other encodings
  // never grow.
  out.reserve(encoding == GMIME_CONTENT_ENCODING_BASE64 ? (end - start) / 4 * 3 + 4 : end - start);
  char buffer[65536];
  for (;;) {
    const ssize_t n = g_mime_stream_read(filtered, buffer, sizeof buffer);
    // End of stream or a read error stops the loop with what was decoded so far.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  g_object_unref(filtered);
  g_object_unref(part);
  return out;
}

// --- TMimeMessage

TMimeMessage::TMimeMessage(std::string_view source) : FSource(source), FImpl(std::make_unique<TImpl>()) {
  // Both views point at the caller's bytes, which must stay alive and unchanged while this object
  // is used.
  FImpl->Source = source;
  FImpl->Parse();
}

TMimeMessage::~TMimeMessage() = default;

// A message object alone is not enough: the MIME tree must also have at least one node.
bool TMimeMessage::Parsed() const { return FImpl->Message != nullptr && !FImpl->Nodes.empty(); }

const std::vector<TMimeLeaf>& TMimeMessage::Leaves() const { return FImpl->Leaves; }

std::string TMimeMessage::ContentType() const { return FImpl->Nodes.empty() ? std::string() : FImpl->Nodes[0].MimeType; }

bool TMimeMessage::IsReadReceipt() const { return FImpl->ReadReceipt; }

int TMimeMessage::BodyLeaf() const { return FImpl->Body; }

bool TMimeMessage::BodyIsHtml() const {
  return FImpl->Body >= 0 && FImpl->Leaves[FImpl->Body].MimeType.find("html") != std::string::npos;
}

std::string TMimeMessage::LeafContent(int leaf) const {
  // at() throws for a leaf index out of range.
  const TMimeLeaf& l = FImpl->Leaves.at(static_cast<size_t>(leaf));
  return FImpl->Decode(l.ContentStart, l.ContentEnd, FImpl->Encodings[static_cast<size_t>(leaf)]);
}

std::string TMimeMessage::BodyBytes() const {
  if (FImpl->Body >= 0) return LeafContent(FImpl->Body);
  // A parsed message without a body leaf gives empty; an unparsed one gives its raw text after the
  // first empty line.
  if (!Parsed()) return std::string(SplitSource(FSource).Body);
  return {};
}

std::string TMimeMessage::CharSet(std::string_view own) const {
  // Without a charset on the top Content-Type the answer is empty, even when own is given.
  if (FImpl->HeaderCharSet.empty()) return {};
  if (!own.empty()) return std::string(own);
  if (FImpl->Body >= 0 && !FImpl->Leaves[FImpl->Body].CharSet.empty()) return FImpl->Leaves[FImpl->Body].CharSet;
  return FImpl->HeaderCharSet;
}

std::string TMimeMessage::BodyHTML(std::string_view own) const {
  if (!BodyIsHtml()) return {};
  std::string charset(own);
  // The HTML charset is own, then the body leaf's, then CharSet(own), which by then can only give
  // the header charset or empty.
  if (charset.empty()) charset = FImpl->Leaves[FImpl->Body].CharSet;
  if (charset.empty()) charset = CharSet(own);
  std::string html = TrimBlanks(DecodeCharSet(charset, BodyBytes()));
  // Some mailers fold a long font list inside the quoted face="..." value;
  // the line breaks there would end up inside the font name.
  const std::string lower = LowerAscii(html);
  // Line breaks inside a quoted face value are removed: face="Arial,\r\n Helvetica" becomes
  // face="Arial, Helvetica".
  for (size_t at = lower.find("face="); at != std::string::npos; at = lower.find("face=", at + 5)) {
    const size_t open = at + 5;
    // An unquoted face value is left as it is.
    if (open >= html.size() || (html[open] != '"' && html[open] != '\'')) continue;
    const size_t close = html.find(html[open], open + 1);
    if (close == std::string::npos) break;
    size_t w = open + 1;
    for (size_t r = open + 1; r < close; ++r) {
      if (html[r] != '\r' && html[r] != '\n') html[w++] = html[r];
    }
    if (w < close) {
      html.erase(w, close - w);
      // After an erase, offsets found in lower no longer match html, so only the first changed
      // value is treated.
      return html;  // positions of the lower-case copy moved; one such value is the usual case
    }
  }
  return html;
}

std::string TMimeMessage::BodyText(std::string_view own) const {
  // An HTML body is turned into text; otherwise the body bytes are decoded as text.
  if (const std::string html = BodyHTML(own); !html.empty()) return TrimBlanks(HtmlToText(html));
  std::string charset(own);
  if (charset.empty() && FImpl->Body >= 0) charset = FImpl->Leaves[FImpl->Body].CharSet;
  // An unparsed message has no leaves, so its header charset is used directly.
  if (charset.empty()) charset = Parsed() ? CharSet(own) : FImpl->HeaderCharSet;
  return TrimBlanks(DecodeCharSet(charset, BodyBytes()));
}

std::vector<TExtractedPart> TMimeMessage::ExtractAttachments() const {
  std::vector<TExtractedPart> parts;
  const bool html = BodyIsHtml();
  std::string htmlBody;
  bool htmlRead = false;
  int unnamed = 0;
  for (size_t i = 0; i < FImpl->Leaves.size(); ++i) {
    const TMimeLeaf& leaf = FImpl->Leaves[i];
    // Only leaves that Parse marked to be cut are extracted.
    if (!leaf.Leaves) continue;
    TExtractedPart part;
    part.Leaf = static_cast<int>(i);
    part.ContentType = leaf.MimeType;
    part.CharSet = leaf.CharSet;
    part.ContentID = leaf.ContentID;
    part.Calendar = IsCalendarType(leaf.MimeType) || Extension(leaf.FileName) == ".ics";
    std::string name = CleanMailFileName(leaf.FileName);
    // Inline images of an HTML body: CID is set only when the body's HTML mentions the content ID,
    // and an unnamed image gets eight hex digits plus its subtype, such as ".png" for image/png.
    if (html && !leaf.ContentID.empty() &&
        (leaf.MimeType.starts_with("image/") || IsImageExtension(Extension(name)) ||
         leaf.MimeType == "application/octet-stream")) {
      // The HTML body is decoded at most once for all such parts.
      if (!htmlRead) {
        htmlBody = BodyHTML();
        htmlRead = true;
      }
      if (leaf.MimeType.starts_with("image/") && htmlBody.find(leaf.ContentID) != std::string::npos)
        part.CID = "cid:" + leaf.ContentID;
      if (name.empty() && leaf.MimeType.starts_with("image/")) name = RandomHexName() + "." + leaf.MimeType.substr(6);
    }
    part.Data = LeafContent(static_cast<int>(i));
    if (name.empty()) {
      // An unnamed attached message becomes ".eml"; an unnamed calendar not marked attachment
      // becomes the invitation; anything else is numbered attachment1, attachment2 in order.
      if (leaf.MimeType == "message/rfc822" || leaf.MimeType == "message/global") {
        name = RandomHexName() + ".eml";
      } else if (part.Calendar && leaf.Disposition != "attachment") {
        // A calendar sent as (an alternative of) the body: the invitation,
        // kept as UTF-8 text for whoever reads it next.
        name = "invite.ics";
        part.Invitation = true;
        part.Data = DecodeCharSet(leaf.CharSet, part.Data);
      } else {
        name = "attachment" + std::to_string(++unnamed);
      }
    }
    // Data starting with "%PDF-" and longer than five bytes gets ".pdf" when the name has no
    // extension.
    if (Extension(name).empty() && part.Data.size() > 5 && LowerAscii(part.Data.substr(0, 5)) == "%pdf-") name += ".pdf";
    part.FileName = CutFileName(name, kFileNameRoom);
    // Each cut is its start offset and the exact source bytes it covers, so the caller can remove
    // or restore them.
    for (const auto& [start, end] : FImpl->Ranges[i])
      part.Cuts.push_back({start, std::string(FSource.substr(start, end - start))});
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace qelm
