#pragma once
// The settings of the program: plain globals, read once from the settings
// file at start (LoadSettings) and written back once at the end
// (SaveSettings); windows and commands read and change the globals directly.
// Main thread only, except where a function says otherwise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/dateformat.h"
#include "base/datetime.h"

namespace qelm {

inline constexpr const char* kApplicationTitle = "QELM Archiver/DupRemover";
inline constexpr const char* kApplicationVersion = "12.0";
// How many entries of each remembered list the file keeps.
inline constexpr size_t kMaxRecentEntries = 10;
inline constexpr const char* kDefaultAnsiCodePage = "windows-1252";

// --- Section Options ---
// The language file (a file name; SelectLanguage stores the full path and
// the file keeps the name only).
extern std::string LanguageFile;
// 0: the source is a local file; 1: the source is on a server.
extern int DBType1;
// The source database (for a server: the path on the server) and the
// archive database.
extern std::string LocDBFile1;
extern std::string LocDBFile2;
// Password typed for the local source; kept in the file only when
// LocRememb1 is set.
extern std::string LocPass1;
extern std::string Server1;
// User name and password for the server; the password is kept in the file
// only when NetRememb1 is set.
extern std::string NetLogin1;
extern std::string NetPass1;
extern bool LocRememb1;
extern bool NetRememb1;
// Archive only tasks / to-dos whose completion is 100.
extern bool TasksCompleted;
extern bool ToDosCompleted;
// The review window deletes duplicates to the trash (else permanently).
extern bool DupeRemoveToTrash;
// The archive action: 0 delete permanently, 1 move to the trash, 2 copy to
// the archive file and remove.
extern int SelectedAction;
// The cut-off as a number of days before today.
extern int OlderDelta;
// The kinds to archive (key SyncItems): bits over the item types, bit 0
// contacts, 2 notes, 3 tasks, 4 to-dos, 7 mail messages. Default 152.
extern int ItemKinds;
// The kinds searched for duplicates (key DupeItems): 0x01 tasks, 0x02
// to-dos, 0x04 notes, 0x08 contacts, 0x10 mail, 0x20 password entries, 0x40
// items in the trash. Default 31.
extern int DupeKinds;
// The 8-bit code page of the database connection (an ICU name). Applied
// with SetAnsiCodePage at load; a name that is not a single-byte code page
// falls back to kDefaultAnsiCodePage.
extern std::string AnsiCodePageName;

// Usage statistics: posted only when the user turned them on (UsageStats)
// and an HTTPS address to post to is configured (UsageStatsURL, no built-in
// default). UsageStatsID is a random number that stands for this user's
// installation, made when first needed; 0 until then.
extern bool UsageStats;
extern std::string UsageStatsURL;
extern uint32_t UsageStatsID;

// --- Section Tasks (read only: never written) ---
// Working days for the working-days repeat rule: bit 0 Monday .. bit 6
// Sunday. Default 31 (Monday to Friday).
extern int WorkDays;

// --- Remembered lists, most recent first (sections Servers, Files, Logins,
// ArchFiles). A Logins entry is a user name, optionally "|" and the
// remembered password; "||" and a password is a remembered local database
// password. Unlimited in memory; the file keeps the first 10.
extern std::vector<std::string> Servers;
extern std::vector<std::string> Files;
extern std::vector<std::string> Logins;
extern std::vector<std::string> ArchFiles;

// --- Not in the file ---
// The cut-off date of the archive run: today at midnight minus OlderDelta
// days, set at load.
extern TDateTime OlderDate;
// The server sign-in of the session (from NetLogin1/NetPass1 or the login
// prompt), taken by the database layer's sign-in step.
extern std::string ServerLogin;
extern std::string ServerPassword;
// The password typed for a local source before opening it.
extern std::string LocalPassword;

// Every global above back to its default and the lists emptied.
void ResetSettings();

// The settings folder: $QELM_CONFIG_DIR when set, else the XDG configuration
// folder ($XDG_CONFIG_HOME, or ~/.config) + "/QELM Archiver".
std::string SettingsFolder();
// SettingsFolder() + "/QELM Archiver.ini".
std::string SettingsFileName();

// Loads the settings from SettingsFileName(), creating the folder when
// missing. Never fails: a missing, unreadable or malformed file, and every
// key that does not read, gives the default. Also seeds RandomInt and sets
// the date formats from the locale.
void LoadSettings();
void LoadSettingsFrom(const std::string& fileName);
// Writes the settings into the file read at load (keys and sections of
// other programs stay), atomically. False when the file could not be
// written (the old file then stays as it was).
[[nodiscard]] bool SaveSettings();
[[nodiscard]] bool SaveSettingsTo(const std::string& fileName);

// Puts text at the top of list, removing every entry equal to it without
// regard to letter case. Nothing happens when text is empty.
void AddToRecentList(std::vector<std::string>& list, const std::string& text);

// The characters of text from position (1-based) up to the next separator
// or the end; position moves past that separator (to size + 1 at the end).
// "user|pw": position 1 gives "user" and then "pw".
std::string ExtractField(const std::string& text, size_t& position, char separator);

// The remembered-string encryption of the settings file: the text in the
// connection code page, RC4, written as upper-case hexadecimal. Every stored
// value has a key of its own, derived from the machine key and the place it
// is stored at (its section, key and position in a list): one value known to
// someone who reads the file (a login) reveals nothing of the others. An
// empty text stays empty.
struct TRememberedSlot {
  std::string Section;
  std::string Key;
  int Index = 0;  // the position in a remembered list (1-based), else 0
};
std::string EncryptRemembered(const std::string& text, const TRememberedSlot& slot);
// The reverse; hexadecimal of either case. A value that does not decrypt
// (not hexadecimal, odd length, or decrypting to control characters, as a
// value from another machine or another slot mostly does) gives an empty
// text.
std::string DecryptRemembered(const std::string& text, const TRememberedSlot& slot);
// The RC4 key of a slot: HMAC-SHA-256 of the slot under machineKey, 16
// bytes.
std::string RememberedValueKey(const TRememberedSlot& slot, const std::string& machineKey);
// The same with an explicit RC4 key.
std::string EncryptRemembered(const std::string& text, const std::string& key);
std::string DecryptRemembered(const std::string& text, const std::string& key);
// MD5 of /etc/machine-id (else /var/lib/dbus/machine-id, else the host
// name): 16 bytes, computed once, never stored. Thread-safe.
const std::string& MachineKey();
// The settings file records the form of its remembered values under this
// key of section Options; values of a file without it were written with
// one key for all and are read as empty.
inline constexpr const char* kRememberedFormatKey = "RememberedFormat";
inline constexpr int kRememberedFormat = 2;

// The folder of the running program (where the language folder lives).
std::string ProgramFolder();

// A folder of the program's own files ("languages", "help"): beside the
// program (the build tree, or a copy unpacked in one folder), else
// share/qelmarch/NAME of the prefix the program is installed under
// (PREFIX/bin/qelmarch finds PREFIX/share/qelmarch/NAME). The folder beside
// the program when neither exists.
std::string ProgramDataFolder(const std::string& name);

// A random number 0 <= n < range from the general-purpose generator that
// LoadSettings seeds from the clock (not for identifiers or keys).
int RandomInt(int range);

}  // namespace qelm
