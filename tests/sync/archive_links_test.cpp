// The link step on real databases: notes, tabs and tasks made in a source
// and an archive, mapping records added by hand, link rows written as the
// item model stores them; the address rewrite as a table, then the whole
// step (copied tabs, earlier archived tabs, source rows naming moved
// items), and a second run that changes nothing.
#include <gtest/gtest.h>

#include <map>

#include "archivefixture.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/note.h"
#include "items/task.h"
#include "sync/links.h"
#include "sync/transfer.h"

namespace qelm {
namespace {

class ArchiveLinksTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSourcePath = FDir.File("source.qelm");
    FArchivePath = FDir.File("archive.qelm");
    test::MakeFreshDatabase(FSourcePath);
    test::MakeFreshDatabase(FArchivePath);
    FSource = Open(FSourcePath);
    FArchive = Open(FArchivePath);
    FOptions.ItemKinds = ItemTypeBit(itNote) | ItemTypeBit(itTask);
    FOptions.OlderDate = EncodeDate(2024, 1, 1);
  }

  // A stored note with one tab; the note's and the tab's identifiers.
  static std::pair<int64_t, int64_t> NewNote(TDB& db, const std::string& title) {
    TNoteList notes(db);
    TNote& n = notes.AddNew();
    n.SetTitle(title);
    TNoteTab& t = n.Tabs().AddNew();
    t.SetName(title);
    notes.Store(false);
    return {n.idItem(), t.idItem()};
  }
  static int64_t NewTask(TDB& db, const std::string& title) {
    TTaskList list(db);
    TTask& t = list.AddNew();
    t.SetTitle(title);
    t.SetStartTime(EncodeDate(2020, 1, 1));
    t.SetEndTime(EncodeDate(2020, 1, 1) + 0.5);
    t.Store(false);
    return t.idItem();
  }
  // A link row, written in the stored form the item model uses.
  static void AddLinkRow(TDB& db, int64_t item, bool nonText, const std::string& link) {
    db.StartTransaction(1);
    TSQL& q = db.PrepareWriteSQL(1, "insert into Links (idLink,idItem,NonText,Link) values(:P0,:P1,:P2,:P3)");
    q.Params(0).SetInt64(NewLinkID());
    q.Params(1).SetInt64(item);
    q.Params(2).SetInteger(nonText ? 1 : 0);
    q.Params(3).SetBytes(StoredLinkForm(link, db.DatabaseName()));
    q.ExecQuery();
    db.CommitTransaction(1);
  }
  // The addresses of an item's rows (non-text ones marked "+"), as stored.
  static std::multiset<std::string> Rows(TDB& db, int64_t item) {
    std::multiset<std::string> out;
    TSQL& q = db.PrepareReadSQL("select NonText,Link from Links where idItem=:P0");
    q.Params(0).SetInt64(item);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) out.insert((q.Fields(0).AsInteger() ? "+" : "") + q.Fields(1).AsUTF8String());
    q.Close();
    return out;
  }
  std::string Full(TDB& db, const std::string& path) { return "qelm://" + db.DatabaseName() + path; }
  static std::string P(const char* word, int64_t id) { return std::string("/") + word + "/" + std::to_string(id); }

  std::string FSourcePath, FArchivePath;
  std::unique_ptr<TDatabase> FSource, FArchive;
  TArchiveOptions FOptions;
};

