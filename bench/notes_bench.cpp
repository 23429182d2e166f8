// Notes, packed blobs and references against bare work in the same process:
//  - storing 20,000 new notes with one tab each through TNoteList against
//    the same inserts run directly through TDB (target: at most 2x);
//  - WritePackedBlob of 4 MB of random bytes against one zlib compress of
//    the same bytes (the probe decides without compressing it all: target
//    at most 0.1x);
//  - GetReferencesItemsID over 100,000 link rows against the bare indexed
//    select of the back references.
// Each store run writes into its own copy of an empty database.
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/random.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/itemlink.h"
#include "items/note.h"
#include "items/packedblob.h"
#include "items/task.h"
#include "items/texttags.h"

using namespace qelm;

namespace {

// Notes per store run; with one tab each, the bare path executes four inserts per note, so 80,000
// statements per run.
constexpr int kNotes = 20000;
// Spread over the 1,000 tasks by i % 1000, this gives each task 100 link rows.
constexpr int kLinkRows = 100000;
// Rounds of the store benchmark, each running both ways once, and the run count given to Compare
// for references.
constexpr int kRounds = 3;

// Title, Text and Rtf depend only on the index, so both store paths write the same content for
// note i.
std::string Title(int i) { return "Note number " + std::to_string(i); }
std::string Text(int i) { return "Plain text of note " + std::to_string(i) + "\r\nwith a second line"; }
std::string Rtf(int i) {
  // Six formatted lines per note give WritePackedBlob a body of a few hundred bytes to pack.
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\f0 ";
  for (int k = 0; k < 6; ++k) rtf += "Formatted line " + std::to_string(k) + " of note " + std::to_string(i) + "\\par ";
  return rtf + "}";
}

// No benchmark can go on without the database, so a failed open ends the process with status 1.
void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

// Wall time of one call, measured on steady_clock so that changes to the system clock do not move
// it.
double Seconds(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bare way: the four rows of a note with one tab, values bound by hand.
void BareInsert(TDatabase& db, int32_t tree) {
  // All 20,000 notes go into transaction 1, which is committed once after the loop.
  db.StartTransaction(1);
  TDateTime now = Now();
  for (int i = 0; i < kNotes; ++i) {
    // Both IDs are drawn before any insert: the note ID is reused by its user-data and tab rows,
    // the tab ID by the tab's user-data row.
    int64_t note = NewItemID(itNote), tab = NewItemID(itNoteTab);
    // The statement is fetched by its text on every iteration, so finding it is part of the timed
    // work.
    TSQL& n = db.PrepareWriteSQL(1,
                                 "insert into NoteEditView (idParent,idNoteTree,Created,LastChanged,Title,IconIndex,"
                                 "ReadAccess,WriteAccess,Tags,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)");
    n.Params(0).SetInt64(0);
    n.Params(1).SetInteger(tree);
    n.Params(2).SetDateTime(now);
    n.Params(3).SetDateTime(now);
    // The title is stored in tagged form, converted from the plain title by PlainToTagged.
    n.Params(4).SetBytes(PlainToTagged(Title(i)));
    n.Params(5).SetInteger(0);
    n.Params(6).SetInt64(-1);
    n.Params(7).SetInt64(-1);
    n.Params(8).SetBytes("");
    n.Params(9).SetInt64(note);
    n.ExecQuery();
    TSQL& u = db.PrepareWriteSQL(1,
                                 "insert into NoteUserDataView (Expanded,SelectedTab,NoteIndex,Favorite,LastViewed,"
                                 "idNote) values(:P0,:P1,:P2,:P3,:P4,:P5)");
    u.Params(0).SetInteger(1);
    u.Params(1).SetInt64(0);
    u.Params(2).SetInteger(i % 32000);
    u.Params(3).SetInteger(0);
    u.Params(4).SetDateTime(0);
    u.Params(5).SetInt64(note);
    u.ExecQuery();
    TSQL& t = db.PrepareWriteSQL(1,
                                 "insert into NoteTabEditView (idNote,Name,Text,FormatedText,Color,ReadAccess,"
                                 "WriteAccess,LastChanged,Text2,BackColor,ResizedImages,Created,idNoteTab) "
                                 "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12)");
    t.Params(0).SetInt64(note);
    t.Params(1).SetBytes("Tab 1");
    t.Params(2).SetBytes(Text(i));
    // The formatted text goes through WritePackedBlob here too, so both ways pay the packing cost.
    WritePackedBlob(Rtf(i), t.Params(3));
    t.Params(4).SetNull();
    t.Params(5).SetInt64(-1);
    t.Params(6).SetInt64(-1);
    t.Params(7).SetDateTime(now);
    t.Params(8).SetBlob("");
    t.Params(9).SetNull();
    t.Params(10).SetBytes("");
    t.Params(11).SetDateTime(now);
    t.Params(12).SetInt64(tab);
    t.ExecQuery();
    TSQL& d = db.PrepareWriteSQL(1, "insert into NoteTabUserDataView (CarPos,TabIndex,idNoteTab) values(:P0,:P1,:P2)");
    d.Params(0).SetInteger(-1);
    d.Params(1).SetInteger(0);
    d.Params(2).SetInt64(tab);
    d.ExecQuery();
  }
  db.CommitTransaction(1);
}

// The item model's way: new notes and tabs filled by setters, stored by the
// list.
void ModelInsert(TDatabase& db) {
  // Filling the notes through their setters is timed along with Store, since the whole function
  // runs inside Seconds.
  TNoteList list(db);
  for (int i = 0; i < kNotes; ++i) {
    TNote& n = list.AddNew();
    n.SetTitle(Title(i));
    TNoteTab& t = n.Tabs().AddNew();
    t.SetText(Text(i));
    t.SetFormatedText(Rtf(i));
  }
  list.Store(false);
}

void StoreBenchmark(const std::filesystem::path& dir, const std::string& empty) {
  std::vector<double> bare, model;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      // The order alternates between rounds: round 0 runs bare then model, round 1 model then
      // bare, so neither way always goes first.
      bool runModel = (k == 0) == (r % 2 == 1);
      // Each run gets a fresh copy of the empty database (store00.qelm, store01.qelm, ...), so
      // both ways start from the same state.
      std::string file = (dir / ("store" + std::to_string(r) + std::to_string(k) + ".qelm")).string();
      std::filesystem::copy_file(empty, file);
      TDatabase db;
      Open(db, file);
      // The note tree is looked up before the timer starts; only the bare path needs it.
      int32_t tree = DefaultNoteTree(db, 1, false);
      // Only the inserts are timed; copying, opening, closing and removing the file stay outside.
      double s = runModel ? Seconds([&] { ModelInsert(db); }) : Seconds([&] { BareInsert(db, tree); });
      (runModel ? model : bare).push_back(s);
      db.Close();
      std::filesystem::remove(file);
    }
  }
  // The bare median is the baseline, so its ratio is printed as 1 and the model's as its median
  // over the bare one.
  double mb = bench::Median(bare), mm = bench::Median(model);
  std::printf("Store %d new notes with a tab each\n", kNotes);
  std::printf("  %-28s median %8.3f s   ratio %.3f\n", "bare inserts (TDB)", mb, 1.0);
  std::printf("  %-28s median %8.3f s   ratio %.3f   (target <= 2)\n", "TNoteList::Store", mm, mm / mb);
  std::fflush(stdout);
}

