#pragma once
// A seam through which a test makes the Nth database operation fail, to
// prove that an interrupted run loses nothing. Counted operations are
// statement executions, transaction commits, statement preparations, the
// reading of a prepared statement's description and the start of a service
// (backup, restore, validation);
// the failing one throws EDatabaseError before it reaches the server. One
// fault per arming. Process-wide, safe from any thread.
#include <string>
#include <vector>

namespace qelm {

enum TFaultKind : unsigned {
  fkPrepare = 1,
  fkExecute = 2,
  fkCommit = 4,
  fkMetadata = 8,
  fkService = 16,
  fkAll = 31
};

class TFaultInjection {
 public:
  // From now on count the operations of the given kinds; the nth (1-based)
  // throws EDatabaseError(message, gdsCodes), or with foreign set a
  // std::runtime_error(message): an exception that is none of ours, as the
  // standard library throws. n = 0 disarms.
  static void FailAt(int n, unsigned kinds = fkExecute | fkCommit,
                     const std::string& message = "Injected fault (test)", std::vector<long> gdsCodes = {},
                     bool foreign = false);
  static void Disarm() { FailAt(0); }
  // Operations of the armed kinds counted since the last FailAt (also after
  // the fault fired, so a test can tell when a run no longer reaches n).
  static int Count();
  static bool Fired();

  // Called by the statement layer at each operation of kind.
  static void Point(TFaultKind kind);

  // A process started with QELM_FAULT_EXIT_AT=n in its environment ends
  // itself (_exit with kExitCode, no clean-up, as if killed) just before
  // its nth operation of any kind, counted from the start of the process:
  // a test runs a child program that way to prove that an interruption at
  // any point loses nothing. With QELM_FAULT_COUNT_FILE=path a process that
  // ends normally writes the number of its operations there, so the test
  // knows how far to go. Both are off unless set.
  static constexpr int kExitCode = 86;
};

}  // namespace qelm
