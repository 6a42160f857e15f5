// The native indentations against the shipped sheet run by the style sheet processor, on the
// samples, the test data and generated documents: the indentation of the tree gives the same
// tree, node for node, and the same text; the indentation written by the serialiser gives
// the same bytes, leaving the tree as it was. What they decline is left untouched for the
// processor. The reference text is libxml2's own serialiser's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "export_support.h"
#include "platform/sys/files.h"
#include "platform/xml/document.h"
#include "platform/xml/indent.h"
#include "platform/xml/text.h"
#include "platform/xml/writer.h"
#include "utilities/shipped_sheets.h"
#include "xml_dom_helpers.h"
#include "xml_tree_helpers.h"

namespace tessel::test {
namespace {

std::string SheetPath() { return SourceDir() + "/schema/SrcXmlSchema/SrcXMLIndent.xsl"; }

ComPtr<IXMLDOMDocument2> LoadFile(const std::string& path) {
  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->load(Bstr(path), &ok), S_OK) << path;
  EXPECT_EQ(ok, VARIANT_TRUE) << path;
  return doc;
}

const ComPtr<IXMLDOMDocument2>& IndentSheet() {
  static ComPtr<IXMLDOMDocument2> sheet = LoadFile(SheetPath());
  return sheet;
}

struct Collect final : xml::ByteSink {
  std::string text;
  bool Write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
};

xml::WriteResult Written(xmlDocPtr doc, xml::Layout layout, std::string& text) {
  Collect sink;
  xml::WriteResult result = xml::WriteDocumentContent(doc, layout, sink);
  text = std::move(sink.text);
  return result;
}

// The indentation written by the serialiser, with the tree checked unchanged; an element
// held by a caller makes no difference.
std::string BySerialiser(ComPtr<IXMLDOMDocument2> source) {
  ComPtr<IXMLDOMElement> held;
  source->get_documentElement(&held);
  const std::string before = Dump(TreeOf(source.Get()));
  std::string text;
  EXPECT_EQ(Written(TreeOf(source.Get()), xml::Layout::Indented, text), xml::WriteResult::Written);
  EXPECT_EQ(Dump(TreeOf(source.Get())), before);
  return text;
}

Result BySheet(IXMLDOMDocument2* source) { return test::BySheet(source, IndentSheet().Get()); }

Result Natively(ComPtr<IXMLDOMDocument2> source, bool shared) {
  return test::Natively(std::move(source), shared, xml::IndentDocument);
}

void ExpectSameAsSheet(const std::function<ComPtr<IXMLDOMDocument2>()>& make, const std::string& label) {
  SCOPED_TRACE(label);
  const Result expected = BySheet(make().Get());
  for (bool shared : {false, true}) {
    Result native = Natively(make(), shared);
    EXPECT_EQ(native.xml, expected.xml) << (shared ? "copied" : "taken over");
    EXPECT_EQ(native.tree, expected.tree) << (shared ? "copied" : "taken over");
  }
  EXPECT_EQ(BySerialiser(make()), expected.xml) << "written by the serialiser";
}

TEST(Indent, TheEmbeddedSheetIsTheShippedOne) {
  EXPECT_EQ(TempDir::Read(SheetPath()), ShippedIndentSheet());
}

TEST(Indent, SamplesAndExchangeFilesAsTheSheetIndentsThem) {
  int files = 0;
  for (const std::string& dir : {SourceDir() + "/samples", DataDir() + "/exchange"})
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string path = entry.path().string();
      std::string ext = entry.path().extension().string();
      if (ext == ".txt" || ext == ".sh" || ext == ".tsv" || ext == ".zef") continue;
      ++files;
      for (bool keepBlanks : {false, true})
        ExpectSameAsSheet(
            [&] {
              auto doc = NewDoc();
              doc->put_preserveWhiteSpace(keepBlanks ? VARIANT_TRUE : VARIANT_FALSE);
              VARIANT_BOOL ok = VARIANT_FALSE;
              EXPECT_EQ(doc->load(Bstr(path), &ok), S_OK);
              return doc;
            },
            path + (keepBlanks ? " with blanks" : ""));
    }
  EXPECT_GE(files, 10);
}

