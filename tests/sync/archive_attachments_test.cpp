// Attachments in archive runs between real databases: old tasks take their
// attachments along byte for byte (small, folder-named, large, from an
// enciphered file), young owners keep theirs, pairs made by name under
// paired owners carry the newer side over, a copy never drops stored
// bytes, content identifiers follow the tab pairs; every other kind's old
// owners (to-dos, contacts, notes, messages) and contact groups do the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "archivefixture.h"
#include "attachfixture.h"
#include "base/errors.h"
#include "contactfixture.h"
#include "items/contact.h"
#include "mailarchfixture.h"
#include "notefixture.h"
#include "todofixture.h"
#include "db/tdb.h"
#include "sync/attachments.h"
#include "sync/transfer.h"

namespace qelm {
namespace {

using test::SampleToday;

// Each test gets source.qelm and archive.qelm in its temporary folder; FOptions archives tasks
// with a cut-off 300 days before the sample's today.
class ArchiveAttachmentsTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  void Reset() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
  }
  // A source and an archive that holds the same tasks under the same
  // identifiers (a byte copy), and an old single task of both.
  int64_t Twins() {
    Reset();
    MakeSource(FSource, 20, 5);
    std::filesystem::copy_file(FSource, FArchive);
    for (const auto& t : Tasks(FSource, FOptions))
      if (t.old && t.parent == 0) return t.id;
    ADD_FAILURE() << "no old single task";
    return 0;
  }
  std::string FSource, FArchive;
  TArchiveOptions FOptions = TaskOptions(SampleToday() - 300);
};

TEST_F(ArchiveAttachmentsTest, OldOwnersTakeEveryByteAlongYoungOnesKeepTheirsAndASecondRunCopiesNothing) {
  // The same checks run twice: once for a plain source and once for a source enciphered with
  // "secret".
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password.empty() ? "plain source" : "enciphered source");
    Reset();
    MakeSource(FSource, 40, 19, password);
    test::MakeFreshDatabase(FArchive);
    auto before = Tasks(FSource, FOptions, password);
    std::vector<int64_t> old;
    int64_t young = 0;
    for (const auto& t : before) {
      if (t.old && t.parent == 0) old.push_back(t.id);
      if (!t.old && young == 0) young = t.id;
    }
    ASSERT_GE(old.size(), 2u);
    ASSERT_NE(young, 0);
    int64_t youngAttachment = 0;
    std::vector<test::TAttachmentSnap> atts;
    {
      auto s = Open(FSource, password);
      const TDateTime t = EncodeDate(2021, 3, 4);
      // old[0] gets two attachments, old[1] three and the young task one: six in all, of which
      // five belong to old owners.
      test::AddAttachment(*s, old[0], "plain.txt", "hello", t);
      // A stored name with folders still has its bytes.
      test::AddAttachment(*s, old[0], "docs\\2021/report.bin", test::AttachmentBytes(20000, 1), t);
      // Large enough for the packing's probe, once random and once text.
      test::AddAttachment(*s, old[1], "big.bin", test::AttachmentBytes(1 << 20, 2), t);
      test::AddAttachment(*s, old[1], "big.txt", test::AttachmentBytes(600000, 3, true), t);
      // The false stores empty.txt with no bytes, yet it still counts as an attachment that must
      // travel.
      test::AddAttachment(*s, old[1], "empty.txt", "", t, false);
      youngAttachment = test::AddAttachment(*s, young, "young.txt", "not yet", t);
      atts = test::AttachmentsOf(*s, itTask);
    }
    int oldCount = 0;
    for (const auto& t : before) oldCount += t.old;

    // Every old task leaves and none is kept back, so no attachment held its owner back.
    TArchiveReport report = Archive(FSource, FArchive, FOptions, password);
    EXPECT_EQ(report.TasksArchived(), oldCount);
    EXPECT_EQ(report.Kind(itTask).KeptTotal(), 0);
    {
      auto s = Open(FSource, password);
      auto a = Open(FArchive);
      test::ExpectNoAttachmentLost(atts, *s, *a, itTask, slTasks);
      // The old owners' attachments are in the archive only; the young
      // owner's stays in the source, unpaired.
      EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from Attachments"), 1);
      // 5 = two of old[0] plus three of old[1], with empty.txt included.
      EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Attachments"), 5);
      EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Attachments where FileName='young.txt'"), 0);
      auto pairs = LoadSyncInfoList(AttachmentListCode(itTask), *s, *a);
      EXPECT_EQ(pairs->Count(), 5);
      EXPECT_EQ(pairs->FindLocal(youngAttachment), nullptr);
    }
    // A second run finds nothing new: both files must dump exactly as before.
    std::string sourceRows = test::DumpTables(FSource), archiveRows = test::DumpTables(FArchive);
    report = Archive(FSource, FArchive, FOptions, password);
    EXPECT_EQ(report.TasksArchived(), 0);
    EXPECT_EQ(test::DumpTables(FSource), sourceRows);
    EXPECT_EQ(test::DumpTables(FArchive), archiveRows);
  }
}

