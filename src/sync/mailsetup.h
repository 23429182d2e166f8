#pragma once
// The mail set-up of an archive run: SMTP servers, accounts, sender
// identities, received-message records, folders and rules are brought into
// the archive before the messages, so that every old message finds its
// folder and account there.
//
// What is paired and copied: the accounts and folders that hold old mail
// (and every account's deleted-items folder once the account is there),
// the identities of those accounts and those of no account, every SMTP
// server, every rule (both ways: a rule changed in the archive goes back).
// Account 1 (the global folders) always pairs with the archive's account 1.
//
// Committed: each kind of record with its mapping records in one archive
// transaction (servers; accounts with identities; folders with the account
// slots they fill; rules), source rules changed from the archive in one
// source transaction; received records one by one. An error ends the run
// with what was committed before it.
#include <memory>

#include "sync/transfer.h"

namespace qelm {

class TMailAccount;
class TMailAccountList;
class TMailFolder;
class TMessage;
class TMessageList;

// The cut-off test of messages, with the local cut-off day turned into UTC
// once (a message's Created is UTC): old when mail is chosen and the
// message was created before the cut-off day began.
class TOldMail {
 public:
  explicit TOldMail(const TArchiveOptions& options);
  bool operator()(const TMessage& m) const;

 private:
  bool FChosen;
  TDateTime FCutOffUTC;
};

struct TMailSetup {
  // Both sides' accounts with their folders loaded.
  std::unique_ptr<TMailAccountList> SourceAccounts, TargetAccounts;
};

// Runs the set-up; messages are the source's live messages (metadata), old
// by options. The lists of codes 12, 13, 15, 25 and 26 stay loaded in run.
// False when the user cancelled.
bool ArchiveMailSetup(TArchiveRun& run, TMessageList& messages, TMailSetup& setup);

// The folder a and the folder s (archive and source) are one folder: equal
// names (as shown), equal type, paired accounts and paired parents.
bool SameMailFolder(TArchiveRun& run, TMailFolder& a, TMailFolder& s);

}  // namespace qelm
