// Notes on real databases, plain and enciphered: trees, notes, tabs with
// long texts and formatted text holding links, anchors, attachments, and
// what a load-and-store cycle, the trash and a permanent delete do to them.
#include "items/note.h"

#include <gtest/gtest.h>


#include "base/errors.h"
#include "db/tdb.h"
#include "items/anchor.h"
#include "items/attachment.h"
#include "items/cipherfixture.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/noteicon.h"
#include "items/packedblob.h"
#include "items/randombytes.h"
#include "items/richlinks.h"
#include "items/task.h"

namespace qelm {
namespace {

using test::RandomBytes;

// Formatted text as the editor writes it, with hyperlinks to targets.
std::string Rtf(const std::vector<std::string>& targets, int lines) {
  // Stores notes through TNoteList on each cipher the fixture provides and reads them back after
  // reopening. Rtf and LongText build formatted and plain texts that hit the awkward cases:
  // hyperlinks to the own and other databases, a non-ASCII escape, and a two-byte character split
  // across byte 4,000. The tests check that links are stored as Links rows, and that repeated
  // load-and-store cycles add no links or history rows. They also cover which notes, tabs, links
  // and attachments the trash and a permanent delete keep, tree and tab defaults, icon rights, and
  // how a copy renews its tab identifiers.
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\pard\\f0 Start \\u1078 ?";
  for (size_t i = 0; i < targets.size(); ++i)
    rtf += " " + RichTextHyperlink(targets[i], "link " + std::to_string(i)) + "\\par\r\n";
  for (int i = 0; i < lines; ++i) rtf += "Line " + std::to_string(i) + " of the formatted text\\par\r\n";
  return rtf + "}";
}

// Plain text of more than 4,000 bytes with a two-byte character across
// byte 4,000.
std::string LongText() {
  // The first 3,999 bytes are 'x', so the two-byte character takes bytes 3,999 and 4,000. The 300
  // repeats add 8 bytes each, for a total of 6,401.
  std::string text(3999, 'x');
  text += "\xC3\xA4";
  for (int i = 0; i < 300; ++i) text += " more \xD0\xB6";
  return text;
}

class NoteTest : public test::TCipherItemsTest {
 protected:
  // The optional note argument is needed only for anchor addresses, which name note, tab and
  // anchor.
  std::string Address(TItemType kind, int64_t parent, int64_t id, int64_t note = 0) {
    return ItemLinkOf(FDB.DatabaseName(), kind, parent, id, note);
  }
  int64_t Rows(const std::string& sql) { return FDB.ReadFieldAsInt64("select count(*) from " + sql); }
};

struct TExpectedTab {
  int64_t id;
  std::string Name, Text, Formated;
};

TEST_P(NoteTest, NotesComeBackAsStoredAndACycleChangesNothing) {
  const std::string other = "qelm:///elsewhere/Archive.qelm/notes/42/43";
  int64_t parentID, childID, tabID;
  std::vector<TExpectedTab> tabs;
  std::string title, anchorName = "Chapter \xC3\xA4";
  int32_t anchorID;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.txt", ""}, {"plain.txt", "Plain content"}, {"stream.bin", std::string("\x78\x9C", 2) + RandomBytes(50, 1)},
      {"big.bin", RandomBytes(410000, 2)}};
  {
    TNoteList notes(FDB);
    TNote& parent = notes.AddNew();
    TNote& child = notes.AddNew();
    parentID = parent.idItem();
    childID = child.idItem();
    child.SetidParent(parentID);
    // Links to notes are written with the full address so that the stored form can be checked for
    // relative storage below.
    title = "See <a href=\"" + Address(itNote, 0, childID) + "\">the child</a> &amp; <b>more</b>";
    parent.SetTitleHTML(title);
    // The angle brackets test that a plain title is escaped when it is read as HTML.
    child.SetTitle("Child <note>");
    child.SetIconIndex(105);
    child.SetFavorite(true);

    TNoteTab& first = parent.Tabs().AddNew();
    TNoteTab& second = parent.Tabs().AddNew();
    tabID = first.idItem();
    TAnchor& anchor = first.Anchors().AddNew();
    anchor.SetName(anchorName);
    anchor.SetItemNo(17);
    anchorID = anchor.idAnchor();
    first.SetText(LongText());
    // Five targets are used: the parent note, a tab, an anchor, a note of another database and a
    // web page. 200 filler lines make the text long enough for packing to matter.
    first.SetFormatedText(Rtf({Address(itNote, 0, parentID), Address(itNoteTab, parentID, tabID),
                               Address(itAnchor, tabID, anchorID, parentID), other, "https://example.org/x y"},
                              200));
    first.SetColor(0x00FF00);
    second.SetName("Second");
    second.SetText("short");
    second.SetFormatedText(Rtf({Address(itNote, 0, childID)}, 0));
    second.SetBackColor(0x123456);
    for (auto& [name, bytes] : files) {
      TAttachment& a = parent.Attachments().AddNew();
      a.SetFileName(name);
      a.LoadData(bytes);
    }
    // An inline attachment is named by the cid of the tab that shows it.
    TAttachment& inline_ = parent.Attachments().AddNew();
    inline_.SetCID("cid:" + std::to_string(tabID));
    inline_.SetFileName("picture.png");
    inline_.LoadData(RandomBytes(500, 3));
    notes.Store(false);
    // The tab contents are captured after Store, so the check compares against what the store left
    // in memory.
    for (TNoteTab* t : {&first, &second})
      tabs.push_back({t->idItem(), t->Name(), t->Text(), t->FormatedText()});
  }
  // The formatted text is stored with link identifiers, compressed.
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(tabID)), 4) << "one row per item address";
  // The child link in the parent's title is keyed by the parent note.
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(parentID)), 1);
  if (GetParam() < 0) {
    TSQL& q = FDB.PrepareReadSQL("select FormatedText from NoteTabs where idNoteTab=:P0");
    q.Params(0).SetInt64(tabID);
    q.ExecQuery();
    std::string stored = q.Fields(0).AsBlob();
    q.Close();
    EXPECT_TRUE(HasPackedHeader(stored));
    std::string rtf = UnpackBlob(stored);
    EXPECT_EQ(rtf.find("qelm://"), std::string::npos);
    EXPECT_NE(rtf.find(EscapeRichLinkTarget("https://example.org/x y")), std::string::npos);
    EXPECT_EQ(FDB.ReadFieldAsString("select Title from Notes where idNote=:P0", parentID).find("qelm://"),
              std::string::npos);
  }

  Reopen();
  // Reads everything fresh after a reopen and compares it with what was stored. The text
  // comparisons use EXPECT_TRUE so that multi-kilobyte strings are not printed on failure.
  auto check = [&](int round) {
    TNoteList notes(FDB);
    notes.LoadAll();
    notes.LoadTabs(true);
    TNote* parent = notes.FindNote(parentID);
    TNote* child = notes.FindNote(childID);
    ASSERT_TRUE(parent && child) << round;
    EXPECT_EQ(parent->TitleHTML(), title) << round;
    EXPECT_EQ(child->Title(), "Child <note>");
    EXPECT_EQ(child->TitleHTML(), "Child &lt;note&gt;");
    EXPECT_EQ(child->idParent(), parentID);
    EXPECT_EQ(child->idTree(), parent->idTree());
    EXPECT_EQ(child->IconIndex(), 105);
    EXPECT_TRUE(child->Favorite());
    ASSERT_EQ(parent->Tabs().Count(), 2) << round;
    for (int i = 0; i < 2; ++i) {
      TNoteTab& t = parent->Tabs().Get(i);
      EXPECT_EQ(t.idItem(), tabs[i].id);
      EXPECT_EQ(t.Name(), tabs[i].Name);
      EXPECT_TRUE(t.Text() == tabs[i].Text) << round;
      EXPECT_TRUE(t.FormatedText() == tabs[i].Formated) << round << " tab " << i;
    }
    EXPECT_EQ(parent->Tabs().Get(0).Color(), 0x00FF00);
    EXPECT_EQ(parent->Tabs().Get(1).BackColor(), 0x123456);
    EXPECT_EQ(parent->Tabs().Get(1).Color(), kNoNoteColor);
    TAnchorList& anchors = parent->Tabs().Get(0).Anchors();
    ASSERT_EQ(anchors.Count(), 1);
    EXPECT_EQ(anchors[0].Name(), anchorName);
    EXPECT_EQ(anchors[0].ItemNo(), 17);
    EXPECT_EQ(anchors[0].idAnchor(), anchorID);
    // An anchor's path is built from the note title and the tab name, each followed by a
    // backslash.
    EXPECT_EQ(anchors[0].Path(), "\\" + parent->Title() + "\\" + tabs[0].Name + "\\");
    EXPECT_EQ(anchors[0].idTree(), parent->idTree());
    TAttachmentList& attachments = parent->Attachments();
    attachments.Load(true);
    // Five attachments are expected: the four files plus the inline picture.
    ASSERT_EQ(attachments.Count(), 5);
    for (auto& [name, bytes] : files) {
      int k = attachments.IndexOfItem(name);
      ASSERT_GE(k, 0) << name;
      EXPECT_TRUE(attachments[k].Data() == bytes) << name;
    }
    EXPECT_GE(attachments.IndexOfItem("cid:" + std::to_string(tabID)), 0);
  };
  check(0);
  int64_t links = Rows("Links");
  // These baselines must hold for every round, so an unchanged store adds neither links nor
  // history rows.
  int64_t histNotes = Rows("HistNotes"), histTabs = Rows("HistNoteTabs");
  for (int round = 1; round <= 5; ++round) {
    {
      TNoteList notes(FDB);
      notes.LoadAll();
      // Alternately with and without the formatted texts in memory.
      notes.LoadTabs(round % 2 == 1);
      for (int i = 0; i < notes.Count(); ++i) {
        TNote& n = notes.Get(i);
        n.SetModified(true);
        // TitleHTML is read only in odd rounds, so stores run both with and without the title
        // having been read.
        if (round % 2 == 1) n.TitleHTML();
        for (int k = 0; k < n.Tabs().Count(); ++k) {
          n.Tabs().Get(k).SetModified(true);
          n.Tabs().Get(k).Anchors().SetModified(true);
        }
      }
      notes.Store(false);
    }
    EXPECT_EQ(Rows("Links"), links) << round;
    EXPECT_EQ(Rows("HistNotes"), histNotes) << round;
    EXPECT_EQ(Rows("HistNoteTabs"), histTabs) << round;
    check(round);
  }
}

