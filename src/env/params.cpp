#include "env/params.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include "base/inifile.h"
#include "base/textutil.h"
#include "base/ansi.h"
#include "base/errors.h"

namespace qelm {

std::string LanguageFile;
int DBType1 = 0;
std::string LocDBFile1;
std::string LocDBFile2;
std::string LocPass1;
std::string Server1;
std::string NetLogin1;
std::string NetPass1;
bool LocRememb1 = false;
bool NetRememb1 = false;
bool TasksCompleted = false;
bool ToDosCompleted = true;
bool DupeRemoveToTrash = true;
int SelectedAction = 0;
int OlderDelta = 28;
int ItemKinds = 152;
int DupeKinds = 31;
std::string AnsiCodePageName = kDefaultAnsiCodePage;
bool UsageStats = false;
std::string UsageStatsURL;
uint32_t UsageStatsID = 0;
int WorkDays = 31;
std::vector<std::string> Servers;
std::vector<std::string> Files;
std::vector<std::string> Logins;
std::vector<std::string> ArchFiles;
TDateTime OlderDate = 0;
std::string ServerLogin;
std::string ServerPassword;
std::string LocalPassword;

namespace {

constexpr const char* kOptions = "Options";
// A settings file is a few kilobytes; anything far larger is not ours and is
// not worth reading into memory.
constexpr size_t kMaxSettingsFileSize = 1 << 20;

// The file as read at load; saving writes into it so that keys this program
// does not know survive.
TIniFile gSettingsIni;
std::mt19937 gRandom{12345u};

void ReadList(const TIniFile& ini, const char* section, std::vector<std::string>& list) {
  list.clear();
  for (int i = 1;; ++i) {
    std::string value = ini.ReadString(section, std::to_string(i), "");
    if (value.empty()) break;
    list.push_back(value);
  }
}

// Writes at most the first kMaxRecentEntries entries. Empty entries are
// skipped so the keys stay "1", "2", ... without a gap: a reader stops at
// the first empty key, and everything after a gap would be lost.
void WriteList(TIniFile& ini, const char* section, const std::vector<std::string>& list, bool encrypt) {
  ini.EraseSection(section);
  size_t written = 0;
  for (const auto& entry : list) {
    if (written == kMaxRecentEntries) break;
    std::string value = encrypt ? EncryptRemembered(entry, TRememberedSlot{section, std::to_string(written + 1),
                                                                            static_cast<int>(written + 1)})
                                : entry;
    if (value.empty()) continue;
    ini.WriteString(section, std::to_string(++written), value);
  }
}

void ApplyCodePage() {
  try {
    SetAnsiCodePage(AnsiCodePageName);
  } catch (const EQELMError&) {
    AnsiCodePageName = kDefaultAnsiCodePage;
    SetAnsiCodePage(AnsiCodePageName);
  }
}

}  // namespace

void ResetSettings() {
  LanguageFile.clear();
  DBType1 = 0;
  LocDBFile1.clear();
  LocDBFile2.clear();
  LocPass1.clear();
  Server1.clear();
  NetLogin1.clear();
  NetPass1.clear();
  LocRememb1 = false;
  NetRememb1 = false;
  TasksCompleted = false;
  ToDosCompleted = true;
  DupeRemoveToTrash = true;
  SelectedAction = 0;
  OlderDelta = 28;
  ItemKinds = 152;
  DupeKinds = 31;
  AnsiCodePageName = kDefaultAnsiCodePage;
  UsageStats = false;
  UsageStatsURL.clear();
  UsageStatsID = 0;
  WorkDays = 31;
  Servers.clear();
  Files.clear();
  Logins.clear();
  ArchFiles.clear();
  OlderDate = Today() - OlderDelta;
  ServerLogin.clear();
  ServerPassword.clear();
  LocalPassword.clear();
  gSettingsIni = TIniFile();
}

std::string SettingsFolder() {
  namespace fs = std::filesystem;
  if (const char* dir = std::getenv("QELM_CONFIG_DIR"); dir && *dir) return dir;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".config";
  else
    base = fs::temp_directory_path();
  // The folder is named after the part of the title before its "/".
  return (base / "QELM Archiver").string();
}

std::string SettingsFileName() { return SettingsFolder() + "/QELM Archiver.ini"; }

void LoadSettings() {
  std::error_code ec;
  bool created = std::filesystem::create_directories(SettingsFolder(), ec);
  // The file holds remembered passwords; keep a folder we make to its owner
  // (a folder that exists, perhaps named by QELM_CONFIG_DIR, is the user's
  // and keeps its rights; the file itself is private). A folder that cannot
  // be made only means the settings are not kept.
  if (!ec && created) std::filesystem::permissions(SettingsFolder(), std::filesystem::perms::owner_all, ec);
  LoadSettingsFrom(SettingsFileName());
}

void LoadSettingsFrom(const std::string& fileName) {
  gRandom.seed(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<unsigned>(getpid()));
  InitDateFormats();
  ResetSettings();

  TIniFile& ini = gSettingsIni;
  ini.LoadFromFile(fileName, kMaxSettingsFileSize);

  // The code page first: the remembered values below are decrypted in it.
  AnsiCodePageName = ini.ReadString(kOptions, "AnsiCodePage", kDefaultAnsiCodePage);
  ApplyCodePage();

  LanguageFile = ini.ReadString(kOptions, "LanguageFile", "");
  DBType1 = ini.ReadInteger(kOptions, "DBType1", 0);
  LocDBFile1 = ini.ReadString(kOptions, "LocDBFile1", "");
  LocDBFile2 = ini.ReadString(kOptions, "LocDBFile2", "");
  // Values of an older file were all enciphered with one key stream; they
  // are not read (the user types them once more).
  const bool ownKeys = ini.ReadInteger(kOptions, kRememberedFormatKey, 0) == kRememberedFormat;
  auto remembered = [&](const char* section, const std::string& key, int index) {
    return ownKeys ? DecryptRemembered(ini.ReadString(section, key, ""), TRememberedSlot{section, key, index})
                   : std::string();
  };
  LocPass1 = remembered(kOptions, "LocPass1", 0);
  Server1 = ini.ReadString(kOptions, "Server1", "");
  NetLogin1 = remembered(kOptions, "NetLogin1", 0);
  NetPass1 = remembered(kOptions, "NetPass1", 0);
  LocRememb1 = ini.ReadBool(kOptions, "LocRememb1", false);
  NetRememb1 = ini.ReadBool(kOptions, "NetRememb1", false);
  TasksCompleted = ini.ReadBool(kOptions, "TasksCompleted", false);
  ToDosCompleted = ini.ReadBool(kOptions, "ToDosCompleted", true);
  DupeRemoveToTrash = ini.ReadBool(kOptions, "DupeRemoveToTrash", true);
  SelectedAction = ini.ReadInteger(kOptions, "SelectedAction", 0);
  OlderDelta = ini.ReadInteger(kOptions, "OlderDelta", 28);
  // A cut-off more than a century away is no cut-off a user chose.
  if (OlderDelta < -36500 || OlderDelta > 36500) OlderDelta = 28;
  OlderDate = Today() - OlderDelta;

  UsageStats = ini.ReadBool(kOptions, "UsageStats", false);
  UsageStatsURL = ini.ReadString(kOptions, "UsageStatsURL", "");
  UsageStatsID = static_cast<uint32_t>(ini.ReadInteger(kOptions, "UsageStatsID", 0));

  WorkDays = ini.ReadInteger("Tasks", "WorkDays", 31);

  ReadList(ini, "Servers", Servers);
  ReadList(ini, "Files", Files);
  ReadList(ini, "Logins", Logins);
  ReadList(ini, "ArchFiles", ArchFiles);
  // An entry that does not decrypt is dropped rather than kept empty: an
  // empty entry would end the list when it is read again.
  std::vector<std::string> logins;
  for (size_t i = 0; i < Logins.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (std::string plain = remembered("Logins", std::to_string(index), index); !plain.empty())
      logins.push_back(plain);
  }
  Logins = std::move(logins);

  ItemKinds = ini.ReadInteger(kOptions, "SyncItems", 152);
  DupeKinds = ini.ReadInteger(kOptions, "DupeItems", 31);
}

bool SaveSettings() {
  std::error_code ec;
  std::filesystem::create_directories(SettingsFolder(), ec);
  return SaveSettingsTo(SettingsFileName());
}

bool SaveSettingsTo(const std::string& fileName) {
  TIniFile& ini = gSettingsIni;
  ini.WriteString(kOptions, "LanguageFile", std::filesystem::path(LanguageFile).filename().string());
  ini.WriteInteger(kOptions, "DBType1", DBType1);
  ini.WriteInteger(kOptions, "SelectedAction", SelectedAction);
  ini.WriteInteger(kOptions, "OlderDelta", OlderDelta);
  ini.WriteString(kOptions, "LocDBFile1", LocDBFile1);
  ini.WriteString(kOptions, "LocDBFile2", LocDBFile2);
  if (!LocRememb1) LocPass1.clear();
  ini.WriteInteger(kOptions, kRememberedFormatKey, kRememberedFormat);
  ini.WriteString(kOptions, "LocPass1", EncryptRemembered(LocPass1, TRememberedSlot{kOptions, "LocPass1", 0}));
  ini.WriteString(kOptions, "Server1", Server1);
  ini.WriteString(kOptions, "NetLogin1", EncryptRemembered(NetLogin1, TRememberedSlot{kOptions, "NetLogin1", 0}));
  if (!NetRememb1) NetPass1.clear();
  ini.WriteString(kOptions, "NetPass1", EncryptRemembered(NetPass1, TRememberedSlot{kOptions, "NetPass1", 0}));
  ini.WriteBool(kOptions, "LocRememb1", LocRememb1);
  ini.WriteBool(kOptions, "NetRememb1", NetRememb1);
  ini.WriteBool(kOptions, "TasksCompleted", TasksCompleted);
  ini.WriteBool(kOptions, "ToDosCompleted", ToDosCompleted);
  ini.WriteBool(kOptions, "DupeRemoveToTrash", DupeRemoveToTrash);
  ini.WriteString(kOptions, "AnsiCodePage", AnsiCodePageName);
  ini.WriteBool(kOptions, "UsageStats", UsageStats);
  ini.WriteString(kOptions, "UsageStatsURL", UsageStatsURL);
  if (UsageStatsID != 0) ini.WriteInteger(kOptions, "UsageStatsID", static_cast<int>(UsageStatsID));
  WriteList(ini, "Servers", Servers, false);
  WriteList(ini, "Files", Files, false);
  WriteList(ini, "ArchFiles", ArchFiles, false);
  WriteList(ini, "Logins", Logins, true);
  ini.WriteInteger(kOptions, "SyncItems", ItemKinds);
  ini.WriteInteger(kOptions, "DupeItems", DupeKinds);
  return ini.SaveToFile(fileName, 0600);
}

void AddToRecentList(std::vector<std::string>& list, const std::string& text) {
  if (text.empty()) return;
  std::erase_if(list, [&](const std::string& entry) { return SameText(entry, text); });
  list.insert(list.begin(), text);
}

std::string ExtractField(const std::string& text, size_t& position, char separator) {
  if (position < 1) position = 1;
  size_t i = position;
  while (i <= text.size() && text[i - 1] != separator) ++i;
  std::string result = position <= text.size() ? text.substr(position - 1, i - position) : std::string();
  if (i <= text.size()) ++i;  // past the separator
  position = i;
  return result;
}

std::string ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
}

std::string ProgramDataFolder(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path program(ProgramFolder());
  std::error_code ec;
  if (fs::is_directory(program / name, ec)) return (program / name).string();
  fs::path installed = program.parent_path() / "share" / "qelmarch" / name;
  if (fs::is_directory(installed, ec)) return installed.string();
  return (program / name).string();
}

int RandomInt(int range) {
  if (range <= 1) return 0;
  return std::uniform_int_distribution<int>(0, range - 1)(gRandom);
}

}  // namespace qelm
