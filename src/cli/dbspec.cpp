/*
 * Turns a database argument into a TDatabaseSpec, which is either a local path or a server host
 * with an optional port and a path, and turns a spec back into the connection string that the
 * database layer reads. PrepareDatabase checks the spec against the --user option and takes the
 * server password from QELM_PASSWORD. Option reads any other option, falling back to a default.
 */
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "env/params.h"
#include "cli/cli.h"

namespace qelm {

namespace {

bool IsHostName(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed name with at least one character inside is accepted as it stands, and "[]" is not.
  // Otherwise only letters, digits, '.', '-' and '_' may appear.
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';  // an IPv6 address
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

std::string TDatabaseSpec::ConnectionString() const {
  if (!OnServer) {
    // The database layer reads "name:rest" as a server and a path unless the
    // name starts with "/": a local file with a colon goes there absolute.
    if (Path.find(':') == std::string::npos || Path.front() == '/') return Path;
    // For example, "data:1.qelm" becomes an absolute path in the current directory, so its colon
    // is no longer read as a server separator.
    return std::filesystem::absolute(Path).lexically_normal().string();
  }
  // Host "srv", Port 3050 and Path "/data/a.qelm" give "srv/3050:/data/a.qelm"; a port of 0 leaves
  // the "/port" part out.
  return Host + (Port ? "/" + std::to_string(Port) : std::string()) + ":" + Path;
}

TDatabaseSpec ParseDatabaseSpec(const std::string& text) {
  if (text.empty()) throw EUsageError("A database name is empty.");
  TDatabaseSpec spec;
  // A path that starts like a path is local whatever follows ("./a:b.qelm").
  bool looksLocal = text[0] == '/' || text[0] == '.' || text[0] == '~';
  size_t colon = looksLocal ? std::string::npos : text.find(':');
  // For a bracketed host the colon is searched after ']'. Without a ']', no colon is found and the
  // text is a local path.
  if (text.front() == '[') colon = text.find(':', text.find(']'));
  if (colon == std::string::npos) {
    spec.Path = text;
    return spec;
  }
  std::string server = text.substr(0, colon);
  std::string host = server;
  size_t slash = server.find('/');
  if (slash != std::string::npos) {
    host = server.substr(0, slash);
    std::string port = server.substr(slash + 1);
    char* end = nullptr;
    long value = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
    // The port must be 1 to 65535 with nothing after the digits. "srv/0:x" and "srv/80a:x" are
    // usage errors, and the port is checked before the host is.
    if (port.empty() || *end != '\0' || value < 1 || value > 65535)
      throw EUsageError("\"" + port + "\" is not a port number (in \"" + text + "\").");
    spec.Port = static_cast<int>(value);
  }
  if (!IsHostName(host)) {
    // "name:with-colon" without a valid host is a local file after all.
    if (slash == std::string::npos) {
      spec.Path = text;
      return spec;
    }
    throw EUsageError("\"" + host + "\" is not a server name (in \"" + text + "\").");
  }
  spec.OnServer = true;
  spec.Host = host;
  spec.Path = text.substr(colon + 1);
  if (spec.Path.empty()) throw EUsageError("The path on the server is missing in \"" + text + "\".");
  return spec;
}

TDatabaseSpec TCommandContext::PrepareDatabase(const std::string& argument) const {
  TDatabaseSpec spec = ParseDatabaseSpec(argument);
  if (!spec.OnServer) {
    if (!User.empty())
      throw EUsageError("--user applies to server databases only; a local file is always opened as its owner.");
    return spec;
  }
  if (User.empty()) throw EUsageError("The server database \"" + argument + "\" needs --user NAME.");
  ServerLogin = User;
  const char* password = std::getenv("QELM_PASSWORD");
  ServerPassword = password ? password : "";
  return spec;
}

std::string TCommandContext::Option(const std::string& option, const std::string& def) const {
  auto it = Options.find(option);
  return it == Options.end() ? def : it->second;
}

}  // namespace qelm
