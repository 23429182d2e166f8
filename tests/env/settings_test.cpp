/*
 * Tests loading and saving the global settings against one file in a temporary folder per test.
 * Each test sets values or writes raw text, calls SaveSettingsTo or LoadSettingsFrom, and then
 * checks either the global variables or the written file. Settings are globals, so the fixture
 * resets them before and after every test. The written file is read back two ways: as raw bytes,
 * to prove that a value never appears in plain text, and through TIniFile, to check single keys.
 * The cases cover defaults, round trips, list limits, encryption of remembered values, malformed
 * and oversized input, private replacing saves, and how the settings folder is found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/inifile.h"
#include "env/params.h"
#include "base/ansi.h"
#include "support/scopedenv.h"
#include "support/testenv.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;

// Fixture that owns a temporary folder; every test works on one settings file inside it.
class SettingsTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps one test's values from reaching the next, even when an assertion
  // ends a test early, because TearDown still runs.
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }

  // Uses the same file name that SettingsFileName appends to its folder, as the environment test
  // below shows.
  std::string Ini() const { return FDir.File("QELM Archiver.ini"); }
  // Writes the text in binary mode so line endings are not translated; the temporary stream
  // flushes and closes at the end of the statement.
  void WriteIni(const std::string& text) const { std::ofstream(Ini(), std::ios::binary) << text; }
  // Returns the file's exact bytes so a test can search them for strings that must not appear in
  // plain form.
  std::string ReadIni() const {
    std::ifstream in(Ini(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failed load counts as a non-fatal failure, and the ini is returned anyway, so the caller's
  // checks still run on whatever it holds.
  TIniFile SavedIni() const {
    TIniFile ini;
    EXPECT_TRUE(ini.LoadFromFile(Ini(), 1 << 20));
    return ini;
  }

  test::TTempDir FDir;
};

// A settings file that does not exist is not an error: every setting keeps its default, and
// OlderDate is derived from OlderDelta, here today minus 28.
TEST_F(SettingsTest, MissingFileGivesEveryDefault) {
  LoadSettingsFrom(FDir.File("none.ini"));
  EXPECT_EQ(DBType1, 0);
  EXPECT_FALSE(TasksCompleted);
  EXPECT_TRUE(ToDosCompleted);
  EXPECT_TRUE(DupeRemoveToTrash);
  EXPECT_EQ(SelectedAction, 0);
  EXPECT_EQ(OlderDelta, 28);
  EXPECT_EQ(ItemKinds, 152);
  EXPECT_EQ(DupeKinds, 31);
  EXPECT_EQ(WorkDays, 31);
  EXPECT_EQ(AnsiCodePageName, "windows-1252");
  EXPECT_DOUBLE_EQ(OlderDate, Today() - 28);
  EXPECT_TRUE(Files.empty());
}

// Gives each saved setting a value other than its default, saves, resets, loads again and
// compares; the text checks at the end show which values are stored encrypted.
TEST_F(SettingsTest, RoundTripKeepsEveryWrittenSetting) {
  LanguageFile = "/opt/qelm/languages/English.lng";
  DBType1 = 1;
  LocDBFile1 = "/data/Main db.qelm";
  LocDBFile2 = "/data/Archiv-\xC3\xBC.qelm";
  LocPass1 = "local secret";
  LocRememb1 = true;
  Server1 = "db.example.org";
  NetLogin1 = "ANNA";
  NetPass1 = "p\xC3\xA4ss|word";  // "päss|word"
  NetRememb1 = true;
  TasksCompleted = true;
  ToDosCompleted = false;
  DupeRemoveToTrash = false;
  SelectedAction = 2;
  OlderDelta = 90;
  ItemKinds = 0x9D;
  DupeKinds = 0x7F;
  Servers = {"db.example.org", "backup"};
  Files = {"/data/Main db.qelm"};
  Logins = {"ANNA|pw", "BOB", "||localpw"};
  ArchFiles = {"/data/a.qelm", "/data/b.qelm"};
  ASSERT_TRUE(SaveSettingsTo(Ini()));

  ResetSettings();
  LoadSettingsFrom(Ini());
  EXPECT_EQ(LanguageFile, "English.lng");  // the file name only
  EXPECT_EQ(DBType1, 1);
  EXPECT_EQ(LocDBFile1, "/data/Main db.qelm");
  EXPECT_EQ(LocDBFile2, "/data/Archiv-\xC3\xBC.qelm");
  EXPECT_EQ(LocPass1, "local secret");
  EXPECT_TRUE(LocRememb1);
  EXPECT_EQ(Server1, "db.example.org");
  EXPECT_EQ(NetLogin1, "ANNA");
  EXPECT_EQ(NetPass1, "p\xC3\xA4ss|word");
  EXPECT_TRUE(NetRememb1);
  EXPECT_TRUE(TasksCompleted);
  EXPECT_FALSE(ToDosCompleted);
  EXPECT_FALSE(DupeRemoveToTrash);
  EXPECT_EQ(SelectedAction, 2);
  EXPECT_EQ(OlderDelta, 90);
  // OlderDate is recomputed from the loaded OlderDelta: with 90 it comes out as today minus 90.
  EXPECT_DOUBLE_EQ(OlderDate, Today() - 90);
  EXPECT_EQ(ItemKinds, 0x9D);
  EXPECT_EQ(DupeKinds, 0x7F);
  EXPECT_EQ(Servers, (std::vector<std::string>{"db.example.org", "backup"}));
  EXPECT_EQ(Files, (std::vector<std::string>{"/data/Main db.qelm"}));
  EXPECT_EQ(Logins, (std::vector<std::string>{"ANNA|pw", "BOB", "||localpw"}));
  EXPECT_EQ(ArchFiles, (std::vector<std::string>{"/data/a.qelm", "/data/b.qelm"}));

  // Passwords, logins and every Logins entry are stored encrypted, the
  // other lists as plain text.
  std::string text = ReadIni();
  // Searching the whole raw text proves that each plain value appears nowhere, under any key.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("ANNA"), std::string::npos);
  EXPECT_EQ(text.find("localpw"), std::string::npos);
  // The server list is plain, so its first entry appears literally as key 1.
  EXPECT_NE(text.find("1=db.example.org"), std::string::npos);
}

// Without a URL, usage statistics stay off and a save writes no identifier. Once they are set, the
// switch, the URL and even the largest positive 32-bit identifier come back unchanged.
TEST_F(SettingsTest, UsageStatisticsAreOffWithoutAnAddressAndKeepTheirIdentifier) {
  LoadSettingsFrom(FDir.File("none.ini"));
  EXPECT_FALSE(UsageStats);
  EXPECT_EQ(UsageStatsURL, "");
  EXPECT_EQ(UsageStatsID, 0u);
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  EXPECT_EQ(SavedIni().ReadString("Options", "UsageStatsID", "none"), "none");  // none is made while off
  UsageStats = true;
  UsageStatsURL = "https://stats.example.org/post";
  UsageStatsID = 0x7FFFFFFF;
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  ResetSettings();
  LoadSettingsFrom(Ini());
  EXPECT_TRUE(UsageStats);
  EXPECT_EQ(UsageStatsURL, "https://stats.example.org/post");
  EXPECT_EQ(UsageStatsID, 0x7FFFFFFFu);
}

TEST_F(SettingsTest, ListReadingStopsAtTheFirstMissingKey) {
  // Files has keys 1, 2 and 4, so reading stops at the missing 3 and /d.qelm is lost. In Servers,
  // the empty value at key 2 also ends that list, so only "one" is read.
  WriteIni("[Files]\n1=/a.qelm\n2=/b.qelm\n4=/d.qelm\n[Servers]\n1=one\n2=\n3=three\n");
  LoadSettingsFrom(Ini());
  EXPECT_EQ(Files, (std::vector<std::string>{"/a.qelm", "/b.qelm"}));
  EXPECT_EQ(Servers, (std::vector<std::string>{"one"}));
}

// Twelve entries in memory give only keys 1 to 10 in the file; entries 11 and 12 are dropped, and
// the first entry stays first after reloading.
TEST_F(SettingsTest, OnlyTheFirstTenEntriesAreSaved) {
  for (int i = 1; i <= 12; ++i) Files.push_back("/f" + std::to_string(i) + ".qelm");
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  TIniFile ini = SavedIni();
  EXPECT_EQ(ini.ReadSection("Files").size(), 10u);
  EXPECT_EQ(ini.ReadString("Files", "10", ""), "/f10.qelm");
  EXPECT_FALSE(ini.Read("Files", "11"));
  ResetSettings();
  LoadSettingsFrom(Ini());
  ASSERT_EQ(Files.size(), 10u);
  EXPECT_EQ(Files.front(), "/f1.qelm");
}

TEST_F(SettingsTest, AddToRecentListMovesAnEntryOfOtherCaseToTheTop) {
  std::vector<std::string> list = {"/data/One.qelm", "/data/Two.qelm", "/data/Three.qelm"};
  // The new path differs from the second entry only in case, so that entry is removed and the new
  // spelling goes to the front; the others keep their order.
  AddToRecentList(list, "/DATA/two.QELM");
  EXPECT_EQ(list, (std::vector<std::string>{"/DATA/two.QELM", "/data/One.qelm", "/data/Three.qelm"}));
  // An empty path is ignored and leaves the list as it was.
  AddToRecentList(list, "");
  EXPECT_EQ(list.size(), 3u);
  // Non-ASCII letters compare without case too.
  std::vector<std::string> umlauts = {"/\xC3\xA4rger.qelm"};  // "/ärger.qelm"
  AddToRecentList(umlauts, "/\xC3\x84RGER.qelm");             // "/ÄRGER.qelm"
  EXPECT_EQ(umlauts, (std::vector<std::string>{"/\xC3\x84RGER.qelm"}));
}

// With the remember flags off, the password keys are still written but hold empty values, the
// login is still stored encrypted, and the save clears NetPass1 in memory too.
TEST_F(SettingsTest, PasswordsNotRememberedAreWrittenEmpty) {
  NetLogin1 = "SYSDBA";
  NetPass1 = "masterkey";
  NetRememb1 = false;
  LocPass1 = "local";
  LocRememb1 = false;
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  TIniFile ini = SavedIni();
  ASSERT_TRUE(ini.Read("Options", "NetPass1"));
  EXPECT_EQ(*ini.Read("Options", "NetPass1"), "");
  EXPECT_EQ(*ini.Read("Options", "LocPass1"), "");
  // Decryption needs the slot the value was written under: its section, its key and here a third
  // field of 0, while Logins entries use their list index there.
  EXPECT_EQ(DecryptRemembered(ini.ReadString("Options", "NetLogin1", ""), TRememberedSlot{"Options", "NetLogin1", 0}),
            "SYSDBA");
  EXPECT_TRUE(NetPass1.empty());
}

// WorkDays is only read. A save creates no Tasks section, and after 63 is loaded and changed to 1
// in memory, the file still holds 63, because a save keeps keys it does not write.
TEST_F(SettingsTest, WorkDaysIsReadButNeverWritten) {
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  EXPECT_FALSE(SavedIni().SectionExists("Tasks"));
  WriteIni("[Tasks]\nWorkDays=63\n");
  LoadSettingsFrom(Ini());
  EXPECT_EQ(WorkDays, 63);
  WorkDays = 1;
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  EXPECT_EQ(SavedIni().ReadInteger("Tasks", "WorkDays", 0), 63);
}

TEST_F(SettingsTest, KeysOfOtherProgramsSurviveASave) {
  // FutureKey and the whole Window section are unknown to the settings code, so a save has to
  // merge into the existing file instead of replacing it.
  WriteIni("[Options]\nSelectedAction=1\nFutureKey=keep me\n[Window]\nLeft=10\n");
  LoadSettingsFrom(Ini());
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  TIniFile ini = SavedIni();
  EXPECT_EQ(ini.ReadString("Options", "FutureKey", ""), "keep me");
  EXPECT_EQ(ini.ReadInteger("Window", "Left", 0), 10);
  EXPECT_EQ(ini.ReadInteger("Options", "SelectedAction", 0), 1);
}

// Each case mixes bad values with a valid Files list: the bad values fall back to their defaults
// while the valid list is still read, so one bad line never discards the rest of the file.
TEST_F(SettingsTest, AMalformedFileNeverStopsTheProgram) {
  const std::string validFiles = "[Files]\n1=/ok.qelm\n";
  struct TCase {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"bad numbers", "[Options]\nOlderDelta=abc\nSyncItems=99999999999\nDupeItems=12x\nDBType1=\nSelectedAction=--1\n" + validFiles},
      {"bad hex", "[Options]\nNetPass1=ZZ\nNetLogin1=ABC\nLocPass1=0g\n" + validFiles},
      {"binary garbage", std::string(1, '\0') + "\xFF\xFE[Opt\x01ions]\n=\n[[[\n\x80\x81=\xC3\n" + validFiles},
      {"invalid UTF-8 value", "[Options]\nLocDBFile1=/data/\xFF\xFE.qelm\nServer1=\xC0\xAF\n" + validFiles},
      {"absurd cut-off", "[Options]\nOlderDelta=2000000000\n" + validFiles},
      {"bad code page", "[Options]\nAnsiCodePage=utf-8\n" + validFiles},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so each failure is tagged with its case name.
    SCOPED_TRACE(c.Name);
    WriteIni(c.Text);
    LoadSettingsFrom(Ini());
    // Unparsable numbers such as abc or 12x, and the out-of-range 2000000000, all leave OlderDelta
    // at 28.
    EXPECT_EQ(OlderDelta, 28);
    EXPECT_EQ(ItemKinds, 152);
    EXPECT_EQ(DupeKinds, 31);
    EXPECT_EQ(DBType1, 0);
    EXPECT_EQ(SelectedAction, 0);
    // Remembered values that are not valid encrypted hexadecimal, such as ZZ, ABC or 0g, load as
    // empty strings.
    EXPECT_EQ(NetPass1, "");
    EXPECT_EQ(NetLogin1, "");
    EXPECT_EQ(LocPass1, "");
    // A path or server name holding invalid UTF-8 loads as an empty string instead of being kept.
    EXPECT_EQ(LocDBFile1, "");
    EXPECT_EQ(Server1, "");
    // The name utf-8 is not accepted, so both the stored name and the code page in effect stay at
    // windows-1252.
    EXPECT_EQ(AnsiCodePageName, "windows-1252");
    EXPECT_EQ(AnsiCodePage(), "windows-1252");
    EXPECT_EQ(Files, std::vector<std::string>{"/ok.qelm"});
    // And the next save writes a clean file.
    ASSERT_TRUE(SaveSettingsTo(Ini()));
    EXPECT_EQ(SavedIni().ReadInteger("Options", "OlderDelta", 0), 28);
  }
}

// Forty lines of 65536 bytes each make a file of about 2.6 MB. The loader rejects it as a whole,
// so even the valid SelectedAction=2 at the top is ignored. A folder in place of the file also
// gives the defaults.
TEST_F(SettingsTest, AHugeFileOrAFolderGivesDefaults) {
  {
    std::ofstream out(Ini(), std::ios::binary);
    out << "[Options]\nSelectedAction=2\n";
    std::string filler(1 << 16, 'x');
    for (int i = 0; i < 40; ++i) out << filler << '\n';
  }
  LoadSettingsFrom(Ini());
  EXPECT_EQ(SelectedAction, 0);

  fs::create_directory(FDir.File("folder.ini"));
  LoadSettingsFrom(FDir.File("folder.ini"));
  EXPECT_EQ(SelectedAction, 0);
}

// Entry 2 is not an encrypted value, so it is dropped, but entry 3 is still read: unlike a missing
// key, a bad entry does not end the list.
TEST_F(SettingsTest, ALoginThatDoesNotDecryptIsDropped) {
  WriteIni("[Options]\nRememberedFormat=2\n[Logins]\n1=" + EncryptRemembered("BOB|x", TRememberedSlot{"Logins", "1", 1}) +
           "\n2=XYZ\n3=" + EncryptRemembered("CARL", TRememberedSlot{"Logins", "3", 3}) + "\n");
  LoadSettingsFrom(Ini());
  EXPECT_EQ(Logins, (std::vector<std::string>{"BOB|x", "CARL"}));
  // Kept as an empty entry, it would be written as an empty key and end the
  // list there when the file is read again.
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  ResetSettings();
  LoadSettingsFrom(Ini());
  EXPECT_EQ(Logins, (std::vector<std::string>{"BOB|x", "CARL"}));
}

// Hexadecimal digits back into bytes.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Someone who reads the settings file and knows one remembered value (a
// login is no secret) learns nothing of the others: no two values share a
// key stream.
TEST_F(SettingsTest, AKnownLoginRevealsNoRememberedPassword) {
  NetLogin1 = "SYSDBA";
  NetPass1 = "SYSDBAxx";  // as long as the login and more
  NetRememb1 = true;
  LocPass1 = "SYSDBAyy";
  LocRememb1 = true;
  Logins = {"SYSDBA", "SYSDBA|zz"};
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  TIniFile ini = SavedIni();
  const std::string login = Unhex(ini.ReadString("Options", "NetLogin1", ""));
  // The encrypted login is exactly six bytes, like its plain text, so byte i of the stored value
  // lines up with byte i of the login.
  ASSERT_EQ(login.size(), 6u);
  std::string stream;  // what the known login gives away
  for (size_t i = 0; i < login.size(); ++i) stream += static_cast<char>(login[i] ^ "SYSDBA"[i]);
  for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
           {"Options", "NetPass1"}, {"Options", "LocPass1"}, {"Logins", "1"}, {"Logins", "2"}}) {
    const std::string other = Unhex(ini.ReadString(section, key, ""));
    ASSERT_GE(other.size(), 6u) << key;
    std::string guess;
    for (size_t i = 0; i < 6; ++i) guess += static_cast<char>(other[i] ^ stream[i]);
    EXPECT_NE(guess, "SYSDBA") << section << "/" << key << " shares the login's key stream";
  }
  // Everything reads back.
  ResetSettings();
  LoadSettingsFrom(Ini());
  EXPECT_EQ(NetLogin1, "SYSDBA");
  EXPECT_EQ(NetPass1, "SYSDBAxx");
  EXPECT_EQ(LocPass1, "SYSDBAyy");
  EXPECT_EQ(Logins, (std::vector<std::string>{"SYSDBA", "SYSDBA|zz"}));
}

// A file written with one key for every value gives empty values (the user
// types them once more), and the next save writes them in the new form.
TEST_F(SettingsTest, ValuesOfAnOlderFileAreReadAsEmpty) {
  // MachineKey gives a single key that is used for every value, so this file holds remembered
  // values that the per-slot form cannot decrypt.
  const std::string& key = MachineKey();
  WriteIni("[Options]\nNetLogin1=" + EncryptRemembered("SYSDBA", key) + "\nNetPass1=" +
           EncryptRemembered("masterkey", key) + "\nNetRememb1=1\nServer1=db.example\n[Logins]\n1=" +
           EncryptRemembered("ANNA|pw", key) + "\n");
  LoadSettingsFrom(Ini());
  EXPECT_EQ(NetLogin1, "");
  EXPECT_EQ(NetPass1, "");
  // The only Logins entry fails to decrypt and is dropped, which leaves the list empty.
  EXPECT_TRUE(Logins.empty());
  EXPECT_EQ(Server1, "db.example");  // plain values stay
}

// After a save, the folder holds the settings file and nothing else, with no leftover temporary
// file, and the file has owner-only read and write rights (0600).
TEST_F(SettingsTest, SaveIsAtomicAndPrivate) {
  WriteIni("[Options]\nSelectedAction=1\n");
  LoadSettingsFrom(Ini());
  SelectedAction = 2;
  ASSERT_TRUE(SaveSettingsTo(Ini()));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(FDir.Path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "QELM Archiver.ini");
  }
  EXPECT_EQ(entries, 1);
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder that cannot be written leaves the old file as it was.
  fs::permissions(FDir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  SelectedAction = 0;
  bool saved = SaveSettingsTo(Ini());
  // The rights are restored right after the save attempt, before any assertion can end the test,
  // so the folder is writable again.
  fs::permissions(FDir.Path(), fs::perms::owner_all);
  if (getuid() != 0) {
    EXPECT_FALSE(saved);  // root writes anyway
  }
  // The old value 2 is checked only when the save failed; a process running as root may succeed
  // and overwrite it.
  if (!saved) {
    EXPECT_EQ(SavedIni().ReadInteger("Options", "SelectedAction", -1), 2);
  }
}

// The folder comes from QELM_CONFIG_DIR when that is set, and otherwise from XDG_CONFIG_HOME with
// the program's folder name appended.
TEST_F(SettingsTest, SettingsFolderFollowsTheEnvironment) {
  {
    test::TScopedEnv dir("QELM_CONFIG_DIR", FDir.File("cfg").c_str());
    EXPECT_EQ(SettingsFolder(), FDir.File("cfg"));
    EXPECT_EQ(SettingsFileName(), FDir.File("cfg") + "/QELM Archiver.ini");
    // Loading creates the configured folder when it is missing, even though no settings file
    // exists there yet.
    LoadSettings();
    EXPECT_TRUE(fs::is_directory(FDir.File("cfg")));
    SelectedAction = 1;
    ASSERT_TRUE(SaveSettings());
    EXPECT_TRUE(fs::exists(FDir.File("cfg/QELM Archiver.ini")));
  }
  struct stat st {};
  ASSERT_EQ(stat(FDir.File("cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // a folder made for the settings is private
  {
    // A folder that exists already is the user's: its rights stay.
    fs::create_directory(FDir.File("shared"));
    fs::permissions(FDir.File("shared"), fs::perms(0755));
    test::TScopedEnv dir("QELM_CONFIG_DIR", FDir.File("shared").c_str());
    LoadSettings();
    ASSERT_EQ(stat(FDir.File("shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
  // With QELM_CONFIG_DIR unset through nullptr, XDG_CONFIG_HOME decides the folder.
  test::TScopedEnv noDir("QELM_CONFIG_DIR", nullptr);
  test::TScopedEnv xdg("XDG_CONFIG_HOME", FDir.File("xdg").c_str());
  EXPECT_EQ(SettingsFolder(), FDir.File("xdg") + "/QELM Archiver");
}

// AnsiCodePage() reports the code page in effect. It follows the loaded setting, and after a reset
// and the load of a missing file it is back to windows-1252.
TEST_F(SettingsTest, TheConnectionCodePageIsApplied) {
  WriteIni("[Options]\nAnsiCodePage=windows-1251\n");
  LoadSettingsFrom(Ini());
  EXPECT_EQ(AnsiCodePage(), "windows-1251");
  ResetSettings();
  LoadSettingsFrom(FDir.File("none.ini"));
  EXPECT_EQ(AnsiCodePage(), "windows-1252");
}

}  // namespace
}  // namespace qelm
