#include "db/recrypt.h"

#include <cctype>
#include <set>

#include "env/langstr.h"
#include "env/status.h"
#include "base/ansi.h"
#include "base/errors.h"
#include "crypto/content_cipher.h"
#include "db/maintenance.h"
#include "db/tdb.h"

namespace qelm {

namespace {

// Each key names one row: a mail account identifier is one per user (every
// user has an account 1 for the global folders), and a rule condition's
// random number is unique only within its rule; an update by a shorter key
// would give every row sharing it the contents of the last one rewritten.
const std::vector<TRecryptTable> kRecryptTables = {
    {"Accounts", "idAccount", "Name", ""},
    {"Anchors", "idAnchor", "Name", ""},
    {"Attachments", "idAttachment", "FileName,Data", ""},
    {"Calendars", "idCalendar", "Name", ""},
    {"Categories", "idCategory", "Name", "Name<>''"},
    {"ContactFields", "idField", "Name,FieldValues", ""},
    {"Contacts", "idContact", "Subject,FieldsData,FieldsData2,Picture,Path,Tags", ""},
    {"Groups", "idContact", "Subject,FieldsData,FieldsData2,Path,Tags", ""},
    {"HistContacts", "idHistory", "Subject,FieldsData,FieldsData2,Picture,Tags", ""},
    {"HistGroups", "idHistory", "Subject,FieldsData,FieldsData2,Tags", ""},
    {"HistNotes", "idHistory", "Title,Tags", ""},
    {"HistNoteTabs", "idHistory,idNoteHistory", "Name,Text,Text2,FormatedText", ""},
    {"HistPassEntries", "idHistory", "Subject,FieldsData,FieldsData2,Tags", ""},
    {"HistTasks", "idHistory", "Title,Text,Text2,Location,Tags", ""},
    {"HistToDos", "idHistory", "Title,Text,Text2,Location,Tags,FieldsData,FieldsData2", ""},
    {"Links", "idLink", "Link", ""},
    {"MailAccounts", "idAccount,idUser", "Name,InServer,InLogin", ""},
    {"MailFolders", "idFolder", "Name", "Name<>''"},
    {"MailIdentities", "idIdentity", "UserName,Organization,Email,Reply,SignatureHTML", ""},
    {"MailSMTPServers", "idServer", "Server,Login", ""},
    {"MailRules", "idRule", "Name", ""},
    {"MailRuleConditions", "idRule,idCondition", "Text", ""},
    {"Messages", "idMessage", "idMessageStr,idThread,Subject,Headers,Body,BodyText,Charset,Tags", ""},
    {"MessageEmails", "Email", "Email", ""},
    {"Notes", "idNote", "Title,Path,Tags", ""},
    {"NoteTabs", "idNoteTab", "Name,Text,Text2,FormatedText,Path", ""},
    {"NoteTrees", "idNoteTree", "Name", ""},
    {"NoteIcons", "idNoteIcon", "Icon", ""},
    {"Params", "idUser", "ContPrintFields,DropboxName,DropboxRevision,DropboxToken,DropboxTokenSecret", ""},
    {"Params2", "Name", "Name,Text,Text2", ""},
    {"PassEntryFields", "idField", "Name", "Name<>''"},
    {"PassEntries", "idPassEntry", "Subject,FieldsData,FieldsData2,Path,Tags", ""},
    {"PassGroups", "idPassGroup", "Subject,Path", ""},
    {"PGPKeys", "idKey", "PublicData,PrivateData,Emails", ""},
    {"ReceivedMessages", "idMessage", "idMessage", ""},
    {"Reminders", "idReminder", "SoundFile,MessageText,RunProgram", ""},
    {"SyncInfo", "idUser,SyncType,idDevice,idDatabase,idLocalRecord", "IDStr", ""},
    {"TagColors", "Tag", "Tag", ""},
    {"TaskFields", "idField", "Name,FieldValues", ""},
    {"Tasks", "idTask", "Title,Text,Text2,Location,Path,Tags,FieldsData,FieldsData2", ""},
    {"Templates", "idTemplate", "Name,Text", ""},
    {"Threads", "idThread", "Name,URL,Login,Params", ""},
    {"ToDos", "idToDo", "Title,Text,Text2,Location,Path,Tags,FieldsData,FieldsData2", ""},
    {"ToDoLists", "idToDoList", "Name", ""},
    {"ViewParams", "idUser,idView,idParent", "SortFields", ""},
};

// The triggers that keep an earlier version of an item in its history table
// whenever its content changes. Re-enciphering changes every stored value
// without changing any item; left on, they would add a history version per
// item, and for notes, note tabs, tasks and to-dos (rewritten after their
// history tables) that version would keep the old password's bytes and read
// as garbage under the new one. Databases without them are left alone.
const char* const kHistoryTriggers[] = {
    "CONTACTS_AU1", "GROUPS_AU1", "NOTES_AU1", "NOTETABS_AU1", "PASSENTRIES_AU1", "TASKS_AU1", "TODOS_AU1",
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    size_t b = pos, e = comma;
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (e > b) items.push_back(text.substr(b, e - b));
    pos = comma + 1;
  }
  return items;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool StartsWithId(const std::string& name) {
  return name.size() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'i' &&
         std::tolower(static_cast<unsigned char>(name[1])) == 'd';
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// The value of column f for a parameter. Texts pass as bytes (the read
// hook has deciphered them unless the column is marked raw; the write hook
// enciphers them unless the parameter is), blobs whole (through the blob
// hooks), everything else as its value.
void CopyValue(TSQLField f, TSQLParam& p) {
  if (f.IsNull()) {
    p.SetNull();
    return;
  }
  switch (f.SQLType()) {
    case kSQLText:
    case kSQLVarying:
      p.SetBytes(f.AsBytes());
      break;
    case kSQLBlob: {
      std::string data = f.AsBlob();
      // An empty blob that is not NULL stays an empty blob.
      if (data.empty()) p.SetBytes(data);
      else p.SetBlob(data);
      break;
    }
    case kSQLShort:
    case kSQLLong:
    case kSQLInt64:
      if (f.Scale() == 0) p.SetInt64(f.AsInt64());
      else p.SetDouble(f.AsDouble());
      break;
    case kSQLTimestamp:
    case kSQLDate:
    case kSQLTime:
      p.SetDateTime(f.AsDateTime());
      break;
    case kSQLBoolean:
      p.SetBoolean(f.AsBoolean());
      break;
    default:
      p.SetDouble(f.AsDouble());
      break;
  }
}

// A stored key value (in the form TRow keeps: the bytes and a '\0') that is
// neither an old key still in place nor any row's new key, at most length
// bytes long and without trailing blanks; empty when none was found.
template <typename TRows>
std::string FreeKey(const std::string& from, unsigned length, const std::multiset<std::string>& oldKeys,
                    const TRows& rows) {
  auto taken = [&](const std::string& key) {
    if (oldKeys.count(key)) return true;
    for (const auto& r : rows)
      if (r.NewKey == key) return true;
    return false;
  };
  std::string base = from.substr(0, from.size() - 1);
  if (base.size() >= length) base.resize(length - 1);
  for (int last = 1; last < 256; ++last) {
    if (last == ' ') continue;
    std::string key = base + static_cast<char>(last) + '\0';
    if (!taken(key)) return key;
  }
  return std::string();
}

// Stored text as a unique index compares it: trailing blanks do not count.
std::string IndexForm(std::string bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  return bytes;
}

}  // namespace

const std::vector<TRecryptTable>& RecryptTables() { return kRecryptTables; }

std::vector<std::string> UpdateTriggerNames() { return ScriptLines("UpdateTrigers.sql"); }

TContentRecrypter::TContentRecrypter(TDB& db)
    : FDB(db), FTables(RecryptTables()), FTriggers(UpdateTriggerNames()) {}

void TContentRecrypter::SetUpdateTriggersActive(bool active) {
  FDB.StartTransaction(1);
  AlterUpdateTriggers(active);
  FDB.CommitTransaction(1);
}

void TContentRecrypter::AlterUpdateTriggers(bool active) {
  std::vector<std::string> names = FTriggers;
  for (const char* name : kHistoryTriggers) {
    TSQL& q = FDB.PrepareReadSQL("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME=:P0 /*$NoCr*/");
    q.Params(0).SetString(name);
    q.ExecQuery();
    bool exists = q.Fields(0).AsInteger() > 0;
    q.Close();
    if (exists) names.emplace_back(name);
  }
  for (const std::string& name : names)
    FDB.ExecWriteSQL(1, "ALTER TRIGGER " + name + (active ? " ACTIVE" : " INACTIVE"), true);
}

bool TContentRecrypter::RecryptTable(const TRecryptTable& table) {
  if (StatusCancelled()) return false;
  const std::vector<std::string> columns = SplitList(table.Columns);
  const std::vector<std::string> keys = SplitList(table.KeyColumns);
  const int count = static_cast<int>(columns.size());
  const int keyCount = static_cast<int>(keys.size());

  // A table whose key is itself content (MessageEmails, Params2, TagColors,
  // ReceivedMessages) cannot find its rows by key while they change: a new
  // value may equal an old one not yet rewritten, and the update of that
  // one would then hit both rows. Such rows are found by their record
  // position instead, which an update does not move.
  std::vector<int> keyContent(keys.size(), -1);  // the content column a key column is
  bool keyIsContent = false;
  for (int k = 0; k < keyCount; ++k)
    for (int c = 0; c < count; ++c)
      if (EqualNoCase(keys[k], columns[c])) {
        keyContent[k] = c;
        keyIsContent = true;
      }

  // Selected: the content columns (deciphered), the key columns (raw) and,
  // for a table keyed by content, the record position (raw).
  std::string select = "select " + Join(columns, ",") + "," + Join(keys, ",");
  if (keyIsContent) select += ",RDB$DB_KEY";
  select += std::string(" from ") + table.Table;
  if (table.Filter && *table.Filter) select += std::string(" where ") + table.Filter;
  const std::vector<std::string> where = keyIsContent ? std::vector<std::string>{"RDB$DB_KEY"} : keys;
  const int whereColumn = keyIsContent ? count + keyCount : count;  // first selected column of the condition

  // Key values pass raw in both directions, so that they match the stored
  // bytes. Numeric ids need no mark.
  uint32_t readRaw = 0, writeRaw = 0;
  for (int k = 0; k < keyCount; ++k)
    if (keyContent[k] >= 0 || !StartsWithId(keys[k])) readRaw |= 1u << (count + k);
  if (keyIsContent) {
    readRaw |= 1u << whereColumn;
    writeRaw = 1u << count;
  } else {
    writeRaw = readRaw;
  }

  std::vector<std::string> sets, conditions;
  for (int i = 0; i < count; ++i) sets.push_back(columns[i] + "=:P" + std::to_string(i));
  for (size_t i = 0; i < where.size(); ++i) conditions.push_back(where[i] + "=:P" + std::to_string(10 + i));
  const std::string update =
      std::string("update ") + table.Table + " set " + Join(sets, ",") + " where " + Join(conditions, " and ");
  const int paramCount = count + static_cast<int>(where.size());

  int rowCount = 0;
  {
    std::string countSQL = std::string("select count(*) from ") + table.Table;
    if (table.Filter && *table.Filter) countSQL += std::string(" where ") + table.Filter;
    rowCount = FDB.ReadFieldAsInteger(countSQL);
  }

  struct TClearMarks {
    TDB& DB;
    ~TClearMarks() {
      DB.ReadNoCryptParams() = 0;
      DB.WriteNoCryptParams() = 0;
      StatusNextStep();
    }
  } clearMarks{FDB};
  FDB.ReadNoCryptParams() = readRaw;
  FDB.WriteNoCryptParams() = writeRaw;

  TSQL& writer = FDB.PrepareWriteSQL(1, update);
  int done = 0;
  auto write = [&](const std::vector<TSQLParam>& values) {
    for (int i = 0; i < paramCount; ++i) writer.Params(i) = values[i];
    writer.ExecQuery();
    StatusProgress(++done, rowCount);
    return !StatusCancelled();
  };

  // One row's parameters from the current row of the select.
  TSQL& reader = FDB.PrepareReadSQL(select);
  struct TCloser {
    TSQL& Q;
    ~TCloser() { Q.Close(); }
  } closeReader{reader};
  auto rowValues = [&] {
    std::vector<TSQLParam> values(static_cast<size_t>(paramCount));
    for (int i = 0; i < count; ++i) CopyValue(reader.Fields(i), values[i]);
    for (int i = count; i < paramCount; ++i) CopyValue(reader.Fields(whereColumn + i - count), values[i]);
    return values;
  };
  reader.ExecQuery();

  if (!keyIsContent) {
    for (; !reader.Eof(); reader.Next())
      if (!write(rowValues())) return false;
    return true;
  }

  // Keyed by content: the key of a row may be unique, and its new stored
  // form may equal the old stored form of a row not rewritten yet. Short
  // values make that likely, and a one-byte value is enciphered by XOR
  // with one key byte, so x -> y comes with y -> x. Rows are therefore read
  // first and written in an order in which no new key meets an old one
  // still in place; a cycle is broken by moving one row's key to a free
  // stored value first.
  struct TRow {
    std::vector<TSQLParam> Values;
    std::string OldKey, NewKey;
  };
  std::vector<TRow> rows;
  std::multiset<std::string> oldKeys;
  const unsigned keyLength = keyCount == 1 ? reader.Fields(count).Size() : 0;
  for (; !reader.Eof(); reader.Next()) {
    TRow row{rowValues(), {}, {}};
    for (int k = 0; k < keyCount; ++k) {
      std::string old = reader.Fields(count + k).AsBytes();
      std::string now = old;
      if (keyContent[k] >= 0) {
        now = reader.Fields(keyContent[k]).AsBytes();
        FDB.EncodeBuffer(now);
      }
      row.OldKey += IndexForm(old) + '\0';
      row.NewKey += IndexForm(now) + '\0';
    }
    oldKeys.insert(row.OldKey);
    rows.push_back(std::move(row));
  }
  std::vector<bool> written(rows.size(), false);
  size_t parks = 0;
  for (size_t left = rows.size(); left > 0;) {
    bool progress = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (written[i]) continue;
      const TRow& r = rows[i];
      size_t clashes = oldKeys.count(r.NewKey) - (r.NewKey == r.OldKey ? 1 : 0);
      if (clashes > 0) continue;
      if (!write(r.Values)) return false;
      oldKeys.erase(oldKeys.find(r.OldKey));
      written[i] = true;
      --left;
      progress = true;
    }
    if (progress) continue;
    // Every row left waits for an old key still in place. Moving the key of
    // a row that another one waits for lets that one go on.
    TRow* blocker = nullptr;
    for (size_t i = 0; i < rows.size() && !blocker; ++i) {
      if (written[i]) continue;
      for (size_t j = 0; j < rows.size() && !blocker; ++j)
        if (j != i && !written[j] && rows[j].OldKey == rows[i].NewKey) blocker = &rows[j];
    }
    std::string parked;
    // Equal old keys (a table without a unique key) cannot be told apart by
    // moving one: then the order no longer matters.
    if (keyLength > 0 && blocker && oldKeys.count(blocker->OldKey) == 1 && parks++ < rows.size())
      parked = FreeKey(blocker->OldKey, keyLength, oldKeys, rows);
    if (parked.empty()) {
      // No way around it: the unique index, if any, will refuse (and the
      // whole change is rolled back).
      for (size_t i = 0; i < rows.size(); ++i)
        if (!written[i] && !write(rows[i].Values)) return false;
      break;
    }
    TSQL& park = FDB.PrepareWriteSQL(1, std::string("update ") + table.Table + " set " + keys[0] +
                                            "=:P0 where RDB$DB_KEY=:P1 /*$NoCr*/");
    park.Params(0).SetBytes(parked.substr(0, parked.size() - 1));
    park.Params(1) = blocker->Values[count];
    park.ExecQuery();
    oldKeys.erase(oldKeys.find(blocker->OldKey));
    oldKeys.insert(parked);
    blocker->OldKey = parked;
  }
  return true;
}

bool TContentRecrypter::ChangePassword(const std::string& newPassword, int newCryptoAlg) {
  // The check value is taken from the password as the key is: through the
  // code page. A character the code page lacks would turn into "?", and the
  // password typed later would never match.
  const std::string ansi = ToAnsi(newPassword);
  if (FromAnsi(ansi) != newPassword)
    throw EQELMError("The new password holds characters that the code page " + AnsiCodePage() +
                     " cannot represent. Choose a password made of characters of that code page.");

  StatusShow(std::string(), 0, true);
  TStatusCloser closeStatus;
  StatusText(LangText(newPassword.empty() ? 99 : 98));

  SetUpdateTriggersActive(false);
  bool done = false;
  try {
    FDB.SetWriteCipher(ansi, newCryptoAlg);
    FDB.StartTransaction(1);
    StatusSetSteps(static_cast<int>(FTables.size()));
    StatusNextStep();
    done = true;
    for (const TRecryptTable& table : FTables)
      if (!RecryptTable(table)) {
        done = false;
        break;
      }
    if (done) {
      FDB.ExecWriteSQL(1,
                       "update DBParams set PasswordHash=" + std::to_string(PasswordHash64(FromAnsi(ansi))) +
                           ",CryptoAlg=" + std::to_string(newCryptoAlg),
                       true);
      // The triggers come back in the same commit as the new contents: a
      // commit of their own after it could fail with the new password in
      // force, reported as a failed change and the triggers left off.
      AlterUpdateTriggers(true);
      FDB.CommitTransaction(1);
    }
  } catch (...) {
    done = false;
    // The database still holds the old bytes: the write side goes back to
    // the read side's password.
    try {
      FDB.RollbackTransaction(1);
    } catch (...) {
    }
    FDB.SetWriteCipher(FDB.ReadPasswordBytes(), FDB.CryptoAlg());
    try {
      SetUpdateTriggersActive(true);
    } catch (...) {
    }
    throw;
  }
  if (done) {
    FDB.SetPassword(newPassword, newCryptoAlg);
  } else {
    FDB.SetWriteCipher(FDB.ReadPasswordBytes(), FDB.CryptoAlg());
    FDB.RollbackTransaction(1);
    SetUpdateTriggersActive(true);
  }
  return done;
}

}  // namespace qelm
