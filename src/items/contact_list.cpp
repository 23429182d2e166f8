// Contact and group lists: loading, group names, storing.
#include <algorithm>

#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/calendar.h"
#include "items/category.h"
#include "items/contact.h"
#include "items/itemsql.h"
#include "items/layouts.h"
#include "items/task.h"

namespace qelm {

// Builds all SQL text once. Group lists read idParent,GroupIndex,Expanded as their last columns
// and contact lists read char_length(Picture),AvaColor. The variable `last` names the column bound
// to :P9, which is idParent for groups and AvaColor for contacts, matching what
// TContact::StoreToSQL puts in parameter 9.
TContactList::TContactList(TDB& db, bool group, bool collectedAdr, bool deleted)
    : TQELMItemList(db, group ? itContGroup : itContact), FCollectedAdr(collectedAdr) {
  const char* view = group ? "GroupEditView" : "ContactEditView";
  const char* last = group ? "idParent" : "AvaColor";
  FLoadFields = group ? "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,"
                        "FieldsData2,Tags,idAccount,idParent,GroupIndex,Expanded"
                      : "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,"
                        "FieldsData2,Tags,idAccount,char_length(Picture),AvaColor";
  // For example, deleted=false and collectedAdr=true give "Status=0 and CollAdr=1". LoadAccount
  // and LoadGroups append further conditions to this text.
  FSelectStr = std::string("Status=") + (deleted ? "1" : "0") + " and CollAdr=" + (collectedAdr ? "1" : "0");
  // Both statements use :P0 to :P10 in the order TContact::StoreToSQL binds them. The CollAdr
  // column gets the literal 1 rather than a parameter, so the parameter numbers stay the same
  // whether or not collectedAdr is set.
  FStoreUpdSQL = std::string("update ") + view +
                 " set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,FieldsData2=:P4,ReadAccess=:P5,"
                 "WriteAccess=:P6,Tags=:P7,idAccount=:P8," +
                 last + "=:P9" + (collectedAdr ? ",CollAdr=1" : "") + " where idContact=:P10";
  FStoreNewSQL = std::string("insert into ") + view +
                 " (Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,Tags,idAccount," +
                 last + ",idContact" + (collectedAdr ? ",CollAdr" : "") +
                 ") values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10" + (collectedAdr ? ",1" : "") + ")";
  // The field list loads its definitions in its own constructor. With group=true it takes the
  // fields with GrIndex<0.
  FFields = std::make_unique<TContactFieldList>(db, group);
}

TContactList::~TContactList() {
  // The contacts look at the field list while they die.
  Clear();
}

// Group lists hold TContactGroup objects only, and the static casts to TContactGroup in
// LoadGroupNames and TContact::StoreRows depend on this.
TContact& TContactList::AddNew() {
  std::unique_ptr<TContact> c;
  if (Group())
    c = std::make_unique<TContactGroup>(*this);
  else
    c = std::make_unique<TContact>(*this);
  return static_cast<TContact&>(Add(std::move(c)));
}

void TContactList::LoadRecords(TSQL& sql) {
  TQELMItemList::LoadRecords(sql);
  // Freshly loaded records have empty group names, so LoadGroupNames has to run again before they
  // are meaningful.
  FGrNamesLoaded = false;
}

void TContactList::Load(const std::string& ids) {
  // One select per identifier, each bound as a parameter.
  TQELMItemList::Load(ids);
  FGrNamesLoaded = false;
}

void TContactList::LoadAccount(int32_t idAccount) {
  // Kept as the list's default account before the rows are read.
  FDefaultidAccount = idAccount;
  TSQL& q = FDB->PrepareReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                " and idAccount=:P0");
  q.Params(0).SetInteger(idAccount);
  q.ExecQuery();
  LoadRecords(q);
}

void TContactList::LoadGroups(const std::string& ids) {
  // Each in-list from InLists becomes one select. It loads the contacts linked through Assignees
  // to the tasks with those ids.
  for (const std::string& in : InLists(SplitIDs(ids)))
    LoadRecords(FDB->ExecReadSQL("select " + FLoadFields + " from " + FLoadTable + " where " + FSelectStr +
                                 " and C.idContact in(select idContact from Assignees where idTask in(" + in + "))"));
}

