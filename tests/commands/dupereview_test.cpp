// The review of duplicates on real databases: rows, filter and check
// states, and the deletion walk (children of notes, series, counts, Cancel).
#include "commands/dupereview.h"

#include <gtest/gtest.h>

#include <map>

#include "base/localtime.h"
#include "items/itemsfixture.h"
#include "mail/mailfixture.h"
#include "items/note.h"
#include "items/password.h"
#include "items/task.h"
#include "items/todo.h"

namespace qelm {
namespace {

// The rows as "G<kind>" and "<id>:<checked>".
std::vector<std::string> Rows(const TDupeReview& review) {
  std::vector<std::string> out;
  for (int i = 0; i < review.RowCount(); ++i)
    out.push_back(review.IsGroup(i) ? "G" + std::to_string(review.Row(i).Kind)
                                    : std::to_string(review.Record(i).idItem) + ":" +
                                          (review.Checked(i) ? "x" : "-"));
  return out;
}
int RowOf(const TDupeReview& review, int64_t id) {
  for (int i = 0; i < review.RowCount(); ++i)
    if (!review.IsGroup(i) && review.Record(i).idItem == id) return i;
  return -1;
}
std::string R(int64_t id, bool checked) { return std::to_string(id) + (checked ? ":x" : ":-"); }

class DupeReviewTest : public test::TItemsDBTest {
 protected:
  int64_t NewTask(const std::string& title, TDateTime start, TDateTime changed) {
    TTaskList list(FDB);
    TTask& t = list.AddNew();
    t.SetTitle(title);
    t.SetStartTime(start);
    t.SetEndTime(start + 1.0 / 24);
    t.Store(false);
    SetChanged(t.idItem(), changed);
    return t.idItem();
  }
  int64_t NewNote(const std::string& title, int64_t parent, TDateTime changed) {
    TNoteList list(FDB);
    TNote& n = list.AddNew();
    n.SetTitle(title);
    n.SetidParent(parent);
    n.Store(false);
    FDB.ExecWriteSQL(1, "update Notes set LastChanged=" + Stamp(changed) + " where idNote=:P0", n.idItem(), false);
    return n.idItem();
  }
  // A daily series of count occurrences; returns the identifiers by start.
  std::vector<int64_t> NewSeries(const std::string& title, TDateTime start, int count) {
    TTaskList list(FDB);
    TTask& m = list.AddNew();
    m.SetTitle(title);
    m.SetStartTime(start);
    m.SetEndTime(start + 1.0 / 24);
    m.Store(false);
    m.RepeatInfo().SetStartDate(start);
    m.RepeatInfo().SetRepeatType(rtDaily);
    m.RepeatInfo().SetOccurCount(count);
    m.RepeatInfo().Store(false);
    TTaskList serie(FDB);
    serie.LoadSerie(m.idItem());
    std::vector<int64_t> ids;
    for (int i = 0; i < serie.Count(); ++i) ids.push_back(serie.Get(i).idItem());
    return ids;
  }
  static std::string Stamp(TDateTime t) { return "cast('" + FormatDateTimeISO(t) + "' as timestamp)"; }
  void SetChanged(int64_t idTask, TDateTime changed) {
    FDB.ExecWriteSQL(1, "update Tasks set LastChanged=" + Stamp(changed) + " where idTask=:P0", idTask, false);
  }
  int64_t Live(const std::string& table) { return Count(table + " where Status=0"); }

  const TDateTime FDay = EncodeDateTime(2025, 4, 1, 9, 0);
};

// Kinds, the trash and the filter: a trash group shows the items of the
// filtered kind, every check state survives filter changes, the commands
// on all rows touch only shown rows, and a read-only item cannot be
// checked.
TEST_F(DupeReviewTest, FilterAndChecks) {
  int64_t t1 = NewTask("call", FDay, 1), t2 = NewTask("call", FDay, 2);
  int64_t n1 = NewNote("idea", 0, 1), n2 = NewNote("idea", 0, 2), n3 = NewNote("idea", 0, 3);
  int64_t dt1 = NewTask("old", FDay, 1), dt2 = NewTask("old", FDay, 2);
  int64_t dn1 = NewNote("gone", 0, 1), dn2 = NewNote("gone", 0, 2);
  {
    TTaskList tasks(FDB);
    tasks.LoadAll();
    tasks.DeleteItems(std::to_string(dt1) + "," + std::to_string(dt2), true, false);
    TNoteList notes(FDB);
    notes.LoadAll();
    notes.DeleteItems(std::to_string(dn1) + "," + std::to_string(dn2), true, false);
  }
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkTasks) | DupeKindBit(dkNotes) | DupeKindBit(dkTrash), search);
  search.Lists->Find(n3, false)->SetHistory(true);  // read-only
  TDupeReview review(search);
  EXPECT_EQ(Rows(review), (std::vector<std::string>{"G0", R(t1, false), R(t2, true), "G2", R(n1, false),
                                                    R(n2, true), R(n3, false), "G6", R(dt1, false), R(dt2, true),
                                                    R(dn1, false), R(dn2, true)}));
  EXPECT_FALSE(review.Checkable(RowOf(review, n3)));
  EXPECT_TRUE(review.IsHead(RowOf(review, n1)));
  EXPECT_FALSE(review.IsHead(RowOf(review, n2)));

