/*
 * Derives the program's date and time patterns from the user's LC_TIME locale, then formats and
 * parses dates with them. InitDateFormats reads the locale's strftime patterns through LocaleItem
 * and translates them with FromStrftime. AdjustDateFormats then widens the year and cuts out the
 * day-month variant, and the results go into the three global format strings. FormatDateTime
 * renders any pattern by decoding a TDateTime into fields. DateToStr, DateTimeToStr and
 * TryStrToDate read the globals, so they follow whatever InitDateFormats or a caller last stored
 * there.
 */
#include "base/dateformat.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace qelm {

// Defaults in effect until InitDateFormats runs; TryStrToDate takes its field order from
// ShortDateFormat.
std::string ShortDateFormat = "mm/dd/yyyy";
std::string LongTimeFormat = "hh:nn:ss";
std::string DayMonthFormat = "mm/dd";

namespace {

// Converts a strftime pattern; letters that stand for themselves are quoted
// so the pattern language does not read them as fields.
std::string FromStrftime(const std::string& f) {
  // Plain characters gather in literal and are written out only when a field token follows or the
  // pattern ends, so each run of text is quoted as a whole. "%d.%m.%Y" gives "dd.mm.yyyy", while a
  // run such as " de " is quoted so FormatDateTime copies it instead of reading its d as a day.
  std::string out;
  std::string literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    bool hasLetter = false;
    for (char c : literal)
      if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) hasLetter = true;
    out += hasLetter ? "\"" + literal + "\"" : literal;
    literal.clear();
  };
  for (size_t i = 0; i < f.size(); ++i) {
    // A lone '%' at the very end is kept as plain text.
    if (f[i] != '%' || i + 1 >= f.size()) {
      literal += f[i];
      continue;
    }
    char c = f[++i];
    // Skip the GNU flags and the E and O modifiers ("%-d", "%Ey").
    while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') && i + 1 < f.size())
      c = f[++i];
    const char* token = nullptr;
    // Both the 12- and 24-hour fields map to hh or h; %p has no case and falls to the default, so
    // it vanishes.
    switch (c) {
      case 'd': token = "dd"; break;
      case 'e': token = "d"; break;
      case 'm': token = "mm"; break;
      case 'y': token = "yy"; break;
      case 'Y': case 'G': token = "yyyy"; break;
      case 'H': case 'I': token = "hh"; break;
      case 'k': case 'l': token = "h"; break;
      case 'M': token = "nn"; break;
      case 'S': token = "ss"; break;
      case 'D': token = "mm/dd/yy"; break;
      case 'F': token = "yyyy-mm-dd"; break;
      case 'T': token = "hh:nn:ss"; break;
      case 'R': token = "hh:nn"; break;
      // %n and %t become a blank and %% a percent sign; neither forces quoting because neither is
      // a letter.
      case 'n': case 't': literal += ' '; break;
      case '%': literal += '%'; break;
      default: break;  // weekday and month names, time zones: left out
    }
    if (token) {
      flushLiteral();
      out += token;
    }
  }
  // Text after the last field is flushed too, so the trim below sees it: "%I:%M %p" becomes "hh:nn
  // " and then "hh:nn".
  flushLiteral();
  // A trailing blank left by a dropped field (such as "%p") is noise.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string LocaleItem(nl_item item, const char* fallback) {
  // Builds a locale from the environment's LC_TIME alone and frees it after the lookup, leaving
  // the process locale as it was. If the locale cannot be made or the item is empty, the strftime
  // fallback is used.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) return fallback;
  std::string value = nl_langinfo_l(item, loc);
  freelocale(loc);
  return value.empty() ? fallback : value;
}

bool IsDateLetter(char c) {
  // Case-insensitive, so "DD" and "YYYY" count as date letters just like their lowercase forms.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c == 'd' || c == 'm' || c == 'y';
}

}  // namespace

