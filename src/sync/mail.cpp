#include "sync/mail.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "db/database.h"
#include "env/status.h"
#include "mail/mailaccount.h"
#include "mail/message.h"
#include "sync/attachments.h"

namespace qelm {
namespace {

// Times to the millisecond: the stored value, whatever rounding a read
// gave.
int64_t Millis(TDateTime t) { return std::llround(t * kMSecsPerDay); }

// A reply whose parent has no copy is resolved from In-Reply-To among the
// archive's messages when it is stored.
int64_t ParentOrResolve(int64_t copy) { return copy != 0 ? copy : -1; }

}  // namespace

bool SameMessage(TArchiveRun& run, TMessage& a, TMessage& s) {
  if (Millis(a.Created()) != Millis(s.Created()) || Millis(a.Received()) != Millis(s.Received())) return false;
  if (a.Subject() != s.Subject() || a.MessageID() != s.MessageID()) return false;
  if (!run.List(slMailFolders).FindIDs(s.idFolder(), a.idFolder())) return false;
  // The sender needs the header blocks: last, for the few that got here.
  return a.From() == s.From();
}

void CopyMessage(TArchiveRun& run, TMessage& s, TMessage& a) {
  const int64_t folder = run.List(slMailFolders).ToRecord(s.idFolder());
  if (folder == 0) throw EQELMError("Message sync error.");
  a.Assign(s, false);
  a.SetidFolder(static_cast<int32_t>(folder));
  a.SetidAccount(static_cast<int32_t>(run.List(slMailAccounts).ToRecord(s.idAccount())));
  if (s.idParent() > 0)
    a.SetidParent(ParentOrResolve(run.List(slMessages).ToRecord(s.idParent())));
  else
    a.SetidParent(s.idParent());
  const int32_t category = s.idCategory();
  TSyncInfoList* categories = run.LoadedList(slCategories);
  a.SetidCategory(category != 0 && categories ? static_cast<int32_t>(categories->ToRecord(category)) : 0);
  a.SetCreated(s.Created());
  a.SetLastChanged(s.LastChanged());
}

bool MoveToDeletedItems(const TMailAccountList& accounts, TMessage& message) {
  const int32_t target = accounts.DeletedItemsFolder(message.idAccount());
  if (target == 0 || message.idFolder() == target) return false;
  message.SetidFolder(target);
  return true;
}

// ---------------------------------------------------------------------------
// TMailTransfer

TMailTransfer::TMailTransfer() = default;
TMailTransfer::~TMailTransfer() = default;

TQELMItemList& TMailTransfer::LoadSource(TArchiveRun& run) {
  FRun = &run;
  FOld = std::make_unique<TOldMail>(run.Options());
  FSource = std::make_unique<TMessageList>(run.Source());
  FSource->LoadAll();
  FMoves = run.Options().Action == aaTrash;
  if (FMoves) {
    FAccounts = std::make_unique<TMailAccountList>(run.Source());
    FAccounts->LoadAll();
    FAccounts->LoadFolders();
  }
  return *FSource;
}

void TMailTransfer::TransferReferences(TArchiveRun& run) { ArchiveMailSetup(run, *FSource, FSetup); }

TQELMItemList& TMailTransfer::LoadTarget(TArchiveRun& run) {
  FTarget = std::make_unique<TMessageList>(run.Target());
  FTarget->LoadAll();
  return *FTarget;
}

void TMailTransfer::Order(TQELMItemList& list) { static_cast<TMessageList&>(list).SortByLevel(); }

bool TMailTransfer::IsOld(const TQELMItem& item) const {
  if (!(*FOld)(static_cast<const TMessage&>(item))) return false;
  if (!FMoves) return true;
  // Moved to the trash means into the deleted-items folder: a message
  // there already, or of an account without one, has nowhere to go.
  const auto& m = static_cast<const TMessage&>(item);
  const int32_t trash = FAccounts->DeletedItemsFolder(m.idAccount());
  return trash != 0 && m.idFolder() != trash;
}

void TMailTransfer::TransferAttachments(TArchiveRun& run, TSyncInfoList& map) {
  // The parts cut out of a message's source travel as its attachments: a
  // copy is whole only with them.
  ArchiveAttachments(run, itMessage, map, nullptr);
}

std::unordered_set<int64_t> TMailTransfer::HeldBack(TArchiveRun& run, const std::vector<TQELMItem*>& leaving) {
  return HeldBackByAttachments(run, itMessage, leaving);
}

bool TMailTransfer::Equal(const TQELMItem& target, const TQELMItem& source) const {
  return SameMessage(*FRun, const_cast<TMessage&>(static_cast<const TMessage&>(target)),
                     const_cast<TMessage&>(static_cast<const TMessage&>(source)));
}

size_t TMailTransfer::MatchKey(const TQELMItem& item) const {
  auto& m = const_cast<TMessage&>(static_cast<const TMessage&>(item));
  size_t h = std::hash<int64_t>()(Millis(m.Created()));
  h = HashCombine(h, std::hash<int64_t>()(Millis(m.Received())));
  h = HashCombine(h, std::hash<std::string>()(m.MessageID()));
  return HashCombine(h, std::hash<std::string>()(m.Subject()));
}

TQELMItem& TMailTransfer::AddNewTarget(TQELMItemList& target) { return static_cast<TMessageList&>(target).AddNew(); }

TCopyResult TMailTransfer::Copy(TArchiveRun& run, TQELMItem& from, TQELMItem& to, TDirection d) {
  if (d != dirToTarget) return crReadOnly;  // never asked: copies do not go back
  auto& s = static_cast<TMessage&>(from);
  auto& a = static_cast<TMessage&>(to);
  if (a.ReadOnly()) return crReadOnly;
  try {
    CopyMessage(run, s, a);
  } catch (const EMessageContentError&) {
    return crUnreadable;
  }
  // The source's content was read for the copy only.
  if (!s.Modified()) s.Reset();
  return crCopied;
}

bool TMailTransfer::StoreItems(TArchiveRun& run, const std::vector<TQELMItem*>& items) {
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    // With the content; the source arrives as it was kept, so nothing is
    // cut from it again.
    static_cast<TMessage&>(*items[i]).Store(true, true, true);
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

std::function<void()> TMailTransfer::SaveStoreState(const std::vector<TQELMItem*>& items) {
  std::vector<std::pair<TQELMItem*, TQELMItem::TStoreFlags>> saved;
  saved.reserve(items.size());
  for (TQELMItem* i : items) saved.emplace_back(i, i->StoreFlags());
  return [saved = std::move(saved)] {
    for (auto& [item, flags] : saved) item->RestoreStoreFlags(flags);
  };
}

bool TMailTransfer::RemoveFromSource(TArchiveRun& run, TQELMItemList& source, const std::vector<TQELMItem*>& items,
                                     bool toTrash) {
  auto& list = static_cast<TMessageList&>(source);
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    auto& m = static_cast<TMessage&>(*items[i]);
    if (toTrash) {
      // Only the row's metadata: the content stays as stored.
      if (MoveToDeletedItems(*FAccounts, m)) m.Store(true);
    } else {
      list.DeleteItem(&m, false, true);
    }
    StatusProgress(i + 1, count);
    if (run.CheckCancelled()) return false;
  }
  return true;
}

}  // namespace qelm
