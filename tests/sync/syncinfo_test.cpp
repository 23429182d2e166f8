// Mapping records on real databases: the search forms, storing, deleting,
// and where a pair of databases keeps its records.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "db/fault.h"
#include "items/itemsfixture.h"
#include "sync/syncinfo.h"

namespace qelm {
namespace {

// Counts rows of SyncInfoView in FDB. A non-empty filter is appended after " where ", so
// Rows("idDevice=42") counts only that device's rows.
class SyncInfoTest : public test::TItemsDBTest {
 protected:
  int64_t Rows(const std::string& where = "") {
    return FDB.ReadFieldAsInt64("select count(*) from SyncInfoView" + (where.empty() ? "" : " where " + where));
  }
};

// Records are added as (idRecord, idLocalRecord). Records 0 and 2 share idRecord 10, and record
// 3's idRecord 1 equals record 0's idLocalRecord.
TEST_F(SyncInfoTest, SearchFormsKeepTheirDirections) {
  TSyncInfoList list(FDB);
  // On an empty list the pair (0, 0) is reported found, but (0, 5) is not.
  EXPECT_TRUE(list.FindIDs(0, 0));
  EXPECT_FALSE(list.FindIDs(0, 5));
  list.Add(10, 1);  // 0
  list.Add(20, 2);  // 1
  list.Add(10, 3);  // 2: a second local record pointing to 10
  list.Add(1, 4);   // 3: an archive identifier equal to the first local one

  // From the last backwards.
  EXPECT_EQ(list.IndexOfSyncInfo(10, false), 2);
  // The search runs from the last record back, so idRecord 10 yields record 2, not record 0, and
  // idLocalRecord 3 yields record 2.
  EXPECT_EQ(list.IndexOfSyncInfo(3, true), 2);
  EXPECT_EQ(list.IndexOfSyncInfo(99, true), -1);
  EXPECT_EQ(list.IndexOfSyncInfo(int32_t(20)), 1);

  // From the first forwards, whichever way matches first.
  int64_t id = 0;
  // The search runs from the first record forward and returns the other identifier of the record
  // that matched.
  ASSERT_TRUE(list.FindID(10, id, false));
  EXPECT_EQ(id, 1);  // record 0 by its idRecord
  ASSERT_TRUE(list.FindID(1, id, false));
  EXPECT_EQ(id, 10);  // record 0 by its idLocalRecord comes before record 3
  ASSERT_TRUE(list.FindID(4, id, true));
  EXPECT_EQ(id, 1);
  // When the search fails, the output keeps its previous value, here 77.
  id = 77;
  EXPECT_FALSE(list.FindID(10, id, true));
  EXPECT_EQ(id, 77);

  // The pair is found in either order, but 20 and 1 belong to different records.
  EXPECT_TRUE(list.FindIDs(20, 2));
  EXPECT_TRUE(list.FindIDs(2, 20));
  EXPECT_FALSE(list.FindIDs(20, 1));

  // The index follows changed identifiers and removed records.
  list.Get(1).SetidRecord(21);
  EXPECT_EQ(list.IndexOfSyncInfo(20, false), -1);
  EXPECT_EQ(list.IndexOfSyncInfo(21, false), 1);
  // After record 0 is removed, record 2 (10, 3) becomes index 1, and 10 now resolves to 3.
  list.Remove(list.Get(0));
  EXPECT_EQ(list.IndexOfSyncInfo(10, false), 1);
  ASSERT_TRUE(list.FindID(10, id, false));
  EXPECT_EQ(id, 3);
}

// Setting the values given to Add again, together with a zero hash, does not mark the record
// changed; only a different idRecord does.
TEST_F(SyncInfoTest, ChangedOnlyByRealChanges) {
  TSyncInfoList list(FDB);
  TSyncInfo& r = list.Get(list.Add(5, 6, "x"));
  EXPECT_TRUE(r.IsNew());
  EXPECT_FALSE(r.Changed());
  r.SetidRecord(5);
  r.SetIDStr("x");
  r.SetHash(0);
  EXPECT_FALSE(r.Changed());
  r.SetidRecord(7);
  EXPECT_TRUE(r.Changed());
}

TEST_F(SyncInfoTest, StoreInsertsNewAndUpdatesChangedRecords) {
  TSyncInfoList list(FDB);
  list.Load(42, 9);
  list.Add(100, 1);
  list.Store(false, false);
  EXPECT_EQ(Rows("idDevice=42 and idDatabase=9"), 1);

  TSyncInfoList again(FDB);
  again.Load(42, 9);
  ASSERT_EQ(again.Count(), 1);
  EXPECT_FALSE(again[0].IsNew());
  again[0].SetidRecord(101);
  again.Add(200, 2);
  again.Add(300, 3);
  // A failure point far away never fires here and only counts Execute calls: two inserts plus one
  // update make 3.
  TFaultInjection::FailAt(1000000, fkExecute);
  again.Store(true, false);
  int executes = TFaultInjection::Count();
  TFaultInjection::Disarm();
  EXPECT_EQ(executes, 3);  // two inserts, one update
  for (int i = 0; i < again.Count(); ++i) {
    EXPECT_FALSE(again[i].IsNew());
    EXPECT_FALSE(again[i].Changed());
  }
  EXPECT_EQ(FDB.ReadFieldAsInt64("select idRecord from SyncInfoView where idDevice=42 and idLocalRecord=1"), 101);
  EXPECT_EQ(Rows("idDevice=42 and idDatabase=9 and SyncType=5"), 3);

  // Nothing to write: no transaction at all.
  TFaultInjection::FailAt(1000000, fkAll);
  again.Store(false, false);
  EXPECT_EQ(TFaultInjection::Count(), 0);
  TFaultInjection::Disarm();
}

TEST_F(SyncInfoTest, AFailedStoreKeepsItsRecordsToWrite) {
  TSyncInfoList list(FDB);
  list.Load(42, 9);
  list.Add(100, 1);
  list.Add(200, 2);
  // The second Execute throws, so neither row stays in the table, and both records are still new,
  // so the next Store writes both.
  TFaultInjection::FailAt(2, fkExecute);
  EXPECT_THROW(list.Store(false, false), EDatabaseError);
  TFaultInjection::Disarm();
  EXPECT_TRUE(list[0].IsNew());
  EXPECT_TRUE(list[1].IsNew());
  EXPECT_EQ(Rows(), 0);
  list.Store(false, false);
  EXPECT_EQ(Rows(), 2);
}

TEST_F(SyncInfoTest, PairUpdatesAnExistingRecordInsteadOfAddingOne) {
  TSyncInfoList list(FDB);
  list.Load(42, 31);
  // Pair keys on the local identifier 1. Pairing the same (100, 1) again changes nothing, and
  // pairing (101, 1) rewrites that record's idRecord.
  list.Pair(100, 1);
  list.Store(false, false);
  TSyncInfoList again(FDB);
  again.Load(42, 31);
  again.Pair(100, 1);
  EXPECT_FALSE(again.HasChanges());
  again.Pair(101, 1);
  EXPECT_EQ(again.Count(), 1);
  again.Store(false, false);  // an update, not a second insert under the key
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(FDB.ReadFieldAsInt64("select idRecord from SyncInfoView"), 101);
}

TEST_F(SyncInfoTest, DeleteForms) {
  TSyncInfoList list(FDB);
  list.Load(42, 9);
  // The records added are (101, 1) through (104, 4).
  for (int i = 1; i <= 4; ++i) list.Add(100 + i, i);
  list.Store(false, false);

  TFaultInjection::FailAt(1000000, fkAll);
  // An index of -1 deletes nothing and makes no database call.
  list.Delete(-1, false);
  EXPECT_EQ(TFaultInjection::Count(), 0);
  TFaultInjection::Disarm();

  list.Delete(list.IndexOfSyncInfo(1, true), false);
  EXPECT_EQ(list.Count(), 3);
  // Only the records with local identifiers 2 and 3 hold these numbers.
  list.Delete("2, 3", false);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Rows(), 1);
  // This removes every row of device 42 and database 9 from the table, while the list in memory
  // keeps its record.
  list.Delete(42, 9);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(list.Count(), 1);  // the list in memory stays
}

TEST_F(SyncInfoTest, ASyncTimeIsWrittenAsTheRecordsTime) {
  TSyncInfoList list(FDB);
  list.Load(42, 9);
  TDateTime when = EncodeDateTime(2020, 5, 6, 7, 8, 9);
  list.Add(100, 1);
  list.Get(0).SetSyncTime(when);
  list.Store(false, false);
  TSyncInfoList again(FDB);
  again.Load(42, 9);
  // The sync time that was set is read back as LastChanged within 1e-8.
  EXPECT_NEAR(again[0].LastChanged(), when, 1e-8);
}

TEST_F(SyncInfoTest, AFirstRunKeepsItsRecordsInTheTarget) {
  std::string path = FDir.File("target.qelm");
  int32_t targetID = test::MakeFreshDatabase(path);
  TDatabase target;
  ASSERT_TRUE(target.Open(path, "SYSDBA", "x", ""));

  // The source holds no records for the target yet, so the list is placed in the target under the
  // source's idDB as its device.
  auto list = LoadSyncInfoList(slTasks, FDB, target);
  EXPECT_EQ(&list->DB(), &target);
  EXPECT_EQ(list->idDevice(), FDB.idDB());
  list->Add(1, 2);
  list->Store(false, false);
  EXPECT_EQ(target.ReadFieldAsInt64("select count(*) from SyncInfoView where idDevice=" + std::to_string(FDB.idDB())),
            1);

  // Records the source holds for the target come first.
  TSyncInfoList inSource(FDB);
  // The source now holds a tasks record for the target's identifier, so LoadSyncInfoList picks the
  // source's list instead.
  inSource.Load(targetID, slTasks);
  inSource.Add(3, 4);
  inSource.Store(false, false);
  auto again = LoadSyncInfoList(slTasks, FDB, target);
  EXPECT_EQ(&again->DB(), &FDB);
  ASSERT_EQ(again->Count(), 1);
  EXPECT_EQ(again->Get(0).idLocalRecord(), 4);
}

}  // namespace
}  // namespace qelm
