/*
 * Builds the sample's mail in order: accounts with their folders, identities and SMTP servers,
 * then rules, then messages. MakeAccounts fills FTargets, the folders messages go to, and
 * FProjects, which MakeRules and the message loop both read, so it must run first. Run reads
 * corpus files first and then generated messages, and sometimes stores a copy of an earlier
 * message again. Add queues each message and Flush stores them in batches of 100, counts them into
 * the report and checks for cancelling. Every random choice draws from the caller's generator, so
 * this mail changes what the caller draws afterwards.
 */
#include "sample/sample_mail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "db/database.h"
#include "env/status.h"
#include "items/attachment.h"
#include "mail/mailaccount.h"
#include "items/cutrecords.h"
#include "mail/mailidentity.h"
#include "mail/mailrule.h"
#include "mail/message.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;

// Pairs of display name and address; an empty name makes the From header a bare address.
const char* const kSenders[][2] = {{"Anna Berg", "anna@example.org"},        {"Bert Klein", "bert@example.org"},
                                   {"Clara Jones", "clara@example.org"},     {"Dora Ruiz", "dora@example.org"},
                                   {"Müller & Co", "info@mueller.example"},  {"", "noreply@shop.example.com"}};
const char* const kTopics[] = {"Budget 2025",    "Lunch on Friday?", "Your order has shipped", "Meeting notes",
                               "Holiday photos", "Invoice 4711",     "Grüße aus Wien",         "Project plan"};
const char* const kLines[] = {"Thanks for the update, see my notes below.", "Could we move this to next week?",
                              "The figures are attached.",                 "Best regards",
                              "Viele Grüße und bis bald!",                 "Let me know what you think."};

// Indexed by DayOfTheWeek minus one, so a result of 1 gives "Mon" and 7 gives "Sun".
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An RFC 5322 date of a UTC time.
std::string MailDate(TDateTime utc) {
  int y, m, d, h, n, s, ms;
  DecodeDate(utc, y, m, d);
  DecodeTime(utc, h, n, s, ms);
  char buffer[64];
  // The offset is always +0000 because the time passed in is UTC, and no conversion happens here.
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[DayOfTheWeek(utc) - 1], d,
                kMonths[m - 1], y, h, n, s);
  return buffer;
}

// text as a header value: as it is when it is ASCII, else one encoded word.
std::string EncodedWord(const std::string& text) {
  // A subject made only of bytes below 128, such as "Meeting notes", is returned unchanged and
  // needs no encoding.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; })) return text;
  std::string out = "=?utf-8?q?";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '_';
    } else if (c < 33 || c > 126 || c == '=' || c == '?' || c == '_') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out + "?=";
}

// Reads the whole file as bytes. If the file cannot be opened the result is empty, and Run skips
// empty sources.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TSampleMail {
 public:
  TSampleMail(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random, TSampleReport& report)
      : FDB(db), FOptions(options), FRandom(random), FReport(report), FAccounts(db) {
    // Cut to the start of the day, so generated dates fall in the three years that end with the
    // reference day.
    FToday = std::floor(options.Today != 0 ? options.Today : Today());
  }
  void Run();

 private:
  // Callers always pass a nonzero n: a fixed table size, or a list that was checked to be
  // nonempty.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
  bool Chance(double share) { return std::uniform_real_distribution<double>(0, 1)(FRandom) < share; }

  void MakeAccounts();
  void MakeRules();
  std::string Generated(int number);
  void Add(TMessageList& list, const std::string& source, size_t folder, bool duplicate);
  void Flush(TMessageList& list);

  TDatabase& FDB;
  const TSampleOptions& FOptions;
  std::mt19937_64& FRandom;
  TSampleReport& FReport;
  TDateTime FToday;
  TMailAccountList FAccounts;
  struct TTarget {
    int32_t idFolder;
    int32_t idAccount;
  };
  // Eight destinations in a fixed order. MakeRules takes index 1, the POP account's sent folder,
  // as its copy target.
  std::vector<TTarget> FTargets;
  int32_t FProjects = 0;
  std::vector<std::string> FMessageIDs;  // of generated mail, for replies
  // Only messages stored for the first time go in here, so a duplicate is never itself copied.
  std::vector<std::pair<std::string, size_t>> FStored;  // source and target, for duplicates
  int FTotal = 0;
};

