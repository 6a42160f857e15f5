// Selections by attribute value answered from indexes give what libxml2's XPath gives for the
// same expression, after every kind of edit through the component: attributes set and
// removed (through element wrappers and the DOM, an attribute's text included), elements
// created, removed, moved and replaced by text, a wrapper bound to another node, a new
// document loaded, a style sheet applied. Generated documents and edits, fixed seeds.
#include <random>

#include "element/query.h"
#include "export_support.h"
#include "platform/xml/dom_node.h"
#include "platform/xml/select.h"

namespace tessel::test {
namespace {

// Names that are prefixes, case variants and parts of each other, letters whose upper case
// is shared (ſ and s, σ and ς), quotes, and the empty value.
const std::vector<std::string> kValues = {
    "Motor", "motor", "MOTOR_1", "Motor_12", "Mo", "motorX", "Pump", "pump_2", "",
    "\xC3\x89t\xC3\xA9",                        // Été
    "\xC3\xA9t\xC3\xA9_2",                      // été_2
    "stra\xC3\x9F" "e",                         // straße
    "\xC5\xBFuper", "Super",                    // ſuper, Super
    "\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3",     // σς, ΣΣ
    "it's", "say \"x\"",
};

// The fixture generates documents and random edits from a fixed-seed generator, so a failing step
// comes back the same way on every run.
class SelectionIndex : public ServicesTest {
 protected:
  std::mt19937 random_{20241213};

  // Pick returns a uniform value from 0 to n - 1, so callers must pass a positive n. Any only
  // calls it after checking that its list is not empty.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  const std::string& Value() { return kValues[Pick(kValues.size())]; }

  // With six equally likely cases, one in six variables has no name, one in six holds a named
  // nested variable, and four in six are plain named variables.
  std::string Variable() {
    switch (Pick(6)) {
      case 0: return "<variables typeName='INT'/>";  // no name
      case 1: return "<variables name=\"" + Escaped(Value()) + "\"><variables name=\"" + Escaped(Value()) + "\"/></variables>";
      default: return "<variables name=\"" + Escaped(Value()) + "\" typeName='BOOL'/>";
    }
  }
  // Only the double quote is escaped, because values go into double-quoted attributes and no entry
  // of kValues contains & or <.
  static std::string Escaped(const std::string& v) {
    std::string out;
    for (char c : v) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
  }
  // Each document has three data blocks of forty variables, not counting the nested ones.
  std::string Document() {
    std::string xml = "<VariablesExchangeFile>";
    for (int block = 0; block < 3; ++block) {
      xml += "<dataBlock>";
      for (int i = 0; i < 40; ++i) xml += Variable();
      xml += "</dataBlock>";
    }
    return xml + "</VariablesExchangeFile>";
  }

  // GetNext is called until it stops returning S_OK, which collects every element of the list.
  std::vector<ComPtr<ISRCElement>> Elements(const char* name) {
    std::vector<ComPtr<ISRCElement>> found;
    ComPtr<IUnknown> listUnknown;
    EXPECT_EQ(Walk()->SelectElements(Bstr(name), &listUnknown), S_OK);
    auto list = QueryAs<ISRCElementList>(listUnknown.Get());
    ComPtr<IUnknown> item;
    while (list && list->GetNext(&item) == S_OK) found.push_back(AsElement(item.Get()));
    return found;
  }
  // Any gives null when no element has that name. Each edit checks for this and then does nothing.
  ComPtr<ISRCElement> Any(const char* name) {
    auto all = Elements(name);
    return all.empty() ? nullptr : all[Pick(all.size())];
  }
  static ComPtr<IXMLDOMNode> Node(ISRCElement* element) {
    ComPtr<IUnknown> node;
    EXPECT_EQ(element->GetXMLDOMNode(&node), S_OK);
    return QueryAs<IXMLDOMNode>(node.Get());
  }
  // Both the component's answers and XPath's answers are reduced to the libxml2 nodes beneath
  // them, so they can be compared as pointers.
  static xmlNodePtr Xml(IXMLDOMNode* node) { return xml::AsDomNode(node)->Xml(); }
  // The attribute node "name" of an element, when it has one.
  static ComPtr<IXMLDOMNode> NameAttribute(ISRCElement* element) {
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    ComPtr<IXMLDOMNode> attribute;
    if (element && Node(element)->get_attributes(&attributes) == S_OK) attributes->getNamedItem(Bstr("name"), &attribute);
    return attribute;
  }

