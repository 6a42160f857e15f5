// Lifetime of DOM nodes: every handle stays valid whatever happens to the tree, its
// parent, or the document it came from. Run under AddressSanitizer too.
#include <gtest/gtest.h>

#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

// The document is created by class identifier through CoCreateInstance. Its node interface is the
// same pointer as a plain upcast, so the document and the node view share one object identity.
TEST(XmlLifetime, DocumentClassIsCreatedByItsIdentifier) {
  ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  ComPtr<IXMLDOMNode> asNode;
  ASSERT_EQ(doc->QueryInterface(&asNode), S_OK);
  EXPECT_EQ(asNode.Get(), static_cast<IXMLDOMNode*>(doc.Get()));
}

// Three routes to the same element (two queries and firstChild) return the same object pointer,
// and the root's parent is the document object itself.
TEST(XmlLifetime, NodeObjectIsTheSameForTheSameNode) {
  auto doc = Parse("<r><a/><b/></r>");
  auto a1 = SelectOne(doc.Get(), "//a");
  auto a2 = SelectOne(doc.Get(), "/r/a");
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(Root(doc.Get())->get_firstChild(&first), S_OK);
  EXPECT_EQ(a1.Get(), a2.Get());
  EXPECT_EQ(a1.Get(), first.Get());
  ComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(Root(doc.Get())->get_parentNode(&parent), S_OK);
  EXPECT_EQ(parent.Get(), static_cast<IXMLDOMNode*>(doc.Get()));
}

TEST(XmlLifetime, RemovedNodeOutlivesItsFormerParentAndDocument) {
  ComPtr<IXMLDOMNode> kept;
  {
    // The prefix p is declared on r, not on the node that is kept, so the kept node must carry
    // that declaration with it after it is detached.
    auto doc = Parse("<r xmlns:p='urn:p'><a><p:b p:x='1'>text</p:b></a></r>");
    auto a = SelectOne(doc.Get(), "/r/a");
    auto b = SelectOne(a.Get(), "*");
    ASSERT_EQ(a->removeChild(b.Get(), &kept), S_OK);
    EXPECT_EQ(kept.Get(), b.Get());
    // The former parent goes, then the root, then the document handle.
    ASSERT_EQ(Root(doc.Get())->removeChild(a.Get(), nullptr), S_OK);
    a = nullptr;
    // Reloads the same document object while kept still refers to a node from the old tree; the
    // out flag is not requested.
    doc->loadXML(Bstr("<other/>"), nullptr);
  }
  // The namespace of the removed node was declared on its former ancestor.
  EXPECT_EQ(Xml(kept.Get()), "<p:b xmlns:p=\"urn:p\" p:x=\"1\">text</p:b>");
  ComPtr<IXMLDOMNode> parent;
  // A detached node reports S_FALSE for its parent.
  EXPECT_EQ(kept->get_parentNode(&parent), S_FALSE);
  ComPtr<IXMLDOMDocument2> owner;
  // The owner is still the document object, which now holds the reloaded content.
  ASSERT_EQ(kept->get_ownerDocument(&owner), S_OK);
  EXPECT_EQ(Xml(owner.Get()), "<other/>\n");
}

// A node handle and a selection list taken before loadXML still read the old content afterwards,
// and the old node can join the new tree.
TEST(XmlLifetime, HandlesSurviveALoadThatReplacesTheContent) {
  auto doc = Parse("<r><a>one</a></r>");
  auto a = SelectOne(doc.Get(), "//a");
  auto list = SelectAll(doc.Get(), "//a");
  VARIANT_BOOL ok;
  ASSERT_EQ(doc->loadXML(Bstr("<s><a>two</a></s>"), &ok), S_OK);
  EXPECT_EQ(Text(a.Get()), "one");
  EXPECT_EQ(Items(list.Get()), std::vector<std::string>{"<a>one</a>"});
  // The old node can be put into the new tree.
  Append(Root(doc.Get()).Get(), a.Get());
  EXPECT_EQ(Xml(doc.Get()), "<s><a>two</a><a>one</a></s>\n");
}

