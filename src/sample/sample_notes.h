#pragma once
// The notes of the sample data: a few note trees with nested notes, tabs
// with plain text and formatted text whose links point at other notes,
// tabs, anchors and tasks (and now and then at another database or the
// web), anchors, custom icons, and attachments on notes and on some of the
// given tasks (a few large ones, some inline pictures named after a tab).
// Some notes end in the trash.
#include <cstdint>
#include <random>
#include <vector>

#include "sample/sample.h"

namespace qelm {

// Writes the notes into db and counts them into report. tasks are stored
// live tasks that links and attachments may go to. Throws on database
// errors; stops with ECancelled, keeping what was stored, when the user
// cancels.
void AddSampleNotes(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random,
                    const std::vector<int64_t>& tasks, TSampleReport& report);

}  // namespace qelm
