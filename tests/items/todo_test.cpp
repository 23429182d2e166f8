// To-dos and to-do lists through a real database: every field of a row
// (plain and under a content password), custom field values across their
// column split, due dates and floating, trees, assignees, the trash and
// restoring from it.
#include "items/todo.h"

#include <gtest/gtest.h>

#include "base/dateformat.h"
#include "crypto/content_cipher.h"
#include "items/contact.h"
#include "items/itemsfixture.h"

namespace qelm {
namespace {

// Adds a reload helper, a helper that stores contacts, and date formats used by every test of this
// fixture.
class ToDoTest : public test::TItemsDBTest {
 protected:
  // Day.month formats in force for each test, so a short date field like "24.12." is read as day
  // and month.
  test::TScopedDateFormats FFormats{"dd.mm.yyyy", "dd.mm"};
  TToDo* Reload(TToDoList& list, int64_t id) {
    list.Clear();
    list.Load(std::to_string(id));
    return static_cast<TToDo*>(list.FindItem(id));
  }
  // Stores n contacts named "Person i" in one list store and returns their ids in order.
  std::vector<int64_t> Contacts(int n) {
    TContactList list(FDB);
    for (int i = 0; i < n; ++i) list.AddNew().SetFullName("Person " + std::to_string(i));
    list.Store(false);
    std::vector<int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(list.Get(i).idItem());
    return ids;
  }
};

// The parameter true sets a content password before anything is stored.
class ToDoRowTest : public ToDoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToDoRowTest, EveryFieldSurvivesStoreAndLoad) {
  // Under the password the stored bytes differ, so the octet_length checks below are made only for
  // plain rows.
  if (GetParam()) FDB.SetPassword("s\xC3\xA9same", craBlowfish);
  TToDoList list(FDB);
  TTaskFieldList& fields = list.Fields();
  // Four custom fields: free text, a date, yes/no with its two values, and a checklist with three
  // values.
  int effort = fields.AddField("Effort", 0);
  int due = fields.AddField("Promised", 0);
  fields[due].SetFieldType(ftDate);
  int billed = fields.AddField("Billed", 0);
  fields[billed].SetFieldType(ftYesNo);
  fields[billed].SetValues({"yes", "no"});
  int kind = fields.AddField("Kind", 0);
  fields[kind].SetFieldType(ftCheckList);
  fields[kind].SetValues({"call", "mail", "visit"});
  std::vector<int64_t> people = Contacts(2);

  TToDo& t = list.AddNew();
  t.SetTitleHTML("<b>Write</b> report \xE2\x82\xAC");
  std::string text;
  for (int i = 0; i < 1250; ++i) text += "\xC3\xA9";
  t.SetTextHTML(text);
  t.SetStartTime(EncodeDateTime(2031, 3, 4, 9, 30));
  // An end at March 8 00:00 reads back as due on March 7, since a midnight end means the day
  // before is the due day.
  t.SetEndTime(EncodeDate(2031, 3, 8));
  t.SetLocation("Office");
  t.SetPriority(2);
  t.SetCompletion(40);
  t.Category().SetidCategory(3);
  t.SetShowInSchedule(true);
  t.SetExpanded(false);
  t.SetIndex(7);
  t.SetTags("work;urgent");
  t.SetFollowUpID(NewItemID(itMessage));
  t.SetFloating(true);
  t.Reminder().SetTime(EncodeDateTime(2031, 3, 4, 9, 0));
  // people[1] is given twice but gives only one row: two Assignees rows in all.
  t.SetAssignees({people[1], people[0], people[1]});
  // The effort value straddles the 1000-byte split of its column with a
  // two-byte character cut in the middle (its record is the first).
  std::string value = "x";
  while (value.size() < 1200) value += "\xC3\xA9";
  // "x" plus 600 two-byte characters make 1201 bytes. The 1000-byte cut comes after byte 999, in
  // the middle of a character.
  t.SetField(effort, value);
  t.SetField(due, "24.12.");
  t.SetField(billed, "yes");
  // "fax" is not among the values and is dropped: "visit, call" is read back.
  t.SetField(kind, "visit, call, fax");
  t.RepeatInfo().SetStartDate(EncodeDate(2031, 3, 4));
  t.RepeatInfo().SetRepeatType(rtWeekly);
  list.Store(false);
  int64_t id = t.idItem();
  EXPECT_NE(t.idList(), 0) << "the default list";
  if (!GetParam()) {
    // FieldsData holds the first 1000 bytes of the field data, and Text the first 2000 bytes of
    // the text.
    EXPECT_EQ(Value("select octet_length(FieldsData) from ToDos"), "1000");
    EXPECT_EQ(Value("select octet_length(Text) from ToDos"), "2000");
  }
  EXPECT_EQ(Count("Assignees where idTask=" + std::to_string(id)), 2);
  EXPECT_EQ(Count("RepeatInfo where idTask=" + std::to_string(id)), 1);

