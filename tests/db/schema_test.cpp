// The schema of a new database: objects, initial rows, the per-user views
// and what the triggers enforce, run through the program's own statement layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "db/schemafixture.h"

namespace qelm {
namespace {
using test::AllRows;
using test::AttachAs;
using test::NewSchemaDB;
using test::SchemaScript;
using test::TTempDir;
using ::testing::HasSubstr;

// Each test gets a fresh database built from the schema; FDB is attached as the first user (idUser
// 1, full access), and AttachAs opens further attachments under other names.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFile = FDir.File("schema.qelm");
    FDB = NewSchemaDB(FFile);
  }

  // Runs one or more statements separated by semicolons through the program's statement layer,
  // raising EDatabaseError when the server refuses one.
  void Exec(TDB& db, const std::string& sql) { db.ExecSQLStrings(1, sql, false, false); }

  // The mask is the user's access bit (BOB 2, CAROL 4), which rows match through their ReadAccess
  // and WriteAccess values.
  void AddUser(const std::string& name, int mask) { test::AddOrdinaryUser(*FDB, name, mask); }

  // AllRows gives one line per row with fields joined by '|'; turning each newline into a space
  // yields "6|2|2 " for one row and "" for none.
  std::string Ids(TDB& db, const std::string& sql) {
    std::string rows = AllRows(db, sql);
    for (char& c : rows)
      if (c == '\n') c = ' ';
    return rows;
  }

  TTempDir FDir;
  std::string FFile;
  std::unique_ptr<TDB> FDB;
};

// Each count leaves out system objects through coalesce(RDB$SYSTEM_FLAG,0)=0, and triggers count
// only when active.
TEST_F(SchemaTest, NewDatabaseHoldsEveryObjectAndTheInitialRows) {
  TDB& db = *FDB;
  struct TCase {
    const char* Sql;
    int Expected;
  } cases[] = {
      {"select count(*) from RDB$RELATIONS where RDB$VIEW_BLR is null and coalesce(RDB$SYSTEM_FLAG,0)=0", 71},
      {"select count(*) from RDB$RELATIONS where RDB$VIEW_BLR is not null and coalesce(RDB$SYSTEM_FLAG,0)=0", 79},
      {"select count(*) from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG,0)=0", 13},
      {"select count(*) from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG,0)=0 and RDB$TRIGGER_INACTIVE=0", 151},
      {"select count(*) from RDB$EXCEPTIONS", 7},
      {"select count(*) from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG,0)=0", 2},
      {"select count(*) from Users", 1},
      {"select count(*) from Users where idUser=1 and Name=USER and UserMask=1 and ReadAccessMask=1 and "
       "WriteAccessMask=1 and FullAccess=1 and EditCategory=1 and EditContField=1 and EditNoteIcon=1 and UserActive=1",
       1},
      {"select count(*) from Accounts", 1},
      {"select count(*) from Categories", 11},
      {"select count(*) from PassEntryFields", 5},
      {"select count(*) from ContactFields", 72},
      {"select count(*) from ContactFields where idParent=85", 5},
      {"select count(*) from Fields where idUser=-1 and idParent=0", 157},
      {"select count(*) from DBParams", 1},
      {"select DBVersion from DBParams", 192},
      {"select DBSubVersion from DBParams", 0},
      {"select gen_id(GEN_USERS_ID,0) from RDB$DATABASE", 1},
  };
  for (const TCase& c : cases) EXPECT_EQ(db.ReadFieldAsInteger(c.Sql), c.Expected) << c.Sql;
  EXPECT_EQ(db.ReadFieldAsString("select trim(RDB$CHARACTER_SET_NAME) from RDB$DATABASE"), "NONE");
}

TEST_F(SchemaTest, ASecondUserWithAnExistingNameIsRefused) {
  try {
    // The first user's row is named after the fixture's attachment, so a second SYSDBA breaks the
    // unique index USERS_IDX1.
    Exec(*FDB, "insert into Users (Name,ReadAccessMask,WriteAccessMask,UserActive) values('SYSDBA',2,2,1)");
    FAIL() << "duplicate user name stored";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("USERS_IDX1"));
  }
}

