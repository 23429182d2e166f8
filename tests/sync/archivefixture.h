#pragma once
// Databases and checks for archive runs: a source filled by the sample
// generator (users, categories, calendars, series, reminders,
// participants, duplicates, items in the trash), an empty archive, and the
// tasks of a database as comparable signatures: everything a copy must
// carry, with references by name (calendar, category, users of the masks,
// the parent's title), so that a source task and its archive copy have the
// same signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "db/database.h"
#include "db/tdb.h"
#include "env/langstr.h"
#include "items/calendar.h"
#include "items/category.h"
#include "items/reminder.h"
#include "sample/sample.h"
#include "items/task.h"
#include "items/users.h"
#include "support/freshdb.h"
#include "support/testenv.h"
#include "support/testfront.h"
#include "sync/archive.h"

namespace qelm::test {

// The reference day of every generated source, and cut-offs before it.
inline TDateTime SampleToday() { return EncodeDate(2024, 6, 30); }

struct TTaskSig {
  int64_t id = 0;
  int64_t parent = 0;
  bool old = false;
  bool master = false;
  TDateTime lastChanged = 0;
  std::string content;  // everything but the series links
  std::string title;    // for naming the parent
};

// The live tasks of db with their signatures; old by options.
inline std::vector<TTaskSig> TaskSignatures(TDatabase& db, const TArchiveOptions& options) {
  TUserList users(db);
  users.Load();
  TCalendarList calendars(db);
  calendars.LoadAll();
  TCategoryList categories(db);
  categories.Load();
  TTaskList tasks(db);
  tasks.LoadAll();
  std::vector<TBaseTask*> all;
  for (int i = 0; i < tasks.Count(); ++i) all.push_back(&tasks.Get(i));
  TReminderList::LoadMany(all, true);
  TParticipantList::LoadMany(all);
  auto names = [&](uint64_t mask) {
    if (mask == 0) return std::string("private");
    if (mask == kAllAccess) return std::string("all");
    std::set<std::string> n;
    for (int b = 0; b < 64; ++b)
      if (mask & (uint64_t(1) << b)) {
        const TUser* u = users.FindUserByMask(uint64_t(1) << b);
        n.insert(u ? u->Name() : "?");
      }
    std::string out;
    for (const auto& s : n) out += s + ",";
    return out;
  };
  std::vector<TTaskSig> out;
  for (int i = 0; i < tasks.Count(); ++i) {
    TTask& t = tasks.Get(i);
    TTaskSig sig;
    sig.id = t.idItem();
    sig.parent = t.idParent();
    sig.master = t.IsSeriesMaster();
    sig.old = TaskArchivable(t, options);
    sig.lastChanged = t.LastChanged();
    sig.title = t.Title() + "@" + FormatDateTimeISO(t.StartTime());
    TCalendar* cal = static_cast<TCalendar*>(calendars.FindItem(t.StoredidCalendar()));
    TCategory* cat = categories.FindCategory(t.Category().idCategory());
    std::string s = t.TitleHTML() + "|" + FormatDateTimeISO(t.StartTime()) + "|" + FormatDateTimeISO(t.EndTime()) +
                    "|" + t.TextHTML() + "|" + t.Location() + "|" + std::to_string(t.Priority()) + "|" +
                    std::to_string(t.Completion()) + "|" + FormatDateTimeISO(t.Completed()) + "|" +
                    (t.AllDay() ? "allday" : "") + "|" + (t.Exclusive() ? "busy" : "") + "|" + t.Tags() +
                    "|created " + FormatDateTimeISO(t.Created()) + "|changed " + FormatDateTimeISO(t.LastChanged()) +
                    "|cal " + (cal ? cal->Name() : "?") + "|cat " + (cat ? cat->Name() : "") + "|read " +
                    names(t.ReadAccess()) + "|" + (t.StatusReadOnly() ? "ro" : "rw");
    s += "|rem";
    for (int r = 0; r < t.Reminders().Count(); ++r)
      s += " " + FormatDateTimeISO(t.Reminders()[r].Time()) + ":" + t.Reminders()[r].MessageText();
    s += "|part";
    std::vector<std::string> parts;
    for (int p = 0; p < t.Participants().Count(); ++p)
      parts.push_back(t.Participants()[p].Email() + ":" + t.Participants()[p].Name() + ":" +
                      std::to_string(t.Participants()[p].Status()));
    std::sort(parts.begin(), parts.end());
    for (const auto& p : parts) s += " " + p;
    s += "|org " + t.OrganizerEMail();
    if (t.IsSeriesMaster()) {
      t.RepeatInfo().Load();
      s += "|rule " + t.RepeatInfo().ToString() + " from " + FormatDateTimeISO(t.RepeatInfo().StartDate());
    }
    sig.content = s;
    out.push_back(sig);
  }
  return out;
}

// The tasks as signatures with their series link: "master", "single", or
// the parent's title; with onlyOld, the old tasks alone, each with the link
// it can have in the archive (to its master only when that is old too).
inline std::multiset<std::string> Linked(const std::vector<TTaskSig>& tasks, bool onlyOld) {
  std::map<int64_t, const TTaskSig*> byId;
  for (const auto& t : tasks) byId[t.id] = &t;
  std::multiset<std::string> out;
  for (const auto& t : tasks) {
    if (onlyOld && !t.old) continue;
    std::string link = "single";
    if (t.master) {
      link = "master";
    } else if (t.parent != 0) {
      auto p = byId.find(t.parent);
      if (p == byId.end())
        link = onlyOld ? "single" : "occurrence of ?";
      else if (!onlyOld || p->second->old)
        link = "occurrence of " + p->second->title;
    }
    out.insert(t.content + "|" + link);
  }
  return out;
}
// What the archive must hold after archiving the old tasks of before.
inline std::multiset<std::string> ExpectedArchive(const std::vector<TTaskSig>& before) { return Linked(before, true); }
// What a database holds.
inline std::multiset<std::string> Held(const std::vector<TTaskSig>& tasks) { return Linked(tasks, false); }

// A new database at path filled by the sample generator (reference day
// SampleToday, no notes unless asked for), optionally with a content
// password.
inline void MakeSampleSource(const std::string& path, TSampleOptions options, const std::string& password = "") {
  MakeFreshDatabase(path);
  TDatabase db;
  ASSERT_TRUE(db.Open(path, "SYSDBA", "x", ""));
  if (!password.empty()) {
    ASSERT_TRUE(db.ChangePassword(password, 0));
  }
  options.Today = SampleToday();
  // Notes only when asked for (they are spread over the three years, some
  // old). The yearly tasks of the contacts' dates fall in this year, after
  // every cut-off of the tests.
  if (options.Notes < 0) options.Notes = 0;
  if (options.Messages < 0) options.Messages = 0;
  options.PasswordShare = 0;
  GenerateSample(db, options);
  db.Close();
}
inline void MakeSampleSource(const std::string& path, int items, uint64_t seed, const std::string& password = "") {
  TSampleOptions options;
  options.Items = items;
  options.Seed = seed;
  MakeSampleSource(path, options, password);
}
// A local database attached as SYSDBA with its user's rights and nothing
// else of a full open (no connection register, version stamp or service
// probes): for loops that open files hundreds of times.
inline std::unique_ptr<TDatabase> OpenQuickly(const std::string& path) {
  auto db = std::make_unique<TDatabase>();
  db->DBParams().SetValue("User_Name", "SYSDBA");
  db->DBParams().SetValue("Password", "x");
  db->TDB::Open(path);
  db->LoadRights();
  return db;
}

// A cut-off that splits a series of the file (some of its occurrences old,
// some not), chosen among all series for the most even split of all tasks.
inline TDateTime CutOffAcrossASeries(TDatabase& db) {
  TTaskList tasks(db);
  tasks.LoadAll();
  std::map<int64_t, std::vector<TDateTime>> ends;
  for (int i = 0; i < tasks.Count(); ++i)
    if (tasks.Get(i).idParent() != 0) ends[tasks.Get(i).idParent()].push_back(tasks.Get(i).EndTime());
  TDateTime best = 0;
  int bestSplit = -1;
  for (auto& [master, list] : ends) {
    std::sort(list.begin(), list.end());
    if (list.size() < 2) continue;
    TDateTime cut = std::floor(list.front()) + 1;
    if (list.back() <= cut) continue;
    int old = 0;
    for (int i = 0; i < tasks.Count(); ++i) old += tasks.Get(i).EndTime() <= cut;
    int split = std::min(old, tasks.Count() - old);
    if (split > bestSplit) {
      bestSplit = split;
      best = cut;
    }
  }
  return best;
}

// A handful of tasks with every feature an interrupted run can trip on:
// series across the cut-off, duplicates, reminders, participants, custom
// masks, items in the trash.
inline TSampleOptions SmallRichSample(uint64_t seed) {
  TSampleOptions options;
  options.Items = 14;
  options.Seed = seed;
  options.SeriesShare = 0.3;
  options.DuplicateShare = 0.15;
  options.TrashShare = 0.1;
  options.ReminderShare = 0.5;
  options.ParticipantShare = 0.3;
  return options;
}

// Every row of table (that where selects), read with plain SQL and sorted,
// under the table's name.
inline std::string DumpTable(TDB& db, const std::string& table, const std::string& where = "") {
  std::vector<std::string> rows;
  TSQL& q = db.ExecReadSQL("select * from " + table + (where.empty() ? "" : " where " + where));
  for (; !q.Eof(); q.Next()) {
    std::string row;
    for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i).AsBytes() + "|";
    rows.push_back(row);
  }
  q.Close();
  std::sort(rows.begin(), rows.end());
  std::string out = table + ":\n";
  for (const auto& r : rows) out += r + "\n";
  return out;
}

