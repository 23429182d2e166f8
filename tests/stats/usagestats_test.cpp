// Usage statistics: the records, once a day, nothing unless turned on, and
// real posts to a local HTTPS server with a certificate made for the test.
#include "stats/usagestats.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "env/params.h"
#include "support/testenv.h"

namespace qelm {
namespace {

using nlohmann::json;

// The expected strings fix the exact key order and spelling of both records. With an empty value
// and text the event record has no eventvalue or eventtext key, while the parsed record built with
// "v" and "t" shows that both keys appear once they are non-empty.
TEST(UsageStatsRecordTest, InitAndEventRecords) {
  EXPECT_EQ(InitRecord(1234), R"({"name":"init","params":{"iduser":1234,"computerhash":1234}})");
  EXPECT_EQ(EventRecord(1234, kBackupEvent, "", ""),
            R"({"name":"event","params":{"iduser":1234,"prog":"QELMArch","progversion":"12.0","eventname":"DBBackup"}})");
  json full = json::parse(EventRecord(7, "e", "v", "t"));
  EXPECT_EQ(full["params"]["eventvalue"], "v");
  EXPECT_EQ(full["params"]["eventtext"], "t");
  // A text that is not UTF-8 does not stop the record.
  EXPECT_NO_THROW(json::parse(EventRecord(7, "e", "", "bad \xFF byte")));
}

// Claim returns true only the first time a name is claimed for a given day number. The days 45000
// and 45001 follow each other, so each name is let through once per day, and one name never blocks
// another.
TEST(UsageStatsRecordTest, EachNameOnceADay) {
  TReportedEvents reported;
  EXPECT_TRUE(reported.Claim("DBBackup", 45000));
  EXPECT_FALSE(reported.Claim("DBBackup", 45000));
  EXPECT_TRUE(reported.Claim("Other", 45000));
  EXPECT_FALSE(reported.Claim("Other", 45000));
  EXPECT_TRUE(reported.Claim("DBBackup", 45001));
  EXPECT_FALSE(reported.Claim("DBBackup", 45001));
  EXPECT_TRUE(reported.Claim("Other", 45001));
}

// The HTTPS server of https_server.py with its own certificate.
class THttpsServer {
 public:
  THttpsServer() {
    FCert = FDir.File("cert.pem");
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                          "/CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                          FDir.File("key.pem") + "' -out '" + FCert + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::string script = (test::SourceDir() / "tests" / "stats" / "https_server.py").string();
    FPid = fork();
    if (FPid == 0) {
      // In the child, stdout becomes the pipe's write end, so the server's first line reaches the
      // parent; the read end is closed there because the child never reads it.
      dup2(out[1], 1);
      close(out[0]);
      std::string key = FDir.File("key.pem"), log = Log(), folder = FDir.Path().string();
      // The system's Python (set up with the packages) starts fastest.
      const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
      execlp(python, "python3", script.c_str(), FCert.c_str(), key.c_str(), log.c_str(), folder.c_str(), nullptr);
      // _exit rather than exit, so a failed exec in the forked copy does not run the parent's exit
      // handlers or flush its stdio buffers a second time.
      _exit(127);
    }
    // The parent closes its own write end so that fscanf sees end of file if the child dies before
    // printing the ports, instead of blocking.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    if (!in || std::fscanf(in, "PORTS %d %d", &FPort, &FPlainPort) != 2) throw std::runtime_error("no server");
    std::fclose(in);
  }
  // Release comes first, so a request still held on /hold is let go before the server gets
  // SIGTERM; waitpid then reaps the child.
  ~THttpsServer() {
    Release();
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(FPort) + path; }
  std::string PlainUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPlainPort) + path;
  }
  const std::string& Cert() const { return FCert; }
  std::string Log() const { return FDir.File("requests.log"); }
  // The requests so far, one JSON object each.
  std::vector<json> Requests() const {
    std::vector<json> requests;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) requests.push_back(json::parse(line));
    return requests;
  }
  // Waits (up to 20 s) until at least count requests arrived.
  std::vector<json> WaitForRequests(size_t count) const {
    // 400 rounds of 50 ms give the 20 s limit. The log is reread in each round, so requests that
    // arrive between rounds are counted.
    for (int i = 0; i < 400; ++i) {
      auto requests = Requests();
      if (requests.size() >= count) return requests;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // After the limit the last read is returned as it is, and the caller's size check reports the
    // shortfall.
    return Requests();
  }
  // Lets a request to /hold be answered.
  void Release() { std::ofstream(FDir.File("release")) << "go"; }
  bool Released() const { return std::filesystem::exists(FDir.File("release")); }

 private:
  test::TTempDir FDir;
  std::string FCert;
  pid_t FPid = -1;
  int FPort = 0;
  int FPlainPort = 0;
};

class UsageStatsPostTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
  // With trusted=false CAFile stays unset, so the post is not told to accept the test's own
  // certificate.
  TStatsPost Post(const std::string& path, bool trusted = true) const {
    TStatsPost post;
    post.Endpoint = FServer.Url(path);
    post.ID = 4711;
    if (trusted) post.CAFile = FServer.Cert();
    return post;
  }
  THttpsServer FServer;
};