TEST_F(SchemaTest, EditViewsFilterByMaskAndShowTrashOnlyToEditorAndFullAccess) {
  AddUser("BOB", 2);
  AddUser("CAROL", 4);
  Exec(*FDB,
       "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged) values(10,1,-1,-1,'1.1.1');"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) values(1,0,0,0,'private',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) values(2,2,2,0,'bob',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) values(3,2,2,1,'bob, trashed',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) values(4,-1,0,0,'everyone',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) values(5,6,0,0,'bob and carol',10)");
  auto bob = AttachAs(FFile, "BOB");
  auto carol = AttachAs(FFile, "CAROL");
  const std::string order = " order by idTask";
  // Bob (bit 2) sees 2 (2&2), 4 (-1) and 5 (6&2), but not 1 (access 0) nor 3, which is trashed and
  // was edited by someone else; Carol (bit 4) matches only 4 and 5.
  EXPECT_EQ(Ids(*bob, "select idTask from TaskEditView" + order), "2 4 5 ");
  EXPECT_EQ(Ids(*carol, "select idTask from TaskEditView" + order), "4 5 ");

  // Bob trashes his own task: he and full-access users still see it, Carol does not.
  Exec(*bob, "insert into TaskEditView (idTask,ReadAccess,WriteAccess,Status,Title,Calendar) "
             "values(6,6,2,0,'by bob',10);update TaskEditView set Status=1 where idTask=6");
  // Bob's insert stamps his idUser 2 as both creator and editor.
  EXPECT_EQ(Ids(*bob, "select idTask,idCreator,idEditor from TaskEditView where idTask=6"), "6|2|2 ");
  // Carol's bit is in ReadAccess 6, yet she does not see the trashed task because she is not its
  // editor.
  EXPECT_EQ(Ids(*carol, "select idTask from TaskEditView where idTask=6"), "");
  // The full-access attachment still sees both trashed tasks in the edit view.
  EXPECT_EQ(Ids(*FDB, "select idTask from TaskEditView where idTask in (3,6)" + order), "3 6 ");
  EXPECT_EQ(Ids(*bob, "select ItemType,idItem,Subject from TrashView"), "3|6|by bob ");
  // The first user's trash lists only task 3, which it inserted, even though its edit view showed
  // task 6 as well.
  EXPECT_EQ(Ids(*FDB, "select idItem from TrashView"), "3 ");

  // Per-user rows: each user sees only his own.
  Exec(*bob, "insert into ParamView (ViewMode,ToDosViewMode) values(0,1)");
  // Bob's row is stored with his idUser 2, and the first user sees none of it.
  EXPECT_EQ(Ids(*bob, "select idUser from ParamView"), "2 ");
  EXPECT_EQ(Ids(*FDB, "select idUser from ParamView"), "");
  // Bob sees 40 field rows for idTable 1.
  EXPECT_EQ(bob->ReadFieldAsInteger("select count(*) from FieldFullView where idTable=1"), 40);
}

