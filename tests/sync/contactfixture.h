/*
 * Each contact becomes one string, so whole sets can be compared as multisets. ContactSignatures
 * reads the users, the groups, the fields and two views per contact and joins the parts in a
 * fixed, sorted order. Contents filters those strings by age and id, and ExpectContactsArchivedIn
 * compares the archive's strings with the old ones of before. The id stays beside the string and
 * not in it, so a copy with a new id still matches. DumpContactTables gives a sorted text of one
 * file's raw rows that does not depend on row order.
 */
#pragma once
// Contacts of a database as comparable signatures: every value by its
// field (built-in fields by id, user-defined ones by type and name, address
// parts by their block's name and place), what each value reads as, the
// tags, the masks by user names, the account by name, the picture's bytes,
// the reminders of date fields and the yearly tasks, the groups holding
// the contact by their paths. A source contact and its archive copy have
// the same signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/tdb.h"
#include "items/calendar.h"
#include "items/contact.h"
#include "items/users.h"
#include "sync/archive.h"

namespace qelm::test {

// The id and the old flag sit outside content, so Contents can filter by them without either
// entering the comparison.
struct TContactSig {
  int64_t id = 0;
  bool old = false;
  std::string content;
};

// Ids below 1000 are kept as they stand. Address parts are keyed by their block's name and their
// offset 0 to 4 from the block's head id: id 1203 under head 1200 gives "addr <name>/3". Other
// address fields use their base name, and other fields use their type number and name.
inline std::string FieldKey(const TContactField& f) {
  if (f.idField() < 1000) return "#" + std::to_string(f.idField());
  if (f.GetFieldType() == ftAddress) {
    int32_t head = f.GetidParent();
    int32_t offset = f.idField() - head;
    if (offset >= 0 && offset <= 4) return "addr " + f.AddressName() + "/" + std::to_string(offset);
    return "addr " + f.AddressName() + "/" + f.TBaseField::GetName();
  }
  return std::to_string(static_cast<int>(f.GetFieldType())) + ":" + f.GetName();
}

// Bits differ between databases, so a mask is compared as the sorted, unique set of its users'
// names. 0 and kAllAccess get fixed words, and a bit with no user gives "?". If bit 2 is ANNA and
// bit 8 is CLARA, mask 10 gives "ANNA,CLARA,".
inline std::string MaskNames(const TUserList& users, uint64_t mask) {
  if (mask == 0) return "private";
  if (mask == kAllAccess) return "all";
  std::set<std::string> n;
  for (int b = 0; b < 64; ++b)
    if (mask & (uint64_t(1) << b)) {
      const TUser* u = users.FindUserByMask(uint64_t(1) << b);
      n.insert(u ? u->Name() : "?");
    }
  std::string out;
  for (const auto& s : n) out += s + ",";
  return out;
}

// collected is passed unchanged to both lists. options only set each signature's old flag.
inline std::vector<TContactSig> ContactSignatures(TDatabase& db, const TArchiveOptions& options,
                                                  bool collected = false) {
  TUserList users(db);
  users.Load();
  TContactList contacts(db, false, collected);
  contacts.LoadAll();
  TContactList groups(db, true, collected);
  groups.LoadAll();
  std::map<int64_t, std::set<std::string>> memberOf;
  for (int g = 0; g < groups.Count(); ++g) {
    auto& group = static_cast<TContactGroup&>(groups.Get(g));
    // The walk goes up through parents found in the list, prefixing each subject, so B under A
    // reads "A/B". It stops at a parent missing from the list, on coming back to the group itself,
    // or after a parent that names itself as its own parent.
    std::string path = group.Subject();
    for (TQELMItem* p = groups.FindItem(group.idParent()); p && p != &group; p = groups.FindItem(p->idParent())) {
      path = p->Subject() + "/" + path;
      if (p->idParent() == p->idItem()) break;
    }
    for (int64_t id : group.Contacts()) memberOf[id].insert(path);
  }
  const TContactFieldList& fields = contacts.Fields();
  std::vector<TContactSig> out;
  for (int i = 0; i < contacts.Count(); ++i) {
    TContact& c = contacts.Get(i);
    TContactSig sig;
    sig.id = c.idItem();
    sig.old = IsArchivable(&c, itContact, options);
    std::map<std::string, std::string> values;
    // Only fields with stored HTML count, so a field stored empty and one never set look alike.
    // Keying by FieldKey makes the order independent of each database's field order.
    for (int f = 0; f < fields.EnabledCount(); ++f) {
      bool stored = f < static_cast<int>(c.FieldsHTML().size()) && !c.FieldsHTML()[f].empty();
      if (!stored) continue;
      values[FieldKey(fields.Get(f))] = c.GetFieldHTML(f) + " (" + c.GetField(f) + ")";
    }
    std::string s;
    for (const auto& [k, v] : values) s += k + "=" + v + "|";
    s += "tags " + c.Tags() + "|read " + MaskNames(users, c.ReadAccess()) + "|" + (c.StatusReadOnly() ? "ro" : "rw");
    s += "|created " + FormatDateTimeISO(c.Created()) + "|changed " + FormatDateTimeISO(c.LastChanged());
    // The account enters by its id number, so a source contact and its copy match only if both
    // files give the account the same id.
    s += "|account " + std::to_string(c.idAccount());
    // Length plus hash keeps the string short while still telling different picture bytes apart.
    s += "|picture " + std::to_string(c.Picture().size()) + ":" + std::to_string(std::hash<std::string>()(c.Picture()));
    // The rows arrive ordered by field and show time, so several reminders on one date field join,
    // in that order, under one key.
    TSQL& q = db.PrepareReadSQL(
        "select idField,ShowTime,MessageText from ReminderEditView where idTask=:P0 order by idField,ShowTime");
    q.Params(0).SetInt64(c.idItem());
    q.ExecQuery();
    std::map<std::string, std::string> rems;
    for (; !q.Eof(); q.Next()) {
      const TContactField* f = fields.FindContactField(q.Fields(0).AsInteger());
      rems[f ? FieldKey(*f) : "?"] += FormatDateTimeISO(q.Fields(1).AsDateTime()) + q.Fields(2).AsUTF8String() + ";";
    }
    q.Close();
    for (const auto& [k, v] : rems) s += "|rem " + k + " " + v;
    // Only tasks with Status 0 linked to the contact count. Each field and start time gets a
    // count, so a duplicated yearly task shows as x2.
    TSQL& t = db.PrepareReadSQL(
        "select idField,StartTime,Title from TaskEditView where idContact=:P0 and Status=0 order by idField");
    t.Params(0).SetInt64(c.idItem());
    t.ExecQuery();
    std::map<std::string, int> yearly;
    for (; !t.Eof(); t.Next()) {
      const TContactField* f = fields.FindContactField(t.Fields(0).AsInteger());
      ++yearly[(f ? FieldKey(*f) : "?") + "@" + FormatDateTimeISO(t.Fields(1).AsDateTime())];
    }
    t.Close();
    for (const auto& [k, v] : yearly) s += "|yearly " + k + " x" + std::to_string(v);
    for (const auto& g : memberOf[c.idItem()]) s += "|in " + g;
    sig.content = s;
    out.push_back(sig);
  }
  return out;
}

// A multiset keeps duplicates, so a contact copied twice changes the count. onlyOld keeps just the
// old signatures, and skip drops ids.
inline std::multiset<std::string> Contents(const std::vector<TContactSig>& sigs, bool onlyOld = false,
                                           const std::set<int64_t>& skip = {}) {
  std::multiset<std::string> out;
  for (const auto& s : sigs)
    if ((!onlyOld || s.old) && !skip.count(s.id)) out.insert(s.content);
  return out;
}

// Every row of the tables an archive run of contacts may write.
inline std::string DumpContactTables(const std::string& path) {
  // The file is opened on its own connection as SYSDBA. Each row joins the raw bytes of its
  // fields, and rows are sorted per table.
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  std::string out;
  for (const char* table : {"Contacts", "Groups", "GroupUserData", "Assignees", "ContactFields",
                            "ContactFieldUserData", "Reminders", "Tasks", "RepeatInfo", "SyncInfo", "Users",
                            "Calendars", "Accounts", "Categories", "HistContacts", "HistGroups"}) {
    std::vector<std::string> rows;
    TSQL& q = db.ExecReadSQL(std::string("select * from ") + table);
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i).AsBytes() + "|";
      rows.push_back(row);
    }
    q.Close();
    std::sort(rows.begin(), rows.end());
    out += std::string(table) + ":\n";
    for (const auto& r : rows) out += r + "\n";
  }
  db.Close();
  return out;
}

}  // namespace qelm::test

