/*
 * Rebuilds each message's thread links and address rows from its stored headers, spread over
 * worker threads. RebuildMessageIndex lists the folders that hold messages and switches off
 * whichever of the named triggers and indexes are active. It then starts workers, each with its
 * own connection, that take folder ids from one shared TFolderQueue. While they run, the calling
 * thread polls their counts for the status bar. Afterwards it switches the same objects back on
 * and throws the first error a worker kept.
 */
#include "db/messageindex.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "base/errors.h"
#include "env/status.h"
#include "mime/mailheaders.h"

namespace qelm {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Indexes on the columns and rows the workers write. Keeping them up to date
// row by row costs more than building them once at the end.
constexpr const char* kIndexes[] = {"MESSAGES_IDX3", "MESSAGES_IDX4", "MESSAGES_IDX8", "MESSAGEEMAILS_IDX1",
                                    "MESSAGEEMAILS_IDX2"};
// Triggers that would rewrite what the workers write (the signed-in user
// as owner of the address rows, the index rows of moved messages).
constexpr const char* kTriggers[] = {"MESSAGES_BU0", "MESSAGEEMAILS_BI0"};

// Builds the body of an SQL IN list: {"A","B"} gives "'A','B'", and an empty vector gives an empty
// string.
std::string QuotedList(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "'" : ",'") + n + "'";
  return s;
}

// The names of those that exist and are active now, so that exactly they are
// switched back on.
std::vector<std::string> ActiveObjects(TDB& db, const char* sql, const auto& names) {
  std::vector<std::string> all(std::begin(names), std::end(names));
  std::vector<std::string> found;
  // The statement text ends in "in", so the result reads "... in
  // ('MESSAGES_BU0','MESSAGEEMAILS_BI0')".
  TSQL& r = db.ExecReadSQL(std::string(sql) + "(" + QuotedList(all) + ")");
  // Names read from the catalogue come back padded with blanks; they are trimmed so they can go
  // straight into ALTER statements.
  for (; !r.Eof(); r.Next()) found.push_back(Trim(r.Fields(0).AsString()));
  r.Close();
  return found;
}

// Runs all changes as one script, triggers first; with both lists empty nothing is executed.
void SetActive(TDB& db, const std::vector<std::string>& triggers, const std::vector<std::string>& indexes,
               bool active) {
  std::string script;
  for (const auto& t : triggers) script += "ALTER TRIGGER " + t + (active ? " ACTIVE;" : " INACTIVE;");
  for (const auto& i : indexes) script += "ALTER INDEX " + i + (active ? " ACTIVE;" : " INACTIVE;");
  if (!script.empty()) db.ExecSQLStrings(1, script, false, false);
}

}  // namespace

// Gives an empty string on empty input, a failed init, a zlib data error, or a stream that stops
// before its end, so a truncated header blob reads as no headers.
std::string InflateBytes(std::string_view data) {
  if (data.empty()) return {};
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return {};
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
  } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

// Pops under the lock so that no two workers get the same folder; nullopt ends a worker's loop.
std::optional<int32_t> TFolderQueue::Take() {
  std::lock_guard lock(FLock);
  if (FFolders.empty()) return std::nullopt;
  int32_t id = FFolders.front();
  FFolders.pop_front();
  return id;
}

// Copies what is needed to open a second connection to the same database; the queue is held by
// reference and must outlive the worker.
TUpdateMessagesThread::TUpdateMessagesThread(TDB& source, TFolderQueue& folders)
    : FDatabaseName(source.DatabaseName()),
      FParams(source.DBParams().Lines()),
      FPassword(source.Password()),
      FCryptoAlg(source.CryptoAlg()),
      FFolders(folders) {}

void TUpdateMessagesThread::Run() {
  try {
    TDB db;
    for (const auto& [name, value] : FParams) db.DBParams().SetValue(name, value);
    db.Open(FDatabaseName);
    if (!FPassword.empty()) db.SetPassword(FPassword, FCryptoAlg);
    while (auto folder = FFolders.Take()) UpdateFolder(db, *folder);
    db.Close();
  } catch (const std::exception& e) {
    FError = e.what();
    // The caller tests for a non-empty error, so an exception without text must still leave one.
    if (FError.empty()) FError = "Message index rebuild failed.";
  }
  FFinished = true;
}

