/*
 * Encodes and decodes the byte string of field records that an item stores, and applies the value
 * rules shared by the field-valued kinds. DecodeFieldValues parses the records into plain and
 * tagged lists by enabled field position. It puts unknown records and an unparsable rest into
 * TFieldsKept, together with the original bytes when encoding again would not give them back.
 * EncodeFieldValues reverses this, and it returns the original bytes for as long as they are kept.
 * ReadFieldsData and BindFieldsData join and split the two stored columns around those calls, and
 * FieldDateText and ReadFieldDate form the date text round trip that decoding, encoding and
 * NormalizeFieldValue rely on.
 */
#include "items/fieldsdata.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/dateformat.h"
#include "base/textutil.h"
#include "db/sql.h"
#include "env/langstr.h"
#include "items/texttags.h"

namespace qelm {
namespace {

// Eight hex digits of id plus four of length: id 42 with a 3-byte value gives the header
// 0000002A0003.
constexpr size_t kHeaderBytes = 12;

// Hexadecimal digits of either case; upper is cleared when a lower-case
// letter is among them (the written form is upper case).
bool ParseHex(std::string_view digits, uint32_t& value, bool& upper) {
  value = 0;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
      upper = false;
    } else
      return false;
    // At most eight digits are passed, so the value fits in 32 bits; "00ff" gives 255 and clears
    // upper.
    value = value * 16 + static_cast<uint32_t>(v);
  }
  return true;
}

void AppendRecord(std::string& out, int32_t idField, std::string_view whole) {
  // The value is cut to at most 0xFFFF bytes so its length fits the four hex digits, and the
  // header records the cut length.
  std::string value = CutUtf8(whole, kMaxFieldValueBytes);
  char header[kHeaderBytes + 1];
  // The id is written as its unsigned bit pattern, so a negative id also gives eight digits.
  std::snprintf(header, sizeof header, "%08X%04X", static_cast<uint32_t>(idField), static_cast<unsigned>(value.size()));
  out.append(header, kHeaderBytes);
  out.append(value);
}

// Uses the stored definition type rather than GetFieldType, so the record format does not change
// with what a kind derives from the id.
bool IsTypeOne(const TBaseField& f) { return f.StoredType() == ftDate; }

