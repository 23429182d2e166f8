// Archive runs of contacts and groups between real databases: a generated
// source with every kind of field value archived and compared value by
// value, second runs, the weak match, the contacts that must stay, the
// trash, to-do assignees and the collected addresses.
#include <gtest/gtest.h>

#include "archivefixture.h"
#include "base/random.h"
#include "contactfixture.h"
#include "db/tdb.h"
#include "items/contact.h"
#include "items/todo.h"
#include "sync/contacts.h"
#include "sync/transfer.h"

namespace qelm {
namespace {

using test::SampleToday;

class ArchiveContactsTest : public test::TArchiveTest {
 protected:
  void SetUp() override {
    FSource = FDir.File("source.qelm");
    FArchive = FDir.File("archive.qelm");
  }
  static TArchiveOptions ContactOptions(TDateTime cutOff = SampleToday(), TArchiveAction action = aaArchive) {
    TArchiveOptions o;
    o.ItemKinds = ItemTypeBit(itContact);
    o.OlderDate = cutOff;
    o.Action = action;
    return o;
  }
  void MakeContactSource(int items = 60, uint64_t seed = 5) {
    TSampleOptions o;
    o.Items = items;
    o.Seed = seed;
    o.ContactShare = 0.7;
    MakeSource(FSource, o);
  }
  std::vector<test::TContactSig> Contacts(const std::string& path, const TArchiveOptions& o, bool collected = false) {
    auto db = Open(path);
    return test::ContactSignatures(*db, o, collected);
  }
  // An old contact (changed a year before the sample's day) made by fill.
  int64_t AddOldContact(const std::string& path, const std::function<void(TContact&)>& fill) {
    auto db = Open(path);
    TContactList list(*db);
    TContact& c = list.AddNew();
    fill(c);
    c.SetCreated(SampleToday() - 800);
    c.SetLastChanged(SampleToday() - 400);
    list.Store(false);
    return c.idItem();
  }
  void SetChanged(const std::string& path, int64_t id, TDateTime when) {
    auto db = Open(path);
    TContactList list(*db);
    list.LoadAll();
    TQELMItem* c = list.FindItem(id);
    ASSERT_TRUE(c);
    c->SetLastChanged(when);
    list.Store(false);
  }
  std::string FSource, FArchive;
};

// A contact with a value of every kind: text with tags, phones, mail, a
// built-in address, the sample's own address block, its choice, yes/no,
// check box, check list and date fields, the birthday with reminders,
// notes, tags, a picture, a custom mask.
void FillRich(TContact& c) {
  TContactFieldList& f = c.Fields();
  c.SetFieldByID(kFirstNameField, "Rita");
  c.SetFieldByID(kLastNameField, "Reich");
  c.SetFieldByIDHTML(kCompanyField, "<b>Reich</b> &amp; S\xC3\xB6hne");
  c.SetFieldByID(3, "+49 30 1234");
  c.SetFieldByID(5, "rita@example.org");
  c.SetFieldByID(6, "Hauptstra\xC3\x9F" "e 1");
  c.SetFieldByID(7, "Berlin");
  c.SetFieldByID(10, "Germany");
  int holiday = f.IndexOfField("Holiday home", ftAddress, true);
  ASSERT_GE(holiday, 0);
  int32_t head = f.Get(holiday).idField();
  c.SetFieldByID(head, "Strandweg 2");
  c.SetFieldByID(head + 4, "Denmark");
  c.SetField(f.IndexOfField("Shirt size", ftComboBox, true), "XL");
  c.SetField(f.IndexOfField("Newsletter", ftYesNo, true), "No thanks");
  c.SetField(f.IndexOfField("VIP", ftCheckBox, true), "1");
  c.SetField(f.IndexOfField("Hobbies", ftCheckList, true), "golf, chess");
  c.SetField(f.IndexOfField("Customer since", ftDate, true), FieldDateText(EncodeDate(2001, 2, 3)));
  c.SetFieldByID(kBirthdayField, FieldDateText(EncodeDate(1970, 8, 9)));
  c.SetFieldByID(kAnniversaryField, FieldDateText(EncodeDate(1900, 5, 6)));
  c.SetNotesHTML("First line\r\n<i>second</i>");
  c.SetTags("family,vip");
  std::string picture("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 5000; ++i) picture += static_cast<char>((i * 37) & 0xFF);
  c.SetPicture(picture);
}

TEST_F(ArchiveContactsTest, ArchivesEveryOldContactValueByValueThenFindsNothingNew) {
  MakeContactSource();
  int64_t rich = AddOldContact(FSource, FillRich);
  {
    auto db = Open(FSource);
    TContFieldReminder r(*db, rich, kBirthdayField);
    r.SetTime(EncodeDateTime(1970, 8, 9, 9, 30));
    r.SetMessageText("Call Rita");
    r.Store(2, false, false);
  }
  // One old contact with a value in an extra named part of an address: it
  // cannot be carried and stays.
  int64_t gate = AddOldContact(FSource, [](TContact& c) {
    c.SetFullName("Gate Keeper");
    TContactFieldList& f = c.Fields();
    int holiday = f.IndexOfField("Holiday home", ftAddress, true);
    int part = f.IndexOfAddressField("Gate code", f.Get(holiday).idField(), true);
    ASSERT_GE(part, 0);
    c.SetField(part, "4711");
  });
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = ContactOptions();
  auto before = Contacts(FSource, options);
  std::set<int64_t> kept{gate};
  // The sample's own contacts with a gate code stay as well.
  {
    auto db = Open(FSource);
    TContactList list(*db);
    list.LoadAll();
    TContactFieldList& f = list.Fields();
    int holiday = f.IndexOfField("Holiday home", ftAddress, true);
    int part = f.IndexOfAddressField("Gate code", f.Get(holiday).idField(), true);
    for (int i = 0; i < list.Count(); ++i)
      if (IsArchivable(&list.Get(i), itContact, options) && !list.Get(i).GetField(part).empty())
        kept.insert(list.Get(i).idItem());
  }
  int old = 0;
  for (const auto& c : before) old += c.old;
  ASSERT_GT(old, 8);
  ASSERT_LT(old, static_cast<int>(before.size()));
  // Members of groups are among the old ones.
  ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const test::TContactSig& c) {
    return c.old && c.content.find("|in ") != std::string::npos;
  }));