TEST(Indent, ContentKindsAsTheSheetIndentsThem) {
  const std::string deep = [] {  // as deep as a load allows: the sheet too indents it
    std::string open, close;
    for (int i = 0; i < XML_MAX_ELEMENT_DEPTH - 2; ++i) {
      open += "<d" + std::to_string(i % 7) + (i % 50 == 0 ? " k='" + std::to_string(i) + "'" : "") + ">";
      close = "</d" + std::to_string(i % 7) + ">" + close;
    }
    return "<root>" + open + "<leaf/>" + close + "<after/></root>";
  }();
  const std::string kCases[] = {
      "<a/>",
      "<a>text only</a>",
      "<a><b/><c/></a>",
      "<a><b><c><d/></c></b><e>t</e><f/></a>",
      "<a>mixed <b>bold</b> tail<c><d/></c></a>",
      "<a><b>x</b>tail</a>",
      "<a><b><c><d/></c></b><!--x-->tail<e><f/></e></a>",  // indented so far, until the text
      "<?first pi?><!-- top comment --><a><!--c--><b/><?pi data?><c><!--only comments--></c></a><!--after--><?last?>",
      "<a><b><?pi?></b><c><!----></c><?empty?></a>",
      "<a xml:space='preserve'><b><c/></b></a>",
      "<a><b xml:space='preserve'><c><d/></c></b><e><f/></e></a>",
      "<a xml:space='preserve'><b xml:space='default'><c><d/></c></b></a>",
      "<a xml:space='other'><b><c/></b></a>",
      "<a xml:space=''><b><c/></b></a>",
      "<a><b xml:space='preserve'/><c xml:lang='fr'><d/></c></a>",
      "<a k='&lt;&amp;&quot;' e=''><b t='&#9;&#10;'/></a>",
      "<a>&lt;b&gt; &amp; ü € 𝄞</a>",
      "<a><b>ü</b><c>€<d/></c></a>",
      "<STExchangeFile xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
      "xsi:noNamespaceSchemaLocation='STExchangeFile.xsd'><program><STSource>x;</STSource></program></STExchangeFile>",
      "<a xmlns='urn:default' xmlns:p='urn:p'><b p:k='1'><p:c/></b><d>text</d></a>",
      "<p:a xmlns:p='urn:p' xmlns:unused='urn:u'><p:b><c/></p:b></p:a>",
      deep,
  };
  for (const std::string& xml : kCases)
    for (bool keepBlanks : {false, true})
      ExpectSameAsSheet([&] { return Parse(xml, keepBlanks); }, xml.substr(0, 200));
}

// Random trees with xml:space here and there.
std::string RandomDocument(std::mt19937& rng) {
  return test::RandomDocument(rng, [](const Pick& pick, int) {
    const char* spaces[] = {"preserve", "default", "other"};
    RandomStart start{"e" + std::to_string(pick(4)), ""};
    if (pick(5) == 0) start.attributes += " xml:space='" + std::string(spaces[pick(3)]) + "'";
    if (pick(3) == 0) start.attributes += " k='" + std::to_string(pick(100)) + "'";
    return start;
  });
}

TEST(Indent, GeneratedDocumentsAsTheSheetIndentsThem) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 150; ++i) {
    std::string xml = RandomDocument(rng);
    for (bool keepBlanks : {false, true}) ExpectSameAsSheet([&] { return Parse(xml, keepBlanks); }, xml);
  }
}

