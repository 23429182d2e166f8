/*
 * Carries out the row conversions declared in upgrade_data.h, plus the byte helpers they use. Most
 * conversions follow one pattern. A select is read to the end into a local vector and the reader
 * is closed. Only then are the rows written back one statement at a time on write transaction 1. A
 * value that a conversion would grow past its column's declared size keeps its old form. The
 * public conversions start and commit transaction 1 themselves, except MergeSMTPServers; the
 * helpers in the anonymous namespace rely on the caller's transaction.
 */
#include "db/upgrade_data.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/localtime.h"
#include "base/random.h"

namespace qelm {
namespace {

// Id of the notes record in contact field data, compared with the 8 hex digits of each record
// header.
constexpr int64_t kNotesField = 99;
constexpr int32_t kNoColor = 536870911;  // 0x1FFFFFFF: "no colour"
// Item kind that NewCalendarID puts into the top byte of calendar ids.
constexpr int kCalendarKind = 17;

// Accepts hex digits of either case; any other character gives nullopt. Each digit shifts the
// value 4 bits, so 8 digits fill 32 bits; e.g. "0063" gives 99, and an empty view gives 0.
std::optional<unsigned> ParseHex(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// Upper-case hex with at least four digits, e.g. 6 gives "0006"; EscapeNotesRecord only passes
// sizes up to 0xFFFF, so it always gets exactly four.
std::string Hex4(size_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
  return buf;
}

// Checks lead bytes: ASCII alone, C2–DF with one continuation byte, E0–EF with two, F0–F4 with
// three; each continuation byte must be 10xxxxxx. An empty string passes.
bool IsUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // The lead byte needs n bytes after it; e.g. C3 as the last byte (n = 1) fails here instead of
    // reading past the end.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// One statement of write transaction 1 per row: text parameters go in as
// the bytes given (already UTF-8 or the stored 8-bit form).
void UpdateTexts(TDB& db, const std::string& sql, const std::vector<std::string>& texts, int64_t id) {
  // Texts bind to :P0, :P1, … in order and the id binds last, so the SQL must put the key
  // parameter after the text ones.
  TSQL& q = db.PrepareWriteSQL(1, sql);
  for (size_t i = 0; i < texts.size(); ++i) q.Params(static_cast<int>(i)).SetBytes(texts[i]);
  q.Params(static_cast<int>(texts.size())).SetInt64(id);
  q.ExecQuery();
}

struct TTitleTextRow {
  std::string Title, Text;
  int64_t Id;
};

// The declared byte length of a text column; blobs take any length.
size_t Room(const TSQLField& field) {
  // A blob gives npos, so every size comparison against it passes.
  return field.SQLType() == kSQLBlob ? std::string::npos : field.Size();
}

// A value the escaping would make longer than its column stays as it is:
// the update would fail and with it the whole upgrade.
std::string EscapeIfFits(const std::string& value, size_t room) {
  std::string escaped = EscapeTagChars(value);
  return escaped.size() <= room ? escaped : value;
}

// A row is written only if its title or text changed; the unchanged column is written back as
// read. Runs inside EscapeItemTexts' transaction.
void EscapeTitlesAndTexts(TDB& db, const char* select, const char* update) {
  std::vector<TTitleTextRow> changed;
  TSQL& r = db.ExecReadSQL(select);
  // Taken once from the field descriptions; the select must return Title, Text and the key in that
  // order.
  const size_t titleRoom = Room(r.Fields(0)), textRoom = Room(r.Fields(1));
  for (; !r.Eof(); r.Next()) {
    std::string title = r.Fields(0).AsBytes(), text = r.Fields(1).AsBytes();
    std::string newTitle = EscapeIfFits(title, titleRoom), newText = EscapeIfFits(text, textRoom);
    if (newTitle != title || newText != text) changed.push_back({newTitle, newText, r.Fields(2).AsInt64()});
  }
  r.Close();
  for (const auto& row : changed) UpdateTexts(db, update, {row.Title, row.Text}, row.Id);
}

void EscapeNotesFields(TDB& db, const char* select, const char* update) {
  std::vector<std::pair<std::string, int64_t>> changed;
  TSQL& r = db.ExecReadSQL(select);
  const size_t room = Room(r.Fields(0));
  for (; !r.Eof(); r.Next()) {
    std::string data = r.Fields(0).AsBlob();
    // Kept only when the notes value changed and the new data still fits; the select returns the
    // data first and the key second.
    if (EscapeNotesRecord(data) && data.size() <= room) changed.emplace_back(std::move(data), r.Fields(1).AsInt64());
  }
  r.Close();
  for (const auto& [data, id] : changed) {
    TSQL& q = db.PrepareWriteSQL(1, update);
    // The parameter's type decides the binding: a blob column gets the data as a blob, a text
    // column as bytes.
    if (q.ParamSQLType(0) == kSQLBlob) q.Params(0).SetBlob(data);
    else q.Params(0).SetBytes(data);
    q.Params(1).SetInt64(id);
    q.ExecQuery();
  }
}

struct TSplitTable {
  const char* Table;
  const char* Head;  // the VARCHAR column
  const char* Tail;  // the blob column
  const char* Key;
  size_t Room;
};

// Only rows with an empty or NULL head and a non-NULL tail are selected, so a second run skips
// rows already split.
void SplitTable(TDB& db, const TSplitTable& t) {
  const std::string select = std::string("select ") + t.Tail + "," + t.Head + "," + t.Key + " from " + t.Table +
                             " where (" + t.Head + " is null or " + t.Head + "='') and " + t.Tail + " is not null";
  struct TRow {
    std::string Head, Tail;
    int64_t Id;
  };
  std::vector<TRow> rows;
  TSQL& r = db.ExecReadSQL(select);
  // A column narrower than the length that went into it in its day takes
  // what fits; the rest stays in the blob, where readers find it anyway.
  const size_t room = std::min<size_t>(t.Room, r.Fields(1).Size());
  for (; !r.Eof(); r.Next()) {
    std::string whole = r.Fields(0).AsBlob();
    // An empty blob has nothing to move; its row stays as it is.
    if (whole.empty()) continue;
    // E.g. a 7000-byte blob with room 3000 leaves 3000 bytes in the head and 4000 in the tail; a
    // 1200-byte blob goes whole into the head.
    const size_t cut = std::min(whole.size(), room);
    rows.push_back({whole.substr(0, cut), whole.substr(cut), r.Fields(2).AsInt64()});
  }
  r.Close();
  const std::string update =
      std::string("update ") + t.Table + " set " + t.Head + "=:P0," + t.Tail + "=:P1 where " + t.Key + "=:P2";
  for (const auto& row : rows) {
    TSQL& q = db.PrepareWriteSQL(1, update);
    q.Params(0).SetBytes(row.Head);
    q.Params(1).SetBlob(row.Tail);  // an empty rest is stored as NULL
    q.Params(2).SetInt64(row.Id);
    q.ExecQuery();
  }
}

}  // namespace

// Each '<' or '>' adds 3 bytes, e.g. "a<b" becomes "a&lt;b" (6 bytes).
std::string EscapeTagChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Each header is 12 bytes, and pos moves past the header and its value. Only the first notes
// record is examined; if escaping leaves it unchanged, the walk stops there with false.
bool EscapeNotesRecord(std::string& fieldsData) {
  size_t pos = 0;
  while (pos < fieldsData.size()) {
    if (pos + 12 > fieldsData.size()) return false;
    auto id = ParseHex(std::string_view(fieldsData).substr(pos, 8));
    auto len = ParseHex(std::string_view(fieldsData).substr(pos + 8, 4));
    // A short header, a non-hex digit or a length running past the end returns false before
    // anything changes.
    if (!id || !len || pos + 12 + *len > fieldsData.size()) return false;
    if (*id == kNotesField) {
      std::string value = fieldsData.substr(pos + 12, *len);
      std::string escaped = EscapeTagChars(value);
      if (escaped == value || escaped.size() > 0xFFFF) return false;
      // Length and value are replaced together and the id stays: "0003a<b" becomes "0006a&lt;b",
      // and later records shift along.
      fieldsData.replace(pos + 8, 4 + *len, Hex4(escaped.size()) + escaped);
      return true;
    }
    pos += 12 + *len;
  }
  return false;
}

int32_t NewCalendarID() {
  // The top byte is 17 and the lower 24 bits are random, so ids run from 17·2^24 to 18·2^24 − 1.
  return static_cast<int32_t>((kCalendarKind << 24) | static_cast<int32_t>(RandomBelow(1u << 24)));
}

void GiveUserBits(TDB& db) {
  std::vector<int64_t> users;
  // Read in idUser order before the transaction; that order decides who gets which bit.
  TSQL& r = db.ExecReadSQL("select idUser from Users where UserActive>0 order by idUser /*$NoCr*/");
  for (; !r.Eof(); r.Next()) users.push_back(r.Fields(0).AsInt64());
  r.Close();
  db.StartTransaction(1);
  for (size_t i = 0; i < users.size(); ++i) {
    // The i-th user gets bit i: the first gets 1, the third 4. The shift is done on uint64_t, so
    // bit 63 becomes the negative int64 value; index 64 and beyond gets 0 rather than shifting by
    // 64 or more.
    const int64_t bit = i < 64 ? static_cast<int64_t>(uint64_t{1} << i) : 0;
    TSQL& q = db.PrepareWriteSQL(
        1, "update Users set UserMask=:P0,ReadAccessMask=:P1,WriteAccessMask=:P2 where idUser=:P3 /*$NoCr*/");
    for (int p = 0; p < 3; ++p) q.Params(p).SetInt64(bit);
    q.Params(3).SetInt64(users[i]);
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

void EscapeItemTexts(TDB& db) {
  // A single transaction covers all four passes; the helpers write on transaction 1 without
  // committing.
  db.StartTransaction(1);
  EscapeTitlesAndTexts(db, "select Title,Text,idTask from Tasks", "update Tasks set Title=:P0,Text=:P1 where idTask=:P2");
  EscapeTitlesAndTexts(db, "select Title,Text,idToDo from ToDos", "update ToDos set Title=:P0,Text=:P1 where idToDo=:P2");
  EscapeNotesFields(db, "select FieldsData,idContact from Contacts",
                    "update Contacts set FieldsData=:P0 where idContact=:P1");
  EscapeNotesFields(db, "select FieldsData,idContact from Groups", "update Groups set FieldsData=:P0 where idContact=:P1");
  db.CommitTransaction(1);
}

void MessageTimesToUTC(TDB& db) {
  struct TRow {
    std::optional<TDateTime> Times[3];
    int64_t Id;
  };
  std::vector<TRow> rows;
  TSQL& r = db.ExecReadSQL("select Created,Sent,Received,idMessage from Messages");
  for (; !r.Eof(); r.Next()) {
    // Value-initialised, so a NULL column keeps an empty slot and is written back as NULL.
    TRow row{};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      if (r.Fields(i).IsNull()) continue;
      TDateTime t = r.Fields(i).AsDateTime();
      row.Times[i] = t;
      // A row whose times are all NULL or 0 never sets any and is not rewritten.
      any = any || t != 0;
    }
    row.Id = r.Fields(3).AsInt64();
    if (any) rows.push_back(row);
  }
  r.Close();
  db.StartTransaction(1);
  for (const auto& row : rows) {
    TSQL& q = db.PrepareWriteSQL(1, "update Messages set Created=:P0,Sent=:P1,Received=:P2 where idMessage=:P3");
    for (int i = 0; i < 3; ++i) {
      // A missing time stays missing: readers take NULL as 0 anyway.
      if (row.Times[i]) q.Params(i).SetDateTime(LocalToUTC(*row.Times[i]));
      else q.Params(i).SetNull();
    }
    q.Params(3).SetInt64(row.Id);
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

void SplitBlobTexts(TDB& db) {
  // The head room here is cut further to the column's declared size in SplitTable.
  static const TSplitTable kTables[] = {
      {"Contacts", "FieldsData", "FieldsData2", "idContact", 3000},
      {"Groups", "FieldsData", "FieldsData2", "idContact", 3000},
      {"NoteTabs", "Text", "Text2", "idNoteTab", 4000},
      {"PassEntries", "FieldsData", "FieldsData2", "idPassEntry", 2000},
      {"Tasks", "Text", "Text2", "idTask", 3000},
      {"ToDos", "Text", "Text2", "idToDo", 3000},
  };
  db.StartTransaction(1);
  // All six splits and the attachment names share this transaction, committed at the end.
  for (const auto& t : kTables) SplitTable(db, t);
  // Names stored in the 8-bit code page become UTF-8. A name that already
  // reads as UTF-8 is left alone, so a second run cannot garble it.
  std::vector<std::pair<std::string, int64_t>> names;
  // A name whose UTF-8 form outgrows the column keeps its old form, which
  // is still readable, rather than failing the upgrade.
  TSQL& r = db.ExecReadSQL("select FileName,idAttachment from Attachments where FileName is not null");
  const size_t room = Room(r.Fields(0));
  for (; !r.Eof(); r.Next()) {
    std::string raw = r.Fields(0).AsBytes();
    // Tested on the raw bytes; only names that fail are read again with AsString and rewritten.
    if (IsUTF8(raw)) continue;
    std::string name = r.Fields(0).AsString();
    if (name.size() <= room) names.emplace_back(std::move(name), r.Fields(1).AsInt64());
  }
  r.Close();
  for (const auto& [name, id] : names) {
    UpdateTexts(db, "update Attachments set FileName=:P0 where idAttachment=:P1", {name}, id);
  }
  db.CommitTransaction(1);
}

// The key holds idUser, Server, Port, SSL and Login as optional bytes. Two NULLs match, but a NULL
// never matches a value. No transaction is started here.
void MergeSMTPServers(TDB& db) {
  struct TServer {
    int64_t Id;
    std::vector<std::optional<std::string>> Key;
  };
  std::vector<TServer> servers;
  TSQL& r = db.ExecReadSQL("select idServer,idUser,Server,Port,SSL,Login from MailSMTPServers order by idServer");
  for (; !r.Eof(); r.Next()) {
    TServer s{r.Fields(0).AsInt64(), {}};
    for (int i = 1; i <= 5; ++i) {
      if (r.Fields(i).IsNull()) s.Key.emplace_back(std::nullopt);
      else s.Key.emplace_back(r.Fields(i).AsBytes());
    }
    servers.push_back(std::move(s));
  }
  r.Close();
  std::vector<bool> merged(servers.size(), false);
  for (size_t i = 0; i < servers.size(); ++i) {
    if (merged[i]) continue;
    for (size_t j = i + 1; j < servers.size(); ++j) {
      // A merged server is skipped both as keeper and as candidate, so each duplicate goes into
      // the lowest id of its group; e.g. ids 3, 5, 9 with one key move the accounts of 5 and 9 to
      // 3.
      if (merged[j] || servers[j].Key != servers[i].Key) continue;
      merged[j] = true;
      const std::string keep = std::to_string(servers[i].Id), drop = std::to_string(servers[j].Id);
      db.ExecSQLStrings(1,
                        "update MailAccounts set idOutServer=" + keep + " where idOutServer=" + drop +
                            ";delete from MailSMTPServers where idServer=" + drop,
                        false, false);
    }
  }
}

void GroupAddressFields(TDB& db) {
  std::vector<int64_t> fields;
  TSQL& r = db.ExecReadSQL("select idField from ContactFields where FieldType=7 order by idField");
  for (; !r.Eof(); r.Next()) fields.push_back(r.Fields(0).AsInt64());
  r.Close();
  db.StartTransaction(1);
  int64_t head = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Distance is measured from the head, not the previous field: ids 10, 11, 14, 15, 20 get heads
    // 10, 10, 10, 15, 20.
    if (i == 0 || fields[i] > head + 4) head = fields[i];
    TSQL& q = db.PrepareWriteSQL(1, "update ContactFields set idParent=:P0 where idField=:P1");
    q.Params(0).SetInt64(head);
    q.Params(1).SetInt64(fields[i]);
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

void AddFirstCalendars(TDB& db, const std::string& calendarName) {
  const int32_t id = NewCalendarID();
  // Read before the transaction; a single task with idContact > 0 is enough.
  const bool contactTasks = db.ReadFieldAsInt64("select first 1 idTask from Tasks where idContact>0") != 0;
  db.StartTransaction(1);
  const std::string cal = std::to_string(id);
  // The first calendar gets CalendarIndex 0 and every task.
  db.ExecSQLStrings(1,
                    "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged,Color) values(" +
                        cal + ",1,-1,-1,'1.1.1'," + std::to_string(kNoColor) +
                        ");insert into CalendarUserData (idCalendar,Selected,CalendarIndex) values(" + cal +
                        ",1,0);update Tasks set Calendar=" + cal,
                    true, false);
  // The name is bound as a parameter through UpdateTexts, in the same transaction.
  UpdateTexts(db, "update Calendars set Name=:P0 where idCalendar=:P1", {calendarName}, id);
  if (contactTasks) {
    // Birthdays and anniversaries of contacts live in the read-only
    // calendar of type 1.
    int32_t birthdays = NewCalendarID();
    while (birthdays == id) birthdays = NewCalendarID();
    const std::string b = std::to_string(birthdays);
    // The second calendar gets index 1 and ReadOnly, and takes back only the contact tasks that
    // the first update moved.
    db.ExecSQLStrings(1,
                      "insert into Calendars (idCalendar,idAccount,ReadAccess,WriteAccess,LastChanged,Color,ReadOnly) "
                      "values(" + b + ",1,-1,-1,'1.1.1'," + std::to_string(kNoColor) +
                          ",1);insert into CalendarUserData (idCalendar,Selected,CalendarIndex) values(" + b +
                          ",1,1);update Tasks set Calendar=" + b + " where idContact>0",
                      true, false);
  }
  db.CommitTransaction(1);
}

}  // namespace qelm
