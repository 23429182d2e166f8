// Contacts and groups through a real database: every kind of field value
// (plain and under a content password), subjects, the yearly tasks of date
// fields, pictures, group membership and names, copies between databases,
// and the field definitions behind them.
#include "items/contact.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/dateformat.h"
#include "crypto/content_cipher.h"
#include "items/itemsfixture.h"
#include "items/task.h"

namespace qelm {
namespace {

// Fixture for the contact tests. Each test works on the fixture's database FDB and checks rows
// with the fixture's Count and Value helpers.
class ContactTest : public test::TItemsDBTest {
 protected:
  // Short date format "dd.mm.yyyy" and day-month format "dd.mm" hold for the whole test, so date
  // values set as "14.02." or "29.02.1988" parse and read back in those forms.
  test::TScopedDateFormats FFormats{"dd.mm.yyyy", "dd.mm"};
  static TContact* Find(TContactList& list, int64_t id) { return static_cast<TContact*>(list.FindItem(id)); }
  // Returns the stored field values as one byte string: the FieldsData bytes followed by the
  // FieldsData2 blob. Byte positions in it match positions in the encoded value data, which the
  // notes split below relies on.
  std::string Raw(int64_t id) {
    TSQL& q = FDB.PrepareReadSQL("select FieldsData,FieldsData2 from Contacts where idContact=:P0");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    std::string data = q.Fields(0).AsBytes() + q.Fields(1).AsBlob();
    q.Close();
    return data;
  }
  // Copies c into a fresh database (file name), stores it there and hands
  // the copy read back to check.
  void CopyIntoFreshDatabase(const TContact& c, const std::string& name,
                             const std::function<void(TContact& copy)>& check) {
    // The new database has only its default field definitions, so the check sees how the copied
    // values land in a field list other than the source's.
    std::string other = FDir.File(name);
    test::MakeFreshDatabase(other);
    TDatabase archive;
    ASSERT_TRUE(archive.Open(other, "SYSDBA", "x", ""));
    {
      // The target list is scoped so that it is destroyed before a second list reads the rows back
      // from the same archive database.
      TContactList target(archive);
      target.AddNew().Assign(c, false);
      target.Store(false);
    }
    TContactList copies(archive);
    copies.LoadAll();
    ASSERT_EQ(copies.Count(), 1);
    check(copies.Get(0));
    // The loaded copies are cleared before the archive is closed, since they belong to that
    // database.
    copies.Clear();
    archive.Close();
  }
};

// --- every kind of value, plain and enciphered

class ContactValuesTest : public ContactTest, public ::testing::WithParamInterface<bool> {};

// Runs twice: without a content password, and with a Blowfish content password set before any list
// is made.
TEST_P(ContactValuesTest, EveryFieldKindSurvivesStoreAndLoad) {
  if (GetParam()) FDB.SetPassword("s\xC3\xA9same", craBlowfish);
  TContactList list(FDB);
  TContactFieldList& fields = list.Fields();
  int combo = fields.AddField("Shirt size", ftComboBox);
  fields.Get(combo).SetValues({"S", "M", "L"});
  int yesNo = fields.AddField("Newsletter", ftYesNo);
  fields.Get(yesNo).SetValues({"Ja", "Nein"});
  int check = fields.AddField("VIP", ftCheckBox);
  int checks = fields.AddField("Hobbies", ftCheckList);
  fields.Get(checks).SetValues({"chess", "golf", "music"});
  int since = fields.AddField("Customer since", ftDate);
  // AddAddress returns the index of the address head. Its own fields follow at the next indexes,
  // so holiday + 1 is the City field, named after the address.
  int holiday = fields.AddAddress("Holiday home", 0);
  int32_t head = fields.Get(holiday).idField();
  // Adds one more field under the holiday address head, so the block now has a field beyond the
  // ones AddAddress made.
  int gate = fields.AddAddressField("Gate code", head, 0);
  ASSERT_GE(gate, 0);
  EXPECT_EQ(fields.Get(gate).GetidParent(), head);
  EXPECT_EQ(fields.Get(holiday + 1).GetName(), "Holiday home City");

  TContact& c = list.AddNew();
  c.SetFullName("Zoë van Berg");
  c.SetFieldByID(3, "+49 30 1234");
  c.SetFieldByID(5, "zoe@example.org");
  c.SetFieldByID(6, "Hauptstra\xC3\x9F" "e 1");
  c.SetFieldByID(7, "Berlin");
  c.SetFieldByID(kBirthdayField, "14.02.");  // no year
  c.SetFieldByID(kAnniversaryField, "01.06.2010");
  c.SetField(combo, "M");
  c.SetField(yesNo, "Ja");
  c.SetField(check, "x");
  // A check-list value with a choice not among the field's values ("tennis") and stray blanks. It
  // reads back as "golf, chess": the known choices in the given order.
  c.SetField(checks, "golf, tennis ,chess");
  c.SetField(since, "02.01.1901");
  c.SetFieldByID(head + 1, "Ni\xC3\xA7" "a");
  c.SetField(gate, "4711");
  // The notes straddle the column split with a two-byte character cut in
  // the middle: their start is found, then shifted by one byte if needed.
  auto notesOf = [](size_t pad) {
    std::string n(pad, 'x');
    n += "line 1\r\n<b>bold</b> ";
    while (n.size() < 4000) n += "\xC3\xA9";
    return n;
  };
  c.SetNotesHTML(notesOf(0));
  size_t at = EncodeFieldValues(fields, kContactFieldsFormat, c.FieldsHTML(), c.FieldsHTML(), {}).find("line 1");
  ASSERT_LT(at + 20, 2999u);
  // The padding makes the distance from the first two-byte character to byte 2999 even, so byte
  // 2999 is the first byte of a character. With at = 37 it is 2942, even, so pad 0. With at = 38
  // it is 2941, odd, so pad 1.
  std::string notes = notesOf((2999 - at - 20) % 2);
  c.SetNotesHTML(notes);
  c.SetTags("family, berlin");
  list.Store(false);
  int64_t id = c.idItem();
  if (!GetParam()) {
    std::string raw = Raw(id);
    // FieldsData holds the first 3000 bytes and the rest goes to FieldsData2, so the character
    // that begins at byte 2999 is split across the two columns.
    EXPECT_EQ(Value("select octet_length(FieldsData) from Contacts"), "3000");
    EXPECT_EQ(static_cast<unsigned char>(raw[2999]), 0xC3) << "the split falls inside a character";
  } else {
    // A second connection opened without the content password reads the column as stored, so plain
    // text such as "Berlin" must not appear in it.
    TDB plain;
    plain.DBParams().SetValue("User_Name", "SYSDBA");
    plain.DBParams().SetValue("Password", "x");
    plain.Open(FPath);
    EXPECT_EQ(plain.ReadFieldAsString("select FieldsData from Contacts").find("Berlin"), std::string::npos)
        << "stored enciphered";
    plain.Close();
  }

  TContactList loaded(FDB);
  loaded.LoadAll();
  ASSERT_EQ(loaded.Count(), 1);
  TContact& r = loaded.Get(0);
  TContactFieldList& lf = loaded.Fields();
  EXPECT_EQ(r.Subject(), "Zoë van Berg");
  // SetFullName splits at the last blank: everything before it is the first name, the last word
  // the last name.
  EXPECT_EQ(r.GetFieldByID(kFirstNameField), "Zoë van");
  EXPECT_EQ(r.GetFieldByID(kLastNameField), "Berg");
  EXPECT_EQ(r.GetFieldByID(6), "Hauptstra\xC3\x9F" "e 1");
  // A birthday without a year reads back in the day-month format "dd.mm", without its trailing
  // dot.
  EXPECT_EQ(r.GetFieldByID(kBirthdayField), "14.02");
  EXPECT_EQ(r.GetFieldByID(kAnniversaryField), "01.06.2010");
  EXPECT_EQ(r.GetField(lf.IndexOfField("Shirt size", ftComboBox, true)), "M");
  EXPECT_EQ(r.GetField(lf.IndexOfField("Newsletter", ftYesNo, true)), "Ja");
  // A check box set to any text ("x") reads back as "Yes".
  EXPECT_EQ(r.GetField(lf.IndexOfField("VIP", ftCheckBox, true)), "Yes");
  EXPECT_EQ(r.GetField(lf.IndexOfField("Hobbies", ftCheckList, true)), "golf, chess");
  EXPECT_EQ(r.GetField(lf.IndexOfField("Customer since", ftDate, true)), "02.01.1901");
  EXPECT_EQ(r.GetFieldByID(head + 1), "Ni\xC3\xA7" "a");
  EXPECT_EQ(r.GetFieldByID(fields.Get(gate).idField()), "4711");
  EXPECT_EQ(r.NotesHTML(), notes);
  EXPECT_EQ(r.GetFieldByID(kTagsID), "family, berlin");
  EXPECT_NE(r.FullText().find("Berlin"), std::string::npos);
  // The loaded contact compares equal to the contact it was stored from, so IsEqual sees no
  // difference across store and load.
  EXPECT_TRUE(r.IsEqual(c));

  // A change elsewhere writes the values back byte for byte.
  std::string stored = Raw(id);
  // Only the tags change. The field value columns must come back with exactly the bytes stored
  // before, in both the plain and the enciphered run.
  r.SetTags("family");
  loaded.Store(false);
  EXPECT_EQ(Raw(id), stored);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, ContactValuesTest, ::testing::Bool());

TEST_F(ContactTest, ValuesFollowTheRulesOfTheirField) {
  TContactList list(FDB);
  TContactFieldList& fields = list.Fields();
  int yesNo = fields.AddField("Newsletter", ftYesNo);
  fields.Get(yesNo).SetValues({"Ja", "Nein"});
  int combo = fields.AddField("Size", ftComboBox);
  fields.Get(combo).SetValues({"S", "M"});
  TContact& c = list.AddNew();
  // A new contact with a yes/no field whose captions are "Ja" and "Nein".
  EXPECT_EQ(c.GetField(yesNo), "Nein") << "no value reads as the second caption";
  // "maybe" is accepted, and the value then reads as "Nein" like an empty one.
  EXPECT_TRUE(c.SetField(yesNo, "maybe"));
  EXPECT_EQ(c.GetField(yesNo), "Nein");
  // A birthday that does not parse is refused and leaves the field empty.
  EXPECT_FALSE(c.SetFieldByID(kBirthdayField, "not a date"));
  EXPECT_EQ(c.GetFieldByID(kBirthdayField), "");
  c.SetField(combo, "XXL");
  EXPECT_EQ(c.GetField(combo), "") << "a choice not among the values reads empty";
  // A tab in a value reads back as a blank.
  c.SetFieldByID(kFirstNameField, "Tab\there");
  EXPECT_EQ(c.GetFieldByID(kFirstNameField), "Tab here");
  c.SetNotesHTML("two\r\nlines");
  EXPECT_EQ(c.NotesHTML(), "two\r\nlines");
  // EnabledCount() is one past the last enabled index, so SetField there fails.
  EXPECT_FALSE(c.SetField(fields.EnabledCount(), "beyond"));
}

TEST_F(ContactTest, SubjectsFollowTheNamesAndFitTheirColumn) {
  TContactList list(FDB);
  TContact& c = list.AddNew();
  c.SetFullName("Anna Maria Berg");
  EXPECT_EQ(c.GetFieldByID(kFirstNameField), "Anna Maria");
  EXPECT_EQ(c.Subject(), "Anna Maria Berg");
  c.SetFullName("Prince");
  EXPECT_EQ(c.GetFieldByID(kLastNameField), "Berg") << "a name without a blank leaves field 2";
  c.SetFieldByID(kFirstNameField, "");
  c.SetFieldByID(kLastNameField, "");
  c.SetFieldByID(kCompanyField, "ACME");
  EXPECT_EQ(c.Subject(), "ACME");
  std::string longName(199, 'a');
  // The name is 199 single-byte characters and one two-byte character, 201 bytes. The stored
  // subject keeps 199 bytes rather than half the last character.
  c.SetFieldByID(kFirstNameField, longName + "\xC3\xA9");
  list.Store(false);
  EXPECT_EQ(Value("select octet_length(Subject) from Contacts"), "199") << "cut before the character";

  // The second constructor argument makes a list of groups. A group's subject comes from its group
  // name field.
  TContactList groups(FDB, true);
  TContact& g = groups.AddNew();
  g.SetFieldByID(kGroupNameField, "Friends");
  EXPECT_EQ(g.Subject(), "Friends");
}

TEST_F(ContactTest, DateFieldsKeepAYearlyTask) {
  // A category deleted behind the field's back is made again.
  FDB.ExecSQLStrings(1, "delete from Categories where idCategory=8;update ContactFields set TaskCategory=8 where "
                     "idField=15", false, false);
  TContactList list(FDB);
  TContact& c = list.AddNew();
  c.SetFullName("Bob <Builder>");
  // A 29 February birthday. Its task in the current year falls on the 29th only in a leap year and
  // on the 28th otherwise, while the repeat info keeps day 29.
  c.SetFieldByID(kBirthdayField, "29.02.1988");
  list.Store(false);
  std::string id = std::to_string(c.idItem());
  EXPECT_EQ(Count("Categories where idCategory=8"), 1) << "the date category is made again";
  EXPECT_EQ(Count("Calendars where ReadOnly=1"), 1) << "the birthdays calendar";

  TTaskList tasks(FDB);
  tasks.LoadForContactField(c.idItem(), kBirthdayField);
  ASSERT_GT(tasks.Count(), 1) << "a series: one row per year";
  TTask& t = tasks.Get(0);
  int y, m, d, ty, tm, td;
  DecodeDate(t.StartTime(), y, m, d);
  DecodeDate(Today(), ty, tm, td);
  EXPECT_EQ(y, ty);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, IsLeapYear(ty) ? 29 : 28);
  EXPECT_TRUE(t.AllDay());
  EXPECT_EQ(t.Category().idCategory(), 8);
  // The task title links back to the contact and escapes the angle brackets of the name.
  EXPECT_EQ(t.TitleHTML(),
            "<a href=\"qelm://" + FDB.DatabaseName() + "/contacts/" + id + "\">Bob &lt;Builder&gt;</a>. Birthday");
  t.RepeatInfo().Load();
  EXPECT_EQ(t.RepeatInfo().RepeatType(), rtYearly1);
  EXPECT_EQ(t.RepeatInfo().Day(), 29);
  // The number of task rows after the first store; a later store of the same date must not change
  // it.
  int64_t rows = Count("Tasks where idContact=" + id);

