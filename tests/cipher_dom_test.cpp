// The two passes over protected content: `crypted` elements enciphered before a save and
// restored after a load.
#include "export_support.h"
#include "frame/fault.h"
#include "utilities/cipher.h"

namespace tessel::test {
namespace {

constexpr std::string_view kPlain =
    "<FEFExchangeFile>"
    "<program><identProgram name=\"A\"/><crypted><STSource>x := 1;</STSource></crypted><comment>after</comment>"
    "</program>"
    "<FBSource><FBProgram name=\"B\"><crypted><STSource>y := 'é';</STSource><STSource>z := 2;</STSource></crypted>"
    "</FBProgram></FBSource>"
    "<program><crypted/></program>"
    "</FEFExchangeFile>";

class CipherPasses : public ServicesTest {
 protected:
  std::vector<ComPtr<ISRCElement>> Crypted() {
    std::vector<ComPtr<ISRCElement>> found;
    ComPtr<IUnknown> listUnknown;
    EXPECT_EQ(Walk()->SelectElements(Bstr("crypted"), &listUnknown), S_OK);
    auto list = QueryAs<ISRCElementList>(listUnknown.Get());
    ComPtr<IUnknown> item;
    while (list && list->GetNext(&item) == S_OK) found.push_back(AsElement(item.Get()));
    return found;
  }

  static std::string Text(ISRCElement* element) {
    Bstr text;
    element->GetText(&text);
    return text.Utf8();
  }

