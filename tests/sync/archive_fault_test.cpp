// Interrupted archive runs: every database call of a run made to fail in
// turn, and Cancel pressed at every point where a run polls it; after each
// interruption a second run with the same options must leave every old
// task in the archive exactly once and nothing old in the source.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "archivefixture.h"
#include "attachfixture.h"
#include "base/errors.h"
#include "contactfixture.h"
#include "items/contact.h"
#include "db/fault.h"
#include "env/status.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveFaultTest : public test::TArchiveTest {
 protected:
  // The fixture is made once: a small source with series, reminders,
  // participants, duplicates and trash; every case starts from copies.
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    // Tasks alone: the other kinds have loops of their own.
    TSampleOptions sample = test::SmallRichSample(24);
    sample.ToDoShare = sample.ContactShare = 0;
    MakeSource(FTemplates->File("source.qelm"), sample);
    test::MakeFreshDatabase(FTemplates->File("archive.qelm"));
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    test::WithoutForcedWrites(FTemplates->File("archive.qelm"));
    TDatabase db;
    ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
    FCutOff = test::CutOffAcrossASeries(db);
    // Attachments on an old single task (one with a folder in its name),
    // on an old series master and on a young task.
    TArchiveOptions options = TaskOptions(FCutOff);
    int64_t single = 0, master = 0, young = 0;
    for (const auto& t : test::TaskSignatures(db, options)) {
      if (t.old && t.parent == 0 && !single) single = t.id;
      if (t.old && t.master && !master) master = t.id;
      if (!t.old && !young) young = t.id;
    }
    ASSERT_TRUE(single && master && young);
    const TDateTime when = EncodeDate(2021, 5, 6);
    test::AddAttachment(db, single, "a.txt", "first", when);
    test::AddAttachment(db, single, "docs/b.bin", test::AttachmentBytes(3000, 4), when);
    test::AddAttachment(db, master, "series.txt", "of the series", when);
    test::AddAttachment(db, young, "young.txt", "stays", when);
    FAttachments = new std::vector<test::TAttachmentSnap>(test::AttachmentsOf(db, itTask));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
    delete FAttachments;
    FAttachments = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    FOptions = TaskOptions(FCutOff);
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  // A run with the fault armed at the nth call after both databases are
  // open, then a second run on the same database objects (a failed run
  // leaves them usable), then the checks. True when the fault fired.
  bool FailThenRerun(int n, const std::vector<test::TTaskSig>& before, int64_t trash) {
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(n, fkAll);
    try {
      RunArchive(*s, a.get(), FOptions, report);
    } catch (const EDatabaseError&) {
    }
    bool fired = TFaultInjection::Fired();
    TFaultInjection::Disarm();
    // Whatever was interrupted, an owner that left took its attachments.
    test::ExpectNoAttachmentLost(*FAttachments, *s, *a, itTask, slTasks);
    TArchiveReport again;
    RunArchive(*s, a.get(), FOptions, again);
    test::ExpectArchivedIn(before, trash, *s, *a, FOptions);
    // No owner left without its attachments.
    test::ExpectNoAttachmentLost(*FAttachments, *s, *a, itTask, slTasks);
    return fired;
  }

  static test::TTempDir* FTemplates;
  static TDateTime FCutOff;
  static std::vector<test::TAttachmentSnap>* FAttachments;
  std::string FSource, FArchive;
  TArchiveOptions FOptions;
};

test::TTempDir* ArchiveFaultTest::FTemplates = nullptr;
TDateTime ArchiveFaultTest::FCutOff = 0;
std::vector<test::TAttachmentSnap>* ArchiveFaultTest::FAttachments = nullptr;

