// The shared item behaviour: masks and status, tags, tree relations, the
// identifier index, and deleting to the trash or for good.
#include "items/item.h"

#include <gtest/gtest.h>

#include "db/rights.h"
#include "db/tdb.h"
#include "items/calendar.h"
#include "items/iteminfo.h"
#include "items/itemsfixture.h"

namespace qelm {
namespace {

// Concrete item whose load and store do nothing, so these tests reach only the base class's
// in-memory logic; FullText puts "text " before the subject, which the expected joined text in
// SortByLevelAndFullText relies on.
class TStubItem : public TQELMItem {
 public:
  TStubItem(TQELMItemList& list, TItemType kind) : TQELMItem(list, kind) {}
  void LoadRecord(TSQL&) override {}
  void Store(bool) override {}
  std::string FullText() override { return "text " + Subject(); }
};

// List of stub items; the optional select string goes into FSelectStr, which the trash test sets
// to "Status=0" so the list works on untrashed rows.
class TStubList : public TQELMItemList {
 public:
  TStubList(TDB& db, TItemType kind, const std::string& selectStr = "") : TQELMItemList(db, kind) {
    FSelectStr = selectStr;
  }
  TQELMItem& AddNewItem() override { return Add(std::make_unique<TStubItem>(*this, ItemType())); }
  // Adds a stub with a subject; a parent of 0 is skipped, leaving the item without a parent.
  TQELMItem& AddNew(const std::string& subject, int64_t parent = 0) {
    TQELMItem& item = AddNewItem();
    item.SetSubject(subject);
    if (parent) item.SetidParent(parent);
    return item;
  }
};

// Rights of the signed-in user, restored after each test.
class ItemTest : public ::testing::Test {
 protected:
  // Each test gets a fresh FDB signed in as user 1 with a local path, which is why new items start
  // public and user 1 counts as their editor.
  void SetUp() override {
    FDB.SetUserID(1);
    FDB.SetDatabaseName("/data/local.qelm");
  }
  TDB FDB;
};

// A plain or drive-letter path counts as local (read mask kAllAccess, isPublic); a "host:" or
// "address/port:" prefix counts as a server (read mask 0, isPrivate). Write access stays
// kAllAccess in every case, and each new item is modified, edited by user 1 and carries an itNote
// identifier.
TEST_F(ItemTest, NewItemsArePublicLocallyAndPrivateOnAServer) {
  struct TCase {
    const char* Name;
    uint64_t Read;
    TItemStatus Status;
  } cases[] = {{"/data/local.qelm", kAllAccess, isPublic},
               {"C:\\data\\local.qelm", kAllAccess, isPublic},
               {"server:/data/x.qelm", 0, isPrivate},
               {"10.0.0.1/3050:/data/x.qelm", 0, isPrivate}};
  for (const TCase& c : cases) {
    // Each case builds its list and item after renaming, so the defaults come from that name
    // alone.
    FDB.SetDatabaseName(c.Name);
    TStubList list(FDB, itNote);
    TQELMItem& item = list.AddNewItem();
    EXPECT_EQ(item.ReadAccess(), c.Read) << c.Name;
    EXPECT_EQ(item.WriteAccess(), kAllAccess) << c.Name;
    EXPECT_EQ(item.Status(), c.Status) << c.Name;
    EXPECT_TRUE(item.Modified());
    EXPECT_EQ(item.idEditor(), 1);
    EXPECT_EQ(ItemTypeOfID(item.idItem()), itNote);
  }
}

// isCustom can't be chosen directly and leaves the status at isPublic; isPrivate clears only the
// read mask; an explicit mask, here 6, switches the status to isCustom.
TEST_F(ItemTest, StatusAndAccessSetters) {
  TStubList list(FDB, itNote);
  TQELMItem& item = list.AddNewItem();
  item.SetStatus(isCustom);
  EXPECT_EQ(item.Status(), isPublic);
  item.SetStatus(isPrivate);
  EXPECT_EQ(item.ReadAccess(), 0u);
  EXPECT_EQ(item.WriteAccess(), kAllAccess);
  item.SetAccess(6);
  EXPECT_EQ(item.Status(), isCustom);
  EXPECT_EQ(item.WriteAccess(), 6u);

  // Read-only for everybody but the editor, then writable again: a private
  // item takes the user's write mask.
  FDB.Rights().WriteAccessMask = 4;
  // With the user's write mask at 4, read-only drops the write mask to 0 and clearing it restores
  // 4 rather than kAllAccess.
  item.SetStatus(isPrivate);
  item.SetStatusReadOnly(true);
  EXPECT_EQ(item.WriteAccess(), 0u);
  item.SetStatusReadOnly(false);
  EXPECT_EQ(item.WriteAccess(), 4u);
}

// The item's write mask is 1 and the user's is 2, so only editorship, full access or a shared bit
// lets the user write.
TEST_F(ItemTest, NetworkReadOnlyByMasksEditorAndFullAccess) {
  TStubList list(FDB, itNote);
  TQELMItem& item = list.AddNewItem();
  item.SetAccess(1);
  FDB.Rights().WriteAccessMask = 2;
  FDB.Rights().FullAccess = false;
  EXPECT_FALSE(item.NetworkReadOnly());  // the user is its editor
  // User 2 is not the editor and masks 1 and 2 share no bit, so the item turns read-only.
  FDB.SetUserID(2);
  EXPECT_TRUE(item.NetworkReadOnly());
  item.SetSubject("x");
  item.SetStatus(isPrivate);
  EXPECT_EQ(item.ReadAccess(), 1u) << "setters of a read-only item do nothing";
  FDB.Rights().FullAccess = true;
  EXPECT_FALSE(item.NetworkReadOnly());
  FDB.Rights().FullAccess = false;
  // Mask 3 shares bit 1 with the item's mask 1, so writing is allowed again.
  FDB.Rights().WriteAccessMask = 3;
  EXPECT_FALSE(item.NetworkReadOnly());
  // A history item is read-only even though the network check passes.
  item.SetHistory(true);
  EXPECT_TRUE(item.ReadOnly());
}

// Semicolons, commas and spaces all split tags, quotes are dropped and empty entries skipped, so
// "next week" becomes two tags; stored tags join with "," and shown tags with ", ".
TEST_F(ItemTest, TagsAreNormalised) {
  TStubList list(FDB, itNote);
  TQELMItem& item = list.AddNewItem();
  // Cleared first so the check after SetTags sees only the tag change.
  item.SetModified(false);
  item.SetTags("\"work\" ; home , ,next week");
  EXPECT_EQ(item.StoredTags(), "work,home,next,week");
  EXPECT_EQ(item.Tags(), "work, home, next, week");
  EXPECT_TRUE(item.Modified());
  item.SetModified(false);
  item.SetTags("work, home,next;week");
  EXPECT_FALSE(item.Modified()) << "the same tags in another spelling change nothing";
  // "home" is already present and is not added twice; "later" goes to the end.
  item.AddTag("home");
  item.AddTag("later");
  EXPECT_EQ(item.StoredTags(), "work,home,next,week,later");
  item.SetTags("");
  EXPECT_EQ(item.StoredTags(), "");
}

// The root's path is a single backslash and each level appends its parent's subject and a
// backslash; Level counts ancestors, so task is 2, and HasParent finds the grandparent work.
TEST_F(ItemTest, TreeLevelsPathsAndLoops) {
  TStubList list(FDB, itNote);
  TQELMItem& work = list.AddNew("Work");
  TQELMItem& project = list.AddNew("Project", work.idItem());
  TQELMItem& task = list.AddNew("Task", project.idItem());
  EXPECT_EQ(work.Path(), "\\");
  EXPECT_EQ(project.Path(), "\\Work\\");
  EXPECT_EQ(task.Path(), "\\Work\\Project\\");
  EXPECT_EQ(task.Level(), 2);
  EXPECT_TRUE(task.HasParent(work.idItem()));

  // A cycle is refused.
  work.SetidParent(task.idItem());
  // Putting work under its own grandchild would close a loop, so the parent stays 0.
  EXPECT_EQ(work.idParent(), 0);

  // A cycle in stored data is broken when the level is read.
  TStubList loop(FDB, itNote);
  TQELMItem& a = loop.AddNew("a");
  TQELMItem& b = loop.AddNew("b", a.idItem());
  // Bypass the cycle check as a row read from the database would.
  struct TForce : TStubItem {
    // Writes the protected FidParent directly, skipping the setter's cycle check, so a and b
    // become each other's parents.
    static void SetParent(TQELMItem& item, int64_t parent) { static_cast<TForce&>(item).FidParent = parent; }
  };
  TForce::SetParent(a, b.idItem());
  // Reading the level finds the loop, gives level 0 and resets the parent to 0.
  EXPECT_EQ(a.Level(), 0);
  EXPECT_EQ(a.idParent(), 0);

  // A child takes a restricted parent's read mask.
  TQELMItem& secret = list.AddNew("secret");
  secret.SetAccess(2);
  TQELMItem& child = list.AddNew("child");
  // secret has read mask 2, so its new child's read mask drops to 2 as well.
  child.SetidParent(secret.idItem());
  EXPECT_EQ(child.ReadAccess(), 2u);
}

// The identifier index must track adds, deletes and identifier changes; 0, -1 and unknown
// identifiers find nothing.
TEST_F(ItemTest, IndexFollowsAddsRemovesAndIdentifierChanges) {
  TStubList list(FDB, itNote);
  EXPECT_EQ(list.FindItem(5), nullptr);
  TQELMItem& a = list.AddNew("a");
  TQELMItem& b = list.AddNew("b");
  EXPECT_EQ(a.Index(), 0);
  EXPECT_EQ(b.Index(), 1) << "ordered kinds put a new item last";
  EXPECT_EQ(list.FindItem(b.idItem()), &b);
  int64_t old = b.idItem();
  // Marked stored before the change; the lookups below confirm the index moves from the old
  // identifier to 777.
  b.SetIsStored(true);
  b.SetidItem(777);
  EXPECT_EQ(list.FindItem(old), nullptr);
  EXPECT_EQ(list.FindItem(777), &b);
  TQELMItem& c = list.AddNew("c");
  EXPECT_EQ(list.FindItem(c.idItem()), &c);
  int64_t aid = a.idItem();
  list.Delete(list.IndexOfItem(&a));
  EXPECT_EQ(list.FindItem(aid), nullptr);
  EXPECT_EQ(list.FindItem(0), nullptr);
  EXPECT_EQ(list.FindItem(-1), nullptr);
  EXPECT_EQ(list.IndexOfItem(int64_t(12345)), -1);
  // A string lookup matches the subject.
  EXPECT_EQ(list.FindItem(std::string("c")), &c);
  // GetID joins the identifiers in list order with commas.
  EXPECT_EQ(list.GetID(), "777," + std::to_string(c.idItem()));
}

// deep is added before its parent mid, so only sorting puts it last; false sorts by rising level,
// true by falling level.
TEST_F(ItemTest, SortByLevelAndFullText) {
  TStubList list(FDB, itNote);
  TQELMItem& top = list.AddNew("top");
  TQELMItem& deep = list.AddNew("deep");
  TQELMItem& mid = list.AddNew("mid", top.idItem());
  deep.SetidParent(mid.idItem());
  list.SortByLevel(false);
  EXPECT_EQ(&list[0], &top);
  EXPECT_EQ(&list[2], &deep);
  list.SortByLevel(true);
  EXPECT_EQ(&list[0], &deep);
  // Item texts are joined by a dashed line between blank CRLF lines, with no separator after the
  // last item, and an empty list gives "".
  EXPECT_EQ(list.FullText(),
            "text deep\r\n\r\n-------------------------\r\n\r\ntext mid\r\n\r\n-------------------------\r\n\r\n"
            "text top");
  TStubList empty(FDB, itNote);
  EXPECT_EQ(empty.FullText(), "");
}

// Deleting through the database.
class ItemDeleteTest : public test::TItemsDBTest {};

// Rows are inserted directly and the list items are tied to them by identifier; trashing the
// parent must mark all three rows Status=1, empty the list and record each row's path.
TEST_F(ItemDeleteTest, TrashingANoteTrashesItsChildrenFirstWithTheirPaths) {
  FDB.ExecSQLStrings(1,
                     "insert into NoteTrees (idNoteTree,idAccount,ReadAccess,WriteAccess,Name) "
                     "values(201326593,1,-1,-1,'tree');"
                     "insert into Notes (idNote,idParent,ReadAccess,WriteAccess,Title,idNoteTree) "
                     "values(144115188075855873,0,-1,-1,'Parent',201326593);"
                     "insert into Notes (idNote,idParent,ReadAccess,WriteAccess,Title,idNoteTree) "
                     "values(144115188075855874,144115188075855873,-1,-1,'One',201326593);"
                     "insert into Notes (idNote,idParent,ReadAccess,WriteAccess,Title,idNoteTree) "
                     "values(144115188075855875,144115188075855873,-1,-1,'Two',201326593)",
                     false, false);
  TStubList list(FDB, itNote, "Status=0");
  TQELMItem& parent = list.AddNew("Parent");
  parent.SetidItem(144115188075855873);
  for (int64_t id : {int64_t(144115188075855874), int64_t(144115188075855875)}) {
    // Subjects match the inserted titles, since the stored paths are built from the parents'
    // subjects.
    TQELMItem& child = list.AddNew(id == 144115188075855874 ? "One" : "Two");
    child.SetidItem(id);
    child.SetidParent(parent.idItem());
  }
  list.DeleteItem(&parent, true, false);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(Value("select count(*) from Notes where Status=1"), "3");
  EXPECT_EQ(Value("select Path from Notes where idNote=144115188075855874"), "\\Parent\\");
  EXPECT_EQ(Value("select Path from Notes where idNote=144115188075855873"), "\\");
}

TEST_F(ItemDeleteTest, KindsWithoutTrashDeleteForGood) {
  TCalendarList calendars(FDB);
  TCalendar& c = calendars.AddNew();
  // Stored first so a row exists for the delete to remove.
  c.Store(false);
  EXPECT_TRUE(c.IsStored());
  int64_t id = c.idItem();
  EXPECT_EQ(Count("Calendars where idCalendar=" + std::to_string(id)), 1);
  // Calendars have no trash, so the row itself is gone.
  calendars.DeleteItem(&c, true, false);
  EXPECT_EQ(Count("Calendars where idCalendar=" + std::to_string(id)), 0);
  EXPECT_EQ(calendars.Count(), 0);
}

// A new item is unstored until Store; an item loaded by a second list reports stored.
TEST_F(ItemDeleteTest, IsStoredAsksTheDatabaseOnce) {
  TCalendarList calendars(FDB);
  TCalendar& c = calendars.AddNew();
  EXPECT_FALSE(c.IsStored());
  c.Store(false);
  TCalendarList other(FDB);
  other.LoadAll();
  TCalendar* found = static_cast<TCalendar*>(other.FindItem(c.idItem()));
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->IsStored());

  // The info list loads calendars from the database, where the stored calendar must appear, and
  // can also be filled from a loaded list with the same count.
  TQELMItemInfoList infos;
  infos.Load(FDB, itCalendar, "", true);
  EXPECT_GE(infos.Count(), 1);
  EXPECT_GE(infos.IndexOfItem(c.idItem()), 0);
  EXPECT_EQ(infos.IndexOfItem(42), -1);
  infos.Load(other);
  EXPECT_EQ(infos.Count(), other.Count());
}

}  // namespace
}  // namespace qelm
