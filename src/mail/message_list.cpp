// Lists of messages: loading their metadata, storing them with their
// content, deleting them, conversation rows.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/tdb.h"
#include "env/langstr.h"
#include "env/status.h"
#include "items/attachment.h"
#include "items/category.h"
#include "items/itemsql.h"
#include "items/cutrecords.h"
#include "mail/message.h"

namespace qelm {
namespace {

// Appended after kLoadFields to add Completion as the 23rd column; the left join keeps messages
// with no open to-do (Status=0), whose Completion is then NULL.
constexpr const char* kFollowUpJoin =
    ",Completion from MessageView M left join ToDoEditView T on FollowUpID=idMessage and T.Status=0";

}  // namespace

// 22 columns in this order, read by TMessage::LoadRecord; char_length(Body) gives BodyLength
// without fetching the content, and the last subquery yields 1 when an attachment row exists and
// NULL otherwise, which sets HasAttachmentRows.
const char* const TMessageList::kLoadFields =
    "idMessage,M.idParent,idFolder,idAccount,M.Created,Subject,M.LastChanged,Sent,Received,M.Status,Unread,MsgSize,"
    "CharSet,char_length(Body),Flagged,M.Tags,PGPFlags,MDNSent,idMessageStr,idThread,M.Category,"
    "(select first 1 1 from AttachmentNameView A where A.idParent=idMessage)";

TMessageList::TMessageList(TDB& db) : TQELMItemList(db, itMessage) { FLoadFields = kLoadFields; }

TMessage& TMessageList::AddNew() { return static_cast<TMessage&>(Add(std::make_unique<TMessage>(*this))); }

void TMessageList::LoadRecords(TSQL& sql) {
  // Categories are resolved once after all rows are read, so one category list serves the whole
  // batch.
  ReadRows(sql, [this](TSQL& row) { AddNew().LoadRecord(row); });
  LoadCategories();
}

void TMessageList::Load(const std::string& ids) {
  const std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  // Load does not clear the list, and it runs one query per identifier; an identifier with no row
  // is skipped without error.
  const std::string text = std::string("select ") + kLoadFields + kFollowUpJoin + " where idMessage=:P0";
  for (int64_t id : list) {
    TSQL& q = FDB->PrepareReadSQL(text);
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    // The query is closed before the exception goes on, so a row that fails to load does not leave
    // the prepared read statement open for the next use.
    try {
      if (!q.Eof()) AddNew().LoadRecord(q);
    } catch (...) {
      q.Close();
      throw;
    }
    q.Close();
  }
  LoadCategories();
}

void TMessageList::LoadFromFolder(int32_t idFolder, bool loadThreads) {
  Clear();
  std::string text = std::string("select ") + kLoadFields + kFollowUpJoin + " where idFolder=:P0";
  // The union adds the messages listed under this folder in IndexView (the rows StoreConversations
  // writes), which may lie in other folders; both halves bind the same P0.
  if (loadThreads)
    text += std::string(" union select ") + kLoadFields +
            ",Completion from IndexView I left join MessageView M on idItem=idMessage left join ToDoEditView T on "
            "FollowUpID=idMessage and T.Status=0 where I.idParent=:P0";
  TSQL& q = FDB->PrepareReadSQL(text);
  q.Params(0).SetInteger(idFolder);
  q.ExecQuery();
  LoadRecords(q);
}

void TMessageList::LoadFromAccount(int32_t idAccount, bool loadThreads) {
  Clear();
  std::string text = std::string("select ") + kLoadFields + kFollowUpJoin;
  // Any account but 2 loads every folder of that account; 2 loads the inbox folder of each account
  // instead.
  if (idAccount != 2) {
    text += " where idFolder=any(select idFolder from MailFolderView where idAccount=:P0)";
    TSQL& q = FDB->PrepareReadSQL(text);
    q.Params(0).SetInteger(idAccount);
    q.ExecQuery();
    LoadRecords(q);
    return;
  }
  text += " where idFolder=any(select InboxFolder from MailAccountView)";
  // For the all-inboxes view, thread members come from the IndexView rows whose parent is 2; "and"
  // binds tighter than "or" here.
  if (loadThreads) text += " or idMessage>0 and idMessage=any(select idItem from IndexView where idParent=2)";
  LoadRecords(FDB->ExecReadSQL(text));
}

void TMessageList::LoadCategories() {
  if (Empty()) return;
  TCategoryList categories(*FDB);
  categories.Load(1u << ctCategory);
  for (int i = 0; i < Count(); ++i) {
    TMessage& m = Get(i);
    // Category 0 means none; a category that is not found leaves what LoadRecord set.
    if (m.idCategory() == 0) continue;
    if (const TCategory* c = categories.FindCategory(m.idCategory())) {
      m.FCategory.Assign(c, true);
      // Cleared so that loading alone does not count as a change that Store would write.
      m.FCategory.SetModified(false);
    }
  }
}

void TMessageList::UpdateFollowUp() {
  // Reset to -2 first so a message whose to-do is no longer open loses its old value; when several
  // open to-dos follow one message, the last row read wins.
  for (int i = 0; i < Count(); ++i) Get(i).FFollowUp = -2;
  TSQL& q = FDB->ExecReadSQL("select FollowUpID,Completion from ToDoEditView where Status=0 and FollowUpID>0");
  for (; !q.Eof(); q.Next())
    if (TMessage* m = FindMessage(q.Fields(0).AsInt64())) m->FFollowUp = q.Fields(1).AsInteger();
  q.Close();
}

void TMessageList::Store(bool showStatus) {
  if (showStatus) StatusText(LangText(1004));
  if (Empty()) return;
  // The identifier check runs inside transaction 1, so it sees the same state the inserts will
  // write into.
  FDB->StartTransaction(1);
  CheckNewIdentifiers();
  std::vector<TQELMItem::TStoreFlags> before;
  before.reserve(static_cast<size_t>(Count()));
  // Captured before any store so that a failure puts back the flags of every message, including
  // those already written in this transaction.
  for (int i = 0; i < Count(); ++i) before.push_back(Get(i).StoreFlags());
  try {
    for (int i = 0; i < Count(); ++i) {
      Get(i).Store(true, true, true);
      if (showStatus) StatusProgress(i, Count() - 1);
    }
    FDB->CommitTransaction(1);
  } catch (...) {
    // The caller rolls back what this transaction wrote: the messages
    // written before the failure are written again by the next store.
    for (int i = 0; i < Count(); ++i) Get(i).RestoreStoreFlags(before[static_cast<size_t>(i)]);
    throw;
  }
}

// A message found free gets FFreshID false and FCheckedNew true, so its own store inserts without
// checking again; a taken one keeps both flags as they were.
void TMessageList::CheckNewIdentifiers() {
  // One look-up per thousand new messages instead of one per message; a
  // message whose number is taken checks again (and draws anew) at its own
  // store.
  std::vector<int64_t> fresh;
  for (int i = 0; i < Count(); ++i)
    if (Get(i).FFreshID && !Get(i).FIsStored) fresh.push_back(Get(i).idItem());
  std::unordered_set<int64_t> taken;
  for (const std::string& in : InLists(fresh)) {
    TSQL& q = FDB->PrepareWriteSQL(1, "select idMessage from MessageView where idMessage in(" + in + ")");
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) taken.insert(q.Fields(0).AsInt64());
    q.Close();
  }
  for (int i = 0; i < Count(); ++i) {
    TMessage& m = Get(i);
    if (!m.FFreshID || m.FIsStored || taken.count(m.idItem())) continue;
    m.FFreshID = false;
    m.FCheckedNew = true;
  }
}

