// The duplicate search: the equality of each kind, the groups against a
// straightforward pairwise search written here, and the passes over a real
// database (kinds, the trash, the kept parents of series).
#include "sync/dupes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "base/errors.h"
#include "items/contact.h"
#include "items/itemsfixture.h"
#include "mail/mailfixture.h"
#include "items/note.h"
#include "items/password.h"
#include "items/task.h"
#include "items/todo.h"

namespace qelm {
namespace {

// The pairwise search: every item compared with every later one in the
// order (LastChanged, Created, identifier), an item already in a group
// skipped as a head, and the kept parents taken from every task outside
// all groups.
using TEqual = bool (*)(const TQELMItem&, const TQELMItem&);

// Task equality for the reference search: the start, end and title must match exactly, so one
// millisecond of start or a trailing blank in the title separates two tasks.
bool TasksEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TTask&>(a);
  const auto& y = static_cast<const TTask&>(b);
  return x.StartTime() == y.StartTime() && x.EndTime() == y.EndTime() && x.Title() == y.Title();
}
// Note equality for the reference search: the subject, the tree and the parent must all match, so
// equal notes in different trees or under different parents stay apart.
bool NotesEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TNote&>(a);
  const auto& y = static_cast<const TNote&>(b);
  return x.Subject() == y.Subject() && x.idTree() == y.idTree() && x.idParent() == y.idParent();
}

// To-do equality for the reference search: the task fields plus the list and the parent.
bool ToDosEqual(const TQELMItem& a, const TQELMItem& b) {
  const auto& x = static_cast<const TToDo&>(a);
  const auto& y = static_cast<const TToDo&>(b);
  return x.StartTime() == y.StartTime() && x.EndTime() == y.EndTime() && x.Title() == y.Title() &&
         x.idList() == y.idList() && x.idParent() == y.idParent();
}

// Builds the expected records by brute force: each item that is not yet recorded becomes a head,
// and every later equal item is grouped under it. With n items this makes at most n(n-1)/2 calls
// to equal, and each hasRecord call scans all records. The result is slow, but it is obviously
// right for the short random lists used here.
void PairwiseSearch(std::vector<TQELMItem*> items, TEqual equal, int32_t kind, std::vector<TDupeRecord>& records,
                    std::vector<int64_t>* kept) {
  // The sort works on the by-value copy, oldest first by LastChanged, with ties broken by Created
  // and then by the identifier. The head of a group is therefore always the earliest item in this
  // order.
  std::sort(items.begin(), items.end(), [](const TQELMItem* a, const TQELMItem* b) {
    if (a->LastChanged() != b->LastChanged()) return a->LastChanged() < b->LastChanged();
    if (a->Created() != b->Created()) return a->Created() < b->Created();
    return a->idItem() < b->idItem();
  });
  // Linear scan: true once the identifier appears in any record, whether as a head or as a
  // duplicate.
  auto hasRecord = [&](int64_t id) {
    return std::any_of(records.begin(), records.end(), [&](const TDupeRecord& r) { return r.idItem == id; });
  };
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    int64_t id = items[i]->idItem();
    // The last item has no later partner. An item already recorded as someone's duplicate must not
    // start a group of its own, or it would be recorded twice.
    if (i + 1 < n && !hasRecord(id)) {
      for (size_t j = i + 1; j < n; ++j) {
        if (!equal(*items[j], *items[i])) continue;
        // The head's own record is written only on its first match, so a head with no equal item
        // leaves no record at all.
        if (!hasRecord(id)) records.push_back({id, id, kind, false});
        // Each duplicate points to its head and is flagged true, while the head itself carries
        // false.
        records.push_back({items[j]->idItem(), id, kind, true});
      }
    }
    int64_t parent = items[i]->idParent();
    // A parent is kept only for items outside every group, and only when the parent is non-zero.
    // Each parent is kept once, in the order in which it first appears in the sorted list.
    if (kept && !hasRecord(id) && parent != 0 && std::find(kept->begin(), kept->end(), parent) == kept->end())
      kept->push_back(parent);
  }
}

