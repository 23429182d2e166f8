// "qelmarch dupes" on a sample database with planted duplicates: the
// listing changes nothing, --delete removes exactly the duplicates (never a
// kept item), and the counts of "qelmarch info" tell the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "cli/runprogram.h"
#include "db/database.h"
#include "env/langstr.h"
#include "mail/mailaccount.h"
#include "mail/message.h"
#include "items/note.h"
#include "items/task.h"
#include "support/freshdb.h"

namespace qelm {
namespace {
using test::TResult;

class DupesCommandTest : public test::CommandLineTest {
 protected:
  struct TPlanted {
    // These hold the ids of the planted items, so the test can check which one was kept and which
    // was found as a duplicate.
    int64_t KeptNote, DupNote, Child, TrashKept, TrashDup;
  };
  // A sample (with its own duplicate tasks) and, planted: two equal notes
  // the newer of which has a child, and two equal tasks in the trash.
  TPlanted MakeSample(const std::string& file) {
    // The sample, with 150 items and seed 7, already contains its own duplicates of several kinds.
    TResult r = Run({"sample", "--items", "150", "--seed", "7", file});
    EXPECT_EQ(r.Code, 0) << r.Err;
    TPlanted p{};
    TDatabase db;
    EXPECT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    {
      TNoteList notes(db);
      TNote& a = notes.AddNew();
      a.SetTitle("planted");
      notes.Store(false);
      TNote& b = notes.AddNew();
      b.SetTitle("planted");
      // A later LastChanged makes b the duplicate and a the note to keep, since the kept item of a
      // group is never the newer one.
      b.SetLastChanged(a.LastChanged() + 1.0 / 24);
      notes.Store(false);
      TNote& c = notes.AddNew();
      c.SetTitle("child of the copy");
      // The child hangs under the duplicate, so deleting the duplicate must move it under the kept
      // note.
      c.SetidParent(b.idItem());
      notes.Store(false);
      p = {a.idItem(), b.idItem(), c.idItem(), 0, 0};
      TTaskList tasks(db);
      // Two equal tasks are made. The pointer comparison adds 1 to LastChanged only for the
      // second, so TrashKept is the older one and is kept.
      for (int64_t* id : {&p.TrashKept, &p.TrashDup}) {
        TTask& t = tasks.AddNew();
        t.SetTitle("planted in the trash");
        t.SetStartTime(45000.5);
        t.SetEndTime(45000.6);
        t.SetLastChanged(45000 + (id == &p.TrashDup));
        t.Store(false);
        *id = t.idItem();
      }
      // Both planted tasks go to the trash together, so they are duplicates of each other there.
      tasks.DeleteItems(std::to_string(p.TrashKept) + "," + std::to_string(p.TrashDup), true, false);
    }
    db.Close();
    return p;
  }
  nlohmann::json Json(const std::vector<std::string>& args) {
    TResult r = Run(args);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // A failed run gives an empty json, so the caller's comparisons fail without the parse
    // throwing.
    return r.Code == 0 ? nlohmann::json::parse(r.Out) : nlohmann::json();
  }
  nlohmann::json Items(const std::string& file) { return Json({"info", "--json", file})["items"]; }
  static int64_t Total(const nlohmann::json& items, const char* kind) { return items[kind]["total"].get<int64_t>(); }
  static int64_t Trash(const nlohmann::json& items, const char* kind) { return items[kind]["inTrash"].get<int64_t>(); }
};

TEST_F(DupesCommandTest, ListsThenDeletesTheDuplicates) {
  std::string file = FDir.File("sample.qelm");
  TPlanted p = MakeSample(file);
  const nlohmann::json before = Items(file);

  // "trash" is its own kind, so groups found among trashed items are listed as kind trash and not
  // under their item kind.
  const std::string kinds = "tasks,todos,notes,contacts,passwords,trash";
  nlohmann::json list = Json({"dupes", "--json", "--kinds", kinds, file});
  ASSERT_TRUE(list["groups"].is_array());
  std::set<int64_t> kept, dups;
  std::map<std::string, int> perKind;
  int taskDups = 0;
  for (const auto& g : list["groups"]) {
    kept.insert(g["keep"]["id"].get<int64_t>());
    ASSERT_FALSE(g["duplicates"].empty());
    for (const auto& d : g["duplicates"]) {
      dups.insert(d["id"].get<int64_t>());
      EXPECT_EQ(d["subject"], g["keep"]["subject"]);
      // lastChanged is compared as a string; the kept item must not be newer than any of its
      // duplicates.
      EXPECT_LE(g["keep"]["lastChanged"].get<std::string>(), d["lastChanged"].get<std::string>());
      // The comparison adds 1 for each duplicate in a tasks group; trashed tasks are counted under
      // trash instead.
      taskDups += g["kind"] == "tasks";
      ++perKind[g["kind"].get<std::string>()];
    }
  }
  EXPECT_GT(taskDups, 0) << "the sample plants duplicate tasks";
  for (const char* kind : {"todos", "contacts", "passwords"})
    EXPECT_GT(perKind[kind], 0) << "the sample plants duplicates of " << kind;
  EXPECT_TRUE(kept.count(p.KeptNote) && kept.count(p.TrashKept));
  EXPECT_TRUE(dups.count(p.DupNote) && dups.count(p.TrashDup));
  EXPECT_FALSE(kept.count(p.Child) || dups.count(p.Child));
  // The item counts from info are the before state, and a listing must leave them equal.
  EXPECT_EQ(Items(file), before) << "a listing changes nothing";

  nlohmann::json done = Json({"dupes", "--json", "--delete", "--kinds", kinds, file});
  // Deleting reports one deletion per listed duplicate and the same groups that the listing
  // showed.
  EXPECT_EQ(done["deleted"].get<size_t>(), dups.size());
  EXPECT_EQ(done["groups"], list["groups"]);
  const nlohmann::json after = Items(file);
  // Live duplicates went to the trash, those in the trash for good.
  EXPECT_EQ(Total(after, "tasks"), Total(before, "tasks") - 1);
  EXPECT_EQ(Trash(after, "tasks"), Trash(before, "tasks") + taskDups - 1);
  EXPECT_EQ(Total(after, "notes"), Total(before, "notes"));
  EXPECT_EQ(Trash(after, "notes"), Trash(before, "notes") + 1);
  // For these kinds the live count, total minus trash, drops by that kind's duplicates; info
  // reports passwords under passwordEntries.
  for (auto [kind, info] : {std::pair{"todos", "todos"}, {"contacts", "contacts"}, {"passwords", "passwordEntries"}})
    EXPECT_EQ(Total(after, info) - Trash(after, info), Total(before, info) - Trash(before, info) - perKind[kind])
        << kind;
  // Every kept item is where it was; the child lives on under the kept
  // note.
  TDatabase db;
  ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
  for (int64_t id : kept) {
    // ItemTypeOfID gets the kind from the id alone; that kind's edit view and id column then give
    // a query that counts the item.
    const TItemKindInfo& info = KindInfo(ItemTypeOfID(id));
    EXPECT_EQ(db.ReadFieldAsInt64(std::string("select count(*) from ") + info.EditView + " where " + info.IdColumn +
                                      "=:P0",
                                  id),
              1)
        << id;
  }
  // The child is still live, with Status 0, and its parent is now the kept note.
  EXPECT_EQ(db.ReadFieldAsInt64("select idParent from NoteEditView where idNote=:P0 and Status=0", p.Child),
            p.KeptNote);
  db.Close();

  // Live items have no duplicates left (those now in the trash may be
  // duplicates of each other there).
  nlohmann::json again = Json({"dupes", "--json", "--kinds", "tasks,todos,notes,contacts,passwords", file});
  EXPECT_TRUE(again["groups"].empty()) << again.dump(1);
}

TEST_F(DupesCommandTest, PermanentDeletesForGood) {
  std::string file = FDir.File("sample.qelm");
  MakeSample(file);
  const nlohmann::json before = Items(file);
  nlohmann::json done = Json({"dupes", "--json", "--delete", "--permanent", "--kinds", "tasks", file});
  int64_t deleted = done["deleted"].get<int64_t>();
  EXPECT_GT(deleted, 0);
  const nlohmann::json after = Items(file);
  // With only tasks and no trash kind, the total drops by exactly what was deleted and the trash
  // count stays the same.
  EXPECT_EQ(Total(after, "tasks"), Total(before, "tasks") - deleted);
  EXPECT_EQ(Trash(after, "tasks"), Trash(before, "tasks"));
}

// Copied messages (the sample's, and planted: two copies in the inbox of
// every account, two in a deleted-items folder): to the trash they move
// into the deleted-items folder of their account (the global one for the
// account with global folders), except those already there, and nothing
// is lost; --permanent removes them.
TEST_F(DupesCommandTest, MailDuplicates) {
  std::string file = FDir.File("sample.qelm");
  MakeSample(file);
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    TMailAccountList accounts(db);
    accounts.LoadAll();
    accounts.LoadFolders();
    TMessageList messages(db);
    // Each call adds two messages with the same Message-ID, headers and text in one folder of one
    // account.
    auto plant = [&](const TMailAccount& account, int32_t folder, const std::string& subject) {
      for (int i = 0; i < 2; ++i) {
        TMessage& m = messages.AddNew();
        m.SetSourceText("From: Bo <bo@example.org>\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
                        "@planted>\r\nDate: Tue, 4 Mar 2025 09:00:00 +0000\r\n\r\ncopied\r\n");
        m.SetidFolder(folder);
        m.SetidAccount(account.idAccount());
      }
    };
    for (int i = 0; i < accounts.Count(); ++i)
      plant(accounts[i], accounts[i].SpecialFolder(mftInbox), "inbox of " + accounts[i].Name());
    ASSERT_GT(accounts.Count(), 1);
    // A pair of copies is put in the deleted-items folder of the second account, which is why at
    // least two accounts are required.
    plant(accounts[1], accounts[1].SpecialFolder(mftDeletedItems), "already deleted");
    messages.Store(false);
    db.Close();
  }
  const nlohmann::json before = Json({"info", "--json", file});
  nlohmann::json list = Json({"dupes", "--json", "--kinds", "mail", file});
  // Each duplicate with its folder and the deleted-items folder of its
  // account, as they were before the deletion.
  struct TDup {
    int64_t id;
    int32_t Folder, Trash;
  };
  std::vector<TDup> dups;
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    TMailAccountList accounts(db);
    accounts.LoadAll();
    accounts.LoadFolders();
    // For each listed duplicate, its folder and its account's deleted-items folder are recorded
    // while the messages are still in place.
    for (const auto& g : list["groups"]) {
      EXPECT_EQ(g["kind"], "mail");
      EXPECT_EQ(g["keep"]["type"], "message");
      for (const auto& d : g["duplicates"]) {
        const int64_t id = d["id"].get<int64_t>();
        const int32_t folder = db.ReadFieldAsInteger("select idFolder from MessageView where idMessage=:P0", id);
        const int32_t account = db.ReadFieldAsInteger("select idAccount from MessageView where idMessage=:P0", id);
        dups.push_back({id, folder, accounts.DeletedItemsFolder(account)});
      }
    }
    db.Close();
  }
  ASSERT_FALSE(dups.empty()) << "the sample plants copies of messages";
  size_t moving = 0;
  for (const TDup& d : dups) {
    EXPECT_NE(d.Trash, 0) << "every sample account has a deleted-items folder";
    // Only copies not yet in their account's deleted-items folder will move.
    moving += d.Folder != d.Trash;
  }
  ASSERT_GT(moving, 0u);
  EXPECT_LT(moving, dups.size()) << "the sample also copies messages inside a deleted-items folder";
  EXPECT_EQ(Json({"info", "--json", file}), before) << "a listing changes nothing";

