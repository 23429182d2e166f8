#pragma once
// Opening a benchmark's database: a benchmark that cannot open its own
// fresh file has nothing to measure and stops. And the bare copy of rows
// from one database into the other that the archive benchmarks measure
// their runs against.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "db/database.h"
#include "db/tdb.h"

namespace qelm::bench {

inline void Open(TDatabase& db, const std::string& file) {
  if (!db.Open(file, "SYSDBA", "x", "")) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
}

// Copies the rows of select (its one parameter the cut-off) from one
// database into the other by insert, in the open transaction 1 of to: the
// columns listed in times go as times, those in blobs as blobs, the others
// as their bytes. Appends the first column of every row to ids.
inline void CopyRows(TDB& from, TDB& to, const std::string& select, TDateTime cutOff, const std::string& insert,
                     const std::vector<int>& times, const std::vector<int>& blobs, std::vector<int64_t>* ids) {
  TSQL& q = from.PrepareReadSQL(select);
  q.Params(0).SetDateTime(cutOff);
  q.ExecQuery();
  for (; !q.Eof(); q.Next()) {
    TSQL& ins = to.PrepareWriteSQL(1, insert);
    for (int c = 0; c < q.FieldCount(); ++c) {
      const TSQLField& f = q.Fields(c);
      if (f.IsNull())
        ins.Params(c).SetNull();
      else if (std::find(times.begin(), times.end(), c) != times.end())
        ins.Params(c).SetDateTime(f.AsDateTime());
      else if (std::find(blobs.begin(), blobs.end(), c) != blobs.end())
        ins.Params(c).SetBlob(f.AsBlob());
      else
        ins.Params(c).SetBytes(f.AsBytes());
    }
    ins.ExecQuery();
    if (ids) ids->push_back(q.Fields(0).AsInt64());
  }
  q.Close();
}

// Makes in to the container (calendar, to-do list, note tree) that the
// first one of from is, under the same id, so that the rows copied after it
// name one that exists: selectId reads that id, insert is the statement up
// to where the id's value goes.
inline void CopyFirstContainer(TDB& from, TDB& to, const std::string& selectId, const std::string& insert) {
  const int32_t id = static_cast<int32_t>(from.ReadFieldAsInt64(selectId));
  to.ExecSQLStrings(1, insert + std::to_string(id) + ")", false, false);
}
// The calendar the copied tasks name.
inline void CopyFirstCalendar(TDB& from, TDB& to) {
  CopyFirstContainer(from, to, "select first 1 idCalendar from CalendarEditView",
                     "insert into CalendarEditView (idAccount,LastChanged,Name,ReadAccess,WriteAccess,idCalendar) "
                     "values(1,current_timestamp,'Tasks',-1,-1,");
}

}  // namespace qelm::bench
