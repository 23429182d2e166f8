#pragma once
// Mapping records between a working database and its archive: each record
// pairs the identifier of an item in the source of a run (idLocalRecord)
// with the identifier of its copy in the archive (idRecord), whichever of
// the two databases stores the record. A later run finds its earlier copies
// through them and translates references (calendars, categories, parents)
// from one side to the other.
//
// The records live in SyncInfo (through SyncInfoView, the signed-in user's
// rows) with sync type 5; idDevice is the other database's DBParams.ID and
// idDatabase the list code saying what is mapped.
//
// A list keeps its records in the order they were loaded or added and
// indexes them by both identifiers, so every search form answers as a scan
// in that order would, without scanning.
//
// Main thread only. Database errors propagate; a store that fails inside
// its own transaction commits nothing and leaves the flags as they were.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/datetime.h"
#include "items/itemtypes.h"

namespace qelm {

class TDB;
class TSyncInfoList;

enum TSyncType : int16_t { stQELMSync = 5 };

// What a list maps (the IDDATABASE column).
enum TSyncListCode : int32_t {
  slContactFields = 1,
  slGroupFields = 2,
  slContacts = 3,
  slContactGroups = 4,
  slNoteTrees = 5,
  slNotes = 6,
  slNoteTabs = 7,
  slCategories = 8,
  slTasks = 9,
  slToDos = 10,
  slToDoLists = 11,
  slMailAccounts = 12,
  slMailFolders = 13,
  slMessages = 14,
  slMailRules = 15,
  slNoteIcons = 16,
  slMailContacts = 17,
  slMailGroups = 18,
  slUsers = 19,
  slPassEntries = 21,
  slPassGroups = 22,
  slCalendarAccounts = 23,
  slToDoFields = 24,
  slIdentities = 25,
  slSMTPServers = 26,
  slAccountPairs = 30,
  slCalendars = 31,
  slAttachments = 100,  // + the owner's item type
};
constexpr int32_t AttachmentListCode(TItemType owner) { return int32_t(slAttachments) + int32_t(owner); }

class TSyncInfo {
 public:
  explicit TSyncInfo(TSyncInfoList& list) : FList(&list) {}

  TSyncInfoList& List() const { return *FList; }
  // Not in the database yet (made here, not loaded or stored).
  bool IsNew() const { return FIsNew; }
  // To be written by the next store.
  bool Changed() const { return FChanged; }
  // The pair was transferred again: write the record at the next store.
  void SetChanged() { FChanged = true; }

  int64_t idRecord() const { return FidRecord; }
  void SetidRecord(int64_t value);
  int64_t idLocalRecord() const { return FidLocalRecord; }
  void SetidLocalRecord(int64_t value);
  int32_t Hash() const { return FHash; }
  void SetHash(int32_t value);
  const std::string& IDStr() const { return FIDStr; }
  void SetIDStr(const std::string& value);
  // The moment of the last transfer of the pair, as loaded.
  TDateTime LastChanged() const { return FLastChanged; }
  // The moment the next store writes as LastChanged. 0: the clock at the
  // store. The transfer steps give the pair's common change time, so that a
  // change made to either item while the run was going counts as newer at
  // the next run.
  TDateTime SyncTime() const { return FSyncTime; }
  void SetSyncTime(TDateTime value);

  // Writes this record alone in its own transaction on the list's database;
  // a non-zero idDatabase moves it to that list code.
  void Store(int32_t idDatabase = 0);

 private:
  friend class TSyncInfoList;
  TSyncInfoList* FList;
  uint64_t FSeq = 0;  // position in the list's order
  bool FIsNew = true;
  bool FChanged = false;
  int32_t FHash = 0;
  TDateTime FLastChanged = 0;
  TDateTime FSyncTime = 0;
  std::string FIDStr;
  int64_t FidRecord = 0;
  int64_t FidLocalRecord = 0;
};

class TSyncInfoList {
 public:
  TSyncInfoList(TDB& db, TSyncType syncType = stQELMSync);
  ~TSyncInfoList();
  TSyncInfoList(const TSyncInfoList&) = delete;
  TSyncInfoList& operator=(const TSyncInfoList&) = delete;

  TDB& DB() const { return *FDB; }
  TSyncType SyncType() const { return FSyncType; }
  int32_t idDevice() const { return FidDevice; }
  int32_t idDatabase() const { return FidDatabase; }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TSyncInfo& Get(int index) const { return *FItems[index]; }
  TSyncInfo& operator[](int index) const { return *FItems[index]; }

