#pragma once
// Sample data for trying the archive and duplicate commands: users with
// access masks, categories, calendars, custom field definitions and tasks
// spread over the last three years, with series, reminders, participants,
// some tasks in the trash and a share of exact duplicates; to-dos in lists
// with trees and assignees, contacts of every field kind in nested groups,
// password entries in groups, each kind with some old items, some in the
// trash and a share of exact duplicates; note trees with nested notes, tabs
// whose formatted text links to other items, anchors, custom icons, and
// attachments on notes and tasks; mail accounts with folders, identities,
// SMTP servers, rules and messages (sample/sample_mail.h).
//
// Everything is written through the item model, so the rows are what the
// program itself would write. The same seed and reference day give the same
// items with the same identifiers (the identifier generator is reseeded).
#include <cstdint>

#include "base/datetime.h"

namespace qelm {

class TDatabase;

struct TSampleOptions {
  // Items to write over all kinds; tasks (occurrences of a series count one
  // each) get what the other kinds (their shares, the notes) leave.
  int Items = 1000;
  double ToDoShare = 0.15;
  double ContactShare = 0.15;
  double PasswordShare = 0.05;
  uint64_t Seed = 1;
  // The last day of the three years; 0 for today.
  TDateTime Today = 0;
  // Shares of the tasks (0..1).
  double SeriesShare = 0.04;
  double DuplicateShare = 0.05;
  double TrashShare = 0.03;
  double ReminderShare = 0.3;
  double ParticipantShare = 0.1;
  // Notes to write; -1 for a fifth of Items.
  int Notes = -1;
  // Messages to write (corpus mail first, then generated); -1 for a fifth
  // of Items.
  int Messages = -1;
};

// Items of one further kind: written (duplicates and trashed included),
// their containers (to-do lists, groups), duplicates, in the trash.
struct TSampleKindReport {
  int Items = 0;
  int Groups = 0;
  int Duplicates = 0;
  int Trashed = 0;
};

struct TSampleReport {
  int Users = 0;
  int Categories = 0;
  int Calendars = 0;
  int Fields = 0;
  int Tasks = 0;      // rows written, occurrences included
  int DateTasks = 0;  // the yearly tasks the contacts' date fields made
  int Series = 0;
  int Duplicates = 0;
  int Trashed = 0;
  int Reminders = 0;
  int Participants = 0;
  TSampleKindReport ToDos, Contacts, Passwords;
  int NoteTrees = 0;
  int Notes = 0;  // notes written, those later put in the trash included
  int NoteTabs = 0;
  int Anchors = 0;
  int NoteIcons = 0;
  int Links = 0;        // link rows of every kind
  int Attachments = 0;  // on notes and tasks
  int MailAccounts = 0;  // the global account included
  int MailFolders = 0;
  int MailIdentities = 0;
  int MailRules = 0;
  int ReceivedRecords = 0;
  int Messages = 0;  // stored messages, duplicates included
  int MailDuplicates = 0;
  int MailAttachments = 0;
};

// Fills an open database (signed in with full rights). Throws on database
// errors and EQELMError for options out of range; stops early, keeping what
// was stored, when the user cancels (ECancelled).
TSampleReport GenerateSample(TDatabase& db, const TSampleOptions& options);

}  // namespace qelm
