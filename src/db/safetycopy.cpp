/*
 * Names the safety copy made before an upgrade, and copies a database file to it in megabyte
 * pieces with progress and Cancel. The bytes go to target plus ".part", and a TPartialFile guard
 * deletes that file on Cancel and on every exception. Only after the stream has closed and the
 * rename has succeeded is the guard told to keep the file.
 */
#include "db/safetycopy.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "env/status.h"
#include "base/errors.h"

namespace qelm {
namespace fs = std::filesystem;

namespace {

// One piece is both the read buffer and the unit of progress, so the totals count megabytes.
constexpr size_t kPiece = 1024 * 1024;

// Removes the temporary file on every path that does not hand it over.
struct TPartialFile {
  fs::path Path;
  bool Kept = false;
  ~TPartialFile() {
    if (!Kept) {
      std::error_code ec;
      fs::remove(Path, ec);
    }
  }
};

}  // namespace

std::string SafetyCopyName(const std::string& fileName, TDateTime time) {
  fs::path p(fileName);
  // replace_extension swaps only the last extension, so "mail.fdb" becomes
  // "mail.backup_convert_<stamp>.qelm.bak".
  p.replace_extension(std::string(".backup_convert_") + FileTimeStamp(time) + ".qelm" + ".bak");
  return p.string();
}

bool CopyFileWithProgress(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw EQELMError("Cannot open \"" + source + "\" to copy it.");
  std::error_code ec;
  const uintmax_t size = fs::file_size(source, ec);
  if (ec) throw EQELMError("Cannot read the size of \"" + source + "\": " + ec.message());
  // Rounded up: a 2.5 MB file counts as 3 pieces, and an empty file counts as 0.
  const int totalMB = static_cast<int>((size + kPiece - 1) / kPiece);

  // The guard is declared before the stream, so on an early return the stream closes before the
  // guard removes the file.
  TPartialFile part{fs::path(target + ".part")};
  {
    std::ofstream out(part.Path, std::ios::binary | std::ios::trunc);
    if (!out) throw EQELMError("Cannot create \"" + part.Path.string() + "\".");
    std::vector<char> buffer(kPiece);
    int doneMB = 0;
    StatusProgress(0, totalMB);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::streamsize got = in.gcount();
      // A file whose size is an exact multiple of a piece ends with a read of zero bytes, which
      // stops the loop here.
      if (got <= 0) break;
      out.write(buffer.data(), got);
      if (!out) throw EQELMError("Cannot write \"" + part.Path.string() + "\" (is the disk full?).");
      StatusProgress(++doneMB, totalMB);
      if (StatusCancelled()) return false;
    }
    if (in.bad()) throw EQELMError("Cannot read \"" + source + "\".");
    // Buffered bytes are flushed only on close, so a full disk may show up only at this point.
    out.close();
    if (!out) throw EQELMError("Cannot write \"" + part.Path.string() + "\" (is the disk full?).");
  }
  fs::rename(part.Path, target, ec);
  if (ec) throw EQELMError("Cannot rename \"" + part.Path.string() + "\" to \"" + target + "\": " + ec.message());
  // If the rename failed, Kept is still false and the guard removes the ".part" file.
  part.Kept = true;
  return true;
}

}  // namespace qelm