// The fixture has what the loops must get through.
void ExpectRichFixture(const std::vector<test::TTaskSig>& tasks, int64_t trash) {
  std::map<int64_t, std::pair<int, int>> series;  // master: old, not old
  int old = 0;
  for (const auto& t : tasks) {
    old += t.old;
    if (t.parent != 0) (t.old ? series[t.parent].first : series[t.parent].second)++;
  }
  bool across = false;
  for (const auto& [master, counts] : series) across = across || (counts.first > 0 && counts.second > 0);
  EXPECT_GT(old, 3);
  EXPECT_LT(old, static_cast<int>(tasks.size()));
  EXPECT_TRUE(across) << "no series across the cut-off";
  EXPECT_GT(trash, 0);
}

TEST_F(ArchiveFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  auto before = Tasks(FSource, FOptions);
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  ExpectRichFixture(before, trash);
  // How many calls a whole run makes.
  {
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(INT_MAX, fkAll);
    RunArchive(*s, a.get(), FOptions, report);
  }
  const int calls = TFaultInjection::Count();
  TFaultInjection::Disarm();
  ASSERT_GT(calls, 50);
  std::printf("a run makes %d database calls\n", calls);
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh();
    EXPECT_TRUE(FailThenRerun(n, before, trash));
    if (HasFailure()) break;
  }
}

TEST_F(ArchiveFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  auto before = Tasks(FSource, FOptions);
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  ExpectRichFixture(before, trash);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("cancel at event " + std::to_string(n));
    Fresh();
    FFront.Clear();
    FFront.PressCancelAtEvent(n);
    TArchiveReport report;
    {
      StatusShow("", 0, true);
      TStatusCloser close;
      report = Archive(FSource, FArchive, FOptions);
    }
    FFront.PressCancelAtEvent(0);
    if (!report.Cancelled) {
      ASSERT_GT(n, 5);
      break;
    }
    // A cancelled kind removed nothing.
    if (!report.Kind(itTask).Done) {
      EXPECT_EQ(report.TasksArchived(), 0);
    }
    {
      auto s = Open(FSource);
      auto a = Open(FArchive);
      test::ExpectNoAttachmentLost(*FAttachments, *s, *a, itTask, slTasks);
    }
    Archive(FSource, FArchive, FOptions);
    ExpectArchived(before, trash, FSource, FArchive, FOptions);
    {
      auto s = Open(FSource);
      auto a = Open(FArchive);
      test::ExpectNoAttachmentLost(*FAttachments, *s, *a, itTask, slTasks);
    }
    if (HasFailure()) break;
  }
}

// The same loops over contacts: a few of every kind of value, a yearly
// date with reminders, a picture, nested groups.
class ArchiveContactFaultTest : public test::TArchiveTest {
 protected:
  static void SetUpTestSuite() {
    test::TArchiveTest::SetUpTestSuite();
    FTemplates = new test::TTempDir();
    TSampleOptions o;
    o.Items = 14;
    o.Seed = 31;
    o.ContactShare = 0.8;
    MakeSource(FTemplates->File("source.qelm"), o);
    {
      TDatabase db;
      ASSERT_TRUE(db.Open(FTemplates->File("source.qelm"), "SYSDBA", "x", ""));
      TContactList list(db);
      TContact& c = list.AddNew();
      c.SetFullName("Dora Date");
      c.SetFieldByID(kBirthdayField, FieldDateText(EncodeDate(1980, 3, 4)));
      c.SetPicture(std::string("\x89PNG\r\n\x1a\n picture", 16));
      c.SetLastChanged(SampleToday() - 500);
      TContact& o = list.AddNew();
      o.SetFullName("Olaf Old");
      o.SetField(o.Fields().IndexOfField("Shirt size", ftComboBox, true), "M");
      o.SetLastChanged(SampleToday() - 600);
      list.Store(false);
      // In a nested group.
      TContactList groups(db, true);
      groups.LoadAll();
      for (int i = 0; i < groups.Count(); ++i)
        if (groups.Get(i).idParent() != 0) static_cast<TContactGroup&>(groups.Get(i)).AddContact(o.idItem());
      groups.Store(false);
      TContFieldReminder r(db, c.idItem(), kBirthdayField);
      r.SetTime(EncodeDateTime(1980, 3, 4, 8, 0));
      r.Store(1, false, false);
    }
    test::MakeFreshDatabase(FTemplates->File("archive.qelm"));
    test::WithoutForcedWrites(FTemplates->File("source.qelm"));
    test::WithoutForcedWrites(FTemplates->File("archive.qelm"));
  }
  static void TearDownTestSuite() {
    delete FTemplates;
    FTemplates = nullptr;
  }
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
    FOptions.ItemKinds = ItemTypeBit(itContact);
    FOptions.OlderDate = SampleToday();
  }
  void Fresh() {
    std::filesystem::remove(FSource);
    std::filesystem::remove(FArchive);
    std::filesystem::copy_file(FTemplates->File("source.qelm"), FSource);
    std::filesystem::copy_file(FTemplates->File("archive.qelm"), FArchive);
  }
  std::vector<test::TContactSig> Before() {
    auto db = Open(FSource);
    auto before = test::ContactSignatures(*db, FOptions);
    int old = 0, grouped = 0;
    for (const auto& c : before) {
      old += c.old;
      grouped += c.old && c.content.find("|in ") != std::string::npos;
    }
    EXPECT_GT(old, 2);
    EXPECT_LT(old, static_cast<int>(before.size()));
    EXPECT_GT(grouped, 0);
    return before;
  }

  static test::TTempDir* FTemplates;
  std::string FSource, FArchive;
  TArchiveOptions FOptions;
};

