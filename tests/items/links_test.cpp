// Links of items on real databases, plain and enciphered: what the Links
// table holds, what texts hold in the database and in memory, and which
// items refer to which.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/tdb.h"
#include "items/cipherfixture.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/task.h"

namespace qelm {
namespace {

// Runs every test once per cipher through QELM_ALL_CIPHERS, so link storage is checked on plain
// and enciphered databases.
class LinksTest : public test::TCipherItemsTest {
 protected:
  // Fixed start and end times let the task store without further setup.
  TTask& NewTask(TTaskList& list, const std::string& titleHTML) {
    TTask& t = list.AddNew();
    t.SetTitleHTML(titleHTML);
    t.SetStartTime(EncodeDateTime(2025, 5, 1, 9, 0));
    t.SetEndTime(EncodeDateTime(2025, 5, 1, 10, 0));
    return t;
  }
  // Address of an item of this database, the form stored links are compared against.
  std::string Address(TItemType kind, int64_t parent, int64_t id) {
    return ItemLinkOf(FDB.DatabaseName(), kind, parent, id);
  }
  static std::string Anchor(const std::string& target, const std::string& text) {
    return "<a href=\"" + target + "\">" + text + "</a>";
  }
  // The stored links of an item, as "NonText:Link" in identifier order.
  std::vector<std::string> Rows(int64_t idItem) {
    std::vector<std::string> out;
    TSQL& q = FDB.PrepareReadSQL("select NonText,Link from Links where idItem=:P0 order by idLink");
    q.Params(0).SetInt64(idItem);
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) out.push_back(std::to_string(q.Fields(0).AsInteger()) + ":" + q.Fields(1).AsUTF8String());
    q.Close();
    std::sort(out.begin(), out.end());
    return out;
  }
  // With two columns the blob of the second is appended, so a text split over Text and Text2 comes
  // back whole.
  std::string Column(const std::string& sql, int64_t id) {
    TSQL& q = FDB.PrepareReadSQL(sql);
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    // AsBytes returns the stored bytes, so link identifiers written into a text show up as they
    // are.
    std::string v = q.Eof() ? "" : q.Fields(0).AsBytes() + (q.FieldCount() > 1 ? q.Fields(1).AsBlob() : "");
    q.Close();
    return v;
  }
};

// Addresses differing only in depth or database get distinct identifiers; adding one again, or its
// relative form, returns the existing identifier. Rows hold this database's addresses in relative
// form and a foreign one whole, and identifiers 0 or unknown give "".
TEST_P(LinksTest, AddressesAreTellApartByWholeStoredForm) {
  TTaskList list(FDB);
  TTask& t = NewTask(list, "x");
  std::string note = Address(itNote, 0, 7), tab = Address(itNoteTab, 7, 8);
  std::string anchor = ItemLinkOf(FDB.DatabaseName(), itAnchor, 8, 9, 7);
  std::string foreign = "qelm:///elsewhere/Other.qelm/notes/7";
  int64_t ids[] = {t.AddLink(tab), t.AddLink(note), t.AddLink(anchor), t.AddLink(foreign)};
  EXPECT_EQ(t.Links().Count(), 4);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(ids[i], ids[j]);
  EXPECT_EQ(t.AddLink(note), ids[1]);
  EXPECT_EQ(t.AddLink("/notes/7/8"), ids[0]) << "the relative form is the same address";
  list.Store(false);
  EXPECT_EQ(Rows(t.idItem()), (std::vector<std::string>{"0:/notes/7", "0:/notes/7/8", "0:/notes/7/8/9", "0:" + foreign}));
  EXPECT_EQ(t.GetLink(ids[1]), note);
  EXPECT_EQ(t.GetLink(ids[3]), foreign);
  EXPECT_EQ(t.GetLink(0), "");
  EXPECT_EQ(t.GetLink(12345), "");
}

// Stored texts hold link identifiers instead of this database's addresses, while loaded texts show
// the addresses again; an address too long for a link row and the web link stay in the text as
// written.
TEST_P(LinksTest, TextsHoldLinkIdentifiersInTheDatabaseAndAddressesInMemory) {
  std::string own = Address(itNote, 0, 5);
  std::string foreign = "qelm:///elsewhere/Other.qelm/tasks/6";
  std::string title = "<b>Plan</b> " + Anchor(own, "note") + " <a href=\"https://example.org\">web</a>";
  std::string text = "<ul><li>one</li></ul>\r\n" + Anchor(foreign, "there") + " and " + Anchor(own, "again") +
                     " <x>unknown</x>";
  // Far too long for a link row: it stays in the text.
  std::string tooLong = "qelm:///" + std::string(250, 'd') + ".qelm/notes/1";
  text += Anchor(tooLong, "long");
  int64_t id;
  {
    TTaskList list(FDB);
    TTask& t = NewTask(list, title);
    t.SetTextHTML(text);
    id = t.idItem();
    list.Store(false);
  }
  std::string storedTitle = Column("select Title from TaskEditView where idTask=:P0", id);
  std::string storedText = Column("select Text,Text2 from TaskEditView where idTask=:P0", id);
  EXPECT_EQ(storedTitle.find("qelm://"), std::string::npos) << storedTitle;
  EXPECT_NE(storedText.find(tooLong), std::string::npos);
  EXPECT_NE(storedText.find("<ul><li>one</li></ul>\r\n<a href=\""), std::string::npos) << storedText;
  // The own note appears twice but yields one row; the foreign address gives the other.
  EXPECT_EQ(Rows(id).size(), 2u) << "one row per distinct address";

  // Five reloads and re-stores, alternately reading the texts, must leave the stored texts, the
  // link rows and the history count unchanged.
  Reopen();
  int64_t history = FDB.ReadFieldAsInt64("select count(*) from HistTasks");
  for (int round = 0; round < 5; ++round) {
    TTaskList list(FDB);
    list.Load(std::to_string(id));
    ASSERT_EQ(list.Count(), 1);
    TTask& t = list.Get(0);
    // Every other round reads the texts (expanding them) before storing.
    if (round % 2 == 0) {
      EXPECT_EQ(t.TitleHTML(), title);
      EXPECT_EQ(t.TextHTML(), text);
    }
    t.SetModified(true);
    list.Store(false);
    EXPECT_EQ(Column("select Title from TaskEditView where idTask=:P0", id), storedTitle) << round;
    EXPECT_EQ(Column("select Text,Text2 from TaskEditView where idTask=:P0", id), storedText) << round;
    EXPECT_EQ(Rows(id).size(), 2u) << round;
    EXPECT_EQ(FDB.ReadFieldAsInt64("select count(*) from HistTasks"), history) << round;
  }
}

// An href holding a number with no matching link row is written straight into the stored title;
// loading must leave that number as it is.
TEST_P(LinksTest, AnUnknownIdentifierStaysANumber) {
  int64_t id;
  {
    TTaskList list(FDB);
    TTask& t = NewTask(list, "x");
    id = t.idItem();
    list.Store(false);
  }
  FDB.StartTransaction(1);
  TSQL& u = FDB.PrepareWriteSQL(1, "update TaskEditView set Title=:P0 where idTask=:P1");
  u.Params(0).SetBytes("<a href=\"999\">gone</a>");
  u.Params(1).SetInt64(id);
  u.ExecQuery();
  FDB.CommitTransaction(1);
  TTaskList list(FDB);
  list.Load(std::to_string(id));
  EXPECT_EQ(list.Get(0).TitleHTML(), "<a href=\"999\">gone</a>");
}

// Copying into a second fresh database must carry whole addresses, including the first database's
// own, in both texts and non-text links, since the first database's link identifiers mean nothing
// there.
TEST_P(LinksTest, ACopyTakesTheAddressesNotTheIdentifiers) {
  std::string own = Address(itNote, 0, 5);
  int64_t id;
  {
    TTaskList list(FDB);
    TTask& t = NewTask(list, Anchor(own, "n"));
    t.SetTextHTML(Anchor(Address(itTask, 0, 77), "t"));
    t.NonTextLinks().AddNew().SetLink(Address(itToDo, 0, 3));
    id = t.idItem();
    list.Store(false);
  }
  test::TTempDir otherDir;
  std::string otherPath = otherDir.File("other.qelm");
  test::MakeFreshDatabase(otherPath);
  TDatabase other;
  ASSERT_TRUE(other.Open(otherPath, "SYSDBA", "x", ""));
  int64_t copyID;
  {
    TTaskList source(FDB);
    source.Load(std::to_string(id));
    TTaskList target(other);
    TTask& copy = target.AddNew();
    copy.Assign(source.Get(0), false);
    copy.SetidCalendar(target.DefaultidCalendar());  // calendars are not copied here
    copyID = copy.idItem();
    target.Store(false);
  }
  TTaskList again(other);
  again.Load(std::to_string(copyID));
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.Get(0).TitleHTML(), Anchor(own, "n")) << "the address of the first database, whole";
  EXPECT_EQ(again.Get(0).TextHTML(), Anchor(Address(itTask, 0, 77), "t"));
  TLinkList& nonText = again.Get(0).NonTextLinks();
  ASSERT_EQ(nonText.Count(), 1);
  EXPECT_EQ(nonText[0].Link(), Address(itToDo, 0, 3));
  other.Close();
}

