// The duplicate search and deletion against their baselines:
//  - grouping 200,000 loaded items (half tasks, a quarter each to-dos and
//    contacts; 5% duplicates, many ties in the last change) against loading
//    the same items through their lists (target: the search at most 0.2x
//    the load);
//  - deleting 10,000 duplicates to the trash through the review against a
//    bare update of the same rows' status in one transaction (target: at
//    most 3x);
//  - the resident memory of the loaded lists, the search and the review.
// Usage: dupes_bench [ITEMS [search]] (default 200000; "search" skips the
// deletion).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "benchutil.h"
#include "commands/dupereview.h"
#include "db/database.h"
#include "db/tdb.h"
#include "env/status.h"
#include "items/calendar.h"
#include "items/contact.h"
#include "items/item.h"
#include "items/task.h"
#include "items/texttags.h"
#include "items/todo.h"

using namespace qelm;

namespace {

constexpr int kRounds = 3;
constexpr int kDeletes = 10000;

// Heap in use (the resident size keeps pages a free gave back to the
// allocator, so it cannot tell one structure from the next).
long HeapKB() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}


void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

// count tasks, about 5% of them copies (start, end, title) of an earlier
// one; the last changes fall on few distinct values, so ties are common.
// Returns the identifiers of the copies.
std::vector<int64_t> Fill(TDatabase& db, int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  int32_t calendar = DefaultCalendar(db, 1, false);
  std::vector<int64_t> copies;
  struct TKey {
    TDateTime Start;
    std::string Title;
  };
  std::vector<TKey> keys;
  keys.reserve(count);
  db.StartTransaction(1);
  const TDateTime base = EncodeDate(2024, 1, 1);
  for (int i = 0; i < count; ++i) {
    TKey key;
    bool copy = i > 0 && rng() % 100 < 5;
    if (copy) {
      key = keys[rng() % keys.size()];
    } else {
      key.Start = base + static_cast<double>(rng() % 100000) / 96;
      key.Title = "Meeting " + std::to_string(i) + " with the team";
    }
    keys.push_back(key);
    int64_t id = NewItemID(itTask);
    if (copy) copies.push_back(id);
    TDateTime changed = base + static_cast<double>(rng() % 500) / 24;
    TSQL& q = db.PrepareWriteSQL(
        1,
        "insert into TaskEditView (idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,ReadAccess,"
        "WriteAccess,Calendar,Status) values(:P0,0,:P1,:P2,:P3,:P4,:P5,-1,-1,:P6,0)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetDateTime(changed - 1);
    q.Params(2).SetDateTime(changed);
    q.Params(3).SetDateTime(key.Start);
    q.Params(4).SetDateTime(key.Start + 1.0 / 24);
    q.Params(5).SetBytes(PlainToTagged(key.Title));
    q.Params(6).SetInteger(calendar);
    q.ExecQuery();
    if (i % 20000 == 19999) {
      db.CommitTransaction(1);
      db.StartTransaction(1);
    }
  }
  db.CommitTransaction(1);
  return copies;
}

// To-dos and contacts through the item model (their rows are more than a
// bare insert should know), 5% of each copies of an earlier one.
void FillOthers(TDatabase& db, int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const TDateTime base = EncodeDate(2024, 1, 1);
  std::vector<std::string> titles, names;
  for (int done = 0; done < count;) {
    TToDoList todos(db);
    TContactList contacts(db);
    for (int i = 0; i < 5000 && done < count; ++i, ++done) {
      bool copy = !titles.empty() && rng() % 100 < 5;
      std::string title = copy ? titles[rng() % titles.size()] : "Errand " + std::to_string(done);
      std::string name = copy ? names[rng() % names.size()] : "Person " + std::to_string(done);
      titles.push_back(title);
      names.push_back(name);
      TDateTime changed = base + static_cast<double>(rng() % 500) / 24;
      TToDo& t = todos.AddNew();
      t.SetTitle(title);
      t.SetLastChanged(changed);
      TContact& c = contacts.AddNew();
      c.SetFullName(name);
      c.SetFieldByID(3, "+1 555 " + name.substr(7));
      c.SetLastChanged(changed);
    }
    todos.Store(false);
    contacts.Store(false);
  }
}

void Restore(TDatabase& db) {
  db.ExecWriteSQL(1, "update Tasks set Status=0,Deleted=null where Status=1", false);
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 200000;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dupes-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "search.qelm").string();
  {
    TDatabase db;
    db.CreateDatabase(file);
  }
  TDatabase db;
  Open(db, file);
  std::printf("filling %d tasks, %d to-dos and %d contacts...\n", items / 2, items / 4, items / 4);
  std::fflush(stdout);
  Fill(db, items / 2, 1);
  FillOthers(db, items / 4, 2);
  const TItemType kKinds[] = {itTask, itToDo, itContact};
  const TDupeKind kDupeKinds[] = {dkTasks, dkToDos, dkContacts};

  // --- search against load
  long before = HeapKB();
  std::vector<double> load, search;
  std::unique_ptr<TDupeLists> lists;
  size_t records = 0;
  for (int r = 0; r < kRounds; ++r) {
    lists.reset();
    auto fresh = std::make_unique<TDupeLists>(db);
    load.push_back(bench::Seconds([&] {
      for (TItemType t : kKinds) fresh->List(t, false);
    }));
    lists = std::move(fresh);
    std::vector<std::vector<TQELMItem*>> all;
    for (TItemType t : kKinds) {
      TQELMItemList& list = lists->List(t, false);
      all.emplace_back();
      for (int i = 0; i < list.Count(); ++i) all.back().push_back(&list.Get(i));
    }
    std::vector<TDupeRecord> out;
    std::vector<int64_t> kept;
    search.push_back(bench::Seconds([&] {
      for (size_t k = 0; k < all.size(); ++k) GroupDuplicates(all[k], kDupeKinds[k], out, k == 0 ? &kept : nullptr);
    }));
    records = out.size();
  }
  long loaded = HeapKB();
  double l = bench::Median(load), s = bench::Median(search);
  std::printf("search %d items (%zu records)\n", items, records);
  std::printf("  %-28s median %8.3f s   ratio %.3f\n", "load (the three lists)", l, 1.0);
  std::printf("  %-28s median %8.3f s   ratio %.3f (target <= 0.2)\n", "search (group by key)", s, s / l);
  lists.reset();

  // The whole search with its records and the review over it.
  long start = HeapKB();
  {
    TDupeSearch whole;
    FindDuplicates(db, DupeKindBit(dkTasks) | DupeKindBit(dkToDos) | DupeKindBit(dkContacts), whole);
    long searched = HeapKB();
    TDupeReview review(whole);
    long reviewed = HeapKB();
    std::printf("heap: loaded lists %ld KB; whole search (lists and %zu records) %ld KB; review on it %ld KB\n",
                loaded - before, whole.Records.size(), searched - start, reviewed - searched);
  }
  db.Close();
  if (argc > 2 && std::string(argv[2]) == "search") {
    std::filesystem::remove_all(dir);
    return 0;
  }

  // --- deleting 10,000 duplicates: the review's walk against a bare update
  std::string delFile = (dir / "delete.qelm").string();
  {
    TDatabase d;
    d.CreateDatabase(delFile);
  }
  Open(db, delFile);
  // Pairs of equal tasks: the copies are the duplicates.
  {
    int32_t calendar = DefaultCalendar(db, 1, false);
    db.StartTransaction(1);
    const TDateTime base = EncodeDate(2024, 1, 1);
    for (int i = 0; i < 2 * kDeletes; ++i) {
      int k = i / 2;
      TSQL& q = db.PrepareWriteSQL(
          1,
          "insert into TaskEditView (idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,ReadAccess,"
          "WriteAccess,Calendar,Status) values(:P0,0,:P1,:P1,:P2,:P3,:P4,-1,-1,:P5,0)");
      q.Params(0).SetInt64(NewItemID(itTask));
      q.Params(1).SetDateTime(base + i % 2);
      q.Params(2).SetDateTime(base + k * 0.01);
      q.Params(3).SetDateTime(base + k * 0.01 + 0.02);
      q.Params(4).SetBytes(PlainToTagged("Task " + std::to_string(k)));
      q.Params(5).SetInteger(calendar);
      q.ExecQuery();
    }
    db.CommitTransaction(1);
  }
  std::vector<double> walk, bare;
  int deleted = 0;
  for (int r = 0; r < kRounds; ++r) {
    Restore(db);
    std::vector<int64_t> ids;
    {
      TDupeSearch found;
      FindDuplicates(db, DupeKindBit(dkTasks), found);
      TDupeReview review(found);
      for (int i = 0; i < review.RowCount(); ++i)
        if (review.Checked(i)) ids.push_back(review.Record(i).idItem);
      walk.push_back(bench::Seconds([&] { deleted = review.DeleteChecked(true).Deleted; }));
    }
    Restore(db);
    bare.push_back(bench::Seconds([&] {
      db.StartTransaction(1);
      for (int64_t id : ids)
        db.ExecWriteSQL(1, "update TaskEditView set Status=1,Deleted=current_timestamp where idTask=:P0", id, true);
      db.CommitTransaction(1);
    }));
  }
  double b = bench::Median(bare), w = bench::Median(walk);
  std::printf("delete %d duplicates to the trash\n", deleted);
  std::printf("  %-28s median %8.3f s   ratio %.3f\n", "bare status update", b, 1.0);
  std::printf("  %-28s median %8.3f s   ratio %.3f (target <= 3)\n", "review deletion walk", w, w / b);
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
