// The element wrapper: building and reading nodes, the character filter, dates, comments,
// selections, and the rules for out pointers and wrappers without node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "element/element.h"
#include "element/query.h"
#include "frame/fault.h"
#include "platform/com/object.h"
#include "platform/com/utf.h"
#include "support/dom_helpers.h"
#include "support/test_support.h"

namespace tessel {
namespace {

using test::DocumentElement;
using test::LoadXml;
using test::RecordingSink;

// Returned by methods that check a null or unusable pointer themselves, before anything reaches
// the DOM.
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0xE8A92710);
// Returned when a null pointer reaches the DOM, when the document node is asked for its parent,
// and when MakeElement is given no node.
constexpr HRESULT kNoNode = static_cast<HRESULT>(0xE0734003);

ComPtr<ISRCElement> AsElement(const ComPtr<IUnknown>& unk) { return unk.As<ISRCElement>(); }

// Serialises the element through its ISRCEltEx interface. A failing GetXML records a test failure
// and yields an empty string.
std::string Xml(ISRCElement* element) {
  Bstr xml;
  auto ex = ComPtr<ISRCElement>(element).As<ISRCEltEx>();
  EXPECT_TRUE(SUCCEEDED(ex->GetXML(&xml)));
  return xml.Utf8();
}

std::string Name(ISRCElement* element) {
  Bstr name;
  EXPECT_EQ(element->GetElementName(&name), S_OK);
  return name.Utf8();
}

// The message display of the host: keeps the codes and texts shown.
class Display final : public ComObject<Display, IRefshelfMessageDisplay> {
 public:
  // Keeps only the code and the first argument as UTF-8; the second argument is dropped, so
  // messages are compared by their first text alone.
  HRESULT Show(HRESULT code, BSTR arg1, BSTR) override {
    shown.emplace_back(code, ToUtf8(View(arg1)));
    return S_OK;
  }
  std::vector<std::pair<HRESULT, std::string>> shown;
};

class ElementTest : public ::testing::Test {
 protected:
  // Ids 1 and 2 are a elements whose names differ only in case, id 3 is a b, and id 4 is an a
  // whose name only starts with motor. The selection tests rely on this layout.
  void SetUp() override {
    doc_ = LoadXml(u"<root><a id='1' name='Motor'/><a id='2' name='MOTOR'/><b id='3' name='pump'/>"
                   u"<a id='4' name='motorway'/></root>");
    root_ = MakeElement(DocumentElement(doc_.Get()).Get());
    display_ = Display::Make();
    // Registering the display as the host's message service routes reported errors into shown.
    // TearDown registers null so the next test starts without it.
    RefshelfRegisterService(REFSHELF_MESSAGE_DISPLAY, display_->Unknown());
  }
  void TearDown() override { RefshelfRegisterService(REFSHELF_MESSAGE_DISPLAY, nullptr); }

  // Each call creates one more element under the root and returns it through its ISRCElement
  // interface.
  ComPtr<ISRCElement> Child(const char16_t* tag) {
    ComPtr<IUnknown> made;
    EXPECT_EQ(root_->CreateSubElement(Bstr(tag), &made), S_OK);
    return AsElement(made);
  }
  // The ids of the elements of a list wrapper.
  static std::vector<std::string> Ids(const ComPtr<IUnknown>& list) {
    std::vector<std::string> ids;
    auto l = list.As<ISRCElementList>();
    ComPtr<IUnknown> item;
    // Drains the list from its current position, so a list already iterated yields only its
    // remaining ids.
    while (l->GetNext(&item) == S_OK) {
      Bstr id;
      AsElement(item)->GetAttributeValue(Bstr(u"id"), &id);
      ids.push_back(id.Utf8());
    }
    return ids;
  }

