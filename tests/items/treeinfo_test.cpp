// Tree records through a real database, on the to-do list tables: names,
// subscriptions, per-user rows, loading by identifiers and accounts, the
// default tree, deleting to the trash or for good, and a store that fails
// at every step.
#include "items/treeinfo.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "db/fault.h"
#include "items/category.h"
#include "items/itemsfixture.h"
#include "items/itemsql.h"

namespace qelm {
namespace {

// Just enough of a to-do to trash it with its path.
class TLightToDo : public TQELMItem {
 public:
  explicit TLightToDo(TQELMItemList& list) : TQELMItem(list, itToDo) {}
  // Reads the columns by position in the order TLightToDoList puts in FLoadFields: 0 idToDo, 1
  // idParent, 2 Title, 3 idEditor, 4 ReadAccess, 5 WriteAccess. Reordering either side without the
  // other puts values into the wrong fields. LoadedFromRow runs only after every field is set.
  void LoadRecord(TSQL& sql) override {
    SetidItem(sql.Fields(0).AsInt64());
    FidParent = sql.Fields(1).AsInt64();
    FSubject = sql.Fields(2).AsUTF8String();
    FidEditor = sql.Fields(3).AsInteger();
    // The access masks come back as signed 64-bit values and are cast, so the -1 that AddToDo
    // writes becomes a mask with every bit set.
    FReadAccess = static_cast<uint64_t>(sql.Fields(4).AsInt64());
    FWriteAccess = static_cast<uint64_t>(sql.Fields(5).AsInt64());
    LoadedFromRow();
  }
  // Writing is a no-op: these to-dos are only loaded so that deleting a list can trash them.
  void Store(bool) override {}
  std::string FullText() override { return FSubject; }
};

class TLightToDoList : public TQELMItemList {
 public:
  explicit TLightToDoList(TDB& db) : TQELMItemList(db, itToDo) {
    // Status=0 picks the to-dos not yet trashed; the trash test below reads Status 1 once they are
    // moved.
    FLoadFields = "idToDo,idParent,Title,idEditor,ReadAccess,WriteAccess";
    FSelectStr = "Status=0";
  }
  // Every loaded row becomes a TLightToDo owned by this list.
  TQELMItem& AddNewItem() override { return Add(std::make_unique<TLightToDo>(*this)); }
};

// The to-do lists as tree records.
class TTestLists : public TTreeInfoList {
 public:
  explicit TTestLists(TDB& db) : TTreeInfoList(db, itToDoList) {
    // New names are this prefix plus a number. The first test expects "List 1" while no name uses
    // the prefix, and "List 8" once "List 7" exists.
    FNewName = "List ";
    FOrderBy = "ListIndex";
    // These columns mix the list row (Name, Color, access, account) with the per-user row
    // (SelectedToDo, ListIndex), so one load fills both.
    FLoadFields = "idToDoList,LastChanged,Name,Color,SelectedToDo,ListIndex,idEditor,ReadAccess,WriteAccess,idAccount";
    // The update and the insert bind the same values to :P0..:P5 in the same order, with the
    // identifier last as :P6.
    FStoreUpdSQL =
        "update ToDoListEditView set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,idAccount=:P5 "
        "where idToDoList=:P6";
    FStoreNewSQL =
        "insert into ToDoListEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,idToDoList) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)";
    // Per-user data goes to its own view, so changing only the index or selection writes this row
    // and not the list row.
    FUserDataUpdSQL = "update ToDoListUserDataView set SelectedToDo=:P0,ListIndex=:P1 where idToDoList=:P2";
    FUserDataNewSQL = "insert into ToDoListUserDataView (SelectedToDo,ListIndex,idToDoList) values(:P0,:P1,:P2)";
    // The tree's items are to-dos, and they point at their list through the idList column.
    FTreeItemType = itToDo;
    FTreeItemColumn = "idList";
  }

