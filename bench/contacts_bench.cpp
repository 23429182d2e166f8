// Contacts through the item model against bare statements on the same
// database:
//  - storing 50,000 new contacts of realistic shape through TContactList
//    against the same insert run directly through TDB with the field data
//    encoded beforehand (target: at most 2x);
//  - loading them through TContactList against a bare select of the same
//    columns into plain records (target: at most 1.5x); a contact decodes its
//    values when they are first read, so a third line loads and reads every
//    contact's values;
//  - the heap taken per loaded contact.
// Realistic shape: names, one or two phones, an e-mail, most with a postal
// address, some with a company, notes (a few long ones) and tags. Dates are
// left out: a date field adds a yearly task of about twenty rows, which no
// bare insert of contact rows writes.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/random.h"
#include "benchutil.h"
#include "db/database.h"
#include "db/tdb.h"
#include "items/contact.h"

using namespace qelm;

namespace {

constexpr int kContacts = 50000;
constexpr int kRounds = 3;

const char* kInsert =
    "insert into ContactEditView (Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,Tags,"
    "idAccount,AvaColor,idContact) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10)";
const char* kColumns =
    "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,idAccount,"
    "char_length(Picture),AvaColor";

const char* const kFirst[] = {"Anna", "Bert", "Clara", "Dora", "Emil", "Frieda", "G\xC3\xBCnter", "Hana"};
const char* const kLast[] = {"Berg", "Klein", "Jones", "Ruiz", "M\xC3\xBCller", "Nov\xC3\xA1k", "Okafor", "Tanaka"};
const char* const kCity[] = {"Berlin", "Krak\xC3\xB3w", "M\xC3\xBCnchen", "Z\xC3\xBC" "rich", "Lyon", "Oslo"};

// One contact's values by field id, the same for both ways.
struct TShape {
  std::vector<std::pair<int32_t, std::string>> Values;
  std::string Notes, Tags;
};

std::vector<TShape> Shapes() {
  std::mt19937_64 random(7);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  std::vector<TShape> out(kContacts);
  for (int i = 0; i < kContacts; ++i) {
    TShape& s = out[i];
    std::string first = kFirst[below(8)], last = kLast[below(8)];
    s.Values = {{1, first}, {2, last + " " + std::to_string(i)}, {3, "+49 30 " + std::to_string(100000 + i)},
                {5, first + "." + std::to_string(i) + "@example.org"}};
    if (below(2)) s.Values.push_back({4, "+49 170 " + std::to_string(2000000 + i)});
    if (below(10) < 7) {
      s.Values.push_back({6, "Hauptstra\xC3\x9F" "e " + std::to_string(1 + below(200))});
      s.Values.push_back({7, kCity[below(6)]});
      s.Values.push_back({9, std::to_string(10000 + below(89999))});
    }
    if (below(10) < 4) s.Values.push_back({21, "Company " + std::to_string(below(500))});
    if (below(10) < 3) {
      s.Notes = "Met at the fair.\r\n<b>Call back</b> in spring.";
      if (below(50) == 0)
        for (int k = 0; k < 100; ++k) s.Notes += "\r\nLine " + std::to_string(k) + " \xC3\xA4\xC3\xB6\xC3\xBC";
    }
    s.Tags = below(3) == 0 ? "customer" : "";
  }
  return out;
}

void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

// The item model's way: new contacts filled by setters, stored by the list.
void ModelInsert(TDatabase& db, const std::vector<TShape>& shapes) {
  TContactList list(db);
  for (const TShape& s : shapes) {
    TContact& c = list.AddNew();
    for (const auto& [id, value] : s.Values) c.SetFieldByID(id, value);
    if (!s.Notes.empty()) c.SetNotesHTML(s.Notes);
    c.SetTags(s.Tags);
  }
  list.Store(false);
}

// The rows the model writes, encoded beforehand.
struct TBareRow {
  std::string Subject, Data, Tags;
  int32_t Color;
};

std::vector<TBareRow> Encode(TDatabase& db, const std::vector<TShape>& shapes) {
  TContactList list(db);
  std::vector<TBareRow> rows;
  rows.reserve(shapes.size());
  for (const TShape& s : shapes) {
    TContact& c = list.AddNew();
    for (const auto& [id, value] : s.Values) c.SetFieldByID(id, value);
    if (!s.Notes.empty()) c.SetNotesHTML(s.Notes);
    c.SetTags(s.Tags);
    rows.push_back({c.Subject(), EncodeFieldValues(list.Fields(), kContactFieldsFormat, c.FieldsHTML(),
                                                   c.FieldsHTML(), {}),
                    c.StoredTags(), c.AvaColor()});
    list.Clear();
  }
  return rows;
}

// The bare way: one prepared insert, the encoded values bound by hand.
void BareInsert(TDatabase& db, const std::vector<TBareRow>& rows) {
  db.StartTransaction(1);
  TDateTime now = Now();
  for (const TBareRow& r : rows) {
    TSQL& q = db.PrepareWriteSQL(1, kInsert);
    q.Params(0).SetDateTime(now);
    q.Params(1).SetDateTime(now);
    q.Params(2).SetBytes(r.Subject);
    q.Params(3).SetBytes(std::string_view(r.Data).substr(0, std::min<size_t>(r.Data.size(), 3000)));
    q.Params(4).SetBlob(r.Data.size() > 3000 ? std::string_view(r.Data).substr(3000) : std::string_view());
    q.Params(5).SetInt64(-1);
    q.Params(6).SetInt64(-1);
    q.Params(7).SetBytes(r.Tags);
    q.Params(8).SetInteger(1);
    q.Params(9).SetInteger(r.Color);
    q.Params(10).SetInt64(NewItemID(itContact));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

// A plain record of the same columns, for the bare select.
struct TBareContact {
  int64_t id;
  TDateTime created, changed;
  std::string subject, data;
  int32_t editor;
  int64_t read, write;
  std::string tags;
  int32_t account;
  int64_t picture;
  int32_t color;
};

std::vector<TBareContact> BareSelect(TDatabase& db) {
  std::vector<TBareContact> rows;
  TSQL& q = db.ExecReadSQL(std::string("select ") + kColumns + " from ContactEditView C where Status=0 and CollAdr=0");
  while (!q.Eof()) {
    TBareContact r;
    r.id = q.Fields(0).AsInt64();
    r.created = q.Fields(1).AsDateTime();
    r.changed = q.Fields(2).AsDateTime();
    r.subject = q.Fields(3).AsUTF8String();
    r.data = q.Fields(4).AsBytes();
    if (!q.Fields(8).IsNull()) r.data += q.Fields(8).AsBlob();
    r.editor = q.Fields(5).AsInteger();
    r.read = q.Fields(6).AsInt64();
    r.write = q.Fields(7).AsInt64();
    r.tags = q.Fields(9).AsUTF8String();
    r.account = q.Fields(10).AsInteger();
    r.picture = q.Fields(11).AsInt64();
    r.color = q.Fields(12).AsInteger();
    rows.push_back(std::move(r));
    q.Next();
  }
  q.Close();
  return rows;
}

}  // namespace

int main() {
  RandomizeIDs();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("contacts-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string empty = (dir / "empty.qelm").string();
  {
    TDatabase db;
    db.CreateDatabase(empty);
  }
  std::vector<TShape> shapes = Shapes();
  std::vector<TBareRow> rows;
  {
    TDatabase db;
    Open(db, empty);
    rows = Encode(db, shapes);
    db.Close();
  }

  // --- storing, each run into a fresh copy of the empty database
  std::vector<double> bare, model;
  std::string loadFile;
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool runModel = (k == 0) == (r % 2 == 1);
      std::string file = (dir / ("store" + std::to_string(r) + std::to_string(k) + ".qelm")).string();
      std::filesystem::copy_file(empty, file);
      TDatabase db;
      Open(db, file);
      double s = runModel ? bench::Seconds([&] { ModelInsert(db, shapes); })
                          : bench::Seconds([&] { BareInsert(db, rows); });
      (runModel ? model : bare).push_back(s);
      db.Close();
      if (runModel && loadFile.empty())
        loadFile = file;
      else
        std::filesystem::remove(file);
    }
  }
  double mb = bench::Median(bare), mm = bench::Median(model);
  std::printf("Store %d new contacts\n", kContacts);
  std::printf("  %-28s median %8.3f s   ratio %.3f\n", "bare inserts (TDB)", mb, 1.0);
  std::printf("  %-28s median %8.3f s   ratio %.3f   (target <= 2)\n", "TContactList::Store", mm, mm / mb);

  // --- loading the contacts the first model run wrote
  TDatabase db;
  Open(db, loadFile);
  {
    size_t heapBefore = mallinfo2().uordblks;
    TContactList list(db);
    list.LoadAll();
    size_t heapAfter = mallinfo2().uordblks;
    std::printf("Heap in use with %d contacts loaded: +%.1f MB (%.0f bytes per contact)\n", list.Count(),
                (heapAfter - heapBefore) / 1048576.0, double(heapAfter - heapBefore) / std::max(list.Count(), 1));
    for (int i = 0; i < list.Count(); ++i) list.Get(i).FieldsHTML();
    size_t heapRead = mallinfo2().uordblks;
    std::printf("Heap in use once every value was read: +%.1f MB (%.0f bytes per contact)\n",
                (heapRead - heapBefore) / 1048576.0, double(heapRead - heapBefore) / std::max(list.Count(), 1));
  }
  size_t count = 0, values = 0;
  bench::Compare("Load " + std::to_string(kContacts) + " contacts",
                 {{"bare select (TDB)", [&] { count = BareSelect(db).size(); }, {}},
                  {"TContactList::LoadAll", [&] {
                     TContactList list(db);
                     list.LoadAll();
                     count = list.Count();
                   }, {}},
                  {"LoadAll, every value read", [&] {
                     TContactList list(db);
                     list.LoadAll();
                     values = 0;
                     for (int i = 0; i < list.Count(); ++i) values += list.Get(i).FieldsHTML().size();
                     count = list.Count();
                   }, {}}},
                 kRounds);
  std::printf("  rows per load: %zu, value slots read: %zu   (target ratio <= 1.5; values are decoded when first read)\n",
              count, values);
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