  TArchiveReport report = Archive(FSource, FArchive, options);
  const TKindReport& k = report.Kind(itContact);
  EXPECT_TRUE(k.Done);
  EXPECT_EQ(k.Removed, old - static_cast<int>(kept.size()));
  EXPECT_EQ(report.ContactsArchived(), k.Removed);
  EXPECT_EQ(k.Copied, old - static_cast<int>(kept.size()));
  EXPECT_EQ(k.Kept[krNotCopied], static_cast<int>(kept.size()));
  EXPECT_EQ(k.KeptTotal(), static_cast<int>(kept.size()));

  // Every value, picture, reminder, yearly task and group of every old
  // contact is in the archive once; the source keeps the others.
  auto copies = Contacts(FArchive, options);
  auto expected = test::Contents(before, true, kept);
  std::multiset<std::string> held;
  for (const auto& c : copies) held.insert(c.content);
  // The archive's groups hold only the copies: a source group's members
  // that stay are not in the archive.
  EXPECT_EQ(held, expected);
  std::set<int64_t> left;
  for (const auto& c : Contacts(FSource, options)) left.insert(c.id);
  for (const auto& c : before) EXPECT_EQ(left.count(c.id) == 1, !c.old || kept.count(c.id)) << c.content;
  auto richCopy = std::find_if(copies.begin(), copies.end(),
                               [](const test::TContactSig& c) { return c.content.find("Rita") != std::string::npos; });
  ASSERT_NE(richCopy, copies.end());
  EXPECT_NE(richCopy->content.find("|rem #15 "), std::string::npos) << richCopy->content;
  EXPECT_NE(richCopy->content.find("|yearly #15@"), std::string::npos) << richCopy->content;
  EXPECT_NE(richCopy->content.find("picture 5008:"), std::string::npos) << richCopy->content;
  // Built-in fields kept their ids; the user-defined ones came under new
  // ids of 1000 and more, all but the extra named part of the address.
  {
    auto a = Open(FArchive);
    auto s = Open(FSource);
    const char* custom = "select count(*) from ContactFields where idField>=1000 and GrIndex>=0";
    EXPECT_EQ(a->ReadFieldAsInt64(custom) + 1, s->ReadFieldAsInt64(custom));
    EXPECT_EQ(a->ReadFieldAsInt64("select count(*) from ContactFields where idField<1000 and Enabled>0"),
              s->ReadFieldAsInt64("select count(*) from ContactFields where idField<1000 and Enabled>0"));
  }
  // Nothing new: nothing written to either file.
  std::string sourceRows = test::DumpContactTables(FSource), archiveRows = test::DumpContactTables(FArchive);
  report = Archive(FSource, FArchive, options);
  EXPECT_EQ(report.ContactsArchived(), 0);
  EXPECT_EQ(report.Kind(itContact).Copied + report.Kind(itContact).Updated + report.Kind(itContact).UpdatedInSource,
            0);
  EXPECT_EQ(report.Kind(itContact).Kept[krNotCopied], static_cast<int>(kept.size()));
  EXPECT_EQ(test::DumpContactTables(FSource), sourceRows);
  EXPECT_EQ(test::DumpContactTables(FArchive), archiveRows);
}

