// Walking the services object's document: the five selections, the query mode, the
// reference element, and the recompression operation's fallback.
#include <filesystem>

#include "export_support.h"
#include "frame/fault.h"

namespace tessel::test {
namespace {

constexpr std::string_view kDocument =
    "<VariablesExchangeFile><dataBlock>"
    "<variables name=\"Level\" typeName=\"INT\"/>"
    "<variables name=\"LEVEL\" typeName=\"INT\"/>"
    "<variables name=\"Pump\" typeName=\"BOOL\"><comment>O'Brien \"quoted\"</comment></variables>"
    "</dataBlock></VariablesExchangeFile>";

class Walking : public ServicesTest {
 protected:
  void SetUp() override { LoadText(kDocument); }

  std::vector<std::string> ListNames(IUnknown* listUnknown) {
    std::vector<std::string> names;
    auto list = QueryAs<ISRCElementList>(listUnknown);
    if (!list) return names;
    ComPtr<IUnknown> item;
    while (list->GetNext(&item) == S_OK) {
      auto element = AsElement(item.Get());
      std::string attribute = Attribute(element.Get(), "name");
      names.push_back(Name(element.Get()) + (attribute.empty() ? "" : "=" + attribute));
    }
    return names;
  }

  std::vector<std::string> WithValue(const char* element, const char* value, bool noTranslate = false) {
    ComPtr<IUnknown> list;
    Bstr name(element), attribute("name"), v(value);
    HRESULT hr = noTranslate ? S().SelectElementsWithAttributeValueNoTranslate(element ? name.Get() : nullptr,
                                                                               attribute, v, &list)
                             : Walk()->SelectElementsWithAttributeValue(element ? name.Get() : nullptr, attribute, v,
                                                                        &list);
    EXPECT_EQ(hr, S_OK);
    return ListNames(list.Get());
  }
};

using Names = std::vector<std::string>;

TEST_F(Walking, NullNameSelectsEveryElementRootFirst) {
  ComPtr<IUnknown> list;
  ASSERT_EQ(Walk()->SelectElements(nullptr, &list), S_OK);
  EXPECT_EQ(ListNames(list.Get()), (Names{"VariablesExchangeFile", "dataBlock", "variables=Level", "variables=LEVEL",
                                      "variables=Pump", "comment"}));
  ASSERT_EQ(Walk()->SelectElements(Bstr("missing"), &list), S_OK);
  EXPECT_TRUE(ListNames(list.Get()).empty());
}

TEST_F(Walking, SingleSelections) {
  ComPtr<IUnknown> found;
  ASSERT_EQ(Walk()->SelectSingleElement(Bstr("variables"), &found), S_OK);
  EXPECT_EQ(Attribute(AsElement(found.Get()).Get(), "name"), "Level");

  found = Export();  // a value that the call must clear
  EXPECT_EQ(Walk()->SelectSingleElement(Bstr("missing"), &found), S_OK);
  EXPECT_FALSE(found);

  ASSERT_EQ(Walk()->SelectSingleElementWithAttributeValue(Bstr("variables"), Bstr("name"), Bstr("Pump"), &found),
            S_OK);
  EXPECT_EQ(Attribute(AsElement(found.Get()).Get(), "typeName"), "BOOL");

  // Without a name the expression is no XPath: a raised DOM code.
  HRESULT hr = Walk()->SelectSingleElementWithAttributeValue(nullptr, Bstr("name"), Bstr("Pump"), &found);
  EXPECT_EQ(static_cast<std::uint32_t>(hr) & 0xFFFF0000u, 0xE0730000u) << std::hex << hr;
  EXPECT_FALSE(found);
}

TEST_F(Walking, QueryModeFoldsCaseOnlyWhenOn) {
  SetQueryMode(true);  // an import
  EXPECT_EQ(WithValue("variables", "level"), (Names{"variables=Level", "variables=LEVEL"}));
  EXPECT_EQ(WithValue(nullptr, "pUMP"), (Names{"variables=Pump"}));
  EXPECT_EQ(WithValue("variables", "level", true), Names{});
  SetQueryMode(false);  // an export
  EXPECT_EQ(WithValue("variables", "level"), Names{});
  EXPECT_EQ(WithValue("variables", "Level"), (Names{"variables=Level"}));
  EXPECT_EQ(WithValue("variables", "LEVEL", true), (Names{"variables=LEVEL"}));
}

// Values with quotes are compared as texts; they never change the query.
// A value is compared as the text it is: spliced into the query in either kind of quotes,
// each of these rows would select elements it does not name (or fail the selection).
TEST_F(Walking, ValuesAreLiterals) {
  LoadText("<d><v name=\"x\"/><v name=\"a&quot;b'c\"/><v name=\"1\"/></d>");
  struct Row {
    const char* value;
    std::vector<std::string> found;
  };
  const Row rows[] = {
      {"x' or '1'='1", {}},
      {"x\" or \"1\"=\"1", {}},
      {"']|//*|x['", {}},
      {"\"]|//*|x[\"", {}},
      {"a\"b'c", {"v=a\"b'c"}},  // both kinds of quotes, found exactly
  };
  for (bool mode : {true, false}) {
    SetQueryMode(mode);
    for (const Row& row : rows) {
      ComPtr<IUnknown> list;
      EXPECT_EQ(Walk()->SelectElementsWithAttributeValue(nullptr, Bstr("name"), Bstr(row.value), &list), S_OK)
          << row.value;
      EXPECT_EQ(ListNames(list.Get()), row.found) << row.value << " query mode " << mode;
    }
  }
  ComPtr<IUnknown> list;
  EXPECT_TRUE(FAILED(Walk()->SelectElements(Bstr("variables|//comment"), &list)));
}

TEST_F(Walking, ReferenceElementIsOnlyKept) {
  ComPtr<IUnknown> ref;
  EXPECT_EQ(Walk()->GetRefElement(&ref), E_POINTER);
  EXPECT_EQ(Walk()->GetRefElement(nullptr), E_POINTER);

  ComPtr<IUnknown> pump;
  Walk()->SelectSingleElementWithAttributeValue(Bstr("variables"), Bstr("name"), Bstr("Pump"), &pump);
  ASSERT_EQ(Export()->SetRefElement(pump.Get()), S_OK);
  ComPtr<IUnknown> list;
  ASSERT_EQ(Walk()->SelectElements(Bstr("variables"), &list), S_OK);
  EXPECT_EQ(ListNames(list.Get()).size(), 3u);  // the whole document, whatever the reference
  ASSERT_EQ(Walk()->GetRefElement(&ref), S_OK);
  EXPECT_EQ(Attribute(AsElement(ref.Get()).Get(), "name"), "Pump");

  EXPECT_EQ(Walk()->SetRefElement(reinterpret_cast<IUnknown*>(0xCDCDCDCDu)), code::InvalidNodePtr);
  EXPECT_TRUE(sink_.HasTrace("CSRCElement::SetRefElement ::try to set invalid Element ptr"));
  ASSERT_EQ(Walk()->GetRefElement(&ref), S_OK);  // the old one stays
  EXPECT_EQ(Walk()->SetRefElement(nullptr), S_OK);
  EXPECT_EQ(Walk()->GetRefElement(&ref), E_POINTER);
}

TEST_F(Walking, WithoutDocument) {
  S().fileInfo_.document = nullptr;
  ComPtr<IUnknown> out;
  EXPECT_EQ(Walk()->SelectSingleElement(Bstr("x"), &out), E_POINTER);
  EXPECT_EQ(Walk()->SelectElements(nullptr, &out), E_POINTER);
  EXPECT_EQ(Walk()->SelectElementsWithAttributeValue(Bstr("x"), Bstr("a"), Bstr("v"), &out), E_POINTER);
  EXPECT_EQ(S().SelectElementsWithAttributeValueNoTranslate(Bstr("x"), Bstr("a"), Bstr("v"), &out), E_POINTER);
  EXPECT_EQ(Walk()->SelectElements(nullptr, nullptr), WrapForRaise(code::InvalidPointerArg));
}

// The recompression operation with this build's compressor programs: a plain file and a
// compressed one both end up compressed at the destination; a file that neither loads
// leaves no destination.
TEST_F(Walking, RecompressionLoadsPlainOrCompressedFilesAndSavesThemCompressed) {
  std::string plain = dir_.Write("plain.xsy", kDocument);
  ASSERT_EQ(UtilitiesEx()->LoadFile(Bstr(plain)), S_OK);
  const std::string content = Xml().substr(Xml().find("<dataBlock>"));  // as a load makes it
  std::string first = dir_.File("first.xsy"), second = dir_.File("second.xsy");
  ASSERT_EQ(S().Recompress(Bstr(plain), Bstr(first)), S_OK) << sink_.Dump();
  ASSERT_EQ(S().Recompress(Bstr(first), Bstr(second)), S_OK) << sink_.Dump();
  EXPECT_TRUE(TempDir::Read(second).starts_with("XMT"));

  LoadText("<other/>");
  ASSERT_EQ(UtilitiesEx()->LoadZippedFile(Bstr(second)), S_OK) << sink_.Dump();
  EXPECT_TRUE(Xml().starts_with("<VariablesExchangeFile ")) << Xml();  // with the saves' schema reference
  EXPECT_TRUE(Xml().ends_with(content)) << Xml();

  std::string broken = dir_.Write("broken.xsy", "neither XML nor compressed");
  std::string third = dir_.File("third.xsy");
  EXPECT_TRUE(FAILED(S().Recompress(Bstr(broken), Bstr(third))));
  EXPECT_FALSE(std::filesystem::exists(third));
}

}  // namespace
}  // namespace tessel::test
