#pragma once
// Usage statistics: small JSON records posted in the background to an
// HTTPS address, each event name at most once per calendar day, and once
// per process an "init" record before the first event. The only event is a
// database backup.
//
// Nothing is posted unless the user turned statistics on (UsageStats) and an
// https:// address is configured (UsageStatsURL; there is no built-in one).
// The installation is named by a random number kept in the settings
// (UsageStatsID), never by anything of the machine or the user; no path,
// user name or file name is ever sent. Posts go over HTTPS only, with the
// server's certificate verified, and follow redirects only to HTTPS.
// Failures are ignored: nothing waits for a post, and an event whose post
// failed still counts as reported for the day.
//
// Threads: ReportEvent, EnsureUsageStatsID and StopUsageStats run on the
// main thread (they read and write the settings). The posts run on threads
// the reporter owns; StopUsageStats ends them within about two seconds.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/datetime.h"

namespace qelm {

// The event of a database backup.
inline constexpr const char* kBackupEvent = "DBBackup";

// The records, as JSON text: {"name":"init","params":{"iduser":id,
// "computerhash":id}} and {"name":"event","params":{"iduser":id,"prog":
// "QELMArch","progversion":"12.0","eventname":name}} with "eventvalue" and
// "eventtext" only when not empty.
std::string InitRecord(uint32_t id);
std::string EventRecord(uint32_t id, const std::string& name, const std::string& value, const std::string& text);

// The event names reported, each with its day number.
class TReportedEvents {
 public:
  // True, and name noted for day, when name was not reported on day yet;
  // names noted for other days are forgotten.
  bool Claim(const std::string& name, int day);

 private:
  std::vector<std::pair<std::string, int>> FList;
};

struct TStatsPost {
  std::string Endpoint;  // must start with "https://"
  uint32_t ID = 0;
  // Trust anchors to verify the server with instead of the system's (a
  // test's own certificate authority); empty: the system's.
  std::string CAFile;
  // Connect time-out; the whole post may take twice this.
  int TimeoutMs = 1000;
};

// Posts records on threads of its own.
class TStatsReporter {
 public:
  TStatsReporter() = default;
  ~TStatsReporter();
  TStatsReporter(const TStatsReporter&) = delete;
  TStatsReporter& operator=(const TStatsReporter&) = delete;

  // Starts a thread that posts the init record (when this reporter has not
  // started one yet) and then the event record (when name is not empty).
  // False when nothing was started: the endpoint is not an https:// address
  // or the reporter was stopped.
  bool Post(const TStatsPost& post, const std::string& name, const std::string& value, const std::string& text);
  // Asks every post in progress to give up and joins all threads; returns
  // within about two seconds. Later posts are refused.
  void Stop();
  // Waits until every post has ended by itself (for tests).
  void Wait();

 private:
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  void ReapFinished();

  std::mutex FLock;
  std::vector<TWorker> FWorkers;
  std::atomic<bool> FStop{false};
  bool FInitStarted = false;
};

// Whether UsageStatsURL is an https:// address.
bool UsageStatsConfigured();
// UsageStatsID, made (a random 1 .. 2^31-1) when it is still 0.
uint32_t EnsureUsageStatsID();

// Reports event name with the process's reporter when the user turned
// statistics on, an address is configured and name was not reported on the
// day of now yet. value and text are optional and must never carry a path,
// a user name or a file name. Returns at once; true when a post started.
bool ReportEvent(const std::string& name, const std::string& value = {}, const std::string& text = {},
                 TDateTime now = Now());
// Ends the process's reporter (posts in progress give up; threads joined).
// Called once at program end; later reports are ignored.
void StopUsageStats();
// Trust anchors for the process's reporter (tests only; see TStatsPost).
void SetUsageStatsCAFile(const std::string& file);

}  // namespace qelm