TEST_F(SchemaTest, TriggersCheckRightsAndCascadeDeletes) {
  AddUser("BOB", 2);
  Exec(*FDB,
       "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged) values(10,1,-1,-1,'1.1.1');"
       "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged) values(11,1,0,0,'1.1.1');"
       "insert into Contacts (idContact,idAccount,ReadAccess,WriteAccess,Subject) values(100,1,-1,0,'c');"
       "insert into Attachments (idAttachment,idParent,FileName) values(101,100,'a.txt');"
       "insert into Reminders (idReminder,idTask,ItemType) values(102,100,0);"
       "insert into Links (idLink,idItem,Link) values(103,100,'qelm://x');"
       "insert into IndexView (idParent,idItem,ItemIndex) values(1,100,0);"
       "insert into Assignees (idTask,idContact) values(104,100);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Title,Calendar,idContact) values(105,-1,-1,'t',10,100);"
       "update Contacts set Subject='changed' where idContact=100");
  // The update of contact 100 stored one history row for it.
  EXPECT_EQ(FDB->ReadFieldAsInteger("select count(*) from HistContacts where idContact=100"), 1);

  auto bob = AttachAs(FFile, "BOB");
  try {
    // Contact 100 has WriteAccess 0, so no user bit allows Bob to delete it.
    Exec(*bob, "delete from ContactEditView where idContact=100");
    FAIL() << "deleted without write rights";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No rights to perform operation"));
  }
  try {
    // Calendar 11 has ReadAccess 0, so to Bob it does not exist, and his task cannot refer to it.
    Exec(*bob, "insert into TaskEditView (idTask,ReadAccess,WriteAccess,Title,Calendar) values(106,-1,-1,'t',11)");
    FAIL() << "task stored in an unreadable calendar";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Calendar not exists"));
  }

  // Deleting the contact as the first user removes every dependent row inserted above, IndexView's
  // row included, which lands in Indices.
  Exec(*FDB, "delete from Contacts where idContact=100");
  for (const char* table : {"Attachments", "Reminders", "Links", "Indices", "Assignees", "HistContacts", "Tasks"})
    EXPECT_EQ(FDB->ReadFieldAsInteger(std::string("select count(*) from ") + table), 0) << table;

  // A group moved under its own grandchild stays at the top level.
  Exec(*FDB,
       "insert into Groups (idContact,idParent,idAccount,ReadAccess,WriteAccess) values(1,0,1,-1,-1);"
       "insert into Groups (idContact,idParent,idAccount,ReadAccess,WriteAccess) values(2,1,1,-1,-1);"
       "insert into Groups (idContact,idParent,idAccount,ReadAccess,WriteAccess) values(3,2,1,-1,-1);"
       "update Groups set idParent=3 where idContact=1");
  // Moving group 1 under its grandchild 3 would form the cycle 1→3→2→1, so the update is carried
  // out without error but leaves the row unchanged at idParent 0.
  EXPECT_EQ(Ids(*FDB, "select idContact,idParent from Groups order by idContact"), "1|0 2|1 3|2 ");
}

TEST_F(SchemaTest, ContainersGainTheAccessOfTheirChildrenAndChildrenShrinkToThem) {
  // The list starts with ReadAccess 1, the parent to-do with 3 and its child with 5.
  Exec(*FDB,
       "insert into ToDoLists (idToDoList,idAccount,ReadAccess,WriteAccess) values(7,1,1,1);"
       "insert into ToDos (idToDo,idParent,idList,ReadAccess,WriteAccess,Title) values(1,0,7,3,1,'parent');"
       "insert into ToDos (idToDo,idParent,idList,ReadAccess,WriteAccess,Title) values(2,1,7,5,1,'child')");
  // 7 is 1|3|5: the list gains every bit its to-dos carry.
  EXPECT_EQ(Ids(*FDB, "select ReadAccess from ToDoLists"), "7 ");
  // The parent gains its child's bits (3|5 = 7), while the child keeps its own 5.
  EXPECT_EQ(Ids(*FDB, "select idToDo,ReadAccess from ToDos order by idToDo"), "1|7 2|5 ");
  Exec(*FDB, "update ToDos set ReadAccess=1,WriteAccess=1 where idToDo=1");
  // Narrowing the parent to 1 narrows the child too: 5&1 = 1.
  EXPECT_EQ(Ids(*FDB, "select idToDo,ReadAccess from ToDos order by idToDo"), "1|1 2|1 ");
}

