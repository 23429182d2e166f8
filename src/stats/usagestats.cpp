#include "stats/usagestats.h"

#include <curl/curl.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "base/textutil.h"
#include "env/params.h"

namespace qelm {

namespace {

using TJson = nlohmann::ordered_json;

constexpr const char* kProgramName = "QELMArch";
// How often a post in progress looks whether it should give up.
constexpr int kPollMs = 100;

std::string Dump(const TJson& json) {
  // Event texts come from callers; a byte that is not UTF-8 must not stop
  // the record.
  return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

bool IsHttps(const std::string& url) {
  return url.size() > 8 && SameText(std::string_view(url).substr(0, 8), "https://");
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One HTTPS POST of body to url. Gives up when stop is set (checked every
// kPollMs) or after twice the time-out. The answer is not read.
void PostJson(const TStatsPost& post, const std::string& body, const std::atomic<bool>& stop) {
  CURL* easy = curl_easy_init();
  if (!easy) return;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8");
  curl_easy_setopt(easy, CURLOPT_URL, post.Endpoint.c_str());
  // HTTPS only, also after a redirect, which keeps the POST; the server's
  // certificate and name are verified.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!post.CAFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, post.CAFile.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(post.TimeoutMs));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(2 * post.TimeoutMs));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The multi interface lets the post look at stop while it waits.
  CURLM* multi = curl_multi_init();
  if (multi) {
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running && !stop.load()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
}

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TProcessStats {
  TStatsReporter Reporter;
  TReportedEvents Reported;
  std::string CAFile;
};

TProcessStats& ProcessStats() {
  static TProcessStats stats;
  return stats;
}

}  // namespace

std::string InitRecord(uint32_t id) {
  TJson record;
  record["name"] = "init";
  record["params"]["iduser"] = id;
  record["params"]["computerhash"] = id;
  return Dump(record);
}

std::string EventRecord(uint32_t id, const std::string& name, const std::string& value, const std::string& text) {
  TJson record;
  record["name"] = "event";
  TJson& params = record["params"];
  params["iduser"] = id;
  params["prog"] = kProgramName;
  params["progversion"] = kApplicationVersion;
  params["eventname"] = name;
  if (!value.empty()) params["eventvalue"] = value;
  if (!text.empty()) params["eventtext"] = text;
  return Dump(record);
}

bool TReportedEvents::Claim(const std::string& name, int day) {
  bool seen = false;
  for (size_t i = FList.size(); i-- > 0;) {
    if (FList[i].second != day)
      FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
    else if (FList[i].first == name)
      seen = true;
  }
  if (seen) return false;
  FList.emplace_back(name, day);
  return true;
}

TStatsReporter::~TStatsReporter() { Stop(); }

void TStatsReporter::ReapFinished() {
  for (size_t i = FWorkers.size(); i-- > 0;)
    if (FWorkers[i].Done->load()) {
      FWorkers[i].Thread.join();
      FWorkers.erase(FWorkers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool TStatsReporter::Post(const TStatsPost& post, const std::string& name, const std::string& value,
                          const std::string& text) {
  if (!IsHttps(post.Endpoint) || FStop.load()) return false;
  InitCurl();
  std::lock_guard lock(FLock);
  ReapFinished();
  std::vector<std::string> records;
  // The init record goes once per reporter (the process's one: once per
  // process), claimed here on the calling thread so that two posts started
  // together never both send it.
  if (!FInitStarted) {
    FInitStarted = true;
    records.push_back(InitRecord(post.ID));
  }
  if (!name.empty()) records.push_back(EventRecord(post.ID, name, value, text));
  if (records.empty()) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, post, records = std::move(records), done] {
    try {
      for (const auto& record : records) {
        if (FStop.load()) break;
        PostJson(post, record, FStop);
      }
    } catch (...) {
      // A post that fails is forgotten.
    }
    done->store(true);
  });
  FWorkers.push_back({std::move(thread), std::move(done)});
  return true;
}

void TStatsReporter::Wait() {
  std::vector<TWorker> workers;
  {
    std::lock_guard lock(FLock);
    workers.swap(FWorkers);
  }
  for (auto& w : workers) w.Thread.join();
}

void TStatsReporter::Stop() {
  FStop.store(true);
  Wait();
}

bool UsageStatsConfigured() { return IsHttps(UsageStatsURL); }

uint32_t EnsureUsageStatsID() {
  if (UsageStatsID == 0) {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> distribution(1, 0x7FFFFFFF);
    UsageStatsID = distribution(device);
  }
  return UsageStatsID;
}

bool ReportEvent(const std::string& name, const std::string& value, const std::string& text, TDateTime now) {
  if (!UsageStats || !UsageStatsConfigured()) return false;
  TProcessStats& stats = ProcessStats();
  if (!stats.Reported.Claim(name, static_cast<int>(DateOf(now)))) return false;
  TStatsPost post;
  post.Endpoint = UsageStatsURL;
  post.ID = EnsureUsageStatsID();
  post.CAFile = stats.CAFile;
  return stats.Reporter.Post(post, name, value, text);
}

void StopUsageStats() { ProcessStats().Reporter.Stop(); }

void SetUsageStatsCAFile(const std::string& file) { ProcessStats().CAFile = file; }

}  // namespace qelm
