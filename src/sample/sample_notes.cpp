/*
 * Writes the sample's notes in a fixed order: note trees and custom icons, then notes in batches
 * of 200, then attachments and links on some tasks, then trashing of a few notes. While the notes
 * are written, FTargets collects every tab and its last anchor, so the formatted text and titles
 * of later notes can link back to them. FNotesByTree keeps the notes of each tree so a later note
 * can be put under one of them. Every random choice uses the caller's generator. Creation dates,
 * however, come from the note number, so they do not use up random draws.
 */
#include "sample/sample_notes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "db/database.h"
#include "env/status.h"
#include "items/anchor.h"
#include "items/attachment.h"
#include "items/itemlink.h"
#include "items/links.h"
#include "items/note.h"
#include "items/noteicon.h"
#include "items/richlinks.h"
#include "items/task.h"

namespace qelm {
namespace {

const char* const kTrees[] = {"Projects", "Personal", "Reference"};
const char* const kTopics[] = {"Budget",   "Ideas",      "Meeting notes", "Recipes", "Travel plans", "Reading list",
                               "Contacts", "Renovation", "Garden",        "Car",     "Taxes 2024",   "Café list"};
const char* const kTabNames[] = {"Overview", "Details", "To check", "Links", "Notizen \xC3\xBC", "Log"};
const char* const kLines[] = {"Call the supplier about the offer.", "Compare three quotes before deciding.",
                              "Keep the receipts in the blue folder.", "Ask Anna about the dates.",
                              "Prices went up by 5 % since spring.", "Grüße an das Team; nächste Woche mehr."};

class TSampleNotes {
 public:
  TSampleNotes(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random,
               const std::vector<int64_t>& tasks, TSampleReport& report)
      : FDB(db), FOptions(options), FRandom(random), FTasks(tasks), FReport(report) {}

  void Run();

 private:
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
  bool Chance(double share) { return std::uniform_real_distribution<double>(0, 1)(FRandom) < share; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }
  // Compressible bytes are whole text lines cut to n. The other kind takes the low byte of one
  // 64-bit draw per byte.
  std::string Bytes(size_t n, bool compressible);
  void MakeTrees();
  void MakeIcons();
  void FillNote(TNote& note, int number);
  std::string FormatedText(TNote& note, TNoteTab& tab, int lines);
  void AttachTo(TAttachmentList& list, int64_t idTab);
  void Flush(TNoteList& list);
  void AttachToTasks();
  std::string Address(TItemType kind, int64_t parent, int64_t id, int64_t note = 0) {
    return ItemLinkOf(FDB.DatabaseName(), kind, parent, id, note);
  }

