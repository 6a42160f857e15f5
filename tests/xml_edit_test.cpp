// Building and changing documents: texts and attributes with the characters XML refuses,
// names, namespaces, the XML declaration, node kinds, and the tree's own rules.
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <string>

#include "platform/xml/text.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

std::u16string With(char16_t unit) { return std::u16string(u"a") + unit + u"b"; }

TEST(XmlEdit, CharactersXmlRefusesChangeNothing) {
  auto doc = Parse("<r a='keep'>keep</r>");
  auto root = Root(doc.Get());
  auto text = SelectOne(doc.Get(), "/r/text()");
  const char16_t refused[] = {0x0, 0x1, 0x8, 0xB, 0xC, 0xE, 0x1F, 0xD800, 0xDC00, 0xFFFE, 0xFFFF};
  for (char16_t unit : refused) {
    SCOPED_TRACE(static_cast<int>(unit));
    Bstr value(std::u16string_view(With(unit)));
    EXPECT_EQ(root->put_text(value), E_INVALIDARG);
    EXPECT_EQ(root->setAttribute(Bstr("a"), value), E_INVALIDARG);
    EXPECT_EQ(root->setAttribute(Bstr("new"), value), E_INVALIDARG);
    EXPECT_EQ(text->put_nodeValue(value), E_INVALIDARG);
    ComPtr<IXMLDOMNode> created;
    EXPECT_EQ(doc->createTextNode(value, &created), E_INVALIDARG);
  }
  EXPECT_EQ(Xml(doc.Get()), "<r a=\"keep\">keep</r>\n");
  // Tab, line ends, the top of the BMP and a surrogate pair are fine.
  std::u16string fine = u"\t\n\r\uFFFD";
  fine += u"\U0001D11E";
  ASSERT_EQ(root->put_text(Bstr(std::u16string_view(fine))), S_OK);
  ASSERT_EQ(root->setAttribute(Bstr("a"), Bstr(std::u16string_view(fine))), S_OK);
  Bstr back;
  ASSERT_EQ(root->getAttribute(Bstr("a"), &back), S_OK);
  EXPECT_EQ(back.View(), fine);
  ASSERT_EQ(root->get_text(&back), S_OK);
  EXPECT_EQ(back.View(), fine);
}

TEST(XmlEdit, NamesAreChecked) {
  auto doc = NewDoc();
  for (const char* bad : {"", "1a", "a b", "a:", ":a", "a:b:c", "<a>"}) {
    SCOPED_TRACE(bad);
    ComPtr<IXMLDOMElement> e;
    EXPECT_EQ(doc->createElement(Bstr(bad), &e), E_INVALIDARG);
    EXPECT_EQ(e.Get(), nullptr);
  }
  auto e = NewElement(doc.Get(), "e");
  EXPECT_EQ(e->setAttribute(Bstr("a b"), Bstr("v")), E_INVALIDARG);
  EXPECT_EQ(e->setAttribute(Bstr("xmlns:xml"), Bstr("urn:x")), E_INVALIDARG);
  ComPtr<IXMLDOMNode> pi;
  EXPECT_EQ(doc->createProcessingInstruction(Bstr("XmL"), Bstr("x"), &pi), E_INVALIDARG);
  EXPECT_EQ(doc->createProcessingInstruction(Bstr("t"), Bstr("a?>b"), &pi), E_INVALIDARG);
  EXPECT_EQ(doc->createProcessingInstruction(Bstr("xml"), Bstr("nonsense"), &pi), E_INVALIDARG);
  EXPECT_EQ(doc->createNode(NODE_DOCUMENT, Bstr("d"), nullptr, &pi), E_INVALIDARG);
}