TEST_F(SchemaTest, DeletingAGroupOrAMemberDropsTheMembershipRows) {
  // Membership rows: idTask is the group (or the to-do), idContact the member.
  Exec(*FDB,
       "insert into GroupEditView (idContact,idParent,idAccount,ReadAccess,WriteAccess) values(1,0,1,-1,-1);"
       "insert into PassGroupEditView (idPassGroup,idParent,ReadAccess,WriteAccess) values(2,0,-1,-1);"
       "insert into PassGroupEditView (idPassGroup,idParent,ReadAccess,WriteAccess) values(3,0,-1,-1);"
       "insert into PassEntryEditView (idPassEntry,ReadAccess,WriteAccess) values(200,-1,-1);"
       "insert into PassEntryEditView (idPassEntry,ReadAccess,WriteAccess) values(201,-1,-1);"
       "insert into ContactEditView (idContact,idAccount,ReadAccess,WriteAccess) values(100,1,-1,-1);"
       "insert into Assignees (idTask,idContact) values(1,100);"
       "insert into Assignees (idTask,idContact) values(2,200);"
       "insert into Assignees (idTask,idContact) values(3,200);"
       "insert into Assignees (idTask,idContact) values(3,201)");
  struct TCase {
    const char* Delete;
    const char* Left;
  } cases[] = {
      {"delete from GroupEditView where idContact=1", "2|200 3|200 3|201 "},
      {"delete from PassGroupEditView where idPassGroup=2", "3|200 3|201 "},
      {"delete from PassEntryEditView where idPassEntry=201", "3|200 "},
  };
  // The cases run in order on the same rows, so each Left is what remains after all earlier
  // deletes: group 1 takes 1|100, pass group 2 takes 2|200, entry 201 takes 3|201.
  for (const TCase& c : cases) {
    Exec(*FDB, c.Delete);
    EXPECT_EQ(Ids(*FDB, "select idTask,idContact from Assignees order by 1,2"), c.Left) << c.Delete;
  }
}

