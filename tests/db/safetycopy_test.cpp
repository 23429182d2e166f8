// The copy of a database file made before its upgrade.
#include "db/safetycopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "env/front.h"
#include "env/status.h"
#include "support/testfront.h"
#include "base/errors.h"
#include "support/testenv.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;
using test::TTempDir;

TEST(SafetyCopyTest, NameReplacesTheExtension) {
  // The time carries 59 seconds, yet every expected name ends its stamp at hours and minutes, so
  // 05:06:59 on the 4th of March 2026 becomes 20260304_0506.
  const TDateTime t = EncodeDateTime(2026, 3, 4, 5, 6, 59);
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/data/work.qelm", "/data/work.backup_convert_20260304_0506.qelm.bak"},
      {"/data/work", "/data/work.backup_convert_20260304_0506.qelm.bak"},
      {"/data.d/my.work.qelm", "/data.d/my.work.backup_convert_20260304_0506.qelm.bak"},
      {"work.QELM", "work.backup_convert_20260304_0506.qelm.bak"},
  };
  // Only the last extension is replaced, whatever its case ("work.QELM"), and a name without one
  // simply gains the suffix; a dot in a folder name ("data.d") or earlier in the stem ("my.work")
  // stays.
  for (const auto& c : cases) EXPECT_EQ(SafetyCopyName(c.in, t), c.out) << c.in;
}

class SafetyCopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSource = FDir.File("work.qelm");
    std::ofstream out(FSource, std::ios::binary);
    // 2500 KiB is 2,560,000 bytes, which makes ceil(2560000 / 1048576) = 3 pieces of one megabyte,
    // the count checked below; the varying bytes let a misplaced piece show in the comparison.
    for (int i = 0; i < 2500 * 1024; ++i) out.put(static_cast<char>(i * 7));
  }
  void TearDown() override {
    while (StatusOf(std::this_thread::get_id())) StatusHide();
  }
  std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TTempDir FDir;
  std::string FSource;
  TTestFront FFront;
  TScopedFront FInstall{FFront};
};

TEST_F(SafetyCopyFileTest, CopiesWithProgressInMegabytes) {
  // The copy reports its pieces into this thread's open status, whose Max and Pos are read back
  // afterwards.
  StatusShow("", 1, true);
  StatusText("Copying");
  const std::string target = FDir.File("copy.bak");
  ASSERT_TRUE(CopyFileWithProgress(FSource, target));
  EXPECT_EQ(Read(target), Read(FSource));
  // The front's bar runs to 100 whatever the piece count, while the status itself counts pieces.
  EXPECT_EQ(FFront.BarMaximum, 100);
  EXPECT_EQ(StatusOf(std::this_thread::get_id())->Max, 3);  // 2.5 MB in pieces of one
  EXPECT_EQ(StatusOf(std::this_thread::get_id())->Pos, 3);
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(SafetyCopyFileTest, CancelLeavesNoCopy) {
  StatusShow("", 1, true);
  StatusText("Copying");
  // Cancel is pressed once the bar has moved, that is, after at least one piece has been written.
  FFront.PressCancelWhen([](const TTestFront& f) { return f.BarPosition > 0; });
  const std::string target = FDir.File("copy.bak");
  // Cancel makes the copy return false rather than throw, and neither the target nor a ".part"
  // file may remain.
  EXPECT_FALSE(CopyFileWithProgress(FSource, target));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(SafetyCopyFileTest, ErrorsLeaveNoCopy) {
  EXPECT_THROW(CopyFileWithProgress(FDir.File("missing.qelm"), FDir.File("a.bak")), EQELMError);
  EXPECT_FALSE(fs::exists(FDir.File("a.bak")));
  // A target in a missing folder also throws, and afterwards the folder holds only the source
  // file.
  EXPECT_THROW(CopyFileWithProgress(FSource, FDir.File("no/such/folder/a.bak")), EQELMError);
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qelm