void TMessageList::DeleteMessage(int64_t idMessage) {
  TMessage* m = FindMessage(idMessage);
  if (m) DeleteItem(m, false, false);
}

void TMessageList::DeleteItem(TQELMItem* item, bool, bool inTransaction, TSQL*) {
  if (!item || IndexOfItem(item) < 0) return;
  auto& m = static_cast<TMessage&>(*item);
  m.DoDelete();
  // Transaction 1 is only opened and committed here when the caller has none running.
  if (!inTransaction) FDB->StartTransaction(1);
  // Attachments are known either from the loaded row or from an attachment list in memory; their
  // cut records are removed before the message row, while the attachment identifiers can still be
  // listed.
  if (m.FHasAttachments || (m.FAttachments && !m.FAttachments->Empty())) {
    // The database takes the attachment rows with the message but knows
    // nothing of their cut records.
    std::vector<int64_t> attachments;
    TSQL& q = FDB->PrepareWriteSQL(1, "select idAttachment from AttachmentNameView where idParent=:P0");
    q.Params(0).SetInt64(m.idItem());
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) attachments.push_back(q.Fields(0).AsInt64());
    q.Close();
    for (int64_t id : attachments) DeleteSourceCutRecord(*FDB, id);
  }
  FDB->ExecWriteSQL(1, "delete from MessageView where idMessage=:P0", m.idItem(), true);
  if (!inTransaction) FDB->CommitTransaction(1);
  // Looked up again after the database work, and the item is removed from the list only if it is
  // still there.
  int index = IndexOfItem(item);
  if (index >= 0) Delete(index);
}

void TMessageList::StoreConversations(int32_t idFolder) {
  if (Empty()) return;
  FDB->StartTransaction(1);
  // Rebuilds the folder's conversation rows: all of them are dropped, then one is inserted per
  // message outside the folder; an empty list returns earlier and leaves the existing rows.
  FDB->ExecWriteSQL(1, "delete from IndexView where idParent=:P0", idFolder, true);
  for (int i = 0; i < Count(); ++i) {
    TMessage& m = Get(i);
    if (m.idFolder() == idFolder) continue;
    TSQL& q = FDB->PrepareWriteSQL(1, "insert into IndexView(idItem,idParent) values(:P0,:P1)");
    q.Params(0).SetInt64(m.idItem());
    q.Params(1).SetInt64(idFolder);
    q.ExecQuery();
  }
  FDB->CommitTransaction(1);
}

void TMessageList::SortByLevel(bool) {
  std::unordered_map<const TQELMItem*, int> level;
  level.reserve(static_cast<size_t>(Count()));
  // Levels are computed once per item before sorting; within one level the later Created comes
  // first, so a reply never precedes its parent.
  for (int i = 0; i < Count(); ++i) level[&Get(i)] = Get(i).Level();
  Sort([&](const TQELMItem& a, const TQELMItem& b) {
    const int la = level[&a], lb = level[&b];
    if (la != lb) return la < lb;
    return a.Created() > b.Created();
  });
}

}  // namespace qelm
