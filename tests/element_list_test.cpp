// The element list: iteration, Item and its range, Length, Reset, mixed content, and a list
// wrapper without node list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "element/element.h"
#include "frame/fault.h"
#include "support/dom_helpers.h"
#include "support/test_support.h"

namespace tessel {
namespace {

// Returned by Item for an index outside 0 to Length minus 1. After the node list is set again, it
// is also what Length returns for a null out pointer.
constexpr HRESULT kNoNode = static_cast<HRESULT>(0xE0734003);

// Reads the name through the ISRCElement interface of a list item. A failed call records a
// non-fatal failure and still returns whatever name was filled in.
std::string NameOf(const ComPtr<IUnknown>& item) {
  Bstr name;
  EXPECT_EQ(item.As<ISRCElement>()->GetElementName(&name), S_OK);
  return name.Utf8();
}

class ElementListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root holds three elements mixed with a text node and a comment, so lists of elements can
    // be told apart from lists of all child nodes.
    doc_ = test::LoadXml(u"<root><one/>text<two/><!--c--><three/></root>");
    root_ = MakeElement(test::DocumentElement(doc_.Get()).Get());
    ComPtr<IUnknown> unk;
    // With a null name, the first child list of the root holds only the three elements.
    // GetChildElementList on the same root also yields the text and the comment.
    ASSERT_EQ(root_->GetFirstChildList(nullptr, &unk), S_OK);
    list_ = unk.As<ISRCElementList>();
  }
  test::RecordingSink quiet_;  // keeps the expected reports out of the test output
  ComPtr<IXMLDOMDocument2> doc_;
  ComPtr<ISRCElement> root_;
  ComPtr<ISRCElementList> list_;
};

TEST_F(ElementListTest, IteratesAndResets) {
  ComPtr<IUnknown> item;
  std::vector<std::string> names;
  // Exactly three GetNext calls succeed, in document order. The fourth returns S_FALSE and clears
  // the out pointer, and Reset rewinds the cursor to the first element.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(list_->GetNext(&item), S_OK);
    names.push_back(NameOf(item));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(list_->GetNext(&item), S_FALSE);
  EXPECT_FALSE(item);
  EXPECT_EQ(list_->Reset(), S_OK);
  ASSERT_EQ(list_->GetNext(&item), S_OK);
  EXPECT_EQ(NameOf(item), "one");
}

TEST_F(ElementListTest, ItemDoesNotMoveTheIteration) {
  ComPtr<IUnknown> item;
  // Two GetNext calls move the cursor past one and two, so the next GetNext must return three if
  // Item leaves the cursor alone.
  list_->GetNext(&item);
  list_->GetNext(&item);
  ASSERT_EQ(list_->Item(0, &item), S_OK);
  EXPECT_EQ(NameOf(item), "one");
  ASSERT_EQ(list_->GetNext(&item), S_OK);
  EXPECT_EQ(NameOf(item), "three");
  LONG length = 0;
  EXPECT_EQ(list_->Length(&length), S_OK);
  EXPECT_EQ(length, 3);
  // Both -1 and 3, which equals Length, are out of range: Item returns kNoNode and leaves the out
  // pointer empty.
  for (LONG outside : {-1, 3}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(list_->Item(outside, &item), kNoNode);
    EXPECT_FALSE(item);
  }
}

TEST_F(ElementListTest, EmptySelectionsAndMixedContent) {
  ComPtr<IUnknown> unk, item;
  // No child is named none, so the selection succeeds with an empty list: Length reports 0 and the
  // first GetNext already returns S_FALSE.
  ASSERT_EQ(root_->SelectChildElementsWithAttributeValue(Bstr(u"none"), nullptr, nullptr, &unk), S_OK);
  auto empty = unk.As<ISRCElementList>();
  LONG length = -1;
  EXPECT_EQ(empty->Length(&length), S_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(empty->GetNext(&item), S_FALSE);

  // This list wraps every child node, not only elements, and the text and comment nodes report
  // their DOM names #text and #comment.
  ASSERT_EQ(root_->GetChildElementList(&unk), S_OK);
  auto children = unk.As<ISRCElementList>();
  std::vector<std::string> names;
  while (children->GetNext(&item) == S_OK) names.push_back(NameOf(item));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "#text", "two", "#comment", "three"}));
}

TEST_F(ElementListTest, ListWrapperWithoutNodeList) {
  test::RecordingSink sink;
  ComPtr<IUnknown> held;
  // Keeps the DOM node list so it can be given back after the wrapper has been emptied.
  ASSERT_EQ(list_->GetXMLDOMNodeList(&held), S_OK);
  EXPECT_TRUE(held.As<IXMLDOMNodeList>());
  EXPECT_EQ(list_->GetXMLDOMNodeList(nullptr), E_POINTER);
  // An address to no object is refused with a trace, and so is the root element, which is not a
  // node list. The Length call after both refusals shows the list is still bound.
  EXPECT_EQ(list_->SetXMLDOMNodeList(reinterpret_cast<IUnknown*>(std::uintptr_t{0xFDFDFDFD})),
            static_cast<HRESULT>(0xA0734003));
  EXPECT_TRUE(sink.HasTrace("CSRCElement::SetXMLDOMNodeList ::try to set invalid XMLDOMNodeList ptr"));
  EXPECT_EQ(list_->SetXMLDOMNodeList(root_.Get()), static_cast<HRESULT>(0xA0734003));  // no node list
  LONG length = 0;
  EXPECT_EQ(list_->Length(&length), S_OK);

  // Setting null returns the same refusal code but does unbind the list. Every method then returns
  // E_POINTER until the held node list is set back.
  EXPECT_EQ(list_->SetXMLDOMNodeList(nullptr), static_cast<HRESULT>(0xA0734003));
  ComPtr<IUnknown> item;
  EXPECT_EQ(list_->GetNext(&item), E_POINTER);
  EXPECT_EQ(list_->Item(0, &item), E_POINTER);
  EXPECT_EQ(list_->Length(&length), E_POINTER);
  EXPECT_EQ(list_->Reset(), E_POINTER);
  EXPECT_EQ(list_->GetXMLDOMNodeList(&item), E_POINTER);
  EXPECT_EQ(list_->SetXMLDOMNodeList(held.Get()), S_OK);
  // With the node list back, null out pointers are reported differently: GetNext returns its own
  // error code while Length returns kNoNode.
  EXPECT_EQ(list_->GetNext(nullptr), static_cast<HRESULT>(0xE8A92710));
  EXPECT_EQ(list_->Length(nullptr), kNoNode);
}

}  // namespace
}  // namespace tessel
