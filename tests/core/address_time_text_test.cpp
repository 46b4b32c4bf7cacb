/*
 * Checks the conversions between dotted addresses and 32-bit numbers, and the texts for durations,
 * dates and times. Results are compared with fixed values and, where there is a way back,
 * converted there and back. The calendar functions depend on the TZ variable of the whole process,
 * so their tests use a fixture that sets it and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/address.h"
#include "core/time_text.h"

namespace velkor {
namespace {

TEST(Address, FirstNumberIsInTheLowestByte) {
  // 127 is 0x7F and goes into the lowest byte, the final 1 into the highest, which gives
  // 0x0100007F.
  EXPECT_EQ(ParseAddress("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(ParseAddress("1.2.3.4"), 0x04030201u);
  EXPECT_EQ(AddressText(0x0100007Fu), "127.0.0.1");
  EXPECT_EQ(AddressText(0), "0.0.0.0");
  EXPECT_EQ(AddressText(0xFFFFFFFFu), "255.255.255.255");
  EXPECT_EQ(AddressText(ParseAddress(" 10.20.30.40 ")), "10.20.30.40");
}

TEST(Address, TextsThatAreNotFourNumbersGiveZero) {
  const char* bad[] = {"", "1.2.3", "1.2.3.", "a.b.c.d", "1..2.3", "1.2.3.256", "1.2.3.4x", "-1.2.3.4", "host.example"};
  // Failure is reported as 0, the same number that stands for 0.0.0.0.
  for (const char* text : bad) EXPECT_EQ(ParseAddress(text), 0u) << text;
  EXPECT_EQ(ParseAddress("1.2.3.4.5"), 0x04030201u);  // numbers after the fourth are ignored
}

TEST(Address, NumberTextsInBothByteOrders) {
  EXPECT_EQ(AddressNumberText("127.0.0.1"), "16777343");
  // The same address with its first number in the highest byte: 0x7F000001 is 2130706433, against
  // 0x0100007F, 16777343, above.
  EXPECT_EQ(AddressNumberTextNetworkOrder("127.0.0.1"), "2130706433");
  EXPECT_EQ(AddressNumberText("255.255.255.255"), "4294967295");
  EXPECT_EQ(AddressNumberText("1.2.3"), "0");
  EXPECT_EQ(AddressNumberTextNetworkOrder("nonsense"), "0");
  EXPECT_EQ(AddressToHostOrder(0x04030201u), 0x01020304u);
  EXPECT_EQ(AddressFromHostOrder(AddressToHostOrder(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(DurationText, WritesHoursOnlyWhenThereAreAny) {
  EXPECT_EQ(Duration(0), "0:00");
  EXPECT_EQ(Duration(59), "0:59");
  EXPECT_EQ(Duration(61), "1:01");
  EXPECT_EQ(Duration(3599), "59:59");
  EXPECT_EQ(Duration(3600), "1:00:00");
  EXPECT_EQ(Duration(3 * 3600 + 5 * 60 + 9), "3:05:09");
  // A day and more keeps its hours instead of wrapping to the hour of the day.
  EXPECT_EQ(Duration(25 * 3600 + 1), "25:00:01");
  // A negative duration is shown as zero.
  EXPECT_EQ(Duration(-5), "0:00");
}

TEST(DurationText, ReadsItsOwnFormBack) {
  const int64_t samples[] = {0, 1, 59, 60, 61, 3599, 3600, 3661, 86399, 86400, 90061, 1000000};
  for (int64_t s : samples) EXPECT_EQ(ParseDuration(Duration(s)), s) << Duration(s);
  EXPECT_EQ(ParseDuration("45"), 45);
  EXPECT_EQ(ParseDuration("2:03"), 123);
  // A part that is not a number counts as 0, so only the 10 seconds remain.
  EXPECT_EQ(ParseDuration("x:10"), 10);
  EXPECT_EQ(ParseDuration(""), 0);
  // Only the last three parts count, and they are not limited to 59: 356400 + 5940 + 99 = 362439
  // seconds.
  EXPECT_EQ(ParseDuration("99:99:99:99"), 99 * 3600 + 99 * 60 + 99);  // taken from the end
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    if (hadTz_) oldTz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      // A variable that was unset must be removed again; an empty TZ would not mean the same.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LocalTimeTest, FormatsDateAndTime) {
  EXPECT_EQ(UnixText(0), "1970/01/01 00:00:00");
  EXPECT_EQ(UnixText(1700000000), "2023/11/14 22:13:20");
  EXPECT_EQ(UnixDateText(1700000000), "2023/11/14");
  EXPECT_EQ(UnixDateStamp(1700000000), "20231114");
  EXPECT_EQ(UnixTimeText(1700000000), "22:13:20");
}

TEST_F(LocalTimeTest, LocalCalendarRoundTrips) {
  const std::tm t = UnixToLocal(1700000000);
  // tm_year counts from 1900 and tm_mon from 0, so 123 and 10 are November 2023.
  EXPECT_EQ(t.tm_year, 123);
  EXPECT_EQ(t.tm_mon, 10);
  EXPECT_EQ(t.tm_mday, 14);
  EXPECT_EQ(LocalToUnix(t), 1700000000);
}

TEST_F(LocalTimeTest, FollowsTheTimeZone) {
  // In a POSIX zone text the offset is what is added to local time to reach UTC, so -9 means nine
  // hours ahead.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ(UnixText(0), "1970/01/01 09:00:00");
  EXPECT_EQ(LocalToUnix(UnixToLocal(1700000000)), 1700000000);
}

}  // namespace
}  // namespace velkor