TEST_F(ArchiveLinksTest, AddressesOfTheFileCopiedFromAreTranslatedAndNothingElse) {
  auto [n2, t2] = NewNote(*FSource, "archived");
  auto [n3, t3] = NewNote(*FSource, "not archived");
  auto [n2c, t2c] = NewNote(*FArchive, "archived");
  const int64_t k1 = NewItemID(itTask), k1c = NewTask(*FArchive, "task copy");
  const int64_t gone = NewItemID(itNote);
  TArchiveReport report;
  TArchiveRun run(*FSource, FArchive.get(), FOptions, report);
  run.List(slNotes).Pair(n2c, n2);
  run.List(slNoteTabs).Pair(t2c, t2);
  run.List(slTasks).Pair(k1c, k1);
  run.List(slNotes).Pair(NewItemID(itNote), gone);  // its copy is not there
  const std::string anchor = "/" + std::to_string(NewItemID(itAnchor) & 0xFFFFFFFF);
  const std::string third = "qelm:///elsewhere/Other.qelm/notes/" + std::to_string(n2);
  struct TCase {
    const char* what;
    std::string link, expected;
  } cases[] = {
      {"relative: an item of the archive itself", P("notes", n2), P("notes", n2)},
      {"full into the source", Full(*FSource, P("notes", n2)), P("notes", n2c)},
      {"with its tab", Full(*FSource, P("notes", n2) + "/" + std::to_string(t2)), P("notes", n2c) + "/" + std::to_string(t2c)},
      {"an anchor part is dropped", Full(*FSource, P("notes", n2) + "/" + std::to_string(t2) + anchor),
       P("notes", n2c) + "/" + std::to_string(t2c)},
      {"a tab without a pair names the note", Full(*FSource, P("notes", n2) + "/" + std::to_string(t3)),
       P("notes", n2c)},
      {"no pair: left alone", Full(*FSource, P("notes", n3)), Full(*FSource, P("notes", n3))},
      {"a pair whose copy is gone: left alone", Full(*FSource, P("notes", gone)), Full(*FSource, P("notes", gone))},
      {"a third file: left alone", third, third},
      {"a task", Full(*FSource, P("tasks", k1)), P("tasks", k1c)},
      {"the archive's own full address", Full(*FArchive, P("notes", n2c)), Full(*FArchive, P("notes", n2c))},
      {"not an item address", "https://example.org/notes/1", "https://example.org/notes/1"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteLink(run, c.link, dirToTarget), c.expected) << c.what;
  // Back into the source: only full addresses of the archive are read.
  EXPECT_EQ(RewriteLink(run, Full(*FArchive, P("notes", n2c)), dirToSource), P("notes", n2));
  EXPECT_EQ(RewriteLink(run, P("notes", n2c), dirToSource), P("notes", n2c));
  EXPECT_EQ(RewriteLink(run, Full(*FSource, P("notes", n2)), dirToSource), Full(*FSource, P("notes", n2)));
}

TEST_F(ArchiveLinksTest, TheStepRewritesCopiedTabsEarlierCopiesAndSourceRowsThenASecondRunChangesNothing) {
  // Source: the tab t1 copied this run, the note n2 archived and still
  // there, n3 not archived, a task k1 that left for the archive, and a tab
  // t4 that stays and names k1 and n2.
  auto [n1, t1] = NewNote(*FSource, "copied now");
  auto [n2, t2] = NewNote(*FSource, "archived, still here");
  auto [n3, t3] = NewNote(*FSource, "not archived");
  auto [n4, t4] = NewNote(*FSource, "stays");
  const int64_t k1 = NewItemID(itTask);
  // Archive: the copies, and a tab archived earlier (t5c) naming k1 in the
  // source.
  auto [n1c, t1c] = NewNote(*FArchive, "copied now");
  auto [n2c, t2c] = NewNote(*FArchive, "archived, still here");
  auto [n5c, t5c] = NewNote(*FArchive, "archived earlier");
  const int64_t k1c = NewTask(*FArchive, "task copy");
  const std::string third = "qelm:///elsewhere/Other.qelm/notes/5";

  AddLinkRow(*FSource, t1, false, P("notes", n2) + "/" + std::to_string(t2));
  AddLinkRow(*FSource, t1, true, P("tasks", k1));
  AddLinkRow(*FSource, t1, true, P("notes", n3));
  // The copy's text as the item model stores it: addresses of the source
  // whole, other files whole.
  AddLinkRow(*FArchive, t1c, false, Full(*FSource, P("notes", n2) + "/" + std::to_string(t2)));
  AddLinkRow(*FArchive, t1c, false, third);
  AddLinkRow(*FArchive, t5c, false, Full(*FSource, P("tasks", k1)));
  AddLinkRow(*FSource, t4, false, P("tasks", k1));
  AddLinkRow(*FSource, t4, false, P("notes", n2));
  {
    TArchiveReport report;
    TArchiveRun run(*FSource, FArchive.get(), FOptions, report);
    run.List(slNotes).Pair(n1c, n1);
    run.List(slNotes).Pair(n2c, n2);
    run.List(slNoteTabs).Pair(t1c, t1);
    run.List(slNoteTabs).Pair(t2c, t2);
    run.List(slTasks).Pair(k1c, k1);
    for (int32_t code : {slNotes, slNoteTabs, slTasks}) run.List(code).Store(false, false);
    run.TabsCopied().push_back(t1);
    ArchiveLinks(run);
  }
  using Set = std::multiset<std::string>;
  EXPECT_EQ(Rows(*FArchive, t1c),
            (Set{P("notes", n2c) + "/" + std::to_string(t2c), third, "+" + P("tasks", k1c),
                 "+" + Full(*FSource, P("notes", n3))}));
  EXPECT_EQ(Rows(*FArchive, t5c), Set{P("tasks", k1c)});
  EXPECT_EQ(Rows(*FSource, t4), (Set{Full(*FArchive, P("tasks", k1c)), P("notes", n2)}));
  EXPECT_EQ(Rows(*FSource, t1).size(), 3u) << "the original is not touched";

  // Every archive link resolves there or names another file whole.
  {
    TSQL& q = FArchive->ExecReadSQL("select Link from Links");
    std::vector<std::string> links;
    for (; !q.Eof(); q.Next()) links.push_back(q.Fields(0).AsUTF8String());
    q.Close();
    for (const auto& l : links) {
      if (l[0] == '/') {
        EXPECT_GT(FArchive->ReadFieldAsInt64(std::string("select count(*) from ") +
                                                 KindInfo(ItemTypeOfID(LinkItemID(l))).EditView + " where " +
                                                 KindInfo(ItemTypeOfID(LinkItemID(l))).IdColumn + "=:P0",
                                             LinkItemID(l)),
                  0)
            << l;
      } else {
        EXPECT_FALSE(LinkIsOfDatabase(l, FArchive->DatabaseName())) << l;
      }
    }
  }

  FSource->Close();
  FArchive->Close();
  const std::string sourceRows = test::DumpTables(FSourcePath) , archiveRows = test::DumpTables(FArchivePath);
  auto linkRows = [](const std::string& path) {
    TDB db;
    db.DBParams().SetValue("User_Name", "SYSDBA");
    db.DBParams().SetValue("Password", "x");
    db.Open(path);
    std::multiset<std::string> out;
    TSQL& q = db.ExecReadSQL("select idLink,idItem,NonText,Link from Links");
    for (; !q.Eof(); q.Next()) out.insert(q.Fields(0).AsString() + "|" + q.Fields(1).AsString() + "|" +
                                          q.Fields(2).AsString() + "|" + q.Fields(3).AsUTF8String());
    q.Close();
    return out;
  };
  auto sourceLinks = linkRows(FSourcePath), archiveLinks = linkRows(FArchivePath);
  FSource = Open(FSourcePath);
  FArchive = Open(FArchivePath);
  {
    TArchiveReport report;
    TArchiveRun run(*FSource, FArchive.get(), FOptions, report);
    ArchiveLinks(run);
  }
  FSource->Close();
  FArchive->Close();
  EXPECT_EQ(linkRows(FSourcePath), sourceLinks);
  EXPECT_EQ(linkRows(FArchivePath), archiveLinks);
  EXPECT_EQ(test::DumpTables(FSourcePath), sourceRows);
  EXPECT_EQ(test::DumpTables(FArchivePath), archiveRows);
}

}  // namespace
}  // namespace qelm
