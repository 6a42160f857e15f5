// UTF-8 <-> UTF-16 conversion: ASCII runs, every sequence length, malformed input.
#include <gtest/gtest.h>

#include <vector>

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

// Texts long enough for the block loops, with every kind of unit inside blocks, across block
// edges and in the tail; lone surrogates come back as U+FFFD.
TEST(Utf, LengthAndBytesOfLongMixedTexts) {
  const std::u16string pair = u"\U0001F600", lone = std::u16string(1, char16_t(0xDC00));
  struct Row {
    std::u16string text, decoded;
  };
  std::vector<Row> rows;
  std::u16string line = u"<variable name=\"Vitesse_17\"><comment>r\u00e9gl\u00e9 \u20ac</comment></variable>\n";
  std::u16string lines;
  while (lines.size() < 1600) lines += line;
  rows.push_back({lines, lines});
  for (std::size_t at : {0u, 14u, 15u, 16u, 31u, 40u}) {  // a pair or a lone surrogate at and around block edges
    std::u16string text(48, u'a'), withLone(48, u'b');
    text.replace(at, 2, pair);
    withLone[at] = lone[0];
    std::u16string replaced = withLone;
    replaced[at] = u'\uFFFD';
    rows.push_back({text, text});
    rows.push_back({withLone, replaced});
  }
  rows.push_back({u"tail \u00e9" + std::u16string(1, char16_t(0xD83D)), u"tail \u00e9\uFFFD"});  // high surrogate last
  std::u16string nuls = lines.substr(0, 100);
  nuls[20] = nuls[50] = u'\0';
  nuls[49] = char16_t(0xD83D);  // a high surrogate before a NUL stays alone
  std::u16string nulsDecoded = nuls;
  nulsDecoded[49] = u'\uFFFD';
  rows.push_back({nuls, nulsDecoded});
  for (const auto& r : rows) {
    const std::string bytes = ToUtf8(r.text);
    EXPECT_EQ(Utf8Length(r.text), bytes.size());
    EXPECT_TRUE(IsWellFormedUtf8(bytes));
    EXPECT_EQ(FromUtf8(bytes), r.decoded);
  }
}

TEST(Utf, PiecesCutAtChunkEndsConvertToTheWhole) {
  const std::u16string text = u"ab\U0001F600c\U0001F600\U0001F600d\u00e9";
  const std::string whole = ToUtf8(text);
  for (std::size_t size = 1; size <= text.size(); ++size) {
    std::string joined;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = Utf8ChunkEnd(text, at + size);
      ASSERT_GT(end, at);
      joined += ToUtf8(std::u16string_view(text).substr(at, end - at));
      at = end;
    }
    EXPECT_EQ(joined, whole) << "pieces of " << size;
  }
}

// UTF-8 read a piece at a time, cut anywhere: a character cut in two waits for the next
// piece, and the units and the verdict on well-formedness are those of the whole.
TEST(Utf, Utf8PiecesCutAnywhereConvertToTheWhole) {
  const std::string texts[] = {
      "ab\xC3\xA9" "c\xE2\x82\xAC" "d\xF0\x9F\x98\x80" "e",          // every length
      "a\xE2\x82" "b\xC3" "\xF0\x9F\x98" "c\x80\xFF\xC0\xAF\xED\xA0\x80",  // cut short, stray, overlong
      std::string(20, 'x') + "\xE2\x82\xAC" + std::string(20, 'y') + "\xF4\x90\x80\x80",  // past the ASCII blocks
      "ends cut \xF0\x9F\x98",
  };
  for (const std::string& text : texts) {
    const std::u16string whole = FromUtf8(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      std::u16string out(text.size() + 4, u'\0');
      const Utf16Piece first = WriteUtf16(std::string_view(text).substr(0, cut), out.data(), false);
      ASSERT_GE(first.consumed + 3, cut);
      const Utf16Piece second = WriteUtf16(std::string_view(text).substr(first.consumed), first.end, true);
      EXPECT_EQ(std::u16string_view(out.data(), static_cast<std::size_t>(second.end - out.data())), whole)
          << "cut at " << cut;
      EXPECT_EQ(first.wellFormed && second.wellFormed, IsWellFormedUtf8(text)) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace tessel
