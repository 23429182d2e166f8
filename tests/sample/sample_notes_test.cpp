// The notes of the sample data: what is reported is what is stored, every
// link of a formatted text resolves, and the same seed gives the same notes.
#include <gtest/gtest.h>

#include "items/itemsfixture.h"
#include "items/note.h"
#include "sample/sample.h"

namespace qelm {
namespace {

class SampleNotesTest : public test::TItemsDBTest {
 protected:
  static TSampleOptions Options() {
    TSampleOptions o;
    o.Items = 100;
    o.Notes = 60;
    o.Seed = 7;
    o.Today = EncodeDate(2026, 6, 30);
    return o;
  }
  static std::vector<std::string> Titles(TDB& db) {
    std::vector<std::string> titles;
    TSQL& q = db.ExecReadSQL("select idNote,Title,Status from Notes order by idNote");
    for (; !q.Eof(); q.Next())
      titles.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsUTF8String() + " " + q.Fields(2).AsString());
    q.Close();
    return titles;
  }
};

TEST_F(SampleNotesTest, WritesWhatItReportsAndSameSeedSameNotes) {
  TSampleReport r = GenerateSample(FDB, Options());
  EXPECT_EQ(r.Notes, 60);
  EXPECT_EQ(Count("Notes"), 60);
  EXPECT_GT(Count("Notes where Status=1"), 0);
  EXPECT_GT(Count("Notes where idParent<>0"), 0);
  EXPECT_EQ(Count("NoteTabs"), r.NoteTabs);
  EXPECT_EQ(Count("Anchors"), r.Anchors);
  EXPECT_EQ(Count("NoteIcons where idNoteIcon>=100"), r.NoteIcons);
  EXPECT_EQ(Count("Links"), r.Links);
  EXPECT_EQ(Count("Attachments"), r.Attachments + r.MailAttachments);
  EXPECT_GT(Count("Attachments where FileName starting with 'cid:'"), 0);
  EXPECT_GT(Count("Links L where exists (select 1 from Tasks T where T.idTask=L.idItem)"), 0);

  // Every hyperlink target in the stored texts is a link of its tab, so
  // expanding leaves no bare numbers.
  TNoteList notes(FDB);
  notes.LoadAll();
  notes.LoadTabs(true);
  int links = 0;
  for (int i = 0; i < notes.Count(); ++i)
    for (int k = 0; k < notes.Get(i).Tabs().Count(); ++k) {
      const std::string& rtf = notes.Get(i).Tabs().Get(k).FormatedText();
      for (size_t p = rtf.find("HYPERLINK \""); p != std::string::npos; p = rtf.find("HYPERLINK \"", p + 1)) {
        ++links;
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(rtf[p + 11]))) << rtf.substr(p, 40);
      }
    }
  EXPECT_GT(links, 0);

  std::vector<std::string> first = Titles(FDB);
  std::string second = FDir.File("second.qelm");
  test::MakeFreshDatabase(second);
  TDatabase db2;
  ASSERT_TRUE(db2.Open(second, "SYSDBA", "x", ""));
  GenerateSample(db2, Options());
  EXPECT_EQ(Titles(db2), first);
  db2.Close();
}

}  // namespace
}  // namespace qelm
