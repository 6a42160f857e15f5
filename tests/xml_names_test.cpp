// The element names a tree has held: a "//name" walk stops once it has found as many as the
// tree ever held, and answers at once for a name it never held. Every way an element enters
// a tree must be counted, or a walk would stop short: each case below puts a namesake that
// entered one way after all the others in document order, and the walk must find it as
// libxml2's XPath does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/xml/document.h"
#include "platform/xml/indent.h"
#include "platform/xml/select.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

xmlNodePtr XmlOf(IXMLDOMNode* node) { return xml::AsDomNode(node)->Xml(); }

// The walk and libxml2's XPath select the same nodes, from the document and from its root.
void ExpectWalkAsXPath(IXMLDOMDocument2* doc, const std::string& name) {
  auto root = Root(doc);
  for (const std::string& query : {"//" + name, ".//" + name, "//" + name + "[@k='1']"}) {
    SCOPED_TRACE(query);
    for (IXMLDOMNode* context : {static_cast<IXMLDOMNode*>(doc), static_cast<IXMLDOMNode*>(root.Get())}) {
      std::vector<xmlNodePtr> walked, reference;
      ASSERT_TRUE(xml::IsSimpleSelection(query));
      ASSERT_EQ(xml::Select(XmlOf(context), query, false, walked), S_OK);
      ASSERT_EQ(xml::SelectWithXPath(XmlOf(context), query, reference), S_OK);
      EXPECT_EQ(walked, reference);
    }
  }
}

ComPtr<IXMLDOMNode> Created(IXMLDOMDocument2* doc, const char* name, bool marked = true) {
  auto e = NewElement(doc, name);
  if (marked) e->setAttribute(Bstr("k"), Bstr("1"));
  return ComPtr<IXMLDOMNode>(e.Get());
}

TEST(XmlNames, EveryWayIntoATreeIsCounted) {
  constexpr std::string_view kStart = "<r><x/><y><x k='1'/></y></r>";
  using Make = std::function<ComPtr<IXMLDOMDocument2>()>;
  const std::pair<const char*, Make> kCases[] = {
      {"parsed", [&] { return Parse(kStart); }},
      {"parsed keeping blanks", [&] { return Parse("<r> <x/> <y> <x k='1'/> </y> <x/> </r>", true); }},
      {"created",
       [&] {
         auto doc = Parse(kStart);
         Append(Root(doc.Get()).Get(), Created(doc.Get(), "x").Get());
         return doc;
       }},
      {"created with a namespace",
       [&] {
         auto doc = Parse(kStart);
         ComPtr<IXMLDOMNode> e;
         doc->createNode(NODE_ELEMENT, Bstr("p:x"), Bstr("urn:p"), &e);
         Append(Root(doc.Get()).Get(), e.Get());
         Append(Root(doc.Get()).Get(), Created(doc.Get(), "x").Get());
         return doc;
       }},
      {"cloned",
       [&] {
         auto doc = Parse(kStart);
         ComPtr<IXMLDOMNode> copy;
         SelectOne(doc.Get(), "/r/y")->cloneNode(VARIANT_TRUE, &copy);
         Append(Root(doc.Get()).Get(), copy.Get());
         return doc;
       }},
      {"moved from another document",
       [&] {
         auto doc = Parse(kStart);
         auto other = Parse("<o><w><x k='1'/><x/></w></o>");
         Append(Root(doc.Get()).Get(), SelectOne(other.Get(), "/o/w").Get());
         return doc;
       }},
      {"cloned in another document and moved",
       [&] {
         auto doc = Parse(kStart);
         auto other = Parse("<crypted><x k='1'/></crypted>");
         ComPtr<IXMLDOMNode> copy;
         SelectOne(other.Get(), "/crypted/x")->cloneNode(VARIANT_TRUE, &copy);
         Append(Root(doc.Get()).Get(), copy.Get());
         return doc;
       }},
      {"kept from before a load",
       [&] {
         auto doc = Parse("<old><x k='1'/><x/></old>");
         auto kept = SelectOne(doc.Get(), "/old/x");
         VARIANT_BOOL ok = VARIANT_FALSE;
         doc->loadXML(Bstr(kStart), &ok);
         Append(Root(doc.Get()).Get(), kept.Get());
         return doc;
       }},
      {"removed and put back",
       [&] {
         auto doc = Parse(kStart);
         auto y = SelectOne(doc.Get(), "/r/y");
         Root(doc.Get())->removeChild(y.Get(), nullptr);
         Append(Root(doc.Get()).Get(), Created(doc.Get(), "y", false).Get());
         Append(Root(doc.Get()).Get(), y.Get());
         return doc;
       }},
      {"transformed",
       [&] {
         auto doc = Parse(kStart);
         auto sheet = Parse(
             "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
             "<xsl:template match='/'><r><xsl:copy-of select='//x'/><x k='1'/></r></xsl:template>"
             "</xsl:stylesheet>");
         auto out = NewDoc();
         EXPECT_EQ(doc->transformNodeToObject(sheet.Get(), out.Get()), S_OK);
         return out;
       }},
      {"cloned document",
       [&] {
         auto doc = Parse(kStart);
         Append(Root(doc.Get()).Get(), Created(doc.Get(), "x").Get());
         ComPtr<IXMLDOMNode> copy;
         doc->cloneNode(VARIANT_TRUE, &copy);
         return copy.As<IXMLDOMDocument2>();
       }},
      {"indented",
       [&] {
         auto doc = Parse(kStart);
         Append(Root(doc.Get()).Get(), Created(doc.Get(), "x").Get());
         auto out = NewDoc();
         EXPECT_TRUE(xml::IndentDocument(doc.Get(), out.Get()));
         return out;
       }},
  };
  for (const auto& [label, make] : kCases) {
    SCOPED_TRACE(label);
    auto doc = make();
    ASSERT_TRUE(doc);
    for (const char* name : {"x", "y", "w", "crypted", "absent"}) ExpectWalkAsXPath(doc.Get(), name);
  }
}