void TUpdateMessagesThread::UpdateFolder(TDB& db, int32_t idFolder) {
  struct TRow {
    int64_t Id;
    std::string Headers;
    int64_t idUser;
  };
  std::vector<TRow> rows;
  // All rows are read and the reader closed before any write; the whole folder is then written in
  // one transaction.
  TSQL& r = db.PrepareReadSQL("select idMessage,Headers,idUser from Messages where idFolder=:P0 order by Created");
  r.Params(0).SetInt64(idFolder);
  r.ExecQuery();
  for (; !r.Eof(); r.Next()) rows.push_back({r.Fields(0).AsInt64(), r.Fields(1).AsBlob(), r.Fields(2).AsInt64()});
  r.Close();

  // emplace never overwrites, and rows come in Created order, so each key maps to its earliest
  // message.
  std::map<std::string, int64_t> byMessageID, byThread;  // the earliest message of each
  db.StartTransaction(1);
  for (const TRow& row : rows) {
    const std::string headers = InflateBytes(row.Headers);
    const TMessageKeys keys = ReadMessageKeys(headers);
    const std::string& messageID = keys.MessageID;
    const std::string& inReplyTo = keys.InReplyTo;
    const std::vector<std::string>& refs = keys.References;
    const std::string& thread = keys.ThreadID;

    int64_t parent = 0;
    // Parent lookup order: In-Reply-To, then References from the last entry back, then the thread
    // id. For example, References {x, y} with only x seen gives x's id. A parent of 0 means none.
    if (auto it = byMessageID.find(inReplyTo); !inReplyTo.empty() && it != byMessageID.end()) parent = it->second;
    for (auto ref = refs.rbegin(); parent == 0 && ref != refs.rend(); ++ref) {
      if (auto it = byMessageID.find(*ref); it != byMessageID.end()) parent = it->second;
    }
    if (parent == 0 && !thread.empty()) {
      if (auto it = byThread.find(thread); it != byThread.end()) parent = it->second;
    }
    // Registered after the lookup, so a message never becomes its own parent.
    if (!messageID.empty()) byMessageID.emplace(messageID, row.Id);
    if (!thread.empty()) byThread.emplace(thread, row.Id);

    TSQL& u = db.PrepareWriteSQL(1, "update Messages set idMessageStr=:P0,idThread=:P1,idParent=:P2 where idMessage=:P3");
    u.Params(0).SetString(messageID);
    u.Params(1).SetString(thread);
    u.Params(2).SetInt64(parent);
    u.Params(3).SetInt64(row.Id);
    u.ExecQuery();

    for (const TAddressRow& a : AddressRows(headers)) {
      TSQL& q = db.PrepareWriteSQL(
          1, "insert into MessageEmails (idUser,idMessage,Email,EmailType) values(:P0,:P1,:P2,:P3)");
      q.Params(0).SetInt64(row.idUser);
      q.Params(1).SetInt64(row.Id);
      q.Params(2).SetString(a.Email);
      q.Params(3).SetInt64(a.Type);
      q.ExecQuery();
    }
    ++FTotalCount;
  }
  db.CommitTransaction(1);
}

// With no messages it returns before showing a status or touching triggers and indexes.
void RebuildMessageIndex(TDB& db, const std::string& statusText, int workers) {
  const int total = db.ReadFieldAsInteger("select count(idMessage) from Messages");
  if (total == 0) return;
  StatusShow("", 1, false);
  TStatusCloser closer;
  StatusText(statusText);

  std::vector<int32_t> folders;
  // Only folders with at least one message are queued.
  TSQL& r = db.ExecReadSQL(
      "select F.idFolder from MailFolders F where (select first 1 idMessage from Messages M where "
      "F.idFolder=M.idFolder) is not null");
  for (; !r.Eof(); r.Next()) folders.push_back(r.Fields(0).AsInteger());
  r.Close();

  const auto triggers = ActiveObjects(
      db, "select rdb$trigger_name from rdb$triggers where coalesce(rdb$trigger_inactive,0)=0 and rdb$trigger_name in",
      kTriggers);
  const auto indexes = ActiveObjects(
      db, "select rdb$index_name from rdb$indices where coalesce(rdb$index_inactive,0)=0 and rdb$index_name in",
      kIndexes);
  SetActive(db, triggers, indexes, false);

  std::string error;
  try {
    TFolderQueue queue(std::move(folders));
    std::vector<std::unique_ptr<TUpdateMessagesThread>> workerObjects;
    // Joined on every path, also when the watching below throws.
    std::vector<std::jthread> threads;
    // At least one worker is started, even when workers is 0 or negative.
    for (int i = 0; i < std::max(1, workers); ++i) {
      workerObjects.push_back(std::make_unique<TUpdateMessagesThread>(db, queue));
      threads.emplace_back(&TUpdateMessagesThread::Run, workerObjects.back().get());
    }
    for (;;) {
      bool done = true;
      int count = 0;
      for (const auto& w : workerObjects) {
        done = done && w->Finished();
        count += w->TotalCount();
      }
      StatusProgress(count, total);
      if (done) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Clearing the jthreads joins them before their errors are read.
    threads.clear();
    for (const auto& w : workerObjects) {
      if (!w->Error().empty() && error.empty()) error = w->Error();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Runs after a failure too, before the error is thrown, so the same objects always come back.
  SetActive(db, triggers, indexes, true);
  if (!error.empty()) throw EDatabaseError(error);
}

}  // namespace qelm