TEST_F(ArchiveAttachmentsTest, ASeriesKeepsItsAttachmentsInBothFilesAndALaterChangeInTheArchiveComesBack) {
  Reset();
  MakeSource(FSource, test::SmallRichSample(24));
  test::MakeFreshDatabase(FArchive);
  TDateTime cutOff;
  {
    auto s = Open(FSource);
    cutOff = test::CutOffAcrossASeries(*s);
  }
  TArchiveOptions options = TaskOptions(cutOff);
  // The master of a series across the cut-off leaves before some of its
  // occurrences: its attachment goes to the archive and stays with the
  // occurrences left behind.
  int64_t master = 0;
  // series maps a master id to (occurrences older than the cut-off, occurrences not older). A
  // master qualifies when it is old and at least one of its occurrences stays in the source.
  std::map<int64_t, std::pair<int, int>> series;
  auto before = Tasks(FSource, options);
  for (const auto& t : before)
    if (t.parent != 0) (t.old ? series[t.parent].first : series[t.parent].second)++;
  for (const auto& t : before)
    if (t.master && t.old && series[t.id].second > 0) master = t.id;
  ASSERT_NE(master, 0);
  int64_t sid;
  {
    auto s = Open(FSource);
    sid = test::AddAttachment(*s, master, "plan.txt", "version 1", EncodeDate(2021, 1, 1));
  }
  Archive(FSource, FArchive, options);
  auto s = Open(FSource);
  auto a = Open(FArchive);
  auto kept = test::StoredAttachment(*s, sid);
  ASSERT_TRUE(kept);
  // The source row survives, but it now belongs to an owner other than the master that left.
  EXPECT_NE(kept->owner, master);
  EXPECT_EQ(kept->data, "version 1");
  auto pairs = LoadSyncInfoList(AttachmentListCode(itTask), *s, *a);
  // ToRecord maps a source attachment id to its archive copy; 0 means it is unpaired.
  const int64_t tid = pairs->ToRecord(sid);
  ASSERT_NE(tid, 0);
  auto copy = test::StoredAttachment(*a, tid);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->data, "version 1");
  // A later change in the archive comes back to the source row, which stays
  // with its new owner.
  {
    // The owner-0 list only loads a row by id. Storing it with LastChanged in 2025 makes the
    // archive side the newer one.
    TAttachmentList list(*a, 0);
    list.LoadIDs(std::to_string(tid));
    list[0].LoadData("version 2");
    list[0].SetLastChanged(EncodeDate(2025, 1, 1));
    list[0].Store(false);
  }
  // Both handles are closed before the next run works on the same files.
  s->Close();
  a->Close();
  Archive(FSource, FArchive, options);
  s = Open(FSource);
  auto back = test::StoredAttachment(*s, sid);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, "version 2");
  EXPECT_EQ(back->owner, kept->owner);
}

