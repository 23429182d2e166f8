#pragma once
// Mail on a real database: an account with its default folders, messages
// made from raw sources, and an inflate of the stored columns that does not
// go through the program's own code (zlib's one-shot uncompress).
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "items/cipherfixture.h"
#include "mail/mailaccount.h"
#include "mail/message.h"

namespace qelm::test {

// zlib's own one-shot inflate of a stored column; nullopt when it is not
// exactly one zlib stream of at most limit bytes.
inline std::optional<std::string> ForeignInflate(const std::string& stored, size_t limit = 256u << 20) {
  if (stored.size() < 2 || static_cast<unsigned char>(stored[0]) != 0x78) return std::nullopt;
  std::string out(std::max<size_t>(stored.size() * 4, 1024), '\0');
  for (;;) {
    uLongf size = out.size();
    uLong used = stored.size();
    const int rc = uncompress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(stored.data()), &used);
    if (rc == Z_OK && used == stored.size()) {
      out.resize(size);
      return out;
    }
    if (rc != Z_BUF_ERROR || out.size() >= limit) return std::nullopt;
    out.resize(out.size() * 4);
  }
}

class TMailDBTest : public TCipherItemsTest {
 protected:
  void SetUp() override {
    TCipherItemsTest::SetUp();
    FAccounts = std::make_unique<TMailAccountList>(FDB);
    TMailAccount& a = FAccounts->AddNew();
    a.SetName("Work");
    a.CreateDefaultFolders();
    FDB.StartTransaction(1);
    a.Store(true);
    a.StoreFolders(true);
    FDB.CommitTransaction(1);
    FAccount = &a;
  }
  void TearDown() override {
    FAccounts.reset();
    TCipherItemsTest::TearDown();
  }
  int32_t Folder(TMailFolderType type) const { return FAccount->SpecialFolder(type); }

  // A new message of list from source, in the inbox of the account.
  TMessage& NewMessage(TMessageList& list, const std::string& source, TMailFolderType folder = mftInbox) {
    TMessage& m = list.AddNew();
    m.SetSourceText(source);
    m.SetidFolder(Folder(folder));
    m.SetidAccount(FAccount->idAccount());
    return m;
  }
  // Stores source as a new message with its content; returns its identifier.
  int64_t StoreSource(const std::string& source, TMailFolderType folder = mftInbox) {
    TMessageList list(FDB);
    TMessage& m = NewMessage(list, source, folder);
    m.Store(false, true, true);
    return m.idItem();
  }
  // The raw bytes of a message column (deciphered, not inflated).
  std::optional<std::string> RawColumn(int64_t id, const std::string& column) {
    TSQL& q = FDB.PrepareReadSQL("select " + column + " from MessageView where idMessage=:P0");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    std::optional<std::string> out;
    if (!q.Eof() && !q.Fields(0).IsNull()) out = q.Fields(0).AsBlob();
    q.Close();
    return out;
  }
  // A column written over from outside the program.
  void SetRawColumn(int64_t id, const std::string& column, const std::string& bytes) {
    FDB.StartTransaction(1);
    TSQL& q = FDB.PrepareWriteSQL(1, "update MessageView set " + column + "=:P0 where idMessage=:P1");
    q.Params(0).SetBlob(bytes);
    q.Params(1).SetInt64(id);
    q.ExecQuery();
    FDB.CommitTransaction(1);
  }

  std::unique_ptr<TMailAccountList> FAccounts;
  TMailAccount* FAccount = nullptr;
};

}  // namespace qelm::test
