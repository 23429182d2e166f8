// The packed form of binary columns: what is stored raw, what compressed,
// and that every value reads back as it was written.
#include "items/packedblob.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "items/randombytes.h"

namespace qelm {
namespace {

using test::RandomBytes;

// Checks PackBlob and UnpackBlob. Values of up to 200 bytes, and values that do not compress, are
// stored raw. Compressible values are stored packed. Above kPackedProbeAbove, only the first
// kPackedProbeBytes are tried, and that probe decides for the whole value. A value that already
// begins like a packed one is always packed, so that a later read cannot mistake it for packed
// data. UnpackBlob returns stored bytes unchanged unless they form exactly one valid stream. Text
// and Deflate build compressible input and real zlib streams for these cases.
std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "The quick brown fox jumps over the lazy dog. ";
  s.resize(n);
  return s;
}

std::string Deflate(const std::string& data) {
  // The buffer is sized with compressBound and then trimmed to the length compress2 reports.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

struct TPackCase {
  const char* Name;
  std::string Data;
  bool Compressed;
};
// Makes failure messages name the case instead of dumping its data.
void PrintTo(const TPackCase& c, std::ostream* os) { *os << c.Name; }

class PackBlobTest : public ::testing::TestWithParam<TPackCase> {};

TEST_P(PackBlobTest, StoresAsDecidedAndReadsBack) {
  const TPackCase& c = GetParam();
  std::string stored = PackBlob(c.Data);
  // For raw cases the stored bytes must equal the input exactly. Every case must read back
  // unchanged.
  EXPECT_EQ(HasPackedHeader(stored), c.Compressed);
  if (!c.Compressed) {
    EXPECT_EQ(stored, c.Data);
  }
  EXPECT_EQ(UnpackBlob(stored), c.Data);
}

// A value whose first 61,440 bytes do not compress and whose rest does.
std::string IncompressibleStart() { return RandomBytes(kPackedProbeBytes, 7) + std::string(400000, 'a'); }

// The 200/201 pair marks the smallest size that gets compressed. ProbeDecidesForTheWhole stays raw
// even though 400,000 of its bytes would compress, because its random probe does not. The last
// four cases start with the header bytes, so they are stored packed even when compressing makes
// them bigger.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackBlobTest,
    ::testing::Values(TPackCase{"Empty", "", false}, TPackCase{"TwoHundredBytesRaw", Text(200), false},
                      TPackCase{"TwoHundredAndOneCompressed", Text(201), true},
                      TPackCase{"RandomStaysRaw", RandomBytes(5000, 1), false},
                      TPackCase{"LargeRandomStaysRaw", RandomBytes(kPackedProbeAbove + 1, 2), false},
                      TPackCase{"ProbeDecidesForTheWhole", IncompressibleStart(), false},
                      TPackCase{"LargeTextCompressed", Text(kPackedProbeAbove + 1000), true},
                      TPackCase{"HeaderAloneIsCompressed", std::string("\x78\x9C", 2), true},
                      TPackCase{"ShortDataWithHeader", std::string("\x78\x9C") + "abc", true},
                      TPackCase{"RandomDataWithHeader", std::string("\x78\x9C") + RandomBytes(3000, 3), true},
                      TPackCase{"AZlibStreamIsStoredAsData", Deflate(Text(5000)), true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UnpackBlobTest, BytesThatAreNotOneWholeStreamComeBackAsStored) {
  std::string stream = Deflate(Text(1000));
  struct {
    const char* Name;
    std::string Stored;
  } cases[] = {
      {"header then garbage", std::string("\x78\x9C") + RandomBytes(100, 4)},
      {"truncated stream", stream.substr(0, stream.size() / 2)},
      {"stream with bytes after it", stream + "tail"},
      {"stream with a broken checksum", stream.substr(0, stream.size() - 1) + "x"},
      {"one byte", std::string("\x78")},
  };
  // Each damaged form fails as a whole stream and comes back as stored: trailing bytes, a
  // truncated stream, a bad checksum or a lone first byte. Only the intact stream at the end is
  // decoded.
  for (const auto& c : cases) EXPECT_EQ(UnpackBlob(c.Stored), c.Stored) << c.Name;
  EXPECT_EQ(UnpackBlob(stream), Text(1000));
}

}  // namespace
}  // namespace qelm
