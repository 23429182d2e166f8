#pragma once
// User-defined field definitions shared by all items of a kind: a field
// has an identifier, a name, a display position, a type and, for choice
// fields, its values. Enabled fields occupy the first EnabledCount
// positions of a list, in display order; item values are kept by these
// positions.
//
// TBaseField/TBaseFieldList are the generic part; TTaskField/TTaskFieldList
// hold the custom fields of tasks and to-dos (TaskFields rows, one list per
// item kind). Contact fields derive from the same base elsewhere.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TSQL;
class TBaseFieldList;

enum TFieldType : uint8_t {
  ftText = 0,
  ftDate = 1,
  ftComboBox = 2,
  ftYesNo = 3,
  ftCheckBox = 4,
  ftPhone = 5,
  ftInternet = 6,
  ftAddress = 7,
  ftCheckList = 8
};

// The stored text of a field's values: each line followed by CR LF.
std::vector<std::string> SplitFieldValues(const std::string& text);
std::string JoinFieldValues(const std::vector<std::string>& lines);

class TBaseField {
 public:
  explicit TBaseField(TBaseFieldList& list);
  virtual ~TBaseField() = default;

  int32_t idField() const { return FidField; }
  void SetidField(int32_t value) { FidField = value; }
  // The type the value follows (kinds may derive it from the id).
  virtual TFieldType GetFieldType() const { return FType; }
  // The type as stored in the definition row.
  TFieldType StoredType() const { return FType; }
  // Definition changes need the right to edit fields; without it they are
  // ignored.
  void SetFieldType(TFieldType value);
  virtual std::string GetName() const { return FName; }
  virtual void SetName(const std::string& value);
  int32_t Index() const { return FIndex; }
  void SetIndex(int32_t value);
  int Enabled() const { return FEnabled; }
  const std::vector<std::string>& Values() const { return FValues; }
  void SetValues(const std::vector<std::string>& values);
  TDateTime LastChanged() const { return FLastChanged; }
  bool Modified() const { return FModified; }
  bool UserDataModified() const { return FUserDataModified; }

  virtual void LoadRecord(TSQL& sql) = 0;
  // Binds the update or insert statement of the list and runs it.
  virtual void StoreToSQL(TSQL& sql) = 0;
  virtual void Assign(const TBaseField& field);
  // Writes the definition row and the per-user position row as flagged.
  void StoreField(bool inTransaction);

 protected:
  friend class TBaseFieldList;
  TBaseFieldList* FList;
  bool FModified = false;
  bool FUserDataModified = false;
  int32_t FidField;
  TDateTime FLastChanged;
  int8_t FEnabled = -1;
  std::string FName;
  int32_t FIndex = 0;
  TFieldType FType = ftText;
  std::vector<std::string> FValues;
};

class TBaseFieldList {
 public:
  explicit TBaseFieldList(TDB& db) : FDB(&db) {}
  virtual ~TBaseFieldList() = default;
  TDB& DB() const { return *FDB; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TBaseField& operator[](int i) const { return *FItems[i]; }
  int EnabledCount() const { return FEnabledCount; }

  void LoadAll();
  void LoadEnabled();
  virtual TBaseField& AddNew() = 0;
  virtual void LoadRecords(TSQL& sql);
  int IndexOfField(int32_t id, bool enabledOnly) const;
  TBaseField* FindField(int32_t id) const;
  int IndexOfFieldByName(const std::string& name) const;
  std::string GetEnabledID() const;
  // The position of the enabled field found by id (else by name) or made
  // new; -1 without the right to edit field definitions.
  int AddField(const std::string& name, int32_t id);
  int AddField(const TBaseField& field);
  virtual void DeleteField(int32_t idField, bool deleteInDB, bool inTransaction);
  void Store(bool inTransaction);
  void Delete(int index);

  const std::string& UpdateSQL() const { return FUpdateSQL; }
  const std::string& InsertSQL() const { return FInsertSQL; }
  const std::string& UserDataTable() const { return FUserDataTable; }
  // May the signed-in user change definitions (the EditContField right)?
  virtual bool CanEdit() const;

 protected:
  void MoveToEnabled(int index);
  // Disables the field at index when it is enabled (it moves to the end of
  // the enabled part); answers its position afterwards.
  int DisableField(int index);

  TDB* FDB;
  std::string FLoadTable, FLoadFields, FSelectStr, FLoadSQL, FUpdateSQL, FInsertSQL;
  std::string FUserDataTable, FDeleteTable;
  int FEnabledCount = 0;
  int32_t FidNoteField = 0;
  std::vector<std::unique_ptr<TBaseField>> FItems;
};

class TTaskField : public TBaseField {
 public:
  using TBaseField::TBaseField;
  void LoadRecord(TSQL& sql) override;
  void StoreToSQL(TSQL& sql) override;
};

class TTaskFieldList : public TBaseFieldList {
 public:
  // Loads the definitions of parentItemType (itTask or itToDo) at once.
  TTaskFieldList(TDB& db, TItemType parentItemType);
  TBaseField& AddNew() override;
  TItemType ParentItemType() const { return FParentItemType; }

 private:
  TItemType FParentItemType;
};

}  // namespace qelm