class DupesSearchTest : public test::TItemsDBTest {
 protected:
  // Pointers into the list's own items, in list order, so the searches compare the same objects
  // the list holds.
  std::vector<TQELMItem*> All(TQELMItemList& list) {
    std::vector<TQELMItem*> v;
    for (int i = 0; i < list.Count(); ++i) v.push_back(&list.Get(i));
    return v;
  }
  // Adds a task with the given times and LastChanged and leaves Created at its default. The
  // returned reference lets a case adjust the task further.
  TTask& Task(TTaskList& list, const std::string& title, TDateTime start, TDateTime end, TDateTime changed) {
    TTask& t = list.AddNew();
    t.SetTitle(title);
    t.SetStartTime(start);
    t.SetEndTime(end);
    t.SetLastChanged(changed);
    return t;
  }
};

// Keys equal exactly when the kind's fields are equal.
TEST_F(DupesSearchTest, EqualityOfEachKind) {
  TTaskList tasks(FDB);
  // The end is one hour after the start, since TDateTime counts days.
  const TDateTime s = EncodeDateTime(2025, 3, 4, 9, 0), e = s + 1.0 / 24;
  struct TCase {
    const char* Name;
    std::string TitleB;
    TDateTime StartB, EndB;
    bool Equal;
  } taskCases[] = {
      {"same", "review", s, e, true},
      {"other title", "Review", s, e, false},
      {"title with a blank", "review ", s, e, false},
      {"other start", "review", s + 1.0 / 86400000, e, false},
      {"other end", "review", s, e + 1, false},
  };
  for (const TCase& c : taskCases) {
    // Each case adds a fresh pair to the same list, with a changed at 1 and b at 2. Both DupeEqual
    // and the local TasksEqual must agree with the case.
    TTask& a = Task(tasks, "review", s, e, 1);
    TTask& b = Task(tasks, c.TitleB, c.StartB, c.EndB, 2);
    EXPECT_EQ(DupeEqual(a, b), c.Equal) << c.Name;
    if (c.Equal) {
      // Equal items must hash alike, or the grouping would never compare them. Unequal items may
      // still collide, so only the equal cases check the hash.
      EXPECT_EQ(DupeHash(a), DupeHash(b)) << c.Name;
    }
    EXPECT_EQ(TasksEqual(a, b), c.Equal) << c.Name;
  }
  // A task with an empty subject is titled by its text's first line.
  TTask& x = Task(tasks, "", s, e, 1);
  // With an empty title, the first text line "review" acts as the title, so x matches y in both
  // equality and hash.
  x.SetText("review\nthe agenda");
  TTask& y = Task(tasks, "review", s, e, 1);
  EXPECT_TRUE(DupeEqual(x, y));
  EXPECT_EQ(DupeHash(x), DupeHash(y));

  TNoteList notes(FDB);
  TNote& n1 = notes.AddNew();
  n1.SetTitle("plan");
  struct TNoteCase {
    const char* Name;
    std::string Title;
    int32_t TreeDelta;
    int64_t Parent;
    bool Equal;
  } noteCases[] = {
      {"same", "plan", 0, 0, true},
      {"other subject", "plans", 0, 0, false},
      {"other tree", "plan", 1, 0, false},
      {"other parent", "plan", 0, n1.idItem(), false},
  };
  for (const TNoteCase& c : noteCases) {
    TNote& n2 = notes.AddNew();
    n2.SetTitle(c.Title);
    // A TreeDelta of 1 moves the second note into the next tree number while every other field
    // stays the same.
    n2.SetidTree(n1.idTree() + c.TreeDelta);
    n2.SetidParent(c.Parent);
    EXPECT_EQ(DupeEqual(n1, n2), c.Equal) << c.Name;
    // A note never equals the task x, even though both can carry the same title.
    EXPECT_FALSE(DupeEqual(n2, x)) << "kinds differ";
    EXPECT_EQ(NotesEqual(n1, n2), c.Equal) << c.Name;
  }
}

