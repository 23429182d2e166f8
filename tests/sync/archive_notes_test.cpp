// Archive runs of notes between real databases: generated notes in trees
// (nested, several rich-text tabs, anchors, custom icons, attachments,
// trash) archived and compared field by field, second runs, changes on
// both sides, notes and tabs that only share a name with archived ones,
// and the actions without an archive.
#include <gtest/gtest.h>

#include "db/tdb.h"
#include "notefixture.h"
#include "sync/refdata.h"
#include "sync/transfer.h"
#include <cmath>
#include <filesystem>

namespace qelm {
namespace {

using test::SampleToday;

// Every table a note run may write.
std::string DumpNoteTables(const std::string& path) {
  TDB db;
  db.DBParams().SetValue("User_Name", "SYSDBA");
  db.DBParams().SetValue("Password", "x");
  db.Open(path);
  std::string out;
  for (const char* table : {"Notes", "NoteTabs", "NoteTrees", "NoteIcons", "NoteUserData", "NoteTabUserData",
                            "NoteTreeUserData", "HistNotes", "HistNoteTabs", "Anchors", "Links", "SyncInfo"}) {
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

class ArchiveNotesTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  test::TNotesBefore Before(const TArchiveOptions& options) { return test::NotesBefore(*Open(FSource), options); }
  void ExpectArchivedNotes(const test::TNotesBefore& before, const TArchiveOptions& options) {
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectNotesArchivedIn(before, *s, *a, options);
  }
  std::string FSource, FArchive;
};

// The fixture has what the checks are about: old and new notes, an old
// parent with a child that is not old, old notes with attachments, tabs
// with anchors, custom icons in use.
void ExpectRichNotes(const test::TNotesBefore& before) {
  std::map<int64_t, const test::TNoteSig*> byId;
  for (const auto& n : before.notes) byId[n.id] = &n;
  int leaving = 0, withAttachments = 0, parentLeavesChildStays = 0, custom = 0, anchors = 0;
  for (const auto& n : before.notes) {
    leaving += test::Leaves(n);
    withAttachments += n.old && n.attachments;
    auto p = byId.find(n.parent);
    parentLeavesChildStays += !n.old && p != byId.end() && test::Leaves(*p->second);
    custom += n.content.find("|icon custom") != std::string::npos;
    anchors += n.content.find("|anchors S") != std::string::npos;
  }
  EXPECT_GT(leaving, 3);
  EXPECT_LT(leaving, static_cast<int>(before.notes.size()));
  EXPECT_GT(withAttachments, 0);
  EXPECT_GT(parentLeavesChildStays, 0);
  EXPECT_GT(custom, 0);
  EXPECT_GT(anchors, 0);
  EXPECT_GT(before.trash, 0);
}

int Leaving(const test::TNotesBefore& before) {
  int n = 0;
  for (const auto& s : before.notes) n += test::Leaves(s);
  return n;
}

TEST_F(ArchiveNotesTest, ArchivesOldNotesWithTreesTabsAndIconsThenFindsNothingNew) {
  MakeSource(FSource, test::SmallNoteSample(5, 60));
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = test::NoteOptions(SampleToday() - 400);
  auto before = Before(options);
  ExpectRichNotes(before);
  const int leaving = Leaving(before);

  // A dry run reports the same and writes nothing.
  std::string sourceRows = DumpNoteTables(FSource), archiveRows = DumpNoteTables(FArchive);
  TArchiveOptions dry = options;
  dry.DryRun = true;
  TArchiveReport report = Archive(FSource, FArchive, dry);
  EXPECT_EQ(report.NotesArchived(), leaving);
  EXPECT_EQ(report.Kind(itNote).Copied, leaving);
  EXPECT_EQ(DumpNoteTables(FSource), sourceRows);
  EXPECT_EQ(DumpNoteTables(FArchive), archiveRows);

  report = Archive(FSource, FArchive, options);
  EXPECT_TRUE(report.Kind(itNote).Done);
  EXPECT_EQ(report.NotesArchived(), leaving);
  EXPECT_EQ(report.Kind(itNote).Copied, leaving);
  EXPECT_EQ(report.Kind(itNote).Kept[krAttachments], 0);
  ExpectArchivedNotes(before, options);

  // Nothing new: nothing written to either file.
  sourceRows = DumpNoteTables(FSource);
  archiveRows = DumpNoteTables(FArchive);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.NotesArchived(), 0);
  EXPECT_EQ(report.Kind(itNote).Copied + report.Kind(itNote).Updated + report.Kind(itNote).UpdatedInSource, 0);
  EXPECT_EQ(DumpNoteTables(FSource), sourceRows);
  EXPECT_EQ(DumpNoteTables(FArchive), archiveRows);

  // A later cut-off takes the rest that can go, into the same trees.
  TArchiveOptions later = test::NoteOptions(SampleToday() + 1);
  auto rest = Before(later);
  report = Archive(FSource, FArchive, later);
  EXPECT_EQ(report.NotesArchived(), Leaving(rest));
  auto a = Open(FArchive);
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from NoteEditView"), leaving + Leaving(rest));
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from (select Name,Color from NoteTreeEditView group by Name,Color "
                                "having count(*)>1)"),
            0);
}

// A note of db by title, its tabs loaded.
TNote* FindNote(TNoteList& notes, const std::string& title) {
  for (int i = 0; i < notes.Count(); ++i)
    if (notes.Get(i).Title() == title) return &notes.Get(i);
  return nullptr;
}

std::vector<std::string> TabTexts(TDatabase& db, const std::string& title) {
  TNoteList notes(db);
  notes.LoadAll();
  std::vector<std::string> out;
  for (int i = 0; i < notes.Count(); ++i)
    if (notes.Get(i).Title() == title) {
      notes.Get(i).LoadTabs(true);
      for (int k = 0; k < notes.Get(i).Tabs().Count(); ++k)
        out.push_back(notes.Get(i).Tabs().Get(k).Name() + ": " + notes.Get(i).Tabs().Get(k).Text());
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Both files changed after a run whose removal did not happen (the source
// as it was before): an archive tab edited later goes back into the source
// note that stays; tabs and notes that only share a name or title with
// archive items are copied as new archive items, never over them.
TEST_F(ArchiveNotesTest, ChangesOnBothSidesAndItemsThatOnlyShareANameOrTitle) {
  MakeSource(FSource, test::SmallNoteSample(9, 40));
  test::MakeFreshDatabase(FArchive);
  const std::string pristine = FDir.File("pristine.qelm");
  std::filesystem::copy_file(FSource, pristine);
  const TArchiveOptions first = test::NoteOptions(SampleToday() - 200);
  auto before = Before(first);
  Archive(FSource, FArchive, first);
  std::filesystem::remove(FSource);
  std::filesystem::copy_file(pristine, FSource);

  // N: the newest leaving note, kept by the next cut-off; M and K older ones
  // (K at the top of its tree) that the next cut-off takes.
  const test::TNoteSig *n = nullptr, *m = nullptr, *k = nullptr;
  std::map<std::string, int> titles;
  for (const auto& sig : before.notes) titles[sig.title]++;
  auto changed = [](const test::TNoteSig& sig) {
    auto at = sig.content.find("|changed ");
    return sig.content.substr(at + 9, 19);
  };
  for (const auto& sig : before.notes)
    if (test::Leaves(sig) && titles[sig.title] == 1 && (!n || changed(sig) > changed(*n))) n = &sig;
  ASSERT_TRUE(n);
  for (const auto& sig : before.notes) {
    if (!test::Leaves(sig) || &sig == n || titles[sig.title] != 1 || changed(sig).substr(0, 10) >= changed(*n).substr(0, 10))
      continue;
    if (!k && sig.parent == 0)
      k = &sig;
    else if (!m)
      m = &sig;
  }
  ASSERT_TRUE(m && k);
  auto s = Open(FSource);
  auto a = Open(FArchive);
  TNoteList sourceNotes(*s), archiveNotes(*a);
  sourceNotes.LoadAll();
  archiveNotes.LoadAll();
  TNote* sn = FindNote(sourceNotes, n->title);
  TNote* an = FindNote(archiveNotes, n->title);
  TNote* sm = FindNote(sourceNotes, m->title);
  TNote* am = FindNote(archiveNotes, m->title);
  TNote* sk = FindNote(sourceNotes, k->title);
  ASSERT_TRUE(sn && an && sm && am && sk);
  // The archive copy of N edited a day later.
  const TDateTime nEdited = an->LastChanged() + 1;
  an->LoadTabs(true);
  an->Tabs().Get(0).SetText("Edited in the archive.\r\n");
  an->Tabs().Get(0).SetFormatedText("{\\rtf1 Edited in the archive.\\par}");
  an->Tabs().Get(0).SetLastChanged(nEdited);
  an->SetLastChanged(nEdited);
  // A tab "Shared" on each side of M, with different texts.
  const TDateTime mArchived = am->LastChanged();
  am->LoadTabs(true);
  TNoteTab& archiveShared = am->Tabs().AddNew();
  archiveShared.SetName("Shared");
  archiveShared.SetText("The archive's own text.\r\n");
  archiveShared.SetLastChanged(mArchived);
  am->SetLastChanged(mArchived);
  archiveNotes.Store(false);
  // The archive's own note, titled like a later source note.
  TNote& own = archiveNotes.AddNew();
  own.SetidTree(an->idTree());
  own.SetTitle("New note");
  own.Tabs().AddNew().SetText("Written in the archive.\r\n");
  archiveNotes.Store(false);

  const TDateTime mChanged = sm->LastChanged() + 1.0 / 24;
  sm->LoadTabs(true);
  TNoteTab& sourceShared = sm->Tabs().AddNew();
  sourceShared.SetName("Shared");
  sourceShared.SetText("The source's own text.\r\n");
  sourceShared.SetLastChanged(mChanged);
  sm->SetLastChanged(mChanged);
  // Later source notes titled like K and like the archive's own note.
  TNote& later = sourceNotes.AddNew();
  later.SetidTree(sk->idTree());
  later.SetTitle(k->title);
  later.Tabs().AddNew().SetText("A later note of a used title.\r\n");
  TNote& fresh = sourceNotes.AddNew();
  fresh.SetidTree(sn->idTree());
  fresh.SetTitle("New note");
  fresh.Tabs().AddNew().SetText("Written in the source.\r\n");
  sourceNotes.Store(false);
  for (TNote* x : {&later, &fresh}) {
    s->ExecWriteSQL(1, "update NoteEditView set LastChanged='2022-01-01' where idNote=:P0", x->idItem(), false);
    s->ExecWriteSQL(1, "update NoteTabEditView set LastChanged='2022-01-01' where idNote=:P0", x->idItem(), false);
  }
  const std::vector<std::string> kArchived = TabTexts(*a, k->title);

  // N is not old for this cut-off; M, K, the later notes are.
  TArchiveOptions second = test::NoteOptions(std::floor(nEdited - 1));
  TArchiveReport report;
  TArchiveRun run(*s, a.get(), second, report);
  run.LoadUsers();
  ASSERT_TRUE(ArchiveNotes(run));
  EXPECT_EQ(report.Kind(itNote).Copied, 2);

  // N's tab came back into the source; N stays.
  auto nTabs = TabTexts(*s, n->title);
  EXPECT_NE(std::find(nTabs.begin(), nTabs.end(), an->Tabs().Get(0).Name() + ": Edited in the archive.\r\n"),
            nTabs.end());
  EXPECT_EQ(TabTexts(*s, n->title), TabTexts(*a, n->title));
  EXPECT_EQ(run.TabsCopiedBack(), std::vector<int64_t>{an->Tabs().Get(0).idItem()});
  // M's source tab is a new archive tab beside the archive's own.
  auto mTabs = TabTexts(*a, m->title);
  EXPECT_NE(std::find(mTabs.begin(), mTabs.end(), "Shared: The archive's own text.\r\n"), mTabs.end());
  EXPECT_NE(std::find(mTabs.begin(), mTabs.end(), "Shared: The source's own text.\r\n"), mTabs.end());
  EXPECT_NE(std::find(run.TabsCopied().begin(), run.TabsCopied().end(), sourceShared.idItem()), run.TabsCopied().end());
  // K's copy as it was, the later note of its title a note of its own.
  auto kTabs = TabTexts(*a, k->title);
  EXPECT_EQ(kTabs.size(), kArchived.size() + 1);
  for (const auto& t : kArchived) EXPECT_NE(std::find(kTabs.begin(), kTabs.end(), t), kTabs.end());
  EXPECT_EQ(TabTexts(*a, "New note"),
            (std::vector<std::string>{"Tab 1: Written in the archive.\r\n", "Tab 1: Written in the source.\r\n"}));
  EXPECT_TRUE(TabTexts(*s, m->title).empty());
  EXPECT_TRUE(TabTexts(*s, "New note").empty());

  // And again: nothing to do.
  TArchiveReport again;
  TArchiveRun rerun(*s, a.get(), second, again);
  rerun.LoadUsers();
  ASSERT_TRUE(ArchiveNotes(rerun));
  EXPECT_EQ(again.Kind(itNote).Copied + again.Kind(itNote).Updated + again.Kind(itNote).UpdatedInSource +
                again.Kind(itNote).Removed,
            0);
  EXPECT_TRUE(rerun.TabsCopied().empty());
  EXPECT_TRUE(rerun.TabsCopiedBack().empty());
}

// Without an archive: to the trash, the old notes (with their tabs) stay
// restorable, their trees with them; for good, the trees they leave
// empty go, those still naming a note in the trash stay. Children that
// are not old stay live at the top of their tree either way.
TEST_F(ArchiveNotesTest, WithoutAnArchiveToTheTrashOrForGood) {
  MakeSource(FSource, test::SmallNoteSample(5, 60));
  for (TArchiveAction action : {aaTrash, aaDelete}) {
    SCOPED_TRACE(action == aaTrash ? "to the trash" : "for good");
    const std::string path = FDir.File(action == aaTrash ? "trash.qelm" : "delete.qelm");
    std::filesystem::copy_file(FSource, path);
    TArchiveOptions options = test::NoteOptions(SampleToday() - 400, action);
    auto db = Open(path);
    auto before = test::NotesBefore(*db, options);
    std::set<int64_t> old;
    int tabs = 0;
    for (const auto& n : before.notes)
      if (n.old) {
        old.insert(n.id);
        tabs += static_cast<int>(std::count(n.content.begin(), n.content.end(), '\n'));
      }
    TArchiveReport report;
    RunArchive(*db, nullptr, options, report);
    EXPECT_EQ(report.NotesArchived(), static_cast<int>(old.size()));
    // What stays: the same notes, a child of an old parent at the top.
    std::map<int64_t, const test::TNoteSig*> byId;
    for (const auto& n : before.notes) byId[n.id] = &n;
    std::multiset<std::string> staying;
    for (const auto& n : before.notes) {
      if (n.old) continue;
      auto p = byId.find(n.parent);
      staying.insert(n.content + "\n  " + (p != byId.end() && !p->second->old ? "below " + p->second->title : "top"));
    }
    test::ExpectSameNotes(test::NotesLinked(test::NoteSignatures(*db, options), false), staying, "source");
    EXPECT_EQ(db->ReadFieldAsInt64(test::kEmptyTrees), before.emptyTrees);
    // Every note in the trash has its tree.
    EXPECT_EQ(db->ReadFieldAsInt64("select count(*) from NoteEditView n where not exists (select 1 from "
                                   "NoteTreeEditView t where t.idNoteTree=n.idNoteTree)"),
              0);
    if (action == aaTrash) {
      TNoteList trash(*db, true);
      trash.LoadAll();
      int found = 0, trashedTabs = 0;
      for (int i = 0; i < trash.Count(); ++i)
        if (old.count(trash.Get(i).idItem())) {
          ++found;
          trash.Get(i).LoadTabs(false);
          trashedTabs += trash.Get(i).Tabs().Count();
        }
      EXPECT_EQ(found, static_cast<int>(old.size()));
      EXPECT_EQ(trashedTabs, tabs);
    } else {
      EXPECT_EQ(db->ReadFieldAsInt64("select count(*) from NoteEditView where Status<>0"), before.trash);
    }
  }
}

}  // namespace
}  // namespace qelm
