#pragma once
// Anchors: named places inside the formatted text of a note tab, which
// links can point to (a tab's address followed by "/" and the anchor's
// identifier). A tab owns its anchor list and stores it with itself: the
// tab's rows are deleted and inserted again as a whole, on the caller's
// open write transaction 1. ItemNo is set by the editor that makes anchors
// and is kept as given.
//
// Main thread only; database errors propagate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelm {

class TDB;
class TAnchorList;
class TNoteList;

class TAnchor {
 public:
  explicit TAnchor(TAnchorList& list);

  TAnchorList& List() const { return *FList; }
  int32_t idAnchor() const { return FidAnchor; }
  // A new identifier is not known to be stored.
  void SetidAnchor(int32_t value);
  // The note tab.
  int64_t idParent() const { return FidParent; }
  void SetidParent(int64_t value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  int32_t ItemNo() const { return FItemNo; }
  void SetItemNo(int32_t value);
  // The anchor's address.
  std::string Link();
  // The path of the tab's note, its title and the tab's name, each closed
  // by "\" (empty when the tab is not found).
  std::string Path();
  // The note tree of the tab's note (0 when not found).
  int32_t idTree();
  // Known stored, or found in the database (and then remembered).
  bool IsStored();

 private:
  friend class TAnchorList;
  TAnchorList* FList;
  int32_t FidAnchor;
  int64_t FidParent;
  std::string FName;
  int32_t FItemNo = 0;
  bool FIsStored = false;
};

class TAnchorList {
 public:
  TAnchorList(TDB& db, int64_t idParent);
  ~TAnchorList();
  TAnchorList(const TAnchorList&) = delete;
  TAnchorList& operator=(const TAnchorList&) = delete;

  TDB& DB() const { return *FDB; }
  int64_t idParent() const { return FidParent; }
  void SetidParent(int64_t value) { FidParent = value; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TAnchor& Get(int index) const { return *FItems[index]; }
  TAnchor& operator[](int index) const { return *FItems[index]; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  // A new anchor of the tab, appended; the list is modified.
  TAnchor& AddNew();
  // Empties the list (modified when it was not empty).
  void Clear();
  // The tab's anchors / every anchor of a live tab; stored, not modified.
  void Load();
  void LoadAll();
  // Writes the tab's anchors when modified: unless isNew the tab's rows are
  // deleted first. Stays modified.
  void Store(bool isNew);
  // Deletes the row (its own transaction unless inTransaction) and the
  // entry.
  void Delete(int index, bool inTransaction);
  void DeleteAnchor(int32_t idAnchor, bool inTransaction);
  int IndexOfAnchor(int32_t idAnchor) const;
  int IndexOfAnchor(const std::string& name) const;
  // Copies of anchors (name and item number; with fullCopy the identifiers
  // and the modified flag too).
  void Assign(const TAnchorList& anchors, bool fullCopy);

  // Every note with its tabs, read on first use by Path and idTree.
  TNoteList& Notes();

 private:
  void LoadRows(const char* sql, bool byParent);
  TDB* FDB;
  int64_t FidParent;
  bool FModified = false;
  std::vector<std::unique_ptr<TAnchor>> FItems;
  std::unique_ptr<TNoteList> FNotes;
};

}  // namespace qelm