// Moving a subtree to another document keeps every handle into it: the element, a nested element,
// a text child and a list of its attributes. This holds even after the source document is
// released.
TEST(XmlLifetime, NodeMovedBetweenDocumentsKeepsItsHandles) {
  auto source = Parse("<r><a x='1'><b>t</b></a></r>");
  auto target = Parse("<t/>");
  auto a = SelectOne(source.Get(), "//a");
  auto b = SelectOne(source.Get(), "//b");
  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(b->get_firstChild(&text), S_OK);
  auto attributes = SelectAll(source.Get(), "//@x");
  Append(Root(target.Get()).Get(), a.Get());
  source = nullptr;  // the source document goes while its former nodes live on

  EXPECT_EQ(Xml(target.Get()), "<t><a x=\"1\"><b>t</b></a></t>\n");
  ComPtr<IXMLDOMDocument2> owner;
  // The owner document follows the move.
  ASSERT_EQ(b->get_ownerDocument(&owner), S_OK);
  EXPECT_EQ(owner.Get(), target.Get());
  ASSERT_EQ(text->put_text(Bstr("changed")), S_OK);
  // The attribute list was selected from the source, which is now released, and it still reaches
  // x.
  EXPECT_EQ(Items(attributes.Get()), std::vector<std::string>{"x=\"1\""});
  EXPECT_EQ(Xml(target.Get()), "<t><a x=\"1\"><b>changed</b></a></t>\n");
  // And back again.
  auto again = Parse("<u/>");
  // Moving b out of a and releasing target leaves a with only its attribute, reachable through its
  // own handle.
  Append(Root(again.Get()).Get(), b.Get());
  target = nullptr;
  EXPECT_EQ(Xml(again.Get()), "<u><b>changed</b></u>\n");
  EXPECT_EQ(Xml(a.Get()), "<a x=\"1\"/>");
}

// Appending a text node next to an existing one keeps them as two children until normalize runs.
// normalize merges into the first node and detaches the second, which keeps its own value.
TEST(XmlLifetime, AdjacentTextNodesStaySeparateOnInsert) {
  auto doc = Parse("<r>one</r>");
  auto root = Root(doc.Get());
  ComPtr<IXMLDOMNode> one, two;
  ASSERT_EQ(root->get_firstChild(&one), S_OK);
  ASSERT_EQ(doc->createTextNode(Bstr("two"), &two), S_OK);
  Append(root.Get(), two.Get());
  LONG n = 0;
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(&children), S_OK);
  ASSERT_EQ(children->get_length(&n), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Text(one.Get()), "one");
  EXPECT_EQ(Text(two.Get()), "two");
  // normalize merges them; the merged-away node stays valid for its handle.
  ASSERT_EQ(root->normalize(), S_OK);
  ASSERT_EQ(children->get_length(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Text(one.Get()), "onetwo");
  EXPECT_EQ(Text(two.Get()), "two");
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(two->get_parentNode(&parent), S_FALSE);
}