// The fallback "%m/%d/%y" becomes "mm/dd/yy", which AdjustDateFormats later widens to a four-digit
// year.
std::string LocaleShortDateFormat() { return FromStrftime(LocaleItem(D_FMT, "%m/%d/%y")); }

std::string LocaleLongTimeFormat() {
  // A locale pattern made only of names or zones converts to an empty string, so the fixed pattern
  // is used instead.
  std::string f = FromStrftime(LocaleItem(T_FMT, "%H:%M:%S"));
  return f.empty() ? "hh:nn:ss" : f;
}

void AdjustDateFormats(const std::string& localeFormat, std::string& shortFormat, std::string& dayMonthFormat) {
  // Only the first "yy" gains two more y, and only when no "yyyy" exists. A format with no year at
  // all is kept, and dayMonthFormat then equals it apart from trimmed end separators.
  shortFormat = localeFormat;
  if (shortFormat.find("yyyy") == std::string::npos) {
    size_t p = shortFormat.find("yy");
    if (p != std::string::npos) shortFormat.insert(p, "yy");
  }
  // The date separator is the first character between the date fields.
  char separator = '\0';
  // Quote characters themselves are passed over. For "yyyy-mm-dd" the '-' is found, and once
  // "yyyy" is removed, the leading '-' is cut, giving "mm-dd".
  for (size_t i = 0; i < shortFormat.size(); ++i)
    if (!IsDateLetter(shortFormat[i]) && shortFormat[i] != '"' && shortFormat[i] != '\'') {
      separator = shortFormat[i];
      break;
    }
  dayMonthFormat = shortFormat;
  size_t p = dayMonthFormat.find("yyyy");
  // Only the first "yyyy" is removed, and when no separator was found nothing is trimmed from the
  // ends.
  if (p != std::string::npos) dayMonthFormat.erase(p, 4);
  if (separator) {
    if (!dayMonthFormat.empty() && dayMonthFormat.front() == separator) dayMonthFormat.erase(0, 1);
    if (!dayMonthFormat.empty() && dayMonthFormat.back() == separator) dayMonthFormat.pop_back();
  }
}

void InitDateFormats() {
  // Formatting and parsing use the previous global values until this has run.
  AdjustDateFormats(LocaleShortDateFormat(), ShortDateFormat, DayMonthFormat);
  LongTimeFormat = LocaleLongTimeFormat();
}