void TSampleMail::MakeAccounts() {
  // Its special inbox is one of the targets, and its folders count toward MailFolders.
  TMailAccount& global = FAccounts.GlobalFolders();

  TMailAccount& pop = FAccounts.AddNew();
  pop.SetName("Home (POP)");
  pop.SetInProtocol(0);
  pop.SetInServer("pop.example.org");
  pop.SetInPort(995);
  pop.SetInSSL(1);
  pop.SetInLogin("anna");
  pop.SetInPass("pop-secret");
  pop.CreateDefaultFolders();
  TMailIdentity& anna = pop.DefIdentity();
  anna.SetUserName("Anna Berg");
  anna.SetEmail("anna@example.org");
  anna.SetSignature(true);
  anna.SetSignatureHTML("<p>Anna Berg<br>Example Ltd.</p>");
  TMailSMTPServer& smtp = pop.OutServer();
  smtp.SetServer("smtp.example.org");
  smtp.SetPort(587);
  smtp.SetLogin("anna");
  smtp.SetPass("smtp-secret");

  TMailAccount& imap = FAccounts.AddNew();
  imap.SetName("Work (IMAP)");
  imap.SetInProtocol(1);
  imap.SetInServer("imap.gmail.com");
  imap.SetInPort(993);
  imap.SetInSSL(1);
  imap.SetInLogin("anna.work@gmail.com");
  imap.CreateDefaultFolders();
  // Makes the year folder under a project folder if they do not exist. FProjects is the folder
  // above it, so both levels receive mail.
  TMailFolder* year = imap.FindFolder("Projects/2024", '/', true);
  FProjects = static_cast<int32_t>(year->idParent());
  // A folder kept on this computer only.
  imap.FindFolder("Local copies", 0, true, {}, false)->SetSyncType(-1);
  TMailIdentity& work = imap.DefIdentity();
  work.SetUserName("Anna Berg");
  work.SetEmail("anna.work@gmail.com");
  work.SetOrganization("Example Ltd.");
  TMailSMTPServer& oauth = imap.OutServer();
  oauth.SetServer("smtp.gmail.com");
  oauth.SetPort(465);
  oauth.SetSSL(1);
  oauth.SetLogin("XOA2_anna.work@gmail.com");

  TMailAccount& shared = FAccounts.AddNew();
  shared.SetName("Club (global folders)");
  shared.SetUseGlobalFolders(true);
  shared.CreateDefaultFolders();
  TMailFolder& club = shared.Folders().AddNew();
  club.SetName("Club letters");

  // Accounts, folders, identities, SMTP servers and the identity that has no account are stored
  // together in one transaction.
  FDB.StartTransaction(1);
  FAccounts.Store(true);
  FAccounts.StoreFolders(true);
  for (TMailAccount* a : {&pop, &imap}) {
    a->Identities().Store(true);
    a->SMTPServers().Store(true);
  }
  TMailIdentityList loose(FDB, 0);
  TMailIdentity& newsletter = loose.AddNew();
  newsletter.SetUserName("Newsletter desk");
  newsletter.SetEmail("letters@example.org");
  loose.Store(true);
  FDB.CommitTransaction(1);
  // The POP and IMAP default identities plus the one without an account. The shared account's
  // identities are not stored in the loop above.
  FReport.MailIdentities = 3;

  const TDateTime fetched = FToday - 2;
  // Five records on the POP account, spaced a tenth of a day apart and starting two days before
  // the reference day.
  for (int i = 0; i < 5; ++i)
    AddReceivedMessage(FDB, pop.idAccount(), "UIDL-" + std::to_string(1000 + i), fetched + i * 0.1, 2000 + i);
  FReport.ReceivedRecords = 5;

  FTargets = {{pop.SpecialFolder(mftInbox), pop.idAccount()},
              {pop.SpecialFolder(mftSentItems), pop.idAccount()},
              {imap.SpecialFolder(mftInbox), imap.idAccount()},
              {year->idFolder(), imap.idAccount()},
              {FProjects, imap.idAccount()},
              {global.SpecialFolder(mftInbox), global.idAccount()},
              {club.idFolder(), shared.idAccount()},
              {pop.SpecialFolder(mftDeletedItems), pop.idAccount()}};
  FReport.MailAccounts = FAccounts.Count();
  // Counts every account's folders, including the folders CreateDefaultFolders made.
  for (int i = 0; i < FAccounts.Count(); ++i) FReport.MailFolders += FAccounts[i].Folders().Count();
}

