/*
 * Builds, reads and stores the per-attachment records from which a message source is rebuilt after
 * attachment parts were cut out of it. MakeSourceCutRecords writes, for each cut of a part, the
 * bytes before and after the part's content; where that content is the attachment's bytes as they
 * are, or in base64 with lines of one length, it writes only a shape tag in place of the content.
 * PackBlob then packs the record. ReadSourceCutRecord unpacks a record, checks its version, the
 * kept size and the data's size and Adler-32 sum, and rebuilds each cut's bytes from the data.
 * RestoreKeptSource turns kept offsets into offsets in the source being rebuilt and passes them to
 * RestoreSource. The database functions bind the record's name in its stored, enciphered form for
 * selects and deletes.
 */
#include "items/cutrecords.h"

#include <zlib.h>

#include <algorithm>

#include "base/ansi.h"
#include "base/errors.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "items/packedblob.h"
#include "mime/sourcecut.h"

namespace qelm {
namespace {

// First byte of every record; ReadSourceCutRecord refuses a record that starts with any other
// value.
constexpr char kRecordVersion = 1;

// How the content of a cut comes back from the attachment's bytes.
enum TContentShape : uint8_t {
  csNone = 0,    // no content here: every byte of the cut is in the record
  csAsIs = 1,    // the content is the attachment's bytes
  csBase64 = 2,  // the attachment's bytes in base64, in lines of one length
};

// LineLength counts characters without the line end; CRLF selects two-byte line ends instead of
// LF.
struct TBase64Shape {
  size_t LineLength = 0;
  bool CRLF = false;
  size_t FinalLineEnds = 0;  // line ends after the last line (0: it has none)
};

// The standard base64 alphabet, indexed by a 6-bit value.
const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The base64 form of data, without line breaks.
size_t Base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// The base64 character at position i of the unbroken encoding of data.
// Reading them one by one keeps the comparison of large parts free of a
// second copy of their content.
class TBase64Reader {
 public:
  explicit TBase64Reader(std::string_view data) : FData(data) {}
  // Decodes a group only when the position leaves the current one, so a sequential walk turns each
  // 3-byte group into characters once. Example: i = 5 lies in group 1 and is character 1 of that
  // group.
  char At(size_t i) {
    const size_t group = i / 4;
    if (group != FGroup) Load(group);
    return FChars[i % 4];
  }