// Every row of the tables an archive run may write, to prove that a run
// wrote nothing.
inline std::string DumpTables(const std::string& path) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  std::string out;
  for (const char* table : {"Tasks", "Reminders", "Participants", "RepeatInfo", "TaskUserData", "HistTasks",
                            "SyncInfo", "Users", "Categories", "Calendars", "CalendarUserData", "Accounts",
                            "AccountUserData", "Params2", "Attachments", "ToDos", "ToDoLists", "ToDoUserData",
                            "HistToDos", "Assignees", "TaskFields"})
    out += DumpTable(db, table);
  db.Close();
  return out;
}

// Every row of every table of a database: equal dumps are equal databases.
inline std::string DumpEveryTable(const std::string& path) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  std::vector<std::string> tables;
  TSQL& names = db.ExecReadSQL(
      "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG,0)=0 and RDB$VIEW_BLR is "
      "null order by 1");
  for (; !names.Eof(); names.Next()) tables.push_back(names.Fields(0).AsString());
  names.Close();
  std::string out;
  // The register of attachments holds the dumping attachment itself.
  for (const std::string& table : tables)
    out += DumpTable(db, table, table == "CONNECTIONS" ? "IDCONNECTION<>CURRENT_CONNECTION" : "");
  db.Close();
  return out;
}

