// Storing mail when the Nth database operation fails: after the caller's
// rollback a second store of the same objects writes everything, once, and
// the messages still come back byte for byte.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "db/fault.h"
#include "items/attachment.h"
#include "items/faultstore.h"
#include "mail/mailfixture.h"
#include "mail/mailidentity.h"
#include "mail/mailrule.h"

namespace qelm {
namespace {

// Multipart with two attachment parts, one base64 and one text, which gives the two attachment
// rows counted below.
const std::string kQuestion =
    "From: Anna <anna@example.org>\r\nTo: bert@example.org\r\nMessage-ID: <q1@example.org>\r\nSubject: files\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
    "two files\r\n--B\r\nContent-Type: application/octet-stream; name=a.bin\r\nContent-Transfer-Encoding: base64\r\n"
    "\r\nAAECAwQFBgcICQ==\r\n--B\r\nContent-Type: text/plain; name=b.txt\r\nContent-Disposition: attachment; "
    "filename=b.txt\r\n\r\nsecond\r\n--B--\r\n";
// Its In-Reply-To holds the question's Message-ID.
const std::string kAnswer =
    "From: Bert <bert@example.org>\r\nTo: anna@example.org\r\nIn-Reply-To: <q1@example.org>\r\nSubject: Re: files"
    "\r\n\r\nthanks\r\n";

class MailFaultTest : public test::TMailDBTest {
 protected:
  // Disarmed before the base teardown so a failed round cannot leave a fault armed for cleanup.
  void TearDown() override {
    TFaultInjection::Disarm();
    test::TMailDBTest::TearDown();
  }
};

TEST_P(MailFaultTest, MessagesStoredAgainAfterAFailureAreComplete) {
  // Round n fails the nth database step. The loop stops at the first round where StoreWithFaultAt
  // reports that no fault fired.
  for (int n = 1;; ++n) {
    // Both tables are emptied each round, so the counts catch rows written twice.
    FDB.ExecWriteSQL(1, "delete from MessageView", false);
    FDB.ExecWriteSQL(1, "delete from Params2", false);
    TMessageList list(FDB);
    TMessage& q = NewMessage(list, kQuestion);
    TMessage& a = NewMessage(list, kAnswer, mftSentItems);
    // -1 leaves the parent open. After the store the test expects it to be the question, the
    // message it answers.
    a.SetidParent(-1);
    const bool fired = test::StoreWithFaultAt(FDB, n, [&] { list.Store(false); });
    EXPECT_EQ(Count("MessageView"), 2) << "fault at " << n;
    EXPECT_EQ(Count("AttachmentFullView"), 2) << "fault at " << n;
    EXPECT_EQ(Count("Param2View"), 2) << "fault at " << n;
    // Four rows: the From and To address of each of the two messages.
    EXPECT_EQ(Count("MessageEmailView"), 4) << "fault at " << n;
    EXPECT_EQ(Count("IndexView"), 1) << "fault at " << n;
    EXPECT_EQ(a.idParent(), q.idItem()) << "fault at " << n;
    TMessageList loaded(FDB);
    loaded.LoadAll();
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(loaded[i].SourceFull(), loaded[i].idItem() == q.idItem() ? kQuestion : kAnswer) << "fault at " << n;
    if (!fired) break;
  }
}

TEST_P(MailFaultTest, AccountsFoldersAndRulesStoredAgainAreComplete) {
  for (int n = 1;; ++n) {
    // Everything except the fixture's account is deleted, so one new account brings the count to
    // 2.
    FDB.ExecSQLStrings(1,
                       "delete from MailAccountView where idAccount<>" + std::to_string(FAccount->idAccount()) +
                           ";delete from MailRuleView;delete from MailIdentityView;delete from MailSMTPServerView",
                       false, false);
    TMailAccountList accounts(FDB);
    TMailAccount& a = accounts.AddNew();
    a.SetName("fault");
    a.CreateDefaultFolders();
    // true creates the missing path, split at '/', which adds two folders to the five defaults;
    // 327 expects those 7.
    a.FindFolder("Projects/2024", '/', true);
    a.DefIdentity().SetEmail("a@example.org");
    a.OutServer().SetLogin("XOA2_a@example.org");
    TMailRuleList rules(FDB);
    TMailRule& r = rules.AddNew();
    r.SetName("rule");
    r.AddNewCondition().Text = "x";
    r.AddNewAction() = {4, 0, "to@example.org"};
    // Each list in a transaction of its own, as the archive stores them.
    const bool fired = test::StoreWithFaultAt(FDB, n, [&] {
      accounts.Store(false);
      accounts.StoreFolders(false);
      a.Identities().Store(false);
      a.SMTPServers().Store(false);
      rules.Store(false);
      rules.StoreCondActions(false);
    });
    EXPECT_EQ(Count("MailAccountView"), 2) << "fault at " << n;
    EXPECT_EQ(FDB.ReadFieldAsInteger("select count(*) from MailFolderView where idAccount=:P0", a.idAccount()), 7)
        << "fault at " << n;
    EXPECT_EQ(Count("MailIdentityView"), 1) << "fault at " << n;
    EXPECT_EQ(Count("MailSMTPServerView"), 1) << "fault at " << n;
    EXPECT_EQ(Count("MailRuleView"), 1) << "fault at " << n;
    EXPECT_EQ(Count("MailRuleConditionView"), 1) << "fault at " << n;
    EXPECT_EQ(Value("select Text from MailRuleActionView"), "to@example.org") << "fault at " << n;
    // The inbox slot stored in the account row must name the folder the account holds in memory,
    // even after a failed first store.
    EXPECT_EQ(FDB.ReadFieldAsInteger("select InboxFolder from MailAccountView where idAccount=:P0", a.idAccount()),
              a.SpecialFolder(mftInbox))
        << "fault at " << n;
    if (!fired) break;
  }
}

// The cipher changes nothing about which step can fail.
INSTANTIATE_TEST_SUITE_P(Plain, MailFaultTest, ::testing::Values(-1), test::CipherName);

}  // namespace
}  // namespace qelm
