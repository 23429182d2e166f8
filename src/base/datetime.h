#pragma once
// TDateTime: days since 1899-12-30 with the time of day as the fraction, in
// local time (mail message dates are the one exception, stored in UTC).
#include <cstdint>
#include <string>

namespace qelm {

using TDateTime = double;

// Days between 1899-12-30 and 1858-11-17, the day zero of Firebird dates.
constexpr int kFirebirdDateOffset = 15018;
constexpr double kMSecsPerDay = 86400000.0;

TDateTime EncodeDate(int year, int month, int day);
// Throws EQELMError when an argument is out of range.
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
bool IsValidDate(int year, int month, int day);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);

// The whole-day part (midnight of the same day).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The current local date and time.
TDateTime Now();
TDateTime Today();

// Milliseconds-exact conversion to and from a UNIX time (UTC seconds), for
// the few places that deal with UTC.
TDateTime UnixToDateTime(int64_t unixSeconds);
int64_t DateTimeToUnix(TDateTime value);

// "yyyy-mm-dd hh:nn:ss", for reports and tests.
std::string FormatDateTimeISO(TDateTime value);

// "yyyymmdd_hhnn": the time stamp in the names of backup and safety copies.
std::string FileTimeStamp(TDateTime value);

}  // namespace qelm