  // An enciphered `crypted` element of the XML text, as a saved file holds it.
  std::string Enciphered(std::string_view xml, std::string_view encoding = {}) {
    Bstr hex;
    EXPECT_EQ(Utilities()->EncryptBuffer(Bstr(xml), &hex, Bstr(DefaultPassPhrase())), S_OK);
    std::string attribute = encoding.empty() ? "" : " Encoding=\"" + std::string(encoding) + "\"";
    return "<crypted" + attribute + ">" + hex.Utf8() + "</crypted>";
  }
};

TEST_F(CipherPasses, RoundTrip) {
  LoadText(kPlain);
  ASSERT_EQ(S().EncryptDOM(), S_OK) << sink_.Dump();

  auto crypted = Crypted();
  ASSERT_EQ(crypted.size(), 3u);
  std::string xml = Xml();
  for (const char* plain : {"STSource", "x := 1;", "z := 2;"}) EXPECT_EQ(xml.find(plain), std::string::npos) << xml;
  for (auto& element : crypted) {
    std::string hex = Text(element.Get());
    EXPECT_GE(hex.size(), 40u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  EXPECT_EQ(Attribute(crypted[0].Get(), "Encoding"), "");  // ASCII only
  EXPECT_EQ(Attribute(crypted[1].Get(), "Encoding"), "65001");
  EXPECT_EQ(Attribute(crypted[2].Get(), "Encoding"), "");
  EXPECT_NE(xml.find("<comment>after</comment>"), std::string::npos);  // not protected, not touched

  ASSERT_EQ(S().DecryptDOM(), S_OK) << sink_.Dump();
  EXPECT_TRUE(Crypted().empty());
  // The protected elements follow their parent's other children; an empty wrapper leaves nothing.
  EXPECT_NE(Xml().find("<FEFExchangeFile>"
                       "<program><identProgram name=\"A\"/><comment>after</comment><STSource>x := 1;</STSource>"
                       "</program>"
                       "<FBSource><FBProgram name=\"B\"><STSource>y := 'é';</STSource><STSource>z := 2;</STSource>"
                       "</FBProgram></FBSource>"
                       "<program/>"
                       "</FEFExchangeFile>"),
            std::string::npos)
      << Xml();
}

TEST_F(CipherPasses, NothingToDo) {
  EXPECT_EQ(S().EncryptDOM(), S_FALSE);  // no document
  EXPECT_EQ(S().DecryptDOM(), S_FALSE);
  LoadText("<STExchangeFile><program/></STExchangeFile>");
  EXPECT_EQ(S().EncryptDOM(), S_OK);
  EXPECT_EQ(S().DecryptDOM(), S_OK);
  EXPECT_EQ(Xml().find("<STExchangeFile><program/></STExchangeFile>") == std::string::npos, false);
}

std::string Nested(int levels, std::string_view inner) {
  std::string xml;
  for (int i = 0; i < levels; ++i) xml += "<d>";
  xml += inner;
  for (int i = 0; i < levels; ++i) xml += "</d>";
  return xml;
}

// Content that deciphers to no document, to one nested deeper than any load allows, or to
// one whose root is not `crypted` (whose content would vanish) stops the pass with
// 0xA8730083; the deciphered text is not written into the trace, and what was restored
// before stays restored.
TEST_F(CipherPasses, DecipheredTextThatIsNoProtectedContent) {
  std::string good = Enciphered("<crypted><STSource>ok</STSource></crypted>");
  const std::string cases[] = {
      "<crypted><unclosed>SECRET-TEXT</crypted>",
      "<!DOCTYPE crypted [<!ENTITY e \"SECRET-TEXT\">]><crypted>&e;</crypted>",
      "<crypted>" + Nested(100000, "SECRET-TEXT") + "</crypted>",
      "<other><STSource>SECRET-TEXT</STSource></other>",
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad.substr(0, 60));
    sink_.Clear();
    LoadText("<STExchangeFile><program>" + good + "</program><program>" + Enciphered(bad) +
             "</program></STExchangeFile>");
    EXPECT_EQ(S().DecryptDOM(), code::LoadSaveFailed);
    EXPECT_TRUE(sink_.HasTrace("XML Load of {crypted element 2, ")) << sink_.Dump();
    EXPECT_EQ(sink_.Dump().find("SECRET-TEXT"), std::string::npos) << sink_.Dump();
    EXPECT_NE(Xml().find("<program><STSource>ok</STSource></program>"), std::string::npos) << Xml();
  }
}

// Restored content may nest as deep as a load allows, counting the levels above it.
TEST_F(CipherPasses, RestoredContentUpToTheNestingLimit) {
  // The section's parent is level 2; its content starts at level 3.
  const int fits = XML_MAX_ELEMENT_DEPTH - 2;
  LoadText("<STExchangeFile><program>" + Enciphered("<crypted>" + Nested(fits, "x") + "</crypted>") +
           "</program></STExchangeFile>");
  ASSERT_EQ(S().DecryptDOM(), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<program>" + Nested(fits, "x") + "</program>"), std::string::npos);

  LoadText("<STExchangeFile><program>" + Enciphered("<crypted>" + Nested(fits + 1, "x") + "</crypted>") +
           "</program></STExchangeFile>");
  EXPECT_EQ(S().DecryptDOM(), code::LoadSaveFailed);
  EXPECT_TRUE(sink_.HasTrace("protected content nested deeper than 512 levels")) << sink_.Dump();
}

TEST_F(CipherPasses, TextThatDoesNotDecipher) {
  LoadText("<STExchangeFile><program><crypted>0123abcd</crypted></program></STExchangeFile>");
  EXPECT_EQ(S().DecryptDOM(), static_cast<HRESULT>(0xA8730072));
  EXPECT_NE(Xml().find("<crypted>0123abcd</crypted>"), std::string::npos);  // left as it was
}

// An element without `Encoding` is read with the code page of the element before it; the
// attribute counts by its decimal value: 65001 is UTF-8, any other value the ANSI code page.
TEST_F(CipherPasses, EncodingOfEachElement) {
  LoadText("<STExchangeFile><p>" + Enciphered("<crypted><a>plain</a></crypted>", "65001") + "</p><q>" +
           Enciphered("<crypted><a>é</a></crypted>") + "</q><r>" + Enciphered("<crypted><b>ü</b></crypted>", "7") +
           "</r></STExchangeFile>");
  ASSERT_EQ(S().DecryptDOM(), S_OK) << sink_.Dump();
  std::string xml = Xml();
  EXPECT_NE(xml.find("<q><a>é</a></q>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<r><b>Ã¼</b></r>"), std::string::npos) << xml;

  const std::pair<const char*, bool> values[] = {
      {"065001", true}, {" 65001", true}, {"+65001", true}, {"65001 ", true},
      {"6500", false},  {"-65001", false}, {"x65001", false}, {"650010", false},
  };
  for (const auto& [value, utf8] : values) {
    SCOPED_TRACE(value);
    LoadText("<STExchangeFile><p>" + Enciphered("<crypted><b>ü</b></crypted>", value) + "</p></STExchangeFile>");
    ASSERT_EQ(S().DecryptDOM(), S_OK) << sink_.Dump();
    EXPECT_NE(Xml().find(utf8 ? "<p><b>ü</b></p>" : "<p><b>Ã¼</b></p>"), std::string::npos) << Xml();
  }
}

// Sections longer than the pieces they are deciphered and parsed in come back whole, with
// characters that the pieces cut in two; cipher text split by a comment is read joined; a
// failure names the length of the whole deciphered text.
TEST_F(CipherPasses, LongSectionsComeBackWhole) {
  constexpr std::size_t kPiece = 16384;  // the plain bytes deciphered at a time
  const std::string start = "<crypted><STSource>";
  std::string text;
  for (const auto& [at, character] : {std::pair{kPiece - 2, "\xF0\x9F\x98\x80"}, {2 * kPiece - 1, "\xC3\xA9"},
                                      {3 * kPiece - 1, "\xE2\x82\xAC"}}) {
    text.resize(at - start.size(), 'a');
    text += character;
  }
  text += "b";
  const std::string section = start + text + "</STSource></crypted>";
  std::string enciphered = Enciphered(section, "65001");
  const std::size_t middle = enciphered.size() / 2;
  LoadText("<STExchangeFile><p>" + enciphered + "</p><q>" + enciphered.substr(0, middle) + "<!-- split -->" +
           enciphered.substr(middle) + "</q></STExchangeFile>");
  ASSERT_EQ(S().DecryptDOM(), S_OK) << sink_.Dump();
  const std::string xml = Xml();
  EXPECT_NE(xml.find("<p><STSource>" + text + "</STSource></p>"), std::string::npos);
  EXPECT_NE(xml.find("<q><STSource>" + text + "</STSource></q>"), std::string::npos);

  const std::string unclosed = "<crypted><STSource>" + text + "</crypted>";
  LoadText("<STExchangeFile><p>" + Enciphered(unclosed, "65001") + "</p></STExchangeFile>");
  EXPECT_EQ(S().DecryptDOM(), code::LoadSaveFailed);
  const std::size_t units = FromUtf8(unclosed).size();
  EXPECT_TRUE(sink_.HasTrace("crypted element 1, " + std::to_string(units) + " characters")) << sink_.Dump();
}

}  // namespace
}  // namespace tessel::test