// Rebuilds every contact's FGroupNames from scratch. All groups are loaded into a temporary list
// and sorted as a tree, then each group's subject is appended to its members that are in this
// list. A contact in "Family" and then "Work" ends with "Family, Work". Members not loaded here
// are skipped. A group list only gets its names cleared.
void TContactList::LoadGroupNames() {
  for (int i = 0; i < Count(); ++i) Get(i).FGroupNames.clear();
  if (!Group()) {
    TContactList groups(DB(), true);
    groups.LoadAll();
    TTreeView::SortTree(groups);
    for (int g = 0; g < groups.Count(); ++g) {
      auto& group = static_cast<TContactGroup&>(groups.Get(g));
      for (int64_t id : group.Contacts()) {
        auto* c = static_cast<TContact*>(FindItem(id));
        if (!c) continue;
        if (!c->FGroupNames.empty()) c->FGroupNames += ", ";
        c->FGroupNames += group.Subject();
      }
    }
  }
  FGrNamesLoaded = true;
}

TTaskList& TContactList::DateTasks() {
  // Created on first use and reused. StoreDateField clears it before each contact field.
  if (!FDateTasks) FDateTasks = std::make_unique<TTaskList>(DB());
  return *FDateTasks;
}

// FBirthdaysPending marks an id found inside a transaction. Such an id is checked again, and a
// result of -1 means the calendar row is gone, for example after a rollback, so the cache is
// dropped and the lookup runs again.
int32_t TContactList::BirthdaysidCalendar() {
  if (FBirthdaysCalendar != 0 && FBirthdaysPending &&
      ReadCurrentInt64(DB(), "select idCalendar from CalendarEditView where idCalendar=:P0", FBirthdaysCalendar) == -1)
    FBirthdaysCalendar = 0;
  if (FBirthdaysCalendar != 0) return FBirthdaysCalendar;
  // The lookup of BirthdaysCalendar sees only committed calendars: inside a
  // transaction the one it makes is kept here, or the next contact would
  // make another.
  FBirthdaysCalendar = BirthdaysCalendar(DB(), DB().InTransaction(1));
  FBirthdaysPending = DB().InTransaction(1);
  return FBirthdaysCalendar;
}

void TContactList::EnsureDateCategory(TContactField& field, bool inTransaction) {
  int32_t id = field.idField();
  // Only birthday and anniversary fields with a positive category are checked. A missing category
  // row is recreated with a fixed id and colour, and the field is pointed at the stored category
  // and written.
  if (field.TaskCategory() <= 0 || (id != kBirthdayField && id != kAnniversaryField)) return;
  if (DB().ReadFieldAsInteger("select idCategory from Categories where idCategory=:P0", field.TaskCategory()) != -1)
    return;
  TCategory category;
  category.SetidCategory(id == kBirthdayField ? 8 : 9);
  category.SetColor(id == kBirthdayField ? 15051605 : 13029029);
  category.Store(DB(), inTransaction);
  field.SetTaskCategory(category.idCategory());
  field.StoreField(inTransaction);
}

void TContactList::PrepareDateDefaults(const std::vector<TContact*>& contacts) {
  // Runs outside any transaction, so the birthdays calendar and the date categories are committed
  // before StoreDateField needs them inside one. Nothing happens unless some contact needs a
  // yearly task.
  bool needed = std::any_of(contacts.begin(), contacts.end(), [](TContact* c) { return c->NeedsYearlyTask(); });
  if (!needed) return;
  if (FBirthdaysCalendar == 0 || FBirthdaysPending) {
    FBirthdaysCalendar = BirthdaysCalendar(DB(), false);
    FBirthdaysPending = false;
  }
  for (int32_t id : {kBirthdayField, kAnniversaryField})
    if (TContactField* f = FFields->FindContactField(id)) EnsureDateCategory(*f, false);
}

void TContactList::Store(bool inTransaction) {
  // An empty list writes nothing and shows no status.
  if (Empty()) return;
  StatusText(LangText(1000));
  // Outside a caller's transaction, the date defaults and the field list are written first, each
  // on its own. Inside one, the fields go into that transaction.
  if (!inTransaction) {
    std::vector<TContact*> all;
    for (int i = 0; i < Count(); ++i) all.push_back(&Get(i));
    PrepareDateDefaults(all);
    FFields->Store(false);
  }
  if (inTransaction) FFields->Store(true);
  // The first lambda captures each contact's flags and the third puts them back. The second writes
  // the contact with inTransaction=true, so every row lands in the transaction StoreItems
  // controls.
  StoreItems(
      *FDB, inTransaction, Count(), [&](int i) { return Get(i).SaveStoreState(); },
      [&](int i) {
        Get(i).Store(true);
        // With 5 contacts, progress runs from 0 to 4 out of 4.
        StatusProgress(i, Count() - 1);
      },
      [&](int i, const TContact::TStoreState& state) { Get(i).RestoreStoreState(state); });
}

}  // namespace qelm
