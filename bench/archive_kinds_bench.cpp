// The archive run of contacts and notes against a bare copy-and-delete of
// the same rows and bytes:
//  - a source of contacts (in a few groups) and notes with several tabs of
//    rich text each (a few notes with one large tab of 1 to 4 MB), half of
//    them last changed before the cut-off, a tenth of them with an
//    attachment (one in ten of those large: 2 MB that do not compress, the
//    others 20 KB), archived into a new archive by RunArchive, against
//    selecting the old contacts, their group rows and memberships, the old
//    notes, their tabs and the attachments of both through TDB, inserting
//    them into the archive and deleting the contacts and notes from the
//    source (target: at most 2.5x);
//  - a second run that finds nothing new, after the compression the archive
//    command does between the runs, against the first (target: at most
//    0.2x);
//  - the peak resident memory during a first run above the memory before
//    it, beside that of the bare way, and the largest tab: the run reads a
//    tab's texts when it copies the tab and lets them go after, so its peak
//    follows the largest tab, not the sum of the tabs.
// Every round works on fresh copies of the same two files, and the first
// round prints the rows each way leaves behind. This build keeps contacts
// and notes that own attachments in the source (the run copies attachments
// of tasks only), so a third way, the bare one leaving those owners where
// they are, shows the run against the same rows it moved.
// Arguments: [contacts] [notes] [rounds] [MB of the largest tab] (default
// 2000 1000 2 4).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archiveutil.h"
#include "base/datetime.h"
#include "base/random.h"
#include "benchdb.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/attachment.h"
#include "items/contact.h"
#include "items/contactfields.h"
#include "items/note.h"
#include "sync/archive.h"

using namespace qelm;

