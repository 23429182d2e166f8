// Reference data through a real database: categories, users, calendar
// accounts, named parameters, calendars and custom field definitions.
#include <gtest/gtest.h>

#include "env/langstr.h"
#include "base/errors.h"
#include "items/accounts.h"
#include "items/calendar.h"
#include "items/category.h"
#include "items/dbparams.h"
#include "items/fields.h"
#include "items/itemsfixture.h"
#include "items/layouts.h"
#include "items/users.h"

namespace qelm {
namespace {

class RefDataTest : public test::TItemsDBTest {};

TEST_F(RefDataTest, BuiltInAndTypedCategories) {
  // The inserted row's name carries the "_$subscription$_" prefix. Loading strips the prefix,
  // gives the category the subscription type and makes it read-only.
  FDB.ExecSQLStrings(1,
                     "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
                     "values(500,'1.1.1','_$subscription$_Holidays',5,20)",
                     false, false);
  TCategoryList list(FDB);
  list.Load();
  // The existing categories plus the inserted one give 12. Loading with the type mask 1 <<
  // ctCategory gives 11, leaving out the subscription category.
  ASSERT_EQ(list.Count(), 12);
  // The first category takes its name from the language texts, and that name is not empty.
  EXPECT_EQ(list[0].Name(), LangTextPart(875, 1));
  EXPECT_FALSE(list[0].Name().empty());
  TCategory* sub = list.FindCategory(500);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Name(), "Holidays");
  EXPECT_EQ(sub->Type(), ctSubscriptionCat);
  EXPECT_TRUE(sub->ReadOnly());