  TDatabase& FDB;
  const TSampleOptions& FOptions;
  std::mt19937_64& FRandom;
  const std::vector<int64_t>& FTasks;
  TSampleReport& FReport;
  std::vector<int32_t> FTrees;
  std::vector<int32_t> FIcons;
  // Stored notes by tree (parents for later notes), and their tabs and
  // anchors as link targets.
  std::vector<std::vector<int64_t>> FNotesByTree;
  struct TTarget {
    int64_t Note, Tab;
    int32_t Anchor;
  };
  std::vector<TTarget> FTargets;
  std::vector<int64_t> FStored;
  bool FInlineMade = false;  // at least one inline picture
};

std::string TSampleNotes::Bytes(size_t n, bool compressible) {
  std::string s;
  s.reserve(n);
  if (compressible) {
    while (s.size() < n) s += std::string(kLines[Below(std::size(kLines))]) + "\r\n";
    s.resize(n);
  } else {
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(FRandom());
  }
  return s;
}

// Reuses a tree that has the same name, so running again adds no trees. Only new trees are
// counted. FNotesByTree is made parallel to FTrees.
void TSampleNotes::MakeTrees() {
  TNoteTreeInfoList trees(FDB);
  trees.LoadAll();
  for (const char* name : kTrees) {
    TTreeInfo* tree = nullptr;
    for (int i = 0; i < trees.Count() && !tree; ++i)
      if (trees.Get(i).Name() == name) tree = &trees.Get(i);
    if (!tree) {
      tree = &trees.AddNew();
      tree->SetName(name);
      tree->SetColor(static_cast<int32_t>(Below(0xFFFFFF)));
      ++FReport.NoteTrees;
    }
    FTrees.push_back(static_cast<int32_t>(tree->idItem()));
  }
  trees.Store(false);
  FNotesByTree.resize(FTrees.size());
}

// Adds three icons each time with sizes 200, 250 and 300 after the header bytes, and counts what
// Store reports.
void TSampleNotes::MakeIcons() {
  TNoteIconList icons(FDB);
  for (int i = 0; i < 3; ++i) {
    TNoteIcon& icon = icons.AddNew();
    // The stored form of a picture; this program keeps the bytes as they are.
    icon.SetIcon("\x89PNG\r\n\x1A\n" + Bytes(200 + 50 * i, false));
    icon.SetIndex(i);
    FIcons.push_back(icon.idNoteIcon());
  }
  FReport.NoteIcons += icons.Store(false);
}

// Plain RTF with one \par per line, followed by zero to three links.
std::string TSampleNotes::FormatedText(TNote& note, TNoteTab& tab, int lines) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n\\pard\\f0\\fs20 ";
  for (int i = 0; i < lines; ++i) {
    rtf += kLines[Below(std::size(kLines))];
    rtf += "\\par\r\n";
  }
  int links = static_cast<int>(Below(4));
  for (int i = 0; i < links; ++i) {
    std::string target;
    // 0–2 link to a note, 3–4 to a tab or its anchor, 5–7 to a task, 8 to the note's own tab, and
    // 9 outside the database. With no targets yet, kind 1 falls to a task, or, if there are no
    // tasks, to the outside link.
    size_t kind = Below(10);
    if (kind < 3 && !FTargets.empty()) {
      // Targets hold only tabs written earlier, because this tab is added to FTargets after its
      // text is made.
      const TTarget& t = FTargets[Below(FTargets.size())];
      target = Address(itNote, 0, t.Note);
    } else if (kind < 5 && !FTargets.empty()) {
      const TTarget& t = FTargets[Below(FTargets.size())];
      target = t.Anchor != 0 ? Address(itAnchor, t.Tab, t.Anchor, t.Note) : Address(itNoteTab, t.Note, t.Tab);
    } else if (kind < 8 && !FTasks.empty()) {
      target = Address(itTask, 0, FTasks[Below(FTasks.size())]);
    } else if (kind == 8) {
      target = Address(itNoteTab, note.idItem(), tab.idItem());  // its own tab
    } else {
      target = Chance(0.5) ? "qelm:///archive/Old notes.qelm/notes/" + std::to_string(1000 + Below(9000))
                           : "https://example.org/page" + std::to_string(Below(100));
    }
    rtf += "See " + RichTextHyperlink(target, "link " + std::to_string(i + 1)) + ".\\par\r\n";
  }
  return rtf + "}";
}

void TSampleNotes::AttachTo(TAttachmentList& list, int64_t idTab) {
  TAttachment& a = list.AddNew();
  // 0 is a large random PDF of 400–600 KB, 1 is a large repetitive CSV, and 2–5 is a picture shown
  // in a tab. The first attachment that has a tab is always a picture. Everything else is a text
  // file.
  size_t kind = Below(20);
  if (kind == 0) {
    a.SetFileName("scan" + std::to_string(Below(1000)) + ".pdf");
    a.LoadData(Bytes(400000 + Below(200000), false));  // large, stored raw
  } else if (kind == 1) {
    a.SetFileName("export.csv");
    a.LoadData(Bytes(450000, true));  // large, stored compressed
  } else if ((kind < 6 || !FInlineMade) && idTab != 0) {
    FInlineMade = true;
    // A picture shown inside a tab's formatted text.
    a.SetCID("cid:" + std::to_string(idTab));
    a.SetFileName("image" + std::to_string(Below(100)) + ".png");
    a.LoadData("\x89PNG\r\n\x1A\n" + Bytes(2000 + Below(3000), false));
  } else {
    a.SetFileName(std::string(Pick(kTopics)) + ".txt");
    a.LoadData(Bytes(100 + Below(5000), true));
  }
  ++FReport.Attachments;
}

void TSampleNotes::FillNote(TNote& note, int number) {
  size_t tree = Below(FTrees.size());
  note.SetidTree(FTrees[tree]);
  std::vector<int64_t>& siblings = FNotesByTree[tree];
  // Six in ten notes get a parent from the same tree, which can be a note of the current unstored
  // batch.
  if (!siblings.empty() && Chance(0.6)) note.SetidParent(siblings[Below(siblings.size())]);
  std::string title = std::string(Pick(kTopics)) + " " + std::to_string(number);
  if (Chance(0.1) && !FTargets.empty())
    note.SetTitleHTML(title + " (see <a href=\"" + Address(itNote, 0, FTargets[Below(FTargets.size())].Note) +
                      "\">earlier</a>)");
  else
    note.SetTitle(title);
  // One in five notes uses a custom icon's ID. The others get one of 40 built-in indexes.
  if (Chance(0.2) && !FIcons.empty())
    note.SetIconIndex(FIcons[Below(FIcons.size())]);
  else
    note.SetIconIndex(static_cast<int32_t>(Below(40)));
  note.SetExpanded(Chance(0.5));
  note.SetFavorite(Chance(0.05));
  int tabs = 1 + static_cast<int>(Below(3));
  int64_t firstTab = 0;
  for (int i = 0; i < tabs; ++i) {
    TNoteTab& tab = note.Tabs().AddNew();
    if (Chance(0.7)) tab.SetName(Pick(kTabNames));
    // Usually 2–21 lines. One tab in twenty gets up to 301 lines.
    int lines = 2 + static_cast<int>(Below(Chance(0.05) ? 300 : 20));
    std::string text;
    for (int k = 0; k < lines; ++k) text += std::string(kLines[Below(std::size(kLines))]) + "\r\n";
    tab.SetText(text);
    tab.SetFormatedText(FormatedText(note, tab, lines));
    if (Chance(0.1)) tab.SetColor(static_cast<int32_t>(Below(0xFFFFFF)));
    int32_t anchor = 0;
    if (Chance(0.3)) {
      int anchors = 1 + static_cast<int>(Below(2));
      for (int k = 0; k < anchors; ++k) {
        TAnchor& a = tab.Anchors().AddNew();
        a.SetName("Section " + std::to_string(k + 1));
        // The anchor sits on a line number below the tab's line count.
        a.SetItemNo(static_cast<int32_t>(Below(lines)));
        anchor = a.idAnchor();
        ++FReport.Anchors;
      }
    }
    // Records the tab with the last anchor made on it, or 0 when it has none.
    FTargets.push_back({note.idItem(), tab.idItem(), anchor});
    if (i == 0) firstTab = tab.idItem();
    ++FReport.NoteTabs;
  }
  if (Chance(0.2)) {
    int n = 1 + static_cast<int>(Below(3));
    for (int i = 0; i < n; ++i) AttachTo(note.Attachments(), firstTab);
  }
  siblings.push_back(note.idItem());
  // Spread over the three years like the other kinds, so that a cut-off
  // finds old notes; a child is never older than its parent's creation.
  // Taken from the number, not the random stream, so the items after the
  // notes stay as they were.
  TDateTime today = std::floor(FOptions.Today != 0 ? FOptions.Today : Today());
  // 389 shares no factor with 1095, so notes 1 to 1095 each land on a different day. Note 3 gives
  // (1167 mod 1095) = 72, that is 72.4 days before the reference day.
  TDateTime day = today - static_cast<double>((number * 389) % (3 * 365)) - 0.4;
  // A child's date is raised to its parent's creation date, so the child is never dated before it.
  if (TNote* parent = dynamic_cast<TNote*>(note.Parent())) day = std::max(day, parent->Created());
  note.SetCreated(day);
  for (int i = 0; i < note.Tabs().Count(); ++i) {
    note.Tabs().Get(i).SetCreated(day);
    note.Tabs().Get(i).SetLastChanged(day);
  }
  note.SetLastChanged(day);
}

// The stored IDs collected here are the pool that notes are later trashed from. Cancelling after a
// batch keeps the batches already stored.
void TSampleNotes::Flush(TNoteList& list) {
  list.Store(false);
  for (int i = 0; i < list.Count(); ++i) FStored.push_back(list.Get(i).idItem());
  FReport.Notes += list.Count();
  list.Clear();
  if (StatusCancelled()) throw ECancelled();
}

void TSampleNotes::AttachToTasks() {
  if (FTasks.empty()) return;
  // About one task in twenty, and at least one. The picks can repeat.
  size_t count = std::max<size_t>(1, FTasks.size() / 20);
  std::string ids;
  for (size_t i = 0; i < count; ++i) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(FTasks[Below(FTasks.size())]);
  }
  TTaskList tasks(FDB);
  tasks.Load(ids);
  for (int i = 0; i < tasks.Count(); ++i) {
    TTask& t = tasks.Get(i);
    if (t.HasAttachments() && !t.Attachments().Empty()) continue;  // listed twice
    AttachTo(t.Attachments(), 0);
    // The first loaded task always gets a link to a note when any notes exist. Other tasks get one
    // three times in ten.
    if ((i == 0 || Chance(0.3)) && !FTargets.empty())
      t.NonTextLinks().AddNew().SetLink(Address(itNote, 0, FTargets[Below(FTargets.size())].Note));
  }
  tasks.Store(false);
}

