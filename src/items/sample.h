#pragma once
// Sample data for trying the archive and duplicate commands: users with
// access masks, categories, calendars, custom field definitions and tasks
// spread over the last three years, with series, reminders, participants,
// some tasks in the trash and a share of exact duplicates; note trees with
// nested notes, tabs whose formatted text links to other items, anchors,
// custom icons, and attachments on notes and tasks.
//
// Everything is written through the item model, so the rows are what the
// program itself would write. The same seed and reference day give the same
// items with the same identifiers (the identifier generator is reseeded).
#include <cstdint>

#include "base/datetime.h"

namespace qelm {

class TDatabase;

struct TSampleOptions {
  // Task rows to write (occurrences of a series count one each).
  int Items = 1000;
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
};

struct TSampleReport {
  int Users = 0;
  int Categories = 0;
  int Calendars = 0;
  int Fields = 0;
  int Tasks = 0;  // rows written, occurrences included
  int Series = 0;
  int Duplicates = 0;
  int Trashed = 0;
  int Reminders = 0;
  int Participants = 0;
  int NoteTrees = 0;
  int Notes = 0;  // notes written, those later put in the trash included
  int NoteTabs = 0;
  int Anchors = 0;
  int NoteIcons = 0;
  int Links = 0;        // link rows of every kind
  int Attachments = 0;  // on notes and tasks
};

// Fills an open database (signed in with full rights). Throws on database
// errors and EQELMError for options out of range; stops early, keeping what
// was stored, when the user cancels (ECancelled).
TSampleReport GenerateSample(TDatabase& db, const TSampleOptions& options);

}  // namespace qelm