  RecordingSink quiet_;  // keeps the expected reports out of the test output
  ComPtr<IXMLDOMDocument2> doc_;
  ComPtr<ISRCElement> root_;
  ComPtr<Display> display_;
};

TEST_F(ElementTest, BuildsAndMovesChildren) {
  auto x = Child(u"x");
  auto y = Child(u"y");
  EXPECT_EQ(Name(x.Get()), "x");
  EXPECT_EQ(x->AddChild(y.Get()), S_OK);  // moved under x
  auto z = Child(u"z");
  // InsertChildBefore puts z ahead of y, and a null reference child appends, which gives the order
  // z y w.
  EXPECT_EQ(x->InsertChildBefore(z.Get(), y.Get()), S_OK);
  auto w = Child(u"w");
  EXPECT_EQ(x->InsertChildBefore(w.Get(), nullptr), S_OK);  // appended
  EXPECT_EQ(Xml(x.Get()), "<x><z/><y/><w/></x>");
  EXPECT_EQ(x->RemoveChild(z.Get()), S_OK);
  EXPECT_EQ(x->RemoveChild(z.Get()), static_cast<HRESULT>(0xE0730057));  // no longer a child
  EXPECT_EQ(Xml(x.Get()), "<x><y/><w/></x>");
  ComPtr<IUnknown> parent;
  EXPECT_EQ(y->GetParent(&parent), S_OK);
  EXPECT_EQ(Name(AsElement(parent).Get()), "x");
  // Something that is not an element wrapper counts as an invalid pointer.
  auto notAnElement = MakeAttributs();
  EXPECT_EQ(x->AddChild(notAnElement.Get()), kInvalidArg);
  EXPECT_EQ(x->AddChild(nullptr), kInvalidArg);
  // An address to no object is refused just like null and a non-element wrapper, with kInvalidArg
  // and no change to x.
  EXPECT_EQ(x->RemoveChild(reinterpret_cast<IUnknown*>(std::uintptr_t{0xCDCDCDCD})), kInvalidArg);
  // The parent returned by GetParent wraps x, so the comment added through it becomes a comment
  // node after w.
  EXPECT_EQ(parent.As<ISRCEltEx>()->AddXMLComment(Bstr(u" note ")), S_OK);
  EXPECT_EQ(Xml(x.Get()), "<x><y/><w/><!-- note --></x>");
}

TEST_F(ElementTest, ParentOfTheDocumentElementIsTheDocument) {
  ComPtr<IUnknown> parent;
  ASSERT_EQ(root_->GetParent(&parent), S_OK);
  // The DOM document node reports its name as #document. It has no parent, so GetParent returns
  // kNoNode and clears the out pointer.
  EXPECT_EQ(Name(AsElement(parent).Get()), "#document");
  ComPtr<IUnknown> none;
  EXPECT_EQ(AsElement(parent)->GetParent(&none), kNoNode);
  EXPECT_FALSE(none);
}

TEST_F(ElementTest, TextFilterReplacesRefusedUnits) {
  struct Row {
    std::u16string text, stored;
    std::string trace;
  };
  // Every refused code unit becomes a space, including the NUL and lone surrogates, while a valid
  // surrogate pair is kept. The trace names only one unit, in hex with its zero-based position:
  // the first refused one that is not a NUL.
  const Row rows[] = {
      {u"a\u0001b", u"a b", "(1 at pos=1)"},
      {u"x\xD800y", u"x y", "(d800 at pos=1)"},                                       // lone surrogate
      {u"\xD83D\xDE00\u000B\xDC00", u"\xD83D\xDE00  ", "(b at pos=2)"},                // the pair stays
      {std::u16string(u"\0\u0002", 2), u"  ", "(2 at pos=1)"},                           // a NUL gives way
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.stored));
    RecordingSink sink;
    auto e = Child(u"t");
    // SetText and SetAttribute both store the filtered text and return 0x6073006B rather than
    // S_OK.
    EXPECT_EQ(e->SetText(Bstr(row.text)), static_cast<HRESULT>(0x6073006B));
    Bstr text;
    e->GetText(&text);
    EXPECT_EQ(text.View(), row.stored);
    // The sink is created per row, so each trace check sees only that row's reports; Dump prints
    // them when a check fails.
    EXPECT_TRUE(sink.HasTrace(" : invalid chars detected " + row.trace + " & removed")) << sink.Dump();
    EXPECT_TRUE(sink.HasTrace("new string : " + ToUtf8(row.stored)));
    EXPECT_EQ(e->SetAttribute(Bstr(u"v"), Bstr(row.text)), static_cast<HRESULT>(0x6073006B));
    e->GetAttributeValue(Bstr(u"v"), &text);
    EXPECT_EQ(text.View(), row.stored);
  }
  // Only the first message is checked. It carries the original first row, refused unit included,
  // after the [1] prefix.
  ASSERT_FALSE(display_->shown.empty());
  EXPECT_EQ(display_->shown[0], std::make_pair(static_cast<HRESULT>(0x6073006B), std::string("[1]: \"a\x01" "b\"")));
}

