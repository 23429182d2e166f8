// The message index rebuild of the schema upgrade: header reading, the
// threading rules, the address rows, and the triggers and indexes it
// switches off and on again.
#include "db/messageindex.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "base/errors.h"
#include "db/dbfixture.h"
#include "mime/mailheaders.h"

namespace qelm {
namespace {
using test::NewEmbeddedDB;
using test::TTempDir;

std::string Deflate(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
            Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

TEST(MessageIndexInflateTest, ZlibOrNothing) {
  EXPECT_EQ(InflateBytes(Deflate("abc")), "abc");
  EXPECT_EQ(InflateBytes("not zlib"), "");
}

class MessageIndexTest : public ::testing::Test {
 protected:
  // The columns the rebuild reads and writes, the trigger that would put
  // the signed-in user into the address rows, and an index it rebuilds.
  std::unique_ptr<TDB> MakeDB(const char* emailType = "VARCHAR(60)") {
    auto db = NewEmbeddedDB(FDir.File("mail.qelm"));
    db->ExecSQLStrings(1,
                       std::string("create table MailFolders (idFolder INTEGER);"
                                   "create table Messages (idMessage BIGINT, idFolder INTEGER, idUser SMALLINT, "
                                   "Created TIMESTAMP, Headers BLOB SUB_TYPE 0, idMessageStr VARCHAR(255), "
                                   "idThread VARCHAR(255), idParent BIGINT);"
                                   "create table MessageEmails (idUser SMALLINT, idMessage BIGINT, Email ") +
                           emailType +
                           ", EmailType SMALLINT);"
                           "create index MESSAGES_IDX3 on Messages (idMessageStr);COMMIT;"
                           "SET TERM ^;"
                           "create trigger MESSAGEEMAILS_BI0 for MessageEmails before insert as begin "
                           "new.idUser = 99; end^"
                           "SET TERM ;^"
                           "insert into MailFolders values (1);insert into MailFolders values (2);"
                           "insert into MailFolders values (3)",
                       false, false);
    return db;
  }
  void AddMessage(TDB& db, int64_t id, int folder, int minute, const std::string& headers, bool zip = true) {
    db.StartTransaction(1);
    TSQL& q = db.PrepareWriteSQL(1, "insert into Messages (idMessage,idFolder,idUser,Created,Headers) "
                                    "values(:P0,:P1,:P2,:P3,:P4)");
    q.Params(0).SetInt64(id);
    q.Params(1).SetInt64(folder);
    q.Params(2).SetInt64(folder == 2 ? 5 : 1);
    q.Params(3).SetDateTime(EncodeDateTime(2020, 1, 1, 10, minute));
    q.Params(4).SetBlob(zip ? Deflate(headers) : headers);
    q.ExecQuery();
    db.CommitTransaction(1);
  }
  bool Active(TDB& db, const char* sql) { return db.ReadFieldAsInteger(sql) == 0; }
  TTempDir FDir;
};

TEST_F(MessageIndexTest, ThreadsAndAddressesPerFolder) {
  auto db = MakeDB();
  // Inserted out of order: the messages of a folder are taken by Created.
  AddMessage(*db, 3, 1, 3,
             "Message-ID: <c@x>\r\nIn-Reply-To: <zzz@x>\r\nReferences: <a@x> <b@x> <zzz@x>\r\n");
  AddMessage(*db, 1, 1, 1,
             "Message-ID: <a@x>\r\nFrom: \"Ann\" <Ann@X.com>\r\nTo: b@y.com,\r\n c@z.com\r\nCc: ann@x.com\r\n"
             "Bcc: b@y.com, d@w.com\r\n");
  AddMessage(*db, 2, 1, 2, "Message-ID: <b@x>\r\nIn-Reply-To: <a@x>\r\nReferences: <a@x>\r\n");
  AddMessage(*db, 4, 1, 4, "Message-ID: <d@x>\r\nReferences: <q@x>,<r@x>\r\n");
  AddMessage(*db, 5, 1, 5, "Message-ID: <e@x>\r\nReferences: <q@x> <s@x>\r\n");
  AddMessage(*db, 6, 1, 6, "Message-ID: <broken@x>\r\n", false);
  AddMessage(*db, 7, 2, 0, "Message-ID: <f@x>\r\nIn-Reply-To: <a@x>\r\nFrom: f@x\r\n");
  // Identifiers beyond the 255 bytes of their columns are cut at a
  // character boundary, exactly as the message model cuts them; an address
  // beyond 60 bytes gets no row.
  const std::string longID = std::string(254, 'x') + "\xC3\xA9@x";
  const std::string longHeaders = "Message-ID: <" + longID + ">\r\nReferences: <" + longID + "> <b@x>\r\n" +
                                  "To: " + std::string(61, 'l') + "@x.com, short@x.com\r\n";
  AddMessage(*db, 8, 3, 0, longHeaders);

  RebuildMessageIndex(*db, "Indexing");

  struct {
    int64_t id;
    const char* messageID;
    const char* thread;
    int64_t parent;
  } want[] = {
      {1, "a@x", "", 0},
      {2, "b@x", "a@x", 1},    // the answered message
      {3, "c@x", "a@x", 2},    // an unknown answered one: the latest known reference
      {4, "d@x", "q@x", 0},    // references split at commas; nothing known
      {5, "e@x", "q@x", 4},    // no known reference: the same thread key
      {6, "", "", 0},          // headers that do not inflate count as none
      {7, "f@x", "a@x", 0},    // another folder: a@x is not an earlier message there
      {8, "", "", 0},          // filled in below
  };
  const TMessageKeys longKeys = ReadMessageKeys(longHeaders);
  ASSERT_EQ(longKeys.MessageID, std::string(254, 'x'));  // half a character would not do
  want[7].messageID = longKeys.MessageID.c_str();
  want[7].thread = longKeys.ThreadID.c_str();
  for (const auto& w : want) {
    TSQL& q = db->ExecReadSQL("select idMessageStr,idThread,idParent from Messages where idMessage=" +
                              std::to_string(w.id));
    EXPECT_EQ(q.Fields(0).AsString(), w.messageID) << w.id;
    EXPECT_EQ(q.Fields(1).AsString(), w.thread) << w.id;
    EXPECT_EQ(q.Fields(2).AsInt64(), w.parent) << w.id;
    q.Close();
  }
  std::string emails;
  for (TSQL& q = db->ExecReadSQL(
           "select idMessage,idUser,Email,EmailType from MessageEmails order by idMessage,EmailType,Email");
       !q.Eof(); q.Next()) {
    emails += q.Fields(0).AsString() + "/" + q.Fields(1).AsString() + " " + q.Fields(2).AsString() + ":" +
              q.Fields(3).AsString() + "\n";
  }
  // Each address once, with the type of its first header; the owner of the
  // message, not the signed-in user, owns the rows.
  EXPECT_EQ(emails,
            "1/1 ann@x.com:0\n1/1 b@y.com:1\n1/1 c@z.com:1\n1/1 d@w.com:3\n"
            "7/5 f@x:0\n"
            "8/1 short@x.com:1\n");
  EXPECT_TRUE(Active(*db, "select coalesce(rdb$trigger_inactive,0) from rdb$triggers where "
                          "rdb$trigger_name='MESSAGEEMAILS_BI0'"));
  EXPECT_TRUE(Active(*db, "select coalesce(rdb$index_inactive,0) from rdb$indices where "
                          "rdb$index_name='MESSAGES_IDX3'"));
}

TEST_F(MessageIndexTest, AWorkerErrorPropagatesAfterTheTriggersAreBack) {
  auto db = MakeDB("VARCHAR(5)");  // too narrow for the address below
  AddMessage(*db, 1, 1, 1, "Message-ID: <a@x>\r\nFrom: someone@example.com\r\n");
  EXPECT_THROW(RebuildMessageIndex(*db, "Indexing"), EDatabaseError);
  EXPECT_TRUE(Active(*db, "select coalesce(rdb$trigger_inactive,0) from rdb$triggers where "
                          "rdb$trigger_name='MESSAGEEMAILS_BI0'"));
  EXPECT_TRUE(Active(*db, "select coalesce(rdb$index_inactive,0) from rdb$indices where "
                          "rdb$index_name='MESSAGES_IDX3'"));
}

TEST_F(MessageIndexTest, NoMessagesNothingToDo) {
  auto db = MakeDB();
  RebuildMessageIndex(*db, "Indexing");
  EXPECT_TRUE(Active(*db, "select coalesce(rdb$trigger_inactive,0) from rdb$triggers where "
                          "rdb$trigger_name='MESSAGEEMAILS_BI0'"));
}

}  // namespace
}  // namespace qelm
