// Series: the rule of a series master and the rows of its occurrences.
#include "items/task.h"

#include <algorithm>
#include <cmath>

#include "env/langstr.h"
#include "env/status.h"
#include "base/errors.h"
#include "db/rights.h"
#include "db/tdb.h"
#include "items/itemsql.h"
#include "items/texttags.h"

namespace qelm {

// ---------------------------------------------------------------------------
// TTaskRepeatInfo

void TTaskRepeatInfo::Store(bool inTransaction) {
  auto* master = static_cast<TTask*>(FParent);
  // The master is written first; when a later step fails and the caller
  // rolls back, its flags must say again that its row is still to be made
  // (and changed: it is a master in memory either way).
  TBaseTask::TStoreState before = master->SaveStoreState();
  before.Modified = true;
  // A default calendar is made outside the transaction (see TTaskList::Store).
  if (!inTransaction) master->idCalendar();
  try {
    StoreSeries(inTransaction);
  } catch (...) {
    master->RestoreStoreState(before);
    throw;
  }
}

void TTaskRepeatInfo::StoreSeries(bool inTransaction) {
  auto* master = static_cast<TTask*>(FParent);
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  master->FRepeating = 1;
  master->FModified = true;
  SetStartDate(master->StartTime());
  db.ExecWriteSQL(1, "delete from TaskEditView where idParent=:P0 and idTask<>idParent and Repeating<>2",
                  master->idItem(), true);
  master->FidParent = master->idItem();
  StoreInfo();
  master->Store(true);

  // One row per further date, a copy of the master moved by whole days.
  if (!FTasks) FTasks = std::make_unique<TTaskList>(db);
  FTasks->Clear();
  // FTasks takes no calendar list: hooking one would take its notifications
  // away from the master's list, whose tasks would then keep calendars that
  // are gone.
  TDateTime timeOfDay = master->StartTime() - std::floor(master->StartTime());
  TDateTime duration = master->EndTime() - master->StartTime();
  for (int i = 1; i < DateCount(); ++i) {
    TTask& t = FTasks->AddNew();
    t.FidParent = master->idItem();
    t.Assign(*master, false);
    TDateTime start = FDates[i] + timeOfDay;
    TDateTime offset = start - master->StartTime();
    t.FStartTime = start;
    t.FEndTime = start + duration;
    t.FRepeating = 1;
    t.FidCalendar = master->FidCalendar;
    t.FReadAccess = master->FReadAccess;
    t.FWriteAccess = master->FWriteAccess;
    if (t.FReminder->FTime != 0) t.FReminder->FTime += offset;
    if (t.FReminders) t.FReminders->ChangeTime(offset);
    t.FModified = true;
  }
  FTasks->Store(true);
  if (!inTransaction) db.CommitTransaction(1);
}

void TTaskRepeatInfo::Delete(bool inTransaction) {
  int64_t master = FParent->idParent() != 0 ? FParent->idParent() : FParent->idItem();
  TDB& db = DB();
  if (!inTransaction) db.StartTransaction(1);
  db.ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", master, true);
  db.ExecWriteSQL(1, "delete from TaskEditView where idParent=:P0 and idTask<>idParent and Repeating<>2", master, true);
  if (!inTransaction) db.CommitTransaction(1);
  ClearRule();
}

}  // namespace qelm
