#pragma once
// The configuration root of the database engine: a folder with the engine's
// configuration files that the FIREBIRD environment variable names before
// the client library starts. The program builds its own, with the engine in
// the shared mode ("ServerMode = Classic"), so that two of its processes (the
// window and a command, or two commands) can work on one local file at the
// same time; the engine's locks keep them consistent. The loopback server of
// the tests builds its root the same way (tools/qelm_engine_root.cpp).
#include <string>
#include <vector>

namespace qelm {

// The settings the program's own root adds to the system's configuration.
const std::vector<std::string>& ProgramEngineSettings();

// Builds a root in the folder dir (made when missing): the system's
// firebird.conf with each of settings ("Key = Value") in place of the
// system's line for that key, its plugins.conf, an empty databases.conf, the
// character set module and its configuration (copied: linked, the module
// finds its own folder in the system's root), and links to the messages and
// the plugins. Throws EQELMError when the system's engine files are not
// found or a file cannot be written.
void MakeEngineRoot(const std::string& dir, const std::vector<std::string>& settings);

// The folder of the system's engine files (firebird.conf, plugins,
// firebird.msg, intl); empty when not found.
std::string SystemEngineRoot();

// Points the engine at the program's own root, built once per user (and per
// system configuration) in a private folder of the user's cache
// ($XDG_CACHE_HOME/qelmarch, or ~/.cache/qelmarch): sets FIREBIRD. Must run
// before the client library is first used. A FIREBIRD set already is left
// as it is (the user chose a configuration). Returns the root in use, or
// empty when none could be built: the engine then runs with the system's
// configuration, and a second process on the same file is refused.
std::string UseProgramEngineRoot();

}  // namespace qelm