  TCategoryList plain(FDB);
  plain.Load(1 << ctCategory);
  EXPECT_EQ(plain.Count(), 11);
}

TEST_F(RefDataTest, LoadedIndicesIncreaseFromTheThirdOn) {
  // The stored indices are 1, 1, 1, 5 and load as 1, 1, 2, 5. The first two are kept, the third is
  // raised to one above the second, and 5 already lies above that, so it stays.
  FDB.ExecSQLStrings(1,
                     "delete from Categories;"
                     "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) values(101,'1.1.1','a',0,1);"
                     "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) values(102,'1.1.1','b',0,1);"
                     "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) values(103,'1.1.1','c',0,1);"
                     "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) values(104,'1.1.1','d',0,5)",
                     false, false);
  TCategoryList list(FDB);
  list.Load();
  std::vector<int> indices;
  for (int i = 0; i < list.Count(); ++i) indices.push_back(list[i].Index());
  EXPECT_EQ(indices, (std::vector<int>{1, 1, 2, 5}));
}

TEST_F(RefDataTest, FindAddStoreAndDeleteCategories) {
  TCategoryList list(FDB);
  list.Load();
  // FindCategory(name, create) returns an id, or 0 if nothing matches. An empty name gives 0 even
  // when create is set, and so does the language text tested next.
  EXPECT_EQ(list.FindCategory("", true), 0);
  EXPECT_EQ(list.FindCategory(LangText(899), true), 0);
  // An existing name is found without creating anything; the second loaded category has id 2.
  EXPECT_EQ(list.FindCategory(list[1].Name(), false), 2);
  EXPECT_EQ(list.FindCategory("Travel", false), 0);
  // With create set, an unknown name adds a category with an id of at least 100. It only reaches
  // the database once the list is stored.
  int32_t id = list.FindCategory("Travel \xE2\x9C\x88", true);
  EXPECT_GE(id, 100);
  list.Store(false);
  TCategoryList again(FDB);
  again.Load();
  ASSERT_NE(again.FindCategory(id), nullptr);
  EXPECT_EQ(again.FindCategory(id)->Name(), "Travel \xE2\x9C\x88");

  // While DenyEditCategory is set, FindCategory creates nothing and DeleteCategory leaves the row.
  // Clearing the right lets the same delete remove it.
  FDB.Rights().DenyEditCategory = true;
  EXPECT_EQ(again.FindCategory("Other", true), 0);
  again.DeleteCategory(id, false);
  EXPECT_EQ(Count("Categories where idCategory=" + std::to_string(id)), 1);
  FDB.Rights().DenyEditCategory = false;
  again.DeleteCategory(id, false);
  EXPECT_EQ(Count("Categories where idCategory=" + std::to_string(id)), 0);
}

TEST_F(RefDataTest, UsersTakeTheLowestFreeBit) {
  // The two users hold bits 2 and 8. Together with the existing user, UsedMask is 1|2|8 = 11, so
  // the lowest free bit is 4.
  FDB.ExecSQLStrings(1,
                     "insert into Users (LastChanged,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
                     "values('1.1.1','B',2,2,2,1);"
                     "insert into Users (LastChanged,Name,UserMask,ReadAccessMask,WriteAccessMask,UserActive) "
                     "values('1.1.1','H',8,8,8,1)",
                     false, false);
  TUserList users(FDB);
  users.Load();
  ASSERT_EQ(users.Count(), 3);
  EXPECT_EQ(users.UsedMask(), 11u);
  EXPECT_NE(users.FindUser("SYSDBA"), nullptr);
  EXPECT_EQ(users.FindUserByMask(8)->Name(), "H");
  TUser& u = users.AddNew();
  u.SetName("CAROL");
  u.SetFullName("Carol M\xC3\xBCller");
  u.SetEditCategory(true);
  // The mask is given on Store. A new user's read and write access masks default to its own bit.
  users.Store();
  EXPECT_EQ(u.Mask(), 4u);
  TUserList again(FDB);
  again.Load();
  TUser* carol = again.FindUser("CAROL");
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(carol->Mask(), 4u);
  EXPECT_EQ(carol->ReadAccessMask(), 4u);
  EXPECT_EQ(carol->WriteAccessMask(), 4u);
  EXPECT_EQ(carol->FullName(), "Carol M\xC3\xBCller");
  EXPECT_TRUE(carol->EditCategory());
  EXPECT_FALSE(carol->FullAccess());
  // Making the user read-only clears the write access mask to 0 once stored.
  carol->SetReadOnly(true);
  carol->Store(false);
  TUserList third(FDB);
  third.Load();
  EXPECT_EQ(third.FindUser("CAROL")->WriteAccessMask(), 0u);
}

TEST_F(RefDataTest, AllUserBitsTaken) {
  TUserList users(FDB);
  users.Load();
  // The loaded user already holds one bit, and each call takes another. After 63 calls all 64 bits
  // are taken, so the next call throws.
  for (int i = 0; i < 63; ++i) users.NextFreeMask();
  EXPECT_THROW(users.NextFreeMask(), EQELMError);
}

TEST_F(RefDataTest, DatabaseParameters) {
  // A parameter that was never set reads as an empty string.
  EXPECT_EQ(GetDBParam(FDB, "OfflineMode"), "");
  SetDBParam(FDB, "OfflineMode", "1");
  EXPECT_EQ(GetDBParam(FDB, "OfflineMode"), "1");
  std::string longValue;
  for (int i = 0; i < 90; ++i) longValue += "\xC3\xA4";  // 180 bytes
  SetDBParam(FDB, "Long", longValue);
  EXPECT_EQ(GetDBParam(FDB, "Long"), longValue);
  // Only 100 bytes of the 180-byte value sit in the Text column, yet the read above returns the
  // whole value.
  EXPECT_EQ(Value("select octet_length(Text) from Params2 where Name='Long'"), "100");
  // Setting an empty value deletes the row rather than storing an empty string.
  SetDBParam(FDB, "OfflineMode", "");
  EXPECT_EQ(Count("Params2 where Name='OfflineMode'"), 0);
  // The name has 25 characters, more than the 20 allowed.
  EXPECT_THROW(SetDBParam(FDB, "a name longer than twenty", "x"), EQELMError);
}

TEST_F(RefDataTest, ParameterNamesAreEncipheredUnderAPassword) {
  FDB.SetPassword("secret", 0);
  SetDBParam(FDB, "OfflineMode", "1");
  EXPECT_EQ(GetDBParam(FDB, "OfflineMode"), "1");
  SetDBParam(FDB, "OfflineMode", "2");
  EXPECT_EQ(GetDBParam(FDB, "OfflineMode"), "2");
  // A second set under the password updates the one row, so the enciphered name is the same each
  // time.
  EXPECT_EQ(Count("Params2"), 1);
  // Without the password, the plain name matches no row, and the value reads as empty.
  FDB.SetPassword("", 0);
  EXPECT_EQ(Count("Params2 where Name='OfflineMode'"), 0) << "the stored name is enciphered";
  EXPECT_EQ(GetDBParam(FDB, "OfflineMode"), "");
  FDB.SetPassword("secret", 0);
  // An empty value removes the row under a password too.
  SetDBParam(FDB, "OfflineMode", "");
  EXPECT_EQ(Count("Params2"), 0);
}

TEST_F(RefDataTest, Accounts) {
  TAccountList list(FDB, itNote);
  list.Load();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].Name(), LangText(492));
  TAccount& a = list.AddNew();
  a.SetidAccount(7);
  a.SetName("Work");
  a.SetCollapsed(true);
  a.SetIndex(3);
  list.Store(false);
  // The positions are written by StoreIndex, separately from Store.
  list.StoreIndex();
  TAccountList again(FDB);
  again.Load();
  TAccount* work = again.FindAccount(7);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->Name(), "Work");
  EXPECT_TRUE(work->Collapsed());
  EXPECT_EQ(work->Index(), 3);
  EXPECT_EQ(again.FindAccount(1)->Name(), LangText(3950));

  // Moving one account keeps the positions of the others.
  again.FindAccount(1)->SetIndex(5);
  again.StoreIndex();
  TAccountList third(FDB);
  third.Load();
  EXPECT_EQ(third.FindAccount(1)->Index(), 5);
  EXPECT_EQ(third.FindAccount(7)->Index(), 3);
}

