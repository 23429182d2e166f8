/*
 * Tests the item identifier scheme: new identifiers of each kind decode back to that kind and stay
 * positive, and 32-bit kinds stay below 2^31. Fixed cases pin the decoder's rules, the "no item"
 * and "no parent" values are checked, and reseeding with the same seed must repeat the sequence.
 */
#include "items/itemtypes.h"

#include <gtest/gtest.h>

#include "base/random.h"

namespace qelm {
namespace {

TEST(ItemIDTest, EveryKindComesBackFromItsIdentifier) {
  // A fixed seed makes any failing identifier reproducible.
  SeedIDs(12345);
  for (int k = 0; k < kItemTypeCount; ++k) {
    auto kind = static_cast<TItemType>(k);
    for (int i = 0; i < 200; ++i) {
      int64_t id = NewItemID(kind);
      ASSERT_EQ(ItemTypeOfID(id), kind) << "kind " << k << " id " << id;
      ASSERT_GT(id, 0);
      // Kinds with IdWidth 32 must fit a signed 32-bit column.
      if (KindInfo(kind).IdWidth == 32) {
        ASSERT_LT(id, int64_t(1) << 31) << "fits an INTEGER column";
      }
    }
  }
}

struct TIdCase {
  int64_t ID;
  TItemType Kind;
};

class ItemTypeOfIDTest : public ::testing::TestWithParam<TIdCase> {};

TEST_P(ItemTypeOfIDTest, Decodes) { EXPECT_EQ(ItemTypeOfID(GetParam().ID), GetParam().Kind); }

// Zero, -1 and a top byte of 18 or 0x7F all decode to itContact; kinds are read from bits 56 and
// up, or from bits 24..31 for the 32-bit kinds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemTypeOfIDTest,
    ::testing::Values(TIdCase{0, itContact}, TIdCase{-1, itContact},
                      TIdCase{(int64_t(17) << 24) | 5, itCalendar}, TIdCase{(int64_t(12) << 24) | 0xFFFFFF, itNoteTree},
                      TIdCase{(int64_t(3) << 56) | 77, itTask}, TIdCase{(int64_t(18) << 56) | 1, itContact},
                      TIdCase{(int64_t(0x7F) << 56), itContact},
                      // Bits 24..31 hold a 32-bit kind but high bits are set:
                      // the top byte decides.
                      TIdCase{(int64_t(4) << 56) | (int64_t(17) << 24), itToDo},
                      // A 24-bit value whose kind byte is not a 32-bit kind.
                      TIdCase{(int64_t(3) << 24) | 9, itContact}));

TEST(ItemIDTest, NoneValues) {
  EXPECT_TRUE(IsNoItemID(0));
  EXPECT_TRUE(IsNoItemID(-1));
  // The "no parent" range covers -999 but not -1000 or any positive value.
  EXPECT_TRUE(IsNoParentID(-999));
  EXPECT_FALSE(IsNoParentID(-1000));
  EXPECT_FALSE(IsNoParentID(1));
}

TEST(ItemIDTest, SameSeedSameIdentifiers) {
  SeedIDs(7);
  int64_t a = NewItemID(itTask);
  SeedIDs(7);
  EXPECT_EQ(NewItemID(itTask), a);
}

}  // namespace
}  // namespace qelm
