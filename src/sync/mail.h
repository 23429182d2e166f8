#pragma once
// Mail in the archive run. With an archive the mail set-up goes first
// (sync/mailsetup.h); then every old message without a copy is copied, its
// source byte for byte (the header block and the body as stored), earlier
// copies whose source changed are brought up to date, and the old messages
// leave the source: for good, or, with the action "trash", into the
// deleted-items folder of their account (their content untouched). A
// message's attachments (the parts cut from its source) follow its copy,
// and it leaves only once all of them have a current copy (sync/attachments.h);
// the attachments of the mail identities follow their copies at every run.
//
// An old message whose stored content cannot be read is neither copied nor
// removed; the report counts it. A copy is never carried back into the
// source. After a Cancel or an error anywhere in the step nothing is
// removed (the common pattern's contract, sync/transfer.h). The messages
// are loaded once per run, metadata only; content is read message by
// message as it is copied.
#include <memory>
#include <unordered_set>

#include "sync/mailsetup.h"
#include "sync/transfer.h"

namespace qelm {

class TMailAccountList;
class TMessage;
class TMessageList;

// Archive message a and source message s are one message: the same Created
// and Received (to the millisecond), Message-ID, Subject and sender, in
// paired folders.
bool SameMessage(TArchiveRun& run, TMessage& a, TMessage& s);
// Copies s over a (archive side), its folder, account, parent and category
// translated; throws EQELMError "Message sync error." when the folder has
// no counterpart and EMessageContentError (nothing changed) when the
// content of s cannot be read. Writes nothing.
void CopyMessage(TArchiveRun& run, TMessage& s, TMessage& a);
// Moves message into the deleted-items folder of its account (in memory;
// metadata only). False when it is there already or the account has
// none; accounts must have their folders loaded.
bool MoveToDeletedItems(const TMailAccountList& accounts, TMessage& message);

class TMailTransfer : public TKindTransfer {
 public:
  TMailTransfer();
  ~TMailTransfer() override;

  TItemType Kind() const override { return itMessage; }
  int32_t ListCode() const override { return slMessages; }
  int StatusTextNo() const override { return 8021; }
  int ProgressSteps() const override { return 22; }
  bool CopiesBack() const override { return false; }
  bool StatusMarksDeleted() const override { return false; }

  TQELMItemList& LoadSource(TArchiveRun& run) override;
  void TransferReferences(TArchiveRun& run) override;
  TQELMItemList& LoadTarget(TArchiveRun& run) override;
  void Order(TQELMItemList& list) override;
  bool IsOld(const TQELMItem& item) const override;
  void TransferAttachments(TArchiveRun& run, TSyncInfoList& map) override;
  std::unordered_set<int64_t> HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) override;
  bool Equal(const TQELMItem& target, const TQELMItem& source) const override;
  size_t MatchKey(const TQELMItem& item) const override;
  TQELMItem& AddNewTarget(TQELMItemList& target) override;
  TCopyResult Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) override;
  bool StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) override;
  std::function<void()> SaveStoreState(const std::vector<TQELMItem*>& items) override;
  bool RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                        bool toTrash) override;

 private:
  TArchiveRun* FRun = nullptr;
  std::unique_ptr<TMessageList> FSource, FTarget;
  TMailSetup FSetup;
  // The source accounts with their folders, for the moves into the
  // deleted-items folders.
  std::unique_ptr<TMailAccountList> FAccounts;
  bool FMoves = false;
  std::unique_ptr<TOldMail> FOld;
};

}  // namespace qelm
