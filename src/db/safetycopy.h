#pragma once
// The copy of a database file made before its schema is upgraded, so that
// an upgrade that goes wrong can be undone by hand.
#include <string>

#include "base/datetime.h"

namespace qelm {

// fileName with its extension replaced by ".backup_convert_", the time as
// yyyymmdd_hhnn, ".qelm" and ".bak".
std::string SafetyCopyName(const std::string& fileName, TDateTime time);

// Copies source to target in pieces of a megabyte, reporting the megabytes
// done through StatusProgress and polling StatusCancelled after each piece.
// The copy is written under a temporary name and takes target's name only
// when complete, so no half copy is ever left under that name. Returns false
// when Cancel was pressed (nothing is left behind); throws EQELMError when
// the copy fails (nothing is left behind either). An existing target is
// replaced.
bool CopyFileWithProgress(const std::string& source, const std::string& target);

}  // namespace qelm
