#pragma once
// The user's own note icons (identifiers from 100 on; below 100 are the
// built-in icons), one row each in NoteIcons. A picture is kept as the
// bytes it is stored in (its own format, read and written unchanged): this
// program does not draw icons, and a picture it could not decode must not
// lose its bytes.
//
// Writing icons needs the user right to edit them; without it a store
// writes nothing and reports so. Main thread only; database errors
// propagate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TDB;
class TNoteIconList;

// Identifiers below this are built-in icons.
inline constexpr int32_t kFirstUserNoteIcon = 100;

class TNoteIcon {
 public:
  explicit TNoteIcon(TNoteIconList& list);

  TNoteIconList& List() const { return *FList; }
  int32_t idNoteIcon() const { return FidNoteIcon; }
  TDateTime LastChanged() const { return FLastChanged; }
  // A copy keeps the change time of its original.
  void SetLastChanged(TDateTime value);
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  // The stored picture (empty: none).
  const std::string& Icon() const { return FIcon; }
  // A new picture stamps the icon.
  void SetIcon(const std::string& bytes);
  // The position in the window's image list (-1: not placed).
  int32_t ImageListIndex() const { return FImageListIndex; }
  void SetImageListIndex(int32_t value) { FImageListIndex = value; }
  TDateTime LastUsed() const { return FLastUsed; }
  void SetLastUsed(TDateTime value);
  // The stored IconIndex column.
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  // Writes the icon when modified and allowed; false when nothing was
  // written for lack of the right.
  bool Store(bool inTransaction);

 private:
  friend class TNoteIconList;
  TNoteIconList* FList;
  int32_t FidNoteIcon;
  TDateTime FLastChanged;
  bool FModified = true;
  std::string FIcon;
  int32_t FImageListIndex = -1;
  TDateTime FLastUsed = 0;
  int32_t FIndex = 0;
};

class TNoteIconList {
 public:
  explicit TNoteIconList(TDB& db);
  TNoteIconList(const TNoteIconList&) = delete;
  TNoteIconList& operator=(const TNoteIconList&) = delete;

  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TNoteIcon& Get(int index) const { return *FItems[index]; }
  TNoteIcon& operator[](int index) const { return *FItems[index]; }
  // The signed-in user may change note icons.
  bool CanEdit() const;

  void LoadAll();
  // A new icon with a fresh identifier (100 or above).
  TNoteIcon& AddNew();
  // Writes the modified icons; the number written (0 without the right).
  int Store(bool inTransaction);
  // Deletes the row and the entry; false (nothing deleted) without the
  // right.
  bool DeleteIcon(int32_t idNoteIcon, bool inTransaction);
  int IndexOfIcon(int32_t idNoteIcon) const;
  TNoteIcon* FindIcon(int32_t idNoteIcon) const;
  TNoteIcon* FindByImageListIndex(int32_t imageListIndex) const;
  // The image list position of an icon (-1 for none or unknown).
  int32_t GetImageListIndex(int32_t idNoteIcon) const;

 private:
  TDB* FDB;
  std::vector<std::unique_ptr<TNoteIcon>> FItems;
};

}  // namespace qelm