TEST_F(ArchiveAttachmentsTest, AnUnpairedArchiveAttachmentOfAPairedOwnerIsPairedAndTheNewerSideWins) {
  const TDateTime older = EncodeDate(2021, 1, 1), newer = EncodeDate(2022, 1, 1);
  struct TCase {
    const char* name;
    TDateTime sourceTime, archiveTime;
    bool sourceHasBytes;
    const char* sourceAfter;  // the bytes each side holds afterwards
    const char* archiveAfter;
  };
  // When both times are equal, neither side overwrites the other, so each keeps its own bytes.
  const TCase cases[] = {
      {"the source is newer", newer, older, true, "from the source", "from the source"},
      {"the archive is newer", older, newer, true, "from the archive", "from the archive"},
      // A row without bytes gives none: the copy keeps what it has.
      {"the newer source has no bytes", newer, older, false, "", "from the archive"},
      {"both changed at the same time", older, older, true, "from the source", "from the archive"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t owner = Twins();
    auto s = Open(FSource);
    auto a = Open(FArchive);
    const int64_t sid = test::AddAttachment(*s, owner, "x.txt", "from the source", c.sourceTime, c.sourceHasBytes);
    const int64_t tid = test::AddAttachment(*a, owner, "x.txt", "from the archive", c.archiveTime);
    // Pairing the owner with itself stands in for an owner already archived. ArchiveAttachments
    // must then pair the two x.txt rows and carry over the newer side.
    TSyncInfoList owners(*a);
    owners.Add(owner, owner);
    {
      TArchiveReport report;
      TArchiveRun run(*s, a.get(), FOptions, report);
      ArchiveAttachments(run, itTask, owners, nullptr);
      TSyncInfo* pair = run.List(AttachmentListCode(itTask)).FindLocal(sid);
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->idRecord(), tid);
      // IsNew false means the pair is already stored, not just planned.
      EXPECT_FALSE(pair->IsNew());
      // Paired and current: the owner may leave.
      EXPECT_TRUE(OwnersWithUnpairedAttachments(run, itTask, {owner}).empty());
    }
    auto sa = test::StoredAttachment(*s, sid);
    auto ta = test::StoredAttachment(*a, tid);
    ASSERT_TRUE(sa && ta);
    EXPECT_EQ(sa->data, c.sourceAfter);
    EXPECT_EQ(ta->data, c.archiveAfter);
    // The stored size follows the bytes the archive actually holds afterwards.
    EXPECT_EQ(ta->size, static_cast<int32_t>(ta->data.size()));
    EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Attachments"), 1);
    // Nothing more to do the next time.
    s->Close();
    a->Close();
    // The tables are dumped with both handles closed; a second ArchiveAttachments over the same
    // pair must change neither dump.
    std::string sourceRows = test::DumpTables(FSource), archiveRows = test::DumpTables(FArchive);
    s = Open(FSource);
    a = Open(FArchive);
    {
      TArchiveReport report;
      TArchiveRun run(*s, a.get(), FOptions, report);
      ArchiveAttachments(run, itTask, owners, nullptr);
    }
    s->Close();
    a->Close();
    EXPECT_EQ(test::DumpTables(FSource), sourceRows);
    EXPECT_EQ(test::DumpTables(FArchive), archiveRows);
  }
}

