// Storing contacts, groups, to-dos and password entries when the Nth
// database operation fails: after the caller's rollback a second store of
// the same objects writes everything, once, and the defaults the store
// needed (birthdays calendar, date category, default to-do list, field
// definitions) exist exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/errors.h"
#include "db/fault.h"
#include "items/contact.h"
#include "items/itemsfixture.h"
#include "items/password.h"
#include "items/todo.h"

namespace qelm {
namespace {

class KindsFaultTest : public test::TItemsDBTest {
 protected:
  void TearDown() override {
    TFaultInjection::Disarm();
    test::TItemsDBTest::TearDown();
  }
  using TCounts = std::map<std::string, int64_t>;
  TCounts Counts(const std::vector<std::string>& tables) {
    TCounts out;
    for (const std::string& t : tables) out[t] = Count(t);
    return out;
  }
  // Runs make (fresh objects) and store with a fault at step 1, 2, ... until
  // the store no longer reaches the fault; after each failure the caller
  // rolls back and stores the same objects again. Every run must end with
  // the rows a store without faults writes.
  void Loop(const std::string& reset, const std::vector<std::string>& tables,
            const std::function<std::function<void()>()>& make, unsigned kinds = fkExecute | fkCommit) {
    FDB.ExecSQLStrings(1, reset, false, false);
    make()();
    TCounts wanted = Counts(tables);
    int n = 1;
    for (;; ++n) {
      FDB.ExecSQLStrings(1, reset, false, false);
      std::function<void()> store = make();
      TFaultInjection::FailAt(n, kinds);
      bool failed = false;
      try {
        store();
      } catch (const EDatabaseError&) {
        failed = true;
        FDB.RollbackTransaction(1);
      }
      TFaultInjection::Disarm();
      if (failed) {
        EXPECT_NO_THROW(store()) << "fault at " << n;
      }
      EXPECT_EQ(Counts(tables), wanted) << "fault at " << n;
      if (!failed) break;
    }
    EXPECT_GT(n, 2) << "the loop reached every step of the store";
  }
};

TEST_F(KindsFaultTest, ContactsAndGroups) {
  std::unique_ptr<TContactList> contacts, groups;
  Loop("delete from Contacts;delete from Groups;delete from Assignees;delete from GroupUserData",
       {"Contacts", "Groups", "Assignees", "GroupUserData", "Contacts where Picture is not null"}, [&] {
         contacts = std::make_unique<TContactList>(FDB);
         groups = std::make_unique<TContactList>(FDB, true);
         TContact& a = contacts->AddNew();
         a.SetFullName("Anna Berg");
         a.SetPicture("GIF89a....");
         TContact& b = contacts->AddNew();
         b.SetFullName("Bert Klein");
         auto& g = static_cast<TContactGroup&>(groups->AddNew());
         g.SetFieldByID(kGroupNameField, "Friends");
         g.AddContact(a.idItem());
         g.AddContact(b.idItem());
         return [&] {
           contacts->Store(false);
           groups->Store(false);
         };
       });
}

// The yearly task of a birthday needs the birthdays calendar, the date
// category and the field pointing at it, each committed on its own before
// the contact's store: a failure at any commit leaves them at most once.
// (Every statement of the task series itself is failed in the task tests.)
TEST_F(KindsFaultTest, ContactsWithYearlyTasks) {
  std::unique_ptr<TContactList> contacts;
  Loop("delete from Contacts;delete from Tasks;delete from RepeatInfo;delete from Calendars;delete from Categories "
       "where idCategory=8;update ContactFields set TaskCategory=8 where idField=15",
       {"Contacts", "Tasks", "RepeatInfo", "Calendars", "Categories", "ContactFields where TaskCategory=8"},
       [&] {
         contacts = std::make_unique<TContactList>(FDB);
         TContact& a = contacts->AddNew();
         a.SetFullName("Anna Berg");
         a.SetFieldByID(kBirthdayField, "12.05.1980");
         return [&] { contacts->Store(false); };
       },
       fkCommit);
}

TEST_F(KindsFaultTest, ToDosWithTheirDefaults) {
  std::unique_ptr<TToDoList> list;
  Loop("delete from ToDoLists;delete from ToDos;delete from Assignees;delete from Reminders;delete from TaskFields;"
       "delete from ToDoUserData;delete from ToDoListUserData",
       {"ToDoLists", "ToDos", "Assignees", "Reminders", "TaskFields", "ToDoUserData", "ToDoListUserData",
        "ToDos where idParent<>0"},
       [&] {
         list = std::make_unique<TToDoList>(FDB);
         int field = list->Fields().AddField("Effort", 0);
         TToDo& child = list->AddNew();
         TToDo& parent = list->AddNew();
         parent.SetTitle("Parent");
         child.SetTitle("Child");
         child.SetidParent(parent.idItem());
         child.SetField(field, "3 days");
         child.SetEndTime(EncodeDate(2030, 1, 2));
         child.Reminder().SetTime(EncodeDate(2029, 12, 31));
         parent.AddAssignee(NewItemID(itContact));
         parent.AddAssignee(NewItemID(itContact));
         return [&] { list->Store(false); };
       });
}

// Inside the caller's transaction the default list is made in it too: a
// failure rolls it back, and the next store must not take the list for made.
// (The commit is the caller's: only statements fail here.)
TEST_F(KindsFaultTest, ToDosStoredInTheCallersTransaction) {
  std::unique_ptr<TToDoList> list;
  Loop("delete from ToDoLists;delete from ToDos;delete from ToDoUserData;delete from ToDoListUserData",
       {"ToDoLists", "ToDos", "ToDoUserData", "ToDos where idParent<>0"}, [&] {
         list = std::make_unique<TToDoList>(FDB);
         TToDo& parent = list->AddNew();
         parent.SetTitle("Parent");
         TToDo& child = list->AddNew();
         child.SetTitle("Child");
         child.SetidParent(parent.idItem());
         return [&] {
           FDB.StartTransaction(1);
           list->Store(true);
           FDB.CommitTransaction(1);
         };
       },
       fkExecute);
}

TEST_F(KindsFaultTest, PasswordEntriesAndGroups) {
  std::unique_ptr<TPassEntryList> entries;
  std::unique_ptr<TPassGroupList> groups;
  Loop("delete from PassEntries;delete from PassGroups;delete from Assignees;delete from PassGroupUserData;"
       "delete from PassEntryFields where idField>=10000",
       {"PassEntries", "PassGroups", "Assignees", "PassGroupUserData", "PassEntryFields"},
       [&] {
         entries = std::make_unique<TPassEntryList>(FDB);
         groups = std::make_unique<TPassGroupList>(FDB);
         int pin = entries->Fields().AddField("PIN", 0);
         TPassEntry& e = entries->AddNew();
         e.SetFieldByID(kPassTitleField, "Bank");
         e.SetFieldByID(kPassPasswordField, "secret");
         e.SetField(pin, "1234");
         TPassGroup& parent = groups->AddNew();
         parent.SetTitle("Money");
         TPassGroup& child = groups->AddNew();
         child.SetTitle("Cards");
         child.SetidParent(parent.idItem());
         child.AddPassEntry(e.idItem());
         return [&] {
           entries->Store(false);
           groups->Store(false);
         };
       });
}

}  // namespace
}  // namespace qelm
