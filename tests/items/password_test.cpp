// Password entries and groups through a real database: masked values kept
// exactly (plain and under a content password), the repetition never
// stored, equality, membership and group names, and private rows.
#include "items/password.h"

#include <gtest/gtest.h>

#include "crypto/content_cipher.h"
#include "items/itemsfixture.h"

namespace qelm {
namespace {

class PasswordTest : public test::TItemsDBTest {
 protected:
  // Reads only the first PassEntries row and joins FieldsData (as bytes) with FieldsData2 (as
  // blob), so text that crosses from one column into the other can be found with one search. The
  // single caller stores exactly one entry before calling it.
  std::string Raw() {
    TSQL& q = FDB.ExecReadSQL("select FieldsData,FieldsData2 from PassEntries");
    std::string data = q.Fields(0).AsBytes() + q.Fields(1).AsBlob();
    q.Close();
    return data;
  }
  // Sets the title, field 802 and the password on a new entry of list. The entry stays in memory
  // until the list is stored, so equality can be tested without touching the database.
  TPassEntry& NewEntry(TPassEntryList& list, const std::string& title, const std::string& user,
                       const std::string& password) {
    TPassEntry& e = list.AddNew();
    e.SetFieldByID(kPassTitleField, title);
    e.SetFieldByID(802, user);
    e.SetFieldByID(kPassPasswordField, password);
    return e;
  }
};

// The bool parameter chooses a plain database (false) or one under a content password (true), so
// the same round trip runs both ways.
class PasswordRowTest : public PasswordTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PasswordRowTest, MaskedValuesAreKeptExactly) {
  // The password must be set before anything is written so that the row is stored enciphered. Its
  // second character is a two-byte UTF-8 character.
  if (GetParam()) FDB.SetPassword("s\xC3\xA9same", craSquare);
  TPassEntryList list(FDB);
  TPassEntryFieldList& fields = list.Fields();
  // A custom field holding "0042": the leading zeros must survive the round trip, which the check
  // on the reloaded entry confirms.
  int pin = fields.AddField("PIN", 0);
  fields[pin].SetFieldType(ftDate);  // type 1: masked
  TPassEntry& e = list.AddNew();
  e.SetFieldByID(kPassTitleField, "Bank \xE2\x82\xAC");
  e.SetFieldByID(802, "anna");
  e.SetFieldByID(kPassPasswordField, " <b>s3cret ");
  // The repetition gets the same value as the password; the raw check below shows it is not
  // written to the row.
  e.SetFieldByID(kPassRepeatField, " <b>s3cret ");
  e.SetField(pin, "0042");
  // The notes straddle the 2000-byte split with a character cut in two.
  std::string notes;
  while (notes.size() < 2500) notes += "\xC3\xA9";
  // Each pass of the loop above adds two bytes, so the notes end at 2500 bytes. That is longer
  // than the 2000 bytes FieldsData holds, so the record spills into FieldsData2.
  e.SetFieldByIDHTML(kPassNotesField, notes);
  e.SetIconIndex(5);
  list.Store(false);
  EXPECT_EQ(e.Subject(), "Bank \xE2\x82\xAC");
  // The raw byte checks run only in plain mode, because enciphered bytes would not contain the
  // typed text.
  if (!GetParam()) {
    std::string raw = Raw();
    EXPECT_NE(raw.find("00000323000B <b>s3cret "), std::string::npos) << "the secret as typed";
    EXPECT_EQ(raw.find("00000324"), std::string::npos) << "the repetition is never stored";
    // FieldsData is filled to exactly 2000 bytes, and the rest of the record goes to FieldsData2.
    EXPECT_EQ(Value("select octet_length(FieldsData) from PassEntries"), "2000");
    // at is where the notes' two-byte pairs begin, and they run past byte 1999. An even distance
    // means byte 1999 is a lead byte: for example, at=1001 gives 998, so the character's second
    // byte starts FieldsData2.
    size_t at = raw.find("\xC3\xA9");
    EXPECT_EQ((1999 - at) % 2, 0u) << "a cut inside a character at the split";
  }

