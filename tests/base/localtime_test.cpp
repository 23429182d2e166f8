/*
 * Tests converting between local time and UTC, with the time zone set through TZ for the length of
 * each scope.
 */
#include "base/localtime.h"

#include <gtest/gtest.h>

#include "support/scopedenv.h"

namespace qelm {
namespace {

// Europe/Berlin: UTC+1 in winter, UTC+2 from the last Sunday of March 02:00
// to the last Sunday of October 03:00 (2024: 31 March and 27 October).
TEST(LocalTimeTest, BerlinToUTC) {
  test::TScopedEnv tz("TZ", "Europe/Berlin");
  struct {
    const char* name;
    TDateTime local;
    TDateTime utc;
  } cases[] = {
      {"winter", EncodeDateTime(2024, 1, 15, 12, 0), EncodeDateTime(2024, 1, 15, 11, 0)},
      {"summer", EncodeDateTime(2024, 7, 1, 0, 30), EncodeDateTime(2024, 6, 30, 22, 30)},
      {"milliseconds kept", EncodeDateTime(2024, 7, 1, 10, 0, 5, 250), EncodeDateTime(2024, 7, 1, 8, 0, 5, 250)},
      {"skipped hour counts as summer", EncodeDateTime(2024, 3, 31, 2, 30), EncodeDateTime(2024, 3, 31, 0, 30)},
      {"repeated hour counts as summer", EncodeDateTime(2024, 10, 27, 2, 30), EncodeDateTime(2024, 10, 27, 0, 30)},
      {"after the change back", EncodeDateTime(2024, 10, 27, 3, 0), EncodeDateTime(2024, 10, 27, 2, 0)},
      {"before 1899-12-30", EncodeDateTime(1899, 12, 29, 6, 0), EncodeDateTime(1899, 12, 29, 5, 0)},
  };
  // The skipped hour in March and the repeated hour in October both take the summer offset, so
  // 02:30 becomes 00:30 on either day, while 03:00 in October is already winter time.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTimeISO(LocalToUTC(c.local)), FormatDateTimeISO(c.utc)) << c.name;
  }
  // 0 comes back as 0 both ways, although 1899-12-30 00:00 in Berlin would otherwise be an hour
  // earlier in UTC.
  EXPECT_EQ(LocalToUTC(0), 0);
  EXPECT_EQ(UTCToLocal(0), 0);
}

TEST(LocalTimeTest, RoundTripAndZoneChange) {
  const TDateTime summer = EncodeDateTime(2024, 7, 1, 12, 0);
  {
    test::TScopedEnv tz("TZ", "America/New_York");
    // The offset is local time minus UTC in minutes: -240 means UTC-4.
    EXPECT_EQ(LocalUTCOffset(summer), -240);
    EXPECT_EQ(FormatDateTimeISO(UTCToLocal(LocalToUTC(summer))), FormatDateTimeISO(summer));
  }
  {
    test::TScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(LocalToUTC(summer), summer);
  }
  {
    test::TScopedEnv tz("TZ", ":Asia/Kolkata");  // the C library's ":name" form
    // 330 minutes is a half-hour offset, UTC+5:30.
    EXPECT_EQ(LocalUTCOffset(summer), 330);
  }
}

}  // namespace
}  // namespace qelm