// Needs FProjects and FTargets, so it must run after MakeAccounts.
void TSampleMail::MakeRules() {
  TMailRuleList rules(FDB);
  TMailRule& news = rules.AddNew();
  news.SetName("Newsletters to Projects");
  TMailRuleCondition& c = news.AddNewCondition();
  c.Field = 1;
  c.Check = 2;
  c.Text = "newsletter";
  news.AddNewAction() = {1, FProjects, ""};
  news.AddNewAction() = {7, 0, "newsletter,read-later"};

  TMailRule& invoices = rules.AddNew();
  invoices.SetName("Forward invoices");
  TMailRuleCondition& h = invoices.AddNewCondition();
  h.Field = 9;
  h.Check = 0;
  h.Text = "X-Invoice&!&!&yes";
  invoices.AddNewAction() = {4, 0, "accounting@example.org"};
  invoices.AddNewAction() = {kSaveAttachmentsAction, 0, "/home/anna/invoices"};

  TMailRule& outgoing = rules.AddNew();
  outgoing.SetName("Copy outgoing");
  outgoing.SetApplyToOutMessages(true);
  outgoing.SetApplySpamFilter(false);
  outgoing.AddNewAction() = {2, FTargets[1].idFolder, "copy"};

  FDB.StartTransaction(1);
  rules.Store(true);
  rules.StoreCondActions(true);
  FDB.CommitTransaction(1);
  // Three rules are added above, so this is 3 unless Store drops some.
  FReport.MailRules = rules.Count();
}

std::string TSampleMail::Generated(int number) {
  const auto& sender = kSenders[Below(std::size(kSenders))];
  const std::string from = sender[0][0] ? std::string("\"") + sender[0] + "\" <" + sender[1] + ">" : sender[1];
  // Three years back, more of it recent.
  const double back = std::pow(std::uniform_real_distribution<double>(0, 1)(FRandom), 2) * 3 * 365;
  // The added fraction of a day sets the time of day.
  const TDateTime date = FToday - back + std::uniform_real_distribution<double>(0, 1)(FRandom);
  // Includes the seed, so samples made with different seeds do not share message IDs.
  const std::string id = "gen-" + std::to_string(number) + "." + std::to_string(FOptions.Seed) + "@sample.example";
  std::string subject = kTopics[Below(std::size(kTopics))];
  std::string head = "From: " + from + "\r\nTo: Anna Berg <anna@example.org>\r\nDate: " + MailDate(date) +
                     "\r\nMessage-ID: <" + id + ">\r\nMIME-Version: 1.0\r\n";
  // A reply may only point at an earlier generated message, because this message's own ID is
  // pushed after the choice.
  if (!FMessageIDs.empty() && Chance(0.2)) {
    const std::string& parent = FMessageIDs[Below(FMessageIDs.size())];
    head += "In-Reply-To: <" + parent + ">\r\nReferences: <" + parent + ">\r\n";
    subject = "Re: " + subject;
  }
  FMessageIDs.push_back(id);
  head += "Subject: " + EncodedWord(subject) + "\r\n";
  std::string text;
  for (int i = 0; i < 2 + static_cast<int>(Below(5)); ++i) text += std::string(kLines[Below(std::size(kLines))]) + "\r\n";

  // 0 and 1 give plain text (two in five), 2 gives HTML with an inline picture linked by
  // Content-ID, 3 gives a named PDF attachment, and 4 gives an unnamed one.
  const size_t kind = Below(5);
  if (kind <= 1)
    return head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
  const std::string boundary = "=_sample_" + std::to_string(number);
  if (kind == 2) {
    // HTML with a picture it shows.
    std::string png = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 300; ++i) png += static_cast<char>(Below(256));
    return head + "Content-Type: multipart/related; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + text +
           "</p><img src=\"cid:logo" + std::to_string(number) + "@sample\"></body></html>\r\n--" + boundary +
           "\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <logo" +
           std::to_string(number) + "@sample>\r\n\r\n" + EncodeBase64Lines(png) + "--" + boundary + "--\r\n";
  }
  // A document attached.
  std::string pdf = "%PDF-1.4\n";
  // Grows by whole lines until it reaches at least the drawn size, so the body can run a line past
  // it.
  const size_t size = 2000 + Below(40000);
  while (pdf.size() < size) pdf += std::string(kLines[Below(std::size(kLines))]) + "\n";
  // For kind 4 the name is built but not used, because the name and filename parameters are only
  // written for kind 3.
  const std::string name = kind == 3 ? "report-" + std::to_string(number) + ".pdf" : "scan";
  return head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text + "--" + boundary +
         "\r\nContent-Type: application/pdf" + (kind == 3 ? "; name=\"" + name + "\"" : std::string()) +
         "\r\nContent-Disposition: attachment" + (kind == 3 ? "; filename=\"" + name + "\"" : std::string()) +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64Lines(pdf) + "--" + boundary + "--\r\n";
}