  // One edit of a random kind; returns what it did.
  std::string Edit(const std::string& sheet) {
    // The variable and the block are picked before the edit kind, so either may be null. Each case
    // still returns its label when it had nothing to act on.
    auto variable = Any("variables");
    auto block = Any("dataBlock");
    switch (Pick(11)) {
      case 0:
        if (variable) SetAttribute(variable.Get(), "name", Value());
        return "SetAttribute";
      case 1:
        if (block) SetAttribute(Sub(block.Get(), "variables").Get(), "name", Value());
        return "CreateSubElement";
      case 2:
        if (variable) {
          ComPtr<IUnknown> parent;
          variable->GetParent(&parent);
          EXPECT_EQ(AsElement(parent.Get())->RemoveChild(variable.Get()), S_OK);
        }
        return "RemoveChild";
      case 3:
        // Setting text replaces the block's variables, so it happens only one time in four to keep
        // the document populated.
        if (Pick(4) == 0 && block) {
          EXPECT_EQ(block->SetText(Bstr("text")), S_OK);
        }
        return "SetText";
      case 4:
        if (variable && block) {
          // The existing variable is inserted into the picked block, which moves it from wherever
          // it was.
          EXPECT_EQ(block->InsertChildBefore(variable.Get(), nullptr), S_OK);
        }
        return "InsertChildBefore";
      case 5:
        if (variable) {
          // The attribute is removed through the DOM, not through the element wrapper, so the
          // indexes must see edits from both paths.
          EXPECT_EQ(QueryAs<IXMLDOMElement>(Node(variable.Get()).Get())->removeAttribute(Bstr("name")), S_OK);
        }
        return "removeAttribute";
      case 6:
        if (auto attribute = NameAttribute(variable.Get())) {
          EXPECT_EQ(attribute->put_nodeValue(Bstr(Value())), S_OK);
        }
        return "attribute put_nodeValue";
      case 7: {
        ComPtr<IXMLDOMNode> text;
        // This edit changes the attribute's text child, not the attribute itself.
        if (auto attribute = NameAttribute(variable.Get()); attribute && attribute->get_firstChild(&text) == S_OK && text) {
          EXPECT_EQ(text->put_nodeValue(Bstr(Value())), S_OK);
        }
        return "attribute text put_nodeValue";
      }
      case 8:
        if (variable && block) {
          // The block wrapper is bound to the variable's node, so later selections through that
          // wrapper run from the new node.
          EXPECT_EQ(block->SetXMLDOMNode(Node(variable.Get()).Get()), S_OK);
        }
        return "SetXMLDOMNode";
      case 9:
        // Loading a new document and applying the sheet replace the whole tree, so each happens
        // only one time in five.
        if (Pick(5) == 0) {
          EXPECT_EQ(S().LoadXML(Bstr(Document())), S_OK);
        }
        return "LoadXML";
      default:
        if (Pick(5) == 0) {
          EXPECT_EQ(UtilitiesEx()->ApplyXSL(Bstr(sheet)), S_OK);
        }
        return "ApplyXSL";
    }
  }

  // The nodes of an element list.
  static std::vector<xmlNodePtr> Nodes(IUnknown* listUnknown) {
    std::vector<xmlNodePtr> out;
    auto list = QueryAs<ISRCElementList>(listUnknown);
    ComPtr<IUnknown> item;
    while (list && list->GetNext(&item) == S_OK) out.push_back(Xml(Node(AsElement(item.Get()).Get()).Get()));
    return out;
  }
  // XPath is run from the given context node and its answer is taken as the expected result.
  static std::vector<xmlNodePtr> Reference(IXMLDOMNode* context, const std::u16string& expression) {
    std::vector<xmlNodePtr> out;
    EXPECT_EQ(xml::SelectWithXPath(Xml(context), ToUtf8(expression), out), S_OK) << ToUtf8(expression);
    return out;
  }

