#pragma once
// TQELMItemInfoList: (identifier, parent, last change, reminder time) of
// the items of a kind, for comparisons over whole tables without loading
// whole objects. Lookup by identifier uses an index built on first use.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TQELMItemList;

struct TQELMItemInfo {
  int64_t idItem = 0;
  int64_t idParent = 0;
  TDateTime LastChanged = 0;
  TDateTime ReminderTime = 0;
};

class TQELMItemInfoList {
 public:
  // The rows of itemType's edit view (or, with fullTable, its full-table
  // source, with the reminder time of tasks and to-dos), filtered by
  // searchStr when it is not empty.
  void Load(TDB& db, TItemType itemType, const std::string& searchStr, bool fullTable);
  // The rows of a statement selecting identifier, last change and, as a
  // third column, the parent.
  void Load(TDB& db, const std::string& sql);
  // A copy of what an item list holds.
  void Load(TQELMItemList& list);

  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  const TQELMItemInfo& operator[](int index) const { return FItems[index]; }
  void Add(const TQELMItemInfo& info);
  int IndexOfItem(int64_t id);

 private:
  std::vector<TQELMItemInfo> FItems;
  std::unordered_map<int64_t, int> FIDs;
  bool FIDsBuilt = false;
};

}  // namespace qelm