namespace qelm::test {

// After the runs: every old contact of before is in the archive exactly
// once with everything it had (its groups as far as they were archived
// with it), none is left in the source; the others stay; no record twice.
inline void ExpectContactsArchivedIn(const std::vector<TContactSig>& before, TDatabase& source, TDatabase& archive,
                                     const TArchiveOptions& options) {
  // The archive must hold exactly the old contacts' contents, each as often as before. A missing
  // copy or an extra one makes the multisets differ.
  std::multiset<std::string> held;
  for (const auto& c : ContactSignatures(archive, options)) held.insert(c.content);
  EXPECT_EQ(held, Contents(before, true));
  // No source contact may still be old, and every contact that was not old before must keep its id
  // there.
  std::set<int64_t> left;
  for (const auto& c : ContactSignatures(source, options)) {
    EXPECT_FALSE(c.old) << "still in the source: " << c.content;
    left.insert(c.id);
  }
  for (const auto& c : before)
    if (!c.old) {
      EXPECT_TRUE(left.count(c.id)) << "lost: " << c.content;
    }
  // No pair of database and record may appear twice in the archive's sync rows, and no two groups
  // may share a subject and a parent.
  EXPECT_EQ(archive.ReadFieldAsInt64("select count(*) from (select idDatabase,idRecord from SyncInfoView group by "
                                     "idDatabase,idRecord having count(*)>1)"),
            0);
  EXPECT_EQ(archive.ReadFieldAsInt64("select count(*) from (select Subject from GroupEditView group by Subject,"
                                     "idParent having count(*)>1)"),
            0);
}

}  // namespace qelm::test