void TSampleNotes::Run() {
  // -1 means a fifth of Items. Zero notes skips the trees and icons as well.
  int count = FOptions.Notes >= 0 ? FOptions.Notes : FOptions.Items / 5;
  if (count == 0) return;
  StatusText("Notes");
  MakeTrees();
  MakeIcons();
  TNoteList list(FDB);
  const int kBatch = 200;
  for (int i = 0; i < count; ++i) {
    FillNote(list.AddNew(), i + 1);
    if (list.Count() >= kBatch) Flush(list);
  }
  Flush(list);
  AttachToTasks();
  // A few notes go to the trash (with the notes below them).
  TNoteList live(FDB);
  live.LoadAll();
  std::string trash;
  // One note for every 30, and at least one. The picks can repeat.
  int trashed = std::max(1, count / 30);
  for (int i = 0; i < trashed && !FStored.empty(); ++i) {
    if (!trash.empty()) trash += ',';
    trash += std::to_string(FStored[Below(FStored.size())]);
  }
  live.DeleteItems(trash, true, false);
}

}  // namespace

// tasks are the IDs of stored tasks, which serve as link targets and receive attachments.
void AddSampleNotes(TDatabase& db, const TSampleOptions& options, std::mt19937_64& random,
                    const std::vector<int64_t>& tasks, TSampleReport& report) {
  TSampleNotes notes(db, options, random, tasks, report);
  notes.Run();
}

}  // namespace qelm