  // A second store of a changed name moves nothing and makes no second task.
  c.SetFieldByID(kLastNameField, "Baumeister");
  // Only the last name changes. The root row of the series (idParent equal to idTask) takes the
  // new title.
  list.Store(false);
  EXPECT_EQ(Count("Tasks where idContact=" + id), rows);
  EXPECT_NE(Value("select Title from Tasks where idContact=" + id + " and idParent=idTask").find("Baumeister"),
            std::string::npos);

  c.SetFieldByID(kBirthdayField, "");
  list.Store(false);
  EXPECT_EQ(Count("Tasks where idContact=" + id), 0) << "a cleared date takes its task along";

  c.SetFieldByID(kBirthdayField, "01.01.1990");
  list.Store(false);
  EXPECT_GT(Count("Tasks where idContact=" + id), 0);
  // A task category of -1 stops the field from keeping tasks. The next store removes the existing
  // series even though only the first name changed.
  list.Fields().FindContactField(kBirthdayField)->SetTaskCategory(-1);
  c.SetFieldByID(kFirstNameField, "Robert");
  list.Store(false);
  EXPECT_EQ(Count("Tasks where idContact=" + id), 0) << "a field that keeps no tasks";
}

TEST_F(ContactTest, OneBirthdaysCalendarInTheCallersTransaction) {
  // With no calendars left, the first store has to create the birthdays calendar.
  FDB.ExecSQLStrings(1, "delete from Calendars", false, false);
  TContactList list(FDB);
  for (const char* name : {"Ann One", "Ben Two"}) {
    TContact& c = list.AddNew();
    c.SetFullName(name);
    c.SetFieldByID(kBirthdayField, "03.04.1975");
  }
  // Store(true) runs inside the transaction the caller has opened. Both contacts together must
  // make one read-only calendar and two series roots.
  FDB.StartTransaction(1);
  list.Store(true);
  FDB.CommitTransaction(1);
  EXPECT_EQ(Count("Calendars where ReadOnly=1"), 1);
  EXPECT_EQ(Count("Tasks where idContact<>0 and idParent=idTask"), 2);
}

TEST_F(ContactTest, PicturesAreKeptAsTheirBytes) {
  TContactList list(FDB);
  TContact& c = list.AddNew();
  c.SetFullName("Pic Ture");
  // Sixteen bytes with embedded zero bytes, so the length is passed explicitly instead of stopping
  // at the first zero.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  c.SetPicture(png);
  list.Store(false);
  TContactList loaded(FDB);
  loaded.LoadAll();
  EXPECT_TRUE(loaded.Get(0).HasPicture());
  EXPECT_EQ(loaded.Get(0).Picture(), png);
  loaded.Get(0).SetPicture("");
  loaded.Store(false);
  // Clearing the picture stores null, not an empty value.
  EXPECT_EQ(Value("select count(*) from Contacts where Picture is null"), "1");
  // A two-byte picture written by hand loads as no picture at all.
  FDB.ExecWriteSQL(1, "update Contacts set Picture='ab'", false);
  TContactList tiny(FDB);
  tiny.LoadAll();
  EXPECT_EQ(tiny.Get(0).Picture(), "") << "fewer than four bytes are no picture";
}

TEST_F(ContactTest, GroupsHoldMembersAndNameThem) {
  TContactList contacts(FDB);
  TContact& anna = contacts.AddNew();
  anna.SetFullName("Anna A");
  TContact& bert = contacts.AddNew();
  bert.SetFullName("Bert B");
  contacts.Store(false);
  TContactList groups(FDB, true);
  // A list of groups hands out TContactGroup objects, which carry the membership methods.
  auto& family = static_cast<TContactGroup&>(groups.AddNew());
  family.SetFieldByID(kGroupNameField, "Family");
  auto& cousins = static_cast<TContactGroup&>(groups.AddNew());
  cousins.SetFieldByID(kGroupNameField, "Cousins");
  cousins.SetidParent(family.idItem());
  // Anna appears twice in the list. Family gets two members, cousins one, so three assignee rows
  // in all.
  family.AddContacts(std::to_string(anna.idItem()) + "," + std::to_string(bert.idItem()) + "," +
                     std::to_string(anna.idItem()));
  cousins.AddContact(anna.idItem());
  groups.Store(false);
  EXPECT_EQ(Count("Assignees"), 3);

  TContactList reread(FDB);
  reread.LoadAll();
  // Group names are joined with ", ". Anna belongs to both groups, Bert only to Family.
  EXPECT_EQ(Find(reread, anna.idItem())->GroupNames(), "Family, Cousins");
  EXPECT_EQ(Find(reread, bert.idItem())->GroupNames(), "Family");
  Find(reread, bert.idItem())->UpdateGroupNames();
  EXPECT_EQ(Find(reread, bert.idItem())->GroupNames(), "Family");
  TContactList members(FDB);
  members.LoadGroups(std::to_string(cousins.idItem()));
  ASSERT_EQ(members.Count(), 1);
  EXPECT_EQ(members.Get(0).idItem(), anna.idItem());

  // Unchanged members are not written again.
  TContactList again(FDB, true);
  again.LoadAll();
  auto& f = static_cast<TContactGroup&>(*static_cast<TContact*>(again.FindItem(family.idItem())));
  // The same members in another order do not count as a change.
  f.SetContacts({bert.idItem(), anna.idItem()});
  EXPECT_FALSE(f.ContactsModified());
  // Removing Bert leaves only Anna's row for Family after the store.
  f.DeleteContact(bert.idItem());
  again.Store(false);
  EXPECT_EQ(Count("Assignees where idTask=" + std::to_string(family.idItem())), 1);

  // A contact in the trash keeps its memberships; deleted for good, not.
  reread.DeleteItem(anna.idItem(), true, false);
  EXPECT_EQ(Count("Assignees where idContact=" + std::to_string(anna.idItem())), 2);
  // The fourth constructor argument lists the trashed contacts, where Anna is the only one.
  TContactList trash(FDB, false, false, true);
  trash.LoadAll();
  ASSERT_EQ(trash.Count(), 1);
  // With the second argument false the contact is deleted for good, and its membership rows go
  // with it.
  trash.DeleteItem(anna.idItem(), false, false);
  EXPECT_EQ(Count("Assignees where idContact=" + std::to_string(anna.idItem())), 0);
  // Trashing a group trashes its subgroup first.
  again.DeleteItem(family.idItem(), true, false);
  EXPECT_EQ(Count("Groups where Status=1"), 2);
}

TEST_F(ContactTest, FieldDefinitions) {
  TContactFieldList fields(FDB, false);
  // The notes field is always the last enabled field.
  EXPECT_EQ(fields[fields.EnabledCount() - 1].idField(), kContactNotesField);
  EXPECT_EQ(fields.Get(fields.IndexOfField(kFirstNameField, true)).GetName(), "First Name");
  EXPECT_EQ(fields.Get(fields.IndexOfField(7, true)).GetName(), "City");
  EXPECT_EQ(fields.Get(fields.IndexOfField(7, true)).AddressName(), "Home Address");
  // Field 8 belongs to the address block whose head has id 6.
  EXPECT_EQ(fields.Get(fields.IndexOfField(8, true)).GetidParent(), 6);
  EXPECT_EQ(fields.Get(fields.IndexOfField(kBirthdayField, true)).GetFieldType(), ftDate);
  EXPECT_EQ(fields.Get(fields.IndexOfField(3, true)).GetFieldType(), ftPhone);

  // AddAddress gives the head and its four fields consecutive ids id to id + 4, each with the head
  // as parent. The ids just outside that range stay unused.
  int head = fields.AddAddress("Boat", 0);
  int32_t id = fields.Get(head).idField();
  for (int32_t k : {id - 1, id + 5}) EXPECT_EQ(fields.FindField(k), nullptr) << "free neighbours";
  for (int32_t k = id; k < id + 5; ++k) EXPECT_EQ(fields.FindContactField(k)->GetidParent(), id);
  // The field's section (GrIndex) stays as it was read.
  fields.FindContactField(21)->SetName("Firm");
  fields.Store(false);
  EXPECT_EQ(Value("select GrIndex from ContactFields where idField=21"), "1");
  EXPECT_EQ(Count("ContactFields where idField=99"), 0) << "the notes field is never written";
  // Only the five new address fields are written with ids from id upward.
  EXPECT_EQ(Count("ContactFields where idField>=" + std::to_string(id)), 5);

  TContactFieldList reread(FDB, false);
  EXPECT_EQ(reread.FindContactField(id + 1)->GetName(), "Boat City");
  // Deleting the head removes the whole block, both from the list and from the table.
  reread.DeleteField(id, true, false);
  EXPECT_LT(reread.IndexOfField(id + 2, true), 0) << "deleting the head takes the block";
  EXPECT_EQ(Count("ContactFields where idField>=" + std::to_string(id)), 0);

  // Without the right nothing changes, and AddField says so.
  FDB.Rights().DenyEditContField = true;
  TContactFieldList locked(FDB, false);
  EXPECT_EQ(locked.AddField("Nope", ftText), -1);
  EXPECT_EQ(locked.AddField(std::string(), 11), -1);
  TContactList list(FDB);
  TContact& c = list.AddNew();
  // Field 11 is disabled in a new database. Without the right it cannot be enabled by writing to
  // it, while an enabled field still takes values.
  EXPECT_FALSE(c.SetFieldByID(11, "hidden field")) << "a disabled field stays disabled";
  EXPECT_TRUE(c.SetFieldByID(kFirstNameField, "Still possible"));
}

TEST_F(ContactTest, AssignCopiesIntoAnotherFieldList) {
  TContactList source(FDB);
  // A text field and an address block that exist only in the source database's field list.
  int shoe = source.Fields().AddField("Shoe size", ftText);
  int boat = source.Fields().AddAddress("Boat", 0);
  int32_t boatID = source.Fields().Get(boat).idField();
  TContact& c = source.AddNew();
  c.SetFullName("Sea Farer");
  c.SetField(shoe, "44");
  c.SetFieldByID(boatID + 1, "Kiel");
  c.SetFieldByID(11, "");  // nothing for a disabled field

  std::string other = FDir.File("archive.qelm");
  test::MakeFreshDatabase(other);
  TDatabase archive;
  ASSERT_TRUE(archive.Open(other, "SYSDBA", "x", ""));
  {
    TContactList target(archive);
    TContact& copy = target.AddNew();
    // Assign copies the values into the other database's list. The copy's subject and the boat
    // city can be read before the store.
    copy.Assign(c, false);
    EXPECT_EQ(copy.Subject(), "Sea Farer");
    EXPECT_EQ(copy.GetFieldByID(boatID + 1), "Kiel");
    target.Store(false);
  }
  TContactList reread(archive);
  reread.LoadAll();
  ASSERT_EQ(reread.Count(), 1);
  EXPECT_EQ(reread.Get(0).GetFieldByID(boatID + 1), "Kiel");
  // After the store the archive's own field list has a "Shoe size" text field holding the copied
  // value.
  int at = reread.Fields().IndexOfField("Shoe size", ftText, true);
  ASSERT_GE(at, 0);
  EXPECT_EQ(reread.Get(0).GetField(at), "44");
  archive.Close();
}

// A loaded contact decodes its values when they are first read: a row
// stored back or copied before that must still carry every value as stored.
TEST_F(ContactTest, ValuesNotYetReadAreStoredAndCopiedAsRead) {
  TContactList list(FDB);
  list.AddNew().SetFullName("Temp Name");
  list.Store(false);
  int64_t id = list.Get(0).idItem();
  // Written by hand: lower-case digits, a field that is not shown (11) and
  // one this database does not define.
  const std::string row = "00000001000aMaximilian000000020004Berg0000000b0004Kiel000077770003abc";
  // The row is written with a raw SQL update inside transaction 1, leaving out the contact code.
  // Each record is an eight-digit id, a four-digit length and the value, such as "000a" for the
  // ten bytes of "Maximilian".
  FDB.StartTransaction(1);
  TSQL& q = FDB.PrepareWriteSQL(1, "update Contacts set FieldsData=:P0 where idContact=:P1");
  q.Params(0).SetBytes(row);
  q.Params(1).SetInt64(id);
  q.ExecQuery();
  FDB.CommitTransaction(1);

  {
    TContactList loaded(FDB);
    loaded.LoadAll();
    ASSERT_EQ(loaded.Count(), 1);
    // Changing only the tags must not decode and re-encode the hand-written row.
    loaded.Get(0).SetTags("later");
    loaded.Store(false);
  }
  EXPECT_EQ(Raw(id), row);

  TContactList loaded(FDB);
  loaded.LoadAll();
  // The copy is made before any value of the loaded contact has been read. It must still carry the
  // names as the row holds them.
  CopyIntoFreshDatabase(loaded.Get(0), "unread.qelm", [](TContact& copy) {
    EXPECT_EQ(copy.GetFieldByID(kFirstNameField), "Maximilian");
    EXPECT_EQ(copy.GetFieldByID(kLastNameField), "Berg");
  });
  EXPECT_EQ(loaded.Get(0).GetFieldByID(kFirstNameField), "Maximilian") << "the source decodes the same";

  // Values are decoded against the fields as they are when first read: a
  // field shown after the load shows what the row holds for it.
  TContactList later(FDB);
  later.LoadAll();
  // Field 11 is enabled only after the load. Its value is read from the row's record for field 11
  // ("0000000b").
  ASSERT_GE(later.Fields().AddField(std::string(), 11), 0);
  EXPECT_EQ(later.Get(0).GetFieldByID(11), "Kiel");
}

TEST_F(ContactTest, CollectedAddressesAreAListOfTheirOwn) {
  // The third constructor argument makes the list of collected addresses. Contacts stored there
  // get CollAdr = 1.
  TContactList collected(FDB, false, true);
  collected.AddNew().SetFieldByID(5, "seen@example.org");
  collected.Store(false);
  // A second store of the same collected contact updates its row and makes no second one.
  collected.Get(0).SetFieldByID(kFirstNameField, "Seen");
  collected.Store(false);
  EXPECT_EQ(Count("Contacts where CollAdr=1"), 1);
  TContactList contacts(FDB);
  contacts.LoadAll();
  EXPECT_EQ(contacts.Count(), 0) << "the address book does not show them";
  TContactList again(FDB, false, true);
  again.LoadAll();
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.Get(0).Subject(), "Seen");
}

