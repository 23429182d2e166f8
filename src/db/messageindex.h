#pragma once
// The rebuild of the message index columns (idMessageStr, idThread,
// idParent) and of the address rows (MessageEmails) from the stored header
// blocks, run once by the schema upgrade. Two workers share the folders,
// each on its own connection. The headers are read by the mail layer's
// header reader (mime/mailheaders.h), the one the message model uses, so
// the rebuilt identifiers, threads and address rows are the ones a store
// of the same message writes.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/tdb.h"

namespace qelm {

// --- reading header blocks

// zlib-inflated bytes; empty when data is not a zlib stream.
std::string InflateBytes(std::string_view data);

// --- threading

// The folders still to do, shared by the workers.
class TFolderQueue {
 public:
  explicit TFolderQueue(std::vector<int32_t> folders) : FFolders(folders.begin(), folders.end()) {}
  std::optional<int32_t> Take();

 private:
  std::mutex FLock;
  std::deque<int32_t> FFolders;
};

// One worker: opens its own TDB on the database of source (same parameter
// lines, same content password), takes folders until none are left and, per
// folder in one transaction, fills the index columns and address rows of
// its messages in the order of their Created time. Run() returns when done;
// the first error ends the worker and is kept in Error().
class TUpdateMessagesThread {
 public:
  TUpdateMessagesThread(TDB& source, TFolderQueue& folders);
  void Run();

  int TotalCount() const { return FTotalCount.load(); }
  bool Finished() const { return FFinished.load(); }
  const std::string& Error() const { return FError; }  // read after Finished

 private:
  void UpdateFolder(TDB& db, int32_t idFolder);

  std::string FDatabaseName;
  std::vector<std::pair<std::string, std::string>> FParams;
  std::string FPassword;
  int FCryptoAlg;
  TFolderQueue& FFolders;
  std::atomic<int> FTotalCount{0};
  std::atomic<bool> FFinished{false};
  std::string FError;
};

// The whole rebuild on an open database (nothing when it holds no message):
// the progress window shows statusText and the messages done; trigger
// MESSAGES_BU0, MESSAGEEMAILS_BI0 and the indexes on the rebuilt columns are
// inactive meanwhile and active again afterwards, also after an error, which
// then propagates. workers: how many run side by side.
void RebuildMessageIndex(TDB& db, const std::string& statusText, int workers = 2);

}  // namespace qelm