  review.SetFilter(3);  // notes
  EXPECT_EQ(Rows(review), (std::vector<std::string>{"G2", R(n1, false), R(n2, true), R(n3, false), "G6",
                                                    R(dn1, false), R(dn2, true)}));
  review.SetChecked(RowOf(review, n2), false);
  review.CheckAll();
  EXPECT_FALSE(review.Checked(RowOf(review, n3)));
  EXPECT_TRUE(review.SomeGroupAllChecked());
  review.SetChecked(RowOf(review, dn1), false);
  review.SetFilter(1);  // tasks: the task rows kept their state
  EXPECT_EQ(Rows(review), (std::vector<std::string>{"G0", R(t1, false), R(t2, true), "G6", R(dt1, false),
                                                    R(dt2, true)}));
  review.InvertChecks();
  EXPECT_EQ(Rows(review), (std::vector<std::string>{"G0", R(t1, true), R(t2, false), "G6", R(dt1, true),
                                                    R(dt2, false)}));
  review.SetFilter(5);  // mail: nothing of the trash is mail
  EXPECT_EQ(review.RowCount(), 0);
  review.SetFilter(0);
  EXPECT_EQ(Rows(review), (std::vector<std::string>{"G0", R(t1, true), R(t2, false), "G2", R(n1, true),
                                                    R(n2, true), R(n3, false), "G6", R(dt1, true), R(dt2, false),
                                                    R(dn1, false), R(dn2, true)}));
  EXPECT_EQ(review.CheckedCount(), 5);
  EXPECT_NE(review.DetailsText(RowOf(review, n1)).find("idea"), std::string::npos);
}

TEST_F(DupeReviewTest, HintTextIsCutAtCharacters) {
  EXPECT_EQ(HintText("  short \n"), "short");
  std::string longText(995, 'a');
  longText += "   \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 1005 characters
  EXPECT_EQ(HintText(longText), std::string(995, 'a') + "...");
  std::string exact(1000, 'b');
  EXPECT_EQ(HintText(exact), exact);
}

// Children of a deleted note move under the kept note, or under the
// deleted note's own parent when the kept one goes too; none is deleted,
// also when the deletion is for good.
TEST_F(DupeReviewTest, ChildrenOfDeletedNotesStay) {
  int64_t top = NewNote("top", 0, 0);
  int64_t kept = NewNote("x", top, 1), dup = NewNote("x", top, 2);
  int64_t child = NewNote("child", dup, 3), grandchild = NewNote("grandchild", child, 3);
  int64_t y1 = NewNote("y", 0, 1), y2 = NewNote("y", 0, 2);
  int64_t orphan = NewNote("orphan", y2, 3);
  const int64_t notes = Live("Notes");

  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkNotes), search);
  TDupeReview review(search);
  review.SetChecked(RowOf(review, y1), true);
  TDupeDeletion d = review.DeleteChecked(false);
  EXPECT_EQ(d.Deleted, 3);
  EXPECT_FALSE(d.Cancelled);
  EXPECT_EQ(Live("Notes"), notes - 3);
  EXPECT_EQ(Value("select idParent from Notes where idNote=" + std::to_string(child)), std::to_string(kept));
  EXPECT_EQ(Value("select idParent from Notes where idNote=" + std::to_string(grandchild)), std::to_string(child));
  EXPECT_EQ(Value("select idParent from Notes where idNote=" + std::to_string(orphan)), "0");
  EXPECT_EQ(Count("Notes where idNote=" + std::to_string(y1)), 0);
  // The rows of the items that went are no longer shown.
  EXPECT_EQ(RowOf(review, dup), -1);
  EXPECT_NE(RowOf(review, kept), -1);
}