// The invariants after the runs: every old task of before is in the
// archive exactly once, gone from the source; the others stay; no record,
// user, category, calendar or account twice; the trash as it was.
inline void ExpectArchivedIn(const std::vector<TTaskSig>& before, int64_t trashBefore, TDatabase& source,
                           TDatabase& archive, const TArchiveOptions& options) {
  auto after = TaskSignatures(source, options);
  auto copies = TaskSignatures(archive, options);
  EXPECT_EQ(Held(copies), ExpectedArchive(before));
  std::set<int64_t> oldIds, leftIds;
  for (const auto& t : before)
    if (t.old) oldIds.insert(t.id);
  size_t stayed = 0;
  for (const auto& t : after) {
    EXPECT_FALSE(oldIds.count(t.id)) << "still in the source: " << t.content;
    leftIds.insert(t.id);
  }
  for (const auto& t : before)
    if (!t.old) {
      EXPECT_TRUE(leftIds.count(t.id)) << "lost: " << t.content;
      ++stayed;
    }
  EXPECT_EQ(after.size(), stayed);
  EXPECT_EQ(source.ReadFieldAsInt64("select count(*) from TaskEditView where Status<>0"), trashBefore);
  for (const char* sql :
       {"select count(*) from (select Name from Users group by Name having count(*)>1)",
        "select count(*) from (select Name from Categories where idCategory>=100 group by Name having count(*)>1)",
        "select count(*) from (select Name,idAccount from CalendarEditView group by Name,idAccount having "
        "count(*)>1)",
        "select count(*) from (select Name from Accounts where idAccount<>1 group by Name having count(*)>1)",
        "select count(*) from (select idDatabase,idRecord from SyncInfoView group by idDatabase,idRecord having "
        "count(*)>1)"})
    EXPECT_EQ(archive.ReadFieldAsInt64(sql), 0) << sql;
}