 protected:
  // InLists may return several comma-joined chunks when idTrees is long; each chunk is its own
  // query, and all of them load into the one returned list. Only to-dos with Status 0 are read.
  std::unique_ptr<TQELMItemList> LoadTreeItems(const std::vector<int64_t>& idTrees) override {
    auto items = std::make_unique<TLightToDoList>(DB());
    for (const std::string& in : InLists(idTrees))
      items->LoadRecords(DB().ExecReadSQL("select " + items->LoadFields() +
                                          " from ToDoFullView where Status=0 and idList in(" + in + ")"));
    return items;
  }
};

class TreeInfoTest : public test::TItemsDBTest {
 protected:
  // Fault injection is disarmed before the base teardown, so a fault still armed after a failed
  // test cannot break the teardown's own database work.
  void TearDown() override {
    TFaultInjection::Disarm();
    test::TItemsDBTest::TearDown();
  }
  // Inserts one to-do with Status 0 and both access masks -1, in a transaction of its own on
  // connection 1. A parent of 0 makes a top-level to-do.
  int64_t AddToDo(int64_t list, int64_t parent, const std::string& title) {
    int64_t id = NewItemID(itToDo);
    FDB.StartTransaction(1);
    TSQL& q = FDB.PrepareWriteSQL(1,
                                  "insert into ToDoEditView (idToDo,idParent,idList,Title,Status,ReadAccess,"
                                  "WriteAccess) values(:P0,:P1,:P2,:P3,0,-1,-1)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetInt64(parent);
    q.Params(2).SetInt64(list);
    q.Params(3).SetBytes(title);
    q.ExecQuery();
    FDB.CommitTransaction(1);
    return id;
  }
};

TEST_F(TreeInfoTest, RecordsSurviveStoreAndLoad) {
  TTestLists lists(FDB);
  TTreeInfo& a = lists.AddNew();
  EXPECT_EQ(a.Name(), "List 1");
  EXPECT_EQ(a.Index(), 0);
  EXPECT_EQ(a.Created(), EncodeDate(2001, 1, 1));
  a.SetName("Home \xE2\x82\xAC");
  a.SetColor(0x123456);
  a.SetSelectedItem(NewItemID(itToDo));
  a.SetidAccount(5);
  TTreeInfo& b = lists.AddNew();
  // Once a is renamed, no name uses the prefix any more, so the number starts again at 1.
  EXPECT_EQ(b.Name(), "List 1") << "the first record was renamed";
  b.SetName("List 7");
  TTreeInfo& c = lists.AddNew();
  EXPECT_EQ(c.Name(), "List 8");
  EXPECT_EQ(c.Index(), 2);
  // A subscription is read-only, so the rename below leaves the name unchanged.
  c.SetIsSubscription(true);
  EXPECT_TRUE(c.ReadOnly());
  c.SetName("renamed");
  EXPECT_EQ(c.Name(), "List 8") << "a subscription refuses changes";
  lists.Store(false);
  // The stored name carries a subscription marker, and loading strips it again (see the third
  // loaded record).
  EXPECT_EQ(Value("select Name from ToDoLists where idToDoList=" + std::to_string(c.idItem())),
            "_$subscription$_List 8");
  // Each of the three records gets its own per-user row.
  EXPECT_EQ(Count("ToDoListUserData"), 3);

  TTestLists loaded(FDB);
  loaded.LoadAll();
  ASSERT_EQ(loaded.Count(), 3);
  const TTreeInfo& la = loaded.Get(0);
  EXPECT_EQ(la.idItem(), a.idItem());
  EXPECT_EQ(la.Name(), "Home \xE2\x82\xAC");
  EXPECT_EQ(la.Color(), 0x123456);
  EXPECT_EQ(la.SelectedItem(), a.SelectedItem());
  EXPECT_EQ(la.idAccount(), 5);
  EXPECT_FALSE(la.Modified());
  // b never had a colour set, so it loads with kNoColor.
  EXPECT_EQ(loaded.Get(1).Color(), kNoColor);
  EXPECT_EQ(loaded.Get(2).Name(), "List 8");
  EXPECT_TRUE(loaded.Get(2).IsSubscription());
  EXPECT_TRUE(loaded.Get(2).StatusReadOnly());

  // Per-user data alone touches only its own row.
  loaded.Get(1).SetIndex(9);
  loaded.Get(1).Store(false);
  EXPECT_EQ(Value("select ListIndex from ToDoListUserData where idToDoList=" + std::to_string(b.idItem())), "9");

  TTestLists account(FDB);
  // Only a was given account 5, so only a is loaded.
  account.LoadAccount(5);
  ASSERT_EQ(account.Count(), 1);
  EXPECT_EQ(account.Get(0).idItem(), a.idItem());
}

TEST_F(TreeInfoTest, LoadByIdentifiersTakesLongListsAndRefusesText) {
  TTestLists lists(FDB);
  int64_t first = lists.AddNew().idItem();
  int64_t second = lists.AddNew().idItem();
  lists.Store(false);
  // Far more identifiers than one "in" list may hold, most of them unknown.
  std::string ids;
  // The list holds 3200 identifiers that match no row, followed by the two real ones.
  for (int i = 1; i <= 3200; ++i) ids += std::to_string(i) + ",";
  ids += std::to_string(second) + "," + std::to_string(first);
  TTestLists loaded(FDB);
  loaded.Load(ids);
  EXPECT_EQ(loaded.Count(), 2);
  EXPECT_NE(loaded.FindTree(first), nullptr);
  // An empty string loads nothing and leaves the two loaded records in place.
  loaded.Load("");
  EXPECT_EQ(loaded.Count(), 2);
  // Text that is not a list of identifiers makes Load throw, so it never reaches the SQL.
  EXPECT_THROW(loaded.Load("1) or (1=1"), EQELMError);
}

TEST_F(TreeInfoTest, DefaultTreeIsTheFirstWritableOrANewOne) {
  {
    TTestLists lists(FDB);
    // With no lists stored, DefaultTree makes one. A second call with a fresh list object returns
    // that same identifier.
    int32_t made = DefaultTree(lists, 0, false);
    EXPECT_EQ(Count("ToDoLists"), 1);
    TTestLists again(FDB);
    EXPECT_EQ(DefaultTree(again, 0, false), made);
  }
  // Only a subscription in account 3: a new list is made there.
  TTestLists lists(FDB);
  TTreeInfo& sub = lists.AddNew();
  sub.SetidAccount(3);
  sub.SetIsSubscription(true);
  lists.Store(false);
  TTestLists third(FDB);
  // The only list in account 3 is a read-only subscription, so DefaultTree makes a new list
  // instead of returning it.
  int32_t made = DefaultTree(third, 3, false);
  EXPECT_NE(made, sub.idItem());
  EXPECT_EQ(Value("select idAccount from ToDoLists where idToDoList=" + std::to_string(made)), "3");
}

TEST_F(TreeInfoTest, DeletingToTheTrashKeepsTheItemsAndATreeThatHoldsThem) {
  TTestLists lists(FDB);
  TTreeInfo& full = lists.AddNew();
  TTreeInfo& empty = lists.AddNew();
  TTreeInfo& sub = lists.AddNew();
  sub.SetIsSubscription(true);
  lists.Store(false);
  int64_t parent = AddToDo(full.idItem(), 0, "Parent");
  int64_t child = AddToDo(full.idItem(), parent, "Child");
  int64_t other = AddToDo(sub.idItem(), 0, "In the subscription");
  int64_t fullID = full.idItem(), emptyID = empty.idItem();

  // true sends the lists to the trash, going by the test's name; the deletion for good below
  // passes false.
  lists.DeleteItems(std::to_string(fullID) + "," + std::to_string(emptyID) + "," + std::to_string(sub.idItem()),
                    true, false);
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(parent)), "1");
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(child)), "1");
  // A trashed to-do keeps the titles of its ancestors as a backslash-separated path.
  EXPECT_EQ(Value("select Path from ToDos where idToDo=" + std::to_string(child)), "\\Parent\\");
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(other)), "0");
  EXPECT_EQ(Count("ToDoLists where idToDoList=" + std::to_string(fullID)), 1) << "kept: it holds trashed to-dos";
  EXPECT_EQ(Count("ToDoLists where idToDoList=" + std::to_string(emptyID)), 0);
  EXPECT_EQ(Count("ToDoLists"), 2) << "the subscription is read-only";
  // The empty list is dropped from memory as well; the full list and the subscription remain.
  EXPECT_EQ(lists.Count(), 2);

  // For good, the database takes the to-dos with the list.
  lists.DeleteItem(fullID, false, false);
  EXPECT_EQ(Count("ToDos where idList=" + std::to_string(fullID)), 0);
  EXPECT_EQ(Count("ToDoLists"), 1);
}