namespace {

int kContacts = 2000;
int kNotes = 1000;
int kRounds = 2;
constexpr int kTabsPerNote = 3;
const TDateTime kCutOff = EncodeDate(2024, 1, 1);
constexpr size_t kLarge = 2 << 20;
constexpr size_t kSmall = 20000;
// The large tabs, a quarter, half, three quarters and all of the largest
// (MB), in old notes spread over the list, the largest in the last old one.
int kLargestTabMB = 4;
constexpr int kLargeTabs[] = {1, 2, 3, 4};

size_t gAttachmentBytes = 0;  // of old items
size_t gLargestTab = 0;

const char* const kWords[] = {"meeting", "budget", "plan",    "review", "\\'e9t\\'e9", "draft", "report",
                              "call",    "quarter", "project", "team",   "deadline",   "notes", "follow-up"};

// Rich text of about size bytes (and its plain text), lines of random
// words with some bold ones.
std::pair<std::string, std::string> RichText(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0 ", plain;
  rtf.reserve(size + 200);
  plain.reserve(size);
  int word = 0;
  while (rtf.size() < size) {
    const char* w = kWords[rng() % std::size(kWords)];
    std::string number = std::to_string(rng() % 10000);
    if (rng() % 9 == 0)
      rtf += std::string("{\\b ") + w + "} " + number + " ";
    else
      rtf += std::string(w) + " " + number + " ";
    plain += std::string(w) + " " + number + " ";
    if (++word % 12 == 0) {
      rtf += "\\par\r\n";
      plain += "\r\n";
    }
  }
  return {rtf + "}", plain};
}

TDateTime OldDay(int i) { return kCutOff - 30 - i % 600; }

void AddAttachment(TDatabase& db, int64_t owner, int k, bool old) {
  TAttachmentList atts(db, owner);
  TAttachment& a = atts.AddNew();
  size_t size = k % 10 == 0 ? kLarge : kSmall;
  a.SetFileName("file" + std::to_string(k) + ".bin");
  a.LoadData(bench::RandomBytes(size, static_cast<unsigned>(k)));
  a.SetLastChanged(kCutOff - 400);
  a.Store(false);
  if (old) gAttachmentBytes += size;
}

void MakeSource(const std::string& file) {
  TDatabase db;
  db.CreateDatabase(file);
  bench::Open(db, file);
  std::vector<std::pair<int64_t, bool>> owners;  // and whether old
  std::vector<int64_t> contactIds;
  {
    TContactList list(db);
    for (int i = 0; i < kContacts; ++i) {
      TContact& c = list.AddNew();
      c.SetFieldByID(kFirstNameField, "Anna" + std::to_string(i % 97));
      c.SetFieldByID(kLastNameField, "Berg " + std::to_string(i));
      c.SetFieldByID(3, "+49 30 " + std::to_string(100000 + i));
      c.SetFieldByID(5, "anna." + std::to_string(i) + "@example.org");
      if (i % 3 == 0) c.SetFieldByID(kCompanyField, "Company " + std::to_string(i % 50));
      if (i % 2 == 0) {
        c.SetCreated(OldDay(i) - 100);
        c.SetLastChanged(OldDay(i));
      }
      contactIds.push_back(c.idItem());
      // Every tenth, old and young by turns.
      if (i % 10 == 3 * ((i / 10) % 2)) owners.push_back({c.idItem(), i % 2 == 0});
      if (list.Count() == 500) {
        list.Store(false);
        list.Clear();
      }
    }
    list.Store(false);
  }
  {
    // Groups in a small tree, each holding old and young contacts.
    TContactList groups(db, true);
    const char* names[][2] = {{"Family", ""}, {"Cousins", "Family"}, {"Work", ""}, {"Team A", "Work"}, {"Friends", ""}};
    int k = 0;
    for (auto& n : names) {
      auto& g = static_cast<TContactGroup&>(groups.AddNew());
      g.SetFieldByID(kGroupNameField, n[0]);
      if (*n[1])
        for (int p = 0; p < groups.Count(); ++p)
          if (groups.Get(p).Subject() == n[1]) g.SetidParent(groups.Get(p).idItem());
      for (size_t m = k; m < contactIds.size(); m += 7) g.AddContact(contactIds[m]);
      ++k;
    }
    groups.Store(false);
  }
  int oldNotes = (kNotes + 1) / 2;
  TNoteList notes(db);
  for (int i = 0; i < kNotes; ++i) {
    TNote& n = notes.AddNew();
    n.SetTitle("Note number " + std::to_string(i));
    bool old = i % 2 == 0;
    int large = -1;
    if (old)
      for (int l = 0; l < static_cast<int>(std::size(kLargeTabs)); ++l)
        if (i / 2 == (oldNotes - 1) * (l + 1) / static_cast<int>(std::size(kLargeTabs))) large = l;
    for (int t = 0; t < kTabsPerNote; ++t) {
      TNoteTab& tab = n.Tabs().AddNew();
      tab.SetName("Tab " + std::to_string(t + 1));
      size_t size = t == 1 && large >= 0 ? (static_cast<size_t>(kLargeTabs[large] * kLargestTabMB) << 20) / 4 : 1500 + (i * 37 + t) % 3000;
      auto [rtf, plain] = RichText(size, static_cast<unsigned>(i * kTabsPerNote + t));
      gLargestTab = std::max(gLargestTab, rtf.size());
      tab.SetText(plain);
      tab.SetFormatedText(rtf);
      if (old) tab.SetLastChanged(OldDay(i));
    }
    if (old) {
      n.SetCreated(OldDay(i) - 100);
      n.SetLastChanged(OldDay(i));
    }
    if (i % 10 == 5 * ((i / 10) % 2)) owners.push_back({n.idItem(), old});
    if (notes.Count() == 100) {
      notes.Store(false);
      notes.Clear();
    }
  }
  notes.Store(false);
  for (size_t k = 0; k < owners.size(); ++k) AddAttachment(db, owners[k].first, static_cast<int>(k), owners[k].second);
  db.Close();
}

// The bare way; without owners it leaves the items that own attachments
// where they are, as this build's run does with contacts and notes.
void BareCopyAndDelete(const std::string& sourceFile, const std::string& archiveFile, bool owners) {
  auto filter = [&](std::string where, const char* id) {
    if (!owners) where += std::string(" and ") + id + " not in (select idParent from AttachmentFullView)";
    return where;
  };
  const std::string oldContacts = filter("Status=0 and CollAdr=0 and LastChanged<:P0", "idContact"),
                    oldNotes = filter("Status=0 and LastChanged<:P0", "idNote");
  TDatabase source, archive;
  bench::Open(source, sourceFile);
  bench::Open(archive, archiveFile);
  // The archive needs the note tree the rows name.
  bench::CopyFirstContainer(source, archive, "select first 1 idNoteTree from NoteTreeEditView",
                            "insert into NoteTreeEditView (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,"
                            "idNoteTree) values(current_timestamp,'Notes',0,-1,-1,1,");
  std::vector<int64_t> contacts, notes;
  archive.StartTransaction(1);
  bench::CopyRows(source, archive,
                  "select idContact,Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,Tags,"
                  "idAccount,AvaColor from ContactEditView where " +
                      oldContacts,
                  kCutOff,
                  "insert into ContactEditView (idContact,Created,LastChanged,Subject,FieldsData,FieldsData2,"
                  "ReadAccess,WriteAccess,Tags,idAccount,AvaColor) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,"
                  ":P10)",
                  {1, 2}, {5}, &contacts);
  // The groups (all made after the cut-off, parents first) and the
  // memberships of the old contacts.
  bench::CopyRows(source, archive,
                  "select idContact,Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,Tags,"
                  "idAccount,idParent from GroupEditView where Status=0 and LastChanged>=:P0 order by idParent",
                  kCutOff,
                  "insert into GroupEditView (idContact,Created,LastChanged,Subject,FieldsData,FieldsData2,"
                  "ReadAccess,WriteAccess,Tags,idAccount,idParent) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,"
                  ":P10)",
                  {1, 2}, {5}, nullptr);
  bench::CopyRows(source, archive,
                  "select idTask,idContact from Assignees where idContact in (select idContact from "
                  "ContactEditView where " +
                      oldContacts + ")",
                  kCutOff, "insert into Assignees (idTask,idContact) values(:P0,:P1)", {}, {}, nullptr);
  bench::CopyRows(source, archive,
                  "select idNote,idParent,idNoteTree,Created,LastChanged,Title,IconIndex,ReadAccess,WriteAccess,Tags "
                  "from NoteEditView where " +
                      oldNotes,
                  kCutOff,
                  "insert into NoteEditView (idNote,idParent,idNoteTree,Created,LastChanged,Title,IconIndex,"
                  "ReadAccess,WriteAccess,Tags) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)",
                  {3, 4}, {}, &notes);
  // The tabs with their texts as stored (the formatted text stays packed).
  bench::CopyRows(source, archive,
                  std::string("select idNoteTab,idNote,Name,Text,FormatedText,Color,ReadAccess,WriteAccess,"
                              "LastChanged,Text2,BackColor,ResizedImages,Created from NoteTabEditView where idNote "
                              "in (select idNote from NoteEditView where ") +
                      oldNotes + ")",
                  kCutOff,
                  "insert into NoteTabEditView (idNoteTab,idNote,Name,Text,FormatedText,Color,ReadAccess,WriteAccess,"
                  "LastChanged,Text2,BackColor,ResizedImages,Created) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,"
                  ":P10,:P11,:P12)",
                  {8, 12}, {3, 4, 9}, nullptr);
  for (const std::string& old : {"select idContact from ContactEditView where " + oldContacts,
                                 "select idNote from NoteEditView where " + oldNotes})
    bench::CopyRows(source, archive,
                    "select idAttachment,idParent,LastChanged,FileName,Size,Data from AttachmentFullView where "
                    "idParent in (" +
                        old + ")",
                    kCutOff,
                    "insert into AttachmentEditView (idAttachment,idParent,LastChanged,FileName,Size,Data) "
                    "values(:P0,:P1,:P2,:P3,:P4,:P5)",
                    {2}, {5}, nullptr);
  archive.CommitTransaction(1);
  source.StartTransaction(1);
  for (int64_t id : contacts) source.ExecWriteSQL(1, "delete from ContactEditView where idContact=:P0", id, true);
  for (int64_t id : notes) source.ExecWriteSQL(1, "delete from NoteEditView where idNote=:P0", id, true);
  source.CommitTransaction(1);
}

TArchiveReport ArchiveRun(const std::string& sourceFile, const std::string& archiveFile) {
  return bench::ArchiveRun(sourceFile, archiveFile, ItemTypeBit(itContact) | ItemTypeBit(itNote), kCutOff);
}

// The rows a way left: live contacts, notes, tabs, attachments and group
// memberships of the source, then the same in the archive.
std::string Rows(const std::string& sourceFile, const std::string& archiveFile) {
  std::string out;
  for (const std::string& file : {sourceFile, archiveFile}) {
    TDatabase db;
    bench::Open(db, file);
    for (const char* sql :
         {"select count(*) from ContactEditView where Status=0 and CollAdr=0",
          "select count(*) from NoteEditView where Status=0", "select count(*) from NoteTabEditView",
          "select count(*) from AttachmentFullView", "select count(*) from Assignees"})
      out += std::to_string(db.ReadFieldAsInt64(sql)) + " ";
    out += file == sourceFile ? "| " : "";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kContacts = std::max(20, std::atoi(argv[1]));
  if (argc > 2) kNotes = std::max(20, std::atoi(argv[2]));
  if (argc > 3) kRounds = std::max(1, std::atoi(argv[3]));
  if (argc > 4) kLargestTabMB = std::max(1, std::atoi(argv[4]));
  RandomizeIDs();
  bench::TBenchFolder dir("archive-kinds-bench");
  const std::string source = dir.File("source.qelm");
  double made = bench::Seconds([&] { MakeSource(source); });
  const std::string empty = dir.EmptyDatabase("empty.qelm");
  std::printf("Source made in %.1f s: %d contacts, %d notes of %d tabs, %zu MB; largest tab %zu KB of rich text\n",
              made, kContacts, kNotes, kTabsPerNote, static_cast<size_t>(std::filesystem::file_size(source)) >> 20,
              gLargestTab >> 10);
  std::printf("  (contacts, notes, tabs, attachments, memberships | the same in the archive)\n  source %s\n",
              Rows(source, empty).c_str());
  std::fflush(stdout);
  bench::TTimings bare, first, second, compress, kept;
  size_t peakAbove = 0, barePeakAbove = 0;
  TArchiveReport report, secondReport;
  for (int r = 0; r < kRounds; ++r) {
    // The three ways in turn, the order reversed every other round.
    for (int k = 0; k < 3; ++k) {
      int way = r % 2 == 0 ? k : 2 - k;
      bool runArchive = way == 0;
      std::string s = dir.Copy(source, "s.qelm"), a = dir.Copy(empty, "a.qelm");
      bench::TPeakAbove peak;
      if (runArchive) {
        first.Time([&] { report = ArchiveRun(s, a); });
        peakAbove = std::max(peakAbove, peak.Bytes());
        if (r == 0) std::printf("  RunArchive left   %s\n", Rows(s, a).c_str());
        compress.Time([&] { bench::CompressSource(s); });
        second.Time([&] { secondReport = ArchiveRun(s, a); });
      } else if (way == 2) {
        kept.Time([&] { BareCopyAndDelete(s, a, false); });
        if (r == 0) std::printf("  bare, owners kept %s\n", Rows(s, a).c_str());
      } else {
        bare.Time([&] { BareCopyAndDelete(s, a, true); });
        barePeakAbove = std::max(barePeakAbove, peak.Bytes());
        if (r == 0) std::printf("  bare way left     %s\n", Rows(s, a).c_str());
      }
      std::fflush(stdout);
    }
  }
  std::printf("Archive %d contacts and %d notes with %zu MB of attachments (%d rounds; medians); the second run "
              "copied %d, removed %d\n",
              report.ContactsArchived(), report.NotesArchived(), gAttachmentBytes >> 20, kRounds,
              secondReport.Kind(itContact).Copied + secondReport.Kind(itNote).Copied,
              secondReport.ContactsArchived() + secondReport.NotesArchived());
  for (TItemType kind : {itContact, itNote}) {
    const TKindReport& k = report.Kind(kind);
    std::printf("  %s: removed %d, copied %d, kept %d (", kind == itContact ? "contacts" : "notes", k.Removed,
                k.Copied, k.KeptTotal());
    for (int reason = 0; reason < krReasonCount; ++reason) std::printf("%s%d", reason ? " " : "", k.Kept[reason]);
    std::printf(" by reason)\n");
  }
  bench::PrintBothClocks([&](bool wall) {
    double mb = bare.Median(wall), mf = first.Median(wall), ms = second.Median(wall), mc = compress.Median(wall),
           mk = kept.Median(wall);
    bench::PrintRatio("bare copy and delete (TDB)", mb, 1.0);
    bench::PrintRatio("RunArchive, first run", mf, mf / mb, "target <= 2.5");
    bench::PrintRatio("bare, attachment owners kept", mk, mk / mb);
    bench::PrintRatio("RunArchive, first run", mf, mf / mk, "the same rows as the run moved");
    bench::PrintTime("compression after the first run", mc, "the command's, between the runs");
    bench::PrintRatio("RunArchive, nothing new", ms, ms / mf, "of the first run; target <= 0.2");
  });
  std::printf("Peak memory above the start: first run %zu KB, bare copy %zu KB (largest tab %zu KB, old "
              "attachments %zu KB)\n",
              peakAbove >> 10, barePeakAbove >> 10, gLargestTab >> 10, gAttachmentBytes >> 10);
  return 0;
}