std::vector<std::string> SplitTrimmed(const std::string& text) {
  std::vector<std::string> out;
  // Blank parts are dropped: " a, ,b " gives the entries a and b.
  for (const std::string& part : SplitText(text, ',')) {
    std::string t = Trim(part);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

bool IsValue(const TBaseField& field, const std::string& text) {
  for (const std::string& v : field.Values())
    if (v == text) return true;
  return false;
}

}  // namespace

// With base 90, id 93 answers Created and id 91 answers None, since offset 1 is not a pseudo
// field.
TPseudoField PseudoField(int32_t idField, int32_t base) {
  switch (idField - base) {
    case 0:
      return TPseudoField::GroupNames;
    case 2:
      return TPseudoField::AttachmentNames;
    case 3:
      return TPseudoField::Created;
    case 4:
      return TPseudoField::LastChanged;
    case 5:
      return TPseudoField::Tags;
    default:
      return TPseudoField::None;
  }
}

int FieldIndexToSet(TBaseFieldList& fields, int32_t idField, const std::string& value, bool readOnly) {
  int index = fields.IndexOfField(idField, true);
  // An enabled field answers directly; a defined but disabled one is enabled through AddField only
  // for a non-empty value on a writable item, and AddField answers -1 without the edit right.
  if (index < 0 && !value.empty() && !readOnly && fields.FindField(idField))
    index = fields.AddField(std::string(), idField);
  return index;
}

std::string PlainOfTagged(const std::string& tagged) {
  // Skips StripTags when no tag or entity can be present.
  if (tagged.find_first_of("<&") == std::string::npos) return tagged;
  return StripTags(tagged);
}

void DecodeFieldValues(std::string_view data, const TBaseFieldList& fields, const TFieldsFormat& format,
                       std::vector<std::string>& plain, std::vector<std::string>& tagged, TFieldsKept& kept) {
  plain.clear();
  tagged.clear();
  kept.Clear();
  // Whether encoding the values read gives these bytes again; and whether
  // a record was dropped that must never be written back.
  bool canonical = true, dropped = false, keptSeen = false;
  // First the records and the positions of their fields, so that the value
  // lists are sized once (many items are held at once: no room beyond the
  // last value, and no regrowing per record).
  struct TRecord {
    int32_t idField;
    int position;
    std::string_view raw;
  };
  // Reused per thread so that each call does not allocate; the raw views point into data and are
  // used only before this call returns.
  thread_local std::vector<TRecord> records;
  records.clear();
  int lastUsed = -1;
  size_t i = 0;
  while (i < data.size()) {
    uint32_t id = 0, length = 0;
    bool upper = true;
    // Parsing stops at the first header that is short, is not hex or announces more bytes than
    // remain; whatever follows is kept as Rest below.
    if (data.size() - i < kHeaderBytes || !ParseHex(data.substr(i, 8), id, upper) ||
        !ParseHex(data.substr(i + 8, 4), length, upper) || data.size() - i - kHeaderBytes < length)
      break;
    std::string_view raw = data.substr(i, kHeaderBytes + length);
    i += raw.size();
    if (!upper) canonical = false;
    auto idField = static_cast<int32_t>(id);
    // A never-stored record gets -1 like an unshown field, so it does not widen the lists, but it
    // is dropped below rather than kept.
    int position = format.NeverStored != 0 && idField == format.NeverStored ? -1 : fields.IndexOfField(idField, true);
    records.push_back({idField, position, raw});
    lastUsed = std::max(lastUsed, position);
  }
  // Sized to the highest shown position read: records at positions 1 and 4 give five entries, with
  // 0, 2 and 3 empty.
  tagged.resize(lastUsed + 1);
  plain.resize(lastUsed + 1);
  int lastPosition = -1;
  for (const TRecord& record : records) {
    auto [idField, position, raw] = record;
    std::string_view value = raw.substr(kHeaderBytes);
    if (format.NeverStored != 0 && idField == format.NeverStored) {
      dropped = true;
      continue;
    }
    if (position < 0) {
      kept.Records.push_back({idField, std::string(raw)});
      keptSeen = true;
      continue;
    }
    // The encoder writes shown fields in position order, skips empty values and appends kept
    // records after them, so any other layout would not re-encode to the same bytes.
    if (keptSeen || position <= lastPosition || value.empty()) canonical = false;
    lastPosition = std::max(lastPosition, position);
    const TBaseField& field = fields[position];
    if (IsTypeOne(field) && format.TypeOneIsDate) {
      int64_t day = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), day);
      bool number = ec == std::errc() && end == value.data() + value.size();
      if (!number) {
        // Not a day number: shown as the text it is, and written back so.
        tagged[position] = std::string(value);
        plain[position] = tagged[position];
        canonical = false;
        continue;
      }
      // Day 0 is read as no value and dropped, while any other day outside the accepted range is
      // kept as its raw record; both cases mark the data as not canonical.
      if (day == 0 || day < -693593 || day > 2958465) {
        canonical = false;
        if (day != 0) kept.Records.push_back({idField, std::string(raw)});
        continue;
      }
      std::string text = FieldDateText(static_cast<TDateTime>(day));
      TDateTime back = 0;
      // A leading zero or sign, or a text that does not read back to the same day, would re-encode
      // differently: "+5" or "05" is written back as "5".
      if (value[0] == '0' || value[0] == '-' || value[0] == '+' || !ReadFieldDate(text, back) ||
          static_cast<int64_t>(std::floor(back)) != day)
        canonical = false;
      tagged[position] = text;
      plain[position] = std::move(text);
    } else if (IsTypeOne(field)) {
      // A masked value is its plain text; the tagged form only shows it.
      plain[position] = std::string(value);
      tagged[position] = PlainToTagged(value);
    } else {
      tagged[position] = std::string(value);
      plain[position] = PlainOfTagged(tagged[position]);
    }
  }
  // i stops short of the end only when a header failed to parse.
  if (i < data.size()) {
    kept.Rest = std::string(data.substr(i));
    canonical = false;
  }
  // When a never-stored record was dropped, the original bytes are not kept, so the next store
  // writes the data without that record.
  if (!canonical && !dropped) kept.Original = std::string(data);
}

std::string EncodeFieldValues(const TBaseFieldList& fields, const TFieldsFormat& format,
                              const std::vector<std::string>& plain, const std::vector<std::string>& tagged,
                              const TFieldsKept& kept,
                              const std::function<std::string(const std::string&)>& collapse) {
  // Unchanged values whose data was not canonical are written back exactly as read.
  if (!kept.Original.empty()) return kept.Original;
  std::string out;
  // Positions beyond the enabled fields or beyond the end of the list are not written.
  int count = std::min(fields.EnabledCount(), static_cast<int>(tagged.size()));
  std::vector<int32_t> written;
  for (int position = 0; position < count; ++position) {
    const std::string& value = tagged[position];
    const TBaseField& field = fields[position];
    if (value.empty() || (format.NeverStored != 0 && field.idField() == format.NeverStored)) continue;
    written.push_back(field.idField());
    if (IsTypeOne(field) && format.TypeOneIsDate) {
      TDateTime date = 0;
      // A text that is no date (as read from a damaged row) stays as it is.
      if (ReadFieldDate(value, date))
        AppendRecord(out, field.idField(), std::to_string(static_cast<int64_t>(std::floor(date))));
      else
        AppendRecord(out, field.idField(), value);
    } else if (IsTypeOne(field)) {
      // A masked value is written as its plain text when the plain list reaches that position,
      // else as the tagged text.
      AppendRecord(out, field.idField(), position < static_cast<int>(plain.size()) ? plain[position] : value);
    } else {
      AppendRecord(out, field.idField(), collapse ? collapse(value) : value);
    }
  }
  // Kept records follow the shown ones, and the unparsed rest comes last, so the next decode finds
  // them as they were read.
  for (const TFieldsKept::TRecord& r : kept.Records) {
    // A field shown since the load carries its own value now.
    if (std::find(written.begin(), written.end(), r.idField) != written.end()) continue;
    out += r.Raw;
  }
  out += kept.Rest;
  return out;
}

