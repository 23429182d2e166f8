#pragma once
// The values of user-defined fields as items hold and store them: contacts
// and contact groups, to-dos and password entries.
//
// In memory an item keeps two value lists by field position (the enabled
// part of its list's field definitions, fields.h): the tagged (mini-HTML)
// value and its plain text. The lists only reach as far as the last value
// set; a position beyond them is empty.
//
// Stored, the values are one byte string of records, one per field with a
// value, in field order:
//   8 hex digits   the field id (upper case written, either case read)
//   4 hex digits   the byte length N of the value
//   N bytes        the value in UTF-8 (cut at a character boundary to fit)
// split over a VARCHAR column (FieldsData: the first SplitBytes bytes) and a
// text blob (FieldsData2: the rest). Both columns are read as bytes and
// joined before decoding, so a character cut by the split survives.
//
// The kinds differ in the split and in what stored type 1 means: a date for
// contacts and to-dos (stored as its day number, shown in the short date
// format, or day and month only for the year 1900, "no year"), a masked value
// for password entries (stored as its plain text, compared exactly).
//
// Nothing read is lost: records of fields the list does not show (unknown
// or disabled) and bytes that do not parse are kept as read and written
// back after the shown values, and data whose shown values did not change is
// written back byte for byte.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "items/fields.h"

namespace qelm {

class TSQL;

struct TFieldsFormat {
  // Bytes that go to the VARCHAR column; the rest goes to the blob.
  size_t SplitBytes;
  // Stored type 1 is a date (else it is a masked value).
  bool TypeOneIsDate;
  // A field whose records are never written (0: none).
  int32_t NeverStored;
};
inline constexpr TFieldsFormat kContactFieldsFormat{3000, true, 0};
inline constexpr TFieldsFormat kToDoFieldsFormat{1000, true, 0};
inline constexpr TFieldsFormat kPassEntryFieldsFormat{2000, false, 804};

// The longest value a record can carry.
inline constexpr size_t kMaxFieldValueBytes = 0xFFFF;

// What an item's field data holds besides its shown values.
struct TFieldsKept {
  struct TRecord {
    int32_t idField;
    std::string Raw;  // the whole record, header included
  };
  // Records of fields not shown, as read; a rest that does not parse.
  std::vector<TRecord> Records;
  std::string Rest;
  // The data as read, while the shown values are unchanged and encoding them
  // would not give the same bytes (lower-case digits, another order); empty
  // otherwise. Every change of a value must clear it.
  std::string Original;
  void ValuesChanged() { Original.clear(); }
  void Clear() {
    Records.clear();
    Rest.clear();
    Original.clear();
  }
};

// Fills the value lists from stored data (both lists are cleared first).
void DecodeFieldValues(std::string_view data, const TBaseFieldList& fields, const TFieldsFormat& format,
                       std::vector<std::string>& plain, std::vector<std::string>& tagged, TFieldsKept& kept);
// The data to store for the value lists and what was kept. collapse, when
// given, turns the item addresses in a tagged value into link identifiers
// (dates and masked values hold none).
std::string EncodeFieldValues(const TBaseFieldList& fields, const TFieldsFormat& format,
                              const std::vector<std::string>& plain, const std::vector<std::string>& tagged,
                              const TFieldsKept& kept,
                              const std::function<std::string(const std::string&)>& collapse = nullptr);

// The two columns joined, as bytes.
std::string ReadFieldsData(TSQL& sql, int headColumn, int tailColumn);
// Binds data split at the format's byte count (the tail as a blob).
void BindFieldsData(TSQL& sql, int headParam, int tailParam, std::string_view data, const TFieldsFormat& format);

// --- value rules shared by the kinds (field is the definition at the value's
// position)

// What a stored plain value reads as: a yes/no field its caption ("1" the
// first, anything else the second), a check box "Yes" when set, a choice
// not among the field's values empty, a check list only its entries that are
// among the values, joined by ", ".
std::string FieldValueText(const TBaseField& field, TFieldType type, const std::string& stored);
// A plain value as it is stored: a date as FieldDateText shows it (empty
// when the text reads as no date), a yes/no value "1" (its first caption) or "0", a check list only
// its entries among the values, joined by ","; characters below 32 become
// blanks unless keepControls.
std::string NormalizeFieldValue(const TBaseField& field, TFieldType type, const std::string& value,
                                bool keepControls);
// The captions of a yes/no field (its values, else the program's Yes/No).
std::string YesNoCaption(const TBaseField& field, int line);

// A date field's text: the short date, or day and month for the year 1900.
std::string FieldDateText(TDateTime date);
// Reads a date field's text: a date in the short date format when the text
// is longer than five characters, else (or when that fails) its first two
// numbers as day and month (in the format's order) in the year 1900.
bool ReadFieldDate(std::string_view text, TDateTime& date);

// The values every field-valued kind answers by id without a field: the
// kind's base id (90 for contacts, 890 for password entries) plus 0 (names of
// the groups holding the item), 2 (attachment names), 3 (created), 4 (last
// change), 5 (tags).
enum class TPseudoField { None, GroupNames, AttachmentNames, Created, LastChanged, Tags };
TPseudoField PseudoField(int32_t idField, int32_t base);
// The position of the field to set a value for by id: the shown field; a
// field defined but not shown is shown first when the value is not empty
// and the item may change (needs the right to edit fields). -1 when none.
int FieldIndexToSet(TBaseFieldList& fields, int32_t idField, const std::string& value, bool readOnly);

// Tagged text without its tags; the text itself when it holds none.
std::string PlainOfTagged(const std::string& tagged);

}  // namespace qelm
