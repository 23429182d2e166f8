#pragma once
// The mail of the sample data: the global folders (account 1), a POP
// account, an IMAP account whose folders follow the server, an account
// that uses the global folders and has a folder of its own, identities (one
// without an account), SMTP servers (one with an OAuth login), rules with
// action texts, received records, and messages: real mail from the test
// corpora that Debian ships (the Python standard library's email test data
// and the test data of a Go MIME library) where they are installed, and
// generated mail with old and recent dates, attachments, inline pictures
// and replies; some messages are stored twice.
#include <random>
#include <string>
#include <vector>

#include "sample/sample.h"

namespace qelm {

// The folders of the MIME corpora looked in, and the message files found
// there (sorted, so the sample is the same on every machine that has them).
std::vector<std::string> MailCorpusFolders();
std::vector<std::string> MailCorpusFiles();

// Writes the mail into db and counts it into report. Throws on database
// errors; stops with ECancelled, keeping what was stored, when the user
// cancels.
void AddSampleMail(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random, TSampleReport& report);

}  // namespace qelm
