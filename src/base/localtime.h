#pragma once
// Conversion between local time and UTC for the one kind of date-time that
// is stored in UTC: the times of mail messages. The zone is the one the TZ
// variable names (read at every call, so a process can change it), else the
// system's.
#include "base/datetime.h"

namespace qelm {

// local - UTC, in minutes, at local time t. A time that the clock skips
// (spring forward) counts as summer time and a time that the clock passes
// twice (fall back) as the earlier, summer one, so a value read back with
// UTCToLocal is unchanged wherever the local time exists once.
int LocalUTCOffset(TDateTime localTime);

// 0 stays 0 both ways: it means "no time" in the stored rows.
TDateTime LocalToUTC(TDateTime localTime);
TDateTime UTCToLocal(TDateTime utcTime);

}  // namespace qelm