TEST_F(ArchiveContactsTest, DryRunChangesNothingAndCountsWhatARunDoes) {
  MakeContactSource(30, 13);
  test::MakeFreshDatabase(FArchive);
  TArchiveOptions options = ContactOptions();
  options.DryRun = true;
  std::string sourceRows = test::DumpContactTables(FSource), archiveRows = test::DumpContactTables(FArchive);
  TArchiveReport dry = Archive(FSource, FArchive, options);
  EXPECT_EQ(test::DumpContactTables(FSource), sourceRows);
  EXPECT_EQ(test::DumpContactTables(FArchive), archiveRows);
  EXPECT_GT(dry.ContactsArchived(), 0);
  options.DryRun = false;
  TArchiveReport real = Archive(FSource, FArchive, options);
  EXPECT_EQ(dry.ContactsArchived(), real.ContactsArchived());
  EXPECT_EQ(dry.Kind(itContact).Copied, real.Kind(itContact).Copied);
  EXPECT_EQ(dry.Kind(itContact).Kept, real.Kind(itContact).Kept);
}

TEST_F(ArchiveContactsTest, GroupsGainTheMembersArchivedLaterAndKeepTheirTree) {
  MakeContactSource(10, 3);
  test::MakeFreshDatabase(FArchive);
  int64_t first = AddOldContact(FSource, [](TContact& c) { c.SetFullName("Early Member"); });
  int64_t second = AddOldContact(FSource, [](TContact& c) { c.SetFullName("Late Member"); });
  {
    auto db = Open(FSource);
    TContactList groups(*db, true);
    auto& parent = static_cast<TContactGroup&>(groups.AddNew());
    parent.SetFieldByID(kGroupNameField, "Club");
    auto& child = static_cast<TContactGroup&>(groups.AddNew());
    child.SetFieldByID(kGroupNameField, "Board");
    child.SetidParent(parent.idItem());
    child.AddContact(first);
    child.AddContact(second);
    groups.Store(false);
    // The second member is not old yet.
  }
  SetChanged(FSource, second, Now());
  Archive(FSource, FArchive, ContactOptions());
  auto members = [&] {
    auto a = Open(FArchive);
    TContactList groups(*a, true);
    groups.LoadAll();
    std::map<std::string, std::pair<std::string, size_t>> out;
    for (int i = 0; i < groups.Count(); ++i) {
      auto& g = static_cast<TContactGroup&>(groups.Get(i));
      TQELMItem* p = groups.FindItem(g.idParent());
      out[g.Subject()] = {p ? p->Subject() : "", g.Contacts().size()};
    }
    return out;
  };
  auto once = members();
  ASSERT_TRUE(once.count("Board"));
  EXPECT_EQ(once["Board"], std::make_pair(std::string("Club"), size_t(1)));
  EXPECT_EQ(once["Club"].second, 0u) << "the parent comes with its child";
  // The second member grows old: the archive's group gains it and keeps
  // the first, which has left the source.
  SetChanged(FSource, second, SampleToday() - 300);
  Archive(FSource, FArchive, ContactOptions());
  auto twice = members();
  EXPECT_EQ(twice["Board"], std::make_pair(std::string("Club"), size_t(2)));
  EXPECT_EQ(twice.size(), once.size()) << "no group twice";
}

