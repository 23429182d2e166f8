#include "items/assignees.h"

#include <algorithm>

#include "db/tdb.h"

namespace qelm {

void NormalizeIDs(std::vector<int64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::vector<int64_t> LoadAssigneeRows(TDB& db, int64_t owner) {
  std::vector<int64_t> ids;
  TSQL& q = db.PrepareReadSQL("select idContact from Assignees where idTask=:P0");
  q.Params(0).SetInt64(owner);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInt64());
  q.Close();
  NormalizeIDs(ids);
  return ids;
}

void StoreAssigneeRows(TDB& db, int64_t owner, const std::vector<int64_t>* before, const std::vector<int64_t>& after) {
  std::vector<int64_t> removed, added;
  if (before) {
    std::set_difference(before->begin(), before->end(), after.begin(), after.end(), std::back_inserter(removed));
    std::set_difference(after.begin(), after.end(), before->begin(), before->end(), std::back_inserter(added));
    for (int64_t id : removed) {
      TSQL& q = db.PrepareWriteSQL(1, "delete from Assignees where idTask=:P0 and idContact=:P1");
      q.Params(0).SetInt64(owner);
      q.Params(1).SetInt64(id);
      q.ExecQuery();
    }
  } else {
    db.ExecWriteSQL(1, "delete from Assignees where idTask=:P0", owner, true);
    added = after;
  }
  for (int64_t id : added) {
    TSQL& q = db.PrepareWriteSQL(1, "insert into Assignees (idTask,idContact) values(:P0,:P1)");
    q.Params(0).SetInt64(owner);
    q.Params(1).SetInt64(id);
    q.ExecQuery();
  }
}

}  // namespace qelm
