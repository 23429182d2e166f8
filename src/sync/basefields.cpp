#include "sync/basefields.h"

#include "items/fields.h"
#include "sync/refdata.h"
#include "sync/transfer.h"

namespace qelm {

void CopyBaseFields(TArchiveRun& run, TBaseFieldList& source, TBaseFieldList& target, TSyncInfoList& pairs) {
  for (int i = pairs.Count() - 1; i >= 0; --i) {
    TSyncInfo& r = pairs[i];
    if (source.IndexOfField(static_cast<int32_t>(r.idLocalRecord()), true) < 0 ||
        target.IndexOfField(static_cast<int32_t>(r.idRecord()), true) < 0)
      run.DropRecord(pairs, r);
  }
  bool changed = false;
  // Without the right to define fields in the archive a field stays
  // unpaired, and its values stay behind with the source items.
  if (target.CanEdit()) {
    for (int i = 0; i < source.EnabledCount(); ++i) {
      const TBaseField& s = source[i];
      if (pairs.FindLocal(s.idField())) continue;
      int at = target.AddField(std::string(), s.idField());
      if (at < 0) continue;
      target[at].Assign(s);
      pairs.Pair(target[at].idField(), s.idField()).SetSyncTime(s.LastChanged());
      changed = true;
    }
  }
  StoreWithRecords(run, changed, [&] { target.Store(true); }, {&pairs});
}

}  // namespace qelm