// The same for to-dos, deleted to the trash (which takes a to-do's
// children along unless they moved).
TEST_F(DupeReviewTest, ChildrenOfDeletedToDosStay) {
  int64_t kept, dup, child;
  {
    TToDoList todos(FDB);
    TToDo& a = todos.AddNew();
    a.SetTitle("plan trip");
    a.SetLastChanged(45000);
    TToDo& b = todos.AddNew();
    b.SetTitle("plan trip");
    b.SetLastChanged(45001);
    todos.Store(false);
    TToDo& c = todos.AddNew();
    c.SetTitle("book hotel");
    c.SetidParent(b.idItem());
    todos.Store(false);
    kept = a.idItem();
    dup = b.idItem();
    child = c.idItem();
  }
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkToDos), search);
  TDupeReview review(search);
  EXPECT_NE(review.DetailsText(RowOf(review, dup)).find("plan trip"), std::string::npos);
  EXPECT_EQ(review.DeleteChecked(true).Deleted, 1);
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(dup)), "1");
  EXPECT_EQ(Value("select Status from ToDos where idToDo=" + std::to_string(child)), "0");
  EXPECT_EQ(Value("select idParent from ToDos where idToDo=" + std::to_string(child)), std::to_string(kept));
}

// A password shows masked in the details, other values as they are.
TEST_F(DupeReviewTest, SecretsStayMaskedInDetails) {
  {
    TPassEntryList entries(FDB);
    for (int i = 0; i < 2; ++i) {
      TPassEntry& e = entries.AddNew();
      e.SetFieldByID(801, "Bank");
      e.SetFieldByID(802, "anna");
      e.SetFieldByID(803, "s3cret<b>");
      e.SetFieldByID(899, "PIN in the drawer");
    }
    entries.Store(false);
  }
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkPassEntries), search);
  TDupeReview review(search);
  ASSERT_EQ(review.RowCount(), 3);
  std::string details = review.DetailsText(1);
  EXPECT_EQ(details.find("s3cret"), std::string::npos) << details;
  EXPECT_NE(details.find("********"), std::string::npos) << details;
  EXPECT_NE(details.find("anna"), std::string::npos) << details;
  EXPECT_NE(details.find("PIN in the drawer"), std::string::npos) << details;
}

// Two copies of a series whose kept occurrences alternate between them:
// each day keeps exactly one task and no series goes whole. A series all
// of whose occurrences are checked goes whole, counted per occurrence.
TEST_F(DupeReviewTest, AlternatingSeriesLoseNothing) {
  std::vector<int64_t> a = NewSeries("stand-up", FDay, 4);
  std::vector<int64_t> b = NewSeries("stand-up", FDay, 4);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SetChanged(a[k], 10 + 2 * k + (k % 2));
    SetChanged(b[k], 10 + 2 * k + 1 - (k % 2));
  }
  std::vector<int64_t> c = NewSeries("retro", FDay + 10, 3);
  std::vector<int64_t> d = NewSeries("retro", FDay + 10, 3);
  for (size_t k = 0; k < 3; ++k) {
    SetChanged(c[k], 30);
    SetChanged(d[k], 31);
  }
  const int64_t before = Live("Tasks");

  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkTasks), search);
  TDupeReview review(search);
  EXPECT_EQ(review.CheckedCount(), 7);
  TDupeDeletion deletion = review.DeleteChecked(true);
  EXPECT_EQ(deletion.Deleted, 7);
  EXPECT_EQ(Live("Tasks"), before - 7);
  EXPECT_EQ(Count("Tasks where Status=1"), 7);
  // One live task per day of each series.
  TTaskList live(FDB);
  live.LoadAll();
  std::map<std::pair<std::string, TDateTime>, int> perDay;
  for (int i = 0; i < live.Count(); ++i) ++perDay[{live.Get(i).Title(), live.Get(i).StartTime()}];
  EXPECT_EQ(perDay.size(), 7u);
  for (const auto& [key, n] : perDay) EXPECT_EQ(n, 1) << key.first;
  // The kept occurrences of stand-up form series again; retro kept c.
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(Count("Tasks where Status=0 and idTask=" + std::to_string(c[k])), 1);
}

// The same in the trash, where a series master is deleted for good and the
// database would take every row of its series along.
TEST_F(DupeReviewTest, AlternatingSeriesInTheTrashLoseNothing) {
  std::vector<int64_t> a = NewSeries("stand-up", FDay, 4);
  std::vector<int64_t> b = NewSeries("stand-up", FDay, 4);
  {
    TTaskList tasks(FDB);
    tasks.LoadAll();
    for (int64_t master : {a[0], b[0]})
      DeleteTask(static_cast<TTask&>(*tasks.FindItem(master)), dtmSeries, true, false);
  }
  ASSERT_EQ(Count("Tasks where Status=1"), 8);
  for (size_t k = 0; k < 4; ++k) {
    SetChanged(a[k], 10 + 2 * k + (k % 2));
    SetChanged(b[k], 10 + 2 * k + 1 - (k % 2));
  }
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkTrash), search);
  TDupeReview review(search);
  EXPECT_EQ(review.CheckedCount(), 4);
  EXPECT_EQ(review.DeleteChecked(true).Deleted, 4);
  EXPECT_EQ(Count("Tasks where Status=1"), 4);
  TTaskList trash(FDB, true);
  trash.LoadAll();
  std::map<TDateTime, int> perDay;
  for (int i = 0; i < trash.Count(); ++i) ++perDay[trash.Get(i).StartTime()];
  EXPECT_EQ(perDay.size(), 4u);
}

