// Mail folders, accounts, identities, SMTP servers, received records and
// rules on real databases, plain and enciphered: the encodings of their
// rows, the special-folder slots, the global folders, SyncType, new
// identifiers and the rules' name flags and action texts.
#include <gtest/gtest.h>

#include "base/random.h"
#include "db/tdb.h"
#include "mail/mailfixture.h"
#include "mail/mailidentity.h"
#include "mail/mailrule.h"

namespace qelm {
namespace {

class MailAccountTest : public test::TMailDBTest {
 protected:
  // The account list as another program run would see it.
  std::unique_ptr<TMailAccountList> Reloaded() {
    // A fresh list loads accounts and folders from the database, so nothing is shared with the
    // objects the test changed.
    auto list = std::make_unique<TMailAccountList>(FDB);
    list->LoadAll();
    list->LoadFolders();
    return list;
  }
};

TEST_P(MailAccountTest, RowEncodingsRoundTrip) {
  TMailAccount& a = *FAccount;
  a.SetUseIdle(false);
  a.SetCheckEvery(10);
  a.SetSpamFilter(true);
  a.SetSpamDeleteDays(30);
  a.SetInLogin("anna");
  // A password holding "|" and non-ASCII characters must come back whole.
  a.SetInPass("p|ss wörd");
  a.SetInServer("imap.example.org");
  a.Store(false);
  // With idle off, a value of 10 is stored as -11.
  EXPECT_EQ(FDB.ReadFieldAsInteger("select CheckEvery from MailAccountView where idAccount=:P0", a.idAccount()), -11);
  // The spam filter on with 30 days is stored as -31.
  EXPECT_EQ(FDB.ReadFieldAsInteger("select SpamFilter from MailAccountView where idAccount=:P0", a.idAccount()), -31);

  auto list = Reloaded();
  TMailAccount* b = list->FindAccount(a.idAccount());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Name(), "Work");
  EXPECT_FALSE(b->UseIdle());
  EXPECT_EQ(b->CheckEvery(), 10);
  EXPECT_TRUE(b->SpamFilter());
  EXPECT_EQ(b->SpamDeleteDays(), 30);
  EXPECT_EQ(b->InLogin(), "anna");
  EXPECT_EQ(b->InPass(), "p|ss wörd");
  EXPECT_EQ(b->Folders().Count(), 5);
  // Walks every folder type from mftInbox to mftDrafts by integer cast, so these enum values must
  // be consecutive.
  for (int t = mftInbox; t <= mftDrafts; ++t)
    EXPECT_TRUE(b->FindFolder(b->SpecialFolder(static_cast<TMailFolderType>(t))));