// Once x is removed, the two texts are adjacent and normalize leaves the single child "ab".
TEST(XmlLifetime, RemovingWhatSeparatesTwoTextsLetsNormalizeMergeThem) {
  auto doc = Parse("<r>a<x/>b</r>");
  auto root = Root(doc.Get());
  auto x = SelectOne(doc.Get(), "//x");
  ASSERT_EQ(root->removeChild(x.Get(), nullptr), S_OK);
  ASSERT_EQ(root->normalize(), S_OK);
  ComPtr<IXMLDOMNodeList> children;
  LONG n = 0;
  ASSERT_EQ(root->get_childNodes(&children), S_OK);
  ASSERT_EQ(children->get_length(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Xml(root.Get()), "<r>ab</r>");
}

// put_text replaces all children and setAttribute replaces the value. Removed children keep their
// contents, and the attribute's old text child still reads "v" while the attribute shows "w". A
// removed attribute keeps its last value.
TEST(XmlLifetime, SettingTextOrAttributesKeepsChildHandles) {
  auto doc = Parse("<r a='v'><x><y/></x>tail</r>");
  auto root = Root(doc.Get());
  auto y = SelectOne(doc.Get(), "//y");
  auto tail = SelectOne(doc.Get(), "/r/text()");
  auto attr = SelectOne(doc.Get(), "/r/@a");
  ComPtr<IXMLDOMNode> attrText;
  ASSERT_EQ(attr->get_firstChild(&attrText), S_OK);
  ASSERT_EQ(root->put_text(Bstr("new")), S_OK);
  ASSERT_EQ(root->setAttribute(Bstr("a"), Bstr("w")), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<r a=\"w\">new</r>\n");
  EXPECT_EQ(Xml(y.Get()), "<y/>");
  EXPECT_EQ(Text(tail.Get()), "tail");
  EXPECT_EQ(Text(attrText.Get()), "v");
  ASSERT_EQ(root->removeAttribute(Bstr("a")), S_OK);
  EXPECT_EQ(Xml(attr.Get()), "a=\"w\"");
}

TEST(XmlLifetime, ReplaceChildKeepsTheOldChild) {
  auto doc = Parse("<r><old><c/></old><n/></r>");
  auto root = Root(doc.Get());
  auto oldChild = SelectOne(doc.Get(), "//old");
  auto c = SelectOne(doc.Get(), "//c");
  auto fresh = NewElement(doc.Get(), "fresh");
  ComPtr<IXMLDOMNode> out;
  // replaceChild hands back the replaced child through out, as the same object.
  ASSERT_EQ(root->replaceChild(fresh.Get(), oldChild.Get(), &out), S_OK);
  EXPECT_EQ(out.Get(), oldChild.Get());
  oldChild = nullptr;
  out = nullptr;
  EXPECT_EQ(Xml(doc.Get()), "<r><fresh/><n/></r>\n");
  ComPtr<IXMLDOMNode> cParent;
  // Every handle to old is released, yet c still reaches it as its parent, so a child's handle
  // keeps its detached ancestors alive.
  ASSERT_EQ(c->get_parentNode(&cParent), S_OK);
  EXPECT_EQ(Name(cParent.Get()), "old");
  // Replacing a node by its own next sibling.
  auto n = SelectOne(doc.Get(), "//n");
  // Replacing fresh with its next sibling n moves n into fresh's place, which leaves a single
  // child.
  ASSERT_EQ(root->replaceChild(n.Get(), SelectOne(doc.Get(), "//fresh").Get(), nullptr), S_OK);
  EXPECT_EQ(Xml(doc.Get()), "<r><n/></r>\n");
}

// A selection list holds its nodes, not a live query. Removing them, replacing the tree's text,
// moving one to another document and releasing the document all leave the list reading the same
// three elements.
TEST(XmlLifetime, SelectionListOutlivesChangesOfTheDocument) {
  auto doc = Parse("<r><a>1</a><a>2</a><a>3</a></r>");
  auto list = SelectAll(doc.Get(), "//a");
  auto root = Root(doc.Get());
  // Remove every selected node (without keeping handles), then change the text of the tree.
  for (int i = 0; i < 3; ++i) {
    ComPtr<IXMLDOMNode> first;
    ASSERT_EQ(root->get_firstChild(&first), S_OK);
    ASSERT_EQ(root->removeChild(first.Get(), nullptr), S_OK);
  }
  ASSERT_EQ(root->put_text(Bstr("empty")), S_OK);
  EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"<a>1</a>", "<a>2</a>", "<a>3</a>"}));
  // A selected node moved to another document is reached through the list all the same.
  auto other = Parse("<o/>");
  ComPtr<IXMLDOMNode> second;
  ASSERT_EQ(list->get_item(1, &second), S_OK);
  Append(Root(other.Get()).Get(), second.Get());
  second = nullptr;
  // With the document and root released, the list is the only thing keeping the first and third
  // elements alive.
  doc = nullptr;
  root = nullptr;
  EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"<a>1</a>", "<a>2</a>", "<a>3</a>"}));
  EXPECT_EQ(Xml(other.Get()), "<o><a>2</a></o>\n");
}

