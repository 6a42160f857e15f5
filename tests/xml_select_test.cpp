// Selections: XPath 1.0 relative to the node, results in document order; the tree walk that
// answers the component's simple forms gives what libxml2's XPath gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/xml/dom_node.h"
#include "platform/xml/select.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

using xml::AsDomNode;
using tessel::ModuleLockCount;

// The b elements sit at depths 2, 1 and 3, yet "//b/@n" returns n=2 before n=3. The b with n=2
// lies inside the first a, so it starts earlier in the document even though it is deeper.
TEST(XmlSelect, DocumentOrderAndRelativeEvaluation) {
  auto doc = Parse("<r><a n='1'><b n='2'/></a><b n='3'><a n='4'><b n='5'/></a></b></r>");
  EXPECT_EQ(Items(SelectAll(doc.Get(), "//b/@n").Get()), (std::vector<std::string>{"n=\"2\"", "n=\"3\"", "n=\"5\""}));
  // The union of two paths comes back in document order, not in the order written.
  EXPECT_EQ(Items(SelectAll(doc.Get(), "//b/@n | //a/@n").Get()),
            (std::vector<std::string>{"n=\"1\"", "n=\"2\"", "n=\"3\"", "n=\"4\"", "n=\"5\""}));
  // "/r/b" matches only the b that is a direct child of r, the one with n='3'. The selections that
  // follow are evaluated from it.
  auto b3 = SelectOne(doc.Get(), "/r/b");
  // A relative "a/b" only looks inside b3's own subtree, so the a n=4 and its b n=5 are the only
  // path, and the result is just b n=5.
  EXPECT_EQ(Items(SelectAll(b3.Get(), "a/b").Get()), std::vector<std::string>{"<b n=\"5\"/>"});
  // ".." climbs to r, whose only child a is n=1. The a n=4 is a grandchild of r and does not match
  // "../a".
  EXPECT_EQ(Items(SelectAll(b3.Get(), "../a/@n").Get()), std::vector<std::string>{"n=\"1\""});
  // ancestor-or-self covers b3 and r. r has no n attribute, so only b3's n=3 is returned.
  EXPECT_EQ(Items(SelectAll(b3.Get(), "ancestor-or-self::*/@n").Get()), std::vector<std::string>{"n=\"3\""});
  // "/" and "//" search from the root of the node's document, also from a detached node.
  EXPECT_EQ(SelectAll(b3.Get(), "//a").Get() != nullptr, true);
  // Once detached, b3 still belongs to doc. "//" then searches doc's remaining tree, r/a/b, and no
  // longer reaches b3's subtree, so only n=2 is left.
  ASSERT_EQ(Root(doc.Get())->removeChild(b3.Get(), nullptr), S_OK);
  EXPECT_EQ(Items(SelectAll(b3.Get(), "//b/@n").Get()), std::vector<std::string>{"n=\"2\""});
  // ".//b" means child b of any descendant-or-self of b3, so b3 itself is not a candidate. Only
  // the detached b n=5 matches, not n=3.
  EXPECT_EQ(Items(SelectAll(b3.Get(), ".//b/@n").Get()), std::vector<std::string>{"n=\"5\""});

  // When nothing matches, selectSingleNode returns S_FALSE rather than an error, and it clears the
  // out pointer.
  ComPtr<IXMLDOMNode> none;
  EXPECT_EQ(doc->selectSingleNode(Bstr("//missing"), &none), S_FALSE);
  EXPECT_EQ(none.Get(), nullptr);
  ComPtr<IXMLDOMNodeList> list;
  // The bad strings are an unclosed predicate, a number rather than a node-set, an undeclared
  // prefix, an empty string and trailing tokens. Each must fail with E_FAIL in both the list call
  // and the single-node call.
  for (const char* bad : {"//a[", "count(//a)", "//p:a", "", "//a[@n=\"1\"] extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(doc->selectNodes(Bstr(bad), &list), E_FAIL);
    EXPECT_EQ(doc->selectSingleNode(Bstr(bad), &none), E_FAIL);
  }
}

TEST(XmlSelect, LargeResultsMakeNodeObjectsOnlyWhenAsked) {
  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i) xml += "<v name='n" + std::to_string(i) + "'/>";
  auto doc = Parse(xml + "</r>");
  // The count is read just before selecting, so any rise comes from the selection itself. A rise
  // of exactly one shows that none of the 20000 matches got a node object up front.
  long objects = ModuleLockCount().load();
  auto list = SelectAll(doc.Get(), "//v");
  EXPECT_EQ(ModuleLockCount().load(), objects + 1);  // the list alone
  LONG n = 0;
  ASSERT_EQ(list->get_length(&n), S_OK);
  EXPECT_EQ(n, 20000);
  ComPtr<IXMLDOMNode> last;
  // Index 19999 is the last of the 20000, and its node object is made only now, at the request.
  ASSERT_EQ(list->get_item(19999, &last), S_OK);
  EXPECT_EQ(Xml(last.Get()), "<v name=\"n19999\"/>");
  ComPtr<IXMLDOMNode> item;
  // nextNode walks the same list from its start, yielding each of the 20000 matches once before it
  // stops returning S_OK.
  int count = 0;
  while (list->nextNode(&item) == S_OK) ++count;
  EXPECT_EQ(count, 20000);
}

