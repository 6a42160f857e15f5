// The compressed format of xmill and xdemill: every input comes back byte for byte, and a
// damaged file is refused rather than expanded wrongly.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "format.h"
#include "support/test_support.h"

namespace tessel::test {
namespace {

namespace fs = std::filesystem;

// Returns n bytes that depend only on the seed, each byte the low eight bits of one Mersenne
// Twister draw, so the data is reproducible and barely compressible.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Builds records that repeat the same markup and vary only in small numbers. The fixed seed 3
// makes equal counts give equal text, and addresses step by two from 100, so record 5 carries
// %MW110.
std::string DataLikeXml(int records) {
  std::string xml = "<?xml version=\"1.0\"?>\n<dataBlock>\n";
  std::mt19937 rng(3);
  const char* const kTypes[] = {"BOOL", "INT", "REAL", "TIME"};
  for (int i = 0; i < records; ++i) {
    xml += "  <variables name=\"Tank" + std::to_string(rng() % 50) + "_Level" + std::to_string(i) + "\" typeName=\"" +
           kTypes[rng() % 4] + "\" topologicalAddress=\"%MW" + std::to_string(100 + 2 * i) + "\">\n    <comment>level of tank " +
           std::to_string(rng() % 50) + " in percent</comment>\n  </variables>\n";
  }
  return xml + "</dataBlock>\n";
}

// Compresses at level 9 with the structure/data split on or off, then expands. A throw stops the
// case, sizes are compared first, and contents are checked with == so a mismatch of large strings
// is reported without printing them.
void ExpectRoundTrip(const std::string& input, const std::string& name, bool xmlSplit = true) {
  SCOPED_TRACE(name);
  std::string packed = xmill::Compress(input, {.level = 9, .xmlSplit = xmlSplit});
  std::string back;
  ASSERT_NO_THROW(back = xmill::Expand(packed));
  ASSERT_EQ(back.size(), input.size());
  EXPECT_TRUE(back == input);
}

// Layouts that a structure/data split must keep exactly.
const char* const kOddDocuments[] = {
    "",
    "<a/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\r\n<a  x = '1'\ty=\"&quot;2&apos;\" >t&amp;&#x41;&#66;</a >\r\n",
    "\xEF\xBB\xBF<root><!-- c --><![CDATA[<not a tag> ]]]]><?pi data ?></root>",
    "<!DOCTYPE r [<!ENTITY e \"v\"><!ATTLIST r a CDATA #IMPLIED>]><r a='&e;'>&e;&unknown;</r>",
    "text before<a>unclosed<b></a></c>trailing",
    "<a><b/><b></b><b x=''/><b x=\"\"></b><b\n/></a>",
    "<<>><a =\"1\"><a b></a><</",
    "<a x='1' x='2' xmlns:p='u'><p:b p:c='3'>\xC3\xA9\xF0\x9F\x98\x80</p:b></a>",
    "<a>&lt;&gt;&#0;&#xFFFFFFFF;& not a ref</a>",
    "<r>\n  <v n=\"1\">10</v>\n  <v n=\"2\">-20.50</v>\n  <v n=\"3\">0x1F</v>\n  <v n=\"4\">007</v>\n  <v n=\"5\">12345678901234567890123</v>\n</r>\n",
    "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9t\xE9</a>",
};

// Tries three kinds of damage on the default compressed form. Every proper prefix, down to the
// empty string, must throw FormatError, and so must one extra trailing byte. Each byte with its
// lowest or highest bit flipped must either throw or expand to the original exactly.
void ExpectDamageRefused(const std::string& original) {
  const std::string packed = xmill::Compress(original);
  for (std::size_t n = 0; n < packed.size(); ++n)
    EXPECT_THROW(xmill::Expand(packed.substr(0, n)), xmill::FormatError) << "truncated to " << n;
  EXPECT_THROW(xmill::Expand(packed + "x"), xmill::FormatError);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80}) {
      std::string damaged = packed;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      try {
        // Only FormatError is caught, so any other exception still fails the test.
        EXPECT_EQ(xmill::Expand(damaged), original) << "byte " << i;  // only an unused bit may change
      } catch (const xmill::FormatError&) {
      }
    }
  }
}