TEST_F(ContactTest, LinksInValuesAreStoredAsLinkRows) {
  TContactList list(FDB);
  TContact& c = list.AddNew();
  c.SetFullName("Link Ed");
  // The link points at a newly allocated task id in this database.
  std::string address = "qelm://" + FDB.DatabaseName() + "/tasks/" + std::to_string(NewItemID(itTask));
  std::string notes = "see <a href=\"" + address + "\">the task</a>";
  c.SetNotesHTML(notes);
  list.Store(false);
  EXPECT_EQ(Count("Links"), 1);
  // The stored notes hold the link's identifier in place of the address, and the Links table holds
  // one row for it.
  EXPECT_EQ(Raw(c.idItem()).find("qelm://"), std::string::npos) << "the value holds the link's identifier";

  TContactList loaded(FDB);
  loaded.LoadAll();
  EXPECT_EQ(loaded.Get(0).NotesHTML(), notes);
  // Storing a change to another field reuses the existing link row.
  loaded.Get(0).SetFieldByID(kCompanyField, "ACME");
  loaded.Store(false);
  EXPECT_EQ(Count("Links"), 1) << "the same link, not a second one";

  // A copy into another database takes the address, not this database's
  // link identifier.
  CopyIntoFreshDatabase(loaded.Get(0), "copy.qelm",
                        [&](TContact& copy) { EXPECT_EQ(copy.NotesHTML(), notes); });
}