// To-dos, contacts and password entries.
TEST_F(DupesSearchTest, EqualityOfTheOtherKinds) {
  TToDoList todos(FDB);
  auto todo = [&](const std::string& title, int32_t list, int64_t parent) -> TToDo& {
    TToDo& t = todos.AddNew();
    t.SetTitle(title);
    // Fixed start and end times, half a day into the serial dates, so only the title, list and
    // parent vary between to-dos.
    t.SetStartTime(45000.5);
    t.SetEndTime(45001.5);
    // A zero list argument keeps the default list. This is why base.idList() + 1 is a different
    // list.
    if (list) t.SetidList(list);
    t.SetidParent(parent);
    return t;
  };
  TToDo& base = todo("buy milk", 0, 0);
  EXPECT_TRUE(DupeEqual(base, todo("buy milk", 0, 0)));
  EXPECT_FALSE(DupeEqual(base, todo("buy milk", base.idList() + 1, 0))) << "another list";
  EXPECT_FALSE(DupeEqual(base, todo("buy milk", 0, base.idItem()))) << "another parent";
  EXPECT_FALSE(DupeEqual(base, todo("buy milk!", 0, 0)));

  TContactList contacts(FDB);
  auto contact = [&](const std::string& name, const std::string& phone) -> TContact& {
    TContact& c = contacts.AddNew();
    c.SetFullName(name);
    // The phone number goes into contact field 3. The cases show that blanks around a value are
    // ignored while any other change to the value counts.
    c.SetFieldByID(3, phone);
    return c;
  };
  TContact& ann = contact("Ann Lee", "+1 555");
  struct TCase {
    const char* Name;
    std::string FullName, Phone;
    bool Equal;
  } contactCases[] = {
      {"same", "Ann Lee", "+1 555", true},
      {"blanks around a value", "Ann Lee", "  +1 555 ", true},
      {"another value", "Ann Lee", "+1 556", false},
      {"another name", "Ann Leigh", "+1 555", false},
  };
  for (const TCase& c : contactCases) {
    TContact& other = contact(c.FullName, c.Phone);
    EXPECT_EQ(DupeEqual(ann, other), c.Equal) << c.Name;
    if (c.Equal) {
      EXPECT_EQ(DupeHash(ann), DupeHash(other)) << c.Name;
    }
  }

  TPassEntryList entries(FDB);
  auto entry = [&](const std::string& title, const std::string& user, const std::string& password,
                   const std::string& notes) -> TPassEntry& {
    TPassEntry& e = entries.AddNew();
    e.SetFieldByID(801, title);
    e.SetFieldByID(802, user);
    e.SetFieldByID(803, password);
    e.SetFieldByID(899, notes);
    return e;
  };
  TPassEntry& bank = entry("Bank", "anna", "s3cret", "");
  // The entries differ only in the value passed as notes, yet they compare equal and hash alike.
  // Only the title, user and password decide equality.
  EXPECT_TRUE(DupeEqual(bank, entry("Bank", "anna", "s3cret", "other notes")));
  EXPECT_EQ(DupeHash(bank), DupeHash(entry("Bank", "anna", "s3cret", "x")));
  EXPECT_FALSE(DupeEqual(bank, entry("Bank", "anna", "s3cret ", ""))) << "a blank in a password counts";
  EXPECT_FALSE(DupeEqual(bank, entry("Bank", "ann", "s3cret", "")));
  EXPECT_FALSE(DupeEqual(bank, ann)) << "kinds differ";
}