TEST(XmillFormat, OddLayoutsRandomBytesAndEmptyInputComeBackExactly) {
  int i = 0;
  for (const char* doc : kOddDocuments) {
    ExpectRoundTrip(doc, "odd " + std::to_string(i));
    ExpectRoundTrip(doc, "plain odd " + std::to_string(i++), false);
  }
  // Random input with the split on, from 1 byte to 300000 bytes, each seeded with its own size.
  for (std::size_t n : {1u, 2u, 100u, 65536u, 300000u}) ExpectRoundTrip(RandomBytes(n, static_cast<unsigned>(n)), "random " + std::to_string(n));
  // UTF-16 text with a byte-order mark, and random bytes behind a real XML start.
  std::string utf16 = "\xFF\xFE";
  // Following each ASCII character with a zero byte, after the FF FE mark, gives little-endian
  // UTF-16.
  for (char c : std::string("<a b=\"c\">d</a>")) utf16 += std::string{c, '\0'};
  ExpectRoundTrip(utf16, "utf-16");
  ExpectRoundTrip("<a><b>" + RandomBytes(5000, 7) + "</b></a>", "xml with random text");
}

TEST(XmillFormat, ConformanceFilesComeBackExactly) {
  int files = 0;
  // Only regular files ending in .xml count; everything else in the directory is skipped.
  for (const auto& entry : fs::directory_iterator(DataDir() + "/xmill/conformance")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
    ExpectRoundTrip(TempDir::Read(entry.path().string()), entry.path().filename().string());
    ++files;
  }
  // Fails the test if the directory is missing or nearly empty, instead of letting it pass with
  // nothing checked.
  EXPECT_GT(files, 100);
}

TEST(XmillFormat, DamagedFilesAreRefusedNeverExpandedWrongly) {
  // The damage checks run on two inputs: the first 4000 bytes of a conformance file and generated
  // records.
  for (const std::string& original : {TempDir::Read(DataDir() + "/xmill/conformance/oasis_oasis.xml").substr(0, 4000), DataLikeXml(150)})
    ExpectDamageRefused(original);
  // Byte 4 of the output names the method, and 1 is the split form, so the second input also puts
  // damage on the split decoder.
  EXPECT_EQ(xmill::Compress(DataLikeXml(150))[4], 1) << "the second one damages the split form";
}

// Records with attributes: the structure/data split must be chosen, and beat the back end
// alone clearly (a split that is never kept, or that loses, shows here).
TEST(XmillFormat, DataLikeXmlIsSplitAndBeatsTheBackEndAlone) {
  const std::string xml = DataLikeXml(4000);
  const std::string split = xmill::Compress(xml), plain = xmill::Compress(xml, {.xmlSplit = false});
  EXPECT_EQ(split[4], 1) << "the split method";
  // The split must be under 80% of the plain size: for example, 790 against 1000 passes, because
  // 7900 < 8000.
  EXPECT_LT(split.size() * 10, plain.size() * 8) << split.size() << " against " << plain.size();
  EXPECT_EQ(xmill::Expand(split), xml);
}

TEST(XmillFormat, DeclaredSizesAboveTheLimitAreRefused) {
  const std::string packed = xmill::Compress(std::string(100000, 'x'));
  // A limit equal to the declared size (100000) is accepted, while a limit one byte smaller is
  // refused before anything is expanded.
  EXPECT_EQ(xmill::Expand(packed, {.maxSize = 100000}).size(), 100000u);
  EXPECT_THROW(xmill::Expand(packed, {.maxSize = 99999}), xmill::FormatError);
}

}  // namespace
}  // namespace tessel::test
