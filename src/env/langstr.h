#pragma once
// The numbered user-interface texts of the language files: UTF-8 INI files
// with the extension ".lng" (section Info: LanguageName, LanguageID,
// TranslatorName, TranslatorURL; section Texts: "number=text"). A "|" in a
// text is a line break, or separates the variants of a text.
//
// LoadLanguages and SelectLanguage run on the main thread; LangText and
// LangTextPart may be called from any thread.
#include <string>
#include <vector>

namespace qelm {

struct TLanguage {
  std::string Name;
  int ID = 0;  // primary language code (9 = English)
  std::string FileName;  // full path
  std::string TranslatorName;
  std::string TranslatorURL;
};

// The registered language files and the index of the current one (-1 before
// the first selection).
extern std::vector<TLanguage> Languages;
extern int CurrentLanguage;

// The folders searched for language files: $QELM_LANGUAGE_DIR when set,
// else the "languages" (or "Languages") folder beside the program, else
// that of an installed program (ProgramDataFolder).
std::string LanguageFolder();

// Registers a language file and returns its index in Languages; the index of
// a registered language of the same file name (without regard to case); -1
// when the file does not read or has no Info/LanguageName.
int AddLanguageFile(const std::string& path);

// Registers every language file (those in LanguageFolder(), else those
// beside the program), and selects the one named by the setting
// LanguageFile, else the one of the user's locale, else English (ID 9),
// else the first. False when no language could be selected: the caller
// tells the user "Language file not found or corrupted" and ends.
[[nodiscard]] bool LoadLanguages();
// The same over the files of one folder (for tests and tools).
[[nodiscard]] bool LoadLanguagesFrom(const std::string& folder);

// Makes language index current and loads its texts; the setting
// LanguageFile becomes its file. Nothing happens for an index out of range,
// for the current language, or when the file cannot be read (false then).
bool SelectLanguage(int index);

// Text number n with every "|" turned into a line break ("\n"); empty when
// the current language has no such text.
std::string LangText(int number);
// Part `part` (from 0) of text n split at "|", as it stands; empty when the
// text is missing or has fewer parts.
std::string LangTextPart(int number, int part);

// The primary language code of the user's locale (LC_ALL, LC_MESSAGES or
// LANG), e.g. 7 for "de_DE.UTF-8"; 0 when unknown.
int UserLocaleLanguageID();

// The language menu: one entry per language, sorted by name without regard
// to case, Index into Languages, Checked for the current one.
struct TLanguageMenuEntry {
  std::string Name;
  int Index = -1;
  bool Checked = false;
};
std::vector<TLanguageMenuEntry> LanguageMenuEntries();

}  // namespace qelm