// Walks the pattern once, taking each run of one field letter (case-insensitive) as one field
// whose length sets the width. With day 5 and month 3, "d/m" gives "5/3" and "dd/mm" gives
// "05/03".
std::string FormatDateTime(const std::string& format, TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  auto two = [](int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return std::string(buf);
  };
  std::string out;
  // Set by an hour field and cleared by every other field, but not by plain text. So the "mm" in
  // "hh:mm" is minutes, while in "mm/dd" it is the month.
  bool lastWasHour = false;
  size_t i = 0;
  const size_t n = format.size();
  auto count = [&](char c) {
    size_t k = i;
    while (k < n && std::tolower(static_cast<unsigned char>(format[k])) == c) ++k;
    return k - i;
  };
  while (i < n) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (format[i] == '"' || format[i] == '\'') {
      // An unclosed quote copies the rest of the pattern; i then lands past n, which ends the
      // loop.
      size_t close = format.find(format[i], i + 1);
      if (close == std::string::npos) close = n;
      out += format.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    size_t len = (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n' || c == 's' || c == 'z') ? count(c) : 0;
    if (len == 0) {
      // Any other character, including letters that are not fields, is copied as it stands.
      out += format[i++];
      continue;
    }
    i += len;
    switch (c) {
      case 'd': out += len >= 2 ? two(day) : std::to_string(day); lastWasHour = false; break;
      // Three or more y give the full year; one or two give its last two digits, zero-padded.
      case 'y': out += len >= 3 ? std::to_string(year) : two(year % 100); lastWasHour = false; break;
      case 'm':
        if (lastWasHour) out += len >= 2 ? two(minute) : std::to_string(minute);
        else out += len >= 2 ? two(month) : std::to_string(month);
        lastWasHour = false;
        break;
      case 'h': out += len >= 2 ? two(hour) : std::to_string(hour); lastWasHour = true; break;
      case 'n': out += len >= 2 ? two(minute) : std::to_string(minute); lastWasHour = false; break;
      case 's': out += len >= 2 ? two(second) : std::to_string(second); lastWasHour = false; break;
      case 'z': {
        char buf[16];
        // "zzz" pads milliseconds to three digits; "z" or "zz" writes them unpadded.
        std::snprintf(buf, sizeof buf, len >= 3 ? "%03d" : "%d", msec);
        out += buf;
        lastWasHour = false;
        break;
      }
    }
  }
  return out;
}

// Collects every run of digits and treats every other character as a separator, so "5.3.12",
// "5/3/12" and "5 3 12" read alike. Two or three numbers are required.
bool TryStrToDate(std::string_view text, TDateTime& date) {
  std::vector<std::string_view> numbers;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    numbers.push_back(text.substr(start, i - start));
  }
  if (numbers.size() < 2 || numbers.size() > 3) return false;
  // The order of the fields in the short date format, quoted text skipped.
  std::string order;
  // Records the first appearance of d, m and y in ShortDateFormat, skipping quoted text whole. A
  // format lacking one of them falls back to month-day-year.
  for (size_t i = 0; i < ShortDateFormat.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ShortDateFormat[i])));
    if (c == '"' || c == '\'') {
      size_t close = ShortDateFormat.find(ShortDateFormat[i], i + 1);
      i = close == std::string::npos ? ShortDateFormat.size() : close;
    } else if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) {
      order += c;
    }
  }
  if (order.size() != 3) order = "mdy";
  // A four-digit first number among three is taken as the year and starts a year-month-day order,
  // wherever the format puts the year.
  if (numbers.size() == 3 && numbers[0].size() == 4 && order[0] != 'y') order = "ymd";
  // With two numbers the year leaves the order, and day and month keep their format order. order
  // always holds a y here, being either three distinct letters from the format or "mdy".
  if (numbers.size() == 2) order.erase(order.find('y'), 1);
  int values[3] = {0, 0, 0};  // day, month, year
  for (size_t k = 0; k < numbers.size(); ++k) {
    // Longer numbers cannot be a field, and the limit also keeps stoi within int range.
    if (numbers[k].size() > 4) return false;
    int v = std::stoi(std::string(numbers[k]));
    values[order[k] == 'd' ? 0 : order[k] == 'm' ? 1 : 2] = v;
    // A one- or two-digit year is placed in the current century, then moved by 100 into the window
    // above thisYear-50 up to thisYear+50. When this year ends in 61, 12 stays in this century and
    // 11 moves to the next. Three- or four-digit years are taken literally.
    if (order[k] == 'y' && numbers[k].size() <= 2) {
      int thisYear, m, d;
      DecodeDate(Now(), thisYear, m, d);
      int century = thisYear / 100 * 100;
      v += century;
      if (v > thisYear + 50) v -= 100;
      if (v <= thisYear - 50) v += 100;
      values[2] = v;
    }
  }
  if (numbers.size() == 2) {
    int m, d;
    // Without a year field the current year fills values[2]; the month and day decoded alongside
    // are discarded.
    DecodeDate(Now(), values[2], m, d);
  }
  // Out-of-range fields, such as month 13 or day 31 in a 30-day month, make the text unreadable
  // here instead of making EncodeDate throw.
  if (!IsValidDate(values[2], values[1], values[0])) return false;
  date = EncodeDate(values[2], values[1], values[0]);
  return true;
}

std::string DateToStr(TDateTime value) { return FormatDateTime(ShortDateFormat, value); }

std::string DateTimeToStr(TDateTime value) {
  return FormatDateTime(ShortDateFormat, value) + " " + FormatDateTime(LongTimeFormat, value);
}

}  // namespace qelm