// The quick check of ASCII names answers as libxml2's full check does: every name of up to
// four characters over letters, digits, the name punctuation, the colon and a few others.
TEST(XmlEdit, AsciiNamesAreJudgedAsLibxml2JudgesThem) {
  constexpr std::string_view kAlphabet = "aZ_09-.: #\t";
  std::string name;
  int checked = 0;
  auto check = [&](auto& self, std::size_t length) -> void {
    if (!name.empty()) {
      ++checked;
      ASSERT_EQ(xml::IsQualifiedName(name), xmlValidateQName(BAD_CAST name.c_str(), 0) == 0) << "'" << name << "'";
    }
    if (length == 4) return;
    for (char c : kAlphabet) {
      name.push_back(c);
      self(self, length + 1);
      name.pop_back();
    }
  };
  check(check, 0);
  EXPECT_GT(checked, 10000);
  // Names with other bytes are libxml2's to judge.
  for (const char* other : {"\xC3\xA9t\xC3\xA9", "a:\xC3\xA9", "\xE2\x82\xAC", "a\xCC\x81", "a b\xC3\xA9", "1\xC3\xA9"})
    EXPECT_EQ(xml::IsQualifiedName(other), xmlValidateQName(BAD_CAST other, 0) == 0) << other;
}

TEST(XmlEdit, AttributesByQualifiedNameAndNamespaceDeclarations) {
  auto doc = Parse("<r xmlns:p='urn:p' k='plain' p:k='prefixed'/>");
  auto root = Root(doc.Get());
  Bstr v;
  ASSERT_EQ(root->getAttribute(Bstr("k"), &v), S_OK);
  EXPECT_EQ(v.Utf8(), "plain");
  ASSERT_EQ(root->getAttribute(Bstr("p:k"), &v), S_OK);
  EXPECT_EQ(v.Utf8(), "prefixed");
  ASSERT_EQ(root->getAttribute(Bstr("xmlns:p"), &v), S_OK);
  EXPECT_EQ(v.Utf8(), "urn:p");
  EXPECT_EQ(root->getAttribute(Bstr("q:k"), &v), S_FALSE);
  EXPECT_TRUE(v.IsNull());

  // The schema reference as the exchange files carry it.
  auto fresh = NewDoc();
  auto e = NewElement(fresh.Get(), "VariablesExchangeFile");
  Append(fresh.Get(), e.Get());
  ASSERT_EQ(e->setAttribute(Bstr("xmlns:xsi"), Bstr("http://www.w3.org/2001/XMLSchema-instance")), S_OK);
  ASSERT_EQ(e->setAttribute(Bstr("xsi:noNamespaceSchemaLocation"), Bstr("VariablesExchangeFile.xsd")), S_OK);
  EXPECT_EQ(Xml(fresh.Get()),
            "<VariablesExchangeFile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"VariablesExchangeFile.xsd\"/>\n");
  EXPECT_EQ(Items(SelectAll(fresh.Get(), "//@*[local-name()='noNamespaceSchemaLocation' and "
                                         "namespace-uri()='http://www.w3.org/2001/XMLSchema-instance']")
                      .Get())
                .size(),
            1u);
  // Literal texts: markup characters are data.
  ASSERT_EQ(e->setAttribute(Bstr("v"), Bstr("<&\"'>")), S_OK);
  ASSERT_EQ(e->put_text(Bstr("a<b&c")), S_OK);
  ASSERT_EQ(e->getAttribute(Bstr("v"), &v), S_OK);
  EXPECT_EQ(v.Utf8(), "<&\"'>");
  EXPECT_EQ(Text(e.Get()), "a<b&c");

  ComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);
  LONG n = 0;
  ASSERT_EQ(map->get_length(&n), S_OK);
  EXPECT_EQ(n, 2);
  ComPtr<IXMLDOMNode> item;
  ASSERT_EQ(map->getNamedItem(Bstr("p:k"), &item), S_OK);
  EXPECT_EQ(Xml(item.Get()), "p:k=\"prefixed\"");
  ASSERT_EQ(map->get_item(0, &item), S_OK);
  EXPECT_EQ(Name(item.Get()), "k");
  EXPECT_EQ(map->get_item(2, &item), S_FALSE);

  EXPECT_EQ(root->removeAttribute(Bstr("xmlns:p")), E_FAIL);  // still in use by p:k
  ASSERT_EQ(root->removeAttribute(Bstr("p:k")), S_OK);
  ASSERT_EQ(root->removeAttribute(Bstr("xmlns:p")), S_OK);
  ASSERT_EQ(root->removeAttribute(Bstr("missing")), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<r k=\"plain\"/>\n");
}