  // A new record (new, unchanged, zero) appended.
  TSyncInfo& AddNew();
  // A new record for the pair appended; its index.
  int Add(int64_t idRecord, int64_t idLocalRecord, int32_t hash, const std::string& idStr);
  int Add(int64_t idRecord, int64_t idLocalRecord, const std::string& idStr = std::string());
  // The record of idLocalRecord made to point to idRecord: the existing one
  // (marked changed when it pointed elsewhere), else a new one. A list never
  // holds two records of one local identifier, as the database's key allows
  // only one.
  TSyncInfo& Pair(int64_t idRecord, int64_t idLocalRecord);

  // Replaces the contents with the rows of (idDevice, idDatabase), in the
  // order the database gives them.
  void Load(int32_t idDevice, int32_t idDatabase);
  // Inserts the new records and updates the changed ones (with
  // changeStatus: one progress step, a position per record); inside the
  // caller's transaction 1 when inTransaction. Starts no transaction when
  // nothing is to be written.
  void Store(bool changeStatus, bool inTransaction);
  // Whether a store would write anything.
  bool HasChanges() const;
  // The flags a store clears, and putting them back after the caller
  // rolled the store's transaction back.
  std::vector<std::pair<bool, bool>> SaveStoreState() const;
  void RestoreStoreState(const std::vector<std::pair<bool, bool>>& state);

  // Deletes one record from the database (its own transaction unless
  // inTransaction) and from the list; -1 does nothing.
  void Delete(int index, bool inTransaction);
  void Delete(TSyncInfo& info, bool inTransaction);
  // Deletes every row of the list's sync type for the device and code (own
  // transaction); the list in memory stays as it is.
  void Delete(int32_t idDevice, int32_t idDatabase);
  // Deletes the records of the listed source-side identifiers (decimal,
  // comma-separated) in one transaction unless inTransaction.
  void Delete(const std::string& ids, bool inTransaction);
  // Forgets a record without touching the database.
  void Remove(TSyncInfo& info);

  // The last record (in list order) whose idLocalRecord (local) or idRecord
  // equals id; -1 when none.
  int IndexOfSyncInfo(int64_t id, bool local) const;
  // The same on idRecord for a 32-bit identifier (sign-extended).
  int IndexOfSyncInfo(int32_t id) const { return IndexOfSyncInfo(static_cast<int64_t>(id), false); }
  // The last record whose IDStr is id (exact).
  int IndexOfSyncInfo(const std::string& id) const;
  // The last record of a local identifier / of an archive identifier, or
  // nullptr.
  TSyncInfo* FindLocal(int64_t idLocalRecord) const;
  TSyncInfo* FindRecord(int64_t idRecord) const;

  // Translates id1 to the other side: the first record (in list order)
  // whose idLocalRecord is id1 gives its idRecord, or, unless onlyLocal,
  // whose idRecord is id1 gives its idLocalRecord. False (id2 untouched)
  // when none matches.
  bool FindID(int64_t id1, int64_t& id2, bool onlyLocal) const;
  // IDStr of the first record whose idLocalRecord is id1.
  bool FindID(int64_t id1, std::string& id2) const;
  // Both 0, or one record pairs them in either orientation: whether two
  // references, one per database, name the same item.
  bool FindIDs(int64_t id1, int64_t id2) const;

  // The archive-side identifier of a source identifier through this list
  // (0 when unmapped), and the reverse.
  int64_t ToRecord(int64_t idLocalRecord) const;
  int64_t ToLocal(int64_t idRecord) const;

 private:
  friend class TSyncInfo;
  using TIndex = std::unordered_map<int64_t, std::vector<TSyncInfo*>>;
  static void IndexAdd(TIndex& index, int64_t id, TSyncInfo* info);
  static void IndexRemove(TIndex& index, int64_t id, TSyncInfo* info);
  TSyncInfo& Append(std::unique_ptr<TSyncInfo> info);
  int IndexOf(const TSyncInfo* info) const;
  std::string Insert() const;
  std::string Update() const;
  void Bind(TDB& db, TSyncInfo& info, bool insert, int32_t idDatabase);

  TDB* FDB;
  TSyncType FSyncType;
  int32_t FidDevice = 0;
  int32_t FidDatabase = 0;
  uint64_t FNextSeq = 0;
  std::vector<std::unique_ptr<TSyncInfo>> FItems;
  TIndex FByLocal;
  TIndex FByRecord;
};

// The mapping list of code for a pair of databases: the records the source
// holds for the target (idDevice = the target's DBParams.ID) when there are
// any, else those the target holds for the source, so a first run stores
// its records in the target. The caller owns the list. Errors while loading
// propagate.
std::unique_ptr<TSyncInfoList> LoadSyncInfoList(int32_t code, TDB& source, TDB& target);

}  // namespace qelm
