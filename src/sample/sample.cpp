/*
 * Fills a database with random sample data as TSampleOptions ask. TSampleMaker first makes users,
 * categories, calendars and custom fields, whose masks and ids the tasks then draw from. It then
 * writes single tasks in batches, whole series and exact duplicates, and moves some of them to the
 * trash. Notes, contacts, to-dos, passwords and mail are handed to helper functions. One
 * mt19937_64 seeded from options.Seed makes the choices, and a second one derived from the seed
 * serves the later kinds. All counts go into one TSampleReport.
 */
#include "sample/sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/status.h"
#include "base/errors.h"
#include "base/random.h"
#include "db/database.h"
#include "items/calendar.h"
#include "items/category.h"
#include "items/fields.h"
#include "sample/sample_kinds.h"
#include "sample/sample_mail.h"
#include "sample/sample_notes.h"
#include "items/task.h"
#include "items/users.h"

namespace qelm {
namespace {

const char* const kWhat[] = {"Meeting",  "Call",     "Review",  "Lunch",    "Workshop", "Dentist", "Training",
                             "Planning", "Interview", "Dinner", "Concert",  "Trip",     "Standup", "Demo"};
const char* const kWith[] = {"Anna",  "the team", "Bert",    "Clara",   "the bank", "Müller & Co",
                             "Dora",  "suppliers", "Evelyn", "the board", "Frank",  "the school"};
// The repeated empty entries here and in kTags make "no location" and "no tag" the most likely
// picks.
const char* const kWhere[] = {"",         "",          "Room 1",       "Room 2", "Café Central",
                              "Online",   "Main hall", "Berlin office", "Home",   "Station"};
const char* const kTags[] = {"", "", "", "work", "private", "urgent", "follow-up", "work,urgent"};
// Name and address pairs for participants; the last one has no name.
const char* const kPeople[][2] = {{"Anna Berg", "anna@example.org"},   {"Bert Klein", "bert@example.org"},
                                  {"Clara Jones", "clara@example.org"}, {"Dora Ruiz", "dora@example.org"},
                                  {"", "info@example.com"}};

class TSampleMaker {
 public:
  TSampleMaker(TDatabase& db, const TSampleOptions& options)
      : FDB(db), FOptions(options), FRandom(options.Seed) {
    // A Today of 0 means the current day; the value is floored to the start of that day.
    FToday = std::floor(options.Today != 0 ? options.Today : Today());
  }

  // Items of a kind by its share of all items.
  int ShareOf(double share) const { return static_cast<int>(std::lround(share * FOptions.Items)); }

  TSampleReport Run();

 private:
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }
  // Uniform in 0..n-1.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
  bool Chance(double share) { return std::uniform_real_distribution<double>(0, 1)(FRandom) < share; }

  void MakeUsers();
  void MakeCategories();
  void MakeCalendars();
  void MakeFields();
  void FillTask(TTask& t);
  void Flush(TTaskList& list);

