/*
 * Checks text that the user typed as a server name. NormalizeServerName trims it and drops a
 * leading "\\". IsServerName then splits off an optional "/port" and checks the host part with
 * IsHost and the port part with IsPort.
 */
#include "env/servername.h"

#include <cctype>

#include "base/textutil.h"

namespace qelm {

namespace {

// A bracketed host needs at least one character between the brackets, and only hex digits, ':' and
// '.' there. Any other host may use letters, digits, '.', '-' and '_', but may not start or end
// with '.' or '-'.
bool IsHost(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() <= 2 || host.back() != ']') return false;
    for (size_t i = 1; i + 1 < host.size(); ++i) {
      char c = host[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return true;
  }
  if (host.front() == '.' || host.front() == '-' || host.back() == '.' || host.back() == '-') return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool IsPort(const std::string& port) {
  // The limit of five digits keeps std::stoi from overflowing. "0" and "65536" fail the range
  // check, while "03051" passes as 3051.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string NormalizeServerName(const std::string& text) {
  std::string name = Trim(text);
  if (name.rfind("\\\\", 0) == 0) name.erase(0, 2);
  return name;
}

bool IsServerName(const std::string& text) {
  std::string name = NormalizeServerName(text);
  if (name.empty()) return false;
  // For "[...]" the search starts at ']'. Without a ']' it finds nothing, and IsHost then rejects
  // the name. "db.example.org/3051" splits into "db.example.org" and "3051"; "host/" leaves an
  // empty port, which fails.
  size_t slash = name.find('/', name.front() == '[' ? name.find(']') : 0);
  if (slash == std::string::npos) return IsHost(name);
  return IsHost(name.substr(0, slash)) && IsPort(name.substr(slash + 1));
}

}  // namespace qelm