TEST_F(SchemaTest, DeletingALiveItemTakesItsLiveChildrenAndTrashesThePrivateOnesOfOthers) {
  AddUser("BOB", 2);
  auto bob = AttachAs(FFile, "BOB");
  struct TCase {
    const char* View;
    const char* Table;
    const char* Key;
    const char* ExtraColumn;  // the container column and its value, or ""
    const char* ExtraValue;
    const char* Setup;
  } cases[] = {
      {"GroupEditView", "Groups", "idContact", ",idAccount", ",1", ""},
      {"NoteEditView", "Notes", "idNote", ",idNoteTree", ",20",
       "insert into NoteTrees (idNoteTree,idAccount,ReadAccess,WriteAccess) values(20,1,-1,-1)"},
      {"PassGroupEditView", "PassGroups", "idPassGroup", "", "", ""},
      {"ToDoEditView", "ToDos", "idToDo", ",idList", ",7",
       "insert into ToDoLists (idToDoList,idAccount,ReadAccess,WriteAccess) values(7,1,-1,-1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    // Creates the container row the case's items refer to; groups and pass groups need none.
    if (*c.Setup) Exec(*FDB, c.Setup);
    // The one readAccess value fills both ReadAccess and WriteAccess, so 0 makes an item private
    // and -1 opens it to all.
    auto insert = [&](TDB& db, int id, int parent, int readAccess, int status) {
      Exec(db, std::string("insert into ") + c.View + " (" + c.Key + ",idParent,ReadAccess,WriteAccess,Status" +
                   c.ExtraColumn + ") values(" + std::to_string(id) + "," + std::to_string(parent) + "," +
                   std::to_string(readAccess) + "," + std::to_string(readAccess) + "," + std::to_string(status) +
                   c.ExtraValue + ")");
    };
    const std::string rows = std::string("select ") + c.Key + ",Status from " + c.Table + " order by 1";
    insert(*FDB, 1, 0, -1, 0);
    insert(*FDB, 2, 1, -1, 0);  // live child, with a live child of its own
    insert(*FDB, 5, 2, -1, 0);
    insert(*FDB, 3, 1, -1, 1);  // a child already in the trash
    // Inserted through Bob with access 0, this child is visible to Bob alone.
    insert(*bob, 4, 1, 0, 0);   // Bob's private child
    Exec(*FDB, std::string("delete from ") + c.View + " where " + c.Key + "=1");
    // Deleting item 1 removes it and its live descendants 2 and 5; 3 stays in the trash, and Bob's
    // private 4 is moved there (Status 1) instead of being deleted.
    EXPECT_EQ(Ids(*FDB, rows), "3|1 4|1 ");

    // The children of an item deleted from the trash stay as they are.
    insert(*FDB, 10, 0, -1, 1);
    insert(*FDB, 11, 10, -1, 0);
    Exec(*FDB, std::string("delete from ") + c.View + " where " + c.Key + "=10");
    // Item 10 was already trashed, so deleting it leaves its child 11 live with Status 0.
    EXPECT_EQ(Ids(*FDB, rows), "3|1 4|1 11|0 ");
  }

  // The tabs of a deleted note go with it, except Bob's private tab, which goes to the trash.
  Exec(*FDB,
       "insert into NoteEditView (idNote,idParent,idNoteTree,ReadAccess,WriteAccess) values(30,0,20,-1,-1);"
       "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess) values(31,30,-1,-1);"
       "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess,Status) values(32,30,-1,-1,1)");
  // Bob's tab has access 0, so it is private to him.
  Exec(*bob, "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess) values(33,30,0,0)");
  Exec(*FDB, "delete from NoteEditView where idNote=30");
  // Tabs 31 and 32 go with the note, even 32, which was already trashed, while Bob's tab 33 is
  // kept with Status 1.
  EXPECT_EQ(Ids(*FDB, "select idNoteTab,Status from NoteTabs order by 1"), "33|1 ");
}

TEST_F(SchemaTest, ANoteTrashedAndDeletedWithoutItsChildKeepsTheChildAsItWas) {
  // A note removed on its own, its child kept out of the trash on purpose:
  // the note's tabs go with it, the child stays live.
  Exec(*FDB,
       "insert into NoteTrees (idNoteTree,idAccount,ReadAccess,WriteAccess) values(20,1,-1,-1);"
       "insert into NoteEditView (idNote,idParent,idNoteTree,ReadAccess,WriteAccess) values(1,0,20,-1,-1);"
       "insert into NoteEditView (idNote,idParent,idNoteTree,ReadAccess,WriteAccess) values(2,1,20,-1,-1);"
       "insert into NoteTabEditView (idNoteTab,idNote,ReadAccess,WriteAccess) values(3,1,-1,-1);"
       "update NoteEditView set Status=1,Deleted=current_timestamp,Path='\\' where idNote=1");
  // Trashing the note also trashes its tab, while the child note 2 is left untouched.
  EXPECT_EQ(Ids(*FDB, "select idNoteTab,Status from NoteTabs"), "3|1 ");
  Exec(*FDB, "delete from NoteEditView where idNote=1");
  // Note 2 keeps idParent 1 and Status 0, although note 1 no longer exists.
  EXPECT_EQ(Ids(*FDB, "select idNote,idParent,Status from Notes"), "2|1|0 ");
  EXPECT_EQ(Ids(*FDB, "select idNoteTab from NoteTabs"), "");
}

// Folders 10, 11 and 12 form a chain under 10, 13 stands alone, and 14 starts unsynchronised (-2);
// each folder holds one message except 11.
TEST_F(SchemaTest, AFolderThatStopsFollowingItsServerDropsItsMessagesAndSubfolders) {
  Exec(*FDB,
       "insert into MailAccountView (idAccount,Name) values(5,'a');"
       "insert into MailFolderView (idFolder,idParent,idAccount,SyncType) values(10,0,5,1);"
       "insert into MailFolderView (idFolder,idParent,idAccount,SyncType) values(11,10,5,1);"
       "insert into MailFolderView (idFolder,idParent,idAccount,SyncType) values(12,11,5,1);"
       "insert into MailFolderView (idFolder,idParent,idAccount,SyncType) values(13,0,5,1);"
       "insert into MailFolderView (idFolder,idParent,idAccount,SyncType) values(14,0,5,-2);"
       "insert into MessageView (idMessage,idFolder,idAccount) values(100,10,5);"
       "insert into MessageView (idMessage,idFolder,idAccount) values(120,12,5);"
       "insert into MessageView (idMessage,idFolder,idAccount) values(130,13,5);"
       "insert into MessageView (idMessage,idFolder,idAccount) values(140,14,5)");
  // Another kind of sync, or one unsynchronised kind for another, keeps the messages.
  Exec(*FDB, "update MailFolderView set SyncType=2 where idFolder=13;update MailFolderView set SyncType=-1 where idFolder=14");
  // Switching folder 10 to -1 carries the value down to 11 and 12 and removes the messages of all
  // three.
  Exec(*FDB, "update MailFolderView set SyncType=-1 where idFolder=10");
  // The subfolder rows remain, now with SyncType -1, while 13 and 14 keep the values set above.
  EXPECT_EQ(Ids(*FDB, "select idFolder,SyncType from MailFolders order by 1"), "10|-1 11|-1 12|-1 13|2 14|-1 ");
  // Messages 100 and 120 went with their folders; 130 and 140 stay, since their folders only
  // changed kind.
  EXPECT_EQ(Ids(*FDB, "select idMessage from Messages order by 1"), "130 140 ");
}

TEST_F(SchemaTest, RemovingAUserHandsOverItemsAndClearsOnlyItsBit) {
  AddUser("BOB", 2);
  // Task 1 is readable by bits 1 and 2 (3) and writable only by Bob's bit 2; task 3 is open to all
  // (-1).
  Exec(*FDB,
       "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged) values(10,1,-1,-1,'1.1.1');"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Title,Calendar) values(1,3,2,'both',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Title,Calendar) values(2,1,1,'not bob',10);"
       "insert into Tasks (idTask,ReadAccess,WriteAccess,Title,Calendar) values(3,-1,-1,'everyone',10)");
  auto bob = AttachAs(FFile, "BOB");
  // As Bob's edit, this makes him the editor of task 1 and gives him a parameter row.
  Exec(*bob, "insert into ParamView (ViewMode) values(0);update TaskEditView set Title='bob was here' where idTask=1");
  // Bob's attachment is closed before his rows are removed.
  bob.reset();

  std::string del, clear, text = SchemaScript("DelUserScript");
  // Each line of DelUserScript is completed with Bob's idUser 2 and a semicolon, giving one
  // statement per line.
  for (size_t pos = 0, end; pos < text.size(); pos = end + 1) {
    end = text.find('\n', pos);
    del += text.substr(pos, end - pos) + "2;\n";
  }
  text = SchemaScript("ClearAccessScript");
  // Every %d becomes Bob's id 2; the "2" written in its place holds no %d, so the search can
  // resume at the same position.
  for (size_t pos = 0; (pos = text.find("%d", pos)) != std::string::npos;) text.replace(pos, 2, "2");
  // Each newline becomes ";\n", and pos += 2 steps past the inserted ';' and the newline so the
  // same newline is not found again: in "a\nb" the first newline is at 1, and the next search
  // starts at 3.
  for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; pos += 2) text.replace(pos, 1, ";\n");
  Exec(*FDB, del + text);
  // Task 1 is handed back to editor 1, and its bit 2 is cleared: ReadAccess 3 becomes 1,
  // WriteAccess 2 becomes 0; task 2 is untouched, and -1 stays -1.
  EXPECT_EQ(Ids(*FDB, "select idTask,idEditor,ReadAccess,WriteAccess from Tasks order by idTask"),
            "1|1|1|0 2|1|1|1 3|1|-1|-1 ");
  // Bob's user row is gone, and so is his one row of Params.
  EXPECT_EQ(FDB->ReadFieldAsInteger("select count(*) from Users"), 1);
  EXPECT_EQ(FDB->ReadFieldAsInteger("select count(*) from Params"), 0);
}

}  // namespace
}  // namespace qelm