TEST(XmlNames, NamesNeverHeldAndAllFound) {
  auto doc = Parse("<r><crypted/><a/><crypted k='1'/><b><a/></b></r>");
  xml::Tree& tree = xml::TreeOf(XmlOf(doc.Get()));
  EXPECT_EQ(tree.names.Bound(tree.doc, "absent"), 0u);
  EXPECT_EQ(tree.names.Bound(tree.doc, "k"), 0u);  // an attribute's name is no element's
  EXPECT_EQ(tree.names.Bound(tree.doc, "crypted"), 2u);
  // A removed element still counts: the bound stays above what the tree holds.
  auto first = SelectOne(doc.Get(), "//crypted");
  Root(doc.Get())->removeChild(first.Get(), nullptr);
  EXPECT_EQ(tree.names.Bound(tree.doc, "crypted"), 2u);
  EXPECT_EQ(Items(SelectAll(doc.Get(), "//crypted").Get()), std::vector<std::string>{"<crypted k=\"1\"/>"});
}

}  // namespace
}  // namespace tessel::test

namespace tessel::test {
namespace {

// The count the document gives of its elements: what is in the tree now, by qualified name,
// whether parsed, created or moved away.
TEST(XmlNames, ElementCountsAreThoseOfTheTree) {
  auto doc = Parse("<r xmlns:p='urn:p'><a/><p:a/><b><a/><!--a--><a>t</a></b><c/></r>");
  auto root = Root(doc.Get());
  Append(SelectOne(root.Get(), "b").Get(), NewElement(doc.Get(), "p:a").Get());
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(SelectOne(root.Get(), "c").Get(), &removed), S_OK);
  Bstr counts;
  ASSERT_EQ(ComPtr<IXMLDOMDocument2>(doc).As<ITesselDocument>()->getElementCounts(&counts), S_OK);
  EXPECT_EQ(counts.Utf8(), "a\t3\nb\t1\np:a\t2\nr\t1\n");
}

}  // namespace
}  // namespace tessel::test
