#pragma once
// Mail for archive runs: a source with the sample's mail set-up (account 1,
// a POP account, an IMAP account with synchronised folders, an account on
// the global folders with a folder of its own, identities, an OAuth SMTP
// server, rules, received records) and its messages as signatures: the
// stored header block and body, and where the message lies (account and
// folder by name), so a message and its archive copy have the same one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archivefixture.h"
#include "mail/mailaccount.h"
#include "mail/message.h"
#include "items/packedblob.h"

namespace qelm::test {

struct TMailSig {
  int64_t id = 0;
  bool old = false;
  bool attachments = false;
  int32_t folder = 0;
  std::string place;               // account name / folder path
  std::string content;             // place, header block and body, inflated
  std::string rawHeaders, rawBody;  // the stored columns as they are
};

inline std::vector<TMailSig> MailSignatures(TDatabase& db, const TArchiveOptions& options) {
  TMailAccountList accounts(db);
  accounts.LoadAll();
  accounts.LoadFolders();
  TMessageList messages(db);
  messages.LoadAll();
  std::map<int64_t, std::pair<std::string, std::string>> raw;
  TSQL& q = db.ExecReadSQL("select idMessage,Headers,Body from MessageView");
  for (; !q.Eof(); q.Next())
    raw[q.Fields(0).AsInt64()] = {q.Fields(1).IsNull() ? "" : q.Fields(1).AsBlob(),
                                  q.Fields(2).IsNull() ? "" : q.Fields(2).AsBlob()};
  q.Close();
  std::vector<TMailSig> out;
  for (int i = 0; i < messages.Count(); ++i) {
    TMessage& m = messages[i];
    TMailSig sig;
    sig.id = m.idItem();
    sig.old = IsArchivable(&m, itMessage, options);
    sig.attachments = m.HasAttachmentRows();
    sig.folder = m.idFolder();
    TMailFolder* f = accounts.FindFolder(m.idFolder());
    sig.place = f ? (f->Account() ? f->Account()->Name() : "?") + "/" + f->Path() + f->Name() : "no folder";
    auto& [h, b] = raw[m.idItem()];
    sig.rawHeaders = h;
    sig.rawBody = b;
    std::string hi, bi;
    if (!h.empty()) ZlibInflate(h, hi);
    if (!b.empty()) ZlibInflate(b, bi);
    sig.content = sig.place + "\n" + hi + "\x01" + bi;
    out.push_back(sig);
  }
  return out;
}

// A cut-off day that leaves about half of the messages old.
inline TDateTime MailCutOff(TDatabase& db) {
  TMessageList messages(db);
  messages.LoadAll();
  std::vector<TDateTime> days;
  for (int i = 0; i < messages.Count(); ++i) days.push_back(std::floor(messages[i].CreatedLocal()));
  std::sort(days.begin(), days.end());
  return days.empty() ? SampleToday() : days[days.size() / 2];
}

inline TArchiveOptions MailOptions(TDateTime cutOff, TArchiveAction action = aaArchive) {
  TArchiveOptions o;
  o.ItemKinds = ItemTypeBit(itMessage);
  o.OlderDate = cutOff;
  o.Action = action;
  return o;
}

// A generated source with mail (and a few tasks).
inline void MakeMailSource(const std::string& path, int messages, uint64_t seed, const std::string& password = "") {
  TSampleOptions options;
  options.Items = 10;
  options.Seed = seed;
  options.Messages = messages;
  MakeSampleSource(path, options, password);
}

// After archiving: every old message (its attachments with it) is in the archive
// exactly once, in the folder of the same name, with the same header block
// and body, and gone from the source; every other message stayed with its
// stored content untouched.
inline void ExpectMailArchivedIn(const std::vector<TMailSig>& before, TDatabase& source, TDatabase& archive,
                                 const TArchiveOptions& options) {
  std::multiset<std::string> expected, held;
  std::map<int64_t, const TMailSig*> stays;
  for (const auto& m : before) {
    if (m.old)
      expected.insert(m.content);
    else
      stays[m.id] = &m;
  }
  for (const auto& m : MailSignatures(archive, options)) held.insert(m.content);
  EXPECT_EQ(held, expected);
  auto after = MailSignatures(source, options);
  EXPECT_EQ(after.size(), stays.size());
  for (const auto& m : after) {
    auto s = stays.find(m.id);
    if (s == stays.end()) {
      ADD_FAILURE() << "still in the source: " << m.place << " " << m.id;
      continue;
    }
    EXPECT_EQ(m.rawHeaders, s->second->rawHeaders) << m.id;
    EXPECT_EQ(m.rawBody, s->second->rawBody) << m.id;
  }
}

}  // namespace qelm::test
