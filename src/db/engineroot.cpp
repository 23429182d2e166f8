#include "db/engineroot.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/errors.h"
#include "base/privatedir.h"

extern "C" void* fb_get_master_interface();

namespace qelm {
namespace fs = std::filesystem;

namespace {

// Bumped when the root's layout changes, so that every process builds the
// new one.
constexpr int kRootFormat = 1;
constexpr const char* kCompleteMark = ".complete";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EQELMError("The engine's configuration file " + file.string() + " cannot be read.");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw EQELMError("The engine's configuration file " + file.string() + " cannot be written.");
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The key of a "Key = Value" line, in lower case; empty for comments.
std::string KeyOf(const std::string& line) {
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos || line[b] == '#') return std::string();
  size_t e = line.find_first_of(" \t=", b);
  return Lower(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
}

// conf with every line of a key that settings give dropped, and settings
// appended.
std::string WithSettings(const std::string& conf, const std::vector<std::string>& settings) {
  std::string out;
  std::istringstream lines(conf);
  for (std::string line; std::getline(lines, line);) {
    std::string key = KeyOf(line);
    bool replaced = false;
    for (const auto& s : settings) replaced = replaced || (!key.empty() && KeyOf(s) == key);
    if (!replaced) out += line + "\n";
  }
  out += "\n# Set by qelmarch\n";
  for (const auto& s : settings) out += s + "\n";
  return out;
}

bool IsEngineRoot(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(dir / "firebird.conf", ec) && fs::exists(dir / "plugins", ec) &&
         fs::exists(dir / "intl" / "libfbintl.so", ec);
}

std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute())
    return std::string(cache) + "/qelmarch";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/qelmarch";
  return "/tmp/qelmarch-" + std::to_string(geteuid());
}

// Makes the missing folders of path, each private; true when path then is
// this user's alone.
bool EnsurePrivatePath(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path.parent_path(), ec)) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
  }
  return EnsurePrivateFolder(path.string());
}

}  // namespace

const std::vector<std::string>& ProgramEngineSettings() {
  static const std::vector<std::string> settings = {"ServerMode = Classic"};
  return settings;
}

std::string SystemEngineRoot() {
  std::vector<fs::path> candidates;
  // Beside the client library, as the system's packages lay it out
  // (/usr/lib/<arch>/libfbclient.so.2 and /usr/lib/<arch>/firebird/3.0).
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&fb_get_master_interface), &info) != 0 && info.dli_fname)
    candidates.push_back(fs::path(info.dli_fname).parent_path() / "firebird" / "3.0");
  std::error_code ec;
  fs::path conf = fs::canonical("/etc/firebird/3.0/firebird.conf", ec);
  if (!ec) candidates.push_back(conf.parent_path());
  candidates.push_back("/usr/lib/x86_64-linux-gnu/firebird/3.0");
  candidates.push_back("/opt/firebird");
  for (const auto& c : candidates)
    if (IsEngineRoot(c)) return c.string();
  return std::string();
}

void MakeEngineRoot(const std::string& dir, const std::vector<std::string>& settings) {
  const std::string system = SystemEngineRoot();
  if (system.empty()) throw EQELMError("The database engine's files (firebird.conf, plugins) were not found.");
  const fs::path root(dir), sys(system);
  std::error_code ec;
  fs::create_directories(root / "intl", ec);
  if (ec) throw EQELMError("The folder " + dir + " cannot be made: " + ec.message());
  WriteText(root / "firebird.conf", WithSettings(ReadText(sys / "firebird.conf"), settings));
  WriteText(root / "plugins.conf", ReadText(sys / "plugins.conf"));
  WriteText(root / "databases.conf", "");
  if (fs::exists(sys / "intl" / "fbintl.conf", ec))
    WriteText(root / "intl" / "fbintl.conf", ReadText(sys / "intl" / "fbintl.conf"));
  fs::copy_file(sys / "intl" / "libfbintl.so", root / "intl" / "libfbintl.so", fs::copy_options::overwrite_existing,
                ec);
  if (ec) throw EQELMError("The engine's character sets cannot be copied into " + dir + ": " + ec.message());
  for (const char* name : {"firebird.msg", "plugins"}) {
    fs::remove(root / name, ec);
    fs::create_symlink(fs::canonical(sys / name), root / name, ec);
    if (ec) throw EQELMError("The link " + (root / name).string() + " cannot be made: " + ec.message());
  }
}

std::string UseProgramEngineRoot() {
  if (const char* chosen = std::getenv("FIREBIRD"); chosen && *chosen) return chosen;
  const std::string system = SystemEngineRoot();
  if (system.empty()) return std::string();
  try {
    // One root per system configuration and layout: a changed system
    // configuration gets a root of its own.
    std::string inputs = std::to_string(kRootFormat) + "\n" + system + "\n" +
                         ReadText(fs::path(system) / "firebird.conf") + ReadText(fs::path(system) / "plugins.conf");
    for (const auto& s : ProgramEngineSettings()) inputs += s + "\n";
    std::error_code ec;
    inputs += std::to_string(fs::file_size(fs::path(system) / "intl" / "libfbintl.so", ec));
    std::ostringstream name;
    name << "firebird-" << std::hex << std::hash<std::string>()(inputs);

    fs::path base = CacheFolder();
    // The root says which modules the engine loads: it must be this
    // user's alone, else a private one is made for this process.
    fs::path root = base / name.str();
    if (!EnsurePrivatePath(base)) {
      std::string own = MakePrivateTempFolder((fs::temp_directory_path() / "qelmarch-firebird-root-").string());
      if (own.empty()) return std::string();
      MakeEngineRoot(own, ProgramEngineSettings());
      setenv("FIREBIRD", own.c_str(), 1);
      return own;
    }
    if (FolderState(root.string()) != TFolderState::Private || !fs::exists(root / kCompleteMark, ec)) {
      // Built under a private name and renamed into place complete, so
      // that a process starting at the same time sees no half root.
      std::string making = MakePrivateTempFolder((base / ".making-").string());
      if (making.empty()) return std::string();
      try {
        MakeEngineRoot(making, ProgramEngineSettings());
        WriteText(fs::path(making) / kCompleteMark, "");
      } catch (...) {
        fs::remove_all(making, ec);
        throw;
      }
      // Another process may have put its own there first: that one serves
      // (a root in use is never removed).
      fs::rename(making, root, ec);
      if (ec) fs::remove_all(making, ec);
      if (FolderState(root.string()) != TFolderState::Private || !fs::exists(root / kCompleteMark, ec))
        return std::string();
    }
    setenv("FIREBIRD", root.c_str(), 1);
    return root.string();
  } catch (const EQELMError&) {
    return std::string();
  }
}

}  // namespace qelm