TEST_F(ArchiveContactsTest, AWeakMatchIsNoPairButTheSameNamesAre) {
  test::MakeFreshDatabase(FSource);
  test::MakeFreshDatabase(FArchive);
  // In the archive already: a contact without names and one with names.
  for (const char* phone : {"111", "333"}) {
    auto a = Open(FArchive);
    TContactList list(*a);
    TContact& c = list.AddNew();
    if (std::string(phone) == "333") c.SetFullName("Same Name");
    c.SetFieldByID(3, phone);
    c.SetLastChanged(SampleToday() - 500);
    list.Store(false);
  }
  AddOldContact(FSource, [](TContact& c) { c.SetFieldByID(3, "222"); });
  AddOldContact(FSource, [](TContact& c) {
    c.SetFullName("Same Name");
    c.SetFieldByID(3, "444");
  });
  TArchiveReport report = Archive(FSource, FArchive, ContactOptions());
  EXPECT_EQ(report.ContactsArchived(), 2);
  EXPECT_EQ(report.Kind(itContact).Copied, 1);
  EXPECT_EQ(report.Kind(itContact).Updated, 1);
  auto a = Open(FArchive);
  TContactList list(*a);
  list.LoadAll();
  std::multiset<std::string> phones;
  for (int i = 0; i < list.Count(); ++i) phones.insert(list.Get(i).Subject() + ":" + list.Get(i).GetFieldByID(3));
  // The empty one stays as it was beside the new copy; the named one took
  // the newer source's values.
  EXPECT_EQ(phones, (std::multiset<std::string>{":111", ":222", "Same Name:444"}));
}

TEST_F(ArchiveContactsTest, ValuesTheArchiveCannotTakeKeepTheContactInTheSource) {
  MakeContactSource(20, 9);
  test::MakeFreshDatabase(FArchive);
  // The archive's user may not add fields: the sample's own fields have no
  // place there.
  {
    auto a = Open(FArchive);
    a->ExecWriteSQL(1, "update Users set EditContField=0", false);
  }
  int64_t plain = AddOldContact(FSource, [](TContact& c) { c.SetFullName("Plain Contact"); });
  int64_t custom = AddOldContact(FSource, [](TContact& c) {
    c.SetFullName("Custom Contact");
    c.SetField(c.Fields().IndexOfField("Shirt size", ftComboBox, true), "S");
  });
  TArchiveReport report = Archive(FSource, FArchive, ContactOptions());
  EXPECT_GE(report.Kind(itContact).Kept[krNotCopied], 1);
  EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView where idContact=" + std::to_string(plain)), 0);
  EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView where idContact=" + std::to_string(custom)), 1);
  EXPECT_EQ(Count(FArchive, "select count(*) from ContactEditView where Subject='Custom Contact'"), 0);
  EXPECT_EQ(report.ContactsArchived(), report.Kind(itContact).Copied);
}

