#pragma once
// Categories of tasks, to-dos and mail. Identifiers below 100 are built in
// and take their name from the language file while they have none. The
// stored name carries the category type as a prefix. Every write needs the
// signed-in user's EditCategory right and is skipped silently without it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TDB;
class TSQL;
class TCategoryList;

enum TCategoryType : uint8_t { ctCategory = 0, ctSubscriptionCat = 1, ctGoogleShared = 2 };
using TCategoryTypes = uint8_t;  // bit n: type n
inline constexpr TCategoryTypes kAllCategoryTypes = 7;
inline constexpr int32_t kNoColor = 0x1FFFFFFF;

class TCategory {
 public:
  explicit TCategory(TCategoryList* list = nullptr) : FList(list) {}

  int32_t idCategory() const { return FidCategory; }
  void SetidCategory(int32_t value);
  // The stored name, or the language text of a built-in category.
  std::string Name() const;
  void SetName(const std::string& value);
  int32_t Color() const { return FColor; }
  void SetColor(int32_t value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  TCategoryType Type() const { return FType; }
  void SetType(TCategoryType value);
  TDateTime LastChanged() const { return FLastChanged; }
  // The time of the last change as another copy of the item has it.
  void SetLastChanged(TDateTime value) { FLastChanged = value; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool ReadOnly() const { return FType != ctCategory; }

  // The row of "select idCategory,LastChanged,Name,Color,CategoryIndex".
  void LoadRecord(TSQL& sql);
  void Store(TDB& db, bool inTransaction);
  void Assign(const TCategory* category, bool fullCopy);

  std::function<void()> OnChanged;

 private:
  void Changed();

  TCategoryList* FList;
  bool FModified = false;
  int32_t FidCategory = 0;
  TDateTime FLastChanged = 0;
  std::string FName;
  int32_t FColor = kNoColor;
  int32_t FIndex = -1;
  TCategoryType FType = ctCategory;
};

class TCategoryList {
 public:
  explicit TCategoryList(TDB& db) : FDB(&db) {}
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCategory& operator[](int i) const { return *FItems[i]; }

  void Load(TCategoryTypes types = kAllCategoryTypes);
  TCategory& AddNew();
  int IndexOfCategory(int32_t id) const;
  TCategory* FindCategory(int32_t id) const;
  int IndexOfCategory(const std::string& name) const;
  // 0 for an empty name or the "no category" text; the category of that
  // name; else a new one when allowAdd and the user may edit categories.
  int32_t FindCategory(const std::string& name, bool allowAdd);
  void AddCategory(const TCategory& category);
  void DeleteCategory(int32_t idCategory, bool inTransaction);
  void Store(bool inTransaction);
  void Clear() { FItems.clear(); }

 private:
  TDB* FDB;
  std::vector<std::unique_ptr<TCategory>> FItems;
};

}  // namespace qelm
