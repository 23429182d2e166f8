#pragma once
// The exception family of the program. Every failure the core reports is an
// EQELMError (or derived) carrying a message meant for the user.
#include <stdexcept>
#include <string>

namespace qelm {

class EQELMError : public std::runtime_error {
 public:
  explicit EQELMError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the database client, carrying Firebird's own message text.
class EDatabaseError : public EQELMError {
 public:
  explicit EDatabaseError(const std::string& message, int sqlCode = 0, long gdsCode = 0)
      : EQELMError(message), FSQLCode(sqlCode), FGDSCode(gdsCode) {}
  int SQLCode() const { return FSQLCode; }
  long GDSCode() const { return FGDSCode; }

 private:
  int FSQLCode;
  long FGDSCode;
};

// The user pressed Cancel (or a front answered a question with Cancel); the
// operation stopped, keeping what was already stored.
class ECancelled : public EQELMError {
 public:
  ECancelled() : EQELMError("Cancelled") {}
  explicit ECancelled(const std::string& message) : EQELMError(message) {}
};

}  // namespace qelm