// A deep clone starts with no parent, outlives its source document and node, and can be appended
// to another document. A shallow clone of it copies attributes but no children.
TEST(XmlLifetime, CloneGoesIntoAnotherDocument) {
  auto source = Parse("<r><crypted><p name='x'>t</p></crypted></r>");
  auto target = Parse("<t/>");
  auto p = SelectOne(source.Get(), "//p");
  ComPtr<IXMLDOMNode> clone;
  ASSERT_EQ(p->cloneNode(VARIANT_TRUE, &clone), S_OK);
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(clone->get_parentNode(&parent), S_FALSE);
  source = nullptr;
  p = nullptr;
  Append(Root(target.Get()).Get(), clone.Get());
  EXPECT_EQ(Xml(target.Get()), "<t><p name=\"x\">t</p></t>\n");
  ComPtr<IXMLDOMNode> shallow;
  ASSERT_EQ(clone->cloneNode(VARIANT_FALSE, &shallow), S_OK);
  EXPECT_EQ(Xml(shallow.Get()), "<p name=\"x\"/>");
}

// An element that is created but never attached, and a deep clone of the whole document, both stay
// usable after their document is released. The clone keeps the XML declaration.
TEST(XmlLifetime, CreatedNodesNeverAttachedAndDocumentClones) {
  ComPtr<IXMLDOMElement> loose;
  ComPtr<IXMLDOMNode> docClone;
  {
    auto doc = Parse("<?xml version='1.0'?><r><a/></r>");
    loose = NewElement(doc.Get(), "loose");
    ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, &docClone), S_OK);
  }
  ASSERT_EQ(loose->setAttribute(Bstr("k"), Bstr("v")), S_OK);
  EXPECT_EQ(Xml(loose.Get()), "<loose k=\"v\"/>");
  EXPECT_EQ(Xml(docClone.Get()), "<?xml version=\"1.0\"?>\n<r><a/></r>\n");
}

// The list's nextNode cursor moves on its own, so get_item does not advance it. The list is live
// and sees an appended d. An index past the end gives S_FALSE with a null node, and reset puts the
// cursor back on the first child.
TEST(XmlLifetime, ChildListIsLiveAndKeepsItsOwnPosition) {
  auto doc = Parse("<r><a/><b/><c/></r>");
  auto root = Root(doc.Get());
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(&children), S_OK);
  ComPtr<IXMLDOMNode> n;
  ASSERT_EQ(children->nextNode(&n), S_OK);
  EXPECT_EQ(Name(n.Get()), "a");
  ASSERT_EQ(children->get_item(2, &n), S_OK);
  EXPECT_EQ(Name(n.Get()), "c");
  ASSERT_EQ(children->nextNode(&n), S_OK);
  EXPECT_EQ(Name(n.Get()), "b");
  Append(root.Get(), NewElement(doc.Get(), "d").Get());
  ASSERT_EQ(children->get_item(3, &n), S_OK);
  EXPECT_EQ(Name(n.Get()), "d");
  EXPECT_EQ(children->get_item(4, &n), S_FALSE);
  EXPECT_EQ(n.Get(), nullptr);
  ASSERT_EQ(children->reset(), S_OK);
  ASSERT_EQ(children->nextNode(&n), S_OK);
  EXPECT_EQ(Name(n.Get()), "a");
}

}  // namespace
}  // namespace tessel::test
