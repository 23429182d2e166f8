#pragma once
// The packed form of binary columns (the formatted text of note tabs,
// attachment data): a value is stored either as it is or as one zlib stream
// (RFC 1950 at the default level, which begins with the bytes 0x78 0x9C).
// Packing happens before the content cipher sees the bytes, so an
// enciphered database stores enciphered packed bytes.
//
// Writing: nothing at all is NULL; up to 200 bytes stay as they are; above
// 400,000 bytes the first 61,440 are compressed as a probe and data that
// does not shrink below 55,296 bytes there is stored as it is without
// compressing the rest; otherwise the whole is compressed and kept only
// when it saves more than a tenth. Data that itself begins with the zlib
// header is always stored compressed, so that reading cannot take it for a
// stream.
//
// Reading: NULL is empty; bytes beginning with the header are inflated;
// anything else, and a stream that does not inflate cleanly and completely,
// comes back as stored.
#include <string>
#include <string_view>

namespace qelm {

class TSQLField;
class TSQLParam;

inline constexpr size_t kPackedRawMax = 200;
inline constexpr size_t kPackedProbeAbove = 400000;
inline constexpr size_t kPackedProbeBytes = 61440;
inline constexpr size_t kPackedProbeLimit = 55296;

// The stored bytes for data (empty for empty data).
std::string PackBlob(std::string_view data);
// The data of stored bytes.
std::string UnpackBlob(std::string_view stored);
// Whether stored bytes begin with the header zlib writes at the default
// level.
bool HasPackedHeader(std::string_view bytes);

// Binds data to a blob parameter in packed form (NULL for empty data).
void WritePackedBlob(std::string_view data, TSQLParam& param);
// The data of a packed blob column (empty for NULL).
std::string ReadPackedBlob(const TSQLField& field);

}  // namespace qelm