TEST_F(RefDataTest, CalendarTypesAreCodedInReadOnly) {
  TCalendarList list(FDB);
  TCalendar& todos = list.AddNew();
  // Only ordinary and subscription calendars can be chosen by the setter;
  // the to-dos calendar comes from its own maker.
  todos.SetCalendarType(ctToDos);
  EXPECT_EQ(todos.CalendarType(), ctTasks);
  int32_t idToDos = ToDosCalendar(FDB, false);
  EXPECT_EQ(Value("select ReadOnly from Calendars where idCalendar=" + std::to_string(idToDos)), "2");
  EXPECT_EQ(ToDosCalendar(FDB, false), idToDos);
  int32_t idBirthdays = BirthdaysCalendar(FDB, false);
  EXPECT_EQ(Value("select ReadOnly from Calendars where idCalendar=" + std::to_string(idBirthdays)), "1");

  TCalendarList loaded(FDB);
  loaded.Load(std::to_string(idToDos));
  ASSERT_EQ(loaded.Count(), 1);
  TCalendar& c = loaded.Get(0);
  EXPECT_EQ(c.CalendarType(), ctToDos);
  EXPECT_EQ(c.Name(), LangText(2203));
  // Storing a colour change keeps the coded 2.
  c.SetColor(12345);
  c.Store(false);
  EXPECT_EQ(Value("select ReadOnly from Calendars where idCalendar=" + std::to_string(idToDos)), "2");
  // Setting the calendar read-only stores -1 instead of 2, and NetworkReadOnly then reports true.
  c.SetCalendarReadOnly(true);
  c.Store(false);
  EXPECT_EQ(Value("select ReadOnly from Calendars where idCalendar=" + std::to_string(idToDos)), "-1");
  EXPECT_TRUE(c.NetworkReadOnly());
}

TEST_F(RefDataTest, NewCalendarsAreNumberedAfterTheHighest) {
  TCalendarList list(FDB);
  TCalendar& a = list.AddNew();
  // The names end in 2 and 7. The next calendar is named after the highest number, 8, not after
  // the count. Its index also follows b's.
  a.SetName(list.NewName() + "2");
  TCalendar& b = list.AddNew();
  b.SetName(list.NewName() + "7");
  TCalendar& c = list.AddNew();
  EXPECT_EQ(c.Name(), list.NewName() + "8");
  EXPECT_EQ(c.Index(), b.Index() + 1);
  list.Store(false);
  TCalendarList again(FDB);
  // All three calendars belong to account 1. The first loaded one is selected and has a reminder
  // setting of -1.
  again.LoadAccount(1);
  EXPECT_EQ(again.Count(), 3);
  EXPECT_NE(again.FindCalendar(list.NewName() + "8"), nullptr);
  EXPECT_TRUE(again.Get(0).Selected());
  EXPECT_EQ(again.Get(0).ReminderMinutesBefore(), -1);
}

