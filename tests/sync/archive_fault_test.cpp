// Interrupted archive runs: every database call of a run made to fail in
// turn, and Cancel pressed at every point where a run polls it; after each
// interruption a second run with the same options must leave every old
// task in the archive exactly once and nothing old in the source.
#include <gtest/gtest.h>

#include <map>

#include "archiveloop.h"
#include "attachfixture.h"
#include "contactfixture.h"
#include "items/contact.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveFaultTest : public test::TArchiveLoopTest<ArchiveFaultTest> {
 protected:
  // The fixture is made once: a small source with series, reminders,
  // participants, duplicates and trash; every case starts from copies.
  static void SetUpTestSuite() {
    MakeTemplates([](const std::string& source, const std::string&) {
      // Tasks alone: the other kinds have loops of their own.
      TSampleOptions sample = test::SmallRichSample(24);
      sample.ToDoShare = sample.ContactShare = 0;
      MakeSource(source, sample);
      TDatabase db;
      ASSERT_TRUE(db.Open(source, "SYSDBA", "x", ""));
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
    });
  }
  static void TearDownTestSuite() {
    TArchiveLoopTest::TearDownTestSuite();
    delete FAttachments;
    FAttachments = nullptr;
  }
  void SetUp() override { FOptions = TaskOptions(FCutOff); }
  // Every old task archived once, and whatever was interrupted, an owner
  // that left took its attachments.
  test::TArchiveChecks Checks(const std::vector<test::TTaskSig>& before, int64_t trash) {
    test::TArchiveChecks checks;
    checks.Kind = itTask;
    auto attachments = [](TDatabase& s, TDatabase& a) {
      test::ExpectNoAttachmentLost(*FAttachments, s, a, itTask, slTasks);
    };
    checks.AfterFailedRun = [attachments](const TArchiveReport&, bool, TDatabase& s, TDatabase& a) {
      attachments(s, a);
    };
    checks.AfterCancelledRun = [attachments](const TArchiveReport&, TDatabase& s, TDatabase& a) {
      attachments(s, a);
    };
    checks.AfterCompleted = [this, &before, trash, attachments](TDatabase& s, TDatabase& a) {
      test::ExpectArchivedIn(before, trash, s, a, FOptions);
      attachments(s, a);
    };
    return checks;
  }

  static TDateTime FCutOff;
  static std::vector<test::TAttachmentSnap>* FAttachments;
};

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
  FailAtEveryCall(Checks(before, trash));
}

TEST_F(ArchiveFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  auto before = Tasks(FSource, FOptions);
  int64_t trash = Count(FSource, "select count(*) from TaskEditView where Status<>0");
  ExpectRichFixture(before, trash);
  CancelAtEveryEvent(Checks(before, trash));
}

// The same loops over contacts: a few of every kind of value, a yearly
// date with reminders, a picture, nested groups.
class ArchiveContactFaultTest : public test::TArchiveLoopTest<ArchiveContactFaultTest> {
 protected:
  static void SetUpTestSuite() {
    MakeTemplates([](const std::string& source, const std::string&) {
      TSampleOptions o;
      o.Items = 14;
      o.Seed = 31;
      o.ContactShare = 0.8;
      MakeSource(source, o);
      TDatabase db;
      ASSERT_TRUE(db.Open(source, "SYSDBA", "x", ""));
      TContactList list(db);
      TContact& c = list.AddNew();
      c.SetFullName("Dora Date");
      c.SetFieldByID(kBirthdayField, FieldDateText(EncodeDate(1980, 3, 4)));
      c.SetPicture(std::string("\x89PNG\r\n\x1a\n picture", 16));
      c.SetLastChanged(SampleToday() - 500);
      TContact& old = list.AddNew();
      old.SetFullName("Olaf Old");
      old.SetField(old.Fields().IndexOfField("Shirt size", ftComboBox, true), "M");
      old.SetLastChanged(SampleToday() - 600);
      list.Store(false);
      // In a nested group.
      TContactList groups(db, true);
      groups.LoadAll();
      for (int i = 0; i < groups.Count(); ++i)
        if (groups.Get(i).idParent() != 0) static_cast<TContactGroup&>(groups.Get(i)).AddContact(old.idItem());
      groups.Store(false);
      TContFieldReminder r(db, c.idItem(), kBirthdayField);
      r.SetTime(EncodeDateTime(1980, 3, 4, 8, 0));
      r.Store(1, false, false);
    });
  }
  void SetUp() override {
    FOptions.ItemKinds = ItemTypeBit(itContact);
    FOptions.OlderDate = SampleToday();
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
  test::TArchiveChecks Checks(const std::vector<test::TContactSig>& before) {
    test::TArchiveChecks checks;
    checks.Kind = itContact;
    // Every call of the start and of the end (the stores and the removal);
    // between them every eighth (most are the like inserts of the mapping
    // records of the fields).
    checks.NextCall = [](int n, int calls) { return n + (n < 60 || n > calls - 120 ? 1 : 8); };
    checks.AfterCancelledRun = [&before](const TArchiveReport& report, TDatabase& s, TDatabase&) {
      // A cancelled kind removed nothing.
      if (!report.Kind(itContact).Done) {
        EXPECT_EQ(s.ReadFieldAsInt64("select count(*) from ContactEditView where Status=0"),
                  static_cast<int64_t>(before.size()));
      }
    };
    checks.AfterCompleted = [this, &before](TDatabase& s, TDatabase& a) {
      test::ExpectContactsArchivedIn(before, s, a, FOptions);
    };
    return checks;
  }
};

TEST_F(ArchiveContactFaultTest, AFailureAtAnyCallThenASecondRunLosesAndDuplicatesNothing) {
  Fresh();
  const auto before = Before();
  FailAtEveryCall(Checks(before));
}

TEST_F(ArchiveContactFaultTest, CancelAtAnyPointThenASecondRunFinishes) {
  Fresh();
  const auto before = Before();
  CancelAtEveryEvent(Checks(before));
}

}  // namespace
}  // namespace qelm
