#pragma once
// The user's date and time formats, in the pattern language the program
// shows dates with: d/dd day, m/mm month, yy/yyyy year, h/hh hour, n/nn
// minute (m right after an hour also means minute), s/ss second, zzz
// milliseconds, text in single or double quotes as it stands, anything else
// as it stands. Set from the user's locale by LoadSettings (params.h); main
// thread only.
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace qelm {

// The short date format with a four-digit year, e.g. "dd.mm.yyyy".
extern std::string ShortDateFormat;
// The time format, e.g. "hh:nn:ss".
extern std::string LongTimeFormat;
// ShortDateFormat without its year, for dates stored with the year 1900
// (dates without a year), e.g. "dd.mm".
extern std::string DayMonthFormat;

// The user's locale formats (LC_TIME from the environment), converted to the
// pattern language; "mm/dd/yy" and "hh:nn:ss" for the C locale.
std::string LocaleShortDateFormat();
std::string LocaleLongTimeFormat();

// Widens a two-digit year to four digits (unless "yyyy" is there, "yy" is
// inserted where the first "yy" stands) into shortFormat, and derives
// dayMonthFormat: the widened format without "yyyy" and without a date
// separator left at its start or end. "dd.mm.yy" gives "dd.mm.yyyy" and
// "dd.mm".
void AdjustDateFormats(const std::string& localeFormat, std::string& shortFormat, std::string& dayMonthFormat);

// Sets ShortDateFormat, DayMonthFormat and LongTimeFormat from the locale.
void InitDateFormats();

std::string FormatDateTime(const std::string& format, TDateTime value);

// Reads a date typed or shown in the short date format: its numbers, in the
// order in which day, month and year stand in ShortDateFormat (a leading
// number of four digits starts a year-month-day date instead); a year of
// one or two digits lies within 50 years of today; a missing year is this
// year. False when the text holds no valid date. Reads back every text
// DateToStr makes.
bool TryStrToDate(std::string_view text, TDateTime& date);
// ShortDateFormat; ShortDateFormat + " " + LongTimeFormat.
std::string DateToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

}  // namespace qelm
