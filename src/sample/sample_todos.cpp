// Sample to-dos: lists (one shared), trees, assignees, custom field values,
// reminders, a few repeating or floating; some old and done, some in the
// trash, a share of exact duplicates.
#include <algorithm>
#include <cmath>

#include "db/database.h"
#include "sample/sample_kinds.h"
#include "items/todo.h"

namespace qelm {
namespace {

const char* const kDo[] = {"Call", "Write", "Buy", "Fix", "Plan", "Review", "Send", "Book", "Clean", "Pay"};
const char* const kWhat[] = {"the report", "milk", "the car", "holidays", "the invoice", "Müller & Co",
                             "a <b>gift</b>", "tickets", "the garage", "taxes"};
// Three of the seven choices are empty, so about 3 in 7 to-dos get no tags.
const char* const kTags[] = {"", "", "", "home", "work", "urgent", "work,urgent"};

// Indexes into the to-do field list. An index is negative when its field could not be added.
struct TToDoFields {
  int Effort, Billed, Channel, Promised;
};

// Reuses an enabled field of the same name or adds one. Either way it sets the field's type and
// values, then stores all fields once at the end.
TToDoFields MakeFields(TTaskFieldList& fields) {
  auto field = [&](const char* name, TFieldType type, std::vector<std::string> values) {
    int i = fields.IndexOfFieldByName(name);
    if (i < 0 || i >= fields.EnabledCount()) i = fields.AddField(name, 0);
    if (i < 0) return i;
    fields[i].SetFieldType(type);
    if (!values.empty()) fields[i].SetValues(values);
    return i;
  };
  TToDoFields f;
  f.Effort = field("Effort", ftText, {});
  f.Billed = field("Billed", ftYesNo, {"billed", "open"});
  f.Channel = field("Channel", ftCheckList, {"phone", "mail", "visit"});
  f.Promised = field("Promised", ftDate, {});
  fields.Store(false);
  return f;
}

}  // namespace

TSampleKindReport MakeSampleToDos(TSampleContext& c, int count) {
  TSampleKindReport report;
  if (count <= 0) return report;
  // Lists: the default one and three more, the last shared with user 2.
  TToDoListInfoList lists(c.DB);
  // Runs before LoadAll so that the load includes the default list.
  DefaultToDoList(c.DB, 1, false);
  lists.LoadAll();
  for (const char* name : {"Home", "Work", "Team"}) {
    bool found = false;
    // Lists whose name already exists are skipped, so a rerun adds no second "Home".
    for (int i = 0; i < lists.Count(); ++i) found = found || lists.Get(i).Name() == name;
    if (found) continue;
    TTreeInfo& list = lists.AddNew();
    list.SetName(name);
    list.SetColor(static_cast<int32_t>(c.Below(0xFFFFFF)));
    if (std::string(name) == "Team" && c.UserMasks.size() > 1) list.SetAccess(1 | c.UserMasks[1]);
    ++report.Groups;
  }
  lists.Store(false);
  std::vector<int32_t> listIDs;
  // The ids are read after Store and give each new to-do a random list.
  for (int i = 0; i < lists.Count(); ++i) listIDs.push_back(static_cast<int32_t>(lists.Get(i).idItem()));

  TToDoList todos(c.DB);
  TToDoFields fields = MakeFields(todos.Fields());
  std::vector<int64_t> stored;
  const int kBatch = 500;
  auto flush = [&] {
    todos.Store(false);
    for (int i = 0; i < todos.Count(); ++i) stored.push_back(todos.Get(i).idItem());
    c.Progress(todos.Count());
    todos.Clear();
  };
  for (int i = 0; i < count; ++i) {
    if (todos.Count() > 0 && c.Chance(c.Options.DuplicateShare)) {
      // The same title, times and list, at the top, made later.
      TToDo& source = todos.Get(static_cast<int>(c.Below(todos.Count())));
      // A source that has a parent is not copied. The code falls through and makes a new to-do
      // instead, so duplicates are always top-level.
      if (source.idParent() == 0) {
        todos.AddNew().Assign(source, false);
        ++report.Duplicates;
        ++report.Items;
        if (todos.Count() >= kBatch) flush();
        continue;
      }
    }
    TToDo& t = todos.AddNew();
    t.SetidList(listIDs[c.Below(listIDs.size())]);
    // A child of an earlier to-do of this batch, in its list.
    if (todos.Count() > 1 && c.Chance(0.25)) {
      // Below(Count() - 1) leaves out the new to-do itself, which is last, so a to-do never
      // becomes its own parent.
      TToDo& parent = todos.Get(static_cast<int>(c.Below(todos.Count() - 1)));
      t.SetidParent(parent.idItem());
    }
    t.SetTitleHTML(std::string(c.Pick(kDo)) + " " + c.Pick(kWhat));
    TDateTime day = c.Day();
    if (c.Chance(0.7)) {
      if (c.Chance(0.4)) t.SetStartTime(day - static_cast<double>(c.Below(5)));
      // With chance 0.3 the due time falls at an hour from 9 to 16 of the day; Below(8) = 3 gives
      // day + 12/24, noon. Otherwise it is the start of the day.
      t.SetDueDate(c.Chance(0.3) ? day + (9 + static_cast<double>(c.Below(8))) / 24 : day);
    }
    if (c.Chance(0.3)) t.SetText("Details:\r\n- " + std::string(c.Pick(kWhat)) + "\r\n- " + c.Pick(kWhat));
    // Priority ranges from -3 to 3.
    t.SetPriority(static_cast<int>(c.Below(7)) - 3);
    // Older to-dos are mostly done.
    bool old = day < c.Today - 365;
    // If a to-do is not completed fully, it is partly done (0 to 99) with chance 0.3.
    if (c.Chance(old ? 0.8 : 0.3)) t.SetCompletion(100);
    else if (c.Chance(0.3)) t.SetCompletion(static_cast<int>(c.Below(100)));
    if (c.Chance(0.3)) t.Category().SetidCategory(1 + static_cast<int32_t>(c.Below(10)));
    if (!c.Contacts.empty() && c.Chance(0.2)) {
      t.AddAssignee(c.Contacts[c.Below(c.Contacts.size())]);
      // The second assignee may be the same contact as the first.
      if (c.Chance(0.3)) t.AddAssignee(c.Contacts[c.Below(c.Contacts.size())]);
    }
    if (fields.Effort >= 0 && c.Chance(0.3)) t.SetField(fields.Effort, std::to_string(1 + c.Below(8)) + " h");
    if (fields.Billed >= 0 && c.Chance(0.2)) t.SetField(fields.Billed, c.Chance(0.5) ? "billed" : "open");
    if (fields.Channel >= 0 && c.Chance(0.2)) t.SetField(fields.Channel, "phone, mail");
    if (fields.Promised >= 0 && c.Chance(0.1)) t.SetField(fields.Promised, FieldDateText(day + 7));
    // Only open to-dos with an end time get a reminder, one day before the end.
    if (t.Completion() != 100 && t.EndTime() != 0 && c.Chance(0.1)) t.Reminder().SetTime(t.EndTime() - 1);
    if (t.Completion() != 100 && t.EndTime() > c.Today && c.Chance(0.2)) t.SetFloating(true);
    if (t.EndTime() != 0 && c.Chance(0.03)) {
      t.RepeatInfo().SetStartDate(t.EndTime());
      t.RepeatInfo().SetRepeatType(rtWeekly);
    }
    t.SetTags(c.Pick(kTags));
    if (old) {
      // Old to-dos show as created 10 days before their day and last changed on it.
      t.SetCreated(day - 10);
      t.SetLastChanged(day);
    }
    ++report.Items;
    if (todos.Count() >= kBatch) flush();
  }
  flush();

  // Some to-dos (with their children) go to the trash.
  std::string ids = c.TakeIDs(stored, TrashCount(c, report.Items));

  TToDoList trashed(c.DB);
  // All to-dos are loaded so that the count difference after deleting includes the children
  // removed with their parents.
  trashed.LoadAll();
  int before = trashed.Count();
  trashed.DeleteItems(ids, true, false);
  report.Trashed = before - trashed.Count();
  return report;
}

}  // namespace qelm
