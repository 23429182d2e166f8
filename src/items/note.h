#pragma once
// Notes: each note is a node of a named note tree (a parent note or none),
// with a title and an icon; its content is an ordered set of tabs, each
// holding plain text and formatted (rich) text.
//
// TNoteTreeInfoList holds the note trees (tree records, items/treeinfo.h).
// TNoteList loads notes without their tabs; the tabs are loaded on request,
// with or without their formatted text, and a tab's formatted text can be
// read later on its own. A note stores its own rows (and its attachments);
// TNoteList::Store stores the notes and their loaded tabs in one
// transaction. A tab stores its rows, its links and, when loaded, its
// anchors.
//
// Titles are tagged text and formatted texts are RTF; both hold link
// identifiers in the database and item addresses in memory. A tab whose
// formatted text is not in memory leaves the stored one as it is.
//
// Stores run in write transaction 1 (their own unless inTransaction); when
// one fails, the objects keep the flags they had, so storing them again
// after the caller's rollback writes everything again. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "items/item.h"
#include "items/treeinfo.h"

namespace qelm {

class TNote;
class TNoteList;
class TNoteTabList;
class TAnchorList;

// A colour that is not set (tab colours, background).
inline constexpr int32_t kNoNoteColor = 0x1FFFFFFF;
// A tab's plain text goes into Text up to this many bytes, the rest into
// Text2.
inline constexpr size_t kNoteTabTextHeadBytes = 4000;

class TNoteTreeInfoList : public TTreeInfoList {
 public:
  explicit TNoteTreeInfoList(TDB& db);

 protected:
  std::unique_ptr<TQELMItemList> LoadTreeItems(const std::vector<int64_t>& idTrees) override;
};

// The first note tree the user may change (of the account, or of any for
// 0); when there is none, a new one is stored (committed unless
// inTransaction) and its identifier answered.
int32_t DefaultNoteTree(TDB& db, int32_t idAccount, bool inTransaction);

class TNoteTab : public TQELMItem {
 public:
  TNoteTab(TNoteTabList& list);
  ~TNoteTab() override;

  TNoteTabList& TabList() const;
  TNote& Note() const;

  const std::string& Name() const { return FSubject; }
  void SetName(const std::string& value);
  const std::string& Text() const { return FText; }
  // Also empties the formatted text and the caret position.
  void SetText(const std::string& value);
  // The formatted text with link addresses; empty when not in memory.
  const std::string& FormatedText() const { return FFormatedText; }
  bool FormatedTextLoaded() const { return FFormatedTextLoaded; }
  void SetFormatedText(const std::string& value);
  // Reads the formatted text from the database.
  void LoadFormatedText();
  int32_t CarPos() const { return FCarPos; }
  void SetCarPos(int32_t value);
  int32_t Color() const { return FColor; }
  void SetColor(int32_t value);
  int32_t BackColor() const { return FBackColor; }
  void SetBackColor(int32_t value);
  const std::string& ResizedImages() const { return FResizedImages; }
  void SetResizedImages(const std::string& value);
  // The anchors of the text, created (and read) on first use.
  TAnchorList& Anchors();
  bool HasAnchors() const { return FAnchors != nullptr; }

  int64_t idParent() const override;
  std::string Path() override;
  std::string ShortText() const override;
  void SetStatus(TItemStatus value) override;
  void SetStatusReadOnly(bool value) override;
  void LoadRecord(TSQL& sql) override;
  void Store(bool inTransaction) override;
  std::string FullText() override;
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TNoteTabList;
  // A change of the tab's row: stamps the tab and its note alike.
  void TabChanged();
  void StoreRows(bool inTransaction, bool insert);

  std::string FText;
  std::string FFormatedText;
  bool FFormatedTextLoaded = true;  // a new tab's (empty) text is in memory
  int32_t FCarPos = -1;
  int32_t FColor = kNoNoteColor;
  std::unique_ptr<TAnchorList> FAnchors;
  int32_t FBackColor = kNoNoteColor;
  std::string FResizedImages;
};

class TNoteTabList : public TQELMItemList {
 public:
  TNoteTabList(TDB& db, TNote& note);
  TNote& Note() const { return *FNote; }
  TNoteTab& Get(int index) const { return static_cast<TNoteTab&>(TQELMItemList::Get(index)); }
  TNoteTab* FindTab(int64_t id) { return static_cast<TNoteTab*>(FindItem(id)); }

  // A new tab: the default name with the next free number, last position,
  // the note's masks.
  TNoteTab& AddNew();
  TQELMItem& AddNewItem() override { return AddNew(); }

  // The note's tabs in order (with or without their formatted text).
  void LoadTabs(bool loadFormatedText = true);
  // One tab of the note.
  void LoadTab(int64_t idTab, bool loadFormatedText = true);
  void Load(const std::string& ids) override;
  // The tabs of history version idHistory of the note, as history items.
  void LoadHistory(int idHistory) override;
  void LoadRecords(TSQL& sql) override;
  // Deletes, then stamps the note.
  void DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql = nullptr) override;
  using TQELMItemList::DeleteItem;
  void Store(bool inTransaction);