  // A login without "|" is no login at all.
  FDB.ExecWriteSQL(1, "update MailAccountView set InLogin='anna' where idAccount=" + std::to_string(a.idAccount()),
                   false);
  // After the row is written from outside with no "|", both login and password read back empty.
  EXPECT_EQ(Reloaded()->FindAccount(a.idAccount())->InLogin(), "");
  EXPECT_EQ(Reloaded()->FindAccount(a.idAccount())->InPass(), "");
}

TEST_P(MailAccountTest, SlotsAreWrittenOnlyWhenTheyChanged) {
  const std::string id = std::to_string(FAccount->idAccount());
  // Another program moved the inbox meanwhile.
  FDB.ExecWriteSQL(1, "update MailAccountView set InboxFolder=4711 where idAccount=" + id, false);
  FAccount->SetName("Work renamed");
  FAccount->Store(false);
  // A rename alone does not write the slots, so the outside value survives.
  EXPECT_EQ(Value("select InboxFolder from MailAccountView where idAccount=" + id), "4711");
  // A changed slot makes Store write the slots, which puts the in-memory inbox identifier back
  // over 4711.
  FAccount->SetSpecialFolder(mftSpam, Folder(mftDrafts));
  FAccount->Store(false);
  EXPECT_EQ(Value("select InboxFolder from MailAccountView where idAccount=" + id),
            std::to_string(Folder(mftInbox)));
}

TEST_P(MailAccountTest, FolderRowsAndNames) {
  TMailFolder& f = FAccount->Folders().AddNew();
  f.SetName("Reports");
  f.SetAutoArchive(true);
  f.SetDeleteDays(0);
  f.SetShowUnread(false);
  f.SetInToday(true);
  TMailFolder& g = FAccount->Folders().AddNew();
  g.SetidParent(f.idFolder());
  g.SetName("2024");
  g.SetAutoArchive(false);
  g.SetDeleteDays(0);
  TMailFolder* inbox = FAccount->FindFolder(Folder(mftInbox));
  inbox->SetName("Posteingang alt");  // stored, but a special folder shows its type's name
  FAccount->StoreFolders(false);

  auto list = Reloaded();
  TMailAccount& a = *list->FindAccount(FAccount->idAccount());
  TMailFolder* r = a.FindFolder(f.idFolder());
  TMailFolder* y = a.FindFolder(g.idFolder());
  ASSERT_TRUE(r && y);
  EXPECT_TRUE(r->AutoArchive());
  EXPECT_TRUE(y->AutoArchive());  // 0 days read back as archiving on
  EXPECT_FALSE(r->ShowUnread());
  EXPECT_TRUE(r->InToday());
  // Path holds the ancestors' names between backslashes, and the folder's own name follows.
  EXPECT_EQ(y->Path() + y->Name(), "\\Reports\\2024");
  EXPECT_EQ(a.FindFolder(Folder(mftInbox))->Name(), "Inbox");
  EXPECT_EQ(a.FindFolder(Folder(mftInbox))->StoredName(), "Posteingang alt");
  // An ordinary subfolder has no special type.
  EXPECT_EQ(y->HighFolderType(), mftNone);
  // false looks the path up without creating anything and finds the existing folder.
  EXPECT_EQ(a.FindFolder("Reports/2024", '/', false), y);
}

TEST_P(MailAccountTest, AStoredFolderIsNeverTurnedNegativeSoItKeepsItsMessages) {
  TMessageList list(FDB);
  // The message goes to the inbox, which is later given a negative SyncType.
  NewMessage(list, "From: a@x\r\nSubject: keep\r\n\r\nbody\r\n").Store(false, true, true);
  TMailFolder& inbox = *FAccount->FindFolder(Folder(mftInbox));
  TMailFolder& sub = FAccount->Folders().AddNew();
  sub.SetidParent(inbox.idFolder());
  sub.SetName("sub");
  sub.Store(false);
  inbox.SetSyncType(-1);
  EXPECT_EQ(sub.SyncType(), -1);  // in memory, the subfolders follow
  inbox.SetName("touched");
  FAccount->StoreFolders(false);
  EXPECT_EQ(Count("MessageView"), 1);
  // The stored inbox keeps SyncType 1 rather than the -1 set in memory, and its one message is
  // still there.
  EXPECT_EQ(FDB.ReadFieldAsInteger("select SyncType from MailFolderView where idFolder=:P0", inbox.idFolder()), 1);
  // A new folder keeps the value it is made with.
  TMailFolder& local = FAccount->Folders().AddNew();
  local.SetSyncType(-1);
  local.Store(false);
  // A folder stored for the first time keeps -1.
  EXPECT_EQ(FDB.ReadFieldAsInteger("select SyncType from MailFolderView where idFolder=:P0", local.idFolder()), -1);
}

TEST_P(MailAccountTest, GlobalFoldersAreMadeOnceAndShared) {
  TMailAccountList list(FDB);
  TMailAccount& global = list.GlobalFolders();
  // The global folders are the account with identifier 1, created with five folders on first use.
  EXPECT_EQ(global.idAccount(), 1);
  EXPECT_EQ(global.Name(), "Local Folders");
  EXPECT_EQ(Value("select count(*) from MailFolderView where idAccount=1"), "5");
  TMailAccount& shared = list.AddNew();
  shared.SetUseGlobalFolders(true);
  shared.CreateDefaultFolders();
  // An account using the global folders gets no folders of its own, and its special slots point at
  // the global ones.
  EXPECT_EQ(shared.Folders().Count(), 0);
  EXPECT_EQ(shared.SpecialFolder(mftDeletedItems), global.SpecialFolder(mftDeletedItems));
  TMailAccountList again(FDB);
  // A second list finds the stored global account and loads it instead of creating another: one
  // account, and still five folders.
  TMailAccount& loaded = again.GlobalFolders();
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(&loaded, &again.Get(0));
  EXPECT_EQ(Value("select count(*) from MailFolderView where idAccount=1"), "5");
}

TEST_P(MailAccountTest, NewRecordsTakeIdentifiersNoRowHolds) {
  // The generator repeats itself (same seed): every second record would get
  // the number of the first.
  auto twice = [](auto make) {
    SeedIDs(42);
    const auto first = make();
    SeedIDs(42);
    return std::make_pair(first, make());
  };
  auto accounts = twice([&] {
    TMailAccount& a = FAccounts->AddNew();
    a.Store(false);
    return a.idAccount();
  });
  EXPECT_NE(accounts.first, accounts.second);
  auto folders = twice([&] {
    TMailFolder& f = FAccount->Folders().AddNew();
    f.Store(false);
    return f.idFolder();
  });
  EXPECT_NE(folders.first, folders.second);
  TMailIdentityList identities(FDB, 0);
  auto ids = twice([&] {
    TMailIdentity& i = identities.AddNew();
    i.Store(false);
    return i.idIdentity();
  });
  EXPECT_NE(ids.first, ids.second);
  TMailSMTPServerList servers(FDB);
  auto sids = twice([&] {
    TMailSMTPServer& s = servers.AddNew();
    s.Store(false);
    return s.idServer();
  });
  EXPECT_NE(sids.first, sids.second);
  TMailRuleList rules(FDB);
  auto rids = twice([&] {
    TMailRule& r = rules.AddNew();
    r.Store(false);
    return r.idRule();
  });
  EXPECT_NE(rids.first, rids.second);
  // Both rules are stored rows, so the second record was written with a new number instead of
  // overwriting the first.
  EXPECT_EQ(Count("MailRuleView"), 2);
  EXPECT_EQ(Count("MailSMTPServerView"), 2);
}

TEST_P(MailAccountTest, IdentitiesAndServers) {
  TMailIdentity& id = FAccount->DefIdentity();
  id.SetUserName("Anna Bérg");
  id.SetEmail("Anna@Example.org");
  id.SetSignatureHTML("<b>Anna</b>");
  TMailSMTPServer& s = FAccount->OutServer();
  s.SetServer("smtp.gmail.com");
  s.SetLogin("XOA2_anna@gmail.com");
  s.SetPass("token|part");
  FDB.StartTransaction(1);
  // With true, each list stores inside the transaction the test opened and committed itself.
  FAccount->Identities().Store(true);
  FAccount->SMTPServers().Store(true);
  FAccount->Store(true);
  FDB.CommitTransaction(1);

  TMailIdentityList identities(FDB, FAccount->idAccount());
  identities.LoadAll();
  ASSERT_EQ(identities.Count(), 1);
  EXPECT_EQ(identities[0].FromText(), "Anna Bérg <Anna@Example.org>");
  EXPECT_EQ(identities[0].SignatureHTML(), "<b>Anna</b>");
  EXPECT_EQ(identities.IndexOfIdentity("Anna Bérg <Anna@Example.org>"), 0);
  // The match goes by address alone, ignoring the display name and the case of the address.
  EXPECT_EQ(identities.IndexOfIdentity("Someone <anna@example.org>"), 0);
  EXPECT_EQ(identities.IndexOfIdentity("nobody@example.org"), -1);

  TMailSMTPServerList servers(FDB);
  servers.LoadAll();
  ASSERT_EQ(servers.Count(), 1);
  TMailSMTPServer& r = servers[0];
  EXPECT_EQ(r.idServer(), FAccount->idOutServer());
  // The stored XOA2_ login reads as XOAUTH2, with the address as the display login.
  EXPECT_EQ(r.Login(), "XOAUTH2");
  EXPECT_EQ(r.DisplayLogin(), "anna@gmail.com");
  EXPECT_EQ(r.Pass(), "token|part");
  EXPECT_EQ(r.OAuthService(), mosGoogle);
  r.SetDisplayLogin("anna2@gmail.com");
  // The stored login puts the XOA2_ prefix back in front of the new display address.
  EXPECT_EQ(r.StoredLogin(), "XOA2_anna2@gmail.com");
  r.SetLogin("plain");
  r.SetDisplayLogin("ignored");  // only an OAuth login takes a display name
  // A plain login is stored as it is, and the display name set after it is ignored.
  EXPECT_EQ(r.StoredLogin(), "plain");
}

TEST_P(MailAccountTest, ReceivedRecords) {
  AddReceivedMessage(FDB, FAccount->idAccount(), "UIDL-1", EncodeDateTime(2024, 3, 1, 8, 0), 1234);
  AddReceivedMessage(FDB, FAccount->idAccount(), "UIDL-2", EncodeDateTime(2024, 3, 2, 8, 0));
  std::vector<TRetrievedMessageInfo> r = LoadReceivedMessages(FDB, FAccount->idAccount());
  ASSERT_EQ(r.size(), 2u);
  // Sorted by ID because the load order is not relied on.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  EXPECT_EQ(r[0].ID, "UIDL-1");
  EXPECT_EQ(r[0].Date, EncodeDateTime(2024, 3, 1, 8, 0));
  EXPECT_EQ(r[0].Size, 1234);
  // An account with no received records gives an empty vector.
  EXPECT_TRUE(LoadReceivedMessages(FDB, 99999).empty());
}

TEST_P(MailAccountTest, RulesKeepTheirFlagsConditionsAndActionTexts) {
  TMailRuleList rules(FDB);
  TMailRule& r = rules.AddNew();
  r.SetName("R");
  r.SetApplyToOutMessages(true);
  r.SetApplySpamFilter(false);
  TMailRuleCondition& c = r.AddNewCondition();
  c.Field = 9;
  // A custom-header condition: the name and the text are joined by "&!&!&", and the loaded
  // condition splits them into "X-Tag" and "yes".
  c.Text = "X-Tag&!&!&yes";
  r.AddNewAction() = {1, Folder(mftSentItems), ""};
  r.AddNewAction() = {4, 0, "boss@example.org"};
  rules.Store(false);
  rules.StoreCondActions(false);
  // The two flags are stored as fixed prefixes in front of the name: "^^^^^" for out messages,
  // then "~~~~~" for the spam filter turned off.
  EXPECT_EQ(Value("select Name from MailRuleView"), "^^^^^~~~~~R");

  TMailRuleList loaded(FDB);
  loaded.LoadAll();
  loaded.LoadCondActions();
  ASSERT_EQ(loaded.Count(), 1);
  TMailRule& l = loaded[0];
  EXPECT_EQ(l.Name(), "R");
  EXPECT_TRUE(l.ApplyToOutMessages());
  EXPECT_FALSE(l.ApplySpamFilter());
  ASSERT_EQ(l.Conditions().size(), 1u);
  EXPECT_EQ(l.Conditions()[0].CustomHeaderName(), "X-Tag");
  EXPECT_EQ(l.Conditions()[0].CustomHeaderText(), "yes");
  ASSERT_EQ(l.Actions().size(), 2u);
  EXPECT_EQ(l.Actions()[1].Text, "boss@example.org");

  // A copy carries the action texts and takes the folders through the map.
  TMailRuleList copies(FDB);
  TMailRule& copy = copies.AddNew();
  // The map sends the sent-items folder to drafts and every other folder to 0.
  copy.Assign(l, [&](int32_t id) { return id == Folder(mftSentItems) ? Folder(mftDrafts) : 0; });
  EXPECT_EQ(copy.Actions()[0].idFolder, Folder(mftDrafts));
  EXPECT_EQ(copy.Actions()[1].Text, "boss@example.org");
  EXPECT_EQ(copy.LastChanged(), l.LastChanged());
  // The copy keeps LastChanged but takes new condition identifiers.
  EXPECT_NE(copy.Conditions()[0].idCondition, l.Conditions()[0].idCondition);

  // Storing a rule without conditions deletes the stored ones.
  l.Conditions().clear();
  // The cleared list is stored and the stored conditions are deleted; the two actions stay.
  loaded.StoreCondActions(false);
  EXPECT_EQ(Count("MailRuleConditionView"), 0);
  EXPECT_EQ(Count("MailRuleActionView"), 2);

  // The prefixes are read in their order only.
  std::string name;
  bool out = false, spam = false;
  // "~~~~~" is taken as the second flag, so the "^^^^^" after it is not read as the first flag and
  // stays part of the name.
  DecodeRuleName("~~~~~^^^^^N", name, out, spam);
  EXPECT_EQ(name, "^^^^^N");
  EXPECT_FALSE(out);
  EXPECT_FALSE(spam);
}

TEST_P(MailAccountTest, DeletingAFolderMovesItToTheDeletedItems) {
  TMailFolder& f = FAccount->Folders().AddNew();
  f.SetName("Old");
  f.Store(false);
  // The first delete moves the folder under the deleted items, so its row remains with a new
  // parent.
  FAccount->Folders().DeleteFolder(f.idFolder());
  EXPECT_EQ(FDB.ReadFieldAsInteger("select idParent from MailFolderView where idFolder=:P0", f.idFolder()),
            Folder(mftDeletedItems));
  FAccount->Folders().DeleteFolder(f.idFolder());  // now inside the deleted items: for good
  EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from MailFolderView where idFolder=:P0", f.idFolder()), 0);
}

// Runs every test of this suite once for each cipher.
QELM_ALL_CIPHERS(MailAccountTest);

}  // namespace
}  // namespace qelm
