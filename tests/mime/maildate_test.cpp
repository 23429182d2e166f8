// Mail dates become UTC instants whatever the local zone: each case runs
// under several TZ values and must give the same instant.
#include "mime/maildate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/localtime.h"
#include "support/scopedenv.h"

namespace qelm {
namespace {

// Zones with and without daylight saving, on both sides of UTC. A parser that applied the local
// offset anywhere would give different results across them.
const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Lord_Howe"};

// ParseMailDate returns 0 for text it cannot read. Printing 0 as "0" and any other value in ISO
// form lets every case be compared as text.
std::string Iso(TDateTime t) { return t == 0 ? "0" : FormatDateTimeISO(t); }

TEST(MailDateTest, ReadsEveryFormAsTheSameInstantInEveryZone) {
  // Worked example: 15:04:05 at -0700 is 7 hours behind UTC, so it becomes 22:04:05 UTC. The
  // expected value is the same whatever TZ is set.
  struct {
    const char* text;
    const char* utc;
  } cases[] = {
      {"Mon, 2 Jan 2006 15:04:05 -0700", "2006-01-02 22:04:05"},
      {"2 Jan 2006 15:04:05 +0000", "2006-01-02 15:04:05"},
      {"Mon, 02 Jan 2006 15:04 GMT", "2006-01-02 15:04:00"},
      {"Mon, 2 Jan 2006 15:04:05 EST", "2006-01-02 20:04:05"},
      {"Mon, 2 Jan 2006 15:04:05 PDT", "2006-01-02 22:04:05"},
      {"Mon, 2 Jan 2006 15:04:05 Z", "2006-01-02 15:04:05"},
      {"Mon, 2 Jan 2006 15:04:05 A", "2006-01-02 15:04:05"},  // military letters tell nothing
      {"Mon, 2 Jan 06 15:04:05 +0100", "2006-01-02 14:04:05"},
      {"Sat, 2 Jan 99 15:04:05 +0000", "1999-01-02 15:04:05"},
      {"Mon, 2 Jan 106 15:04:05 +0000", "2006-01-02 15:04:05"},  // a three-digit year
      {"Mon, 2 Jan 2006 15:04:05 +0000 (Coordinated (Universal) Time)", "2006-01-02 15:04:05"},
      {"Mon, (comment) 2 Jan 2006 15:04:05 (x) +0200", "2006-01-02 13:04:05"},
      {"Mon Jan  2 15:04:05 2006", "2006-01-02 15:04:05"},  // asctime, no zone: UTC
      {"2006-01-02T15:04:05+01:00", "2006-01-02 14:04:05"},
      {"2006-01-02 15:04:05", "2006-01-02 15:04:05"},
      {"Monday, 02-Jan-2006 15:04:05 +0000", "2006-01-02 15:04:05"},
      {"Mon, 2 Jan 2006 3:04:05 PM +0000", "2006-01-02 15:04:05"},
      {"31 Dec 2023 23:30:00 -0100", "2024-01-01 00:30:00"},
      {"Thu, 29 Feb 2024 12:00:60 +0000", "2024-02-29 12:00:59"},  // a leap second
      // The autumn hour that local clocks pass twice: both readings kept apart.
      {"Sun, 27 Oct 2024 02:30:00 +0200", "2024-10-27 00:30:00"},
      {"Sun, 27 Oct 2024 02:30:00 +0100", "2024-10-27 01:30:00"},
      {"Sun, 3 Nov 2024 01:30:00 -0400", "2024-11-03 05:30:00"},
      {"Sun, 3 Nov 2024 01:30:00 -0500", "2024-11-03 06:30:00"},
      // Unreadable.
      {"", "0"},
      {"yesterday", "0"},
      {"Mon, 31 Feb 2006 10:00:00 +0000", "0"},
      {"Mon, 2 Jan 2006 25:00:00 +0000", "0"},
      {"Mon, 2 Foo 2006 10:00:00 +0000", "0"},
  };
  for (const char* zone : kZones) {
    test::TScopedEnv tz("TZ", zone);
    // tzset makes the C library re-read TZ after it changes; without it the library could keep
    // using the previous zone.
    tzset();
    for (const auto& c : cases) EXPECT_EQ(Iso(ParseMailDate(c.text)), c.utc) << c.text << " in " << zone;
  }
  // By this point the guard has restored TZ, and tzset makes the library pick up the restored
  // value again.
  tzset();
}

TEST(MailDateTest, ReceivedAndDateHeaders) {
  EXPECT_EQ(Iso(ReceivedDate("from a by b; Tue, 3 Jan 2006 10:00:00 +0000")), "2006-01-03 10:00:00");
  // The date is read after the ";", past the parenthesised part. 10:00 at +0100 is 09:00 UTC.
  EXPECT_EQ(Iso(ReceivedDate("from a (x; y) by b with SMTP; Tue, 3 Jan 2006 10:00:00 +0100 (CET)")),
            "2006-01-03 09:00:00");
  // Without ";": from three characters before the first month name.
  EXPECT_EQ(Iso(ReceivedDate("by mail.example id 42 Tue 3 Jan 2006 10:00:00 GMT")), "2006-01-03 10:00:00");
  // A Received value with no date in it reads as 0.
  EXPECT_EQ(Iso(ReceivedDate("by nowhere")), "0");

  // Only the two headers named exactly "Received:" count. The lowercase one is skipped, and so is
  // the Received line after the empty line, which belongs to the body.
  const std::string headers =
      "Received: from relay2 by final;\r\n\tWed, 4 Jan 2006 10:00:00 +0000\r\n"
      "received: from ignored (not the exact name); Thu, 5 Jan 2006 10:00:00 +0000\r\n"
      "Received: from origin by relay2; Tue, 3 Jan 2006 10:00:00 +0000\r\n"
      "Date: Mon, 2 Jan 2006 10:00:00 +0000\r\n"
      "\r\n"
      "Received: from the body; Fri, 6 Jan 2006 10:00:00 +0000\r\n";
  const TTransportDates dates = TransportDates(headers);
  EXPECT_EQ(dates.Count, 2);
  EXPECT_EQ(Iso(dates.Received), "2006-01-04 10:00:00");  // the topmost: final delivery
  EXPECT_EQ(Iso(dates.Sent), "2006-01-03 10:00:00");      // the last: the first relay
  EXPECT_EQ(Iso(MessageDate(headers)), "2006-01-02 10:00:00");

  // A header block with no Received header gives a Count of 0.
  EXPECT_EQ(TransportDates("Date: x\r\n").Count, 0);
  EXPECT_EQ(MessageDate("Subject: no date\r\n"), 0);
}

TEST(MailDateTest, TheAutumnHourShowsTwiceLocallyButStaysTwoInstants) {
  test::TScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  const TDateTime first = ParseMailDate("Sun, 27 Oct 2024 02:30:00 +0200");
  const TDateTime second = ParseMailDate("Sun, 27 Oct 2024 02:30:00 +0100");
  // Both readings show the same local clock time, yet they lie one hour apart: 1/24 of a day.
  EXPECT_NEAR(second - first, 1.0 / 24, 1e-9);
  // Both show as 02:30 local time; only the UTC instants tell them apart.
  EXPECT_EQ(FormatDateTimeISO(UTCToLocal(first)), "2024-10-27 02:30:00");
  EXPECT_EQ(FormatDateTimeISO(UTCToLocal(second)), "2024-10-27 02:30:00");
  // The guard restores TZ only after this line runs. This tzset re-reads Berlin, and the guard's
  // restore is not followed by another tzset.
  tzset();
}

}  // namespace
}  // namespace qelm