TEST_F(ElementTest, TextFilterTracesOfProtectedContentHoldNoText) {
  RecordingSink sink;
  ComPtr<IUnknown> made;
  // An STSource element created under crypted is handled as protected content: its traces give the
  // length of the text instead of the text.
  ASSERT_EQ(Child(u"crypted")->CreateSubElement(Bstr(u"STSource"), &made), S_OK);
  auto source = AsElement(made);
  EXPECT_EQ(source->SetText(Bstr(u"secret\u0001code")), static_cast<HRESULT>(0x6073006B));
  Bstr text;
  source->GetText(&text);
  EXPECT_EQ(text.View(), u"secret code");
  EXPECT_EQ(source->SetComment(Bstr(u"secret\u0001note")), static_cast<HRESULT>(0x6073006B));
  // 11 is the length of secret, the refused unit and code before filtering, and the refused unit's
  // position 6 is still reported.
  EXPECT_TRUE(sink.HasTrace("(protected text, 11 characters) : invalid chars detected (1 at pos=6) & removed"))
      << sink.Dump();
  EXPECT_FALSE(sink.HasTrace("secret")) << sink.Dump();
  // The message shown to the user (and kept by hosts) is the same length-only form.
  ASSERT_EQ(display_->shown.size(), 2u);
  // SetText and SetComment each show one message, both in the same length-only form without the
  // text.
  for (const auto& [code, message] : display_->shown) {
    EXPECT_EQ(code, static_cast<HRESULT>(0x6073006B));
    EXPECT_EQ(message, "[6]: \"(protected text, 11 characters)\"");
  }
}

TEST_F(ElementTest, TextRefusedForAnotherReasonIsNotStored) {
  RecordingSink sink;
  auto e = Child(u"t");
  // A valid attribute is set first, so the final XML shows that the refused calls left the element
  // unchanged.
  e->SetAttribute(Bstr(u"ok"), Bstr(u"kept"));
  // An attribute name that is not a name: nothing to filter.
  EXPECT_EQ(e->SetAttribute(Bstr(u"1 bad"), Bstr(u"value")), static_cast<HRESULT>(0xA073006B));
  // Refused units are replaced, but the name still fails.
  EXPECT_EQ(e->SetAttribute(Bstr(u"1 bad"), Bstr(u"v\u0001")), static_cast<HRESULT>(0xA073006B));
  // The trace shows the filtered value, v and a space, and then that the attribute is still
  // refused and dropped.
  EXPECT_TRUE(sink.HasTrace("v  : still in error : remove it")) << sink.Dump();
  EXPECT_EQ(Xml(e.Get()), "<t ok=\"kept\"/>");
  // The last message shown carries the failure code rather than the filter code.
  EXPECT_EQ(display_->shown.back().first, static_cast<HRESULT>(0xA073006B));
}