// Cancel during the deletion stops it; the count is what left the live
// items.
TEST_F(DupeReviewTest, CancelStopsTheDeletion) {
  for (int i = 0; i < 6; ++i) {
    NewTask("t" + std::to_string(i), FDay, 1);
    NewTask("t" + std::to_string(i), FDay, 2);
  }
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkTasks), search);
  TDupeReview review(search);
  int seen = 0;
  FFront.PressCancelWhen([&](const TTestFront& f) { return f.WindowText == LangText(8049) && ++seen == 5; });
  TDupeDeletion deletion = review.DeleteChecked(true);
  EXPECT_TRUE(deletion.Cancelled);
  EXPECT_GT(deletion.Deleted, 0);
  EXPECT_LT(deletion.Deleted, 6);
  EXPECT_EQ(Count("Tasks where Status=1"), deletion.Deleted);
  EXPECT_FALSE(FFront.WindowOpen);
}

// --- mail

class DupeReviewMailTest : public test::TMailDBTest {
 protected:
  // Stores count copies of one message in a folder of an account, each
  // changed a day after the one before; returns their identifiers.
  std::vector<int64_t> Copies(const TMailAccount& account, int32_t idFolder, const std::string& subject,
                              int count = 2) {
    const std::string source = "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\nMessage-ID: <" +
                               subject + "@x>\r\nDate: Tue, 4 Mar 2025 09:00:00 +0000\r\n\r\nthe " + subject +
                               "\r\n";
    std::vector<int64_t> ids;
    for (int i = 0; i < count; ++i) {
      TMessageList list(FDB);
      TMessage& m = list.AddNew();
      m.SetSourceText(source);
      m.SetidFolder(idFolder);
      m.SetidAccount(account.idAccount());
      m.Store(false, true, true);
      FDB.ExecWriteSQL(1, "update MessageView set LastChanged=LastChanged+" + std::to_string(i) +
                              " where idMessage=:P0", m.idItem(), false);
      ids.push_back(m.idItem());
    }
    return ids;
  }
  TMailAccount& Account(const std::string& name, bool globalFolders) {
    TMailAccount& a = FAccounts->AddNew();
    a.SetName(name);
    a.SetUseGlobalFolders(globalFolders);
    a.CreateDefaultFolders();
    return a;
  }
  void StoreAccounts() {
    FAccounts->Store();
    FAccounts->StoreFolders();
  }
  int32_t FolderOf(int64_t id) {
    return FDB.ReadFieldAsInteger("select idFolder from MessageView where idMessage=:P0", id);
  }
  std::string Content(int64_t id) {
    return RawColumn(id, "Headers").value_or("-") + "|" + RawColumn(id, "Body").value_or("-") + "|" +
           RawColumn(id, "BodyText").value_or("-");
  }
};

