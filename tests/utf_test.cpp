// UTF-8 <-> UTF-16 conversion: ASCII runs, every sequence length, malformed input.
#include <gtest/gtest.h>

#include "platform/com/utf.h"

namespace tessel {
namespace {

TEST(Utf, RoundTripsEverySequenceLength) {
  const std::u16string text = u"plain ASCII, caf\u00e9, \u20ac, \U0001F600 and back to ASCII";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string appended = "x";
  AppendUtf8(appended, u"y\u00e9");
  EXPECT_EQ(appended, "xy\xC3\xA9");
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  struct Row {
    std::string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"a\xFF" "b", u"a\uFFFDb"},            // a byte that starts nothing
      {"a\xC3", u"a\uFFFD"},                 // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FromUtf8(r.in), r.out);
    EXPECT_FALSE(IsWellFormedUtf8(r.in)) << r.in;
  }
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Utf, WellFormedUtf8) {
  for (std::string_view good : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                                "\xED\x9F\xBF", "\xEE\x80\x80"})
    EXPECT_TRUE(IsWellFormedUtf8(good)) << good;
  for (std::string_view bad : {"caf\xE9", "\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                               "\xF5\x80\x80\x80", "\xE2\x82", "\xC3\xA9\xC3"})
    EXPECT_FALSE(IsWellFormedUtf8(bad)) << bad;
}

}  // namespace
}  // namespace tessel