class LocalZone {
 public:
  // Sets TZ and calls tzset so that local-time conversions use the given zone. The destructor puts
  // back the previous TZ or removes it, then calls tzset again.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_.empty()) unsetenv("TZ");
    else setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

TEST_F(ElementTest, DatesRoundTripInLocalTime) {
  LocalZone zone("CET-1");  // UTC+1, no daylight saving
  auto e = Child(u"d");
  struct Row {
    LONG time;
    const char16_t* text;
  };
  // Stored as date_and_time# followed by year-month-day-hour:minute:second in local time, without
  // zero padding. At UTC+1, 0 becomes 1970-1-1-1:0:0, and 0x7FFFFFFF, the largest LONG, becomes
  // 2038-1-19-4:14:7.
  const Row rows[] = {{0, u"date_and_time#1970-1-1-1:0:0"},
                      {1709626023, u"date_and_time#2024-3-5-9:7:3"},
                      {0x7FFFFFFF, u"date_and_time#2038-1-19-4:14:7"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    EXPECT_EQ(e->SetDateAttribute(Bstr(u"when"), row.time, 0), S_OK);
    Bstr text;
    e->GetAttributeValue(Bstr(u"when"), &text);
    EXPECT_EQ(text.View(), row.text);
    // Starting at 42 proves that GetDateAttribute wrote the value back.
    LONG back = 42;
    EXPECT_EQ(e->GetDateAttribute(Bstr(u"when"), &back), S_OK);
    EXPECT_EQ(back, row.time);
  }
  // Before 1970 there is no 32-bit local time.
  EXPECT_EQ(e->SetDateAttribute(Bstr(u"when"), -1, 0), E_POINTER);

  struct Read {
    const char16_t* text;
    HRESULT result;
    LONG time;
  };
  // date#2024-3-5 is local midnight, which at UTC+1 is 1709593200, one hour before midnight UTC. A
  // text without one of the recognised prefixes gives S_FALSE and sets 0. March 0th of 2024 is the
  // leap day 29 February, and its local midnight is 1709161200.
  const Read reads[] = {{u"date#2024-3-5", S_OK, 1709593200},
                        {u"time#1:2:3", S_OK, -1},  // the year 1900 is not representable
                        {u"2024-3-5", S_FALSE, 0},
                        {u"day#2024-3-5", S_FALSE, 0},
                        {u"date_and_time#2024-3", S_OK, 1709161200}};  // missing fields stay 0: March 0th
  for (const auto& r : reads) {
    SCOPED_TRACE(ToUtf8(r.text));
    e->SetAttribute(Bstr(u"when"), Bstr(r.text));
    LONG time = 42;
    EXPECT_EQ(e->GetDateAttribute(Bstr(u"when"), &time), r.result);
    EXPECT_EQ(time, r.time);
  }
  // A missing attribute gives S_FALSE and leaves the value untouched, whereas an unprefixed text
  // sets it to 0.
  LONG untouched = 42;
  EXPECT_EQ(e->GetDateAttribute(Bstr(u"missing"), &untouched), S_FALSE);
  EXPECT_EQ(untouched, 42);
}

TEST_F(ElementTest, CommentChildIsAddedReplacedInPlaceAndRemoved) {
  auto e = Child(u"c");
  Bstr comment(u"stale");
  // Without a comment, GetComment returns S_FALSE and replaces the stale value with an empty,
  // non-null string.
  EXPECT_EQ(e->GetComment(&comment), S_FALSE);
  EXPECT_TRUE(!comment.IsNull() && comment.Empty());
  EXPECT_EQ(e->SetComment(Bstr(u"")), S_OK);  // nothing to remove
  // An unrelated sibling; the XML checks below show that it never receives the comment.
  Child(u"ignored");
  EXPECT_EQ(e->SetComment(Bstr(u"a\nb")), S_OK);
  auto x = Child(u"x");
  e->AddChild(x.Get());
  // The comment is stored as a comment element, placed before the child added after it.
  EXPECT_EQ(Xml(e.Get()), "<c><comment>a\nb</comment><x/></c>");
  EXPECT_EQ(e->GetComment(&comment), S_OK);
  // Reading turns each line feed into CR LF. The stored CR LF of new therefore comes back as CR CR
  // LF: the CR is kept, serialised as &#13;, and the LF is expanded again.
  EXPECT_EQ(comment.View(), u"a\r\nb");
  EXPECT_EQ(e->SetComment(Bstr(u"new\r\n")), S_OK);
  EXPECT_EQ(Xml(e.Get()), "<c><comment>new&#13;\n</comment><x/></c>");  // replaced where it stands
  e->GetComment(&comment);
  EXPECT_EQ(comment.View(), u"new\r\r\n");
  // A null comment removes the comment element, while the empty comment earlier had nothing to
  // remove.
  EXPECT_EQ(e->SetComment(nullptr), S_OK);
  EXPECT_EQ(Xml(e.Get()), "<c><x/></c>");
  // A new comment goes through the filter.
  EXPECT_EQ(e->SetComment(Bstr(u"bad\u0001")), static_cast<HRESULT>(0x6073006B));
  // Once the old one is removed, a new comment element is appended after x instead of taking the
  // first place.
  EXPECT_EQ(Xml(e.Get()), "<c><x/><comment>bad </comment></c>");
}

TEST_F(ElementTest, AttributeValuesOfMissingAttributesAndNonElements) {
  Bstr value(u"old");
  // On an element, a missing attribute gives S_FALSE and an empty, non-null string.
  EXPECT_EQ(root_->GetAttributeValue(Bstr(u"missing"), &value), S_FALSE);
  EXPECT_TRUE(!value.IsNull() && value.Empty());
  auto text = Child(u"t");
  text->SetText(Bstr(u"words"));
  ComPtr<IUnknown> list;
  ASSERT_EQ(text->GetChildElementList(&list), S_OK);
  ComPtr<IUnknown> textNode;
  // The first child of t is its text node wrapped as an element. Reading an attribute from it
  // gives S_FALSE and sets a null string, and setting one returns E_POINTER.
  ASSERT_EQ(list.As<ISRCElementList>()->GetNext(&textNode), S_OK);
  EXPECT_EQ(AsElement(textNode)->GetAttributeValue(Bstr(u"id"), &value), S_FALSE);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(AsElement(textNode)->SetAttribute(Bstr(u"id"), Bstr(u"1")), E_POINTER);
}

TEST_F(ElementTest, WrapperWithoutNode) {
  RecordingSink sink;
  auto e = Child(u"n");
  Bstr text;
  // Invalid pointers and objects that are not nodes are refused; the node stays.
  EXPECT_EQ(e->SetXMLDOMNode(reinterpret_cast<IUnknown*>(std::uintptr_t{0xDDDDDDDD})),
            static_cast<HRESULT>(0xA0734003));
  EXPECT_TRUE(sink.HasTrace("CSRCElement::SetXMLDOMNode ::try to set invalid XMLDOMNode ptr "));
  EXPECT_EQ(e->SetXMLDOMNode(MakeAttributs().Get()), static_cast<HRESULT>(0xA0734003));
  // GetText still succeeds after both refusals, which shows that the original node is kept.
  EXPECT_EQ(e->GetText(&text), S_OK);

  // A null node is refused with the same code but unbinds the wrapper. Afterwards the node methods
  // return E_POINTER, while GetAttributeValue returns S_FALSE.
  EXPECT_EQ(e->SetXMLDOMNode(nullptr), static_cast<HRESULT>(0xA0734003));
  EXPECT_EQ(e->GetText(&text), E_POINTER);
  EXPECT_EQ(e->SetText(Bstr(u"x")), E_POINTER);
  EXPECT_EQ(e->GetAttributeValue(Bstr(u"id"), &text), S_FALSE);
  ComPtr<IUnknown> out;
  EXPECT_EQ(e->CreateSubElement(Bstr(u"c"), &out), E_POINTER);
  EXPECT_EQ(e->GetXMLDOMNode(&out), E_POINTER);
  Bstr kept(u"kept");
  // GetXML on an unbound wrapper returns S_FALSE and leaves the caller's string as it was.
  EXPECT_EQ(e.As<ISRCEltEx>()->GetXML(kept.GetAddressOf()), S_FALSE);
  EXPECT_EQ(kept.View(), u"kept");
  // Binding through the pool refuses no node.
  EXPECT_EQ(Boundary(nullptr, code::CatchAll, Site::Here(), [] { return MakeElement(nullptr) ? S_OK : S_FALSE; }),
            kNoNode);
}

TEST_F(ElementTest, OutPointersAreCheckedFirst) {
  Bstr name(u"a");
  // A null out pointer gets kInvalidArg from each of these methods even though the name is valid;
  // GetParent and GetXMLDOMNode return E_POINTER instead.
  EXPECT_EQ(root_->CreateSubElement(name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetElementText(name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetAttributeValue(name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetDateAttribute(name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetChildElementList(nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetFirstChildList(name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetComment(nullptr), kInvalidArg);
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(name, name, name, nullptr), kInvalidArg);
  EXPECT_EQ(root_->SelectWithFilter(name, name, name, 1, nullptr), kInvalidArg);
  EXPECT_EQ(root_->GetParent(nullptr), E_POINTER);
  EXPECT_EQ(root_->GetXMLDOMNode(nullptr), E_POINTER);
  // The text getters hand the null pointer to the DOM, which refuses it.
  EXPECT_EQ(root_->GetText(nullptr), kNoNode);
  EXPECT_EQ(root_->GetElementName(nullptr), kNoNode);
  EXPECT_EQ(root_.As<ISRCEltEx>()->GetXML(nullptr), kNoNode);
  EXPECT_EQ(Xml(root_.Get()).substr(0, 6), "<root>");  // nothing changed
}

TEST_F(ElementTest, SelectionsByNameAndAttribute) {
  // With query mode on, attribute values match regardless of case: motor selects Motor and MOTOR
  // but not motorway.
  SetQueryMode(true);
  ComPtr<IUnknown> list;
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(Bstr(u"a"), Bstr(u"name"), Bstr(u"motor"), &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"1", "2"}));
  // A null attribute name drops the attribute test, so only the element name counts and ids 1, 2
  // and 4 are selected.
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(Bstr(u"a"), nullptr, Bstr(u"x"), &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"1", "2", "4"}));
  // A null element name lets any element match, and PUMP finds pump regardless of case.
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(nullptr, Bstr(u"name"), Bstr(u"PUMP"), &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"3"}));
  // Mode 1 finds MOTOR within all three a names regardless of case, while mode 2 with way keeps
  // only motorway.
  EXPECT_EQ(root_->SelectWithFilter(Bstr(u"a"), Bstr(u"name"), Bstr(u"MOTOR"), 1, &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(root_->SelectWithFilter(Bstr(u"a"), Bstr(u"name"), Bstr(u"way"), 2, &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"4"}));
  SetQueryMode(false);
  // With query mode off the match is case-sensitive, so only id 1 contains Motor exactly as spelt.
  EXPECT_EQ(root_->SelectWithFilter(Bstr(u"a"), Bstr(u"name"), Bstr(u"Motor"), 1, &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"1"}));
  SetQueryMode(true);

  // A value is a literal; a name that is not a name is refused; a null element name fails in the DOM.
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(nullptr, Bstr(u"name"), Bstr(u"x\" or \"1\"=\"1"), &list),
            S_OK);
  EXPECT_TRUE(Ids(list).empty());
  // An element name that is not a name is refused with E_INVALIDARG, and the out pointer is
  // cleared.
  EXPECT_EQ(root_->SelectChildElementsWithAttributeValue(Bstr(u"*|//*"), Bstr(u"name"), Bstr(u"x"), &list),
            E_INVALIDARG);
  EXPECT_FALSE(list);
  HRESULT hr = root_->SelectWithFilter(nullptr, Bstr(u"name"), Bstr(u"x"), 1, &list);
  // Only the upper 16 bits of the failure are checked, so any failing code starting with 0xE073
  // passes.
  EXPECT_TRUE(FAILED(hr) && (static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0xE0730000u) << std::hex << hr;
}

TEST_F(ElementTest, FirstChildListAndElementText) {
  auto leaf = Child(u"leaf");
  leaf->SetText(Bstr(u"only text"));
  ComPtr<IUnknown> list;
  // A leaf whose only child is text gives S_FALSE together with an empty list that still reports
  // Length 0.
  EXPECT_EQ(leaf->GetFirstChildList(nullptr, &list), S_FALSE);
  LONG length = -1;
  list.As<ISRCElementList>()->Length(&length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(root_->GetFirstChildList(nullptr, &list), S_OK);
  // All five element children are listed: the four from SetUp plus leaf.
  EXPECT_EQ(Ids(list).size(), 5u);
  // The name is used as a path expression, so a union with a predicate selects ids 3 and 4.
  EXPECT_EQ(root_->GetFirstChildList(Bstr(u"b|a[@id='4']"), &list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"3", "4"}));
  Bstr text(u"old");
  EXPECT_EQ(root_->GetElementText(Bstr(u"leaf"), &text), S_OK);
  EXPECT_EQ(text.View(), u"only text");
  // A missing child element gives S_OK with an empty, non-null text, unlike GetAttributeValue,
  // which gives S_FALSE.
  EXPECT_EQ(root_->GetElementText(Bstr(u"none"), &text), S_OK);
  EXPECT_TRUE(!text.IsNull() && text.Empty());
}

}  // namespace
}  // namespace tessel