TEST_P(NoteTest, TheTrashAndAPermanentDeleteTakeWhatTheyShould) {
  int64_t a, a1, b, other, taskID;
  {
    TNoteList notes(FDB);
    TNote& na = notes.AddNew();
    TNote& na1 = notes.AddNew();
    TNote& nb = notes.AddNew();
    a = na.idItem();
    a1 = na1.idItem();
    b = nb.idItem();
    na.SetTitle("A");
    na1.SetTitle("A1");
    nb.SetTitle("B");
    na1.SetidParent(a);
    // A and A1 link to B and B links to A. A1 also links to B from its tab. Together with the
    // other tree's note and the task, 6 Links rows are built.
    na.SetTitleHTML("<a href=\"" + Address(itNote, 0, b) + "\">to B</a>");
    na1.SetTitleHTML("<a href=\"" + Address(itNote, 0, b) + "\">also to B</a>");
    nb.SetTitleHTML("<a href=\"" + Address(itNote, 0, a) + "\">to A</a>");
    na1.Tabs().AddNew().SetFormatedText(Rtf({Address(itNote, 0, b)}, 1));
    na.Attachments().AddNew().LoadData("of A");
    // A note of another tree.
    TNoteTreeInfoList trees(FDB);
    trees.LoadAll();
    TTreeInfo& tree = trees.AddNew();
    tree.Store(false);
    TNote& no = notes.AddNew();
    no.SetidTree(static_cast<int32_t>(tree.idItem()));
    no.SetTitleHTML("<a href=\"" + Address(itNote, 0, a) + "\">to A</a>");
    other = no.idItem();
    notes.Store(false);
    // A task that refers to A.
    TTaskList tasks(FDB);
    TTask& t = tasks.AddNew();
    t.SetTitleHTML("<a href=\"" + Address(itNote, 0, a) + "\">note A</a>");
    t.SetStartTime(EncodeDateTime(2025, 5, 1, 9, 0));
    t.SetEndTime(EncodeDateTime(2025, 5, 1, 10, 0));
    tasks.Store(false);
    taskID = t.idItem();
  }
  {
    TNoteList notes(FDB);
    notes.LoadAll();
    std::vector<TItemReference> refs;
    // The references collected for A are the three items that link to it. A1 is a child of A and
    // not a referrer.
    notes.FindNote(a)->GetReferencesItemsID(refs, true);
    EXPECT_EQ(refs.size(), 3u) << "B, the note of the other tree and the task";
    // Moving A to the trash takes its child A1 and A1's tab with it. B and the note of the other
    // tree stay live.
    notes.DeleteItem(a, true, false);
  }
  EXPECT_EQ(Rows("Notes where Status=1"), 2);
  EXPECT_EQ(Rows("NoteTabs where Status=1"), 1);
  EXPECT_EQ(Rows("Notes where Status=0"), 2);
  EXPECT_EQ(Rows("Links"), 6) << "the trash keeps links";
  EXPECT_EQ(Rows("Attachments"), 1);
  {
    TNoteList trashed(FDB, true);
    trashed.LoadAll();
    ASSERT_EQ(trashed.Count(), 2);
    // A permanent delete from the trash list removes A, its attachment and its links. A1 is not
    // deleted.
    trashed.DeleteItem(a, false, false);
  }
  // The note in the trash below it stays there, with its tab and links.
  EXPECT_EQ(Rows("Notes"), 3);
  EXPECT_EQ(Rows("NoteTabs"), 1);
  EXPECT_EQ(Rows("Attachments"), 0);
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(a)), 0);
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(a1)), 1);
  {
    TNoteList trashed(FDB, true);
    trashed.LoadAll();
    ASSERT_EQ(trashed.Count(), 1);
    // Deleting A1 removes its tab and its links. The three links held by B, the other note and the
    // task all remain.
    trashed.DeleteItem(a1, false, false);
  }
  EXPECT_EQ(Rows("Notes"), 2);
  EXPECT_EQ(Rows("NoteTabs"), 0);
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(a1)), 0);
  EXPECT_EQ(Rows("Links where idItem in (" + std::to_string(b) + "," + std::to_string(other) + "," +
                 std::to_string(taskID) + ")"),
            3);

  // For good from the live list: the live note below goes with its links.
  {
    TNoteList notes(FDB);
    TNote& p = notes.AddNew();
    TNote& c = notes.AddNew();
    c.SetidParent(p.idItem());
    c.SetTitleHTML("<a href=\"" + Address(itNote, 0, b) + "\">b</a>");
    notes.Store(false);
    int64_t pid = p.idItem(), cid = c.idItem();
    TNoteList reloaded(FDB);
    reloaded.Load(std::to_string(pid));
    // Unlike the trash case, a permanent delete from the live list also removes the child note and
    // its links.
    reloaded.DeleteItem(pid, false, false);
    EXPECT_EQ(Rows("Notes where idNote=" + std::to_string(cid)), 0);
    EXPECT_EQ(Rows("Links where idItem=" + std::to_string(cid)), 0);
  }
}

