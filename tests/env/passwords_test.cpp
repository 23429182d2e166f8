/*
 * Checks the in-memory store of remembered passwords, which is keyed by item number.
 * RememberPassword stores a password with a duration index and a time. TakeRememberedPassword
 * returns it only while that duration has not run out, FindRememberedPassword exposes the record,
 * and ForgetRememberedPasswords clears the store, which TearDown does after each test.
 */
#include "env/passwords.h"

#include <gtest/gtest.h>

namespace qelm {
namespace {

// TDateTime counts in days, so a minute is 1/1440 of one.
constexpr double kMinute = 1.0 / (24 * 60);

class RememberedPasswordsTest : public ::testing::Test {
 protected:
  void TearDown() override { ForgetRememberedPasswords(); }
};

TEST_F(RememberedPasswordsTest, EachDurationKeepsThePasswordThatLong) {
  const TDateTime now = EncodeDateTime(2024, 3, 10, 12, 0);
  const struct {
    int Index;
    double Minutes;
  } durations[] = {{0, 10}, {1, 600}, {2, 1440}, {7, 10}, {-1, 10}};
  for (const auto& d : durations) {
    SCOPED_TRACE(d.Index);
    RememberPassword(99, "pw", d.Index, now);
    std::string password;
    EXPECT_TRUE(TakeRememberedPassword(99, now + (d.Minutes - 0.5) * kMinute, password));
    EXPECT_EQ(password, "pw");
    password.clear();
    EXPECT_FALSE(TakeRememberedPassword(99, now + (d.Minutes + 0.5) * kMinute, password));
    EXPECT_EQ(password, "");
    // The expired record stays, with its duration, for the next prompt.
    ASSERT_NE(FindRememberedPassword(99), nullptr);
    EXPECT_EQ(FindRememberedPassword(99)->RemembIndex, d.Index);
  }
}

TEST_F(RememberedPasswordsTest, PerItemOnlyAndForgottenWhenADatabaseCloses) {
  const TDateTime now = Now();
  RememberPassword(0, "never", 2, now);
  // Item 0 is never stored.
  EXPECT_EQ(FindRememberedPassword(0), nullptr);
  RememberPassword(1, "one", 2, now);
  RememberPassword(2, "two", 2, now);
  // Remembering item 1 again replaces its password and duration.
  RememberPassword(1, "uno", 0, now);
  std::string password;
  ASSERT_TRUE(TakeRememberedPassword(1, now, password));
  EXPECT_EQ(password, "uno");
  ASSERT_TRUE(TakeRememberedPassword(2, now, password));
  EXPECT_EQ(password, "two");
  ForgetRememberedPasswords();
  EXPECT_EQ(FindRememberedPassword(1), nullptr);
  EXPECT_FALSE(TakeRememberedPassword(2, now, password));
}

}  // namespace
}  // namespace qelm