  TToDoList other(FDB);
  other.LoadAll();
  ASSERT_EQ(other.Count(), 1);
  TToDo& r = other.Get(0);
  EXPECT_EQ(r.TitleHTML(), "<b>Write</b> report \xE2\x82\xAC");
  EXPECT_EQ(r.TextHTML(), text);
  EXPECT_EQ(r.StartTime(), EncodeDateTime(2031, 3, 4, 9, 30));
  EXPECT_EQ(r.DueDate(), EncodeDate(2031, 3, 7));
  EXPECT_EQ(r.Location(), "Office");
  EXPECT_EQ(r.Priority(), 2);
  EXPECT_EQ(r.Completion(), 40);
  EXPECT_EQ(r.Category().idCategory(), 3);
  EXPECT_TRUE(r.ShowInSchedule());
  EXPECT_FALSE(r.Expanded());
  EXPECT_EQ(r.Index(), 7);
  EXPECT_EQ(r.Tags(), "work, urgent");
  EXPECT_EQ(r.FollowUpID(), t.FollowUpID());
  EXPECT_TRUE(r.Floating());
  EXPECT_EQ(r.idList(), t.idList());
  EXPECT_EQ(r.Reminder().Time(), EncodeDateTime(2031, 3, 4, 9, 0));
  EXPECT_EQ(r.GetField(effort), value);
  EXPECT_EQ(r.GetField(due), "24.12");
  EXPECT_EQ(r.GetField(billed), "yes");
  EXPECT_EQ(r.GetField(kind), "visit, call");
  EXPECT_NE(r.AssignedNames().find("Person 0"), std::string::npos);
  EXPECT_NE(r.AssignedNames().find(", Person"), std::string::npos);
  EXPECT_EQ(r.RepeatInfo().RepeatType(), rtWeekly);

