/*
 * Tests FormatText, which fills a pattern's placeholders from a list of values of mixed types.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

TEST(FormatTextTest, FillsPlaceholders) {
  EXPECT_EQ(FormatText("%d duplicate items were deleted.", {12}), "12 duplicate items were deleted.");
  EXPECT_EQ(FormatText("%d connections, at most %d", {101, 100}), "101 connections, at most 100");
  // 193 / 16 gives 12 and 193 % 16 gives 1, so the version reads 12.1.
  EXPECT_EQ(FormatText("Version %s: %s has %d.%d", {"12.0", "/a b.qelm", 193 / 16, 193 % 16}),
            "Version 12.0: /a b.qelm has 12.1");
  EXPECT_EQ(FormatText("%1:s before %0:s", {"a", "b"}), "b before a");
  EXPECT_EQ(FormatText("100%% [%5d] [%-4s] [%.3d]", {42, "ab", 7}), "100% [   42] [ab  ] [007]");
  EXPECT_EQ(FormatText("%x %u %n", {255, 3u, 1234567}), "FF 3 1,234,567");
  // The placeholder's letter need not match the value's type: an integer prints under %s and a
  // string under %d.
  EXPECT_EQ(FormatText("%s and %d", {7, "x"}), "7 and x");
  EXPECT_EQ(FormatText("%.2f", {2.5}), "2.50");
  EXPECT_EQ(FormatText("%d", {size_t{5}}), "5");
}

// A placeholder with no value left prints nothing, an unknown letter stays as written, and an
// index past the list gives nothing.
TEST(FormatTextTest, APatternFromOutsideCannotReadMoreThanIsGiven) {
  EXPECT_EQ(FormatText("%s%s%n%d%x%p%q", {}), "%p%q");
  EXPECT_EQ(FormatText("a %d b %s", {1}), "a 1 b ");
  EXPECT_EQ(FormatText("%99:s|%", {"x"}), "|%");
  // A huge width is cut short: the padded result holds 1000 characters.
  EXPECT_EQ(FormatText("%999999999999999d", {1}).size(), 1000u);
}

}  // namespace
}  // namespace qelm
