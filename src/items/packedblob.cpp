#include "items/packedblob.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "base/errors.h"
#include "db/sql.h"

namespace qelm {
namespace {

// Deflate never expands by more than this factor the other way round: a
// stream inflating to more than kMaxRatio times its own size is not one
// that zlib wrote, and reading it must not exhaust memory.
constexpr size_t kMaxRatio = 1032;

std::string Compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw EQELMError("Data could not be compressed (zlib error " + std::to_string(rc) + ").");
  out.resize(size);
  return out;
}

// The inflated form of stored, or false when stored is not exactly one
// complete zlib stream.
bool Inflate(std::string_view stored, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(stored.size());
  size_t cap = stored.size() * kMaxRatio + 64;
  out.clear();
  out.resize(std::min(cap, stored.size() * 4 + 256));
  int rc = Z_OK;
  size_t used = 0;
  while (rc == Z_OK) {
    if (used == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, out.size() * 2));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    rc = inflate(&z, Z_NO_FLUSH);
    used = out.size() - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated stream
    if (rc == Z_BUF_ERROR) rc = Z_OK;                  // needs more room
  }
  bool complete = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!complete) return false;
  out.resize(used);
  return true;
}

}  // namespace

bool HasPackedHeader(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x78 &&
         static_cast<unsigned char>(bytes[1]) == 0x9C;
}

namespace {

// The compressed form of data when it is to be stored compressed; nothing
// when it is stored as it is (so that the caller copies it only once).
std::optional<std::string> CompressedForm(std::string_view data) {
  if (data.empty()) return std::nullopt;
  // Stored as it is, such data would be read back as a stream.
  if (HasPackedHeader(data)) return Compress(data);
  if (data.size() <= kPackedRawMax) return std::nullopt;
  // Large data that does not compress at its start (pictures, archives) is
  // kept as it is without compressing all of it.
  if (data.size() > kPackedProbeAbove && Compress(data.substr(0, kPackedProbeBytes)).size() >= kPackedProbeLimit)
    return std::nullopt;
  std::string packed = Compress(data);
  if (packed.size() * 10 >= data.size() * 9) return std::nullopt;
  return packed;
}

}  // namespace

std::string PackBlob(std::string_view data) {
  std::optional<std::string> packed = CompressedForm(data);
  return packed ? std::move(*packed) : std::string(data);
}

std::string UnpackBlob(std::string_view stored) {
  if (HasPackedHeader(stored)) {
    std::string out;
    if (Inflate(stored, out)) return out;
  }
  return std::string(stored);
}

void WritePackedBlob(std::string_view data, TSQLParam& param) {
  std::optional<std::string> packed = CompressedForm(data);
  param.SetBlob(packed ? std::string_view(*packed) : data);
}

std::string ReadPackedBlob(const TSQLField& field) {
  if (field.IsNull()) return {};
  return UnpackBlob(field.AsBlob());
}

}  // namespace qelm
