// Archive runs of notes between real databases: generated notes in trees
// (nested, several rich-text tabs, anchors, custom icons, attachments,
// trash) archived and compared field by field, second runs, changes on
// both sides, notes and tabs that only share a name with archived ones,
// and the actions without an archive.
#include <gtest/gtest.h>

#include "db/tdb.h"
#include "notefixture.h"
#include "sync/refdata.h"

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
  int leaving = 0, kept = 0, parentLeavesChildStays = 0, custom = 0, anchors = 0;
  for (const auto& n : before.notes) {
    leaving += test::Leaves(n);
    kept += n.old && n.attachments;
    auto p = byId.find(n.parent);
    parentLeavesChildStays += !n.old && p != byId.end() && test::Leaves(*p->second);
    custom += n.content.find("|icon custom") != std::string::npos;
    anchors += n.content.find("|anchors S") != std::string::npos;
  }
  EXPECT_GT(leaving, 3);
  EXPECT_LT(leaving, static_cast<int>(before.notes.size()));
  EXPECT_GT(kept, 0);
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
  EXPECT_GT(report.Kind(itNote).Kept[krAttachments], 0);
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

}  // namespace
}  // namespace qelm
