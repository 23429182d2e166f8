// Content encryption through the data hooks of TDB, on real databases: what
// a password-protected connection writes, what is stored, and what comes back.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "base/ansi.h"
#include "crypto/content_cipher.h"
#include "db/dbfixture.h"
#include "db/tdb.h"

namespace qelm {
namespace {
using test::NewEmbeddedDB;
using test::OpenEmbeddedDB;
using test::TTempDir;

const std::string kPassword = "S3cret \xC3\xA4";  // "S3cret ä"
constexpr unsigned kCharLength = 20;

// One row of table C. Texts are UTF-8; nullopt is NULL.
struct TRow {
  int64_t ID;
  std::optional<std::string> V;     // VARCHAR(200)
  std::optional<std::string> C;     // CHAR(20)
  std::optional<std::string> Memo;  // text blob
  std::optional<std::string> Data;  // binary blob
  int32_t N;
};

std::string Binary(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Lengths around the block sizes (8, 16, 24), several blocks, a partial
// block after whole ones, code-page text, empty values and NULLs.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {1, "Hello", "abc", "memo", Binary(1, 1), 1},
      {2, "Exactly 16 bytes", "12345678901234567890", std::string(1000, 'm'), Binary(8, 2), 2},
      {3, "A value of 24 bytes long", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e", Binary(24, 3), 3},
      {4, std::string(199, 'x') + "y", "x", std::string(70000, 'q'), Binary(100000, 4), 4},
      {5, "", "", "", "", 5},
      {6, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 6},
      // The same values as row 1: equal values are stored as equal bytes.
      {7, "Hello", "abc", "memo", Binary(1, 1), 7},
  };
  return rows;
}

std::string PaddedChar(const std::string& utf8) {
  std::string ansi = ToAnsi(utf8);
  return ansi + std::string(kCharLength - ansi.size(), ' ');
}

void CreateTable(TDB& db) {
  db.ExecSQLStrings(1,
                    "create table C (ID BIGINT NOT NULL PRIMARY KEY, V VARCHAR(200), C CHAR(20), "
                    "MEMO BLOB SUB_TYPE 1, DATA BLOB SUB_TYPE 0, N INTEGER)",
                    false, false);
}

void Insert(TDB& db, const std::vector<TRow>& rows, const std::string& marker = "") {
  db.StartTransaction(1);
  for (const TRow& r : rows) {
    TSQL& q = db.PrepareWriteSQL(1, "insert into C (ID,V,C,MEMO,DATA,N) values(:P0,:P1,:P2,:P3,:P4,:P5)" + marker);
    q.Params(0).SetInt64(r.ID);
    auto text = [&](int i, const std::optional<std::string>& v) {
      if (v) q.Params(i).SetString(*v);
      else q.Params(i).SetNull();
    };
    text(1, r.V);
    text(2, r.C);
    text(3, r.Memo);
    if (r.Data) q.Params(4).SetBlob(*r.Data);
    else q.Params(4).SetNull();
    q.Params(5).SetInteger(r.N);
    q.ExecQuery();
  }
  db.CommitTransaction(1);
}

// The values of row id as this connection reads them: texts as code-page
// bytes, blobs whole; nullopt for NULL.
struct TStored {
  std::optional<std::string> V, C, Memo, Data;
  int32_t N = 0;
};

TStored Read(TDB& db, int64_t id, const std::string& marker = "") {
  TSQL& q = db.PrepareReadSQL("select V,C,MEMO,DATA,N from C where ID=:P0" + marker);
  q.Params(0).SetInt64(id);
  q.ExecQuery();
  EXPECT_FALSE(q.Eof()) << id;
  TStored s;
  auto get = [&](int i) -> std::optional<std::string> {
    if (q.Fields(i).IsNull()) return std::nullopt;
    return q.Fields(i).SQLType() == kSQLBlob ? q.Fields(i).AsBlob() : q.Fields(i).AsBytes();
  };
  s.V = get(0);
  s.C = get(1);
  s.Memo = get(2);
  s.Data = get(3);
  s.N = q.Fields(4).AsInteger();
  q.Close();
  return s;
}

std::optional<std::string> Ansi(const std::optional<std::string>& utf8) {
  if (!utf8) return std::nullopt;
  return ToAnsi(*utf8);
}

std::string Encoded(TDB& db, std::string bytes) {
  db.EncodeBuffer(bytes);
  return bytes;
}

// An empty blob is stored as NULL.
std::optional<std::string> AsStoredBlob(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

class ContentCryptTest : public ::testing::TestWithParam<int> {
 protected:
  TTempDir FDir;
};

TEST_P(ContentCryptTest, ValuesRoundTripAndAreStoredEnciphered) {
  const int algorithm = GetParam();
  const std::string file = FDir.File("crypt.qelm");
  auto db = NewEmbeddedDB(file);
  CreateTable(*db);
  db->SetPassword(kPassword, algorithm);
  ASSERT_TRUE(db->HasReadCipher());
  Insert(*db, Rows());

  auto plain = OpenEmbeddedDB(file);  // no password: sees what is stored
  for (const TRow& r : Rows()) {
    SCOPED_TRACE("row " + std::to_string(r.ID));
    // What the protected connection reads back is what it wrote.
    TStored back = Read(*db, r.ID);
    EXPECT_EQ(back.V, Ansi(r.V));
    EXPECT_EQ(back.C, r.C ? std::optional(PaddedChar(*r.C)) : std::nullopt);
    EXPECT_EQ(back.Memo, Ansi(r.Memo));
    EXPECT_EQ(back.Data, AsStoredBlob(r.Data));
    EXPECT_EQ(back.N, r.N);

    // What is stored: each value enciphered alone, as long as the plain one.
    TStored stored = Read(*plain, r.ID);
    EXPECT_EQ(stored.N, r.N);
    if (r.V) {
      ASSERT_TRUE(stored.V);
      EXPECT_EQ(stored.V->size(), ToAnsi(*r.V).size());
      EXPECT_EQ(*stored.V, Encoded(*db, ToAnsi(*r.V)));
      if (!r.V->empty()) {
        EXPECT_NE(*stored.V, ToAnsi(*r.V));
      }
    } else {
      EXPECT_FALSE(stored.V);
    }
    if (r.C) {
      // A CHAR value is enciphered with its padding, so that deciphering the
      // whole column gives the padded value back.
      ASSERT_TRUE(stored.C);
      EXPECT_EQ(stored.C->size(), kCharLength);
      EXPECT_EQ(*stored.C, Encoded(*db, PaddedChar(*r.C)));
      EXPECT_NE(*stored.C, PaddedChar(*r.C));
    }
    if (r.Memo) {
      EXPECT_EQ(stored.Memo, Encoded(*db, ToAnsi(*r.Memo)));
      if (!r.Memo->empty()) {
        EXPECT_NE(stored.Memo, ToAnsi(*r.Memo));
      }
    } else {
      EXPECT_FALSE(stored.Memo);
    }
    if (r.Data && !r.Data->empty()) {
      EXPECT_EQ(stored.Data, Encoded(*db, *r.Data));
      EXPECT_EQ(stored.Data->size(), r.Data->size());
      EXPECT_NE(stored.Data, r.Data);
    } else {
      EXPECT_FALSE(stored.Data);
    }

    // The marker leaves the row's text columns as stored; blobs are still
    // deciphered.
    TStored marked = Read(*db, r.ID, " /*$NoCr*/");
    EXPECT_EQ(marked.V, stored.V);
    EXPECT_EQ(marked.C, stored.C);
    EXPECT_EQ(marked.Memo, back.Memo);
    EXPECT_EQ(marked.Data, back.Data);
  }

  // Deterministic: the same values were stored as the same bytes.
  TStored first = Read(*plain, 1), again = Read(*plain, 7);
  EXPECT_EQ(first.V, again.V);
  EXPECT_EQ(first.C, again.C);
  EXPECT_EQ(first.Memo, again.Memo);
  EXPECT_EQ(first.Data, again.Data);
  // Empty text stays empty (an empty CHAR value is all padding, which is
  // enciphered like any other CHAR content).
  EXPECT_EQ(Read(*plain, 5).V, std::string());
  EXPECT_EQ(Read(*plain, 5).Memo, std::string());
}

TEST_P(ContentCryptTest, WhereClausesCompareEncipheredValues) {
  const int algorithm = GetParam();
  const std::string file = FDir.File("where.qelm");
  auto db = NewEmbeddedDB(file);
  CreateTable(*db);
  db->SetPassword(kPassword, algorithm);
  Insert(*db, Rows());

  // An update enciphers the parameters of its WHERE clause too.
  db->StartTransaction(1);
  TSQL& u = db->PrepareWriteSQL(1, "update C set V=:P0 where V=:P1 and C=:P2");
  u.Params(0).SetString("changed");
  u.Params(1).SetString("Exactly 16 bytes");
  u.Params(2).SetString("12345678901234567890");
  u.ExecQuery();
  EXPECT_EQ(u.RowsAffected(), 1);
  db->CommitTransaction(1);
  EXPECT_EQ(Read(*db, 2).V, "changed");

  // A string given for a number is converted by the server, not enciphered.
  db->StartTransaction(1);
  TSQL& n = db->PrepareWriteSQL(1, "update C set N=:P0 where ID=:P1");
  n.Params(0).SetString("77");
  n.Params(1).SetInt64(1);
  n.ExecQuery();
  db->CommitTransaction(1);
  EXPECT_EQ(Read(*db, 1).N, 77);

  // A select does not encipher its parameters: the caller enciphers a
  // compared value itself.
  TSQL& q = db->PrepareReadSQL("select ID from C where V=:P0");
  q.Params(0).SetString("Hello");
  q.ExecQuery();
  EXPECT_TRUE(q.Eof());
  q.Close();
  q.Params(0).SetBytes(Encoded(*db, "Hello"));
  q.ExecQuery();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInt64(), 1);
  q.Close();

  // With the marker nothing is enciphered: the value is stored plain.
  db->ExecWriteSQL(1, "update C set V='plain' where ID=5 /*$NoCr*/", false);
  db->StartTransaction(1);
  TSQL& m = db->PrepareWriteSQL(1, "update C set V=:P0 where ID=:P1 /*$NoCr*/");
  m.Params(0).SetString("plain too");
  m.Params(1).SetInt64(3);
  m.ExecQuery();
  db->CommitTransaction(1);
  auto plain = OpenEmbeddedDB(file);
  EXPECT_EQ(Read(*plain, 5).V, "plain");
  EXPECT_EQ(Read(*plain, 3).V, "plain too");
  EXPECT_EQ(Read(*db, 3, " /*$NoCr*/").V, "plain too");
}

std::string AlgorithmName(const ::testing::TestParamInfo<int>& info) {
  static const char* kNames[] = {"Rijndael_128", "Rijndael_256", "DES_Single",  "DES_Triple",
                                 "Blowfish",     "Twofish_128",  "Twofish_256", "Square"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, ContentCryptTest, ::testing::Range(0, 8), AlgorithmName);

TEST(ContentCryptAlgorithmTest, OnlyTheLowSevenBitsOfTheAlgorithmCount) {
  TTempDir dir;
  // (stored algorithm, what it selects; nullopt: no cipher at all)
  const std::pair<int, std::optional<int>> kCases[] = {
      {8, std::nullopt}, {100, std::nullopt}, {127, std::nullopt}, {128, craRijndael_128}, {135, craSquare},
  };
  int n = 0;
  for (const auto& [stored, selects] : kCases) {
    SCOPED_TRACE("algorithm " + std::to_string(stored));
    const std::string file = dir.File("alg" + std::to_string(++n) + ".qelm");
    auto db = NewEmbeddedDB(file);
    CreateTable(*db);
    db->SetPassword(kPassword, stored);
    EXPECT_EQ(db->HasReadCipher(), selects.has_value());
    EXPECT_EQ(db->HasWriteCipher(), selects.has_value());
    Insert(*db, {Rows()[1]});
    auto plain = OpenEmbeddedDB(file);
    TStored s = Read(*plain, 2);
    std::string expected = ToAnsi(*Rows()[1].V);
    std::string data = *Rows()[1].Data;
    if (selects) {
      TDB reference;
      reference.SetPassword(kPassword, *selects);
      reference.EncodeBuffer(expected);
      reference.EncodeBuffer(data);
    }
    EXPECT_EQ(s.V, expected);
    EXPECT_EQ(s.Data, data);
    EXPECT_EQ(Read(*db, 2).V, ToAnsi(*Rows()[1].V));
  }
}

TEST(ContentCryptAlgorithmTest, AWrongPasswordReadsGarbageWithoutError) {
  TTempDir dir;
  const std::string file = dir.File("wrong.qelm");
  auto db = NewEmbeddedDB(file);
  CreateTable(*db);
  db->SetPassword(kPassword, craRijndael_128);
  Insert(*db, Rows());
  auto other = OpenEmbeddedDB(file);
  other->SetPassword("not it", craRijndael_128);
  TStored s = Read(*other, 1);
  ASSERT_TRUE(s.V);
  EXPECT_EQ(s.V->size(), 5u);
  EXPECT_NE(*s.V, "Hello");
  // Without any password the connection is plain again.
  other->SetPassword("", craRijndael_128);
  EXPECT_FALSE(other->HasReadCipher());
  EXPECT_EQ(Read(*other, 1).V, Read(*db, 1, " /*$NoCr*/").V);
}

}  // namespace
}  // namespace qelm
