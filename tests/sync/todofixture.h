#pragma once
// The to-dos of a database as comparable signatures: everything a copy must
// carry, with references by name (list, category, users of the masks,
// assigned contacts, field names, the parent's title), so that a source
// to-do and its archive copy have the same signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archivefixture.h"
#include "items/contact.h"
#include "items/todo.h"
#include "sync/syncinfo.h"

namespace qelm::test {

struct TToDoSig {
  int64_t id = 0;
  int64_t parent = 0;
  bool old = false;
  std::string content;  // everything but the parent
  std::string title;    // for naming the parent
};

inline std::vector<TToDoSig> ToDoSignatures(TDatabase& db, const TArchiveOptions& options) {
  TUserList users(db);
  users.Load();
  TCategoryList categories(db);
  categories.Load();
  TToDoListInfoList lists(db);
  lists.LoadAll();
  TToDoList todos(db);
  todos.LoadAll();
  std::vector<TBaseTask*> all;
  for (int i = 0; i < todos.Count(); ++i) all.push_back(&todos.Get(i));
  TReminderList::LoadMany(all, true);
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
  std::vector<TToDoSig> out;
  const TTaskFieldList& fields = todos.Fields();
  for (int i = 0; i < todos.Count(); ++i) {
    TToDo& t = todos.Get(i);
    TToDoSig sig;
    sig.id = t.idItem();
    sig.parent = t.idParent();
    sig.old = ToDoArchivable(t.StartTime(), t.EndTime(), t.Completion(), t.LastChanged(), options);
    sig.title = t.Title() + "@" + FormatDateTimeISO(t.EndTime()) + "#" + FormatDateTimeISO(t.Created());
    TTreeInfo* list = lists.FindTree(t.idList());
    TCategory* cat = categories.FindCategory(t.Category().idCategory());
    std::string s = t.TitleHTML() + "|" + FormatDateTimeISO(t.StartTime()) + "|" + FormatDateTimeISO(t.EndTime()) +
                    "|" + t.TextHTML() + "|" + t.Location() + "|" + std::to_string(t.Priority()) + "|" +
                    std::to_string(t.Completion()) + "|" + FormatDateTimeISO(t.Completed()) + "|" + t.Tags() +
                    "|created " + FormatDateTimeISO(t.Created()) + "|changed " + FormatDateTimeISO(t.LastChanged()) +
                    "|list " + (list ? list->Name() + "/" + std::to_string(list->Color()) : "?") + "|cat " +
                    (cat ? cat->Name() : "") + "|read " + names(t.ReadAccess()) + "|" +
                    (t.StatusReadOnly() ? "ro" : "rw") + (t.Floating() ? "|floating" : "") +
                    (t.ShowInSchedule() ? "|scheduled" : "") + "|assigned";
    std::vector<std::string> assigned;
    for (size_t at = 0, next; at < t.AssignedNames().size(); at = next + 2) {
      next = t.AssignedNames().find(", ", at);
      if (next == std::string::npos) next = t.AssignedNames().size();
      assigned.push_back(t.AssignedNames().substr(at, next - at));
    }
    std::sort(assigned.begin(), assigned.end());
    for (const auto& a : assigned) s += " " + a;
    s += "|rem";
    for (int r = 0; r < t.Reminders().Count(); ++r)
      s += " " + FormatDateTimeISO(t.Reminders()[r].Time()) + ":" + t.Reminders()[r].MessageText();
    s += "|fields";
    for (int f = 0; f < fields.EnabledCount(); ++f)
      if (!t.GetField(f).empty()) s += " " + fields[f].GetName() + "=" + t.GetField(f);
    if (t.RepeatInfo().StartDate() >= 10000)
      s += "|rule " + t.RepeatInfo().ToString() + " from " + FormatDateTimeISO(t.RepeatInfo().StartDate());
    sig.content = s;
    out.push_back(sig);
  }
  return out;
}

// The signatures with their parent link ("top" or the parent's title);
// with onlyOld the old ones alone, each linked to its parent only when that
// is old too (as its archive copy is).
inline std::multiset<std::string> LinkedToDos(const std::vector<TToDoSig>& todos, bool onlyOld) {
  std::map<int64_t, const TToDoSig*> byId;
  for (const auto& t : todos) byId[t.id] = &t;
  std::multiset<std::string> out;
  for (const auto& t : todos) {
    if (onlyOld && !t.old) continue;
    std::string link = "top";
    if (auto p = byId.find(t.parent); t.parent != 0 && p != byId.end() && (!onlyOld || p->second->old))
      link = "under " + p->second->title;
    out.insert(t.content + "|" + link);
  }
  return out;
}

// Adds what a generated source may lack: an old parent with a child that
// is not old (with an old child of its own) and an old child, an old to-do
// assigned to a contact the archive has a pair for and to one it has not,
// an old repeating to-do and an old floating one long overdue. The
// contacts "Anna Berg" (paired) and "Bert Bauer" (not) go to both files /
// the source.
inline void AddRichToDos(const std::string& source, const std::string& archive, TDateTime cutOff) {
  auto s = std::make_unique<TDatabase>();
  ASSERT_TRUE(s->Open(source, "SYSDBA", "x", ""));
  TContactList contacts(*s);
  TContact& anna = contacts.AddNew();
  anna.SetSubject("Anna Berg");
  TContact& bert = contacts.AddNew();
  bert.SetSubject("Bert Bauer");
  contacts.Store(false);
  int64_t annaId = anna.idItem();

  TToDoList todos(*s);
  auto add = [&](const std::string& title, TDateTime end, int completion) -> TToDo& {
    TToDo& t = todos.AddNew();
    t.SetTitle(title);
    t.SetDueDate(end);
    t.SetCompletion(completion);
    return t;
  };
  TToDo& parent = add("Old parent", cutOff - 40, 100);
  TToDo& young = add("Young child", cutOff + 30, 0);
  young.SetidParent(parent.idItem());
  TToDo& oldChild = add("Old child", cutOff - 41, 100);
  oldChild.SetidParent(parent.idItem());
  TToDo& grandchild = add("Old grandchild under the young child", cutOff - 50, 100);
  grandchild.SetidParent(young.idItem());
  TToDo& assigned = add("Assigned to two", cutOff - 60, 100);
  assigned.AddAssignee(annaId);
  assigned.AddAssignee(bert.idItem());
  TToDo& repeating = add("Weekly old", cutOff - 70, 50);
  repeating.RepeatInfo().SetStartDate(cutOff - 70);
  repeating.RepeatInfo().SetRepeatType(rtWeekly);
  TToDo& floating = add("Floating overdue", cutOff - 80, 20);
  floating.SetFloating(true);
  todos.Store(false);
  s->Close();

  auto a = std::make_unique<TDatabase>();
  ASSERT_TRUE(a->Open(archive, "SYSDBA", "x", ""));
  TContactList copies(*a);
  TContact& copy = copies.AddNew();
  copy.SetSubject("Anna Berg");
  copies.Store(false);
  s = std::make_unique<TDatabase>();
  ASSERT_TRUE(s->Open(source, "SYSDBA", "x", ""));
  auto pairs = LoadSyncInfoList(slContacts, *s, *a);
  pairs->Pair(copy.idItem(), annaId);
  pairs->Store(false, false);
}

// After archiving the to-dos of before: every old one in the archive
// exactly once with its dependants, gone from the source; every other one
// still in the source exactly as it was (a child whose parent left now at
// the top); the trash as it was; no to-do list twice in the archive.
inline void ExpectToDosArchivedIn(const std::vector<TToDoSig>& before, int64_t trashBefore, TDatabase& source,
                                  TDatabase& archive, const TArchiveOptions& options) {
  auto after = ToDoSignatures(source, options);
  auto copies = ToDoSignatures(archive, options);
  {
    auto held = LinkedToDos(copies, false), wanted = LinkedToDos(before, true);
    std::vector<std::string> extra, missing;
    std::set_difference(held.begin(), held.end(), wanted.begin(), wanted.end(), std::back_inserter(extra));
    std::set_difference(wanted.begin(), wanted.end(), held.begin(), held.end(), std::back_inserter(missing));
    for (const auto& t : extra) ADD_FAILURE() << "in the archive, not expected: " << t;
    for (const auto& t : missing) ADD_FAILURE() << "missing from the archive: " << t;
  }
  std::map<int64_t, const TToDoSig*> was;
  for (const auto& t : before) was[t.id] = &t;
  std::set<int64_t> left;
  for (const auto& t : after) {
    left.insert(t.id);
    auto w = was.find(t.id);
    if (w == was.end()) {
      ADD_FAILURE() << "a to-do that was not there: " << t.content;
      continue;
    }
    EXPECT_FALSE(w->second->old) << "still in the source: " << t.content;
    EXPECT_EQ(t.content, w->second->content);
    auto p = was.find(w->second->parent);
    bool parentLeft = w->second->parent != 0 && (p == was.end() || p->second->old);
    EXPECT_EQ(t.parent, parentLeft ? 0 : w->second->parent) << t.content;
  }
  for (const auto& t : before) {
    if (!t.old) {
      EXPECT_TRUE(left.count(t.id)) << "lost: " << t.content;
    }
  }
  EXPECT_EQ(source.ReadFieldAsInt64("select count(*) from ToDoEditView where Status<>0"), trashBefore);
  EXPECT_EQ(archive.ReadFieldAsInt64(
                "select count(*) from (select Name,Color from ToDoListEditView group by Name,Color having count(*)>1)"),
            0);
}

}  // namespace qelm::test