TEST_F(ArchiveAttachmentsTest, AnOwnerWithANewOrChangedAttachmentSinceTheStepMayNotLeave) {
  const int64_t owner = Twins();
  auto s = Open(FSource);
  auto a = Open(FArchive);
  const int64_t sid = test::AddAttachment(*s, owner, "x.txt", "bytes", EncodeDate(2021, 1, 1));
  TSyncInfoList owners(*a);
  owners.Add(owner, owner);
  TArchiveReport report;
  TArchiveRun run(*s, a.get(), FOptions, report);
  ArchiveAttachments(run, itTask, owners, nullptr);
  ASSERT_TRUE(OwnersWithUnpairedAttachments(run, itTask, {owner}).empty());
  // A LastChanged later than the paired state marks the attachment as changed since the step, so
  // the owner is held back. Restoring the old time clears that, and a new unpaired attachment
  // holds the owner back again.
  s->ExecWriteSQL(1, "update Attachments set LastChanged='2023-01-01' where idAttachment=:P0", sid, false);
  EXPECT_EQ(OwnersWithUnpairedAttachments(run, itTask, {owner}).count(owner), 1u);
  s->ExecWriteSQL(1, "update Attachments set LastChanged='2021-01-01' where idAttachment=:P0", sid, false);
  ASSERT_TRUE(OwnersWithUnpairedAttachments(run, itTask, {owner}).empty());
  test::AddAttachment(*s, owner, "y.txt", "later", EncodeDate(2021, 1, 1));
  EXPECT_EQ(OwnersWithUnpairedAttachments(run, itTask, {owner}).count(owner), 1u);
}

TEST_F(ArchiveAttachmentsTest, ACopyTranslatesOwnerAndContentIdentifierAndKeepsNoBytesInMemory) {
  const int64_t owner = Twins();
  auto s = Open(FSource);
  auto a = Open(FArchive);
  // tabs pairs the source tab 7000000001 with the archive tab 7000000002. A cid naming the source
  // tab must come out naming the archive tab, and any other cid is copied unchanged.
  const int64_t tab = 7000000001, tabCopy = 7000000002;
  TSyncInfoList owners(*a), tabs(*a);
  owners.Add(owner, owner);
  tabs.Add(tabCopy, tab);
  struct TCase {
    std::string cid;
    std::string expected;
  } cases[] = {
      {"cid:" + std::to_string(tab), "cid:" + std::to_string(tabCopy)},
      {"cid:12345", "cid:12345"},  // no tab pair
      {"cid:part1", "cid:part1"},  // not a tab
  };
  const std::string bytes = test::AttachmentBytes(600000, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cid);
    TAttachmentList from(*s, 0), to(*a, 0);
    {
      TAttachmentList make(*s, owner);
      TAttachment& m = make.AddNew();
      m.SetFileName("image.png");
      m.SetCID(c.cid);
      m.LoadData(bytes);
      m.Store(false);
      from.LoadIDs(std::to_string(m.idAttachment()));
    }
    ASSERT_EQ(from.Count(), 1);
    TAttachment& n = to.AddNew();
    CopyAttachment(from[0], n, owners, &tabs);
    // Neither object holds the bytes after the copy, yet the stored row has all 600000 of them.
    EXPECT_FALSE(from[0].HasData());
    EXPECT_FALSE(n.HasData());
    auto stored = test::StoredAttachment(*a, n.idAttachment());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cid, c.expected);
    EXPECT_EQ(stored->name, "image.png");
    EXPECT_EQ(stored->owner, owner);
    EXPECT_TRUE(stored->data == bytes);
    EXPECT_EQ(stored->size, static_cast<int32_t>(bytes.size()));
  }
  // An owner without a pair: nothing is written.
  TAttachmentList from(*s, 0), to(*a, 0);
  from.LoadIDs(std::to_string(test::AddAttachment(*s, owner, "lone.txt", "x", EncodeDate(2021, 1, 1))));
  TSyncInfoList none(*a);
  TAttachment& n = to.AddNew();
  // With no pair for the owner, CopyAttachment throws EQELMError and stores no row.
  try {
    CopyAttachment(from[0], n, none, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EQELMError& e) {
    EXPECT_STREQ(e.what(), "Attachment sync error.");
  }
  EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from Attachments where FileName='lone.txt'"), 0);
}