TEST(XmlEdit, XmlDeclarationIsTheDocuments) {
  auto doc = NewDoc();
  auto root = NewElement(doc.Get(), "r");
  Append(doc.Get(), root.Get());
  ComPtr<IXMLDOMNode> pi;
  ASSERT_EQ(doc->createProcessingInstruction(Bstr("xml"), Bstr("version='1.0' encoding='UTF-8' standalone='yes'"), &pi),
            S_OK);
  ASSERT_EQ(doc->insertBefore(pi.Get(), root.Get(), nullptr), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<r/>\n");
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(doc->get_firstChild(&first), S_OK);
  EXPECT_EQ(Name(first.Get()), "r");
  EXPECT_EQ(root->appendChild(pi.Get(), nullptr), E_FAIL);  // not inside an element
  // Other instructions are nodes like any other.
  ASSERT_EQ(doc->createProcessingInstruction(Bstr("app"), Bstr("data"), &pi), S_OK);
  ASSERT_EQ(doc->insertBefore(pi.Get(), root.Get(), nullptr), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<?app data?>\n<r/>\n");
}

TEST(XmlEdit, NodeKindsNamesValuesAndXml) {
  auto doc = NewDoc();
  struct Case {
    LONG type;
    const char* name;
    const char* expectedName;
    const char* value;
    const char* xml;
  };
  const Case cases[] = {
      {NODE_ELEMENT, "p:e", "p:e", nullptr, "<p:e/>"},
      {NODE_TEXT, "", "#text", "a<b", "a&lt;b"},
      {NODE_CDATA_SECTION, "", "#cdata-section", "a<b", "<![CDATA[a<b]]>"},
      {NODE_COMMENT, "", "#comment", " c ", "<!-- c -->"},
      {NODE_PROCESSING_INSTRUCTION, "target", "target", "data", "<?target data?>"},
      {NODE_ATTRIBUTE, "at", "at", "v&", "at=\"v&amp;\""},
      {NODE_DOCUMENT_FRAGMENT, "", "#document-fragment", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedName);
    ComPtr<IXMLDOMNode> node;
    ASSERT_EQ(doc->createNode(c.type, Bstr(c.name), nullptr, &node), S_OK);
    DOMNodeType type;
    ASSERT_EQ(node->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(Name(node.Get()), c.expectedName);
    Bstr value;
    if (c.value) {
      ASSERT_EQ(node->put_nodeValue(Bstr(c.value)), S_OK);
      ASSERT_EQ(node->get_nodeValue(&value), S_OK);
      EXPECT_EQ(value.Utf8(), c.value);
    } else {
      EXPECT_EQ(node->get_nodeValue(&value), S_FALSE);
      EXPECT_TRUE(value.IsNull());
      EXPECT_EQ(node->put_nodeValue(Bstr("x")), E_FAIL);
    }
    EXPECT_EQ(Xml(node.Get()), c.xml);
  }
  ComPtr<IXMLDOMNode> element;
  ASSERT_EQ(doc->createNode(NODE_ELEMENT, Bstr("p:e"), Bstr("urn:p"), &element), S_OK);
  EXPECT_EQ(Xml(element.Get()), "<p:e xmlns:p=\"urn:p\"/>");
  // A node's xml declares the namespaces it uses, wherever they are declared.
  auto inTree = Parse("<r xmlns:p='urn:p'><p:e p:a='1'><p:f/></p:e></r>");
  EXPECT_EQ(Xml(SelectOne(inTree.Get(), "/r/*").Get()), "<p:e xmlns:p=\"urn:p\" p:a=\"1\"><p:f/></p:e>");
  ComPtr<IXMLDOMElement> asElement;
  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(doc->createTextNode(Bstr("t"), &text), S_OK);
  EXPECT_EQ(text->QueryInterface(&asElement), E_NOINTERFACE);
}

TEST(XmlEdit, TreeRulesAreKept) {
  auto doc = Parse("<r><a><b/></a></r>");
  auto root = Root(doc.Get());
  auto a = SelectOne(doc.Get(), "//a");
  auto b = SelectOne(doc.Get(), "//b");
  ComPtr<IXMLDOMNode> text, attr;
  ASSERT_EQ(doc->createTextNode(Bstr("t"), &text), S_OK);
  ASSERT_EQ(doc->createNode(NODE_ATTRIBUTE, Bstr("x"), nullptr, &attr), S_OK);
  EXPECT_EQ(b->appendChild(a.Get(), nullptr), E_FAIL);     // into its own descendant
  EXPECT_EQ(a->appendChild(a.Get(), nullptr), E_FAIL);     // into itself
  EXPECT_EQ(a->appendChild(attr.Get(), nullptr), E_FAIL);  // an attribute is not a child
  EXPECT_EQ(a->appendChild(doc.Get(), nullptr), E_FAIL);
  EXPECT_EQ(doc->appendChild(text.Get(), nullptr), E_FAIL);  // no text at the top
  EXPECT_EQ(doc->appendChild(NewElement(doc.Get(), "second").Get(), nullptr), E_FAIL);  // one root only
  EXPECT_EQ(text->appendChild(b.Get(), nullptr), E_FAIL);
  EXPECT_EQ(root->insertBefore(text.Get(), b.Get(), nullptr), E_INVALIDARG);  // b is not r's child
  EXPECT_EQ(root->removeChild(b.Get(), nullptr), E_INVALIDARG);
  auto other = Parse("<o/>");
  EXPECT_EQ(Root(other.Get())->removeChild(b.Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(Xml(doc.Get()), "<r><a><b/></a></r>\n");
  // The root can be replaced, and a fragment's children go in its place.
  auto fresh = NewElement(doc.Get(), "fresh");
  ASSERT_EQ(doc->replaceChild(fresh.Get(), root.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMNode> fragment;
  ASSERT_EQ(doc->createNode(NODE_DOCUMENT_FRAGMENT, nullptr, nullptr, &fragment), S_OK);
  Append(fragment.Get(), a.Get());
  Append(fragment.Get(), text.Get());
  ASSERT_EQ(fresh->insertBefore(fragment.Get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<fresh><a><b/></a>t</fresh>\n");
  EXPECT_EQ(Xml(fragment.Get()), "");
}

// libxml2 copies by recursion: a built tree deeper than a load allows is not copied (a clone,
// a document clone, a transform) but refused with XML_E_TOO_DEEP; up to that depth copies
// work, and everything that walks without copying works at any depth.
TEST(XmlEdit, BuiltTreesDeeperThanALoadAllows) {
  auto doc = Parse("<r/>");
  std::vector<ComPtr<IXMLDOMNode>> chain{Root(doc.Get())};
  for (int i = 0; i < 100000; ++i) {
    chain.push_back(NewElement(doc.Get(), "d"));
    Append(chain[chain.size() - 2].Get(), chain.back().Get());
  }
  ComPtr<IXMLDOMNode> copy;
  EXPECT_EQ(chain[0]->cloneNode(VARIANT_TRUE, &copy), XML_E_TOO_DEEP);
  EXPECT_EQ(doc->cloneNode(VARIANT_TRUE, &copy), XML_E_TOO_DEEP);
  EXPECT_EQ(chain[0]->cloneNode(VARIANT_FALSE, &copy), S_OK);
  auto sheet = Parse("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'/>");
  Bstr text;
  EXPECT_EQ(doc->transformNode(sheet.Get(), &text), XML_E_TOO_DEEP);
  // The subtree as deep as a load allows is copied whole.
  const auto top = chain.size() - XML_MAX_ELEMENT_DEPTH;
  ASSERT_EQ(chain[top]->cloneNode(VARIANT_TRUE, &copy), S_OK);
  EXPECT_EQ(Items(SelectAll(copy.Get(), "descendant-or-self::d").Get()).size(), static_cast<std::size_t>(XML_MAX_ELEMENT_DEPTH));
  EXPECT_EQ(chain[top - 1]->cloneNode(VARIANT_TRUE, &copy), XML_E_TOO_DEEP);
  Bstr xml;
  ASSERT_EQ(doc->get_xml(&xml), S_OK);
  EXPECT_EQ(xml.Length(), 3u + 99999 * 3 + 4 + 99999 * 4 + 4 + 1);  // <r><d>...<d/>...</d></r>
  chain.resize(1);  // released from the deepest
}

}  // namespace
}  // namespace tessel::test