TEST(Indent, BuiltDocumentsAsTheSheetIndentsThem) {
  // Built through the DOM as an export builds: created elements, attributes, texts, comments.
  auto build = [] {
    auto doc = NewDoc();
    auto root = NewElement(doc.Get(), "VariablesExchangeFile");
    Append(doc.Get(), root.Get());
    AsElement(root.Get())->setAttribute(Bstr("xmlns:xsi"), Bstr("http://www.w3.org/2001/XMLSchema-instance"));
    AsElement(root.Get())->setAttribute(Bstr("xsi:noNamespaceSchemaLocation"), Bstr("VariablesExchangeFile.xsd"));
    auto block = NewElement(doc.Get(), "dataBlock");
    Append(root.Get(), block.Get());
    for (int i = 0; i < 20; ++i) {
      auto v = NewElement(doc.Get(), "variables");
      v->setAttribute(Bstr("name"), Bstr("Var_" + std::to_string(i)));
      Append(block.Get(), v.Get());
      if (i % 3 == 0) {
        auto comment = NewElement(doc.Get(), "comment");
        comment->put_text(Bstr("note " + std::to_string(i)));
        Append(v.Get(), comment.Get());
      }
      if (i % 5 == 0) {
        ComPtr<IXMLDOMNode> c;
        doc->createComment(Bstr("remark"), &c);
        Append(block.Get(), c.Get());
      }
    }
    return doc;
  };
  ExpectSameAsSheet(build, "built");
}

TEST(Indent, DeclinesWhatOnlyTheProcessorTreatsExactly) {
  auto touching = [] {
    auto doc = Parse("<a><b/></a>");
    auto a = Root(doc.Get());
    for (const char* t : {"one", "two"}) {
      ComPtr<IXMLDOMNode> text;
      doc->createTextNode(Bstr(t), &text);
      Append(a.Get(), text.Get());
    }
    return doc;
  };
  auto emptyText = [] {
    auto doc = Parse("<a><b/></a>");
    ComPtr<IXMLDOMNode> text;
    doc->createTextNode(Bstr(""), &text);
    Append(Root(doc.Get()).Get(), text.Get());
    return doc;
  };
  auto deepest = [] { return NestedDeeperThanALoad("<r/>"); };
  // Whether the serialiser writes them (as the processor indents them) or declines them too.
  const std::tuple<std::string, std::function<ComPtr<IXMLDOMDocument2>()>, bool> kCases[] = {
      {"CDATA", [] { return Parse("<a><b><![CDATA[x<y]]></b><c/></a>"); }, true},
      {"CDATA after indented parts", [] { return Parse("<a><b><c/></b><!--k--><d><e/><![CDATA[z]]></d></a>"); }, true},
      {"CDATA beside text", [] { return Parse("<a><b>t<![CDATA[]]>u<![CDATA[v]]>]]&gt;</b><c><![CDATA[]]></c></a>"); },
       true},
      {"declaration below the root", [] { return Parse("<a><b xmlns:p='urn:p'><p:c/></b></a>"); }, false},
      {"no document element", [] { return NewDoc(); }, false},
      {"touching texts", touching, true},
      {"empty text", emptyText, true},
  };
  for (const auto& [label, make, written] : kCases) {
    SCOPED_TRACE(label);
    auto source = make();
    const Result before = Observe(source.Get());
    auto result = NewDoc();
    EXPECT_FALSE(xml::IndentDocument(source.Get(), result.Get()));
    EXPECT_EQ(Observe(source.Get()).tree, before.tree);
    EXPECT_EQ(Observe(result.Get()).tree, "");
    if (written) {
      EXPECT_EQ(BySerialiser(make()), BySheet(make().Get()).xml);
    } else {
      std::string text;
      EXPECT_EQ(Written(TreeOf(source.Get()), xml::Layout::Indented, text), xml::WriteResult::Declined);
    }
  }
  // A built tree deeper than a load allows: the processor is not run on it (it recurses), the
  // serialiser writes it whatever its depth.
  auto source = deepest();
  auto result = NewDoc();
  EXPECT_FALSE(xml::IndentDocument(source.Get(), result.Get()));
  EXPECT_EQ(source->transformNodeToObject(IndentSheet().Get(), result.Get()), XML_E_TOO_DEEP);
  const std::string written = BySerialiser(deepest());
  EXPECT_EQ(written.substr(written.size() - 12), "  </d>\n</r>\n");
}

