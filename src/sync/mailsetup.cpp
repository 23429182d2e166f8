/*
 * Brings the archive's mail set-up in line with the source before any message is copied: SMTP
 * servers, accounts with their identities, received-message records, folders and rules, in that
 * order. Each step pairs source and archive rows through a mapping list. It drops pairs whose rows
 * are gone or no longer match, pairs the unpaired rows that match, and creates archive copies for
 * the rest. It then stores the archive rows and the archive-held mapping records in one
 * transaction. Later steps translate ids through the maps of earlier ones, and ArchiveMailSetup
 * fills the shared TMailSetup account lists, with their folders, before any step runs.
 */
#include "sync/mailsetup.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/errors.h"
#include "base/localtime.h"
#include "db/database.h"
#include "env/status.h"
#include "mail/mailaccount.h"
#include "mail/mailidentity.h"
#include "mail/mailrule.h"
#include "mail/message.h"
#include "sync/attachments.h"

namespace qelm {
namespace {

// Commits store together with the mapping records of maps that live in the
// archive; records kept in the source follow on their own. Nothing in a dry
// run.
void CommitToArchive(TArchiveRun& run, std::initializer_list<TSyncInfoList*> maps, bool anything,
                     const std::function<void()>& store) {
  // In a dry run nothing is stored, not even the mapping lists kept in the source.
  if (run.DryRun()) return;
  TDB& archive = run.Target();
  // Only maps living in the archive join the transaction; a pending change in any of them forces a
  // commit even when store has nothing to write.
  std::vector<TSyncInfoList*> inArchive;
  for (TSyncInfoList* m : maps)
    if (&m->DB() == &archive) {
      inArchive.push_back(m);
      anything = anything || m->HasChanges();
    }
  if (anything) {
    // The maps' store states are saved before storing, so the undo callback can put them back as
    // they were.
    std::vector<std::vector<std::pair<bool, bool>>> states;
    for (TSyncInfoList* m : inArchive) states.push_back(m->SaveStoreState());
    run.StoreInTransaction(
        archive,
        [&] {
          store();
          for (TSyncInfoList* m : inArchive) m->Store(false, true);
          return true;
        },
        [&] {
          for (size_t i = 0; i < inArchive.size(); ++i) inArchive[i]->RestoreStoreState(states[i]);
        });
  }
  // Maps held in the source are stored outside the archive transaction, and also when nothing went
  // into the archive.
  for (TSyncInfoList* m : maps)
    if (&m->DB() != &archive) m->Store(false, false);
}

// Drops the records whose source or archive side is gone (or, with same,
// no longer matches).
void DropBroken(TArchiveRun& run, TSyncInfoList& map, const std::function<bool(const TSyncInfo&)>& keep) {
  // Walks from the end, so dropping the record at i does not shift the records still to be
  // visited.
  for (int i = map.Count() - 1; i >= 0; --i)
    if (!keep(map[i])) run.DropRecord(map, map[i]);
}

// ---------------------------------------------------------------------------
// SMTP servers

void CopySMTPServer(const TMailSMTPServer& s, TMailSMTPServer& a) {
  // Every setting goes across, the password included.
  a.SetServer(s.Server());
  a.SetPort(s.Port());
  a.SetSSL(s.SSL());
  // The stored login as it is: an OAuth login keeps its user name (Login()
  // reads "XOAUTH2" on both sides all the same).
  a.SetLogin(s.StoredLogin());
  a.SetPass(s.Pass());
  // The copy takes the source's change time, which later runs compare with the record's sync time.
  a.SetLastChanged(s.LastChanged());
}

void ArchiveSMTPServers(TArchiveRun& run) {
  TMailSMTPServerList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  TSyncInfoList& map = run.List(slSMTPServers);
  // A server pair survives only while both servers still exist; changed contents do not break it.
  DropBroken(run, map, [&](const TSyncInfo& r) {
    return sources.FindServer(static_cast<int32_t>(r.idLocalRecord())) &&
           targets.FindServer(static_cast<int32_t>(r.idRecord()));
  });
  // Candidates are the source servers with no pair yet; each can pair or be created once.
  std::vector<TMailSMTPServer*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (!map.FindLocal(sources[i].idServer())) candidates.push_back(&sources[i]);
  // Archive servers are walked from the end. A paired one is refreshed from the source only;
  // archive edits never flow back here.
  for (int i = targets.Count() - 1; i >= 0; --i) {
    TMailSMTPServer& a = targets[i];
    if (TSyncInfo* r = map.FindRecord(a.idServer())) {
      TMailSMTPServer* s = sources.FindServer(static_cast<int32_t>(r->idLocalRecord()));
      // Newer than the last sync only. Example: synced at 10:00 and the source changed at 11:00,
      // so it is copied and the sync time becomes 11:00; the next run sees 11:00 > 11:00 as false
      // and leaves it.
      if (s && s->LastChanged() > r->LastChanged()) {
        CopySMTPServer(*s, a);
        r->SetChanged();
        r->SetSyncTime(s->LastChanged());
      }
      continue;
    }
    // An unpaired archive server pairs with the first candidate, from the end, that has the same
    // server and login; erasing by index from the back keeps the indices still to visit valid.
    for (size_t k = candidates.size(); k-- > 0;) {
      TMailSMTPServer& s = *candidates[k];
      if (s.Server() != a.Server() || s.Login() != a.Login()) continue;
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
      // The newer side's settings win; an archive server that is newer or as new keeps its own.
      if (s.LastChanged() > a.LastChanged()) CopySMTPServer(s, a);
      map.Pair(a.idServer(), s.idServer()).SetSyncTime(LaterOf(s.LastChanged(), a.LastChanged()));
      break;
    }
  }
  // Candidates left unmatched get new archive servers.
  for (TMailSMTPServer* s : candidates) {
    TMailSMTPServer& a = targets.AddNew();
    CopySMTPServer(*s, a);
    map.Pair(a.idServer(), s->idServer()).SetSyncTime(s->LastChanged());
  }
  // Any modified archive server, refreshed, matched or new, forces the commit.
  bool any = false;
  for (int i = 0; i < targets.Count(); ++i) any = any || targets[i].Modified();
  CommitToArchive(run, {&map}, any, [&] {
    for (int i = 0; i < targets.Count(); ++i)
      if (targets[i].Modified()) targets[i].Store(true);
  });
}

// ---------------------------------------------------------------------------
// Accounts and identities

// Everything but the identity, which is paired after the accounts.
void CopyMailAccount(TArchiveRun& run, TMailAccount& s, TMailAccount& a) {
  // Account 1 shows its language name unless it was given one.
  if (s.idAccount() != 1) a.SetName(s.Name());
  // Incoming settings are copied as they are; only the outgoing server is translated.
  a.SetInProtocol(s.InProtocol());
  a.SetInServer(s.InServer());
  a.SetInPort(s.InPort());
  a.SetInSSL(s.InSSL());
  a.SetInLogin(s.InLogin());
  a.SetInPass(s.InPass());
  a.SetTimeout(s.Timeout());
  a.SetLeaveMsg(s.LeaveMsg());
  a.SetUseGlobalFolders(s.UseGlobalFolders());
  a.SetExpanded(s.Expanded());
  // Needs ArchiveSMTPServers to have run, so the server map already holds this account's outgoing
  // server.
  a.SetidOutServer(static_cast<int32_t>(run.List(slSMTPServers).ToRecord(s.idOutServer())));
  // An archive account never fetches mail by itself.
  a.SetCheckStartup(false);
  a.SetCheckEvery(0);
  a.SetInReceivingAll(false);
  a.SetEmptyTrashOnExit(false);
  // In a dry run the default folders are made only when the archive list already holds account 1.
  if (a.UseGlobalFolders() && a.idAccount() != 1 && (!run.DryRun() || a.List().FindAccount(1)))
    a.CreateDefaultFolders();
  a.SetLastChanged(s.LastChanged());
}

// Neither the owner account nor the change time is copied; ArchiveMailAccounts sets the owner
// after pairing.
void CopyMailIdentity(const TMailIdentity& s, TMailIdentity& a) {
  a.SetUserName(s.UserName());
  a.SetOrganization(s.Organization());
  a.SetEmail(s.Email());
  a.SetReply(s.Reply());
  a.SetSignature(s.Signature());
  a.SetSignatureHTML(s.SignatureHTML());
}

// The source accounts that hold old mail (in their own folders or, for
// account 1, in the global folders).
std::unordered_set<int32_t> AccountsWithOldMail(TArchiveRun& run, TMessageList& messages, TMailAccountList& accounts) {
  std::unordered_set<int32_t> out;
  // A message counts as old only when messages are among the chosen kinds and it was created
  // before the cut-off.
  const TOldMail old(run.Options());
  for (int i = 0; i < messages.Count(); ++i) {
    TMessage& m = messages[i];
    if (!old(m)) continue;
    out.insert(m.idAccount());
    // The folder's account is added as well, since it may differ from the account the message
    // names.
    if (TMailFolder* f = accounts.FindFolder(m.idFolder()))
      if (f->Account()) out.insert(f->Account()->idAccount());
  }
  // An account on the global folders needs account 1 beside it.
  for (int i = 0; i < accounts.Count(); ++i)
    if (out.count(accounts[i].idAccount()) && accounts[i].UseGlobalFolders()) out.insert(1);
  return out;
}

void ArchiveMailAccounts(TArchiveRun& run, TMessageList& messages, TMailSetup& setup) {
  // Both lists come from ArchiveMailSetup, already loaded with their folders.
  TMailAccountList& sources = *setup.SourceAccounts;
  TMailAccountList& targets = *setup.TargetAccounts;
  TSyncInfoList& map = run.List(slMailAccounts);
  // A renamed account on either side breaks its pair; it can then pair again by name or be copied
  // anew.
  DropBroken(run, map, [&](const TSyncInfo& r) {
    TMailAccount* s = sources.FindAccount(static_cast<int32_t>(r.idLocalRecord()));
    TMailAccount* a = targets.FindAccount(static_cast<int32_t>(r.idRecord()));
    return s && a && s->Name() == a->Name();
  });
  // Only accounts holding old mail, plus account 1 when needed, become candidates.
  const std::unordered_set<int32_t> holding = AccountsWithOldMail(run, messages, sources);
  std::vector<TMailAccount*> candidates;
  for (int i = 0; i < sources.Count(); ++i) {
    TMailAccount& s = sources[i];
    // Account 2 is never a candidate, and at 515 never an archive partner either.
    if (s.idAccount() != 2 && holding.count(s.idAccount()) && !map.FindLocal(s.idAccount())) candidates.push_back(&s);
  }
  // The global folders pair with the global folders, others by name.
  for (int i = 0; i < targets.Count() && !candidates.empty(); ++i) {
    TMailAccount& a = targets[i];
    if (a.idAccount() == 2 || map.FindRecord(a.idAccount())) continue;
    for (size_t k = candidates.size(); k-- > 0;) {
      TMailAccount& s = *candidates[k];
      // Account 1 pairs only with account 1; other accounts pair by equal name.
      if ((a.idAccount() == 1) != (s.idAccount() == 1)) continue;
      if (a.idAccount() != 1 && s.Name() != a.Name()) continue;
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
      // A match pairs the two accounts without copying settings, unlike servers and identities.
      map.Pair(a.idAccount(), s.idAccount()).SetSyncTime(LaterOf(s.LastChanged(), a.LastChanged()));
      break;
    }
  }
  // Holds the accounts created here, so their identity can be set once identities are paired.
  std::vector<std::pair<TMailAccount*, TMailAccount*>> made;
  // Account 1 first: accounts on the global folders take their slots.
  std::stable_partition(candidates.begin(), candidates.end(), [](TMailAccount* s) { return s->idAccount() == 1; });
  for (TMailAccount* s : candidates) {
    TMailAccount* a;
    if (s->idAccount() == 1) {
      // Account 1 reuses the archive's account 1. Failing that, outside a dry run, the list's
      // global folders are used; otherwise a new row is given id 1.
      a = targets.FindAccount(1);
      if (!a && !run.DryRun()) a = &targets.GlobalFolders();
      if (!a) {
        a = &targets.AddNew();
        a->SetidAccount(1);
      }
    } else {
      a = &targets.AddNew();
    }
    CopyMailAccount(run, *s, *a);
    map.Pair(a->idAccount(), s->idAccount()).SetSyncTime(LaterOf(s->LastChanged(), a->LastChanged()));
    made.emplace_back(s, a);
  }

  // Identities: those of no account, of the paired accounts, and those a
  // paired account names.
  TMailIdentityList sourceIds(run.Source(), 0), targetIds(run.Target(), 0);
  sourceIds.LoadAll();
  targetIds.LoadAll();
  TSyncInfoList& idMap = run.List(slIdentities);
  // An identity pair survives while both identities exist.
  DropBroken(run, idMap, [&](const TSyncInfo& r) {
    return sourceIds.FindIdentity(static_cast<int32_t>(r.idLocalRecord())) &&
           targetIds.FindIdentity(static_cast<int32_t>(r.idRecord()));
  });
  // Identities named by any paired account, even when they belong to another account.
  std::unordered_set<int32_t> named;
  for (int i = 0; i < sources.Count(); ++i)
    if (map.FindLocal(sources[i].idAccount())) named.insert(sources[i].idIdentity());
  std::vector<TMailIdentity*> idCandidates;
  for (int i = 0; i < sourceIds.Count(); ++i) {
    TMailIdentity& s = sourceIds[i];
    if (idMap.FindLocal(s.idIdentity())) continue;
    // Candidates: unpaired identities of no account, of a paired account, or named by one.
    if (s.idAccount() == 0 || map.FindLocal(s.idAccount()) || named.count(s.idIdentity())) idCandidates.push_back(&s);
  }
  // Same pattern as the servers: refresh paired ones from the source, then match unpaired ones by
  // user name and email.
  for (int i = targetIds.Count() - 1; i >= 0; --i) {
    TMailIdentity& a = targetIds[i];
    if (TSyncInfo* r = idMap.FindRecord(a.idIdentity())) {
      TMailIdentity* s = sourceIds.FindIdentity(static_cast<int32_t>(r->idLocalRecord()));
      if (s && s->LastChanged() > r->LastChanged()) {
        CopyMailIdentity(*s, a);
        r->SetChanged();
        r->SetSyncTime(s->LastChanged());
      }
      continue;
    }
    for (size_t k = idCandidates.size(); k-- > 0;) {
      TMailIdentity& s = *idCandidates[k];
      if (s.UserName() != a.UserName() || s.Email() != a.Email()) continue;
      idCandidates.erase(idCandidates.begin() + static_cast<std::ptrdiff_t>(k));
      if (s.LastChanged() > a.LastChanged()) CopyMailIdentity(s, a);
      idMap.Pair(a.idIdentity(), s.idIdentity()).SetSyncTime(LaterOf(s.LastChanged(), a.LastChanged()));
      break;
    }
  }
  for (TMailIdentity* s : idCandidates) {
    TMailIdentity& a = targetIds.AddNew();
    CopyMailIdentity(*s, a);
    // A new copy starts without an owner; the owner pass below sets it.
    a.SetidAccount(0);
    idMap.Pair(a.idIdentity(), s->idIdentity()).SetSyncTime(s->LastChanged());
  }
  // Owners: the archive identity belongs to the counterpart of the source
  // identity's account, or to none when that account is not archived.
  for (int i = 0; i < targetIds.Count(); ++i) {
    TMailIdentity& a = targetIds[i];
    TSyncInfo* r = idMap.FindRecord(a.idIdentity());
    if (!r) continue;
    TMailIdentity* s = sourceIds.FindIdentity(static_cast<int32_t>(r->idLocalRecord()));
    if (!s) continue;
    // Example: a source identity of account 5, paired with archive account 9, gets owner 9; an
    // identity of no account gets 0.
    const auto owner = static_cast<int32_t>(s->idAccount() == 0 ? 0 : map.ToRecord(s->idAccount()));
    if (a.idAccount() != owner) a.SetidAccount(owner);
  }
  // A new account names its identity's counterpart; an identity that is
  // gone names none. A live identity without a counterpart cannot be.
  for (auto& [s, a] : made) {
    // Set only on accounts created this run; paired accounts keep the identity they name.
    if (s->idIdentity() == 0 || !sourceIds.FindIdentity(s->idIdentity())) {
      a->SetidIdentity(0);
      continue;
    }
    const int64_t id = idMap.ToRecord(s->idIdentity());
    // An identity that exists and is named by a paired account was a candidate, so it should have
    // a pair by now.
    if (id == 0) throw EQELMError("Identity sync error.");
    a->SetidIdentity(static_cast<int32_t>(id));
  }
  // New accounts force the commit even when no identity changed.
  bool any = !made.empty();
  for (int i = 0; i < targetIds.Count(); ++i) any = any || targetIds[i].Modified();
  CommitToArchive(run, {&map, &idMap}, any, [&] {
    for (int i = 0; i < targets.Count(); ++i)
      if (targets[i].idAccount() != 2 && targets[i].Modified()) targets[i].Store(true);
    for (int i = 0; i < targetIds.Count(); ++i)
      if (targetIds[i].Modified()) targetIds[i].Store(true);
  });
  // An identity has no age: its attachments (the images of its signature)
  // follow its committed copy at every run.
  ArchiveAttachments(run, itMailIdentity, idMap, nullptr);
}

// Both sides of every paired account end with every received record of
// either side, so neither fetches a message again that the other has.
void ArchiveReceivedMessages(TArchiveRun& run, TMailSetup& setup) {
  // Writes straight into both files, so nothing at all happens in a dry run.
  if (run.DryRun()) return;
  TSyncInfoList& map = run.List(slMailAccounts);
  TMailAccountList& sources = *setup.SourceAccounts;
  for (int i = 0; i < sources.Count(); ++i) {
    const int32_t s = sources[i].idAccount();
    const auto a = static_cast<int32_t>(map.ToRecord(s));
    // Only accounts whose pair names a loaded archive account.
    if (a == 0 || !setup.TargetAccounts->FindAccount(a)) continue;
    auto fromSource = LoadReceivedMessages(run.Source(), s);
    auto fromArchive = LoadReceivedMessages(run.Target(), a);
    std::unordered_set<std::string> inSource, inArchive;
    for (const auto& r : fromSource) inSource.insert(r.ID);
    for (const auto& r : fromArchive) inArchive.insert(r.ID);
    // insert().second adds each missing ID once. Example: source {x, y} and archive {y, z}, so the
    // archive gets x and the source gets z.
    for (const auto& r : fromSource)
      if (inArchive.insert(r.ID).second) AddReceivedMessage(run.Target(), a, r.ID, r.Date, r.Size);
    for (const auto& r : fromArchive)
      if (inSource.insert(r.ID).second) AddReceivedMessage(run.Source(), s, r.ID, r.Date, r.Size);
  }
}

// ---------------------------------------------------------------------------
// Folders

int Depth(TMailAccountList& accounts, TMailFolder& f) {
  // Counts parent steps, stopping at a missing parent or after 64 steps, so a broken or circular
  // chain still ends.
  int depth = 0;
  for (TMailFolder* p = &f; p->idParent() != 0 && depth < 64; ++depth) {
    p = accounts.FindFolder(static_cast<int32_t>(p->idParent()));
    if (!p) break;
  }
  return depth;
}

// The folders of all accounts of a list, parents before children.
std::vector<TMailFolder*> ByLevel(TMailAccountList& accounts) {
  std::vector<std::pair<int, TMailFolder*>> all;
  for (int i = 0; i < accounts.Count(); ++i)
    for (int k = 0; k < accounts[i].Folders().Count(); ++k) {
      TMailFolder& f = accounts[i].Folders()[k];
      all.emplace_back(Depth(accounts, f), &f);
    }
  // The stable sort keeps list order within a level; parents come first, so a child's parent is
  // paired before the child is copied.
  std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<TMailFolder*> out;
  out.reserve(all.size());
  for (auto& [d, f] : all) out.push_back(f);
  return out;
}

void CopyMailFolder(TArchiveRun& run, TMailFolder& s, TMailFolder& a, bool isNew) {
  TSyncInfoList& map = run.List(slMailFolders);
  // Relies on the level order: the parent's pair exists by the time a child is copied.
  a.SetidParent(s.idParent() == 0 ? 0 : map.ToRecord(s.idParent()));
  // The stored name is compared, so the name is written only when it differs.
  if (s.StoredName() != a.StoredName()) a.SetName(s.StoredName());
  a.SetExpanded(s.Expanded());
  // A stored folder never turns negative here: the database would delete
  // its messages.
  if (isNew || s.SyncType() >= 0) a.SetSyncType(s.SyncType());
  a.SetInToday(s.InToday());
  a.SetDeleteDays(s.DeleteDays());
  a.SetIndex(s.Index());
  const TMailFolderType type = s.FolderType();
  // A special folder is recorded on the archive account under the copy's id.
  if (type != mftNone && a.Account()) a.Account()->SetSpecialFolder(type, a.idFolder());
  a.SetCreated(s.Created());
  // The change time goes last, after every other setter.
  a.SetLastChanged(s.LastChanged());
}

void ArchiveMailFolders(TArchiveRun& run, TMessageList& messages, TMailSetup& setup) {
  TMailAccountList& sources = *setup.SourceAccounts;
  TMailAccountList& targets = *setup.TargetAccounts;
  TSyncInfoList& map = run.List(slMailFolders);
  // A pair breaks when the names, types, account pair or parent pair no longer agree.
  DropBroken(run, map, [&](const TSyncInfo& r) {
    TMailFolder* s = sources.FindFolder(static_cast<int32_t>(r.idLocalRecord()));
    TMailFolder* a = targets.FindFolder(static_cast<int32_t>(r.idRecord()));
    return s && a && SameMailFolder(run, *a, *s);
  });
  // The folders holding old mail, with their ancestors, and the
  // deleted-items folders of the archived accounts.
  std::unordered_set<int32_t> wanted;
  const TOldMail old(run.Options());
  for (int i = 0; i < messages.Count(); ++i) {
    TMessage& m = messages[i];
    if (!old(m)) continue;
    // Climbs to the ancestors; insert().second stops the climb at a folder already wanted, since
    // its ancestors are in already.
    for (TMailFolder* f = sources.FindFolder(m.idFolder()); f && wanted.insert(f->idFolder()).second;)
      f = sources.FindFolder(static_cast<int32_t>(f->idParent()));
  }
  TSyncInfoList& accounts = run.List(slMailAccounts);
  // Only accounts paired in the accounts step add their deleted-items folder and its ancestors.
  for (int i = 0; i < sources.Count(); ++i)
    if (accounts.FindLocal(sources[i].idAccount()))
      if (int32_t trash = sources.DeletedItemsFolder(sources[i].idAccount()))
        for (TMailFolder* f = sources.FindFolder(trash); f && wanted.insert(f->idFolder()).second;)
          f = sources.FindFolder(static_cast<int32_t>(f->idParent()));
  std::vector<TMailFolder*> candidates;
  // Candidates keep level order, so pairing and copying meet parents before children.
  for (TMailFolder* f : ByLevel(sources))
    if (wanted.count(f->idFolder()) && !map.FindLocal(f->idFolder())) candidates.push_back(f);
  // Archive folders are also walked parents first; the loop stops once every candidate is placed.
  for (TMailFolder* a : ByLevel(targets)) {
    if (candidates.empty()) break;
    if (map.FindRecord(a->idFolder())) continue;
    for (size_t k = candidates.size(); k-- > 0;) {
      TMailFolder& s = *candidates[k];
      if (!SameMailFolder(run, *a, s)) continue;
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
      map.Pair(a->idFolder(), s.idFolder()).SetSyncTime(LaterOf(s.LastChanged(), a->LastChanged()));
      break;
    }
  }
  std::unordered_set<TMailAccount*> changed;
  // A leftover candidate becomes a new folder of its account's archive counterpart; without one it
  // is skipped and stays unpaired.
  for (TMailFolder* s : candidates) {
    if (!s->Account()) continue;
    TMailAccount* account = targets.FindAccount(static_cast<int32_t>(accounts.ToRecord(s->Account()->idAccount())));
    if (!account) continue;
    TMailFolder& a = account->Folders().AddNew();
    CopyMailFolder(run, *s, a, true);
    map.Pair(a.idFolder(), s->idFolder()).SetSyncTime(LaterOf(s->LastChanged(), a.LastChanged()));
    changed.insert(account);
  }
  // Per changed account, its folders and then the account row, which takes the special-folder ids
  // set by CopyMailFolder.
  CommitToArchive(run, {&map}, !changed.empty(), [&] {
    for (int i = 0; i < targets.Count(); ++i) {
      TMailAccount& account = targets[i];
      if (!changed.count(&account)) continue;
      account.StoreFolders(true);
      account.Store(true);
    }
  });
}

// ---------------------------------------------------------------------------
// Rules

void ArchiveMailRules(TArchiveRun& run) {
  // Rules are compared and copied with their conditions and actions.
  TMailRuleList sources(run.Source()), targets(run.Target());
  sources.LoadAll();
  targets.LoadAll();
  sources.LoadCondActions();
  targets.LoadCondActions();
  TSyncInfoList& map = run.List(slMailRules);
  TSyncInfoList& folders = run.List(slMailFolders);
  // Folder ids inside a rule are translated through the folder map, each way.
  auto toTarget = [&](int32_t id) { return static_cast<int32_t>(folders.ToRecord(id)); };
  auto toSource = [&](int32_t id) { return static_cast<int32_t>(folders.ToLocal(id)); };
  // A rule gone on either side takes its pair with it; a rule deleted in
  // the source is not made again from its archive copy.
  DropBroken(run, map, [&](const TSyncInfo& r) {
    return sources.FindRule(static_cast<int32_t>(r.idLocalRecord())) &&
           targets.FindRule(static_cast<int32_t>(r.idRecord()));
  });
  std::vector<TMailRule*> candidates;
  for (int i = 0; i < sources.Count(); ++i)
    if (!map.FindLocal(sources[i].idRule())) candidates.push_back(&sources[i]);
  // Rules changed on each side, stored separately in each file.
  std::vector<TMailRule*> touchedSource, touchedTarget;
  auto toArchive = [&](TMailRule& s, TMailRule& a) {
    a.Assign(s, toTarget);
    touchedTarget.push_back(&a);
  };
  auto back = [&](TMailRule& a, TMailRule& s) {
    s.Assign(a, toSource);
    touchedSource.push_back(&s);
  };
  for (int i = targets.Count() - 1; i >= 0; --i) {
    TMailRule& a = targets[i];
    if (TSyncInfo* r = map.FindRecord(a.idRule())) {
      TMailRule* s = sources.FindRule(static_cast<int32_t>(r->idLocalRecord()));
      if (!s) continue;
      // A is the archive rule's change time, S the source's, and M the pair's last sync time.
      const TDateTime A = a.LastChanged(), S = s->LastChanged(), M = r->LastChanged();
      if (A > M) {
        // Example with M=10: A=11 and S=12 copy the source into the archive; A=12 and S=11, or
        // A=11 and S=9, copy the archive back into the source.
        if (S > M && A < S)
          toArchive(*s, a);
        else
          back(a, *s);
        r->SetChanged();
        r->SetSyncTime(LaterOf(A, S));
      } else if (S > M) {
        toArchive(*s, a);
        r->SetChanged();
        r->SetSyncTime(S);
      }
      continue;
    }
    for (size_t k = candidates.size(); k-- > 0;) {
      TMailRule& s = *candidates[k];
      if (s.Name() != a.Name()) continue;
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
      // A name match copies the newer rule into the older; equal times copy nothing.
      if (s.LastChanged() > a.LastChanged())
        toArchive(s, a);
      else if (a.LastChanged() > s.LastChanged())
        back(a, s);
      map.Pair(a.idRule(), s.idRule()).SetSyncTime(LaterOf(s.LastChanged(), a.LastChanged()));
      break;
    }
  }
  // Unmatched source rules get new archive rules.
  for (TMailRule* s : candidates) {
    TMailRule& a = targets.AddNew();
    toArchive(*s, a);
    map.Pair(a.idRule(), s->idRule()).SetSyncTime(s->LastChanged());
  }
  // The rule row and then its conditions and actions.
  auto store = [](const std::vector<TMailRule*>& rules) {
    for (TMailRule* rule : rules) {
      rule->Store(true);
      rule->StoreCondActions(true);
    }
  };
  // Source-side changes are stored in a transaction of the source first, with nothing to undo on
  // failure.
  if (!touchedSource.empty() && !run.DryRun())
    run.StoreInTransaction(
        run.Source(),
        [&] {
          store(touchedSource);
          return true;
        },
        [] {});
  CommitToArchive(run, {&map}, !touchedTarget.empty(), [&] { store(touchedTarget); });
}

}  // namespace

// The cut-off day is local time; it is converted so Created can be compared with it.
TOldMail::TOldMail(const TArchiveOptions& options)
    : FChosen(HasItemType(options.ItemKinds, itMessage)), FCutOffUTC(LocalToUTC(CutOffDay(options))) {}

// Always false when messages are not among the chosen kinds.
bool TOldMail::operator()(const TMessage& m) const { return FChosen && m.Created() < FCutOffUTC; }

// Two folders are one when name and type agree, their accounts are paired, and their parents are
// paired.
bool SameMailFolder(TArchiveRun& run, TMailFolder& a, TMailFolder& s) {
  if (a.Name() != s.Name() || a.FolderType() != s.FolderType()) return false;
  if (!a.Account() || !s.Account()) return false;
  if (run.List(slMailAccounts).ToRecord(s.Account()->idAccount()) != a.Account()->idAccount()) return false;
  return run.List(slMailFolders).FindIDs(s.idParent(), a.idParent());
}

// The step order matters: accounts translate through the server map, and the received records and
// folders through the account map. Rules translate through the folder map.
bool ArchiveMailSetup(TArchiveRun& run, TMessageList& messages, TMailSetup& setup) {
  setup.SourceAccounts = std::make_unique<TMailAccountList>(run.Source());
  setup.SourceAccounts->LoadAll();
  setup.SourceAccounts->LoadFolders();
  setup.TargetAccounts = std::make_unique<TMailAccountList>(run.Target());
  setup.TargetAccounts->LoadAll();
  setup.TargetAccounts->LoadFolders();
  // Each step advances the status progress by one.
  StatusNextStep();
  ArchiveSMTPServers(run);
  // A cancel between steps stops the rest; what earlier steps committed stays.
  if (run.CheckCancelled()) return false;
  StatusNextStep();
  ArchiveMailAccounts(run, messages, setup);
  if (run.CheckCancelled()) return false;
  StatusNextStep();
  ArchiveReceivedMessages(run, setup);
  if (run.CheckCancelled()) return false;
  StatusNextStep();
  ArchiveMailFolders(run, messages, setup);
  if (run.CheckCancelled()) return false;
  StatusNextStep();
  ArchiveMailRules(run);
  return !run.CheckCancelled();
}

}  // namespace qelm