  const std::string& NewName() const { return FNewName; }

 private:
  friend class TNoteList;
  friend class TNoteTab;
  // The select of the note's tabs; statement texts must not differ between
  // calls, so that the prepared statement is reused for every note.
  std::string TabsSQL(bool loadFormatedText, int32_t maxSize) const;

  TNote* FNote;
  std::string FNewName;
  // The formatted text is among the columns being read.
  bool FReadingFormatedText = true;
};

class TNote : public TQELMItem {
 public:
  explicit TNote(TNoteList& list);
  ~TNote() override;

  TNoteList& NoteList() const;
  int32_t idTree() const { return FidTree; }
  void SetidTree(int32_t value);
  const std::string& Title() const { return FSubject; }
  void SetTitle(const std::string& value);
  const std::string& TitleHTML() const { return SubjectHTML(); }
  void SetTitleHTML(const std::string& value);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  // -1 none; below 100 a built-in icon, else the identifier of a note icon.
  int32_t IconIndex() const { return FIconIndex; }
  void SetIconIndex(int32_t value);
  int64_t SelectedTab() const { return FSelectedTab; }
  void SetSelectedTab(int64_t value);
  bool Favorite() const { return FFavorite; }
  void SetFavorite(bool value);
  TDateTime LastViewed() const { return FLastViewed; }
  void SetLastViewed(TDateTime value);
  // The tabs (loaded on request).
  TNoteTabList& Tabs() const { return *FTabs; }
  void LoadTabs(bool loadFormatedText = true) { FTabs->LoadTabs(loadFormatedText); }
  // Shown on the desktop by the signed-in user.
  bool IsSticky();
  // The full texts of the tabs, separated by blank lines.
  std::string AllTabsText();

  void SetidParent(int64_t value) override;
  void SetStatusReadOnly(bool value) override;
  void LoadRecord(TSQL& sql) override;
  // The note's rows and attachments (not its tabs).
  void Store(bool inTransaction) override;
  std::string FullText() override;
  // Tree, title, flags and copies of the other note's loaded tabs, then the
  // shared part; inline attachments named after the other note's tabs are
  // renamed after the copies.
  void Assign(const TQELMItem& item, bool fullCopy) override;

 private:
  friend class TNoteList;
  friend class TNoteTab;
  void StoreRows(bool inTransaction, bool insert);

  int32_t FidTree = 0;
  bool FExpanded = true;
  int32_t FIconIndex = 0;
  int64_t FSelectedTab = 0;
  std::unique_ptr<TNoteTabList> FTabs;
  bool FFavorite = false;
  TDateTime FLastViewed = 0;
};

class TNoteList : public TQELMItemList {
 public:
  // Live notes, or with deleted the notes in the trash.
  explicit TNoteList(TDB& db, bool deleted = false);
  TNote& Get(int index) const { return static_cast<TNote&>(TQELMItemList::Get(index)); }
  TNote* FindNote(int64_t id) { return static_cast<TNote*>(FindItem(id)); }
  // A new note titled with the default title, in the list's default tree.
  TNote& AddNew();
  TQELMItem& AddNewItem() override;
  // A tab among the loaded tabs of every note.
  TNoteTab* FindTab(int64_t idTab);

  // The notes of the trees of a calendar account / of one tree.
  void LoadAccount(int32_t idAccount);
  void LoadTree(int32_t idTree);
  // The tabs of every note, with one prepared statement; with maxSize above
  // 0, tabs whose formatted text is larger are not loaded.
  void LoadTabs(bool loadFormatedText, int32_t maxSize = 0);
  // Every note (parents first) and its loaded tabs, in one transaction.
  void Store(bool inTransaction, bool showStatus = false);
  // Deleting a note for good also deletes its link rows and those of the
  // notes the database deletes with it.
  void DeleteItem(TQELMItem* item, bool toTrash, bool inTransaction, TSQL* asql = nullptr) override;
  using TQELMItemList::DeleteItem;

  int32_t DefaultidAccount() const { return FDefaultidAccount; }
  void SetDefaultidAccount(int32_t value);
  // The tree new notes go to (made when there is none).
  int32_t DefaultidTree();
  void SetDefaultidTree(int32_t value);
  // The read mask of a tree (cached for the default and the last one).
  uint64_t TreeAccess(int32_t idTree);
  bool Deleted() const { return FSelectStr == "Status=1"; }

 private:
  int32_t FDefaultidAccount = 1;
  int32_t FDefaultidTree = 0;
  uint64_t FDefaultTreeAccess = kAllAccess;
  int32_t FLastidTree = 0;
  uint64_t FLastTreeAccess = kAllAccess;
};

}  // namespace qelm