TEST_P(NoteTest, DeletingATreeToTheTrashKeepsItWhileItHoldsNotes) {
  TNoteTreeInfoList trees(FDB);
  trees.LoadAll();
  TTreeInfo& tree = trees.AddNew();
  TTreeInfo& empty = trees.AddNew();
  trees.Store(false);
  int32_t idTree = static_cast<int32_t>(tree.idItem());
  {
    TNoteList notes(FDB);
    TNote& n = notes.AddNew();
    n.SetidTree(idTree);
    TNote& c = notes.AddNew();
    c.SetidTree(idTree);
    c.SetidParent(n.idItem());
    notes.Store(false);
  }
  // Both trees go to the trash in one call. The tree that holds notes keeps its row, and its notes
  // are marked as trashed.
  trees.DeleteItems(std::to_string(idTree) + "," + std::to_string(empty.idItem()), true, false);
  EXPECT_EQ(Rows("NoteTrees where idNoteTree=" + std::to_string(idTree)), 1);
  EXPECT_EQ(Rows("Notes where Status=1 and idNoteTree=" + std::to_string(idTree)), 2);
  EXPECT_EQ(trees.Count(), 1) << "the empty tree went";
}

TEST_P(NoteTest, DefaultsOfTreesNotesAndTabs) {
  FDB.ExecSQLStrings(1, "delete from NoteTrees", false, false);
  int64_t id;
  {
    TNoteList notes(FDB);
    TNote& n = notes.AddNew();
    // With NoteTrees emptied, AddNew must create a tree before the note can be placed.
    EXPECT_NE(n.idTree(), 0) << "a tree is made when there is none";
    EXPECT_EQ(n.Title(), LangText(410));
    EXPECT_TRUE(n.Expanded());
    TNoteTab& t1 = n.Tabs().AddNew();
    EXPECT_EQ(t1.Name(), LangText(419) + " 1");
    t1.SetName(LangText(419) + " 7");
    // The new tab's number follows the highest one in use: after renaming to 7, the next tab is 8,
    // not 2.
    EXPECT_EQ(n.Tabs().AddNew().Name(), LangText(419) + " 8");
    EXPECT_EQ(n.Tabs().Get(1).Index(), 1);
    notes.Store(false);
    id = n.idItem();
  }
  EXPECT_EQ(Rows("NoteTrees"), 1);
  EXPECT_EQ(DefaultNoteTree(FDB, 0, false), FDB.ReadFieldAsInteger("select idNoteTree from NoteTrees"));
  TNoteList notes(FDB);
  notes.Load(std::to_string(id));
  notes.LoadTabs(false);
  TNote& n = notes.Get(0);
  n.SetLastChanged(EncodeDate(2020, 1, 1));
  n.Tabs().Get(0).SetText("changed");
  // SetText on a tab moves its note's LastChanged from the 2020 value to the present.
  EXPECT_GT(n.LastChanged(), EncodeDate(2024, 1, 1)) << "a tab's change stamps its note";
  // A loaded tab does not know its creation time; storing it keeps the
  // stored one.
  int64_t tab = n.Tabs().Get(0).idItem();
  // The creation time is changed behind the list's back, so the store below must not write Created
  // for the loaded tab.
  FDB.ExecWriteSQL(1, "update NoteTabs set Created='2001-02-03' where idNoteTab=:P0", tab, false);
  notes.Store(false);
  EXPECT_EQ(FDB.ReadFieldAsDateTime("select Created from NoteTabs where idNoteTab=:P0", tab), EncodeDate(2001, 2, 3));
  EXPECT_EQ(FDB.ReadFieldAsString("select Text from NoteTabs where idNoteTab=:P0", tab), "changed");
}