void PackBenchmark() {
  // 4 << 20 is 4,194,304 bytes, filled from a generator seeded with 1 so every run packs the same
  // bytes.
  std::string data(4 << 20, '\0');
  std::mt19937_64 rng(1);
  for (char& c : data) c = static_cast<char>(rng());
  // Sizes are added up and printed so the results of both packers are used.
  size_t sink = 0;
  // One parameter for all runs, as a pooled statement keeps its own.
  TSQLParam p;
  bench::Compare("Pack 4 MB of random bytes",
                 {{"zlib compress2",
                   [&] {
                     // compressBound gives the worst-case output size, so the buffer always has
                     // room; compress2 then sets size to the real length.
                     uLongf size = compressBound(static_cast<uLong>(data.size()));
                     std::string out(size, '\0');
                     compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                               Z_DEFAULT_COMPRESSION);
                     sink += size;
                   },
                   {}},
                  {"WritePackedBlob",
                   [&] {
                     WritePackedBlob(data, p);
                     sink += p.Bytes().size();
                   },
                   {}}},
                 5);
  std::printf("  (target ratio <= 0.1)   [%zu]\n", sink);
}

void ReferencesBenchmark(const std::filesystem::path& dir, const std::string& empty) {
  std::string file = (dir / "links.qelm").string();
  std::filesystem::copy_file(empty, file);
  TDatabase db;
  Open(db, file);
  // 1,000 tasks; 100,000 link rows of other items pointing at them (and at
  // their longer-numbered neighbours' prefixes alike).
  TTaskList tasks(db);
  // Start times are 0.01 day apart and each task lasts 0.02 day.
  for (int i = 0; i < 1000; ++i) {
    TTask& t = tasks.AddNew();
    t.SetTitle("task " + std::to_string(i));
    t.SetStartTime(EncodeDate(2025, 1, 1) + i * 0.01);
    t.SetEndTime(EncodeDate(2025, 1, 1) + i * 0.01 + 0.02);
  }
  tasks.Store(false);
  db.StartTransaction(1);
  // Link IDs 1 to 100,000 are set by hand rather than drawn.
  TSQL& q = db.PrepareWriteSQL(1, "insert into Links (idLink,idItem,NonText,Link) values(:P0,:P1,:P2,:P3)");
  for (int i = 0; i < kLinkRows; ++i) {
    q.Params(0).SetInt64(i + 1);
    q.Params(1).SetInt64(NewItemID(itNote));
    // Every fifth row is marked NonText.
    q.Params(2).SetInteger(i % 5 == 0 ? 1 : 0);
    // Row i points at task i % 1000, with "/3" appended on every seventh row: i = 7 gives
    // "/tasks/<id of task 7>/3", i = 1007 points at the same task without the suffix.
    q.Params(3).SetBytes("/tasks/" + std::to_string(tasks.Get(i % 1000).idItem()) + (i % 7 == 0 ? "/3" : ""));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
  size_t found = 0;
  std::vector<TItemReference> refs;
  bench::Compare("References of 1,000 tasks among " + std::to_string(kLinkRows) + " link rows",
                 {{"bare indexed select",
                   [&] {
                     for (int i = 0; i < tasks.Count(); ++i) {
                       // A prefix match, so it also finds the suffixed links and those of tasks
                       // whose IDs begin with this one's digits.
                       TSQL& s = db.PrepareReadSQL("select idItem,NonText,Link from Links where Link starting with :P0");
                       s.Params(0).SetBytes("/tasks/" + std::to_string(tasks.Get(i).idItem()));
                       s.ExecQuery();
                       // Rows are only counted, not read field by field.
                       for (; !s.Eof(); s.Next()) ++found;
                       s.Close();
                     }
                   },
                   {}},
                  {"back references only",
                   [&] {
                     for (int i = 0; i < tasks.Count(); ++i) {
                       // The true argument takes the back references only, matching this entry's
                       // label.
                       tasks.Get(i).GetReferencesItemsID(refs, true);
                       found += refs.size();
                     }
                   },
                   {}},
                  {"GetReferencesItemsID",
                   [&] {
                     for (int i = 0; i < tasks.Count(); ++i) {
                       tasks.Get(i).GetReferencesItemsID(refs, false);
                       found += refs.size();
                     }
                   },
                   {}}},
                 kRounds);
  // found is printed so the results of all three ways are used.
  std::printf("  (the whole call also reads the task's own links: three statements against one)   [%zu]\n", found);
  db.Close();
}

}  // namespace

// Arguments name the parts to run ("pack", "store", "references"); none
// runs all.
int main(int argc, char** argv) {
  // With no arguments every part runs; otherwise only the parts named exactly.
  auto wanted = [&](const char* part) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == part) return true;
    return false;
  };
  // Called before any NewItemID, which every part that touches a database uses.
  RandomizeIDs();
  // The process ID in the directory name keeps concurrent runs from sharing files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("notes-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string empty = (dir / "empty.qelm").string();
  {
    TDatabase db;
    db.CreateDatabase(empty);
  }
  if (wanted("pack")) PackBenchmark();
  if (wanted("store")) StoreBenchmark(dir, empty);
  if (wanted("references")) ReferencesBenchmark(dir, empty);
  // Removes the empty database and anything a part left behind.
  std::filesystem::remove_all(dir);
  return 0;
}