std::string ReadFieldsData(TSQL& sql, int headColumn, int tailColumn) {
  std::string data = sql.Fields(headColumn).AsBytes();
  // A null tail adds nothing, so short data needs only the head column.
  if (!sql.Fields(tailColumn).IsNull()) data += sql.Fields(tailColumn).AsBlob();
  return data;
}

void BindFieldsData(TSQL& sql, int headParam, int tailParam, std::string_view data, const TFieldsFormat& format) {
  // With SplitBytes 1000, 1500 bytes bind 1000 to the head and 500 to the blob; 800 bytes bind all
  // to the head and an empty blob.
  size_t split = std::min(data.size(), format.SplitBytes);
  sql.Params(headParam).SetBytes(data.substr(0, split));
  sql.Params(tailParam).SetBlob(data.substr(split));
}

// ---------------------------------------------------------------------------

std::string YesNoCaption(const TBaseField& field, int line) {
  const auto& values = field.Values();
  if (static_cast<int>(values.size()) > line) return values[line];
  // Without a caption of its own for that line, the line-th part of the program's caption text is
  // used.
  return LangTextPart(27, line);
}

std::string FieldValueText(const TBaseField& field, TFieldType type, const std::string& stored) {
  switch (type) {
    case ftYesNo:
      // Only "1" reads as the first caption; "0", an empty value and any other text read as the
      // second.
      return YesNoCaption(field, stored == "1" ? 0 : 1);
    case ftCheckBox:
      // Any non-empty stored value reads as set.
      return stored.empty() ? std::string() : LangTextPart(27, 0);
    case ftComboBox:
      return IsValue(field, stored) ? stored : std::string();
    case ftCheckList: {
      std::string out;
      for (const std::string& part : SplitTrimmed(stored)) {
        // Entries not among the field's values are left out: "a,x,b" with values a and b reads as
        // "a, b".
        if (!IsValue(field, part)) continue;
        if (!out.empty()) out += ", ";
        out += part;
      }
      return out;
    }
    default:
      return stored;
  }
}

std::string NormalizeFieldValue(const TBaseField& field, TFieldType type, const std::string& value,
                                bool keepControls) {
  std::string v = value;
  TDateTime date = 0;
  // A date is kept as the text it reads back as after a store.
  if (type == ftDate && !v.empty()) v = ReadFieldDate(v, date) ? FieldDateText(date) : std::string();
  // A value equal to the first caption becomes "1" and any other non-empty text becomes "0"; an
  // empty value stays empty.
  if (type == ftYesNo && !v.empty()) v.assign(1, v == YesNoCaption(field, 0) ? '1' : '0');
  if (type == ftCheckList) {
    std::string out;
    for (const std::string& part : SplitTrimmed(v)) {
      if (!IsValue(field, part)) continue;
      if (!out.empty()) out += ',';
      out += part;
    }
    v = out;
  }
  // Control characters such as tabs and line breaks become blanks.
  if (!keepControls)
    for (char& c : v)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
  return v;
}

std::string FieldDateText(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // The year 1900 marks a date entered without a year, so only day and month are shown.
  return y == 1900 ? FormatDateTime(DayMonthFormat, date) : DateToStr(date);
}

bool ReadFieldDate(std::string_view text, TDateTime& date) {
  std::string t = Trim(text);
  // A date with its year; the day and month of a date shown without one
  // read back as the year 1900 whatever the length of the text.
  std::vector<int> numbers;
  // Collects up to three runs of digits; a run longer than four digits becomes -1, which matches
  // no valid day or month.
  for (size_t i = 0; i < t.size() && numbers.size() < 3;) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    numbers.push_back(i - start > 4 ? -1 : std::stoi(t.substr(start, i - start)));
  }
  // A full date is tried only for a text of more than five characters with three numbers, so
  // "5.3." never parses as a full date.
  if (t.size() > 5 && numbers.size() >= 3 && TryStrToDate(t, date)) return true;
  if (numbers.size() < 2) return false;
  // Day and month in the order of the short date format.
  size_t dayAt = ShortDateFormat.find_first_of("dD"), monthAt = ShortDateFormat.find_first_of("mM");
  // With the short format "M/d/yyyy" the month comes first, so "12/3" reads as 3 December 1900.
  bool dayFirst = dayAt != std::string::npos && (monthAt == std::string::npos || dayAt < monthAt);
  int day = dayFirst ? numbers[0] : numbers[1], month = dayFirst ? numbers[1] : numbers[0];
  // An invalid pair, such as month 13, fails here instead of being encoded.
  if (!IsValidDate(1900, month, day)) return false;
  date = EncodeDate(1900, month, day);
  return true;
}

}  // namespace qelm