// A reporter's first post sends the init record before the event, so two posts give three
// requests: init, event, event.
TEST_F(UsageStatsPostTest, TheInitRecordOnceThenTheEvent) {
  TStatsReporter reporter;
  ASSERT_TRUE(reporter.Post(Post("/post"), kBackupEvent, "", ""));
  reporter.Wait();
  ASSERT_TRUE(reporter.Post(Post("/post"), kBackupEvent, "", ""));
  reporter.Wait();
  auto requests = FServer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r["scheme"], "https");
    EXPECT_EQ(r["type"], "application/json; charset=UTF-8");
  }
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json::parse(InitRecord(4711)));
  EXPECT_EQ(json::parse(requests[1]["body"].get<std::string>()),
            json::parse(EventRecord(4711, kBackupEvent, "", "")));
  EXPECT_EQ(json::parse(requests[2]["body"].get<std::string>())["name"], "event");
}

// Post accepts the work, yet with the certificate not trusted the server logs nothing, not even
// the init record.
TEST_F(UsageStatsPostTest, AnUntrustedCertificateGetsNothing) {
  TStatsReporter reporter;
  ASSERT_TRUE(reporter.Post(Post("/post", false), kBackupEvent, "", ""));
  reporter.Wait();
  EXPECT_TRUE(FServer.Requests().empty());
}

TEST_F(UsageStatsPostTest, RedirectsAreFollowedToHttpsOnly) {
  TStatsReporter reporter;
  ASSERT_TRUE(reporter.Post(Post("/to-plain"), kBackupEvent, "", ""));
  reporter.Wait();
  auto requests = FServer.Requests();
  ASSERT_EQ(requests.size(), 2u);  // init and event, each refused at the redirect
  for (const auto& r : requests) EXPECT_EQ(r["scheme"], "https");

  // /to-https redirects to /post on the same https server, so the log gains the redirecting
  // request and then a POST that keeps its body. No third init record appears: the reporter sent
  // init once, even though the redirect refused both earlier requests.
  ASSERT_TRUE(reporter.Post(Post("/to-https"), "Second", "", ""));
  reporter.Wait();
  requests = FServer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2]["path"], "/to-https");
  EXPECT_EQ(requests[3]["path"], "/post");
  EXPECT_EQ(requests[3]["method"], "POST");
  EXPECT_EQ(json::parse(requests[3]["body"].get<std::string>())["params"]["eventname"], "Second");

  // An http endpoint is refused by Post itself, with no request made.
  TStatsPost plain = Post("/post");
  plain.Endpoint = FServer.PlainUrl("/post");
  EXPECT_FALSE(reporter.Post(plain, "Plain", "", ""));
}

// The server logs the /hold request on arrival but answers it only once the release file exists.
// With a timeout of 120 s, only Stop can end the post within the test.
TEST_F(UsageStatsPostTest, StoppingEndsAPostThatHangs) {
  TStatsReporter reporter;
  TStatsPost post = Post("/hold");
  post.TimeoutMs = 120000;  // only Stop ends it
  ASSERT_TRUE(reporter.Post(post, kBackupEvent, "", ""));
  ASSERT_EQ(FServer.WaitForRequests(1).size(), 1u);
  // Stop ends the pending post. After Stop, Post takes no new work.
  reporter.Stop();
  // The post gave up before the server answered.
  EXPECT_FALSE(FServer.Released());
  EXPECT_FALSE(reporter.Post(Post("/post"), "Later", "", ""));
}

// ReportEvent sends only when UsageStats is on and the URL is https, and every refused case must
// leave UsageStatsID at 0. A TDateTime counts days, with the fraction being the time of day:
// day+0.3 and day+0.9 fall on the same day, so the second is refused; day+1.2 is the next day and
// is sent.
TEST_F(UsageStatsPostTest, NothingIsSentUnlessTurnedOnWithAnHttpsAddress) {
  SetUsageStatsCAFile(FServer.Cert());
  const TDateTime day = EncodeDate(2030, 1, 1);
  UsageStats = false;
  UsageStatsURL = FServer.Url("/post");
  EXPECT_FALSE(ReportEvent(kBackupEvent, "", "", day));
  UsageStats = true;
  UsageStatsURL = "";
  EXPECT_FALSE(ReportEvent(kBackupEvent, "", "", day));
  UsageStatsURL = FServer.PlainUrl("/post");
  EXPECT_FALSE(ReportEvent(kBackupEvent, "", "", day));
  EXPECT_EQ(UsageStatsID, 0u);  // no identifier is made for nothing

  // Turned on: once a day, under a random identifier kept in the settings.
  UsageStatsURL = FServer.Url("/post");
  EXPECT_TRUE(ReportEvent(kBackupEvent, "", "", day + 0.3));
  EXPECT_FALSE(ReportEvent(kBackupEvent, "", "", day + 0.9));
  EXPECT_TRUE(ReportEvent(kBackupEvent, "", "", day + 1.2));
  uint32_t id = UsageStatsID;
  EXPECT_NE(id, 0u);
  // Two accepted reports make three requests: one init and two events.
  auto requests = FServer.WaitForRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  // The two posts run side by side: one init record among them, two events.
  int inits = 0, events = 0;
  for (const auto& request : requests) {
    json record = json::parse(request["body"].get<std::string>());
    EXPECT_EQ(record["params"]["iduser"], id);
    if (record["name"] == "init") {
      ++inits;
    } else {
      ++events;
      // The identifier, the program and the event: nothing else.
      EXPECT_EQ(record["params"].size(), 4u);
    }
  }
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(events, 2);
  // After a further 200 ms there are still three requests, so no post was repeated or sent late.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(FServer.Requests().size(), 3u);
  StopUsageStats();
  // After StopUsageStats nothing is sent, even on a new day.
  EXPECT_FALSE(ReportEvent(kBackupEvent, "", "", day + 5));
}

}  // namespace
}  // namespace qelm
