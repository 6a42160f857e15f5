// The native upgrade of comments against the shipped "SrcEvolutionV4.xsl" run by the style
// sheet processor, on the format 1 test file, the samples and test files, a table of content
// kinds and generated documents (texts and CDATA sections side by side among them): the
// same tree, node for node, and the same text, whether the source's tree is taken over or
// copied. What it declines is left untouched for the processor. The reference text is
// libxml2's own serialiser's.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "platform/xml/comment_upgrade.h"
#include "support/test_support.h"
#include "utilities/shipped_sheets.h"
#include "xml_dom_helpers.h"
#include "xml_tree_helpers.h"

namespace tessel::test {
namespace {

std::string SheetPath() { return SourceDir() + "/schema/SrcXmlSchema/SrcEvolutionV4.xsl"; }

const ComPtr<IXMLDOMDocument2>& UpgradeSheet() {
  static ComPtr<IXMLDOMDocument2> sheet = [] {
    auto doc = NewDoc();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->load(Bstr(SheetPath()), &ok), S_OK);
    return doc;
  }();
  return sheet;
}

void ExpectSameAsSheet(const std::function<ComPtr<IXMLDOMDocument2>()>& make, const std::string& label) {
  SCOPED_TRACE(label);
  const Result expected = BySheet(make().Get(), UpgradeSheet().Get());
  for (bool shared : {false, true}) {
    Result native = Natively(make(), shared, xml::UpgradeCommentsDocument);
    EXPECT_EQ(native.xml, expected.xml) << (shared ? "copied" : "taken over");
    EXPECT_EQ(native.tree, expected.tree) << (shared ? "copied" : "taken over");
  }
}

// Declined: nothing changes, the target stays empty, and the processor gives its result.
void ExpectDeclined(const std::function<ComPtr<IXMLDOMDocument2>()>& make, const std::string& label) {
  SCOPED_TRACE(label);
  auto source = make();
  const std::string before = Dump(TreeOf(source.Get()));
  auto result = NewDoc();
  EXPECT_FALSE(xml::UpgradeCommentsDocument(source.Get(), result.Get()));
  EXPECT_EQ(Dump(TreeOf(source.Get())), before);
  EXPECT_EQ(Dump(TreeOf(result.Get())), "");
}

TEST(CommentUpgrade, TheEmbeddedSheetIsTheShippedOne) {
  EXPECT_EQ(TempDir::Read(SheetPath()), ShippedCommentUpgradeSheet());
}

// The format 1 test file holds every form the sheet treats.
TEST(CommentUpgrade, TheFormatOneFileAsTheSheetUpgradesIt) {
  const std::string file = TempDir::Read(DataDir() + "/evolution/format1.xef");
  for (bool keepBlanks : {false, true})
    ExpectSameAsSheet([&] { return Parse(file, keepBlanks); }, keepBlanks ? "with blanks" : "without blanks");
}

TEST(CommentUpgrade, SamplesAndExchangeFilesAsTheSheetUpgradesThem) {
  int files = 0;
  for (const std::string& dir : {SourceDir() + "/samples", DataDir() + "/exchange"})
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      if (ext == ".txt" || ext == ".sh" || ext == ".tsv" || ext == ".zef") continue;
      ++files;
      ExpectSameAsSheet([&] { return Parse(TempDir::Read(path)); }, path);
    }
  EXPECT_GE(files, 10);
}

TEST(CommentUpgrade, ContentKindsAsTheSheetUpgradesThem) {
  const std::string deep = [] {  // as deep as a load allows, a comment at the deepest level
    std::string open, close;
    for (int i = 0; i < XML_MAX_ELEMENT_DEPTH - 1; ++i) {
      open += "<d" + std::to_string(i % 7) + (i % 50 == 0 ? " comment='" + std::to_string(i) + "'" : "") + ">";
      close = "</d" + std::to_string(i % 7) + ">" + close;
    }
    return open + "<leaf comment='deepest'/>" + close;
  }();
  const std::string kCases[] = {
      "<a/>",
      "<a comment='x'/>",
      "<a comment=''/>",
      "<a comment='x'>text</a>",
      "<a comment='x'>text<b/>tail</a>",
      "<a n='1' comment='c' t='2'><b/></a>",
      "<a comment='x'><b/><comment>kept</comment></a>",
      "<a comment='x'><comment/></a>",
      "<a comment='x'><b><comment>a grandchild is not a child</comment></b></a>",
      "<comment comment='on a comment element'/>",
      "<a><comment comment='inner'/></a>",
      "<a comment='&lt;&amp;&quot;&apos;&gt; &#10;&#9;&#13; ü € 𝄞'/>",
      "<a comment='  spaces  '>  <b comment=' '/>  </a>",
      "<a xml:space='preserve' comment='x'>  <b/>  </a>",
      "<a xml:lang='fr' comment='x'/>",
      "<?first pi?><!-- top --><a comment='x'><!--c--><?p d?></a><!--after--><?last?>",
      "<a comment='x'><!--before--><b/></a>",
      // texts and CDATA sections side by side: one text
      "<a comment='x'><b><![CDATA[x<y]]></b></a>",
      "<b comment='k'><![CDATA[x]]>t</b>",
      "<b>a<![CDATA[x]]>b<![CDATA[]]>c<![CDATA[y]]></b>",
      "<b><![CDATA[]]></b>",
      "<b>t<![CDATA[]]></b>",
      "<b><![CDATA[]]><c/><![CDATA[ ]]></b>",
      "<b>a<!--c--><![CDATA[x]]><?p?>z</b>",
      "<b xml:space='preserve'>  <![CDATA[ x ]]>  </b>",
      "<p:a xmlns:p='urn:p' comment='x'><p:b comment='y'/><p:comment>other</p:comment></p:a>",
      "<a xmlns:p='urn:p' p:comment='kept' comment='moved'><p:comment>not the same name</p:comment></a>",
      "<a xmlns:unused='urn:u' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
      "xsi:noNamespaceSchemaLocation='FEFExchangeFile.xsd' comment='x'/>",
      deep,
  };
  for (const std::string& xml : kCases)
    for (bool keepBlanks : {false, true})
      ExpectSameAsSheet([&] { return Parse(xml, keepBlanks); }, xml.substr(0, 200));
}