  TDatabase& FDB;
  TSampleOptions FOptions;
  std::mt19937_64 FRandom;
  TDateTime FToday;
  TSampleReport FReport;
  int FTasks = 0;  // task rows to write
  // Access masks of all users in list order, old and new; index 1 is the second user.
  std::vector<uint64_t> FUserMasks;
  std::vector<int32_t> FCategories;
  std::vector<int32_t> FCalendars;
  std::vector<int64_t> FStored;  // single tasks, for duplicates and trash
  // Series masters in the order made; only the first may be trashed.
  std::vector<int64_t> FMasters;
};

// Adds only the users that are missing; CLARA is the one without the right to edit categories.
void TSampleMaker::MakeUsers() {
  TUserList users(FDB);
  users.Load();
  const char* names[][2] = {{"ANNA", "Anna Berg"}, {"BERT", "Bert Klein"}, {"CLARA", "Clara Jones"}};
  for (auto& n : names) {
    if (users.FindUser(n[0])) continue;
    TUser& u = users.AddNew();
    u.SetName(n[0]);
    u.SetFullName(n[1]);
    u.SetActive(true);
    u.SetEditCategory(n[0][0] != 'C');
    ++FReport.Users;
  }
  users.Store();
  // Reloaded after storing, so that the masks below cover every user, including the ones just
  // added.
  users.Load();
  for (int i = 0; i < users.Count(); ++i) FUserMasks.push_back(users[i].Mask());
}

void TSampleMaker::MakeCategories() {
  TCategoryList list(FDB);
  list.Load();
  for (const char* name : {"Travel", "Family", "Sport", "Customers"}) {
    if (list.IndexOfCategory(std::string(name)) >= 0) continue;
    int32_t id = list.FindCategory(name, true);
    // A random 24-bit color.
    if (TCategory* c = list.FindCategory(id)) c->SetColor(static_cast<int32_t>(Below(0xFFFFFF)));
    ++FReport.Categories;
  }
  list.Store(false);
  // The ids of all categories, existing ones included, are what tasks pick from.
  for (int i = 0; i < list.Count(); ++i) FCategories.push_back(list[i].idCategory());
}

void TSampleMaker::MakeCalendars() {
  // The default calendar comes first; sort and unique below drop it if the list names it again.
  FCalendars.push_back(DefaultCalendar(FDB, 1, false));
  TCalendarList list(FDB);
  list.LoadAll();
  const char* names[] = {"Work", "Private", "Team"};
  for (const char* name : names) {
    if (list.FindCalendar(name)) continue;
    TCalendar& c = list.AddNew();
    c.SetName(name);
    c.SetColor(static_cast<int32_t>(Below(0xFFFFFF)));
    // The private calendar is for user 1 only, the team calendar for user 1
    // and the second user.
    if (std::string(name) == "Private") c.SetAccess(1);
    // The team calendar is open to user 1 and the second user's mask.
    if (std::string(name) == "Team" && FUserMasks.size() > 1) c.SetAccess(1 | FUserMasks[1]);
    ++FReport.Calendars;
  }
  list.Store(false);
  // Only task calendars that are not read-only receive tasks.
  for (int i = 0; i < list.Count(); ++i)
    if (list.Get(i).CalendarType() == ctTasks && !list.Get(i).CalendarReadOnly())
      FCalendars.push_back(static_cast<int32_t>(list.Get(i).idItem()));
  std::sort(FCalendars.begin(), FCalendars.end());
  FCalendars.erase(std::unique(FCalendars.begin(), FCalendars.end()), FCalendars.end());
  ToDosCalendar(FDB, false);
}

// Fields are added only when "Budget" is missing and can be added; the report counts three even if
// Kind or Billed could not be added.
void TSampleMaker::MakeFields() {
  TTaskFieldList tasks(FDB, itTask);
  // AddField answers -1 without the right to edit fields.
  if (tasks.IndexOfFieldByName("Budget") < 0 && tasks.AddField("Budget", 0) >= 0) {
    int kind = tasks.AddField("Kind", 0);
    if (kind >= 0) {
      tasks[kind].SetFieldType(ftComboBox);
      tasks[kind].SetValues({"meeting", "call", "travel"});
    }
    int done = tasks.AddField("Billed", 0);
    if (done >= 0) tasks[done].SetFieldType(ftYesNo);
    tasks.Store(false);
    FReport.Fields += 3;
  }
  TTaskFieldList todos(FDB, itToDo);
  if (todos.IndexOfFieldByName("Effort") < 0 && todos.AddField("Effort", 0) >= 0) {
    todos.Store(false);
    FReport.Fields += 1;
  }
}

void TSampleMaker::FillTask(TTask& t) {
  std::string title = std::string(Pick(kWhat)) + " with " + Pick(kWith);
  if (Chance(0.1)) title = "<b>" + title + "</b>";
  t.SetTitleHTML(title);
  // Spread over the three years before the reference day, in working hours.
  TDateTime day = FToday - static_cast<double>(Below(3 * 365));
  // 0..39 quarters after 8:00; 39 gives 8*60+585 = 1065 minutes, which is 17:45.
  int quarter = static_cast<int>(Below(40));  // 8:00 .. 17:45
  TDateTime start = day + (8 * 60 + quarter * 15) / 1440.0;
  if (Chance(0.06)) {
    t.SetStartTime(day);
    t.SetAllDay(true);
    // An all-day task lasts one to three days.
    t.SetEndTime(day + 1 + static_cast<double>(Below(3)));
  } else {
    t.SetStartTime(start);
    // Between 15 and 240 minutes, in steps of a quarter hour.
    t.SetEndTime(start + (15 + 15 * static_cast<double>(Below(16))) / 1440.0);
  }
  t.SetidCalendar(FCalendars[Below(FCalendars.size())]);
  t.SetLocation(Pick(kWhere));
  if (Chance(0.4)) {
    std::string text = "Agenda:\r\n- " + std::string(Pick(kWhat)) + "\r\n- " + Pick(kWhat);
    if (Chance(0.02))
      for (int i = 0; i < 60; ++i) text += "\r\nNotes line " + std::to_string(i) + ": ääää öööö üüüü";
    t.SetText(text);
  }
  // Priority -3..3.
  t.SetPriority(static_cast<int>(Below(7)) - 3);
  // Of the 30% with a completion, half are done (100) and the rest get 0..99.
  if (Chance(0.3)) t.SetCompletion(Chance(0.5) ? 100 : static_cast<int>(Below(100)));
  if (Chance(0.5)) t.Category().SetidCategory(FCategories[Below(FCategories.size())]);
  t.SetExclusive(Chance(0.7));
  t.SetTags(Pick(kTags));
  // Shared with user 1 and one random user other than the first.
  if (Chance(0.1) && FUserMasks.size() > 1) t.SetAccess(1 | FUserMasks[1 + Below(FUserMasks.size() - 1)]);
  // Only unfinished tasks get a reminder, 15 or 60 minutes before the start.
  if (t.Completion() != 100 && Chance(FOptions.ReminderShare)) {
    t.Reminder().SetTime(t.StartTime() - (Chance(0.5) ? 15 : 60) / 1440.0);
    t.Reminder().SetMessageText(t.Subject());
    ++FReport.Reminders;
  }
  if (Chance(FOptions.ParticipantShare)) {
    int n = 1 + static_cast<int>(Below(3));
    for (int i = 0; i < n; ++i) {
      auto& person = kPeople[Below(std::size(kPeople))];
      // A repeated pick of the same address is skipped, so a task can end with fewer than n
      // participants.
      if (t.Participants().FindByAddress(person[1])) continue;
      TParticipant& p = t.Participants().AddNew();
      p.SetName(person[0]);
      p.SetEmail(person[1]);
      p.SetStatus(static_cast<TParticipantStatus>(Below(4)));
      ++FReport.Participants;
    }
    t.SetOrganizer("Organizer", "organizer@example.org", false);
  }
}

// Stores the batch, records its ids for duplicates, notes and trash, and then checks for
// cancellation, so batches already stored stay when ECancelled is thrown.
void TSampleMaker::Flush(TTaskList& list) {
  list.Store(false);
  for (int i = 0; i < list.Count(); ++i) FStored.push_back(list.Get(i).idItem());
  FReport.Tasks += list.Count();
  list.Clear();
  // The total is at least 1 even when no items are asked for.
  StatusProgress(FReport.Tasks, std::max(FOptions.Items, 1));
  if (StatusCancelled()) throw ECancelled();
}

TSampleReport TSampleMaker::Run() {
  if (FOptions.Items < 0) throw EQELMError("The number of sample items cannot be negative.");
  int toDos = ShareOf(FOptions.ToDoShare), contacts = ShareOf(FOptions.ContactShare),
      passwords = ShareOf(FOptions.PasswordShare);
  // A negative Notes means one fifth of Items.
  int notes = FOptions.Notes >= 0 ? FOptions.Notes : FOptions.Items / 5;
  // Example: Items 1000 with to-do, contact and password shares of 0.1, 0.1 and 0.05 and Notes -1
  // gives 100+100+50+200, which leaves 550 task rows.
  FTasks = std::max(0, FOptions.Items - toDos - contacts - passwords - notes);
  SeedIDs(FOptions.Seed);
  MakeUsers();
  MakeCategories();
  MakeCalendars();
  MakeFields();

  TTaskList list(FDB);
  const int kBatch = 500;
  while (FReport.Tasks + list.Count() < FTasks) {
    int left = FTasks - FReport.Tasks - list.Count();
    if (left >= 3 && Chance(FOptions.SeriesShare)) {
      // A series is written at once: master, rule and occurrences.
      Flush(list);
      TTask& m = list.AddNew();
      FillTask(m);
      m.SetAllDay(false);
      // Below(min(left,10)-1) gives 0..min-2; for example left 5 gives 2..5 occurrences.
      int count = 2 + static_cast<int>(Below(std::min(left, 10) - 1));
      TRepeatInfo& r = m.RepeatInfo();
      r.SetStartDate(m.StartTime());
      r.SetRepeatType(static_cast<TRepeatType>(std::array<int, 4>{rtDaily, rtWeekly, rtMonthly1, rtWorkDays}[Below(4)]));
      r.SetOccurCount(count);
      m.Store(false);
      m.RepeatInfo().Store(false);
      FMasters.push_back(m.idItem());
      // Counts the rule's dates rather than one row, so the loop can go beyond FTasks.
      FReport.Tasks += r.DateCount();
      ++FReport.Series;
      // The master is cleared without Flush, so it never enters FStored and is never duplicated or
      // trashed as a single task.
      list.Clear();
      continue;
    }
    if (!FStored.empty() && Chance(FOptions.DuplicateShare)) {
      // An exact duplicate: same start, end and title, made later.
      TTaskList source(FDB);
      // When the id does not load exactly one task, a new random task is made instead.
      source.Load(std::to_string(FStored[Below(FStored.size())]));
      if (source.Count() == 1) {
        TTask& copy = list.AddNew();
        copy.Assign(source.Get(0), false);
        ++FReport.Duplicates;
        if (list.Count() >= kBatch) Flush(list);
        continue;
      }
    }
    FillTask(list.AddNew());
    if (list.Count() >= kBatch) Flush(list);
  }
  // Stores whatever is left; this runs even when the list is empty.
  Flush(list);

  // Some single tasks and one series go to the trash.
  int trash = static_cast<int>(std::lround(FOptions.TrashShare * FReport.Tasks));
  std::string ids;
  for (int i = 0; i < trash && !FStored.empty(); ++i) {
    size_t k = Below(FStored.size());
    if (!ids.empty()) ids += ',';
    ids += std::to_string(FStored[k]);
    FStored.erase(FStored.begin() + static_cast<long>(k));
    ++FReport.Trashed;
  }
  DeleteTasks(FDB, ids, true);
  // The whole first series goes to the trash, and each of its rows is counted.
  if (!FMasters.empty() && FOptions.TrashShare > 0) {
    TTaskList serie(FDB);
    serie.LoadSerie(FMasters.front());
    if (serie.Count() > 0) {
      FReport.Trashed += serie.Count();
      DeleteTask(serie.Get(0), dtmSeries, true, false);
    }
  }
  AddSampleNotes(FDB, FOptions, FRandom, FStored, FReport);

  // The further kinds; contacts first, to-dos are assigned to them.
  TSampleContext context{FDB, FOptions, FToday, FUserMasks, std::mt19937_64(FOptions.Seed * 7919 + 17),
                         FReport.Tasks + FReport.Notes, {}};
  // DateTasks is the number of task rows that making the contacts adds.
  int64_t tasksBefore = FDB.ReadFieldAsInt64("select count(*) from Tasks");
  FReport.Contacts = MakeSampleContacts(context, contacts);
  FReport.DateTasks = static_cast<int>(FDB.ReadFieldAsInt64("select count(*) from Tasks") - tasksBefore);
  FReport.ToDos = MakeSampleToDos(context, toDos);
  FReport.Passwords = MakeSamplePasswords(context, passwords);
  // Counted last: the later kinds add links of their own.
  FReport.Links = static_cast<int>(FDB.ReadFieldAsInt64("select count(*) from Links"));
  // Mail comes last and uses the first generator.
  AddSampleMail(FDB, FOptions, FRandom, FReport);
  return FReport;
}

}  // namespace

TSampleReport GenerateSample(TDatabase& db, const TSampleOptions& options) {
  TSampleMaker maker(db, options);
  return maker.Run();
}

}  // namespace qelm