test::TTempDir* ArchiveContactFaultTest::FTemplates = nullptr;

TEST_F(ArchiveContactFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  auto before = Before();
  {
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(INT_MAX, fkAll);
    RunArchive(*s, a.get(), FOptions, report);
  }
  const int calls = TFaultInjection::Count();
  TFaultInjection::Disarm();
  ASSERT_GT(calls, 50);
  std::printf("a run makes %d database calls\n", calls);
  // Every call of the start and of the end (the stores and the removal);
  // between them every eighth (most are the like inserts of the mapping
  // records of the fields).
  for (int n = 1; n <= calls; n += n < 60 || n > calls - 120 ? 1 : 8) {
    SCOPED_TRACE("failing call " + std::to_string(n) + " of " + std::to_string(calls));
    Fresh();
    auto s = test::OpenQuickly(FSource);
    auto a = test::OpenQuickly(FArchive);
    TArchiveReport report;
    TFaultInjection::FailAt(n, fkAll);
    try {
      RunArchive(*s, a.get(), FOptions, report);
    } catch (const EDatabaseError&) {
    }
    EXPECT_TRUE(TFaultInjection::Fired());
    TFaultInjection::Disarm();
    TArchiveReport again;
    RunArchive(*s, a.get(), FOptions, again);
    test::ExpectContactsArchivedIn(before, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

TEST_F(ArchiveContactFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  auto before = Before();
  for (int n = 1;; ++n) {
    SCOPED_TRACE("cancel at event " + std::to_string(n));
    Fresh();
    FFront.Clear();
    FFront.PressCancelAtEvent(n);
    TArchiveReport report;
    {
      StatusShow("", 0, true);
      TStatusCloser close;
      report = Archive(FSource, FArchive, FOptions);
    }
    FFront.PressCancelAtEvent(0);
    if (!report.Cancelled) {
      ASSERT_GT(n, 5);
      break;
    }
    // A cancelled kind removed nothing.
    if (!report.Kind(itContact).Done) {
      EXPECT_EQ(report.ContactsArchived(), 0);
      EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView where Status=0"),
                static_cast<int64_t>(before.size()));
    }
    Archive(FSource, FArchive, FOptions);
    auto s = Open(FSource);
    auto a = Open(FArchive);
    test::ExpectContactsArchivedIn(before, *s, *a, FOptions);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qelm