 private:
  // Packs up to three bytes into 24 bits, treating missing bytes as zero, and splits them into
  // four 6-bit digits. A short last group gets '=' padding: one byte leaves two '=', two bytes
  // leave one. Callers only ask for positions below Base64Size, so at always lies inside the data.
  void Load(size_t group) {
    FGroup = group;
    const size_t at = group * 3;
    const size_t n = std::min<size_t>(3, FData.size() - at);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k)
      v = (v << 8) | (k < n ? static_cast<unsigned char>(FData[at + k]) : 0u);
    for (int k = 0; k < 4; ++k) FChars[k] = kDigits[(v >> (18 - 6 * k)) & 63];
    if (n < 3) FChars[3] = '=';
    if (n < 2) FChars[2] = '=';
  }
  std::string_view FData;
  // SIZE_MAX means no group is loaded yet, so the first At always loads.
  size_t FGroup = SIZE_MAX;
  char FChars[4] = {};
};

// Puts a line break before each character whose position is a nonzero multiple of LineLength, so
// the last line may be short, and ends come after it only through FinalLineEnds. Example: 100
// bytes give 136 characters; at 76 per line that is 2 lines and 1 break, and the reserve is exact.
// LineLength must not be 0, because the loop divides by it.
std::string Base64Lines(std::string_view data, const TBase64Shape& shape) {
  const size_t total = Base64Size(data.size());
  const size_t eol = shape.CRLF ? 2 : 1;
  const size_t lines = total == 0 ? 0 : (total + shape.LineLength - 1) / shape.LineLength;
  std::string out;
  out.reserve(total + (lines == 0 ? 0 : (lines - 1) * eol) + shape.FinalLineEnds * eol);
  TBase64Reader reader(data);
  for (size_t i = 0; i < total; ++i) {
    if (i > 0 && i % shape.LineLength == 0) out += shape.CRLF ? "\r\n" : "\n";
    out += reader.At(i);
  }
  for (size_t k = 0; k < shape.FinalLineEnds; ++k) out += shape.CRLF ? "\r\n" : "\n";
  return out;
}

// Whether content is data in base64 with lines of one length, and which.
bool MatchBase64(std::string_view content, std::string_view data, TBase64Shape& shape) {
  const size_t total = Base64Size(data.size());
  if (total == 0) return false;
  const size_t firstEnd = content.find('\n');
  if (firstEnd == std::string_view::npos) {
    shape.LineLength = content.size();
  } else {
    shape.CRLF = firstEnd > 0 && content[firstEnd - 1] == '\r';
    shape.LineLength = firstEnd - (shape.CRLF ? 1 : 0);
  }
  // A line length of 0 comes from empty content or content that starts with a line end; rejecting
  // it also keeps the modulo below from dividing by zero.
  if (shape.LineLength == 0) return false;
  const std::string_view eol = shape.CRLF ? "\r\n" : "\n";
  TBase64Reader reader(data);
  size_t p = 0;
  // Every encoded character must sit exactly where the inferred shape puts it, with a line end at
  // each multiple of the line length.
  for (size_t i = 0; i < total; ++i) {
    if (i > 0 && i % shape.LineLength == 0) {
      if (content.substr(p, eol.size()) != eol) return false;
      p += eol.size();
    }
    if (p >= content.size() || content[p] != reader.At(i)) return false;
    ++p;
  }
  // After the last character only whole line ends may follow, and they are counted. Example: 57
  // bytes give 76 characters; content of those 76 characters plus CR LF gives length 76, CRLF and
  // 1 final end.
  shape.FinalLineEnds = 0;
  while (p < content.size()) {
    if (content.substr(p, eol.size()) != eol) return false;
    p += eol.size();
    ++shape.FinalLineEnds;
  }
  return true;
}

// --- the record's byte format: numbers as base-128 varints

void PutNumber(std::string& out, uint64_t v) {
  // Little-endian base-128: seven bits per byte, lowest first, with the high bit set on every byte
  // except the last. Example: 300 gives 0xAC 0x02.
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// Length-prefixed, so an empty string is the single byte 0.
void PutBytes(std::string& out, std::string_view bytes) {
  PutNumber(out, bytes.size());
  out.append(bytes);
}

// Reads fields in the order MakeSourceCutRecords wrote them and throws Damaged on any overrun, so
// a truncated record never reads past its end.
class TRecordReader {
 public:
  explicit TRecordReader(std::string_view bytes) : FBytes(bytes) {}
  uint64_t Number() {
    uint64_t v = 0;
    // Allows at most ten bytes (shifts 0 to 63); a number whose tenth byte still has the
    // continuation bit set is damage.
    for (int shift = 0; shift < 64; shift += 7) {
      const unsigned char c = static_cast<unsigned char>(Byte());
      v |= static_cast<uint64_t>(c & 0x7F) << shift;
      if ((c & 0x80) == 0) return v;
    }
    throw Damaged();
  }
  char Byte() {
    if (FPos >= FBytes.size()) throw Damaged();
    return FBytes[FPos++];
  }
  std::string_view Bytes() {
    const uint64_t n = Number();
    // Compares against the bytes left rather than FPos + n, so a huge length cannot overflow the
    // sum.
    if (n > FBytes.size() - FPos) throw Damaged();
    std::string_view out = FBytes.substr(FPos, n);
    FPos += n;
    return out;
  }
  bool AtEnd() const { return FPos == FBytes.size(); }
  static EQELMError Damaged() { return EQELMError("The record of an attachment's place in its message is damaged."); }

 private:
  std::string_view FBytes;
  size_t FPos = 0;
};

uint32_t Adler(std::string_view data) {
  // adler32 with a null buffer gives the initial sum, which is what empty data yields; the chunks
  // then carry the running sum forward, so the result equals one pass over all the bytes.
  uLong a = adler32(0L, Z_NULL, 0);
  // adler32 takes at most 4 GB at a time.
  constexpr size_t kStep = size_t{1} << 30;
  for (size_t at = 0; at < data.size(); at += kStep) {
    const size_t n = std::min(kStep, data.size() - at);
    a = adler32(a, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(a);
}

}  // namespace

std::string EncodeBase64Lines(std::string_view data, size_t lineLength, bool crlf, size_t finalLineEnds) {
  TBase64Shape shape;
  // A line length of 0 is taken as 76, because Base64Lines divides by it.
  shape.LineLength = lineLength == 0 ? 76 : lineLength;
  shape.CRLF = crlf;
  shape.FinalLineEnds = finalLineEnds;
  return Base64Lines(data, shape);
}

std::vector<std::string> MakeSourceCutRecords(const TMimeMessage& message, const std::vector<TExtractedPart>& parts,
                                              size_t keptSize) {
  const std::string_view source = message.Source();
  // Where each cut goes back: its offset in the original less every byte
  // cut before it, of whichever part.
  std::vector<std::pair<size_t, size_t>> all;  // offset, size
  // Gathers the cuts of every part, sorted by original offset, because a cut's kept offset depends
  // on the cuts of other parts too.
  for (const TExtractedPart& p : parts)
    for (const TSourceCut& c : p.Cuts) all.emplace_back(c.Offset, c.Bytes.size());
  std::sort(all.begin(), all.end());
  // Example: with cuts of 50 bytes at 100 and of 20 bytes at 300, the cut at 300 goes back to kept
  // offset 250 and the cut at 100 to 100.
  auto keptOffset = [&](size_t offset) {
    size_t before = 0;
    for (const auto& [o, n] : all) {
      if (o >= offset) break;
      before += n;
    }
    return offset - before;
  };

  std::vector<std::string> records;
  records.reserve(parts.size());
  for (const TExtractedPart& part : parts) {
    std::string r;
    // The header is version, kept size, data size, Adler-32 sum and cut count; ReadSourceCutRecord
    // reads it in this order.
    r += kRecordVersion;
    PutNumber(r, keptSize);
    PutNumber(r, part.Data.size());
    PutNumber(r, Adler(part.Data));
    PutNumber(r, part.Cuts.size());
    size_t contentStart = 0, contentEnd = 0;
    // A negative or out-of-range Leaf leaves the content span empty, so no cut holds content and
    // every cut is stored whole.
    if (part.Leaf >= 0 && static_cast<size_t>(part.Leaf) < message.Leaves().size()) {
      contentStart = message.Leaves()[static_cast<size_t>(part.Leaf)].ContentStart;
      contentEnd = message.Leaves()[static_cast<size_t>(part.Leaf)].ContentEnd;
    }
    // At most one cut per part may stand for the content, so the data is put back only once.
    bool contentPlaced = false;
    for (const TSourceCut& c : part.Cuts) {
      PutNumber(r, c.Offset);
      PutNumber(r, keptOffset(c.Offset));
      const size_t end = c.Offset + c.Bytes.size();
      // The content span must be non-empty and lie wholly inside this cut.
      const bool holdsContent = !contentPlaced && contentEnd > contentStart && contentStart >= c.Offset &&
                                contentEnd <= end;
      TContentShape shape = csNone;
      TBase64Shape b64;
      if (holdsContent) {
        const std::string_view content = source.substr(contentStart, contentEnd - contentStart);
        if (content == part.Data)
          shape = csAsIs;
        else if (MatchBase64(content, part.Data, b64))
          shape = csBase64;
      }
      // A cut whose content cannot be rebuilt is stored whole as its prefix, followed by tag
      // csNone and an empty suffix, so the reader adds nothing between them.
      if (shape == csNone) {
        PutBytes(r, c.Bytes);
        r += static_cast<char>(csNone);
        PutBytes(r, {});
        continue;
      }
      contentPlaced = true;
      // The prefix, such as the delimiter line and part headers, runs from the cut's start to the
      // content; the suffix runs from the content's end to the cut's end. Both are taken from the
      // message source.
      PutBytes(r, source.substr(c.Offset, contentStart - c.Offset));
      r += static_cast<char>(shape);
      // Only a base64 shape carries its line length, line-end kind and count of final ends.
      if (shape == csBase64) {
        PutNumber(r, b64.LineLength);
        r += static_cast<char>(b64.CRLF ? 1 : 0);
        PutNumber(r, b64.FinalLineEnds);
      }
      PutBytes(r, source.substr(contentEnd, end - contentEnd));
    }
    records.push_back(PackBlob(r));
  }
  return records;
}

std::vector<TKeptCut> ReadSourceCutRecord(std::string_view stored, std::string_view data, size_t keptSize) {
  const std::string bytes = UnpackBlob(stored);
  TRecordReader in(bytes);
  // Field reads below follow the write order; each Number call advances the reader.
  if (in.Byte() != kRecordVersion) throw TRecordReader::Damaged();
  if (in.Number() != keptSize)
    throw EQELMError("The message source is not the one its attachments were cut from.");
  // Operands of || are evaluated left to right, so the size is read before the sum, and a size
  // mismatch throws without reading the sum.
  if (in.Number() != data.size() || in.Number() != Adler(data))
    throw EQELMError("An attachment's bytes are not those that were cut from its message.");
  const uint64_t count = in.Number();
  std::vector<TKeptCut> cuts;
  for (uint64_t i = 0; i < count; ++i) {
    TKeptCut c;
    c.Offset = in.Number();
    c.KeptOffset = in.Number();
    c.Bytes = in.Bytes();
    const auto shape = static_cast<TContentShape>(in.Byte());
    if (shape == csAsIs) {
      c.Bytes.append(data);
    } else if (shape == csBase64) {
      TBase64Shape b64;
      b64.LineLength = in.Number();
      b64.CRLF = in.Byte() != 0;
      b64.FinalLineEnds = in.Number();
      // A stored line length of 0 is rejected before Base64Lines would divide by it.
      if (b64.LineLength == 0) throw TRecordReader::Damaged();
      c.Bytes += Base64Lines(data, b64);
    } else if (shape != csNone) {
      throw TRecordReader::Damaged();
    }
    c.Bytes.append(in.Bytes());
    cuts.push_back(std::move(c));
  }
  // Bytes left after the last cut mean the record is damaged.
  if (!in.AtEnd()) throw TRecordReader::Damaged();
  return cuts;
}

std::string RestoreKeptSource(std::string_view kept, std::vector<TKeptCut> cuts) {
  // Cuts that go back to the same kept offset keep their original order, so adjacent cuts are put
  // back side by side.
  std::sort(cuts.begin(), cuts.end(), [](const TKeptCut& a, const TKeptCut& b) {
    return a.KeptOffset != b.KeptOffset ? a.KeptOffset < b.KeptOffset : a.Offset < b.Offset;
  });
  // As offsets into the source being rebuilt: each cut moves the ones
  // after it by its own size.
  std::vector<TSourceCut> placed;
  placed.reserve(cuts.size());
  size_t before = 0;
  for (TKeptCut& c : cuts) {
    // A cut may go back at kept.size(), which appends it at the end, but not beyond that.
    if (c.KeptOffset > kept.size())
      throw EQELMError("The attachments do not fit the stored message source.");
    const size_t size = c.Bytes.size();
    placed.push_back({c.KeptOffset + before, std::move(c.Bytes)});
    before += size;
  }
  return RestoreSource(kept, placed);
}

namespace {

// A select or delete compares the stored name, which a content password
// enciphers; inserts and updates are enciphered by the write hook.
std::string StoredName(TDB& db) {
  std::string name = ToAnsi(kSourceCutsParamName);
  if (db.HasReadCipher() && db.HasWriteCipher()) db.EncodeBuffer(name);
  return name;
}

}  // namespace

std::optional<std::string> LoadSourceCutRecord(TDB& db, int64_t idAttachment) {
  const char* sql = "select Text2 from Param2View where idParent=:P0 and Name=:P1";
  // Rows written in the open write transaction count.
  TSQL& q = db.InTransaction(1) ? db.PrepareWriteSQL(1, sql) : db.PrepareReadSQL(sql);
  q.Params(0).SetInt64(idAttachment);
  q.Params(1).SetBytes(StoredName(db));
  q.ExecQuery();
  std::optional<std::string> out;
  // Closes the query before rethrowing, so a failed blob read does not leave it open.
  try {
    if (!q.Eof()) out = q.Fields(0).AsBlob();
  } catch (...) {
    q.Close();
    throw;
  }
  q.Close();
  return out;
}

void StoreSourceCutRecord(TDB& db, int64_t idAttachment, std::string_view record, bool newAttachment) {
  // For a new attachment there is nothing to delete, so an empty record does nothing.
  if (record.empty()) {
    if (!newAttachment) DeleteSourceCutRecord(db, idAttachment);
    return;
  }
  constexpr const char* kInsert = "insert into Param2View (Text,Text2,idParent,Name) values(:P0,:P1,:P2,:P3)";
  // One binder serves both statements, whose parameters P0 to P3 are Text, Text2, idParent and
  // Name in the same order. The name is bound plain because the write hook enciphers inserts and
  // updates.
  auto bind = [&](TSQL& q) {
    q.Params(0).SetNull();
    q.Params(1).SetBlob(record);
    q.Params(2).SetInt64(idAttachment);
    q.Params(3).SetString(kSourceCutsParamName);
  };
  // A row inserted just now has no record, so the insert runs without trying an update first.
  if (newAttachment) {
    TSQL& q = db.PrepareWriteSQL(1, kInsert);
    bind(q);
    q.ExecQuery();
    return;
  }
  UpdateOrInsert(db, "update Param2View set Text=:P0,Text2=:P1 where idParent=:P2 and Name=:P3", kInsert, bind);
}

void DeleteSourceCutRecord(TDB& db, int64_t idAttachment) {
  // Matches the record by attachment id and by the stored form of its name.
  TSQL& q = db.PrepareWriteSQL(1, "delete from Param2View where idParent=:P0 and Name=:P1");
  q.Params(0).SetInt64(idAttachment);
  q.Params(1).SetBytes(StoredName(db));
  q.ExecQuery();
}

int64_t DeleteOrphanSourceCutRecords(TDB& db) {
  // Starts and commits transaction 1 itself, and counts the rows whose idParent matches no
  // attachment row.
  db.StartTransaction(1);
  TSQL& q = db.PrepareWriteSQL(1,
                               "delete from Param2View P where P.Name=:P0 and not exists(select 1 from "
                               "AttachmentNameView A where A.idAttachment=P.idParent)");
  q.Params(0).SetBytes(StoredName(db));
  q.ExecQuery();
  const int64_t n = q.RowsAffected();
  db.CommitTransaction(1);
  return n;
}

}  // namespace qelm
