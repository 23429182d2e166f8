/*
 * Categories are records with a change stamp and modified flag, stored one row each in the
 * Categories table. A subscription or shared category keeps its type as a 16-character prefix on
 * the stored name. Each setter routes through Changed, which stamps the time and notifies
 * OnChanged. TCategoryList loads rows filtered by a type bit mask, creates new categories with ids
 * from NewIntID(100) and writes them all in one transaction. Every list edit and every Store is
 * skipped when the database rights set DenyEditCategory.
 */
#include "items/category.h"

#include "env/langstr.h"
#include "base/random.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/itemsql.h"

namespace qelm {
namespace {

constexpr const char* kSubscriptionPrefix = "_$subscription$_";
constexpr const char* kGoogleSharedPrefix = "_$googleshared$_";
// Both prefixes are exactly this long, and LoadRecord erases this many characters; a changed
// prefix must keep the length or change this value.
constexpr size_t kPrefixLength = 16;

}  // namespace

void TCategory::Changed() {
  FLastChanged = Now();
  FModified = true;
  if (OnChanged) OnChanged();
}

void TCategory::SetidCategory(int32_t value) {
  if (value == FidCategory) return;
  FidCategory = value;
  // Clearing the id also resets color and type to their defaults.
  if (value == 0) {
    FColor = kNoColor;
    FType = ctCategory;
  }
  Changed();
}

std::string TCategory::Name() const {
  // Ids 1 to 99 with no stored name show a part of language text 875 picked by the id.
  if (FName.empty() && FidCategory > 0 && FidCategory < 100) return LangTextPart(875, FidCategory);
  return FName;
}

void TCategory::SetName(const std::string& value) {
  if (value == FName) return;
  FName = value;
  Changed();
}

void TCategory::SetColor(int32_t value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TCategory::SetIndex(int32_t value) {
  if (value == FIndex) return;
  FIndex = value;
  Changed();
}

void TCategory::SetType(TCategoryType value) {
  if (value == FType) return;
  FType = value;
  Changed();
}

void TCategory::LoadRecord(TSQL& sql) {
  FidCategory = sql.Fields(0).AsInteger();
  FLastChanged = sql.Fields(1).AsDateTime();
  std::string name = sql.Fields(2).AsUTF8String();
  FType = ctCategory;
  // The prefix is stripped to recover the type, and Store adds it back. Loading calls no setter,
  // so OnChanged is not fired and the record ends unmodified.
  if (name.rfind(kSubscriptionPrefix, 0) == 0) {
    FType = ctSubscriptionCat;
    name.erase(0, kPrefixLength);
  } else if (name.rfind(kGoogleSharedPrefix, 0) == 0) {
    FType = ctGoogleShared;
    name.erase(0, kPrefixLength);
  }
  FName = name;
  FColor = sql.Fields(3).IsNull() ? kNoColor : sql.Fields(3).AsInteger();
  FIndex = sql.Fields(4).AsInteger();
  FModified = false;
}

void TCategory::Store(TDB& db, bool inTransaction) {
  // When rights deny edits, nothing is written and FModified stays set.
  if (!FModified || db.Rights().DenyEditCategory) return;
  std::string name = FName;
  if (FType == ctSubscriptionCat) name = kSubscriptionPrefix + name;
  if (FType == ctGoogleShared) name = kGoogleSharedPrefix + name;
  if (!inTransaction) db.StartTransaction(1);
  auto bind = [&](TSQL& q) {
    q.Params(0).SetDateTime(FLastChanged);
    q.Params(1).SetBytes(name);
    q.Params(2).SetInteger(FColor);
    q.Params(3).SetInteger(FIndex);
    q.Params(4).SetInteger(FidCategory);
  };
  UpdateOrInsert(db, "update Categories set LastChanged=:P0,Name=:P1,Color=:P2,CategoryIndex=:P3 where idCategory=:P4",
                 "insert into Categories (LastChanged,Name,Color,CategoryIndex,idCategory) values(:P0,:P1,:P2,:P3,:P4)",
                 bind);
  if (!inTransaction) db.CommitTransaction(1);
  // Cleared only after the write and any commit succeed, so a thrown error leaves the category
  // marked for the next Store.
  FModified = false;
}

void TCategory::Assign(const TCategory* category, bool fullCopy) {
  if (!category) return;
  std::function<void()> saved;
  // A full copy swaps OnChanged out so the setters notify no one, then restores the source's
  // modified flag and stamp. A partial copy fires Changed for every differing field and stamps the
  // current time.
  if (fullCopy) std::swap(saved, OnChanged);
  SetidCategory(category->FidCategory);
  // A built-in id (1 to 99) with an empty source name keeps this category's name.
  if (!category->FName.empty() || category->FidCategory >= 100 || category->FidCategory <= 0) SetName(category->FName);
  SetColor(category->FColor);
  SetIndex(category->FIndex);
  SetType(category->FType);
  if (fullCopy) {
    FModified = category->FModified;
    FLastChanged = category->FLastChanged;
    std::swap(saved, OnChanged);
  }
}

// ---------------------------------------------------------------------------

TCategory& TCategoryList::AddNew() {
  auto c = std::make_unique<TCategory>(this);
  // Setting the id calls Changed, so a new category is modified and will be inserted by Store.
  c->SetidCategory(NewIntID(100));
  c->SetIndex(FItems.empty() ? 0 : FItems.back()->Index() + 1);
  FItems.push_back(std::move(c));
  return *FItems.back();
}

void TCategoryList::Load(TCategoryTypes types) {
  FItems.clear();
  TSQL& sql =
      FDB->ExecReadSQL("select idCategory,LastChanged,Name,Color,CategoryIndex from Categories order by CategoryIndex");
  while (!sql.Eof()) {
    // A throwaway record reads the row first to learn its type. Only rows whose type bit is set in
    // types are appended, and LoadRecord then replaces the new entry's id and index and clears
    // modified.
    TCategory probe;
    probe.LoadRecord(sql);
    if (types & (1u << probe.Type())) AddNew().LoadRecord(sql);
    sql.Next();
  }
  sql.Close();
  // Positions strictly increase from the third entry on; the first two are
  // left as stored.
  for (int i = 2; i < Count(); ++i) {
    int32_t wanted = std::max(FItems[i]->Index(), FItems[i - 1]->Index() + 1);
    FItems[i]->SetIndex(wanted);
  }
}

int TCategoryList::IndexOfCategory(int32_t id) const {
  // The id search runs from the end; the name search below returns the first match.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[i]->idCategory() == id) return i;
  return -1;
}

TCategory* TCategoryList::FindCategory(int32_t id) const {
  int i = IndexOfCategory(id);
  return i < 0 ? nullptr : FItems[i].get();
}

int TCategoryList::IndexOfCategory(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->Name() == name) return i;
  return -1;
}

int32_t TCategoryList::FindCategory(const std::string& name, bool allowAdd) {
  // An empty name or language text 899 means no category (0). A category added here exists only in
  // memory until Store.
  if (name.empty() || name == LangText(899)) return 0;
  int i = IndexOfCategory(name);
  if (i >= 0) return FItems[i]->idCategory();
  if (!allowAdd || DB().Rights().DenyEditCategory) return 0;
  TCategory& c = AddNew();
  c.SetName(name);
  return c.idCategory();
}

void TCategoryList::AddCategory(const TCategory& category) {
  // Id 0, an id already listed, or denied rights add nothing. Type is not copied, and Name() may
  // copy a built-in's language text as the name.
  if (category.idCategory() == 0 || IndexOfCategory(category.idCategory()) >= 0 || DB().Rights().DenyEditCategory)
    return;
  auto c = std::make_unique<TCategory>(this);
  c->SetidCategory(category.idCategory());
  c->SetName(category.Name());
  c->SetColor(category.Color());
  c->SetIndex(FItems.empty() ? 0 : FItems.back()->Index() + 1);
  FItems.push_back(std::move(c));
}

void TCategoryList::DeleteCategory(int32_t idCategory, bool inTransaction) {
  if (DB().Rights().DenyEditCategory) return;
  // The row is deleted first; the entry is removed only if that delete did not throw.
  FDB->ExecWriteSQL(1, "delete from Categories where idCategory=:P0", idCategory, inTransaction);
  int i = IndexOfCategory(idCategory);
  if (i >= 0) FItems.erase(FItems.begin() + i);
}

void TCategoryList::Store(bool inTransaction) {
  if (FItems.empty()) return;
  if (!inTransaction) FDB->StartTransaction(1);
  // Each category checks rights and its own modified flag, all inside one transaction committed
  // only when started here.
  for (auto& c : FItems) c->Store(*FDB, true);
  if (!inTransaction) FDB->CommitTransaction(1);
}

}  // namespace qelm