  nlohmann::json done = Json({"dupes", "--json", "--delete", "--kinds", "mail", file});
  // Only the moving copies count as deleted; copies already in deleted items are left where they
  // are.
  EXPECT_EQ(done["deleted"].get<size_t>(), moving);
  const nlohmann::json after = Json({"info", "--json", file});
  EXPECT_EQ(Total(after["items"], "messages"), Total(before["items"], "messages"));
  std::map<std::string, int64_t> grew;
  // Entry i of both reports is taken as the same folder, and changes are summed per account/folder
  // name.
  for (size_t i = 0; i < after["mailFolders"].size(); ++i)
    grew[after["mailFolders"][i]["account"].get<std::string>() + "/" +
         after["mailFolders"][i]["folder"].get<std::string>()] +=
        after["mailFolders"][i]["messages"].get<int64_t>() - before["mailFolders"][i]["messages"].get<int64_t>();
  int64_t intoTrash = 0, sum = 0;
  // The changes must add up to zero, and the folders that grew must have gained exactly the moved
  // messages.
  for (const auto& [folder, change] : grew) {
    sum += change;
    if (change > 0) intoTrash += change;
  }
  EXPECT_EQ(sum, 0) << "messages only moved";
  EXPECT_EQ(intoTrash, static_cast<int64_t>(moving));
  {
    TDatabase db;
    ASSERT_TRUE(db.Open(file, "SYSDBA", "x", ""));
    for (const TDup& d : dups)
      EXPECT_EQ(db.ReadFieldAsInteger("select idFolder from MessageView where idMessage=:P0", d.id), d.Trash) << d.id;
    db.Close();
  }
  // Only the copies that were already in a deleted-items folder are left.
  nlohmann::json again = Json({"dupes", "--json", "--kinds", "mail", file});
  // What a second listing finds are the copies that were already in deleted items before.
  size_t left = 0;
  for (const auto& g : again["groups"]) left += g["duplicates"].size();
  EXPECT_EQ(left, dups.size() - moving);