// Random trees of elements with and without comment attributes and children, in and out of
// a namespace.
std::string RandomDocument(std::mt19937& rng) {
  return test::RandomDocument(rng, [](const Pick& pick, int depth) {
    const char* names[] = {"e", "f", "comment", "q:e"};
    const char* comments[] = {"", "c", " spaced ", "&amp;&quot;"};
    RandomStart start{names[pick(4)], depth == 0 ? " xmlns:q='urn:q'" : ""};
    if (pick(3) == 0) start.attributes += " k='" + std::to_string(pick(100)) + "'";
    if (pick(2) == 0) start.attributes += " comment='" + std::string(comments[pick(4)]) + "'";
    if (pick(6) == 0) start.attributes += " q:comment='q'";
    return start;
  }, {"t", " ", "\n  ", "x&lt;y", "<![CDATA[c]]>", "<![CDATA[]]>", "<![CDATA[ <&> ]]>"});
}

TEST(CommentUpgrade, GeneratedDocumentsAsTheSheetUpgradesThem) {
  std::mt19937 rng(20261213);
  for (int i = 0; i < 150; ++i) {
    const std::string xml = RandomDocument(rng);
    for (bool keepBlanks : {false, true}) ExpectSameAsSheet([&] { return Parse(xml, keepBlanks); }, xml);
  }
}

// Texts built side by side (a parse merges them) are one text after the processor's copy.
TEST(CommentUpgrade, BuiltTextsSideBySideAsTheSheetUpgradesThem) {
  for (const auto& [first, second] : {std::pair{"one", "two"}, std::pair{"", "x"}, std::pair{"x", ""}})
    ExpectSameAsSheet(
        [&] {
          auto doc = Parse("<a comment='x'><b/></a>");
          for (const char* t : {first, second}) {
            ComPtr<IXMLDOMNode> text;
            doc->createTextNode(Bstr(t), &text);
            Append(Root(doc.Get()).Get(), text.Get());
          }
          return doc;
        },
        std::string(first) + "|" + second);
}

TEST(CommentUpgrade, DeclinesWhatOnlyTheProcessorCopiesExactly) {
  auto emptyText = [] {
    auto doc = Parse("<a comment='x'><b/></a>");
    ComPtr<IXMLDOMNode> text;
    doc->createTextNode(Bstr(""), &text);
    Append(Root(doc.Get()).Get(), text.Get());
    return doc;
  };
  const std::pair<std::string, std::function<ComPtr<IXMLDOMDocument2>()>> kCases[] = {
      {"default namespace", [] { return Parse("<a xmlns='urn:d' comment='x'/>"); }},
      {"default namespace undeclared", [] { return Parse("<p:a xmlns:p='urn:p' xmlns='' comment='x'/>"); }},
      {"declaration below the root", [] { return Parse("<a comment='x'><b xmlns:p='urn:p'><p:c/></b></a>"); }},
      {"empty text", emptyText},
      {"no document element", [] { return NewDoc(); }},
      {"deeper than a load allows", [] { return NestedDeeperThanALoad("<r comment='x'/>"); }},
  };
  for (const auto& [label, make] : kCases) ExpectDeclined(make, label);
  // The processor's result for a default namespace: the comment element made undeclares it.
  EXPECT_EQ(BySheet(Parse("<a xmlns='urn:d' comment='x'/>").Get(), UpgradeSheet().Get()).xml,
            "<a xmlns=\"urn:d\"><comment xmlns=\"\">x</comment></a>\n");
}

// Memory that runs out halfway leaves the tree as it was.
TEST(CommentUpgrade, MemoryRunningOutChangesNothing) {
  auto doc = Parse("<a comment='1'><b comment='2'><comment>c</comment></b><d comment=''/><e comment='3'/>"
                   "<f>x<![CDATA[y]]></f><g><![CDATA[z]]></g></a>");
  ExpectAllOrNothing(TreeOf(doc.Get()), xml::UpgradeCommentsTree);
}

}  // namespace
}  // namespace tessel::test