TEST_F(ContactTest, AvatarColourOfAnOldRowIsStable) {
  TContactList list(FDB);
  list.AddNew().SetFullName("Ava Tar");
  list.Store(false);
  // A row whose AvaColor is 0 gets a colour when loaded. Two separate loads must agree on it.
  FDB.ExecWriteSQL(1, "update Contacts set AvaColor=0", false);
  TContactList a(FDB), b(FDB);
  a.LoadAll();
  b.LoadAll();
  int32_t color = a.Get(0).AvaColor();
  EXPECT_EQ(color, b.Get(0).AvaColor());
  // Each of the red, green and blue bytes of the colour lies in the range 25 to 224.
  for (int shift : {16, 8, 0}) {
    int part = (color >> shift) & 0xFF;
    EXPECT_GE(part, 25);
    EXPECT_LT(part, 225);
  }
}

TEST_F(ContactTest, DateFieldRemindersRepeatYearly) {
  TContactList list(FDB);
  TContact& c = list.AddNew();
  c.SetFullName("Re Minder");
  list.Store(false);
  TContFieldReminder r(FDB, c.idItem(), kBirthdayField);
  r.SetTime(EncodeDateTime(1980, 7, 4, 9, 0));
  // Storing with 3 writes 20 reminder rows for the contact. The row read back falls on 1 July,
  // three days before the date set, and no earlier than three days before today.
  r.Store(3, true, false);
  EXPECT_EQ(Count("Reminders where idTask=" + std::to_string(c.idItem())), 20);
  TContFieldReminder back(FDB, c.idItem(), kBirthdayField);
  back.Load();
  // The message text is generated, so the stored text reads back empty.
  EXPECT_EQ(back.MessageText(), "") << "the generated text reads empty";
  int y, m, d;
  DecodeDate(back.Time(), y, m, d);
  EXPECT_EQ(m * 100 + d, 701) << "three days before 4 July";
  EXPECT_GE(back.Time(), Today() - 3);
}

}  // namespace
}  // namespace qelm