  // --permanent removes those remaining copies, which lowers the message total by their number.
  nlohmann::json gone = Json({"dupes", "--json", "--delete", "--permanent", "--kinds", "mail", file});
  EXPECT_EQ(gone["deleted"].get<size_t>(), left);
  EXPECT_EQ(Total(Items(file), "messages"), Total(before["items"], "messages") - static_cast<int64_t>(left));
  EXPECT_TRUE(Json({"dupes", "--json", "--kinds", "mail", file})["groups"].empty());
}

TEST_F(DupesCommandTest, UsageErrors) {
  std::string file = FDir.File("sample.qelm");
  test::MakeFreshDatabase(file);
  struct TCase {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"dupes", "--kinds", "tasks,letters", file}, "\"letters\""},
      {{"dupes", "--permanent", file}, "--permanent"},
  };
  // Each case must exit 2 and name the problem: an unknown kind in quotes, or --permanent given
  // without --delete.
  for (const TCase& c : cases) {
    TResult r = Run(c.Args);
    EXPECT_EQ(r.Code, 2) << c.Message;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
  }
  // A missing file makes the command fail with exit 1 and is not created.
  TResult missing = Run({"dupes", FDir.File("none.qelm")});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("none.qelm")));
}

}  // namespace
}  // namespace qelm