// The walk and libxml2's XPath, on varied documents, contexts and expressions.
TEST(XmlSelect, WalkGivesWhatXPathGives) {
  const char* documents[] = {
      "<VariablesExchangeFile><dataBlock>"
      "<variables name='Motor_1' typeName='BOOL'><comment>c</comment><variableInit value='1'/></variables>"
      "<variables name='motor_1' typeName='INT'/><variables name='' typeName='INT'/><variables typeName='REAL'/>"
      "<variables name='Mo\"tor'/><variables name=\"it's\"/></dataBlock>"
      "<dataBlock><variables name='MOTOR_1'><variables name='Motor_1'/></variables></dataBlock></VariablesExchangeFile>",
      "<r xmlns='urn:d' xmlns:p='urn:p'><a name='x'/><p:a name='x'/><b p:name='x' name='y'/></r>",
      "<r xmlns:p='urn:p'><a name='x'><p:a name='x'/>text<!--c--><?pi d?><![CDATA[z]]></a>"
      "<a name='\xC3\xA9t\xC3\xA9'/><a name='&lt;&amp;&quot;'/><a name='\xF0\x9D\x84\x9E'/><a:b xmlns:a='urn:a'/></r>",
      "<a><a><a name='1'/></a><b><a name='2'><a/></a></b></a>",
  };
  // "/" stands for the document itself. The others pick the root element, its first child, the
  // last element anywhere, the first name attribute and the first text node, each as the first
  // match of SelectOne.
  const char* contexts[] = {"/", "/*", "/*/*[1]", "//*[last()]", "//@name", "//text()"};
  const char* queries[] = {
      "//variables", "//*", "//a", "//b", "//variables[@name=\"Motor_1\"]", "//variables [@name=\"Motor_1\"]",
      "//* [@name='x']", "//variables[@name=\"\"]", "//variables[translate(@name,'motr','MOTR')=\"MOTOR_1\"]",
      "//variables[translate(@name,'mo','M')=\"MtR_1\"]", "//a[translate(@missing,'a','A')=\"\"]",
      "//a[@name=\"\xC3\xA9t\xC3\xA9\"]", "//a[translate(@name,'\xC3\xA9','E')=\"EtE\"]",
      "//a[@name='<&\"']", "//a[@name=\"\xF0\x9D\x84\x9E\"]", "//variables[@name=\"it's\"]", "./a", "./*",
      ".//a", ".//*", "a", "*", "./variables", ".//variables[@typeName='INT']", "  //a[ @name = 'x' ]  ",
      "//dataBlock", "//comment",
      // the filters of SelectWithFilter: beginning (case folded or not) and containing
      "./variables[substring(translate(@name,'motr','MOTR'),1,5)=\"MOTOR\"]", ".//variables[substring(@name,1,2)=\"Mo\"]",
      "//a[substring(@missing,1,0)=\"\"]", "//a[substring(translate(@name,'\xC3\xA9','\xC3\x89'),1,1)=\"\xC3\x89\"]",
      "//variables[contains(translate(@name,'motr','MOTR'),\"TOR\")]", "//a[contains(@name,'')]", "//*[contains(@name,'x')]",
      // the format evolution's requests: a missing attribute, a parent's name
      "//variables[not(@name)]", "//a[ not( @name ) ]", "//*[not(@name)]", "./a[not(@name)]", ".//a[not(@name)]",
      "//dataBlock/variables", "//variables/variables", "//a/a", "//r/a[@name='x']", "//a / a[not(@name)]",
      "//dataBlock/variables[translate(@name,'motr','MOTR')=\"MOTOR_1\"]",
  };
  for (const char* xmlText : documents) {
    auto doc = Parse(xmlText);
    for (const char* contextQuery : contexts) {
      ComPtr<IXMLDOMNode> context;
      if (std::string(contextQuery) == "/")
        context = ComPtr<IXMLDOMNode>(doc.Get());
      else
        context = SelectOne(doc.Get(), contextQuery);
      // A context that matches nothing in a document is skipped. For example, "//text()" finds
      // nothing in the last document, which has no text.
      if (!context) continue;
      // Both evaluators start from the same underlying libxml2 node, so their result vectors can
      // be compared pointer by pointer.
      xmlNodePtr node = AsDomNode(context.Get())->Xml();
      for (const char* q : queries) {
        SCOPED_TRACE(std::string(xmlText) + " | " + contextQuery + " | " + q);
        // Every listed query must be a simple form. The comparison then really exercises the walk
        // against libxml2 rather than libxml2 against itself.
        ASSERT_TRUE(xml::IsSimpleSelection(q));
        std::vector<xmlNodePtr> walked, expected, first;
        ASSERT_EQ(xml::Select(node, q, false, walked), S_OK);
        ASSERT_EQ(xml::SelectWithXPath(node, q, expected), S_OK);
        // Comparing the pointer vectors checks both that the same nodes are found and that they
        // come in the same order.
        EXPECT_EQ(walked, expected);
        // With the third argument true, only the first match is kept. It must equal expected's
        // first element, or be empty when expected is empty.
        ASSERT_EQ(xml::Select(node, q, true, first), S_OK);
        EXPECT_EQ(first, std::vector<xmlNodePtr>(expected.begin(), expected.begin() + (expected.empty() ? 0 : 1)));
      }
    }
  }
  // Forms the walk leaves to libxml2.
  for (const char* q : {"//a[1]", "./dataBlock/variables", "//p:a", "//a[@n=1]", "//*/b", "//a/*", "//a//b", "//a/b/c",
                        "//a[not(@n)='x']", "//a[not(@p:n)]", ".//a/b", "a/b", "//a[@x='1' and @y='2']", "/a", ".", "//@name",
                        "//a[@name!='x']", "//text()", "//a[translate(@n,\"a\",'b')='c'][2]"})
    EXPECT_FALSE(xml::IsSimpleSelection(q)) << q;
}

}  // namespace
}  // namespace tessel::test