  // Every selection by attribute value, each asked twice (the second from an index), against
  // XPath's answer to the expression it stands for.
  void CheckSelections(const std::string& edit) {
    auto block = Any("dataBlock");
    ComPtr<IXMLDOMElement> rootElement;
    ASSERT_EQ(S().fileInfo_.document->get_documentElement(&rootElement), S_OK);
    // Every check is done in both query modes, and each mode runs six random rounds.
    for (bool mode : {true, false}) {
      SetQueryMode(mode);
      for (int round = 0; round < 6; ++round) {
        const Bstr value(Value()), name(Pick(4) == 0 ? "*" : "variables"), attribute("name");
        // "*" is passed as a null element name to the list selections, while the single and filter
        // selections take the name string itself.
        const BSTR element = name.View() == u"*" ? nullptr : name.Get();
        SCOPED_TRACE(edit + ", query mode " + std::to_string(mode) + ", " + value.Utf8() + ", " + name.Utf8());
        // The first call may build an index and the second is answered from it, so both must match
        // XPath.
        for (int twice = 0; twice < 2; ++twice) {
          ComPtr<IUnknown> list, single;
          ASSERT_EQ(Walk()->SelectElementsWithAttributeValue(element, attribute, value, &list), S_OK);
          EXPECT_EQ(Nodes(list.Get()), Reference(rootElement.Get(), ElementsWithAttributeExpression(element, attribute, value)));
          ASSERT_EQ(S().SelectElementsWithAttributeValueNoTranslate(element, attribute, value, &list), S_OK);
          EXPECT_EQ(Nodes(list.Get()),
                    Reference(rootElement.Get(), ElementsWithAttributeNoTranslateExpression(element, attribute, value)));
          ASSERT_EQ(Walk()->SelectSingleElementWithAttributeValue(name, attribute, value, &single), S_OK);
          auto all = Reference(rootElement.Get(), SingleElementWithAttributeExpression(name, attribute, value));
          // The single selection must return XPath's first node, or null when XPath finds nothing.
          EXPECT_EQ(single ? Xml(Node(AsElement(single.Get()).Get()).Get()) : nullptr, all.empty() ? nullptr : all[0]);
          if (!block) continue;
          const auto context = Node(block.Get());
          ASSERT_EQ(block->SelectChildElementsWithAttributeValue(element, attribute, value, &list), S_OK);
          EXPECT_EQ(Nodes(list.Get()), Reference(context.Get(), ChildrenWithAttributeExpression(element, attribute, value)));
          // SelectWithFilter is checked with filter types 1 and 2, each against its own
          // expression.
          for (USHORT type : {1, 2}) {
            ASSERT_EQ(block->SelectWithFilter(name, attribute, value, type, &list), S_OK);
            EXPECT_EQ(Nodes(list.Get()), Reference(context.Get(), FilterExpression(name, attribute, value, type)));
          }
        }
      }
    }
    // Query mode is set back to true so that the next edit runs in the same mode every step.
    SetQueryMode(true);
  }
};

TEST_F(SelectionIndex, GivesWhatXPathGivesAfterRandomEdits) {
  // The sheet copies the document and prefixes every name attribute with "t", which changes the
  // values that the indexes hold.
  const std::string sheet = dir_.Write("rename.xsl", R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
      <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
      <xsl:template match="@name"><xsl:attribute name="name"><xsl:value-of select="concat('t', .)"/></xsl:attribute></xsl:template>
    </xsl:stylesheet>)x");
  ASSERT_EQ(S().LoadXML(Bstr(Document())), S_OK);
  for (int step = 0; step < 150; ++step) {
    const std::string edit = Edit(sheet);
    CheckSelections(std::to_string(step) + " after " + edit);
    // The loop stops at the first failure so later steps do not pile up reports on a document that
    // is already inconsistent.
    if (HasFatalFailure() || HasFailure()) break;
  }
}

}  // namespace
}  // namespace tessel::test
