#pragma once
// The SQL scripts compiled into the program (the files of src/db/schema).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelm {

// The text of the resource file `name` (e.g. "NewDB.sql"), or nothing.
std::optional<std::string_view> FindResource(std::string_view name);

// Every resource name, sorted.
std::vector<std::string> ResourceNames();

}  // namespace qelm