TEST_F(ArchiveContactsTest, ASourceChangeOfAPairedContactIsCopiedBeforeItLeaves) {
  test::MakeFreshDatabase(FSource);
  test::MakeFreshDatabase(FArchive);
  int64_t id = AddOldContact(FSource, [](TContact& c) {
    c.SetFullName("Changing Contact");
    c.SetFieldByID(3, "1");
  });
  // A to-do that stays holds the contact in the source.
  {
    auto db = Open(FSource);
    TToDoList todos(*db);
    TToDo& t = todos.AddNew();
    t.SetTitle("Keep");
    t.SetAssignees({id});
    todos.Store(false);
  }
  TArchiveReport report = Archive(FSource, FArchive, ContactOptions());
  EXPECT_EQ(report.ContactsArchived(), 0);
  EXPECT_EQ(report.Kind(itContact).Copied, 1);
  EXPECT_EQ(report.Kind(itContact).Kept[krInUse], 1);
  // Changed in the source (still old), and free of the to-do.
  {
    auto db = Open(FSource);
    TContactList list(*db);
    list.LoadAll();
    list.Get(0).SetFieldByID(3, "2");
    list.Get(0).SetLastChanged(SampleToday() - 300);
    list.Store(false);
    db->ExecWriteSQL(1, "delete from ToDoEditView", false);
  }
  report = Archive(FSource, FArchive, ContactOptions());
  EXPECT_EQ(report.ContactsArchived(), 1);
  EXPECT_EQ(report.Kind(itContact).Updated, 1);
  EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView"), 0);
  auto a = Open(FArchive);
  TContactList list(*a);
  list.LoadAll();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0).GetFieldByID(3), "2");
}

TEST_F(ArchiveContactsTest, WithoutAnArchiveToTheTrashOrForGood) {
  for (TArchiveAction action : {aaTrash, aaDelete}) {
    SCOPED_TRACE(action == aaTrash ? "trash" : "delete");
    std::filesystem::remove(FSource);
    MakeContactSource(40, 11);
    int64_t rich = AddOldContact(FSource, FillRich);
    TArchiveOptions options = ContactOptions(SampleToday(), action);
    auto before = Contacts(FSource, options);
    int64_t trashBefore = Count(FSource, "select count(*) from ContactEditView where Status<>0");
    int old = 0;
    for (const auto& c : before) old += c.old;
    TArchiveReport report = Archive(FSource, "", options);
    EXPECT_EQ(report.ContactsArchived(), old);
    for (const auto& c : Contacts(FSource, options)) EXPECT_FALSE(c.old);
    EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView where Status<>0"),
              trashBefore + (action == aaTrash ? old : 0));
    // The yearly tasks follow their contact.
    EXPECT_EQ(Count(FSource, "select count(*) from TaskEditView where Status=0 and idContact=" + std::to_string(rich)),
              0);
  }
}

// When to-dos go in the same run, the contacts leave after them: a contact
// of a to-do that left goes, one of a to-do that stays stays.
TEST_F(ArchiveContactsTest, ContactsLeaveAfterTheToDosThatNeedThem) {
  test::MakeFreshDatabase(FSource);
  test::MakeFreshDatabase(FArchive);
  int64_t gone = AddOldContact(FSource, [](TContact& c) { c.SetFullName("Of Gone"); });
  int64_t stays = AddOldContact(FSource, [](TContact& c) { c.SetFullName("Of Staying"); });
  int64_t young = 0;
  {
    auto db = Open(FSource);
    TContactList list(*db);
    list.AddNew().SetFullName("Young Helper");
    list.Store(false);
    young = list.Get(0).idItem();
    TToDoList todos(*db);
    auto todo = [&](const char* title, TDateTime end, int64_t contact) {
      TToDo& t = todos.AddNew();
      t.SetTitle(title);
      t.SetStartTime(end - 1);
      t.SetEndTime(end);
      t.SetAssignees({contact});
    };
    todo("old, leaves", SampleToday() - 100, gone);
    todo("old, kept by the to-do step", SampleToday() - 100, stays);
    todo("old, needs a young contact", SampleToday() - 100, young);
    todos.Store(false);
  }
  auto s = Open(FSource);
  auto a = Open(FArchive);
  TArchiveOptions options = ContactOptions();
  options.ItemKinds |= ItemTypeBit(itToDo);
  TArchiveReport report;
  TArchiveRun run(*s, a.get(), options, report);
  run.LoadUsers();
  TContactTransfer contacts(false);
  ASSERT_TRUE(TransferKind(run, contacts));
  // Nothing has left yet: the to-do step comes first. It removes one to-do.
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from ContactEditView"), 3);
  EXPECT_EQ(report.Kind(itContact).Copied, 3) << "the young contact of an old to-do is copied too";
  s->ExecWriteSQL(1, "delete from ToDoEditView where Title='old, leaves'", false);
  EXPECT_TRUE(run.RunDeferredRemovals());
  EXPECT_EQ(report.ContactsArchived(), 1);
  EXPECT_EQ(report.Kind(itContact).Kept[krInUse], 1);
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from ContactEditView where idContact=:P0", gone), 0);
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from ContactEditView where idContact=:P0", stays), 1);
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from ContactEditView where idContact=:P0", young), 1);
  EXPECT_EQ(s->ReadFieldAsInt64("select count(*) from Assignees"), 2) << "the to-dos that stay keep their assignees";
}

