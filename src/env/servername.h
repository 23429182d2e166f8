#pragma once
// Names of database servers as the user types them. A server is named by
// its host: a host name, an IPv4 address or an IPv6 address in brackets,
// optionally followed by "/" and a port ("db.example.org/3051"). Paths
// ("\\host\share", "host/") are no server names.
#include <string>

namespace qelm {

// text without surrounding blanks and without the two backslashes a
// Windows computer name starts with ("\\host" gives "host").
std::string NormalizeServerName(const std::string& text);

// Whether NormalizeServerName(text) names a server as above.
bool IsServerName(const std::string& text);

}  // namespace qelm