// Random items with many equal keys and many equal times: the same records
// in the same order as the pairwise search, and the same kept parents.
TEST_F(DupesSearchTest, GroupsAreThoseOfThePairwiseSearch) {
  // A fixed seed keeps each round reproducible, so a failing round number can be replayed.
  std::mt19937_64 rng(20261213);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  for (int round = 0; round < 30; ++round) {
    TTaskList tasks(FDB);
    const int n = 1 + pick(120);
    // Three of the five choices are zero, so about three tasks in five have no parent. The two
    // fresh identifiers give the kept-parent list something to collect.
    std::vector<int64_t> parents = {0, 0, 0, NewItemID(itTask), NewItemID(itTask)};
    for (int i = 0; i < n; ++i) {
      // With three one-letter titles, three starts, two ends and four LastChanged values a
      // quarter-day apart, equal keys and tied times are frequent. This exercises the Created and
      // identifier tie-breaks.
      TTask& t = Task(tasks, std::string(1, static_cast<char>('a' + pick(3))), 45000 + pick(3), 45001 + pick(2),
                      45000 + pick(4) * 0.25);
      t.SetCreated(44000 + pick(3));
      t.SetidParent(parents[pick(static_cast<int>(parents.size()))]);
    }
    std::vector<TDupeRecord> expected, got;
    std::vector<int64_t> keptExpected, keptGot;
    PairwiseSearch(All(tasks), TasksEqual, dkTasks, expected, &keptExpected);
    std::vector<TQELMItem*> items = All(tasks);
    // GroupDuplicates must reproduce the pairwise records in the same order, not just the same
    // set, and the same kept parents in the same order.
    ASSERT_TRUE(GroupDuplicates(items, dkTasks, got, &keptGot));
    ASSERT_EQ(got, expected) << "round " << round;
    EXPECT_EQ(keptGot, keptExpected) << "round " << round;
  }
  for (int round = 0; round < 10; ++round) {
    TToDoList todos(FDB);
    const int n = 1 + pick(80);
    // Two adjacent list numbers and two parents split otherwise equal to-dos into separate groups.
    const int32_t list = todos.DefaultidList();
    std::vector<int64_t> parents = {0, NewItemID(itToDo)};
    for (int i = 0; i < n; ++i) {
      TToDo& t = todos.AddNew();
      t.SetTitle(std::string(1, static_cast<char>('a' + pick(2))));
      t.SetStartTime(45000 + pick(2));
      t.SetEndTime(45002);
      t.SetidList(list + pick(2));
      t.SetidParent(parents[pick(2)]);
      t.SetCreated(44000 + pick(2));
      t.SetLastChanged(45000 + pick(3));
    }
    std::vector<TDupeRecord> expected, got;
    // nullptr: no kept parents are collected for to-dos, and GroupDuplicates is called here
    // without the kept argument.
    PairwiseSearch(All(todos), ToDosEqual, dkToDos, expected, nullptr);
    std::vector<TQELMItem*> items = All(todos);
    ASSERT_TRUE(GroupDuplicates(items, dkToDos, got));
    ASSERT_EQ(got, expected) << "round " << round;
  }
  for (int round = 0; round < 10; ++round) {
    TNoteList notes(FDB);
    const int n = 1 + pick(80);
    // Notes are spread over the default tree and the next one, under three parent choices, so tree
    // and parent both split groups.
    const int32_t tree = notes.DefaultidTree();
    std::vector<int64_t> parents = {0, NewItemID(itNote), NewItemID(itNote)};
    for (int i = 0; i < n; ++i) {
      TNote& note = notes.AddNew();
      note.SetTitle(std::string(1, static_cast<char>('a' + pick(3))));
      note.SetidTree(tree + pick(2));
      note.SetidParent(parents[pick(3)]);
      note.SetCreated(44000 + pick(2));
      note.SetLastChanged(45000 + pick(3));
    }
    std::vector<TDupeRecord> expected, got;
    PairwiseSearch(All(notes), NotesEqual, dkNotes, expected, nullptr);
    std::vector<TQELMItem*> items = All(notes);
    ASSERT_TRUE(GroupDuplicates(items, dkNotes, got));
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// Three equal tasks: the oldest is kept; a task alone in its kind gives
// nothing; ties in LastChanged go to the earlier creation, then to the
// smaller identifier.
TEST_F(DupesSearchTest, TheOldestIsKept) {
  TTaskList tasks(FDB);
  const TDateTime s = EncodeDateTime(2025, 1, 1, 8, 0);
  // The tasks are added newest first and the pointer vector is unsorted, so the result's order
  // must come from the LastChanged values 1, 2 and 3.
  TTask& newest = Task(tasks, "t", s, s + 0.1, 3);
  TTask& oldest = Task(tasks, "t", s, s + 0.1, 1);
  TTask& middle = Task(tasks, "t", s, s + 0.1, 2);
  std::vector<TQELMItem*> items = {&newest, &oldest, &middle};
  std::vector<TDupeRecord> records;
  GroupDuplicates(items, dkTasks, records);
  // The head is the oldest task, and its duplicates follow it in age order: middle (2) before
  // newest (3).
  std::vector<TDupeRecord> expected = {{oldest.idItem(), oldest.idItem(), dkTasks, false},
                                       {middle.idItem(), oldest.idItem(), dkTasks, true},
                                       {newest.idItem(), oldest.idItem(), dkTasks, true}};
  EXPECT_EQ(records, expected);

  TTask& a = Task(tasks, "u", s, s, 5);
  TTask& b = Task(tasks, "u", s, s, 5);
  // Both tasks have LastChanged 5, so Created decides, and b, created earlier, becomes the head.
  a.SetCreated(2);
  b.SetCreated(1);
  items = {&a, &b};
  records.clear();
  GroupDuplicates(items, dkTasks, records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].idItem, b.idItem());
  // With equal LastChanged and Created, the head is the task with the smaller identifier.
  b.SetCreated(2);
  items = {&a, &b};
  records.clear();
  GroupDuplicates(items, dkTasks, records);
  EXPECT_EQ(records[0].idItem, std::min(a.idItem(), b.idItem()));

  // A single item has nothing to match, so no record is written, not even a head.
  items = {&a};
  records.clear();
  GroupDuplicates(items, dkTasks, records);
  EXPECT_TRUE(records.empty());
}

// Stored items: the passes in the order of the kinds, the trash apart from
// the live items, the kept parents of every task outside the groups (the
// newest one included), and nothing changed in the database.
TEST_F(DupesSearchTest, PassesOverADatabase) {
  const TDateTime s = EncodeDateTime(2025, 2, 1, 10, 0);
  int64_t live1, live2, trashed1, trashed2, trashedAlone, series;
  {
    TTaskList tasks(FDB);
    // Four equal "call" tasks with LastChanged 1 to 4. The two that go to the trash are grouped in
    // the trash pass, apart from the two live ones.
    live1 = Task(tasks, "call", s, s + 0.1, 1).idItem();
    live2 = Task(tasks, "call", s, s + 0.1, 2).idItem();
    trashed1 = Task(tasks, "call", s, s + 0.1, 3).idItem();
    trashed2 = Task(tasks, "call", s, s + 0.1, 4).idItem();
    // trashedAlone has no equal item in the trash, so it yields no record, but it must still be
    // found in the loaded trash list.
    trashedAlone = Task(tasks, "gone", s, s, 4).idItem();
    TTask& m = Task(tasks, "weekly", s, s + 0.1, 5);
    series = m.idItem();
    tasks.Store(false);
    // Turns "weekly" into a daily series of three occurrences. The series must show up in
    // KeptTaskParents.
    m.RepeatInfo().SetStartDate(m.StartTime());
    m.RepeatInfo().SetRepeatType(rtDaily);
    m.RepeatInfo().SetOccurCount(3);
    m.RepeatInfo().Store(false);
    // The last three tasks go to the trash by identifier. Only live1 and live2 stay live among the
    // "call" tasks.
    for (int64_t id : {trashed1, trashed2, trashedAlone}) tasks.DeleteItem(id, true, false);
    TNoteList notes(FDB);
    for (int i = 0; i < 2; ++i) notes.AddNew().SetTitle("idea");
    notes.Store(false);
  }
  // Row counts and the latest LastChanged are taken before the search. They are compared
  // afterwards to prove the search wrote nothing.
  const int64_t rows = Count("Tasks") + Count("Notes");
  const std::string changed = Value("select max(LastChanged) from Tasks");

  TDupeSearch search;
  // Each kind is one bit, so OR-ing the bits asks for the task, note and trash passes together.
  FindDuplicates(FDB, DupeKindBit(dkTasks) | DupeKindBit(dkNotes) | DupeKindBit(dkTrash), search);
  ASSERT_FALSE(search.Cancelled);
  std::vector<int32_t> kinds;
  for (const TDupeRecord& r : search.Records) kinds.push_back(r.Kind);
  // The records come pass by pass: live tasks, then notes, then the trash. Within each pair the
  // head comes first.
  EXPECT_EQ(kinds, (std::vector<int32_t>{dkTasks, dkTasks, dkNotes, dkNotes, dkTrash, dkTrash}));
  EXPECT_EQ(search.Records[0].idItem, live1);
  EXPECT_EQ(search.Records[1].idItem, live2);
  EXPECT_EQ(search.Records[4].idItem, trashed1);
  EXPECT_EQ(search.Records[5].idItem, trashed2);
  // The series' occurrences are all outside the groups: its master is a
  // kept parent, also for the newest occurrence alone.
  EXPECT_EQ(search.KeptTaskParents, std::vector<int64_t>{series});
  // The lists stay loaded for the review.
  ASSERT_NE(search.Lists->Loaded(itTask, true), nullptr);
  // The second argument selects the trash list. trashedAlone is loaded there and absent from the
  // live list.
  EXPECT_NE(search.Lists->Find(trashedAlone, true), nullptr);
  EXPECT_EQ(search.Lists->Find(trashedAlone, false), nullptr);
  EXPECT_EQ(Count("Tasks") + Count("Notes"), rows);
  EXPECT_EQ(Value("select max(LastChanged) from Tasks"), changed);

  TDupeSearch only;
  FindDuplicates(FDB, DupeKindBit(dkNotes), only);
  EXPECT_EQ(only.Records.size(), 2u);
  // A notes-only search loads no task list at all.
  EXPECT_EQ(only.Lists->Loaded(itTask, false), nullptr);
}

// Every kind of this build in one search, the trash of each kind apart.
TEST_F(DupesSearchTest, EveryKindInOrder) {
  {
    TToDoList todos(FDB);
    for (int i = 0; i < 3; ++i) {
      TToDo& t = todos.AddNew();
      // Two "file taxes" to-dos form a group, and the third, "gone", stays alone.
      t.SetTitle(i < 2 ? "file taxes" : "gone");
    }
    todos.Store(false);
    TContactList contacts(FDB);
    for (int i = 0; i < 2; ++i) contacts.AddNew().SetFullName("Bo Berg");
    contacts.Store(false);
    TPassEntryList entries(FDB);
    for (int i = 0; i < 2; ++i) {
      TPassEntry& e = entries.AddNew();
      // Two password entries with the same values for the fields used as title and password, so
      // they match.
      e.SetFieldByID(801, "Mail");
      e.SetFieldByID(803, "pw");
    }
    entries.Store(false);
    // Two equal to-dos in the trash.
    TToDo& a = todos.AddNew();
    TToDo& b = todos.AddNew();
    a.SetTitle("old");
    b.SetTitle("old");
    todos.Store(false);
    // The identifiers are passed as one comma-separated string, so both to-dos move to the trash
    // in a single call.
    todos.DeleteItems(std::to_string(a.idItem()) + "," + std::to_string(b.idItem()), true, false);
  }
  TDupeSearch search;
  // The mask sets every bit from 0 to kDupeKindCount-1, which selects every kind.
  FindDuplicates(FDB, (1 << kDupeKindCount) - 1, search);
  std::vector<int32_t> kinds;
  for (const TDupeRecord& r : search.Records) kinds.push_back(r.Kind);
  // The expected order is to-dos, contacts, password entries, then the trash pass last.
  EXPECT_EQ(kinds, (std::vector<int32_t>{dkToDos, dkToDos, dkContacts, dkContacts, dkPassEntries, dkPassEntries,
                                         dkTrash, dkTrash}));
  // The trash records belong to the two "old" to-dos, which shows the trash pass also covers kinds
  // other than tasks.
  EXPECT_EQ(ItemTypeOfID(search.Records.back().idItem), itToDo);
}

// --- mail

// Messages compare their times at whole milliseconds, by rounding.
bool MessagesEqual(const TQELMItem& a, const TQELMItem& b) {
  auto& x = const_cast<TMessage&>(static_cast<const TMessage&>(a));
  auto& y = const_cast<TMessage&>(static_cast<const TMessage&>(b));
  // A day is 86400000 ms, so times are rounded to the nearest millisecond. 0.6 ms and 1.4 ms both
  // give 1 and compare equal, while 0.4 ms gives 0 and differs from 0.6 ms.
  auto ms = [](TDateTime t) { return std::llround(t * 86400000.0); };
  return ms(x.Created()) == ms(y.Created()) && ms(x.Received()) == ms(y.Received()) &&
         x.MessageID() == y.MessageID() && x.Subject() == y.Subject() && x.From() == y.From() &&
         x.idFolder() == y.idFolder();
}

// One millisecond expressed in days.
constexpr TDateTime kMs = 1.0 / 86400000;

class DupesMailTest : public test::TMailDBTest {
 protected:
  static std::string Source(const std::string& from, const std::string& subject, const std::string& id,
                            const std::string& body = "hello\r\n") {
    // A minimal message with CRLF line ends, a fixed Date header and the given sender, subject and
    // Message-ID.
    return "From: " + from + "\r\nTo: bo@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
           ">\r\nDate: Tue, 4 Mar 2025 09:00:00 +0000\r\n\r\n" + body;
  }
  // A message with the times given in milliseconds after a fixed instant.
  TMessage& Message(TMessageList& list, const std::string& from, const std::string& subject, const std::string& id,
                    double createdMs, double receivedMs, TMailFolderType folder = mftInbox) {
    TMessage& m = NewMessage(list, Source(from, subject, id), folder);
    // Created falls the given milliseconds after FBase, and Received falls the same way one day
    // later. This lets each time be set near a rounding boundary.
    m.SetCreated(FBase + createdMs * kMs);
    m.SetReceived(FBase + 1 + receivedMs * kMs);
    return m;
  }
  std::vector<TQELMItem*> All(TQELMItemList& list) {
    std::vector<TQELMItem*> v;
    for (int i = 0; i < list.Count(); ++i) v.push_back(&list.Get(i));
    return v;
  }
  const TDateTime FBase = EncodeDateTime(2025, 3, 4, 9, 0);
};

TEST_P(DupesMailTest, EqualityOfMessages) {
  TMessageList list(FDB);
  // The base message is created at 0.6 ms (which rounds to 1) and received at 5 ms. Each case
  // below changes exactly one field.
  TMessage& base = Message(list, "Ann <ann@example.org>", "report", "a1@x", 0.6, 5);
  struct TCase {
    const char* Name;
    std::string From, Subject, ID;
    double CreatedMs, ReceivedMs;
    TMailFolderType Folder;
    bool Equal;
  } cases[] = {
      {"same", "Ann <ann@example.org>", "report", "a1@x", 0.6, 5, mftInbox, true},
      {"both round to one millisecond", "Ann <ann@example.org>", "report", "a1@x", 1.4, 5, mftInbox, true},
      {"0.2 ms apart across a rounding boundary", "Ann <ann@example.org>", "report", "a1@x", 0.4, 5, mftInbox,
       false},
      {"received a millisecond later", "Ann <ann@example.org>", "report", "a1@x", 0.6, 6, mftInbox, false},
      {"another message identifier", "Ann <ann@example.org>", "report", "a2@x", 0.6, 5, mftInbox, false},
      {"another subject", "Ann <ann@example.org>", "Report", "a1@x", 0.6, 5, mftInbox, false},
      {"another sender", "Anna <ann@example.org>", "report", "a1@x", 0.6, 5, mftInbox, false},
      {"another folder", "Ann <ann@example.org>", "report", "a1@x", 0.6, 5, mftSentItems, false},
  };
  for (const TCase& c : cases) {
    TMessage& other = Message(list, c.From, c.Subject, c.ID, c.CreatedMs, c.ReceivedMs, c.Folder);
    EXPECT_EQ(DupeEqual(base, other), c.Equal) << c.Name;
    EXPECT_EQ(MessagesEqual(base, other), c.Equal) << c.Name;
    if (c.Equal) {
      EXPECT_EQ(DupeHash(base), DupeHash(other)) << c.Name;
    }
  }
  TTaskList tasks(FDB);
  // A message never equals a task.
  EXPECT_FALSE(DupeEqual(base, tasks.AddNew())) << "kinds differ";
}

// Random messages with few distinct values and times near rounding
// boundaries: the records of the pairwise search.
TEST_P(DupesMailTest, GroupsAreThoseOfThePairwiseSearch) {
  std::mt19937_64 rng(20261214);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // The choices 0.4 and 0.6 straddle a rounding boundary, 0.6 and 1.4 round to the same
  // millisecond, and 2.5 lies on a half.
  const double times[] = {0.4, 0.6, 1.4, 2.5};
  for (int round = 0; round < 15; ++round) {
    TMessageList list(FDB);
    const int n = 1 + pick(60);
    for (int i = 0; i < n; ++i) {
      // Sender, subject and folder each take two values, and the Message-ID is "i@x" three times
      // in four, so equal messages are common.
      TMessage& m = Message(list, pick(2) ? "Ann <a@x>" : "Bo <b@x>", pick(2) ? "s" : "t", pick(4) ? "i@x" : "j@x",
                            times[pick(4)], pick(2), pick(3) ? mftInbox : mftSentItems);
      m.SetLastChanged(45000 + pick(3));
    }
    std::vector<TDupeRecord> expected, got;
    PairwiseSearch(All(list), MessagesEqual, dkMail, expected, nullptr);
    std::vector<TQELMItem*> items = All(list);
    ASSERT_TRUE(GroupDuplicates(items, dkMail, got));
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

// Stored messages: the copies grouped under the oldest, a copy whose header
// block cannot be read left out, no trash pass for mail, and nothing
// changed in the database.
TEST_P(DupesMailTest, MailPassOverADatabase) {
  const std::string source = Source("Ann <ann@example.org>", "minutes", "m1@x");
  // Three identical copies go to the inbox, while the copy in Sent Items and the one with another
  // subject must stay ungrouped.
  const int64_t first = StoreSource(source);
  const int64_t second = StoreSource(source);
  const int64_t damaged = StoreSource(source);
  StoreSource(source, mftSentItems);  // another folder
  StoreSource(Source("Ann <ann@example.org>", "other", "m2@x"));
  // The bumps give first, second and damaged LastChanged values in that order, so first becomes
  // the head.
  FDB.ExecWriteSQL(1, "update MessageView set LastChanged=LastChanged+1 where idMessage=:P0", second, false);
  FDB.ExecWriteSQL(1, "update MessageView set LastChanged=LastChanged+2 where idMessage=:P0", damaged, false);
  // Once its stored header block cannot be read, the third copy drops out of the group.
  SetRawColumn(damaged, "Headers", "not a stream at all");
  const std::string changed = Value("select max(LastChanged) from MessageView");

  TDupeSearch search;
  FindDuplicates(FDB, DupeKindBit(dkMail) | DupeKindBit(dkTrash), search);
  ASSERT_FALSE(search.Cancelled);
  const std::vector<TDupeRecord> expected = {{first, first, dkMail, false}, {second, first, dkMail, true}};
  EXPECT_EQ(search.Records, expected);
  // Even with the trash bit set, no message trash list is loaded, because mail has no trash pass.
  EXPECT_EQ(search.Lists->Loaded(itMessage, true), nullptr);
  EXPECT_EQ(Count("MessageView"), 5);
  EXPECT_EQ(Value("select max(LastChanged) from MessageView"), changed);
}

// TEST_P suites run only once instantiated. This single instantiation runs every mail test once,
// with the parameter -1.
INSTANTIATE_TEST_SUITE_P(Plain, DupesMailTest, ::testing::Values(-1));

}  // namespace
}  // namespace qelm