// The collected addresses: every one copied, none removed, their groups
// with them.
TEST_F(ArchiveContactsTest, CollectedAddressesAreCopiedUnderTheirMailAccountAndStay) {
  test::MakeFreshDatabase(FSource);
  test::MakeFreshDatabase(FArchive);
  const int64_t sourceAccount = 700001, archiveAccount = 800002;
  for (auto [path, account] : {std::pair{FSource, sourceAccount}, {FArchive, archiveAccount}}) {
    auto db = Open(path);
    db->ExecWriteSQL(1, "insert into MailAccounts (idAccount,Name) values(:P0,'Box')", account, false);
  }
  int64_t young = 0;
  {
    auto db = Open(FSource);
    TContactList list(*db, false, true);
    TContact& c1 = list.AddNew();
    c1.SetFullName("Old Sender");
    c1.SetFieldByID(5, "old@example.org");
    c1.SetLastChanged(SampleToday() - 900);
    TContact& c2 = list.AddNew();
    c2.SetFullName("New Sender");
    c2.SetFieldByID(5, "new@example.org");
    list.Store(false);
    young = c2.idItem();
    TContactList groups(*db, true, true);
    auto& g = static_cast<TContactGroup&>(groups.AddNew());
    g.SetFieldByID(kGroupNameField, "Collected");
    g.AddContact(c1.idItem());
    g.AddContact(c2.idItem());
    groups.Store(false);
  }
  auto run = [&] {
    auto s = Open(FSource);
    auto a = Open(FArchive);
    TArchiveOptions options = ContactOptions();
    options.ItemKinds |= ItemTypeBit(itMessage);
    TArchiveReport report;
    TArchiveRun r(*s, a.get(), options, report);
    r.LoadUsers();
    // The mail step pairs the accounts.
    r.List(slMailAccounts).Pair(archiveAccount, sourceAccount);
    EXPECT_TRUE(ArchiveCollectedAddresses(r));
    return report;
  };
  TArchiveReport report = run();
  EXPECT_EQ(report.Kind(itContact).Copied, 2);
  EXPECT_EQ(report.ContactsArchived(), 0);
  EXPECT_EQ(Count(FSource, "select count(*) from ContactEditView where CollAdr=1"), 2);
  EXPECT_EQ(Count(FArchive, "select count(*) from ContactEditView where CollAdr=1"), 2);
  EXPECT_EQ(Count(FArchive, "select count(*) from ContactEditView where CollAdr=0"), 0);
  // The group comes with its members (a group's parent that is no group is
  // stored as none by the database, the mail account included).
  EXPECT_EQ(Count(FArchive, "select count(*) from GroupEditView where CollAdr=1"), 1);
  EXPECT_EQ(Count(FArchive, "select count(*) from Assignees"), 2);
  (void)young;
  std::string archiveRows = test::DumpContactTables(FArchive);
  report = run();
  EXPECT_EQ(report.Kind(itContact).Copied + report.Kind(itContact).Updated, 0);
  EXPECT_EQ(test::DumpContactTables(FArchive), archiveRows);
}

}  // namespace
}  // namespace qelm