// One source with every kind, made once: the cases copy it.
class ArchiveKindAttachmentsTest : public ArchiveAttachmentsTest {
 protected:
  // The source with every kind is made once per suite with seed 11 and then passed to
  // WithoutForcedWrites. Each case copies the file instead of building it again.
  static void SetUpTestSuite() {
    ArchiveAttachmentsTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    TSampleOptions o;
    o.Items = 40;
    o.Seed = 11;
    o.Notes = 12;
    o.Messages = 24;
    o.ToDoShare = 0.3;
    o.ContactShare = 0.3;
    MakeSource(FTemplates->File("source.qelm"), o);
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  static test::TTempDir* FTemplates;
};

test::TTempDir* ArchiveKindAttachmentsTest::FTemplates = nullptr;

TEST_F(ArchiveKindAttachmentsTest, OldOwnersOfEveryKindLeaveWithTheirAttachmentsAndASecondRunCopiesNothing) {
  struct TCase {
    const char* name;
    TItemType kind;
    int32_t ownerCode;
    std::function<TDateTime(TDatabase&)> cutOff;
    std::function<std::vector<int64_t>(TDatabase&, const TArchiveOptions&)> old;
  };
  // fixedCutOff turns a day into a cut-off function that ignores the database; messages instead
  // take their cut-off from the data.
  auto fixedCutOff = [](TDateTime day) { return [day](TDatabase&) { return day; }; };
  const TCase cases[] = {
      {"to-dos", itToDo, slToDos, fixedCutOff(SampleToday() - 60),
       [](TDatabase& db, const TArchiveOptions& o) {
         std::vector<int64_t> out;
         for (const auto& t : test::ToDoSignatures(db, o))
           if (t.old) out.push_back(t.id);
         return out;
       }},
      {"contacts", itContact, slContacts, fixedCutOff(SampleToday() - 200),
       [](TDatabase& db, const TArchiveOptions& o) {
         std::vector<int64_t> out;
         for (const auto& c : test::ContactSignatures(db, o))
           if (c.old) out.push_back(c.id);
         return out;
       }},
      {"notes", itNote, slNotes, fixedCutOff(SampleToday() - 400),
       [](TDatabase& db, const TArchiveOptions& o) {
         std::vector<int64_t> out;
         for (const auto& n : test::NoteSignatures(db, o))
           if (n.old) out.push_back(n.id);
         return out;
       }},
      {"messages", itMessage, slMessages, [](TDatabase& db) { return test::MailCutOff(db); },
       [](TDatabase& db, const TArchiveOptions& o) {
         std::vector<int64_t> out;
         for (const auto& m : test::MailSignatures(db, o))
           if (m.old) out.push_back(m.id);
         return out;
       }},
  };
  const TDateTime changed = EncodeDate(2021, 3, 4);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    test::MakeFreshDatabase(FArchive);
    TArchiveOptions options;
    // Only the one kind of the case is archived.
    options.ItemKinds = ItemTypeBit(c.kind);
    std::vector<int64_t> added;
    std::vector<test::TAttachmentSnap> before;
    int64_t cidAttachment = 0, tab = 0, group = 0, groupAttachment = 0;
    {
      auto s = Open(FSource);
      options.OlderDate = c.cutOff(*s);
      std::vector<int64_t> old = c.old(*s, options);
      ASSERT_GE(old.size(), 2u);
      // Up to three old owners get one attachment each, of 30000, 31000 and 32000 bytes, with
      // seeds 40 to 42 so their contents differ.
      for (size_t i = 0; i < old.size() && i < 3; ++i)
        added.push_back(test::AddAttachment(*s, old[i], "a" + std::to_string(i) + ".bin",
                                            test::AttachmentBytes(30000 + 1000 * i, 40 + static_cast<unsigned>(i)),
                                            changed));
      if (c.kind == itNote) {
        // An inline image of an old note's tab.
        TSQL& q = s->ExecReadSQL("select idNote,idNoteTab from NoteTabEditView");
        std::unordered_set<int64_t> oldSet(old.begin(), old.end());
        int64_t owner = 0;
        // The loop stops at the first tab that belongs to an old note.
        for (; !q.Eof() && owner == 0; q.Next())
          if (oldSet.count(q.Fields(0).AsInt64())) {
            owner = q.Fields(0).AsInt64();
            tab = q.Fields(1).AsInt64();
          }
        q.Close();
        ASSERT_NE(owner, 0) << "no old note with a tab";
        TAttachmentList list(*s, owner);
        TAttachment& a = list.AddNew();
        a.SetFileName("image.png");
        // The cid names the source tab, so the archived copy must name that tab's archive pair
        // instead.
        a.SetCID("cid:" + std::to_string(tab));
        a.LoadData(test::AttachmentBytes(5000, 7));
        a.SetLastChanged(changed);
        a.Store(false);
        cidAttachment = a.idAttachment();
      }
      if (c.kind == itContact) {
        // A group of an old contact: copied with it, whatever its own age,
        // and its attachment with it; the group stays.
        TContactList groups(*s, true);
        groups.LoadAll();
        std::unordered_set<int64_t> oldSet(old.begin(), old.end());
        // The loop stops at the first group with an old member.
        for (int i = 0; i < groups.Count() && group == 0; ++i)
          for (int64_t member : static_cast<TContactGroup&>(groups.Get(i)).Contacts())
            if (oldSet.count(member)) group = groups.Get(i).idItem();
        if (group != 0) groupAttachment = test::AddAttachment(*s, group, "group.txt", "of the group", changed);
      }
      before = test::AttachmentsOf(*s, c.kind);
    }

    TArchiveReport report = Archive(FSource, FArchive, options);
    const TKindReport& k = report.Kind(c.kind);
    EXPECT_TRUE(k.Done);
    // Kept[krAttachments] being 0 means no owner was kept back because of its attachments.
    EXPECT_EQ(k.Kept[krAttachments], 0);
    {
      auto s = Open(FSource);
      auto a = Open(FArchive);
      test::ExpectNoAttachmentLost(before, *s, *a, c.kind, c.ownerCode);
      auto pairs = LoadSyncInfoList(AttachmentListCode(c.kind), *s, *a);
      int left = 0;
      for (int64_t id : added) {
        // Copied byte for byte, whether its owner left or was kept back.
        const int64_t copy = pairs->ToRecord(id);
        ASSERT_NE(copy, 0) << id;
        auto t = test::StoredAttachment(*a, copy);
        ASSERT_TRUE(t);
        bool found = false;
        for (const auto& b : before)
          if (b.id == id) found = b.data == t->data && b.size == t->size;
        EXPECT_TRUE(found) << id;
        // left counts added attachments whose source row is gone, which happens only when their
        // owner left. At least one must have left.
        left += !test::StoredAttachment(*s, id);
      }
      EXPECT_GT(left, 0) << "no owner left the source";
      if (cidAttachment != 0) {
        auto tabs = LoadSyncInfoList(slNoteTabs, *s, *a);
        const int64_t tabCopy = tabs->ToRecord(tab);
        ASSERT_NE(tabCopy, 0);
        auto t = test::StoredAttachment(*a, pairs->ToRecord(cidAttachment));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->cid, "cid:" + std::to_string(tabCopy));
      }
      if (groupAttachment != 0) {
        auto groupPairs = LoadSyncInfoList(AttachmentListCode(itContGroup), *s, *a);
        auto t = test::StoredAttachment(*a, groupPairs->ToRecord(groupAttachment));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->data, "of the group");
        // The group's attachment belongs to the archive copy of the group, while the source row
        // stays because the group stays.
        EXPECT_EQ(t->owner, LoadSyncInfoList(slContactGroups, *s, *a)->ToRecord(group));
        EXPECT_TRUE(test::StoredAttachment(*s, groupAttachment));
      }
    }
    // Nothing new: no attachment and no pair is written again.
    const std::string sourceRows = test::DumpTables(FSource), archiveRows = test::DumpTables(FArchive);
    report = Archive(FSource, FArchive, options);
    // Copied being 0 together with unchanged dumps shows the second run wrote no attachment and no
    // pair.
    EXPECT_EQ(report.Kind(c.kind).Copied, 0);
    EXPECT_EQ(test::DumpTables(FSource), sourceRows);
    EXPECT_EQ(test::DumpTables(FArchive), archiveRows);
  }
}

}  // namespace
}  // namespace qelm
