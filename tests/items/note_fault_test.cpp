// Storing notes (with tabs, anchors, links and attachments) and a task with
// attachments when the Nth database operation fails: after the caller's
// rollback a second store of the same objects writes everything, once.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "db/fault.h"
#include "items/anchor.h"
#include "items/attachment.h"
#include "items/itemlink.h"
#include "items/itemsfixture.h"
#include "items/links.h"
#include "items/note.h"
#include "items/richlinks.h"
#include "items/task.h"

namespace qelm {
namespace {

// Runs a note store and a task store with a database failure injected at operation n, for n = 1,
// 2, 3 and so on. After each failure the transaction is rolled back and the same objects are
// stored again, and table counts must show exactly one complete copy. Empty clears the item tables
// before every attempt. StoreWithFaultAt arms the fault, catches EDatabaseError, rolls back
// transaction 1, disarms the fault and then repeats the store. The loop stops at the first n the
// store never reaches, so every earlier step has been failed once. TearDown disarms the fault so
// that an assertion failure inside the loop cannot leave it armed for later tests.
class NoteFaultTest : public test::TItemsDBTest {
 protected:
  void TearDown() override {
    TFaultInjection::Disarm();
    test::TItemsDBTest::TearDown();
  }
  void Empty() {
    FDB.ExecSQLStrings(1,
                       "delete from Notes;delete from NoteTabs;delete from Anchors;delete from Links;"
                       "delete from Attachments;delete from Tasks",
                       false, false);
  }
  // Returns whether the fault fired. A store that was given no fault runs only once, and the retry
  // runs with the fault disarmed.
  template <typename Fn>
  bool StoreWithFaultAt(int n, Fn store) {
    TFaultInjection::FailAt(n);
    bool failed = false;
    try {
      store();
    } catch (const EDatabaseError&) {
      failed = true;
      FDB.RollbackTransaction(1);
    }
    TFaultInjection::Disarm();
    if (failed) store();
    return failed;
  }
  std::string Address(TItemType kind, int64_t parent, int64_t id) {
    return ItemLinkOf(FDB.DatabaseName(), kind, parent, id);
  }
};

TEST_F(NoteFaultTest, NotesStoredAgainAfterAFailureAreComplete) {
  TNoteList warmup(FDB);
  // Empty does not clear NoteTrees, so this tree serves every iteration.
  warmup.DefaultidTree();  // the default tree exists before the loop
  int n = 1;
  for (;; ++n) {
    Empty();
    TNoteList notes(FDB);
    TNote& parent = notes.AddNew();
    TNote& child = notes.AddNew();
    child.SetidParent(parent.idItem());
    child.SetTitleHTML("<a href=\"" + Address(itNote, 0, parent.idItem()) + "\">up</a>");
    TNoteTab& tab = parent.Tabs().AddNew();
    tab.SetText("text");
    tab.SetFormatedText("{\\rtf1 " + RichTextHyperlink(Address(itNote, 0, child.idItem()), "down") + "}");
    tab.Anchors().AddNew().SetName("mark");
    child.Tabs().AddNew().SetText("child text");
    for (int i = 0; i < 2; ++i) {
      TAttachment& a = parent.Attachments().AddNew();
      a.SetFileName("file" + std::to_string(i));
      a.LoadData(std::string(300 + i, 'z'));
    }
    // Fresh objects are built on each pass, but the retry reuses the same objects that took the
    // failure. Whatever state they hold after the rollback must still produce one full write.
    bool fired = StoreWithFaultAt(n, [&] { notes.Store(false); });
    EXPECT_EQ(Count("Notes"), 2) << "fault at " << n;
    EXPECT_EQ(Count("NoteTabs"), 2) << "fault at " << n;
    // One user-data row is expected per note and per tab, not one per attempt.
    EXPECT_EQ(Count("NoteUserData"), 2) << "fault at " << n;
    EXPECT_EQ(Count("NoteTabUserData"), 2) << "fault at " << n;
    EXPECT_EQ(Count("Anchors"), 1) << "fault at " << n;
    // One link comes from the child's title and one from the parent tab's formatted text.
    EXPECT_EQ(Count("Links"), 2) << "fault at " << n;
    EXPECT_EQ(Count("Attachments"), 2) << "fault at " << n;
    // The parent link must survive the retry, so exactly one stored note has a parent.
    EXPECT_EQ(FDB.ReadFieldAsInt64("select count(*) from Notes where idParent<>0"), 1) << "fault at " << n;
    if (!fired) break;
  }
  // The loop breaks when fault n was never reached. Reaching past 10 shows the store really has
  // that many failable steps.
  EXPECT_GT(n, 10) << "the loop reached every step of the store";
}

TEST_F(NoteFaultTest, ATaskStoredAgainAfterAFailureHasItsAttachmentsAndLinks) {
  TTaskList warmup(FDB);
  warmup.DefaultidCalendar();
  int n = 1;
  for (;; ++n) {
    Empty();
    TTaskList tasks(FDB);
    TTask& t = tasks.AddNew();
    t.SetTitleHTML("<a href=\"" + Address(itNote, 0, 5) + "\">note</a>");
    t.SetStartTime(EncodeDateTime(2025, 4, 1, 9, 0));
    t.SetEndTime(EncodeDateTime(2025, 4, 1, 10, 0));
    // Besides the title's note link, a non-text link to a to-do brings the expected Links rows to
    // 2.
    t.NonTextLinks().AddNew().SetLink(Address(itToDo, 0, 6));
    t.Attachments().AddNew().LoadData("one");
    t.Attachments().AddNew().LoadData(std::string(1000, 'x'));
    bool fired = StoreWithFaultAt(n, [&] { tasks.Store(false); });
    EXPECT_EQ(Count("Tasks"), 1) << "fault at " << n;
    EXPECT_EQ(Count("Links"), 2) << "fault at " << n;
    EXPECT_EQ(Count("Attachments"), 2) << "fault at " << n;
    if (!fired) break;
  }
  EXPECT_GT(n, 4);
}

}  // namespace
}  // namespace qelm
