// Deleting and restoring tasks and whole series.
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
// Deleting

void TouchItem(TDB& db, int64_t idItem) {
  const TItemKindInfo& info = KindInfo(ItemTypeOfID(idItem));
  if (!info.EditView) return;
  std::string text =
      std::string("update ") + info.EditView + " set LastChanged=current_timestamp where " + info.IdColumn + "=:P0";
  db.ExecWriteSQL(1, text, idItem, db.InTransaction(1));
}

void DeleteTask(TTask& task, TDeleteTaskMode mode, bool toTrash, bool inTransaction) {
  TDB& db = task.List().DB();
  int64_t id = task.idItem();
  int64_t parent = task.idParent();
  if (mode == dtmSeries && parent != 0) {
    if (TQELMItem* master = task.List().FindItem(parent)) {
      master->DoCancel();
      master->DoDelete();
    }
  } else {
    task.DoCancel();
    task.DoDelete();
  }
  if (!inTransaction) db.StartTransaction(1);
  if (mode == dtmThisTask && parent == id) {
    // The master goes alone: the earliest remaining occurrence takes its
    // place and its rule. The select runs in this transaction, so it sees
    // the occurrences deleted before it in the same transaction as gone.
    TSQL& q = db.PrepareWriteSQL(1,
                                 "select first 1 idTask from TaskEditView where idParent=:P0 and Status=0 and "
                                 "idTask<>idParent order by StartTime");
    q.Params(0).SetInt64(id);
    q.ExecQuery();
    int64_t next = q.Eof() ? 0 : q.Fields(0).AsInt64();
    q.Close();
    if (next != 0) {
      HandSeriesTo(db, id, next, "update TaskEditView set idParent=:P0,LastChanged=current_timestamp where idParent=:P1");
      // Otherwise a later delete of the new master from the same list would
      // take it for an occurrence, and its rows would take the rest of the
      // series with them.
      if (auto* tasks = dynamic_cast<TTaskList*>(&task.List())) tasks->SeriesMasterMoved(id, next);
    }
  }
  bool series = mode == dtmSeries && parent != 0;
  if (toTrash)
    db.ExecWriteSQL(1,
                    series ? "update TaskEditView set Status=1,Deleted=current_timestamp where idParent=:P0"
                           : "update TaskEditView set Status=1,Deleted=current_timestamp where idTask=:P0",
                    series ? parent : id, true);
  else
    db.ExecWriteSQL(
        1, series ? "delete from TaskEditView where idParent=:P0" : "delete from TaskEditView where idTask=:P0",
        series ? parent : id, true);
  if (mode == dtmThisTask && parent != 0 && parent != id) TouchItem(db, parent);
  if (!inTransaction) db.CommitTransaction(1);
}

void HandSeriesTo(TDB& db, int64_t master, int64_t next, std::string_view updateOccurrencesSQL) {
  auto pair = [&](std::string_view sqlText) {
    TSQL& q = db.PrepareWriteSQL(1, sqlText);
    q.Params(0).SetInt64(next);
    q.Params(1).SetInt64(master);
    q.ExecQuery();
  };
  pair(updateOccurrencesSQL);
  db.ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", next, true);
  pair("update RepeatInfo set idTask=:P0 where idTask=:P1");
  // The occurrences share the attachments kept under their master: they
  // follow the series, or the old master's delete would take them.
  pair("update AttachmentEditView set idParent=:P0 where idParent=:P1");
}

void DeleteTasks(TDB& db, const std::string& ids, bool toTrash) {
  if (SplitIDs(ids).empty()) return;
  TTaskList list(db);
  list.Load(ids);
  // Occurrences before their masters, so that deleting a master alone
  // finds no occurrence of this run left to promote.
  for (int i = 0, moved = 0; i < list.Count() - 1 - moved;) {
    if (list.Get(i).IsSeriesMaster()) {
      list.Move(i, list.Count() - 1);
      ++moved;
    } else {
      ++i;
    }
  }
  db.StartTransaction(1);
  for (int i = 0; i < list.Count(); ++i) DeleteTask(list.Get(i), dtmThisTask, toTrash, true);
  db.CommitTransaction(1);
}

void RestoreTasks(TDB& db, const std::string& ids) {
  std::vector<int64_t> list = SplitIDs(ids);
  if (list.empty()) return;
  db.StartTransaction(1);
  for (int64_t id : list) {
    db.ExecWriteSQL(1, "update TaskEditView set Status=0,Deleted=null where idTask=:P0 and Status=1", id, true);
    db.ExecWriteSQL(1, "update TaskEditView set Status=0,Deleted=null where idParent=:P0 and Status=1", id, true);
  }
  db.CommitTransaction(1);
}

}  // namespace qelm
