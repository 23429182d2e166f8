#pragma once
// How far a compression has come (a service backup of the database, then a
// restore of that backup), read from the verbose lines the two services
// write. The backup first names every table and index, then writes the
// tables' data one after the other, each followed by its count of records;
// the restore reads the data in the same order, each table followed by the
// records it restored, and then builds the indexes. So the position weighs
// the backup by tables (their sizes are not known yet), the restore's data
// by the records the backup counted (one more per table, so that empty
// tables move it too), and the index building by indexes.
//
// Plain data; one compression at a time.
#include <string>

namespace qelm {

class TCompressProgress {
 public:
  static constexpr int kScale = 1000;

  void BackupLine(const std::string& line);
  void RestoreLine(const std::string& line);
  // 0 to kScale, never going back; kScale only after Finish.
  int Position() const;
  // Both services ended and the copy is in place.
  void Finish() { FFinished = true; }

 private:
  int FTables = 0;             // named by the backup
  int FIndexes = 0;            // named by the backup
  int FTablesWritten = 0;      // whose data the backup has written
  long long FRecords = 0;      // written by the backup
  int FTablesRestored = 0;     // whose data the restore has read
  long long FRecordsRestored = 0;
  int FIndexesBuilt = 0;
  bool FFinished = false;
};

}  // namespace qelm
