// CSRCElement (class SRCElement): one DOM node of an exchange document, as callers read and
// build it.
//
// The object lock guards the held node and serialises the DOM calls made through this
// wrapper. Wrappers handed in are resolved to their nodes before it is taken, and new
// wrappers are made after it is left: the pool lock is never taken under an object lock,
// and no two object locks nest.
#include "element/element.h"

#include <algorithm>
#include <string>

#include "element/char_filter.h"
#include "element/query.h"
#include "element/wrapper.h"
#include "frame/module.h"
#include "platform/com/utf.h"
#include "platform/sys/time.h"

namespace tessel {

namespace {

constexpr std::u16string_view kCommentName = u"comment";
// Relative path to the `comment` child elements; SetComment and GetComment only ever touch the
// first one it selects.
constexpr std::u16string_view kCommentQuery = u"./comment";
// Used by GetFirstChildList when no name is given: element children only, whereas
// GetChildElementList takes every child node.
constexpr std::u16string_view kAllChildren = u"./*";
// Catalogue entry whose text heads the message shown to the host when a text is filtered or
// refused.
constexpr ULONG kFilterMessage = 107;

// The owner document of a node; a node without one (a document) raises E_POINTER.
ComPtr<IXMLDOMDocument2> OwnerDocument(IXMLDOMNode* node) {
  ComPtr<IXMLDOMDocument2> document;
  CheckDom(node->get_ownerDocument(&document));
  NotNull(document.Get());
  return document;
}

// A new element of the node's document, not attached.
ComPtr<IXMLDOMNode> NewElementNode(IXMLDOMNode* node, BSTR tagName) {
  ComPtr<IXMLDOMNode> element;
  CheckDom(OwnerDocument(node)->createNode(NODE_ELEMENT, tagName, nullptr, &element));
  NotNull(element.Get());
  return element;
}

// The first node that the expression selects from the node (null when none).
ComPtr<IXMLDOMNode> SelectFirst(IXMLDOMNode* node, std::u16string_view expression) {
  ComPtr<IXMLDOMNode> found;
  CheckDom(node->selectSingleNode(Bstr(expression), &found));
  return found;
}

// Unlike SelectFirst, no match still yields a list (of length zero); a null list raises through
// NotNull.
ComPtr<IXMLDOMNodeList> SelectAll(IXMLDOMNode* node, std::u16string_view expression) {
  ComPtr<IXMLDOMNodeList> list;
  CheckDom(node->selectNodes(Bstr(expression), &list));
  NotNull(list.Get());
  return list;
}

// True when the node is a `crypted` element or lies inside one: its texts are protected
// content, enciphered when the export is saved.
bool InsideProtected(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> current(node);
  // The walk ends at the root, whose parent is null, on a failed parent read, or after 4096
  // levels; a node whose name cannot be read is just passed over.
  for (int depth = 0; current && depth < 4096; ++depth) {
    Bstr name;
    // nodeName keeps any prefix, so only a node named exactly `crypted` counts.
    if (SUCCEEDED(current->get_nodeName(&name)) && name.View() == u"crypted") return true;
    ComPtr<IXMLDOMNode> parent;
    if (FAILED(current->get_parentNode(&parent))) break;
    current = std::move(parent);
  }
  return false;
}

// A text as the traces write it: protected content never reaches the log, only its length.
std::u16string TracedText(std::u16string_view text, bool isProtected) {
  if (!isProtected) return std::u16string(text);
  // The size is in UTF-16 units: a 12-unit text is traced as (protected text, 12 characters).
  return u"(protected text, " + FromUtf8(std::to_string(text.size())) + u" characters)";
}

// Stores a text through a DOM call; when the DOM refuses it, the refused characters are
// replaced by spaces and the call is made again. Returns S_OK, 0x6073006B (stored with
// spaces) or 0xA073006B (not stored). `node` is where the text goes (for the traces).
template <class Store>
HRESULT StoreFiltered(IXMLDOMNode* node, BSTR text, Store store) {
  HRESULT hr = store(text);
  // S_FALSE counts as a refusal just like a failure; any other success code is passed straight
  // back.
  if (SUCCEEDED(hr) && hr != S_FALSE) return hr;

  std::u16string original(View(text));
  // The filter works on a copy: the message and traces still show the text as the caller gave it,
  // and the filtered one keeps its length.
  std::u16string filtered = original;
  CharFilterResult found = FilterXmlChars(filtered);
  // Protected content is shown as it is traced: by its length only (hosts keep what they show).
  const bool isProtected = InsideProtected(node);
  std::u16string message = CatalogueText(TESSEL_TEXT_MODULE, kFilterMessage);
  // For example, a refusal at unit 3 gives the catalogue text followed by [3]: and the quoted
  // text; when the filter replaced nothing, the position is 0.
  message.append(u"[").append(FromUtf8(std::to_string(found.position))).append(u"]: \"");
  message.append(TracedText(original, isProtected)).append(u"\"");
  Bstr shown(message);
  Trace("%s : invalid chars detected (%x at pos=%d) & removed", TracedText(original, isProtected),
        static_cast<unsigned>(found.firstUnit), found.position);
  // Nothing was replaced, so filtered equals original and a second store would only repeat the
  // refused call.
  if (!found.replaced) {
    ShowMessage(code::TextRefused, shown);
    return code::TextRefused;
  }
  Trace("new string : %s", TracedText(filtered, isProtected));
  // The retry gets a fresh BSTR of the filtered text; the caller's BSTR is never written.
  hr = store(Bstr(filtered));
  // The filtered text is refused as well; the message still quotes the original text.
  if (FAILED(hr) || hr == S_FALSE) {
    Trace("%s : still in error : remove it", TracedText(filtered, isProtected), static_cast<unsigned>(found.firstUnit),
          found.position);
    ShowMessage(code::TextRefused, shown);
    return code::TextRefused;
  }
  // Stored with spaces: the host sees the same message as for a refusal, under a different code.
  ShowMessage(code::TextFiltered, shown);
  return code::TextFiltered;
}

// ---- date texts: "date_and_time#2024-3-5-9:7:3", "date#2024-3-5", "time#9:7:3"

std::u16string DateText(const std::tm& tm) {
  // Example: 5 March 2024, 09:07:03 gives date_and_time#2024-3-5-9:7:3, without zero padding; a
  // tm_year of 0 or below (the year 1900 or earlier) gives only time#9:7:3.
  std::string prefix, date;
  if (tm.tm_year > 0) {
    prefix = "date";
    date = std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_mday);
  }
  // Only a dated tm has a prefix here, so this writes date_and_time or time, never the plain date
  // layout that ParseDateText also reads.
  if (!prefix.empty()) {
    prefix += "_and_time";
    date += "-";
  } else {
    prefix = "time";
  }
  std::string time = std::to_string(tm.tm_hour) + ":" + std::to_string(tm.tm_min) + ":" + std::to_string(tm.tm_sec);
  return FromUtf8(prefix + "#" + date + time);
}

// A decimal number as the C library's atoi reads it.
int ReadNumber(std::u16string_view s) {
  // Only spaces and tabs are skipped before the sign; text with no digits gives 0.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = i < s.size() && s[i] == u'-';
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  long long value = 0;
  // Each step caps the value at 2^32, so long digit runs cannot overflow: -99999999999 stops at
  // -4294967296 and is clamped to -2147483647.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) value = std::min(value * 10 + (s[i] - u'0'), 1LL << 32);
  return static_cast<int>(std::clamp(negative ? -value : value, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
}

// The time of a date text; false when it is none.
bool ParseDateText(std::u16string_view text, std::int32_t* time) {
  struct Layout {
    std::u16string_view prefix;
    bool date, time;
  };
  constexpr Layout kLayouts[] = {{u"date_and_time", true, true}, {u"date", true, false}, {u"time", false, true}};
  // The layout name is everything before the first '#', matched exactly, so date_and_time never
  // passes for date.
  auto hash = text.find(u'#');
  if (hash == std::u16string_view::npos) return false;
  const Layout* layout = nullptr;
  for (const auto& l : kLayouts)
    if (text.substr(0, hash) == l.prefix) layout = &l;
  if (!layout) return false;

  // Fields in order, each followed by its separator.
  int fields[6] = {};
  // Separator after each field: year-month-day-hour:minute:second, with none after the seconds.
  constexpr char16_t kSeparators[6] = {u'-', u'-', u'-', u':', u':', 0};
  // Field range by layout: date reads 0 to 2, time reads 3 to 5, date_and_time reads all six.
  int first = layout->date ? 0 : 3, last = layout->time ? 5 : 2;
  std::u16string_view rest = text.substr(hash + 1);
  // Each field is the number at the start of rest, then rest moves past the next separator,
  // wherever it is; a missing separator ends the loop, so time#9:7 gives 9, 7 and 0 seconds.
  for (int f = first; f <= last; ++f) {
    fields[f] = ReadNumber(rest);
    if (f == last) break;
    auto at = rest.find(kSeparators[f]);
    if (at == std::u16string_view::npos) break;
    rest = rest.substr(at + 1);
  }
  // Fields not read stay zero, and a time-only text leaves the date members of tm at zero.
  std::tm tm{};
  if (layout->date) {
    tm.tm_year = fields[0] - 1900;
    tm.tm_mon = fields[1] - 1;
    tm.tm_mday = fields[2];
  }
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  *time = sys::MakeTime32(&tm);
  // Any known layout succeeds, however few of its fields are present or readable.
  return true;
}

// Every LF gets a CR in front, whatever precedes it: a\nb becomes a\r\nb, and a text already
// holding CR LF gains another CR.
std::u16string WithCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

class CSRCElement final : public CSRCPooled<CSRCElement, ISRCElement, ISRCEltEx> {
 public:
  static constexpr PoolKind kPool = PoolKind::Element;

  HRESULT AddChild(IUnknown* pElement) override {
    return TESSEL_METHOD(nullptr, [&] {
      // The child is resolved before lock_ is taken, since NodeOfElement calls into the child's
      // own wrapper and its lock.
      ComPtr<IXMLDOMNode> child = NodeOfElement(pElement);
      Lock lock(lock_);
      // A null reference node appends the child after the existing children.
      CheckDom(Node()->insertBefore(child.Get(), nullptr, nullptr));
      return S_OK;
    });
  }

  HRESULT CreateSubElement(BSTR bsTagName, IUnknown** pIElt) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pIElt);
      // The node is made under the lock, its wrapper outside it (MakeElement reaches the pool),
      // and it is attached only once the wrapper exists, so a failure there leaves nothing
      // attached.
      ComPtr<IXMLDOMNode> child = UnderLock(lock_, [&] { return NewElementNode(Node(), bsTagName); });
      ComPtr<ISRCElement> wrapper = MakeElement(child.Get());
      UnderLock(lock_, [&] { return CheckDom(Node()->insertBefore(child.Get(), nullptr, nullptr)); });
      HandOut(pIElt, std::move(wrapper));
      return S_OK;
    });
  }

  HRESULT GetText(BSTR* bsText) override {
    return TESSEL_METHOD(&lock_, [&] {
      // The out text is cleared before the node check, and the node check comes before the
      // null-out check, so a wrapper without node reports that first.
      if (bsText) ResetOut(bsText);
      IXMLDOMNode* node = Node();
      if (!bsText) Raise(XmlCode(E_POINTER));  // what the DOM answers to a null out text
      return CheckDom(node->get_text(bsText));
    });
  }

  HRESULT GetElementText(BSTR bsElementName, BSTR* bsElementText) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckPointerArg(bsElementText);
      ResetOut(bsElementText);
      // The name is used as a selection expression from this node; with no match the answer is an
      // empty text and still S_OK.
      if (ComPtr<IXMLDOMNode> found = SelectFirst(Node(), View(bsElementName)))
        CheckDom(found->get_text(bsElementText));
      else
        *bsElementText = AllocBstr(u"");
      return S_OK;
    });
  }

  HRESULT GetParent(IUnknown** pNode) override {
    return TESSEL_METHOD(nullptr, [&] {
      if (!IsValidPointer(pNode)) Raise(E_POINTER);
      *pNode = nullptr;
      ComPtr<IXMLDOMNode> parent;
      // Only reading the parent happens under the lock; the wrapper for it is made after the lock
      // is left.
      UnderLock(lock_, [&] { return CheckDom(Node()->get_parentNode(&parent)); });
      HandOut(pNode, MakeElement(parent.Get()));  // no parent: 0xA0734003
      return S_OK;
    });
  }

  HRESULT GetXMLDOMNode(IUnknown** pNode) override {
    return TESSEL_METHOD(&lock_, [&] {
      if (!IsValidPointer(pNode)) Raise(E_POINTER);
      *pNode = nullptr;
      // Hands out the DOM node's own IUnknown, with the reference that QueryInterface adds, and
      // returns its HRESULT.
      return Node()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pNode));
    });
  }

  HRESULT GetAttributeValue(BSTR bsTagAttribute, BSTR* bsValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckPointerArg(bsValue);
      ResetOut(bsValue);
      // Reads node_ directly rather than through Node(); a node that is not an element answers
      // S_FALSE with the out text left reset.
      auto element = QueryAs<IXMLDOMElement>(node_.Get());
      if (!element) return S_FALSE;
      Bstr value;
      // getAttribute answers S_FALSE for a missing attribute: the caller then gets an empty text
      // and S_FALSE, while a present but null value gives an empty text and S_OK.
      if (element->getAttribute(bsTagAttribute, &value) == S_OK) {
        *bsValue = value.IsNull() ? AllocBstr(u"") : value.Detach();
        return S_OK;
      }
      *bsValue = AllocBstr(u"");
      return S_FALSE;
    });
  }

  HRESULT SetAttribute(BSTR bsTagAttribute, BSTR bsValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      auto element = QueryAs<IXMLDOMElement>(Node());
      NotNull(element.Get());
      // The element itself is where the value goes, so the protected check starts from it.
      return StoreFiltered(element.Get(), bsValue, [&](BSTR value) { return element->setAttribute(bsTagAttribute, value); });
    });
  }

  HRESULT SetText(BSTR bsText) override {
    return TESSEL_METHOD(&lock_, [&] {
      IXMLDOMNode* node = Node();
      // Same filtering as SetAttribute; the protected check starts from this node.
      return StoreFiltered(node, bsText, [&](BSTR text) { return node->put_text(text); });
    });
  }

  HRESULT SetXMLDOMNode(IUnknown* pNode) override {
    return TESSEL_METHOD(&lock_, [&] {
      return Rebind(node_, pNode, "CSRCElement::SetXMLDOMNode ::try to set invalid XMLDOMNode ptr ");
    });
  }

  HRESULT SetDateAttribute(BSTR bsTagAttribute, LONG lStTime, LONG /*TypeFormat*/) override {
    return TESSEL_METHOD(nullptr, [&] {
      std::tm tm{};
      // A time that LocalTime32 cannot convert is reported as E_POINTER; the format argument is
      // not read.
      if (!sys::LocalTime32(lStTime, &tm)) Raise(E_POINTER);
      // Runs without lock_ because SetAttribute takes it, and the date text goes through the same
      // filtering.
      return SetAttribute(bsTagAttribute, Bstr(DateText(tm)));
    });
  }

  HRESULT GetDateAttribute(BSTR bsTagAttribute, LONG* lStTime) override {
    return TESSEL_METHOD(nullptr, [&] {
      CheckPointerArg(lStTime);
      Bstr value;
      // A failure is raised; S_FALSE (no attribute, or not an element) leaves *lStTime untouched,
      // unlike an unreadable date text below, which sets it to 0.
      if (RaiseIfFailed(GetAttributeValue(bsTagAttribute, &value)) != S_OK) return S_FALSE;
      std::int32_t time = 0;
      if (!ParseDateText(value.View(), &time)) {
        *lStTime = 0;
        return S_FALSE;
      }
      *lStTime = time;
      return S_OK;
    });
  }

  HRESULT GetChildElementList(IUnknown** pISRCElementList) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElementList);
      ComPtr<IXMLDOMNodeList> children;
      UnderLock(lock_, [&] { return CheckDom(Node()->get_childNodes(&children)); });
      HandOut(pISRCElementList, MakeElementList(children.Get()));
      return S_OK;
    });
  }

  HRESULT GetFirstChildList(BSTR bsElementName, IUnknown** pISRCElementList) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElementList);
      LONG length = 0;
      // A null name selects every element child; any other name is used as the expression itself.
      ComPtr<IXMLDOMNodeList> list = Select(bsElementName ? View(bsElementName) : kAllChildren, &length);
      HandOut(pISRCElementList, MakeElementList(list.Get()));
      // The list is handed out even when empty; S_FALSE then tells the caller it holds nothing.
      return length > 0 ? S_OK : S_FALSE;
    });
  }

  HRESULT GetElementName(BSTR* bsElementName) override {
    return TESSEL_METHOD(&lock_, [&] {
      if (bsElementName) ResetOut(bsElementName);
      IXMLDOMNode* node = Node();
      // Same order as GetText: a missing node is reported before a null out name.
      if (!bsElementName) Raise(XmlCode(E_POINTER));
      return CheckDom(node->get_nodeName(bsElementName));
    });
  }

  HRESULT SetComment(BSTR bsComment) override {
    return TESSEL_METHOD(&lock_, [&] {
      IXMLDOMNode* node = Node();
      // An empty text means remove the comment element, or do nothing when there is none.
      bool empty = View(bsComment).empty();
      Bstr commentName(kCommentName);
      if (ComPtr<IXMLDOMNode> old = SelectFirst(node, kCommentQuery)) {
        if (empty) {
          CheckDom(node->removeChild(old.Get(), nullptr));
        } else {
          // A replacement is a new element swapped in for the old one, and its text goes to
          // put_text as given, without StoreFiltered.
          ComPtr<IXMLDOMNode> comment = NewElementNode(node, commentName);
          CheckDom(comment->put_text(bsComment));
          CheckDom(node->replaceChild(comment.Get(), old.Get(), nullptr));
        }
        return S_OK;
      }
      if (empty) return S_OK;
      ComPtr<IXMLDOMNode> comment = NewElementNode(node, commentName);
      // The element is attached before its text is stored, so a text that StoreFiltered cannot
      // store leaves an empty comment element in place.
      CheckDom(node->insertBefore(comment.Get(), nullptr, nullptr));
      return StoreFiltered(comment.Get(), bsComment, [&](BSTR text) { return comment->put_text(text); });
    });
  }

  HRESULT GetComment(BSTR* pbsComment) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckPointerArg(pbsComment);
      ResetOut(pbsComment);
      ComPtr<IXMLDOMNode> comment = SelectFirst(Node(), kCommentQuery);
      // No comment element gives an empty text with S_FALSE, unlike GetElementText, which answers
      // S_OK.
      if (!comment) {
        *pbsComment = AllocBstr(u"");
        return S_FALSE;
      }
      Bstr text;
      CheckDom(comment->get_text(&text));
      *pbsComment = AllocBstr(WithCrLf(text.View()));
      return S_OK;
    });
  }

  HRESULT SelectChildElementsWithAttributeValue(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue,
                                                IUnknown** pISRCElementList) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElementList);
      // The expression is built by ChildrenWithAttributeExpression; Select takes lock_ itself, so
      // this method runs without it.
      std::u16string expression = ChildrenWithAttributeExpression(bsElementName, bsAttributeName, bsValue);
      HandOut(pISRCElementList, MakeElementList(Select(expression).Get()));
      return S_OK;
    });
  }

  HRESULT InsertChildBefore(IUnknown* pNewChildElement, IUnknown* pRefChildElement) override {
    return TESSEL_METHOD(nullptr, [&] {
      ComPtr<IXMLDOMNode> child = NodeOfElement(pNewChildElement);
      ComPtr<IXMLDOMNode> before;
      // A reference that is not a valid element wrapper is left null, which appends the new child
      // at the end instead of raising.
      if (IsValidPointer(pRefChildElement) && QueryAs<ISRCElement>(pRefChildElement))
        before = NodeOfElement(pRefChildElement);
      Lock lock(lock_);
      CheckDom(Node()->insertBefore(child.Get(), before.Get(), nullptr));
      return S_OK;
    });
  }

  HRESULT SelectWithFilter(BSTR bsElementName, BSTR bsAttributeName, BSTR bsValue, USHORT usType,
                           IUnknown** pISRCElementList) override {
    return TESSEL_METHOD(nullptr, [&] {
      ResetOut(pISRCElementList);
      // Same flow as SelectChildElementsWithAttributeValue, with usType passed on to
      // FilterExpression.
      std::u16string expression = FilterExpression(bsElementName, bsAttributeName, bsValue, usType);
      HandOut(pISRCElementList, MakeElementList(Select(expression).Get()));
      return S_OK;
    });
  }

  HRESULT RemoveChild(IUnknown* pEltUnk) override {
    return TESSEL_METHOD(nullptr, [&] {
      // Resolved before lock_ is taken, as in AddChild.
      ComPtr<IXMLDOMNode> child = NodeOfElement(pEltUnk);
      Lock lock(lock_);
      CheckDom(Node()->removeChild(child.Get(), nullptr));
      return S_OK;
    });
  }

  // Serialises without holding the lock; the lock only guards taking the node reference.
  HRESULT GetXML(BSTR* xmlString) override {
    return TESSEL_METHOD(nullptr, [&] {
      // Copying the reference keeps the node alive through get_xml even if ClearObject runs
      // meanwhile; a cleared wrapper answers S_FALSE before the out pointer is checked.
      ComPtr<IXMLDOMNode> node = UnderLock(lock_, [&] { return node_; });
      if (!node) return S_FALSE;
      if (!xmlString) Raise(XmlCode(E_POINTER));
      ResetOut(xmlString);
      return CheckDom(node->get_xml(xmlString));
    });
  }

  HRESULT AddXMLComment(BSTR xmlCommentString) override {
    return TESSEL_METHOD(&lock_, [&] {
      IXMLDOMNode* node = Node();
      ComPtr<IXMLDOMNode> comment;
      // Makes a true XML comment node, not the comment element of SetComment; its text is not
      // filtered, and a null result inserts nothing.
      CheckDom(OwnerDocument(node)->createComment(xmlCommentString, &comment));
      if (comment) CheckDom(node->insertBefore(comment.Get(), nullptr, nullptr));
      return S_OK;
    });
  }

  HRESULT ClearObject() override {
    return TESSEL_METHOD(&lock_, [&] {
      // Dropping the node makes later calls that need it raise E_POINTER, while GetXML answers
      // S_FALSE.
      node_ = nullptr;
      return S_OK;
    });
  }

 private:
  // The held node (under the lock); a wrapper without node raises E_POINTER.
  IXMLDOMNode* Node() { return NotNull(node_.Get()); }

  // The nodes that an expression selects from this node, and their number.
  ComPtr<IXMLDOMNodeList> Select(std::u16string_view expression, LONG* length = nullptr) {
    // Takes lock_ itself, so each caller calls it with the lock not held.
    Lock lock(lock_);
    ComPtr<IXMLDOMNodeList> list = SelectAll(Node(), expression);
    if (length) CheckDom(list->get_length(length));
    return list;
  }

  // Null until a node is bound through SetXMLDOMNode, and again after ClearObject.
  ComPtr<IXMLDOMNode> node_;
};

}  // namespace

ComPtr<ISRCElement> MakeElement(IXMLDOMNode* node) {
  // The new wrapper receives its node through its own SetXMLDOMNode.
  return MakeBound<CSRCElement, ISRCElement>(node, &ISRCElement::SetXMLDOMNode);
}

ComPtr<IXMLDOMNode> NodeOfElement(IUnknown* element) {
  CheckPointerArg(element);
  auto wrapper = QueryAs<ISRCElement>(element);
  // Any object that is not an element wrapper raises InvalidPointerArg.
  if (!wrapper) Raise(code::InvalidPointerArg);
  ComPtr<IUnknown> node;
  // Goes through the wrapper's GetXMLDOMNode, which takes that wrapper's lock; its HRESULT is not
  // read, and a missing node is caught by NotNull below.
  wrapper->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress());
  ComPtr<IXMLDOMNode> result = QueryAs<IXMLDOMNode>(node.Get());
  NotNull(result.Get());
  return result;
}

IClassFactory* ElementClassObject() { return &CSRCFactory<CSRCElement>::Instance(); }

}  // namespace tessel
