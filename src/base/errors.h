#pragma once
// The exception family of the program. Every failure the core reports is an
// EQELMError (or derived) carrying a message meant for the user.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qelm {

class EQELMError : public std::runtime_error {
 public:
  explicit EQELMError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the database client, carrying Firebird's own message text
// for display and the engine's error codes (the gds codes of its status
// vector, outermost first) for deciding what happened: the text depends on
// the engine's version and language, the codes do not.
class EDatabaseError : public EQELMError {
 public:
  explicit EDatabaseError(const std::string& message, std::vector<long> gdsCodes = {}, int osError = 0)
      : EQELMError(message), FGDSCodes(std::move(gdsCodes)), FOSError(osError) {}
  // The outermost code, 0 when the error did not come from the engine.
  long GDSCode() const { return FGDSCodes.empty() ? 0 : FGDSCodes.front(); }
  const std::vector<long>& GDSCodes() const { return FGDSCodes; }
  bool HasCode(long gdsCode) const {
    for (long c : FGDSCodes)
      if (c == gdsCode) return true;
    return false;
  }
  // The operating system's error number the engine reported (errno), or 0.
  int OSError() const { return FOSError; }

 private:
  std::vector<long> FGDSCodes;
  int FOSError;
};

// The user pressed Cancel (or a front answered a question with Cancel); the
// operation stopped, keeping what was already stored.
class ECancelled : public EQELMError {
 public:
  ECancelled() : EQELMError("Cancelled") {}
  explicit ECancelled(const std::string& message) : EQELMError(message) {}
};

}  // namespace qelm