TEST_P(NoteTest, IconsKeepTheirBytesAndNeedTheRight) {
  TNoteIconList icons(FDB);
  TNoteIcon& icon = icons.AddNew();
  EXPECT_GE(icon.idNoteIcon(), kFirstUserNoteIcon);
  std::string picture = "\x89PNG not really a picture" + RandomBytes(300, 5);
  icon.SetIcon(picture);
  icon.SetIndex(3);
  FDB.Rights().DenyEditNoteIcon = true;
  // With the edit right denied, Store writes no icons and DeleteIcon refuses. Once the right is
  // granted, the same icon is stored.
  EXPECT_EQ(icons.Store(false), 0);
  EXPECT_FALSE(icons.DeleteIcon(icon.idNoteIcon(), false));
  FDB.Rights().DenyEditNoteIcon = false;
  EXPECT_EQ(icons.Store(false), 1);
  TNoteIconList again(FDB);
  again.LoadAll();
  TNoteIcon* found = again.FindIcon(icon.idNoteIcon());
  ASSERT_NE(found, nullptr);
  // The icon is compared byte for byte, including the random binary tail.
  EXPECT_EQ(found->Icon(), picture);
  EXPECT_EQ(found->Index(), 3);
  EXPECT_TRUE(again.DeleteIcon(icon.idNoteIcon(), false));
  EXPECT_EQ(Rows("NoteIcons where idNoteIcon=" + std::to_string(icon.idNoteIcon())), 0);
}

