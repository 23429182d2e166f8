// The "password" command: sets, changes or removes the content password of
// a database.
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "env/params.h"
#include "cli/cli.h"
#include "crypto/content_cipher.h"
#include "db/database.h"

namespace qelm {

namespace {

// The position in this table is the cipher number. ParseAlgorithm returns it, the report shows
// kAlgorithmNames[number], and numbers from kAlgorithmCount up are refused.
const char* const kAlgorithmNames[] = {"Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
                                       "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
constexpr int kAlgorithmCount = static_cast<int>(std::size(kAlgorithmNames));

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "Rijndael_128", "craRijndael_128" (any case) or a number 0..7.
int ParseAlgorithm(const std::string& text) {
  // Names match in any case and with an optional "cra" prefix removed, so "CRATwofish_256" becomes
  // "twofish_256" and yields 6.
  std::string name = Lower(text);
  if (name.starts_with("cra")) name = name.substr(3);
  for (int i = 0; i < kAlgorithmCount; ++i)
    if (name == Lower(kAlgorithmNames[i])) return i;
  // One or two digits give a number: "7" yields 7. "12" passes this test but fails the range check
  // below, and so do "-1" and "x" fail; all of them end in the usage error.
  if (!text.empty() && text.size() <= 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
      std::isdigit(static_cast<unsigned char>(text.back()))) {
    int n = std::atoi(text.c_str());
    if (n < kAlgorithmCount) return n;
  }
  std::string names;
  for (int i = 0; i < kAlgorithmCount; ++i) names += (i ? ", " : "") + std::string(kAlgorithmNames[i]);
  throw EUsageError("\"" + text + "\" is not a cipher. Give one of " + names + ", or its number 0 to 7.");
}

// One line typed on the terminal without echo; false at the end of input.
bool ReadSecret(const char* prompt, std::string& secret) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  // Echo is turned off only when standard input is a terminal; otherwise tcgetattr fails and the
  // line is read as it comes. TCSAFLUSH also drops anything typed before the prompt.
  termios old{};
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  secret.clear();
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') secret += static_cast<char>(c);
  // The saved settings are restored whatever was read. The newline printed next replaces the echo
  // of the Enter key, which was hidden.
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fprintf(stderr, "\n");
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  // Returns false only at end of input with nothing read. An empty line returns true with an empty
  // secret, which callers check themselves.
  return c != EOF || !secret.empty();
}

// The new password: $QELM_DB_PASSWORD_NEW, or typed twice on the terminal.
std::string NewPassword() {
  // A non-empty QELM_DB_PASSWORD_NEW takes precedence over the terminal; an empty one counts as
  // unset.
  if (const char* env = std::getenv("QELM_DB_PASSWORD_NEW"); env && *env) return env;
  if (!isatty(STDIN_FILENO))
    throw EQELMError("The new password is needed: set QELM_DB_PASSWORD_NEW or run on a terminal.");
  std::string first, second;
  // An empty first entry cancels. An empty second entry after a non-empty first fails the
  // comparison below instead.
  if (!ReadSecret("New password: ", first) || first.empty()) throw ECancelled("No new password was typed.");
  if (!ReadSecret("New password again: ", second)) throw ECancelled("No new password was typed.");
  if (first != second) throw EQELMError("The two new passwords differ; nothing was changed.");
  return first;
}

int RunPassword(TCommandContext& context) {
  const bool remove = context.Has("remove");
  // Checked before the database is opened, so wrong options fail before any password is asked.
  if (remove && context.Has("algorithm"))
    throw EUsageError("--remove takes no --algorithm: a database without a password is not enciphered.");
  // -1 means that no --algorithm was given. A bad name throws here, also before any password is
  // asked.
  const int requested = context.Has("algorithm") ? ParseAlgorithm(context.Option("algorithm")) : -1;
  TDatabaseSpec spec = context.PrepareDatabase(context.Args[0]);

  TDatabase db;
  std::string name = spec.ConnectionString();
  // Asks for the current password (QELM_DB_PASSWORD or the terminal) when
  // the database has one.
  OpenForCommand(db, name, TOpenOptions{});
  // Whether a content password exists now decides what --remove does, which cipher is the default
  // and which action is reported.
  const bool hadPassword = !db.ReadPassword().empty();

  // Removing a password that is not there is reported as action "none" and exits OK without
  // touching the database.
  if (remove && !hadPassword) {
    context.Report["database"] = name;
    context.Report["action"] = "none";
    context.Report["message"] = "The database has no password.";
    return kExitOK;
  }
  std::string password;
  // Without --algorithm, a changed password keeps the stored cipher, masked to its low seven bits,
  // and a first password gets craRijndael_128.
  int algorithm = requested >= 0 ? requested : hadPassword ? (db.CryptoAlg() & 0x7F) : craRijndael_128;
  // A stored algorithm without a cipher would keep nothing secret.
  if (algorithm >= kAlgorithmCount) algorithm = craRijndael_128;
  // The new password is asked only after OpenForCommand has taken the current one. With --remove
  // it stays empty and is passed empty to ChangePassword.
  if (!remove) password = NewPassword();

  if (!db.ChangePassword(password, algorithm))
    throw ECancelled("The password change was cancelled; the database keeps its old password.");
  // A compression on a server leaves the database in its restored copy:
  // the name in force is the one to use from now on.
  context.Report["database"] = db.DatabaseName();
  context.Report["action"] = remove ? "removed" : hadPassword ? "changed" : "set";
  if (!remove) {
    context.Report["algorithm"] = kAlgorithmNames[algorithm];
    context.Report["algorithmNumber"] = algorithm;
  }
  if (db.DatabaseName() != name)
    context.Report["note"] = "From now on the database is " + db.DatabaseName() + ". The file " + name +
                             " stays on the server with the contents as they were before; remove it there once "
                             "nobody uses it.";
  // oldContentsRemoved is true only when the last compression returned Done; any other result adds
  // the warning with the database's own message.
  const bool compressed = db.LastCompressResult() == TCompressResult::Done;
  context.Report["oldContentsRemoved"] = compressed;
  if (!compressed)
    context.Report["warning"] = "Old versions of the rows, with the contents as they were stored before, remain in "
                                "the file until the database is compressed (a backup and restore by the server's "
                                "administrator). " +
                                db.LastCompressMessage();
  db.Close();
  return kExitOK;
}

}  // namespace

TCommandInfo PasswordCommand() {
  TCommandInfo info;
  info.Name = "password";
  info.ArgsUsage = "FILE";
  info.Summary = "Set, change or remove the content password of a database.";
  info.Description =
      "Re-enciphers the contents of the database FILE with a new password, or removes the "
      "password. The current password comes from QELM_DB_PASSWORD or is typed on the terminal; "
      "the new one comes from QELM_DB_PASSWORD_NEW or is typed twice on the terminal. "
      "Passwords are never taken from the command line. The database is compressed afterwards, "
      "so that no copy of the old contents stays in the file; the report says whether it was, and the "
      "name of the database in force afterwards (on a server, the compressed copy).";
  info.Options = {
      {"algorithm", "NAME", "the cipher: Rijndael_128 (default for a new password), Rijndael_256, DES_Single, "
                            "DES_Triple, Blowfish, Twofish_128, Twofish_256, Square, or its number 0-7; "
                            "default when changing: the current one"},
      {"remove", "", "remove the password (the contents are stored plain)"},
  };
  // Exactly one FILE argument, which RunPassword reads as Args[0].
  info.MinArgs = 1;
  info.MaxArgs = 1;
  info.Handler = RunPassword;
  return info;
}

}  // namespace qelm