// Turns off the engine's synchronous writes of a test file (with gfix),
// for loops that run many archive runs: a fixture copied from it runs
// several times faster, and a process that ends without warning still
// leaves its committed work in the file (the system keeps the written
// pages). Without gfix the file stays as it is.
inline void WithoutForcedWrites(const std::string& path) {
  std::string command = "gfix -write async -user SYSDBA -password x '" + path + "' >/dev/null 2>&1";
  [[maybe_unused]] int code = std::system(command.c_str());
}

class TArchiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string())); }

  static void MakeSource(const std::string& path, int items, uint64_t seed, const std::string& password = "") {
    MakeSampleSource(path, items, seed, password);
  }
  static void MakeSource(const std::string& path, const TSampleOptions& options) { MakeSampleSource(path, options); }

  static std::unique_ptr<TDatabase> Open(const std::string& path, const std::string& password = "") {
    auto db = std::make_unique<TDatabase>();
    EXPECT_TRUE(db->Open(path, "SYSDBA", "x", password));
    return db;
  }

  // Options that archive the tasks that ended before the cut-off day.
  static TArchiveOptions TaskOptions(TDateTime cutOff, TArchiveAction action = aaArchive) {
    TArchiveOptions o;
    o.ItemKinds = ItemTypeBit(itTask);
    o.OlderDate = cutOff;
    o.Action = action;
    return o;
  }

  // One run between two files (no archive for the other actions).
  TArchiveReport Archive(const std::string& source, const std::string& archive, const TArchiveOptions& options,
                         const std::string& password = "") {
    auto s = Open(source, password);
    std::unique_ptr<TDatabase> a = archive.empty() ? nullptr : Open(archive);
    TArchiveReport report;
    RunArchive(*s, a.get(), options, report);
    return report;
  }

  // The live tasks of a file.
  std::vector<TTaskSig> Tasks(const std::string& path, const TArchiveOptions& options,
                              const std::string& password = "") {
    auto db = Open(path, password);
    return TaskSignatures(*db, options);
  }

  int64_t Count(const std::string& path, const std::string& sql, const std::string& password = "") {
    auto db = Open(path, password);
    return db->ReadFieldAsInt64(sql);
  }

  // The invariants after the runs: every old task of before is in the
  // archive exactly once, gone from the source; the others stay; no record,
  // user, category, calendar or account twice; the trash as it was.
  void ExpectArchived(const std::vector<TTaskSig>& before, int64_t trashBefore, const std::string& source,
                      const std::string& archive, const TArchiveOptions& options,
                      const std::string& password = "") {
    auto s = Open(source, password);
    auto a = Open(archive);
    ExpectArchivedIn(before, trashBefore, *s, *a, options);
  }
  TTempDir FDir;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

}  // namespace qelm::test
