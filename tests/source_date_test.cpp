// The time the component writes as "now": $SOURCE_DATE_EPOCH when it holds a time (dates
// then in UTC), else the clock, with one warning for a value that is not a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "platform/sys/time.h"
#include "tessel/tessel.h"

namespace tessel::test {
namespace {

// The fixture's destructor unsets SOURCE_DATE_EPOCH, so a case that fails part way cannot leave
// the variable set for later tests.
class SourceDateTest : public ::testing::Test {
 protected:
  ~SourceDateTest() override { ::unsetenv("SOURCE_DATE_EPOCH"); }
  // The last argument, 1, makes setenv replace any earlier value.
  static void Set(const char* value) { ::setenv("SOURCE_DATE_EPOCH", value, 1); }
};

TEST_F(SourceDateTest, DecimalSecondsThat32BitsHoldAreATime) {
  struct Case {
    const char* value;
    TesselSourceDate want;
    std::int64_t seconds;
  };
  // Only plain decimal digits up to 2147483647 count as a time, and the empty value counts as
  // unset. A value beyond that limit, a sign, an exponent, a leading blank or a fraction each
  // gives kInvalid.
  const Case cases[] = {{"1700000000", TesselSourceDate::kTime, 1700000000}, {"0", TesselSourceDate::kTime, 0},
                        {"2147483647", TesselSourceDate::kTime, 2147483647}, {"", TesselSourceDate::kUnset, 0},
                        {"2147483648", TesselSourceDate::kInvalid, 0},       {"99999999999999999999", TesselSourceDate::kInvalid, 0},
                        {"-1", TesselSourceDate::kInvalid, 0},               {"17e8", TesselSourceDate::kInvalid, 0},
                        {" 1", TesselSourceDate::kInvalid, 0},               {"1.5", TesselSourceDate::kInvalid, 0}};
  for (const auto& c : cases) {
    Set(c.value);
    // The out value starts at -7, so the "0" case proves that zero was actually written.
    std::int64_t seconds = -7;
    EXPECT_EQ(TesselSourceDateEpoch(&seconds), c.want) << '"' << c.value << '"';
    if (c.want == TesselSourceDate::kTime) {
      EXPECT_EQ(seconds, c.seconds) << c.value;
      // For a valid value, OutputTime returns exactly those seconds.
      EXPECT_EQ(OutputTime(), c.seconds) << c.value;
    }
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
  // Once the variable is gone, the overload without an argument reports kUnset.
  EXPECT_EQ(TesselSourceDateEpoch(), TesselSourceDate::kUnset);
}

TEST_F(SourceDateTest, DatesAreInUtcWhateverTheTimeZone) {
  ::setenv("TZ", "XYZ-14", 1);
  ::tzset();
  // With TZ at UTC+14 (POSIX inverts the sign) and the variable set, LocalTime32 still breaks the
  // time down as UTC, and MakeTime32 turns it back into the same seconds.
  Set("1700000000");
  std::tm tm{};
  ASSERT_TRUE(sys::LocalTime32(1700000000, &tm));
  EXPECT_EQ(tm.tm_hour, 22);
  EXPECT_EQ(tm.tm_mday, 14);
  EXPECT_EQ(sys::MakeTime32(&tm), 1700000000);
  ::unsetenv("SOURCE_DATE_EPOCH");
  // With the variable unset, the same seconds are broken down in the TZ zone instead.
  ASSERT_TRUE(sys::LocalTime32(1700000000, &tm));
  EXPECT_EQ(tm.tm_hour, 12);  // 22:13 UTC is 12:13 the next day at UTC+14
  EXPECT_EQ(tm.tm_mday, 15);
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(SourceDateTest, AValueThatIsNoTimeGivesTheClockAndOneWarning) {
  std::vector<std::string> traces;
  // The sink in place before is kept and restored afterwards, so later tests report where they did
  // before.
  FaultlineSink before = FaultlineSetSink([&traces](const FaultlineEntry& e) { traces.push_back(e.text); });
  Set("yesterday");
  const std::time_t clock = std::time(nullptr);
  // Both calls fall back to the clock rather than to zero. Across the two calls, a single warning
  // naming SOURCE_DATE_EPOCH is expected.
  EXPECT_GE(OutputTime(), clock);
  EXPECT_GE(OutputTime(), clock);
  FaultlineSetSink(before);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].find("SOURCE_DATE_EPOCH"), std::string::npos);
}

}  // namespace
}  // namespace tessel::test