  // An update writes the follow-up too.
  int64_t next = NewItemID(itMessage);
  r.SetFollowUpID(next);
  other.Store(false);
  EXPECT_EQ(Reload(other, id)->FollowUpID(), next);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, ToDoRowTest, ::testing::Bool());

// A due day is stored as the next midnight end. A floating to-do that is overdue moves at once so
// that it is due today, as long as it is not completed and has an end.
TEST_F(ToDoTest, DueDatesAndFloating) {
  TToDoList list(FDB);
  TToDo& t = list.AddNew();
  t.SetDueDate(EncodeDate(2025, 5, 1));
  EXPECT_EQ(t.EndTime(), EncodeDate(2025, 5, 2)) << "due on a day: the next midnight";
  EXPECT_EQ(t.DueDate(), EncodeDate(2025, 5, 1));
  t.SetShowInSchedule(true);
  EXPECT_EQ(t.CalendarStartTime(), EncodeDate(2025, 5, 1));
  EXPECT_EQ(t.CalendarEndTime(), EncodeDate(2025, 5, 2));

  // Three days overdue, with start and end: both move by three days.
  TDateTime today = Today();
  TToDo& f = list.AddNew();
  // The end is two days ago, so the due day was three days ago. Floating adds three days: due
  // today, and the start moves from 4 days ago at noon to yesterday at noon.
  f.SetStartTime(today - 4 + 0.5);
  f.SetEndTime(today - 2);
  f.SetFloating(true);
  EXPECT_EQ(f.DueDate(), today) << "floating moves at once";
  EXPECT_EQ(f.StartTime(), today - 1 + 0.5);
  TToDo& done = list.AddNew();
  done.SetEndTime(today - 2);
  done.SetCompletion(100);
  done.SetFloating(true);
  EXPECT_EQ(done.EndTime(), today - 2) << "a completed to-do does not float";
  done.SetEndTime(0);
  EXPECT_FALSE(done.Floating()) << "no end, no floating";
  TToDo& none = list.AddNew();
  none.SetShowInSchedule(true);
  // Without a start or an end, ShowInSchedule stays false.
  EXPECT_FALSE(none.ShowInSchedule()) << "nothing to show without start or end";
}

// The child is added to the list before its parent, yet the store succeeds and the child's row
// holds the parent's id.
TEST_F(ToDoTest, TreesAreStoredParentsFirst) {
  TToDoList list(FDB);
  TToDo& child = list.AddNew();
  TToDo& parent = list.AddNew();
  parent.SetTitle("Parent");
  child.SetTitle("Child");
  child.SetidParent(parent.idItem());
  list.Store(false);
  EXPECT_EQ(Count("ToDos"), 2);
  EXPECT_EQ(Value("select idParent from ToDos where Title='Child'"), std::to_string(parent.idItem()));

  // A child follows its parent into another list.
  TToDoListInfoList lists(FDB);
  lists.LoadAll();
  TTreeInfo& second = lists.AddNew();
  lists.Store(false);
  TToDo& late = list.AddNew();
  late.SetidList(static_cast<int32_t>(second.idItem()));
  // Putting parent under a to-do of the second list moves parent into that list as well.
  parent.SetidParent(late.idItem());
  EXPECT_EQ(parent.idList(), second.idItem());

  // A position past the SMALLINT column is taken among the siblings.
  child.SetIndex(70000);
  list.Store(false);
  EXPECT_EQ(Value("select ToDoIndex from ToDoUserData where idToDo=" + std::to_string(child.idItem())), "0");
}

// A repeated assignee gives a single row. A row for a contact in the trash is not shown and
// survives a store. Removing an assignee marks the to-do modified, and the store deletes only that
// row.
TEST_F(ToDoTest, AssigneesAreUniqueAndOnlyChangesAreWritten) {
  std::vector<int64_t> people = Contacts(3);
  TToDoList list(FDB);
  TToDo& t = list.AddNew();
  t.SetTitle("Meet");
  t.AddAssignee(people[0]);
  t.AddAssignee(people[0]);
  t.AddAssignee(people[1]);
  list.Store(false);
  std::string id = std::to_string(t.idItem());
  EXPECT_EQ(Count("Assignees where idTask=" + id), 2);
  // The third person goes to the trash: the to-do does not show the row,
  // and a change of the others leaves it alone.
  TContactList contacts(FDB);
  contacts.LoadAll();
  // A third assignee row is written straight into SQL, and then its contact goes to the trash.
  FDB.ExecWriteSQL(1, "insert into Assignees (idTask,idContact) values(" + id + "," + std::to_string(people[2]) + ")",
                   false);
  contacts.DeleteItem(people[2], true, false);
  TToDoList reread(FDB);
  reread.LoadAll();
  TToDo& r = reread.Get(0);
  EXPECT_EQ(r.Assignees().size(), 2u);
  EXPECT_FALSE(r.Modified());
  r.DeleteAssignee(people[0]);
  EXPECT_TRUE(r.Modified()) << "a change of the assignees is a change of the to-do";
  reread.Store(false);
  EXPECT_EQ(Count("Assignees where idTask=" + id), 2) << "the hidden row stays, one row goes";
  EXPECT_EQ(Count("Assignees where idTask=" + id + " and idContact=" + std::to_string(people[0])), 0);

  // The assignees are among the items the to-do refers to.
  std::vector<TItemReference> refs;
  // With false, the references include the remaining assignee as a forward reference. With true,
  // this to-do gives none.
  r.GetReferencesItemsID(refs, false);
  EXPECT_NE(std::find(refs.begin(), refs.end(), TItemReference{people[1], irForward}), refs.end());
  r.GetReferencesItemsID(refs, true);
  EXPECT_TRUE(refs.empty());
}

// A parent sent to the trash takes its child along, and the child records the parent's path.
// Restoring only the child resets its completion and parent and puts it into the default list.
// Deleting from the trash view removes the row for good.
TEST_F(ToDoTest, TrashRestoreAndDeleteForGood) {
  std::vector<int64_t> people = Contacts(1);
  TToDoList list(FDB);
  TToDo& parent = list.AddNew();
  parent.SetTitle("Parent");
  TToDo& child = list.AddNew();
  child.SetTitle("Child");
  child.SetidParent(parent.idItem());
  child.SetCompletion(100);
  child.AddAssignee(people[0]);
  list.Store(false);
  int64_t parentID = parent.idItem(), childID = child.idItem();
  int32_t oldList = parent.idList();
  list.DeleteItem(parentID, true, false);
  EXPECT_EQ(Count("ToDos where Status=1"), 2) << "children go to the trash first";
  EXPECT_EQ(Value("select Path from ToDos where idToDo=" + std::to_string(childID)), "\\Parent\\");
  EXPECT_EQ(Count("Assignees"), 1);

  // The list is gone meanwhile; only the child comes back.
  TToDoListInfoList lists(FDB);
  lists.LoadAll();
  // The list still holds to-dos, so the delete leaves its row in place.
  lists.DeleteItem(oldList, true, false);
  EXPECT_EQ(Count("ToDoLists where idToDoList=" + std::to_string(oldList)), 1) << "it still holds to-dos";
  FDB.ExecSQLStrings(1, "delete from ToDoLists", false, false);
  EXPECT_EQ(Count("ToDos"), 0) << "the database takes a list's to-dos with it";
  TToDoList again(FDB);
  TToDo& p2 = again.AddNew();
  p2.SetTitle("Parent");
  TToDo& c2 = again.AddNew();
  c2.SetTitle("Child");
  c2.SetidParent(p2.idItem());
  c2.SetCompletion(100);
  again.Store(false);
  int64_t p2ID = p2.idItem(), c2ID = c2.idItem();
  int32_t list2 = c2.idList();
  again.DeleteItem(p2ID, true, false);
  // Points every row at a list with no row, so the restore has to pick the default list.
  FDB.ExecSQLStrings(1, "update ToDos set idList=12345", false, false);
  RestoreToDos(FDB, std::to_string(c2ID), 0);
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(c2ID)), "0");
  EXPECT_EQ(Value("select Completion from ToDos where idToDo=" + std::to_string(c2ID)), "0");
  EXPECT_EQ(Value("select idParent from ToDos where idToDo=" + std::to_string(c2ID)), "0");
  EXPECT_EQ(Value("select idList from ToDos where idToDo=" + std::to_string(c2ID)), std::to_string(list2))
      << "into the default list";
  // An empty id string is accepted, and a string that is not a list of ids throws.
  RestoreToDos(FDB, "", 0);
  EXPECT_THROW(RestoreToDos(FDB, "1 or 1=1", 0), EQELMError);

  TToDoList trash(FDB, true);
  trash.LoadAll();
  ASSERT_EQ(trash.Count(), 1);
  trash.DeleteItem(p2ID, false, false);
  EXPECT_EQ(Count("ToDos where idToDo=" + std::to_string(p2ID)), 0);
}

// The value of a field that is no longer defined is kept as read when the to-do is stored again.
TEST_F(ToDoTest, FieldValuesOfAFieldNotShownSurvive) {
  TToDoList list(FDB);
  int a = list.Fields().AddField("A", 0);
  int b = list.Fields().AddField("B", 0);
  TToDo& t = list.AddNew();
  t.SetField(a, "alpha");
  t.SetField(b, "beta");
  list.Store(false);
  // Field A disappears from the definitions: its value is kept as read.
  FDB.ExecWriteSQL(1, "delete from TaskFields where Name='A'", false);
  TToDoList reread(FDB);
  reread.LoadAll();
  int nb = reread.Fields().IndexOfFieldByName("B");
  EXPECT_EQ(reread.Get(0).GetField(nb), "beta");
  reread.Get(0).SetField(nb, "gamma");
  reread.Store(false);
  EXPECT_NE(Value("select FieldsData from ToDos").find("alpha"), std::string::npos);
}

}  // namespace
}  // namespace qelm
