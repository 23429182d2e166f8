/*
 * Turns mail date text into a TDateTime shifted by its zone offset, or 0 when the text cannot be
 * read. ParseMailDate removes comments and first tries the text after the first comma, then the
 * whole text. Parse splits the text with Words, sorts each word into TParts (time, numeric or
 * named zone, bare numbers, month, am/pm), resolves the day, year and century, validates the
 * result and encodes it. ReceivedDate finds the date inside a Received value. TransportDates and
 * MessageDate apply these to the Received and Date headers.
 */
#include "mime/maildate.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "mime/mailheaders.h"

namespace qelm {
namespace {

// Month number is index plus one; words are matched on their first three letters, so "Sept" and
// "September" both give 9.
const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Returns 1 to 12, or 0 when the word is not a month.
int MonthOf(std::string_view word) {
  if (word.size() < 3) return 0;
  const std::string w = Lower(word);
  for (int m = 0; m < 12; ++m) {
    if (w.compare(0, 3, kMonths[m]) == 0) return m + 1;
  }
  return 0;
}

bool IsDayName(std::string_view word) {
  static const char* const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  if (word.size() < 3) return false;
  const std::string w = Lower(word);
  for (const char* d : kDays) {
    if (w.compare(0, 3, d) == 0) return true;
  }
  return false;
}

// The offset in minutes east of UTC of a named zone.
std::optional<int> NamedZone(std::string_view word) {
  // US zone names with their offsets in minutes, negative west of UTC.
  static const struct {
    const char* Name;
    int Minutes;
  } kZones[] = {{"ut", 0},        {"utc", 0},       {"gmt", 0},       {"z", 0},         {"est", -5 * 60},
                {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60}, {"mst", -7 * 60}, {"mdt", -6 * 60},
                {"pst", -8 * 60}, {"pdt", -7 * 60}};
  const std::string w = Lower(word);
  for (const auto& z : kZones) {
    if (w == z.Name) return z.Minutes;
  }
  // The military letters were defined with the wrong sign; they tell
  // nothing and count as -0000.
  if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z' && w[0] != 'j') return 0;
  return std::nullopt;
}

// Year and Hour at -1, and Month at 0, mean "not yet seen". YearDigits is the number of digits the
// year was written with, which decides the century.
struct TParts {
  int Year = -1, Month = 0, Day = 0;
  int Hour = -1, Minute = 0, Second = 0;
  int Zone = 0;
  bool HasZone = false;
  int Meridiem = 0;  // 1 am, 2 pm
  int YearDigits = 0;
};

// Reads two or three fields of one or two digits separated by ':'. "9:05" gives 9:05:00, and a '.'
// after the seconds (or after the minutes) ends the time, so "10:00:05.123" gives 10:00:05. Ranges
// are checked later by Parse.
bool ReadTime(std::string_view word, TParts& p) {
  int values[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < word.size() && count < 3) {
    size_t j = i;
    while (j < word.size() && std::isdigit(static_cast<unsigned char>(word[j]))) ++j;
    if (j == i || j - i > 2) return false;
    values[count++] = std::stoi(std::string(word.substr(i, j - i)));
    if (j == word.size()) break;
    if (word[j] == '.' && count == 3) break;  // fractions of a second
    if (word[j] != ':') {
      if (count == 3 || (count == 2 && word[j] == '.')) break;
      return false;
    }
    i = j + 1;
  }
  if (count < 2) return false;
  p.Hour = values[0];
  p.Minute = values[1];
  p.Second = count == 3 ? values[2] : 0;
  return true;
}

// Colons are ignored. Four digits are hhmm, and one or two digits are hours only. "+05:30" gives
// +330 and "-7" gives -420, while three digits ("+130") fail.
bool ReadNumericZone(std::string_view word, TParts& p) {
  if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return false;
  std::string digits;
  for (char c : word.substr(1)) {
    if (c == ':') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  int hours, minutes;
  if (digits.size() == 4) {
    hours = std::stoi(digits.substr(0, 2));
    minutes = std::stoi(digits.substr(2, 2));
  } else if (digits.size() <= 2 && !digits.empty()) {
    hours = std::stoi(digits);
    minutes = 0;
  } else {
    return false;
  }
  if (hours > 23 || minutes > 59) return false;
  p.Zone = (word[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  p.HasZone = true;
  return true;
}

// Splits at blanks and commas; a "2-Jan-2006" or ISO "2006-01-02T10:00Z"
// word is opened up into its pieces.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string w;
  auto push = [&] {
    if (w.empty()) return;
    const size_t dash = w.find('-', 1);
    const bool iso = w.size() >= 10 && AllDigits(w.substr(0, 4)) && w[4] == '-';
    if (iso) {
      // yyyy-mm-dd[Thh:mm[:ss]][zone]
      words.push_back("#iso:" + w);
    } else if (dash != std::string::npos && w[0] != '+' && w[0] != '-' && w.find(':') == std::string::npos) {
      size_t start = 0;
      for (size_t p = w.find('-'); ; p = w.find('-', start)) {
        words.push_back(w.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
      }
    } else {
      words.push_back(w);
    }
    w.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') push();
    else w += c;
  }
  push();
  return words;
}

// Expects yyyy-mm-dd at fixed places, then optionally 'T' and a time ended by 'Z' or a numeric
// zone. "2006-01-02T10:00:05+01:00" gives 10:00:05 at +60 minutes. 'Z' marks a zone but leaves the
// offset at 0.
bool ReadIso(std::string_view w, TParts& p) {
  if (w.size() < 10 || !AllDigits(w.substr(0, 4)) || w[4] != '-' || !AllDigits(w.substr(5, 2)) || w[7] != '-' ||
      !AllDigits(w.substr(8, 2)))
    return false;
  p.Year = std::stoi(std::string(w.substr(0, 4)));
  p.YearDigits = 4;
  p.Month = std::stoi(std::string(w.substr(5, 2)));
  p.Day = std::stoi(std::string(w.substr(8, 2)));
  std::string_view rest = w.substr(10);
  if (rest.empty()) return true;
  if (rest[0] != 'T' && rest[0] != 't') return false;
  rest.remove_prefix(1);
  size_t z = rest.find_first_of("Zz+-");
  if (!ReadTime(rest.substr(0, z), p)) return false;
  if (z != std::string_view::npos) {
    if (rest[z] == 'Z' || rest[z] == 'z') p.HasZone = true;
    else if (!ReadNumericZone(rest.substr(z), p)) return false;
  }
  return true;
}

// A second time, a second numeric zone, or a number of five or more digits rejects the whole text.
// The second number, or any number of three or more digits, records its length as YearDigits. So
// "2 Jan 06" gives 2 digits and a year of 2006.
TDateTime Parse(std::string_view text) {
  TParts p;
  std::vector<int> numbers;
  for (const std::string& w : Words(text)) {
    if (w.starts_with("#iso:")) {
      if (!ReadIso(std::string_view(w).substr(5), p)) return 0;
      continue;
    }
    if (w.find(':') != std::string::npos && w[0] != '+' && w[0] != '-') {
      if (p.Hour >= 0 || !ReadTime(w, p)) return 0;
      continue;
    }
    if ((w[0] == '+' || w[0] == '-') && w.size() > 1) {
      if (p.HasZone || !ReadNumericZone(w, p)) return 0;
      continue;
    }
    if (AllDigits(w)) {
      if (w.size() > 4) return 0;
      numbers.push_back(std::stoi(w));
      if (numbers.size() == 2 || w.size() > 2) p.YearDigits = static_cast<int>(w.size());
      continue;
    }
    // Only the first month word counts; later ones fall through and are ignored.
    if (int m = MonthOf(w); m > 0 && p.Month == 0 && !IsDayName(w)) {
      p.Month = m;
      continue;
    }
    if (IsDayName(w)) continue;
    const std::string lw = Lower(w);
    if (lw == "am" || lw == "pm") {
      p.Meridiem = lw == "am" ? 1 : 2;
      continue;
    }
    // A named zone counts only after the time and before any other zone, so single letters earlier
    // in the text are passed over.
    if (auto zone = NamedZone(w); zone && !p.HasZone && p.Hour >= 0) {
      p.Zone = *zone;
      p.HasZone = true;
      continue;
    }
    // Any other word (a zone name nobody agrees on, "at") is passed over.
  }
  if (p.Year < 0) {
    // Day and year, in either order; a number above 31 or of three or more
    // digits is the year.
    if (numbers.size() != 2) return 0;
    int day = numbers[0], year = numbers[1];
    const bool firstIsYear = numbers[0] > 31;
    if (firstIsYear) std::swap(day, year);
    p.Day = day;
    p.Year = year;
    if (p.YearDigits == 0) p.YearDigits = year >= 100 ? 4 : 2;
    if (firstIsYear) p.YearDigits = year >= 1000 ? 4 : year >= 100 ? 3 : 2;
    // Two-digit years below 50 are 20xx and the rest 19xx, so "99" gives 1999. Other years below
    // 1000 are counted from 1900, so 106 gives 2006.
    if (p.YearDigits <= 2 && p.Year < 100) p.Year += p.Year < 50 ? 2000 : 1900;
    else if (p.Year < 1000) p.Year += 1900;
  }
  // A date without a time or without a month is rejected.
  if (p.Hour < 0 || p.Month == 0) return 0;
  // 12-hour times become 24-hour times: "1 pm" gives 13 and "12 am" gives 0.
  if (p.Meridiem == 2 && p.Hour < 12) p.Hour += 12;
  if (p.Meridiem == 1 && p.Hour == 12) p.Hour = 0;
  if (p.Second == 60) p.Second = 59;  // a leap second
  // Years must fall between 1601 and 9999, the date must pass IsValidDate, and the time fields
  // must be within range. Any failure gives 0.
  if (p.Year < 1601 || p.Year > 9999 || !IsValidDate(p.Year, p.Month, p.Day) || p.Hour > 23 || p.Minute > 59 ||
      p.Second > 59)
    return 0;
  const TDateTime value = EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  // The offset is subtracted as a fraction of a day. For example, 10:00 at +0200 subtracts
  // 120/1440 and gives 08:00.
  return value - p.Zone / 1440.0;
}

// Comments (nested, with quoted characters) become blanks.
std::string WithoutComments(std::string_view text) {
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth > 0 && c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0) out += ' ';
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The text after the first comma drops a leading day name. If that fails, as for "Jan 2, 2006
// 10:00", where "2006 10:00" has no month, the whole text is parsed.
TDateTime ParseMailDate(std::string_view text) {
  const std::string clean = WithoutComments(text);
  if (const size_t comma = clean.find(','); comma != std::string::npos) {
    if (TDateTime t = Parse(std::string_view(clean).substr(comma + 1)); t != 0) return t;
  }
  return Parse(clean);
}

// The date is the text after the last ';', with no fallback when that text fails. Without a ';',
// parsing starts three characters before the first English month abbreviation found, which leaves
// room for a day such as "12 ". The abbreviations are matched case-sensitively and tried in
// calendar order, not by position in the text.
TDateTime ReceivedDate(std::string_view received) {
  if (const size_t semicolon = received.rfind(';'); semicolon != std::string_view::npos)
    return ParseMailDate(received.substr(semicolon + 1));
  static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char* name : kNames) {
    if (const size_t at = received.find(name); at != std::string_view::npos)
      return ParseMailDate(received.substr(at >= 3 ? at - 3 : 0));
  }
  return 0;
}

// Count is the number of Received values. The first value ReceivedValues returns gives Received
// and the last gives Sent, so with one value they are equal. With none, both keep their defaults.
TTransportDates TransportDates(std::string_view headers) {
  TTransportDates dates;
  const std::vector<std::string> received = ReceivedValues(headers);
  dates.Count = static_cast<int>(received.size());
  if (!received.empty()) {
    dates.Received = ReceivedDate(received.front());
    dates.Sent = ReceivedDate(received.back());
  }
  return dates;
}

// Yields 0 when the Date value cannot be parsed.
TDateTime MessageDate(std::string_view headers) { return ParseMailDate(HeaderValue(headers, "Date")); }

}  // namespace qelm
