#pragma once
// Notes of a database as comparable signatures for archive runs: title,
// tree (name and colour), icon (built-in number or the picture's digest),
// times, users of the read mask, and every tab with its texts byte for
// byte, colours and anchors; the parent by title. A source note and its
// archive copy have the same signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "archivefixture.h"
#include "items/anchor.h"
#include "items/note.h"
#include "items/noteicon.h"
#include "items/richlinks.h"
#include "sync/notes.h"

namespace qelm::test {

struct TNoteSig {
  int64_t id = 0;
  int64_t parent = 0;
  int32_t tree = 0;
  bool old = false;
  bool attachments = false;
  std::string title;
  std::string content;
};

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The live notes of db (or with deleted, those in the trash).
inline std::vector<TNoteSig> NoteSignatures(TDatabase& db, const TArchiveOptions& options, bool deleted = false) {
  TUserList users(db);
  users.Load();
  TNoteTreeInfoList trees(db);
  trees.LoadAll();
  TNoteIconList icons(db);
  icons.LoadAll();
  TNoteList notes(db, deleted);
  notes.LoadAll();
  notes.LoadTabs(true);
  std::set<int64_t> owners;
  {
    TSQL& q = db.ExecReadSQL("select distinct idParent from AttachmentNameView");
    for (; !q.Eof(); q.Next()) owners.insert(q.Fields(0).AsInt64());
    q.Close();
  }
  auto names = [&](uint64_t mask) {
    if (mask == 0) return std::string("private");
    if (mask == kAllAccess) return std::string("all");
    std::string out;
    for (int b = 0; b < 64; ++b)
      if (mask & (uint64_t(1) << b)) {
        const TUser* u = users.FindUserByMask(uint64_t(1) << b);
        out += (u ? u->Name() : "?") + ",";
      }
    return out;
  };
  std::vector<TNoteSig> out;
  for (int i = 0; i < notes.Count(); ++i) {
    TNote& n = notes.Get(i);
    TNoteSig sig;
    sig.id = n.idItem();
    sig.parent = n.idParent();
    sig.tree = n.idTree();
    sig.old = IsArchivable(&n, itNote, options);
    sig.attachments = owners.count(n.idItem()) != 0;
    sig.title = n.Title();
    TTreeInfo* tree = trees.FindTree(n.idTree());
    std::string icon = std::to_string(n.IconIndex());
    if (n.IconIndex() >= kFirstUserNoteIcon) {
      TNoteIcon* ic = icons.FindIcon(n.IconIndex());
      icon = ic ? "custom " + Hex(IconFingerprint(ic->Icon())) : "missing";
    }
    // An item link in the title names the copy after the link step too.
    static const std::regex kItemLink("href=\"qelm:[^\"]*\"");
    std::string s = std::regex_replace(n.TitleHTML(), kItemLink, "href=\"qelm:\"") + "|tree " + (tree ? tree->Name() + "/" + std::to_string(tree->Color()) : "?") +
                    "|icon " + icon + "|created " + FormatDateTimeISO(n.Created()) + "|changed " +
                    FormatDateTimeISO(n.LastChanged()) + "|read " + names(n.ReadAccess()) + "|" +
                    (n.StatusReadOnly() ? "ro" : "rw") + "|tags " + n.Tags() + "|" + (n.Favorite() ? "fav" : "");
    for (int k = 0; k < n.Tabs().Count(); ++k) {
      TNoteTab& t = n.Tabs().Get(k);
      // The texts by digest: equal digests are equal bytes, and a failure
      // stays readable.
      // Item links in the rich text name the copies after the link step
      // (its own tests check the addresses): the digest covers the rest.
      const std::string rich =
          CollapseRichTextLinks(t.FormatedText(), [](const std::string&) { return int64_t{1}; });
      s += "\n  tab " + t.Name() + "|text " + Hex(IconFingerprint(t.Text())) + "|rich " +
           Hex(IconFingerprint(rich)) + "|" + std::to_string(t.Color()) + "/" +
           std::to_string(t.BackColor()) + "|" + t.ResizedImages() + "|changed " + FormatDateTimeISO(t.LastChanged()) +
           "|read " + names(t.ReadAccess()) + "|anchors";
      for (int a = 0; a < t.Anchors().Count(); ++a)
        s += " " + t.Anchors()[a].Name() + "@" + std::to_string(t.Anchors()[a].ItemNo());
    }
    sig.content = s;
    out.push_back(sig);
  }
  return out;
}

// The notes that leave: the old ones, their attachments with them.
inline bool Leaves(const TNoteSig& n) { return n.old; }

// The signatures with their parent's title, or "top" where the parent is
// not there (with onlyLeaving: the parent does not leave too).
inline std::multiset<std::string> NotesLinked(const std::vector<TNoteSig>& notes, bool onlyLeaving) {
  std::map<int64_t, const TNoteSig*> byId;
  for (const auto& n : notes) byId[n.id] = &n;
  std::multiset<std::string> out;
  for (const auto& n : notes) {
    if (onlyLeaving && !Leaves(n)) continue;
    std::string parent = "top";
    if (auto p = byId.find(n.parent); p != byId.end() && (!onlyLeaving || Leaves(*p->second)))
      parent = "below " + p->second->title;
    out.insert(n.content + "\n  " + parent);
  }
  return out;
}

// What the source must hold after the leaving notes of before left: the
// rest, a child of a leaving parent at the top of its tree.
inline std::multiset<std::string> NotesStaying(const std::vector<TNoteSig>& before) {
  std::map<int64_t, const TNoteSig*> byId;
  for (const auto& n : before) byId[n.id] = &n;
  std::multiset<std::string> out;
  for (const auto& n : before) {
    if (Leaves(n)) continue;
    std::string parent = "top";
    if (auto p = byId.find(n.parent); p != byId.end() && !Leaves(*p->second)) parent = "below " + p->second->title;
    out.insert(n.content + "\n  " + parent);
  }
  return out;
}

constexpr const char* kEmptyTrees =
    "select count(*) from NoteTreeEditView t where not exists (select 1 from NoteEditView n where "
    "n.idNoteTree=t.idNoteTree)";

// A source before a run: its notes, how many are in the trash, how many
// trees hold no note.
struct TNotesBefore {
  std::vector<TNoteSig> notes;
  int64_t trash = 0;
  int64_t emptyTrees = 0;
};
inline TNotesBefore NotesBefore(TDatabase& db, const TArchiveOptions& options) {
  return {NoteSignatures(db, options), db.ReadFieldAsInt64("select count(*) from NoteEditView where Status<>0"),
          db.ReadFieldAsInt64(kEmptyTrees)};
}

// Two multisets equal; a failure names what only one of them holds.
inline void ExpectSameNotes(const std::multiset<std::string>& actual, const std::multiset<std::string>& expected,
                            const char* what) {
  std::vector<std::string> extra, missing;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::string report;
  for (size_t i = 0; i < extra.size() && i < 4; ++i) report += "\nunexpected: " + extra[i];
  for (size_t i = 0; i < missing.size() && i < 4; ++i) report += "\nmissing: " + missing[i];
  EXPECT_TRUE(extra.empty() && missing.empty())
      << what << ": " << extra.size() << " unexpected, " << missing.size() << " missing" << report;
}

// Every leaving note of before is in the archive exactly once (with its
// tabs) and gone from the source; the rest stays; the trash is as it was;
// no pair or tree twice; no tree left empty by the run.
inline void ExpectNotesArchivedIn(const TNotesBefore& before, TDatabase& source, TDatabase& archive,
                                  const TArchiveOptions& options) {
  ExpectSameNotes(NotesLinked(NoteSignatures(archive, options), false), NotesLinked(before.notes, true), "archive");
  ExpectSameNotes(NotesLinked(NoteSignatures(source, options), false), NotesStaying(before.notes), "source");
  EXPECT_EQ(source.ReadFieldAsInt64("select count(*) from NoteEditView where Status<>0"), before.trash);
  EXPECT_EQ(source.ReadFieldAsInt64(kEmptyTrees), before.emptyTrees);
  for (const char* sql :
       {"select count(*) from (select Name,Color from NoteTreeEditView group by Name,Color having count(*)>1)",
        "select count(*) from (select idDatabase,idRecord from SyncInfoView group by idDatabase,idRecord having "
        "count(*)>1)",
        "select count(*) from (select idDatabase,idLocalRecord from SyncInfoView group by idDatabase,idLocalRecord "
        "having count(*)>1)"})
    EXPECT_EQ(archive.ReadFieldAsInt64(sql), 0) << sql;
  TNoteIconList icons(archive);
  icons.LoadAll();
  std::set<std::string> pictures;
  for (int i = 0; i < icons.Count(); ++i)
    if (!icons[i].Icon().empty()) {
      EXPECT_TRUE(pictures.insert(IconFingerprint(icons[i].Icon())).second) << "an icon twice in the archive";
    }
}

// A source with a few notes in trees (nested, tabs, anchors, custom icons,
// some with attachments, some in the trash) and few tasks.
inline TSampleOptions SmallNoteSample(uint64_t seed, int notes = 12) {
  TSampleOptions options;
  options.Items = 6;
  options.Notes = notes;
  options.Seed = seed;
  options.SeriesShare = 0;
  options.DuplicateShare = 0;
  options.ContactShare = 0;
  return options;
}

inline TArchiveOptions NoteOptions(TDateTime cutOff, TArchiveAction action = aaArchive) {
  TArchiveOptions o;
  o.ItemKinds = ItemTypeBit(itNote);
  o.OlderDate = cutOff;
  o.Action = action;
  return o;
}

}  // namespace qelm::test
