// The stored form of user-defined field values: rows written by hand in the
// stored format decode and write back byte for byte, values of fields the
// list does not show survive a change of the others, the three kinds differ
// where they must, and dates read back whatever the date format.
#include "items/fieldsdata.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/dateformat.h"
#include "items/contactfields.h"
#include "items/itemsfixture.h"

namespace qelm {
namespace {

std::string Record(const char* id, const std::string& value, bool lower = false) {
  char length[8];
  std::snprintf(length, sizeof length, lower ? "%04x" : "%04X", static_cast<unsigned>(value.size()));
  return std::string(id) + length + value;
}

class FieldsDataTest : public test::TItemsDBTest {};

TEST_F(FieldsDataTest, HandWrittenRowsWriteBackByteForByte) {
  test::TScopedDateFormats formats("dd.mm.yyyy", "dd.mm");
  TContactFieldList fields(FDB, false);
  int first = fields.IndexOfField(kFirstNameField, true);
  int birthday = fields.IndexOfField(kBirthdayField, true);
  ASSERT_GE(first, 0);
  ASSERT_GE(birthday, 0);
  ASSERT_LT(fields.IndexOfField(11, true), 0) << "field 11 is disabled in a new database";
  // Lower-case digits, a record of a disabled field, one of a field nobody
  // knows, the birthday as a day number, and the fields out of their order.
  std::string data = Record("0000000f", "45000", true) + Record("00000001", "Anna <b>B</b>") +
                     Record("0000000B", "kept@example.org") + Record("00BC614E", "unknown \xC3\xA9");
  std::vector<std::string> plain, tagged;
  TFieldsKept kept;
  DecodeFieldValues(data, fields, kContactFieldsFormat, plain, tagged, kept);
  EXPECT_EQ(tagged[first], "Anna <b>B</b>");
  EXPECT_EQ(plain[first], "Anna B");
  EXPECT_EQ(plain[birthday], "15.03.2023");
  ASSERT_EQ(kept.Records.size(), 2u);
  EXPECT_EQ(EncodeFieldValues(fields, kContactFieldsFormat, plain, tagged, kept), data);

  // A changed value: the shown values in order and upper case, then what the
  // list does not show, as it was read.
  tagged[first] = "Anna";
  plain[first] = "Anna";
  kept.ValuesChanged();
  std::string rewritten = EncodeFieldValues(fields, kContactFieldsFormat, plain, tagged, kept);
  std::string shown = first < birthday ? Record("00000001", "Anna") + Record("0000000F", "45000")
                                       : Record("0000000F", "45000") + Record("00000001", "Anna");
  EXPECT_EQ(rewritten, shown + Record("0000000B", "kept@example.org") + Record("00BC614E", "unknown \xC3\xA9"));

  // Data in the written form needs no copy to come back the same.
  DecodeFieldValues(rewritten, fields, kContactFieldsFormat, plain, tagged, kept);
  EXPECT_TRUE(kept.Original.empty());
  EXPECT_EQ(EncodeFieldValues(fields, kContactFieldsFormat, plain, tagged, kept), rewritten);
}

TEST_F(FieldsDataTest, WhatDoesNotParseIsKept) {
  TContactFieldList fields(FDB, false);
  int first = fields.IndexOfField(kFirstNameField, true);
  std::vector<std::string> plain, tagged;
  TFieldsKept kept;
  // A length beyond the end, then garbage.
  std::string data = Record("00000001", "Anna") + "00000002FFFFxyz";
  DecodeFieldValues(data, fields, kContactFieldsFormat, plain, tagged, kept);
  EXPECT_EQ(tagged[first], "Anna");
  EXPECT_EQ(kept.Rest, "00000002FFFFxyz");
  tagged[first] = plain[first] = "Bert";
  kept.ValuesChanged();
  EXPECT_EQ(EncodeFieldValues(fields, kContactFieldsFormat, plain, tagged, kept),
            Record("00000001", "Bert") + "00000002FFFFxyz");
}

TEST_F(FieldsDataTest, KindsDifferInTypeOneAndTheRepetition) {
  TPassEntryFieldList fields(FDB);
  int title = fields.IndexOfField(kPassTitleField, true);
  int password = fields.IndexOfField(kPassPasswordField, true);
  ASSERT_GE(password, 0);
  // A masked value is its plain text: "<b>" stays, nothing is a date.
  std::string data = Record("00000321", "Bank") + Record("00000323", " <b>45000 ") + Record("00000324", "stale");
  std::vector<std::string> plain, tagged;
  TFieldsKept kept;
  DecodeFieldValues(data, fields, kPassEntryFieldsFormat, plain, tagged, kept);
  EXPECT_EQ(plain[title], "Bank");
  EXPECT_EQ(plain[password], " <b>45000 ");
  EXPECT_EQ(tagged[password], " &lt;b&gt;45000 ");
  EXPECT_TRUE(kept.Original.empty()) << "a row holding the repetition is written anew";
  EXPECT_EQ(EncodeFieldValues(fields, kPassEntryFieldsFormat, plain, tagged, kept),
            Record("00000321", "Bank") + Record("00000323", " <b>45000 "));
}

TEST_F(FieldsDataTest, LongValuesAreCutAtACharacterBoundary) {
  TContactFieldList fields(FDB, false);
  int notes = fields.IndexOfField(kContactNotesField, true);
  std::vector<std::string> plain(notes + 1), tagged(notes + 1);
  // 65535 bytes do not hold 32768 two-byte characters: 32767 of them fit.
  for (int i = 0; i < 32768; ++i) tagged[notes] += "\xC3\xA9";
  plain[notes] = tagged[notes];
  TFieldsKept kept;
  std::string data = EncodeFieldValues(fields, kContactFieldsFormat, plain, tagged, kept);
  EXPECT_EQ(data.substr(8, 4), "FFFE");
  EXPECT_EQ(data.size(), 12u + 65534);
  DecodeFieldValues(data, fields, kContactFieldsFormat, plain, tagged, kept);
  EXPECT_EQ(tagged[notes].size(), 65534u);
}

TEST(FieldDates, EveryShownDateReadsBack) {
  struct TCase {
    const char* Short;
    const char* DayMonth;
  } cases[] = {{"mm/dd/yyyy", "mm/dd"}, {"dd.mm.yyyy", "dd.mm"}, {"yyyy-mm-dd", "mm-dd"}, {"d/m/yyyy", "d/m"},
               {"dd\" de \"mm\" de \"yyyy", "dd\" de \"mm\" de \""}};
  TDateTime days[] = {EncodeDate(1900, 3, 15), EncodeDate(1900, 12, 1), EncodeDate(1901, 1, 2),
                      EncodeDate(1985, 7, 31), EncodeDate(2024, 2, 29), EncodeDate(2096, 12, 31)};
  for (const TCase& c : cases) {
    test::TScopedDateFormats formats(c.Short, c.DayMonth);
    for (TDateTime day : days) {
      std::string text = FieldDateText(day);
      TDateTime back = 0;
      EXPECT_TRUE(ReadFieldDate(text, back)) << c.Short << ": " << text;
      EXPECT_EQ(back, day) << c.Short << ": " << text;
    }
  }
  test::TScopedDateFormats formats("dd.mm.yyyy", "dd.mm");
  TDateTime date = 0;
  EXPECT_TRUE(ReadFieldDate("3.5.", date));
  EXPECT_EQ(date, EncodeDate(1900, 5, 3)) << "day and month without a year";
  EXPECT_FALSE(ReadFieldDate("soon", date));
  EXPECT_FALSE(ReadFieldDate("31.02.2024", date));
  EXPECT_FALSE(ReadFieldDate("29.02.", date)) << "1900 had no 29 February";
}

}  // namespace
}  // namespace qelm
