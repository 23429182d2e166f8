#pragma once
// A fresh local database opened as its first user (SYSDBA, full rights)
// for the item-model tests, with English texts and a test front.
#include <gtest/gtest.h>

#include <string>

#include "base/dateformat.h"
#include "env/langstr.h"
#include "support/testfront.h"
#include "db/database.h"
#include "db/rights.h"
#include "support/freshdb.h"
#include "support/testenv.h"

namespace qelm::test {

// Sets the date formats for one scope and puts the old ones back.
class TScopedDateFormats {
 public:
  TScopedDateFormats(const std::string& shortFormat, const std::string& dayMonth)
      : FShort(ShortDateFormat), FDayMonth(DayMonthFormat) {
    ShortDateFormat = shortFormat;
    DayMonthFormat = dayMonth;
  }
  ~TScopedDateFormats() {
    ShortDateFormat = FShort;
    DayMonthFormat = FDayMonth;
  }
  TScopedDateFormats(const TScopedDateFormats&) = delete;
  TScopedDateFormats& operator=(const TScopedDateFormats&) = delete;

 private:
  std::string FShort, FDayMonth;
};

class TItemsDBTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadLanguagesFrom((SourceDir() / "languages").string())); }

  void SetUp() override {
    FPath = FDir.File("items.qelm");
    MakeFreshDatabase(FPath);
    ASSERT_TRUE(FDB.Open(FPath, "SYSDBA", "x", ""));
  }
  void TearDown() override { FDB.Close(); }

  // A value of the first row of a statement, as text ("" without a row).
  std::string Value(const std::string& sql) {
    TSQL& q = FDB.ExecReadSQL(sql);
    std::string v = q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return v;
  }
  int64_t Count(const std::string& from) { return FDB.ReadFieldAsInt64("select count(*) from " + from); }

  TTempDir FDir;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
  TDatabase FDB;
  std::string FPath;
};

}  // namespace qelm::test