  // A second list reads the row back from the database, so the checks below test the stored form
  // and not the entry still in memory.
  TPassEntryList loaded(FDB);
  loaded.LoadAll();
  ASSERT_EQ(loaded.Count(), 1);
  TPassEntry& r = loaded.Get(0);
  EXPECT_EQ(r.Subject(), "Bank \xE2\x82\xAC");
  EXPECT_EQ(r.GetFieldByID(kPassPasswordField), " <b>s3cret ");
  // The HTML getter escapes the angle brackets but keeps the leading and trailing blanks.
  EXPECT_EQ(r.GetFieldByIDHTML(kPassPasswordField), " &lt;b&gt;s3cret ");
  // The repetition is not stored, so on load it is filled from the password; this is why
  // CheckRepeat holds below.
  EXPECT_EQ(r.GetFieldByID(kPassRepeatField), " <b>s3cret ") << "read as a copy of the password";
  // The field index has to be looked up again on the loaded list, because pin was an index into
  // the other list's definitions.
  EXPECT_EQ(r.GetField(loaded.Fields().IndexOfFieldByName("PIN")), "0042") << "masked, not a date";
  EXPECT_EQ(r.NotesHTML(), notes);
  EXPECT_EQ(r.IconIndex(), 5);
  EXPECT_TRUE(r.CheckRepeat());
  EXPECT_NE(r.FullText().find("<b>s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, PasswordRowTest, ::testing::Bool());

TEST_F(PasswordTest, EqualityComparesSecretsExactly) {
  TPassEntryList list(FDB);
  TPassEntry& a = NewEntry(list, "Mail", "anna", "pw");
  TPassEntry& b = NewEntry(list, "  Mail ", "anna ", "pw");
  TPassEntry& c = NewEntry(list, "Mail", "anna", "pw ");
  // The title and user differ only by surrounding blanks, and both IsEqual and IsDuplicateOf
  // ignore that. The password, though, is compared byte for byte.
  EXPECT_TRUE(b.IsEqual(a)) << "titles compare trimmed";
  EXPECT_TRUE(b.IsDuplicateOf(a));
  EXPECT_FALSE(c.IsEqual(a)) << "a secret differs by a blank";
  EXPECT_FALSE(c.IsDuplicateOf(a));
  // CheckRepeat fails as soon as the repetition differs from the password.
  c.SetFieldByID(kPassRepeatField, "other");
  EXPECT_FALSE(c.CheckRepeat());
}

TEST_F(PasswordTest, GroupsHoldEntriesAndNameThem) {
  TPassEntryList entries(FDB);
  TPassEntry& mail = NewEntry(entries, "Mail", "anna", "1");
  TPassEntry& bank = NewEntry(entries, "Bank", "anna", "2");
  entries.Store(false);
  TPassGroupList groups(FDB);
  TPassGroup& work = groups.AddNew();
  work.SetTitle("Work");
  TPassGroup& web = groups.AddNew();
  web.SetTitle("Web");
  // web becomes a subgroup of work, which matters when work is deleted at the end of the test.
  web.SetidParent(work.idItem());
  // AddPassEntries takes a comma-separated list of ids.
  work.AddPassEntries(std::to_string(mail.idItem()) + "," + std::to_string(bank.idItem()));
  web.AddPassEntry(mail.idItem());
  // mail is added to web twice. The count of 3 assignments (two in work, one in web) shows that
  // the second add is dropped.
  web.AddPassEntry(mail.idItem());
  groups.Store(false);
  EXPECT_EQ(Count("Assignees"), 3);

  TPassEntryList reread(FDB);
  reread.LoadAll();
  auto* m = static_cast<TPassEntry*>(reread.FindItem(mail.idItem()));
  EXPECT_EQ(m->GroupNames(), "Work, Web");
  m->UpdateGroupNames();
  EXPECT_NE(m->GroupNames().find("Web"), std::string::npos);
  TPassEntryList members(FDB);
  // LoadGroups loads the members of the given groups; only mail is in web.
  members.LoadGroups(std::to_string(web.idItem()));
  ASSERT_EQ(members.Count(), 1);

  // An unchanged member list touches nothing.
  TPassGroupList again(FDB);
  again.Load(std::to_string(work.idItem()) + "," + std::to_string(web.idItem()));
  ASSERT_EQ(again.Count(), 2);
  auto* w = static_cast<TPassGroup*>(again.FindItem(work.idItem()));
  // LastChanged is read before the store. An equal value afterwards proves nothing was written,
  // even though the same two members are given in the other order.
  TDateTime changed = FDB.ReadFieldAsDateTime("select LastChanged from PassGroups where idPassGroup=:P0", w->idItem());
  w->SetPassEntries({bank.idItem(), mail.idItem()});
  again.Store(false);
  EXPECT_EQ(FDB.ReadFieldAsDateTime("select LastChanged from PassGroups where idPassGroup=:P0", w->idItem()), changed);

  // Entries in the trash keep their groups; deleted for good, not.
  reread.DeleteItem(mail.idItem(), true, false);
  EXPECT_EQ(Count("Assignees where idContact=" + std::to_string(mail.idItem())), 2);
  // The second argument makes the list load the trash, which is where mail now is.
  TPassEntryList trash(FDB, true);
  trash.LoadAll();
  trash.DeleteItem(mail.idItem(), false, false);
  EXPECT_EQ(Count("Assignees where idContact=" + std::to_string(mail.idItem())), 0);
  // Trashing work also trashes its subgroup web, so both group rows end with Status 1.
  again.DeleteItem(work.idItem(), true, false);
  EXPECT_EQ(Count("PassGroups where Status=1"), 2) << "the subgroup goes first";
}

TEST_F(PasswordTest, PrivateRowsLoadOnlyWhenAskedFor) {
  TPassEntryList list(FDB);
  TPassEntry& open = NewEntry(list, "Open", "a", "1");
  TPassEntry& mine = NewEntry(list, "Mine", "a", "2");
  mine.SetStatus(isPrivate);
  list.Store(false);
  std::string ids = std::to_string(open.idItem()) + "," + std::to_string(mine.idItem());
  TPassEntryList some(FDB);
  // With SetLoadPrivate(false), the private entry is skipped. A list left at the default loads
  // both entries.
  some.SetLoadPrivate(false);
  some.Load(ids);
  EXPECT_EQ(some.Count(), 1);
  TPassEntryList all(FDB);
  all.Load(ids);
  EXPECT_EQ(all.Count(), 2);
  // An id list that carries a statement after the separator is rejected with EQELMError.
  EXPECT_THROW(all.Load("1;drop table PassEntries"), EQELMError);
}

}  // namespace
}  // namespace qelm