TEST_F(RefDataTest, DefaultCalendarIsMadeOnce) {
  // The first call makes the calendar and returns an id of item type itCalendar. The second call
  // returns the same id, and only one row exists.
  int32_t first = DefaultCalendar(FDB, 1, false);
  EXPECT_NE(first, 0);
  EXPECT_EQ(ItemTypeOfID(first), itCalendar);
  EXPECT_EQ(DefaultCalendar(FDB, 1, false), first);
  EXPECT_EQ(Count("Calendars"), 1);
}

TEST_F(RefDataTest, TaskFieldDefinitions) {
  {
    // A list made for itTask starts with no fields.
    TTaskFieldList fields(FDB, itTask);
    EXPECT_EQ(fields.Count(), 0);
    int pos = fields.AddField("Budget", 0);
    EXPECT_EQ(pos, 0);
    int pos2 = fields.AddField("Kind", 0);
    fields[pos2].SetFieldType(ftComboBox);
    fields[pos2].SetValues({"meeting", "call"});
    // Adding a name that already exists returns that field's position and adds nothing, so the
    // count stays at 2.
    EXPECT_EQ(fields.AddField("Budget", 0), 0) << "found by name";
    fields.Store(false);
  }
  TTaskFieldList again(FDB, itTask);
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.EnabledCount(), 2);
  int kind = again.IndexOfFieldByName("Kind");
  ASSERT_GE(kind, 0);
  EXPECT_EQ(again[kind].GetFieldType(), ftComboBox);
  EXPECT_EQ(again[kind].Values(), (std::vector<std::string>{"meeting", "call"}));
  // Stored custom fields get ids of 10000 or more.
  EXPECT_GE(again[kind].idField(), 10000);
  // Fields defined for itTask are not seen by a list made for itToDo.
  TTaskFieldList todos(FDB, itToDo);
  EXPECT_EQ(todos.Count(), 0);
  // DeleteField removes the definition from the database, so a new list holds only Budget.
  again.DeleteField(again[kind].idField(), true, false);
  TTaskFieldList third(FDB, itTask);
  EXPECT_EQ(third.Count(), 1);
}

}  // namespace
}  // namespace qelm

namespace qelm {
namespace {

TEST_F(RefDataTest, ColumnLayoutsAndViewSettings) {
  TFieldList defaults(FDB, 3, 0);
  defaults.Load();
  int before = defaults.Count();
  ASSERT_GT(before, 0) << "a new database has default layouts for tasks";
  TField& first = defaults[0];
  int32_t id = first.idField;
  // The changed layout is marked Modified before Store.
  first.Width = 321;
  first.Visible = false;
  first.Modified = true;
  defaults.Store(false);
  TFieldList again(FDB, 3, 0);
  again.Load();
  // The count is unchanged after the store, because the user's row takes the place of the default
  // one instead of being added.
  EXPECT_EQ(again.Count(), before) << "the user's row replaces the default";
  ASSERT_NE(again.FindField(id), nullptr);
  EXPECT_EQ(again.FindField(id)->Width, 321);
  EXPECT_FALSE(again.FindField(id)->Visible);

  TGroupView view(FDB);
  view.Load();
  EXPECT_EQ(view.SortFields(), "");
  // The sort string, with a minus sign before a field name, comes back exactly as given.
  view.SetSortFields("Subject,-LastChanged");
  view.SetSelectedItem(42);
  view.Store(false);
  TGroupView other(FDB);
  other.Load();
  EXPECT_EQ(other.SortFields(), "Subject,-LastChanged");
  EXPECT_EQ(other.SelectedItem(), 42);
}

}  // namespace
}  // namespace qelm
