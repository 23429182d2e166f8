#pragma once
// Per-user presentation of list views: the column layout of a list (which
// columns show, how wide, in which order: Fields rows, the user's own over
// the defaults) and its sort settings and selected item (ViewParams rows).
// TTreeView orders the items of a tree by level, then by their index.
#include <cstdint>
#include <string>
#include <vector>

#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TQELMItem;
class TQELMItemList;

struct TField {
  int32_t idField = 0;
  bool Visible = true;
  int Width = 0;
  int Index = 0;
  bool Modified = false;
};

// The columns of one list (table = the item kind, parent = a sub-list, 0
// for the top level).
class TFieldList {
 public:
  TFieldList(TDB& db, int32_t idTable, int64_t idParent) : FDB(&db), FidTable(idTable), FidParent(idParent) {}
  void Load();
  // Writes the changed columns as the user's own rows.
  void Store(bool inTransaction);
  int Count() const { return static_cast<int>(FItems.size()); }
  TField& operator[](int i) { return FItems[i]; }
  TField* FindField(int32_t idField);

 private:
  TDB* FDB;
  int32_t FidTable;
  int64_t FidParent;
  std::vector<TField> FItems;
};

class TView {
 public:
  TView(TDB& db, int32_t idView, int64_t idParent = 0) : FDB(&db), FidView(idView), FidParent(idParent) {}
  virtual ~TView() = default;
  void Load();
  void Store(bool inTransaction);
  const std::string& SortFields() const { return FSortFields; }
  void SetSortFields(const std::string& value);
  int64_t SelectedItem() const { return FSelectedItem; }
  void SetSelectedItem(int64_t value);

 private:
  TDB* FDB;
  int32_t FidView;
  int64_t FidParent;
  std::string FSortFields;
  int64_t FSelectedItem = 0;
  bool FModified = false;
};

class TTreeView : public TView {
 public:
  using TView::TView;
  // Negative, 0 or positive: a before, with or after b (level, then index).
  static int CompareItem(TQELMItem& a, TQELMItem& b);
  // The list in tree order, parents before their children.
  static void SortTree(TQELMItemList& list);
};

class TGroupView : public TTreeView {
 public:
  explicit TGroupView(TDB& db) : TTreeView(db, itContGroup) {}
};

class TPassGroupView : public TTreeView {
 public:
  explicit TPassGroupView(TDB& db) : TTreeView(db, itPassGroup) {}
};

}  // namespace qelm
