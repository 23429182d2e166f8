// TDatabase::ChangePassword on a database made from the built-in schema:
// every content column of the schema stays readable under each password,
// and the database opens only with the password last set.
#include <gtest/gtest.h>

#include <climits>

#include <map>
#include <set>

#include "crypto/content_cipher.h"
#include "db/fault.h"
#include "db/opentest.h"
#include "db/recrypt.h"

namespace qelm {
namespace {
using test::MakeFreshDatabase;
using test::TDatabaseTest;

struct TColumnInfo {
  std::string Name;
  int Type = 0;  // RDB$FIELD_TYPE
  int Length = 0;
  bool Required = false;
};

// The columns of a table, as the system tables describe them.
std::vector<TColumnInfo> ColumnsOf(TDB& db, const std::string& table) {
  std::vector<TColumnInfo> columns;
  TSQL& q = db.PrepareReadSQL(
      "select trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_LENGTH, "
      "coalesce(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), "
      "iif(rf.RDB$DEFAULT_SOURCE is null and f.RDB$DEFAULT_SOURCE is null, 0, 1) "
      "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME=rf.RDB$FIELD_SOURCE "
      "where rf.RDB$RELATION_NAME=:P0 order by rf.RDB$FIELD_POSITION /*$NoCr*/");
  q.Params(0).SetString(table);
  q.ExecQuery();
  for (; !q.Eof(); q.Next())
    columns.push_back({q.Fields(0).AsString(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                       q.Fields(3).AsInteger() != 0 && q.Fields(4).AsInteger() == 0});
  q.Close();
  return columns;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::set<std::string> ListOf(const char* commaList) {
  std::set<std::string> names;
  std::string item;
  for (const char* p = commaList;; ++p) {
    if (*p == ',' || *p == '\0') {
      names.insert(Upper(item));
      item.clear();
      if (!*p) break;
    } else {
      item += *p;
    }
  }
  return names;
}

// Rows that the schema's triggers make point at an existing parent: table,
// its column, the parent table (whose key the column takes).
struct TParent {
  const char* Table;
  const char* Column;
  const char* ParentTable;
};
const TParent kParents[] = {
    {"MAILFOLDERS", "IDACCOUNT", "MAILACCOUNTS"}, {"MESSAGES", "IDFOLDER", "MAILFOLDERS"},
    {"NOTES", "IDNOTETREE", "NOTETREES"},         {"NOTETABS", "IDNOTE", "NOTES"},
    {"TASKS", "CALENDAR", "CALENDARS"},           {"TODOS", "IDLIST", "TODOLISTS"},
};

// Puts two rows into one table of the column table, with a value in every
// content column and in every column that needs one. keys holds the last
// key given to each table; n numbers the values.
void FillTable(TDB& db, const TRecryptTable& t, std::map<std::string, int64_t>& keys, int64_t& n) {
  const std::string table = Upper(t.Table);
  std::set<std::string> content = ListOf(t.Columns), keyColumns = ListOf(t.KeyColumns);
  // A user's own parameter row exists from the start; ours replaces it.
  // (one row a user, so only one row there).
  if (table == "PARAMS") db.ExecWriteSQL(1, "delete from Params", false);
  const int rows = table == "PARAMS" ? 1 : 2;
  db.StartTransaction(1);
  for (int row = 0; row < rows; ++row) {
    std::vector<std::string> names;
    std::vector<std::function<void(TSQLParam&)>> values;
    for (const TColumnInfo& c : ColumnsOf(db, table)) {
      const TParent* parent = nullptr;
      for (const TParent& p : kParents)
        if (table == p.Table && c.Name == p.Column) parent = &p;
      bool isContent = content.count(c.Name) != 0;
      if (!isContent && !keyColumns.count(c.Name) && !c.Required && !parent) continue;
      ++n;
      // Upper case first: an open without a password drops parameter rows
      // whose name does not begin with A to Z (stale enciphered names).
      std::string text = "V" + std::to_string(n) + " " + c.Name + " \xC3\xA4";
      if (parent) {
        int64_t id = keys.at(parent->ParentTable);
        values.push_back([id](TSQLParam& p) { p.SetInt64(id); });
      } else if (c.Type == 14 || c.Type == 37) {  // CHAR, VARCHAR
        text = text.substr(0, static_cast<size_t>(c.Length));
        values.push_back([text](TSQLParam& p) { p.SetString(text); });
      } else if (c.Type == 261) {  // BLOB
        values.push_back([n](TSQLParam& p) {
          std::string data(300 + n % 50, '\0');
          for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + n);
          p.SetBlob(data);
        });
      } else if (c.Type == 35 || c.Type == 12 || c.Type == 13) {  // TIMESTAMP, DATE, TIME
        values.push_back([](TSQLParam& p) { p.SetDateTime(45000.5); });
      } else {
        bool isKey = keyColumns.count(c.Name) != 0;
        // A child row points at its parent through the first key column.
        if (isKey && c.Name == Upper(std::string(t.KeyColumns).substr(0, std::string(t.KeyColumns).find(','))))
          keys[table] = n;
        values.push_back([n, isKey](TSQLParam& p) { p.SetInt64(isKey ? n : 1); });
      }
      names.push_back(c.Name);
    }
    std::string sql = std::string("insert into ") + t.Table + " (", marks;
    for (size_t i = 0; i < names.size(); ++i) {
      sql += (i ? "," : "") + names[i];
      marks += (i ? ",:P" : ":P") + std::to_string(i);
    }
    TSQL& q = db.PrepareWriteSQL(1, sql + ") values(" + marks + ")");
    for (size_t i = 0; i < values.size(); ++i) values[i](q.Params(static_cast<int>(i)));
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

// Fills every table of the column table (parents first); returns the tables
// the schema refused, with the reason.
std::vector<std::string> FillEveryContentTable(TDB& db) {
  std::map<std::string, int64_t> keys;
  int64_t n = 1000;
  std::vector<TRecryptTable> todo = RecryptTables();
  std::vector<std::string> refused;
  for (int pass = 0; pass < 4 && !todo.empty(); ++pass) {
    std::vector<TRecryptTable> later;
    refused.clear();
    for (const TRecryptTable& t : todo) {
      try {
        FillTable(db, t, keys, n);
      } catch (const std::exception& e) {
        db.RollbackTransaction(1);
        later.push_back(t);
        refused.push_back(std::string(t.Table) + ": " + e.what());
      }
    }
    todo = later;
  }
  return refused;
}

// The tables whose content differs between a and b (a readable list instead
// of two dumps of binary data).
template <typename TMap>
std::vector<std::string> Differences(const TMap& a, const TMap& b) {
  std::vector<std::string> tables;
  for (const auto& [table, rows] : a) {
    auto it = b.find(table);
    if (it == b.end() || it->second != rows) tables.push_back(table);
  }
  for (const auto& [table, rows] : b)
    if (!a.count(table)) tables.push_back(table + " (only after)");
  return tables;
}

// Every content column of every row, as the database reads it.
std::map<std::string, std::multiset<std::string>> ReadEveryContentColumn(TDB& db) {
  std::map<std::string, std::multiset<std::string>> content;
  for (const TRecryptTable& t : RecryptTables()) {
    TSQL& q = db.ExecReadSQL(std::string("select ") + t.Columns + " from " + t.Table);
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row += (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsBlob()) + "|";
      content[t.Table].insert(row);
    }
    q.Close();
  }
  return content;
}

class ChangePasswordTest : public TDatabaseTest {
 protected:
  void TearDown() override { TFaultInjection::Disarm(); }

  // Opens FFile, answering the password question with answers.
  std::unique_ptr<TDatabase> OpenWith(std::deque<std::string> answers) {
    FFront.Clear();
    FFront.DatabasePasswords = std::move(answers);
    auto db = std::make_unique<TDatabase>();
    std::string name = FFile;
    if (!db->Open(name, LocalSignIn())) return nullptr;
    return db;
  }

  std::string FFile;
};

TEST_F(ChangePasswordTest, EveryContentColumnStaysReadableUnderEachPassword) {
  FFile = FDir.File("content.qelm");
  MakeFreshDatabase(FFile);
  auto db = OpenWith({});
  ASSERT_TRUE(db);
  std::vector<std::string> refused = FillEveryContentTable(*db);
  for (const auto& r : refused) ADD_FAILURE() << "no row for " << r;
  const auto plain = ReadEveryContentColumn(*db);
  ASSERT_EQ(plain.size(), RecryptTables().size());

  const std::pair<std::string, int> kSteps[] = {
      {"first", craRijndael_256}, {"second \xC3\xA9", craTwofish_128}, {"first", craRijndael_256}, {"", 0}};
  std::string current;
  for (const auto& [password, algorithm] : kSteps) {
    SCOPED_TRACE("to \"" + password + "\"");
    ASSERT_TRUE(db->ChangePassword(password, algorithm));
    EXPECT_FALSE(db->Locked());
    EXPECT_EQ(Differences(plain, ReadEveryContentColumn(*db)), std::vector<std::string>());
    db.reset();

    if (!current.empty() || !password.empty()) {
      // The password before is wrong now; the right one opens.
      db = OpenWith({password.empty() ? std::string("stale") : current, password});
      if (password.empty()) {
        // Without a password nothing is asked at all.
        ASSERT_TRUE(db);
        EXPECT_EQ(FFront.Count("password"), 0);
      } else {
        ASSERT_TRUE(db);
        EXPECT_EQ(FFront.Count("password"), 2);
        ExpectOneError(LangText(93));
      }
    } else {
      db = OpenWith({});
      ASSERT_TRUE(db);
    }
    EXPECT_EQ(db->ReadPassword(), password);
    EXPECT_EQ(db->CryptoAlg(), algorithm);
    EXPECT_EQ(Differences(plain, ReadEveryContentColumn(*db)), std::vector<std::string>());
    current = password;
  }
}

// Rows that share one identifier: every user's account 1 (the global
// folders), and conditions of two rules that drew the same number. Each
// row keeps its own contents under every password.
TEST_F(ChangePasswordTest, RowsSharingAnIdentifierKeepTheirOwnContents) {
  FFile = FDir.File("shared.qelm");
  MakeFreshDatabase(FFile);
  auto db = OpenWith({});
  ASSERT_TRUE(db);
  // The insert trigger gives every row the signed-in user: the second
  // account moves to user 2 afterwards.
  db->ExecWriteSQL(1,
                   "insert into MailAccounts (idAccount,idUser,Name,InServer,InLogin,InPort) "
                   "values(1,1,'Global of one','in.one','login one',1)",
                   false);
  db->ExecWriteSQL(1,
                   "insert into MailAccounts (idAccount,idUser,Name,InServer,InLogin,InPort) "
                   "values(999,1,'Global of two','in.two','login two',2)",
                   false);
  db->ExecWriteSQL(1, "update MailAccounts set idAccount=1,idUser=2 where InPort=2", false);
  db->ExecWriteSQL(1, "insert into MailRuleConditions (idRule,idCondition,idUser,Text) values(10,5,1,'from one')",
                   false);
  db->ExecWriteSQL(1, "insert into MailRuleConditions (idRule,idCondition,idUser,Text) values(11,5,1,'from two')",
                   false);
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> out;
    TSQL& q = db->ExecReadSQL(sql);
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i).AsString() + "|";
      out.push_back(row);
    }
    q.Close();
    return out;
  };
  const char* kAccounts = "select idUser,Name,InServer,InLogin from MailAccounts where idAccount=1 order by idUser";
  const char* kConditions = "select idRule,Text from MailRuleConditions where idCondition=5 order by idRule";
  const std::vector<std::string> accounts = {"1|Global of one|in.one|login one|", "2|Global of two|in.two|login two|"};
  const std::vector<std::string> conditions = {"10|from one|", "11|from two|"};
  ASSERT_EQ(rows(kAccounts), accounts);
  ASSERT_EQ(rows(kConditions), conditions);
  for (const char* password : {"one", "two", ""}) {
    SCOPED_TRACE(std::string("to \"") + password + "\"");
    ASSERT_TRUE(db->ChangePassword(password, craRijndael_128));
    EXPECT_EQ(rows(kAccounts), accounts);
    EXPECT_EQ(rows(kConditions), conditions);
  }
}

TEST_F(ChangePasswordTest, AnInterruptedChangeKeepsTheOldPassword) {
  FFile = FDir.File("interrupted.qelm");
  MakeFreshDatabase(FFile);
  auto db = OpenWith({});
  ASSERT_TRUE(db);
  FillEveryContentTable(*db);
  ASSERT_TRUE(db->ChangePassword("old", craBlowfish));
  const auto plain = ReadEveryContentColumn(*db);

  // A failure half-way through the rows (the 200th statement) and a Cancel
  // in the middle.
  TFaultInjection::FailAt(200);
  EXPECT_THROW((void)db->ChangePassword("new", craSquare), EDatabaseError);
  EXPECT_TRUE(TFaultInjection::Fired());
  TFaultInjection::Disarm();
  EXPECT_FALSE(db->Locked());
  FFront.Clear();
  FFront.PressCancelAtEvent(60);
  EXPECT_FALSE(db->ChangePassword("new", craSquare));
  FFront.PressCancelAtEvent(0);
  EXPECT_EQ(db->ReadPassword(), "old");
  EXPECT_EQ(Differences(plain, ReadEveryContentColumn(*db)), std::vector<std::string>());
  db.reset();

  db = OpenWith({"new", "old"});
  ASSERT_TRUE(db);
  ExpectOneError(LangText(93));
  EXPECT_EQ(db->CryptoAlg(), craBlowfish);
  EXPECT_EQ(Differences(plain, ReadEveryContentColumn(*db)), std::vector<std::string>());
}

// The last commit of a change is the one that puts the new password in
// force. When it fails, the change failed as a whole: the old password
// opens the database and no trigger stays switched off. (Any commit after
// that one could fail with the new password already in force.)
TEST_F(ChangePasswordTest, AFailedLastCommitLeavesTheOldPasswordAndTheTriggers) {
  FFile = FDir.File("lastcommit.qelm");
  MakeFreshDatabase(FFile);
  auto db = OpenWith({});
  ASSERT_TRUE(db);
  const char* kInactive = "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_INACTIVE=1";
  const int inactive = db->ReadFieldAsInteger(kInactive);
  // The commits of a whole change, counted on a first change.
  TFaultInjection::FailAt(INT_MAX, fkCommit);
  ASSERT_TRUE(db->ChangePassword("one", craBlowfish));
  const int commits = TFaultInjection::Count();
  ASSERT_GT(commits, 0);

  TFaultInjection::FailAt(commits, fkCommit);
  EXPECT_THROW((void)db->ChangePassword("two", craSquare), EDatabaseError);
  EXPECT_TRUE(TFaultInjection::Fired());
  TFaultInjection::Disarm();
  EXPECT_EQ(db->ReadPassword(), "one");
  EXPECT_EQ(db->ReadFieldAsInteger(kInactive), inactive);
  db.reset();

  db = OpenWith({"one"});
  ASSERT_TRUE(db);
  EXPECT_EQ(FFront.Count("password"), 1);
  EXPECT_EQ(db->CryptoAlg(), craBlowfish);
  EXPECT_EQ(db->ReadFieldAsInteger(kInactive), inactive);
}

}  // namespace
}  // namespace qelm
