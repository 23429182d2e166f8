#include "db/compressprogress.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qelm {

namespace {

// The parts of a compression on the scale: the backup, then the restore's
// data, then its indexes; the rest is the swap of the files.
constexpr int kBackupPart = 400;
constexpr int kDataPart = 450;
constexpr int kIndexPart = 140;

// A service line without its "gbak:" and the blanks that indent it.
// Indented lines name one object ("    writing table TASKS"); the others
// head a part ("writing table constraints").
std::string_view Body(std::string_view line, bool* indented = nullptr) {
  if (line.starts_with("gbak:")) line.remove_prefix(5);
  if (indented) *indented = !line.empty() && std::isspace(static_cast<unsigned char>(line.front()));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
  return line;
}

// The count of a line "N <what>", or -1.
long long CountOf(std::string_view body, std::string_view what) {
  size_t digits = 0;
  while (digits < body.size() && std::isdigit(static_cast<unsigned char>(body[digits]))) ++digits;
  if (digits == 0 || body.substr(digits) != what) return -1;
  return std::strtoll(std::string(body.substr(0, digits)).c_str(), nullptr, 10);
}

double Fraction(long long done, long long total) {
  return total <= 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

}  // namespace

void TCompressProgress::BackupLine(const std::string& line) {
  bool indented = false;
  std::string_view body = Body(line, &indented);
  if (indented && body.starts_with("writing table ")) {
    ++FTables;
  } else if (indented && body.starts_with("writing index ")) {
    ++FIndexes;
  } else if (long long n = CountOf(body, " records written"); n >= 0) {
    ++FTablesWritten;
    FRecords += n;
  }
}

void TCompressProgress::RestoreLine(const std::string& line) {
  std::string_view body = Body(line);
  if (long long n = CountOf(body, " records restored"); n >= 0) {
    ++FTablesRestored;
    FRecordsRestored += n;
  } else if (body.starts_with("activating and creating deferred index ")) {
    ++FIndexesBuilt;
  }
}

int TCompressProgress::Position() const {
  if (FFinished) return kScale;
  double position = kBackupPart * Fraction(FTablesWritten, FTables);
  if (FTablesRestored > 0 || FIndexesBuilt > 0) {
    position = kBackupPart + kDataPart * Fraction(FTablesRestored + FRecordsRestored, FTablesWritten + FRecords) +
               kIndexPart * Fraction(FIndexesBuilt, FIndexes);
  }
  return static_cast<int>(position);
}

}  // namespace qelm