// Sets the message's folder and account from the chosen target, then random unread, flagged and
// reply states.
void TSampleMail::Add(TMessageList& list, const std::string& source, size_t target, bool duplicate) {
  TMessage& m = list.AddNew();
  m.SetSourceText(source);
  m.SetidFolder(FTargets[target].idFolder);
  m.SetidAccount(FTargets[target].idAccount);
  m.SetUnread(Chance(0.3));
  m.SetFlagged(Chance(0.1));
  m.SetMessageStatus(Chance(0.2) ? TMessageStatus::msReply : TMessageStatus::msNew);
  // Counts a duplicate, or remembers a new source with its target so it can be copied later.
  if (duplicate)
    ++FReport.MailDuplicates;
  else
    FStored.emplace_back(source, target);
  // Stores every 100 messages, which keeps the list small and lets the user cancel between
  // batches.
  if (list.Count() >= 100) Flush(list);
}

// Attachments are counted after Store. Cancelling here keeps everything stored up to this point.
void TSampleMail::Flush(TMessageList& list) {
  list.Store(false);
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].HasAttachments()) FReport.MailAttachments += list[i].Attachments().Count();
  FReport.Messages += list.Count();
  list.Clear();
  if (StatusCancelled()) throw ECancelled();
}

void TSampleMail::Run() {
  MakeAccounts();
  MakeRules();
  // An unset option (-1) means a fifth of Items, so the default 1000 items gives 200 messages.
  const int wanted = FOptions.Messages >= 0 ? FOptions.Messages : FOptions.Items / 5;
  TMessageList list(FDB);
  int made = 0;
  // Real mail first, leaving room for generated mail with recent dates and
  // for duplicates.
  const int corpus = wanted - wanted * 2 / 5;
  for (const std::string& file : MailCorpusFiles()) {
    if (made >= corpus) break;
    const std::string source = ReadFile(file);
    // Skips files that could not be read and sources larger than 1 MiB.
    if (source.empty() || source.size() > (1u << 20)) continue;
    // Corpus messages go round the targets in turn: the first to target 0, the ninth to target 0
    // again.
    Add(list, source, static_cast<size_t>(made) % FTargets.size(), false);
    ++made;
  }
  // number advances together with made, so skipped numbers leave gaps in the generated IDs and
  // boundaries but never repeat them.
  for (int number = 0; made < wanted; ++number, ++made) {
    if (!FStored.empty() && Chance(FOptions.DuplicateShare)) {
      // A duplicate reuses both the source and the folder of the stored message, so the copy sits
      // next to the first one.
      const auto& [source, target] = FStored[Below(FStored.size())];
      const std::string copy = source;
      const size_t where = target;
      Add(list, copy, where, true);
      continue;
    }
    // Generated mail goes to a random target.
    Add(list, Generated(number), Below(FTargets.size()), false);
  }
  Flush(list);
}

}  // namespace

// Errors go into ec, so a missing directory gives fewer folders and no exception.
std::vector<std::string> MailCorpusFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib", ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("python3") && fs::is_directory(e.path() / "test/test_email/data", ec))
      folders.push_back((e.path() / "test/test_email/data").string());
  }
  std::sort(folders.begin(), folders.end());
  // Of the matching directories, only the one whose name sorts last is kept.
  if (folders.size() > 1) folders.erase(folders.begin(), folders.end() - 1);  // the newest Python's
  const char* const enmime = "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata";
  if (fs::is_directory(enmime, ec)) folders.push_back(enmime);
  return folders;
}

std::vector<std::string> MailCorpusFiles() {
  std::vector<std::string> files;
  for (const std::string& dir : MailCorpusFolders()) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      // Only regular files named msg_*.txt, or with the extension .raw or .golden, are taken.
      if (e.is_regular_file() && ((name.starts_with("msg_") && ext == ".txt") || ext == ".raw" || ext == ".golden"))
        files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The context lives only for this call. Its counts go straight into report.
void AddSampleMail(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random, TSampleReport& report) {
  TSampleMail mail(db, options, random, report);
  mail.Run();
}

}  // namespace qelm