TEST_P(NoteTest, ACopyTakesTabsAndRenamesInlineAttachments) {
  int64_t id;
  {
    TNoteList notes(FDB);
    TNote& n = notes.AddNew();
    n.SetTitle("Original");
    TNoteTab& t = n.Tabs().AddNew();
    t.SetFormatedText(Rtf({Address(itNote, 0, n.idItem())}, 3));
    t.Anchors().AddNew().SetName("here");
    TAttachment& a = n.Attachments().AddNew();
    a.SetCID("cid:" + std::to_string(t.idItem()));
    a.LoadData("picture");
    notes.Store(false);
    id = n.idItem();
  }
  TNoteList source(FDB);
  source.Load(std::to_string(id));
  source.LoadTabs(false);
  source.Get(0).Attachments().Load(true);
  TNoteList target(FDB);
  TNote& copy = target.AddNew();
  // Assign copies the tabs with new identifiers. The formatted text is read with full addresses
  // and the anchors are read as well.
  copy.Assign(source.Get(0), false);
  ASSERT_EQ(copy.Tabs().Count(), 1);
  TNoteTab& tab = copy.Tabs().Get(0);
  EXPECT_NE(tab.idItem(), source.Get(0).Tabs().Get(0).idItem());
  EXPECT_EQ(tab.FormatedText(), Rtf({Address(itNote, 0, id)}, 3)) << "read for the copy, with addresses";
  ASSERT_EQ(tab.Anchors().Count(), 1) << "read for the copy";
  EXPECT_EQ(tab.Anchors()[0].Name(), "here");
  // The inline attachment's cid is renamed to the copy's new tab identifier.
  EXPECT_EQ(copy.Attachments()[0].CID(), "cid:" + std::to_string(tab.idItem()));
  target.Store(false);
  EXPECT_EQ(Rows("Notes"), 2);
  EXPECT_EQ(Rows("Anchors"), 2);
  // The copy adds a second note, a second anchor and one Links row for its own tab.
  EXPECT_EQ(Rows("Links where idItem=" + std::to_string(tab.idItem())), 1);
}

// Instantiates every NoteTest case once per cipher the fixture defines.
QELM_ALL_CIPHERS(NoteTest);

}  // namespace
}  // namespace qelm