// a is 123 and b is 1234, so a lookup for 123 must not match 1234, nor the foreign address with
// 123, nor a note-tab address under e, nor e's identifier followed by "9". Each call replaces the
// vector's contents, as the exact comparisons show.
TEST_P(LinksTest, ReferencesMatchWholeIdentifiersOnly) {
  TTaskList list(FDB);
  TTask& a = NewTask(list, "a");
  TTask& b = NewTask(list, "b");
  a.SetidItem(123);
  b.SetidItem(1234);
  TTask& c = NewTask(list, Anchor(Address(itTask, 0, 123), "a"));
  c.NonTextLinks().AddNew().SetLink(Address(itTask, 0, 1234));
  c.NonTextLinks().AddNew().SetLink("qelm:///elsewhere/Other.qelm/tasks/123");
  c.NonTextLinks().AddNew().SetLink(Address(itTask, 0, 0));
  TTask& d = NewTask(list, Anchor(Address(itTask, 0, 1234), "b"));
  // A full-length identifier: its address is longer than one cipher block,
  // so an enciphered database is searched by an enciphered prefix.
  TTask& e = NewTask(list, "e");
  TTask& f = NewTask(list, Anchor(Address(itNoteTab, e.idItem(), 5), "not a task"));
  f.NonTextLinks().AddNew().SetLink(Address(itTask, 0, e.idItem()));
  NewTask(list, Anchor("/tasks/" + std::to_string(e.idItem()) + "9", "longer"));
  list.Store(false);

  std::vector<TItemReference> refs;
  a.GetReferencesItemsID(refs, false);
  EXPECT_EQ(refs, (std::vector<TItemReference>{{c.idItem(), irBackText}}));
  // With true only the text reference from d comes back; with false c's non-text link to b is
  // added.
  b.GetReferencesItemsID(refs, true);
  EXPECT_EQ(refs, (std::vector<TItemReference>{{d.idItem(), irBackText}}));
  b.GetReferencesItemsID(refs, false);
  std::sort(refs.begin(), refs.end(), [](auto& x, auto& y) { return x.Relation < y.Relation; });
  EXPECT_EQ(refs, (std::vector<TItemReference>{{d.idItem(), irBackText}, {c.idItem(), irBackNonText}}));
  c.GetReferencesItemsID(refs, false);
  // c's forward references omit the foreign address and the address with identifier 0.
  EXPECT_EQ(refs, (std::vector<TItemReference>{{123, irForward}, {1234, irForward}}));
  e.GetReferencesItemsID(refs, false);
  EXPECT_EQ(refs, (std::vector<TItemReference>{{f.idItem(), irBackNonText}}));
}

QELM_ALL_CIPHERS(LinksTest);

}  // namespace
}  // namespace qelm