TEST_F(TreeInfoTest, AListStoredAgainAfterAFailureIsComplete) {
  int n = 1;
  // Round n makes the nth faultable database step fail. The loop ends at the first round where no
  // fault fires, which means n has passed every step of the store.
  for (;; ++n) {
    // Each round starts from empty tables, so the counts below check that a re-store writes each
    // row exactly once.
    FDB.ExecSQLStrings(1, "delete from ToDoLists;delete from ToDoListUserData", false, false);
    TTestLists lists(FDB);
    lists.AddNew();
    lists.AddNew().SetColor(7);
    TFaultInjection::FailAt(n);
    bool failed = false;
    try {
      lists.Store(false);
    } catch (const EDatabaseError&) {
      failed = true;
      // Store leaves the failed transaction for the caller, which rolls it back before trying
      // again.
      FDB.RollbackTransaction(1);
    }
    TFaultInjection::Disarm();
    if (failed) lists.Store(false);
    EXPECT_EQ(Count("ToDoLists"), 2) << "fault at " << n;
    EXPECT_EQ(Count("ToDoListUserData"), 2) << "fault at " << n;
    if (!failed) break;
  }
  // The loop must have failed at least four different steps before a store ran through cleanly.
  EXPECT_GT(n, 4);
}

}  // namespace
}  // namespace qelm