// Memory that runs out halfway leaves the tree as it was.
TEST(Indent, MemoryRunningOutChangesNothing) {
  auto doc = Parse("<a><b><c/><d>t</d></b><!--k--><e><f/><g/></e></a>");
  xmlDocPtr tree = TreeOf(doc.Get());
  // Without a dictionary each indentation text is allocated on its own, as the nodes are.
  xmlDictPtr dict = std::exchange(tree->dict, nullptr);
  ExpectAllOrNothing(tree, xml::IndentTree);
  tree->dict = dict;
}

class IndentThroughApplyXsl : public ServicesTest {};

// A sheet with other bytes than the shipped one runs through the processor: a customised
// installation keeps its own indentation.
TEST_F(IndentThroughApplyXsl, OnlyTheShippedSheetIsAppliedNatively) {
  std::string custom = TempDir::Read(SheetPath());
  auto at = custom.find("select=\"'  '\"");
  ASSERT_NE(at, std::string::npos);
  custom.replace(at, 13, "select=\"'    '\"");
  std::string customPath = dir_.Write("SrcXMLIndent.xsl", custom);
  const std::string_view document = "<STExchangeFile><program><STSource>x;</STSource></program></STExchangeFile>";

  LoadText(document);
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr("SrcXMLIndent.xsl")), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<STExchangeFile>\n  <program>\n    <STSource>"), std::string::npos) << Xml();
  // The sheet copied into the working directory is the shipped one, byte for byte.
  EXPECT_EQ(TempDir::Read(ToUtf8(sys::WithSeparator(S().GetSchemaDirectory())) + "SrcXMLIndent.xsl"),
            ShippedIndentSheet());

  LoadText(document);
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr(customPath)), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<STExchangeFile>\n    <program>\n        <STSource>"), std::string::npos) << Xml();

  // The sheet changed since: its new content is applied.
  custom.replace(at, 15, "select=\"'   '\"");
  dir_.Write("SrcXMLIndent.xsl", custom);
  LoadText(document);
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr(customPath)), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<STExchangeFile>\n   <program>\n      <STSource>"), std::string::npos) << Xml();
}

// An element a caller still holds stays in the document it was taken from, as it does when
// the processor makes a new document: it is not indented under the caller's hands.
TEST_F(IndentThroughApplyXsl, HeldElementsKeepTheirDocument) {
  LoadText("<STExchangeFile><program><STSource>x;</STSource></program></STExchangeFile>");
  ComPtr<ISRCElement> held = Root();
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr("SrcXMLIndent.xsl")), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<STExchangeFile>\n  <program>"), std::string::npos) << Xml();
  Bstr xml;
  ASSERT_EQ(QueryAs<ISRCEltEx>(held.Get())->GetXML(&xml), S_OK);
  EXPECT_EQ(xml.Utf8(), "<STExchangeFile><program><STSource>x;</STSource></program></STExchangeFile>");
}

// A document the native indentation declines is indented by the processor all the same.
TEST_F(IndentThroughApplyXsl, DeclinedDocumentsGoToTheProcessor) {
  LoadText("<STExchangeFile><program><STSource><![CDATA[a<b]]></STSource></program></STExchangeFile>");
  ASSERT_EQ(UtilitiesEx()->ApplyXSL(Bstr("SrcXMLIndent.xsl")), S_OK) << sink_.Dump();
  EXPECT_NE(Xml().find("<STExchangeFile>\n  <program>\n    <STSource>a&lt;b</STSource>\n  </program>"),
            std::string::npos)
      << Xml();
}

}  // namespace
}  // namespace tessel::test
