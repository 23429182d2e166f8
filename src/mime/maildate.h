#pragma once
// Dates in mail headers, read as UTC instants (the form the message rows
// keep; local time is only for showing a date and for the archive
// cut-off). Thread-safe; never throws; 0 means "no date".
#include <string_view>

#include "base/datetime.h"

namespace qelm {

// A date text as UTC: when it holds a comma, the text after the first comma
// is tried first, then the whole text. Reads RFC 5322 dates with their
// obsolete forms (two- and three-digit years, the named zones of North
// America, UT and GMT, military letters as -0000, comments anywhere), the
// asctime form ("Mon Jan  2 15:04:05 2006") and ISO 8601. A date without
// a zone counts as UTC. 0 when nothing valid is found.
TDateTime ParseMailDate(std::string_view text);

// The date of one "Received" header value: the text after its last ";";
// without one, the text from three characters before the first month
// abbreviation found (searched "Jan" to "Dec" in that order).
TDateTime ReceivedDate(std::string_view received);

// The dates of transport of a header block: with no "Received" header,
// Count is 0 and both dates are 0; otherwise Received is the date of the
// first one in header order (the final delivery) and Sent that of the last
// (the first relay).
struct TTransportDates {
  int Count = 0;
  TDateTime Sent = 0;
  TDateTime Received = 0;
};
TTransportDates TransportDates(std::string_view headers);

// The "Date" header as UTC; 0 when it is missing or unreadable (the message
// then takes the time its source was set).
TDateTime MessageDate(std::string_view headers);

}  // namespace qelm