// "To the trash" moves each duplicate into its account's deleted-items
// folder (for accounts with global folders the global one, also when
// their own slot is empty) and leaves its content untouched; a duplicate
// with nowhere to go, or already there, stays and is not counted.
TEST_P(DupeReviewMailTest, DuplicatesMoveToTheirDeletedItemsFolder) {
  TMailAccount& global = FAccounts->GlobalFolders();
  TMailAccount& shared = Account("Club", true);
  TMailAccount& sharedEmptySlot = Account("Team", true);
  sharedEmptySlot.SetSpecialFolder(mftDeletedItems, 0);
  TMailAccount& noTrash = Account("Old", false);
  const int32_t noTrashInbox = noTrash.SpecialFolder(mftInbox);
  noTrash.SetSpecialFolder(mftDeletedItems, 0);
  StoreAccounts();
  const int32_t globalTrash = global.SpecialFolder(mftDeletedItems);
  ASSERT_NE(globalTrash, 0);
  ASSERT_NE(Folder(mftDeletedItems), globalTrash);

  const auto own = Copies(*FAccount, Folder(mftInbox), "own", 3);
  const auto club = Copies(shared, shared.SpecialFolder(mftInbox), "club");
  const auto team = Copies(sharedEmptySlot, global.SpecialFolder(mftInbox), "team");
  const auto stays = Copies(noTrash, noTrashInbox, "stays");
  const auto trashed = Copies(*FAccount, Folder(mftDeletedItems), "trashed");
  std::map<int64_t, std::string> content;
  for (const auto* ids : {&own, &club, &team, &stays, &trashed})
    for (int64_t id : *ids) content[id] = Content(id);
  const int64_t messages = Count("MessageView");

  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkMail), search);
  ASSERT_EQ(search.Records.size(), 11u);
  TDupeReview review(search);
  EXPECT_EQ(review.CheckedCount(), 6);
  TDupeDeletion deletion = review.DeleteChecked(true);
  EXPECT_EQ(deletion.Deleted, 4);
  EXPECT_EQ(Count("MessageView"), messages);
  EXPECT_EQ(FolderOf(own[0]), Folder(mftInbox));
  EXPECT_EQ(FolderOf(own[1]), Folder(mftDeletedItems));
  EXPECT_EQ(FolderOf(own[2]), Folder(mftDeletedItems));
  EXPECT_EQ(FolderOf(club[1]), globalTrash);
  EXPECT_EQ(FolderOf(team[1]), globalTrash);
  EXPECT_EQ(FolderOf(stays[1]), noTrashInbox);
  EXPECT_EQ(FolderOf(trashed[1]), Folder(mftDeletedItems));
  for (const auto& [id, bytes] : content) EXPECT_EQ(Content(id), bytes) << id;
  // The moved messages left the review; those that stayed are still there.
  EXPECT_EQ(RowOf(review, own[1]), -1);
  EXPECT_NE(RowOf(review, stays[1]), -1);
}

// A duplicate that another program deleted after the search is not
// brought back by the move (the store writes by update-then-insert).
TEST_P(DupeReviewMailTest, AMessageDeletedMeanwhileIsNotBroughtBack) {
  const auto ids = Copies(*FAccount, Folder(mftInbox), "meanwhile", 3);
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkMail), search);
  TDupeReview review(search);
  ASSERT_EQ(review.CheckedCount(), 2);
  FDB.ExecWriteSQL(1, "delete from MessageView where idMessage=:P0", ids[1], false);
  TDupeDeletion deletion = review.DeleteChecked(true);
  EXPECT_EQ(deletion.Deleted, 1);
  EXPECT_EQ(Count("MessageView where idMessage=" + std::to_string(ids[1])), 0);
  EXPECT_EQ(FolderOf(ids[2]), Folder(mftDeletedItems));
}

TEST_P(DupeReviewMailTest, PermanentDeletionRemovesDuplicates) {
  const auto ids = Copies(*FAccount, Folder(mftInbox), "gone", 3);
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkMail), search);
  TDupeReview review(search);
  ASSERT_EQ(Rows(review), (std::vector<std::string>{"G4", R(ids[0], false), R(ids[1], true), R(ids[2], true)}));
  const std::string details = review.DetailsText(RowOf(review, ids[0]));
  EXPECT_NE(details.find("gone"), std::string::npos);
  EXPECT_NE(details.find("Ann"), std::string::npos);
  EXPECT_EQ(review.SubjectText(RowOf(review, ids[1])), "gone");
  // Shown in local time, as every other time (the "Date" is kept in UTC).
  EXPECT_EQ(review.CreatedTime(RowOf(review, ids[1])), UTCToLocal(EncodeDateTime(2025, 3, 4, 9, 0)));
  TDupeDeletion deletion = review.DeleteChecked(false);
  EXPECT_EQ(deletion.Deleted, 2);
  EXPECT_EQ(Count("MessageView"), 1);
  EXPECT_EQ(Count("MessageView where idMessage=" + std::to_string(ids[0])), 1);
}

// A message whose stored text cannot be read shows why instead of failing
// the hint or the preview.
TEST_P(DupeReviewMailTest, DetailsOfADamagedMessageSayWhy) {
  const auto ids = Copies(*FAccount, Folder(mftInbox), "broken");
  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkMail), search);
  TDupeReview review(search);
  SetRawColumn(ids[1], "Body", "not a stream");
  SetRawColumn(ids[1], "BodyText", "not a stream");
  const std::string details = review.DetailsText(RowOf(review, ids[1]));
  EXPECT_NE(details.find("cannot be read"), std::string::npos) << details;
}

INSTANTIATE_TEST_SUITE_P(Plain, DupeReviewMailTest, ::testing::Values(-1));

}  // namespace
}  // namespace qelm
