// What the document and node objects of the DOM layer have in common: the handle through
// which the layer reaches the libxml2 node behind an interface pointer, the document lock
// that guards it, and the IXMLDOMNode methods, implemented once for both.
#pragma once

#include <libxml/tree.h>

#include <utility>

#include "frame/fault.h"
#include "tessel/comptr.h"
#include "tessel/xmldom.h"

namespace tessel::xml {

class XmlDocument;

// Every DOM object that stands for a node. A node belongs to one document object, whose
// lock guards it; the owner changes when the node is moved into another document.
class DomNode {
 public:
  virtual XmlDocument* Owner() const = 0;
  // The libxml2 node; read it only under Owner()'s lock.
  virtual xmlNodePtr Xml() const = 0;
  virtual IXMLDOMNode* Interface() = 0;

 protected:
  ~DomNode() = default;
};

// Private identifier under which our objects give their DomNode (without a reference:
// only the layer asks, and it holds a reference to the object already).
inline constexpr IID kDomNodeIid{0x6D3E2A51, 0x0B7C, 0x4E1F, {0x9A, 0x42, 0x7C, 0x1D, 0x55, 0x0E, 0x3B, 0x91}};

// Our own node object behind an interface pointer; null for anything else.
DomNode* AsDomNode(IUnknown* unk);

// Locks the owner of a node and returns it; the owner read before locking is checked again
// under the lock, since a move to another document may change it meanwhile.
XmlDocument* LockOwner(const DomNode& node);

// Locks the owner of a node for the Boundary helper of frame/fault.h.
class OwnerLock {
 public:
  explicit OwnerLock(const DomNode& node) : node_(node) {}
  void lock() { doc_ = LockOwner(node_); }
  void unlock();
  XmlDocument& Doc() const { return *doc_; }

 private:
  const DomNode& node_;
  XmlDocument* doc_ = nullptr;
};

// Locks the owners of two nodes (once when they are the same) without deadlock.
class PairLock {
 public:
  PairLock(const DomNode& a, const DomNode& b);
  ~PairLock();
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;
  XmlDocument& First() const { return *first_; }
  XmlDocument& Second() const { return *second_; }

 private:
  XmlDocument* first_ = nullptr;
  XmlDocument* second_ = nullptr;
};

// Hands a node out: S_OK, or S_FALSE and null when there is none.
inline HRESULT GiveNode(ComPtr<IXMLDOMNode> node, IXMLDOMNode** out) {
  *out = node.Detach();
  return *out ? S_OK : S_FALSE;
}

// A node as the operations see it under its owner's lock.
struct NodeRef {
  XmlDocument& doc;
  xmlNodePtr node;
  DomNode& self;
};

// Runs an interface method body under the owner's lock with the standard handlers. The
// only exception the body can throw is bad_alloc, hence the catch-all code.
template <class Body>
HRESULT RunLocked(DomNode& self, Body&& body) {
  OwnerLock lock(self);
  return TESSEL_METHOD_CATCHALL(&lock, E_OUTOFMEMORY, [&]() -> HRESULT {
    return body(NodeRef{lock.Doc(), self.Xml(), self});
  });
}
// The same without a lock, for methods that lock two documents themselves.
template <class Body>
HRESULT RunUnlocked(Body&& body) {
  return TESSEL_METHOD_CATCHALL(nullptr, E_OUTOFMEMORY, std::forward<Body>(body));
}

namespace ops {
HRESULT NodeName(const NodeRef& n, BSTR* name);
HRESULT NodeValue(const NodeRef& n, BSTR* value);
HRESULT PutNodeValue(const NodeRef& n, BSTR value);
HRESULT PutNodeText(const NodeRef& n, std::u16string_view value);
HRESULT NodeType(const NodeRef& n, DOMNodeType* type);
HRESULT ParentNode(const NodeRef& n, IXMLDOMNode** parent);
HRESULT ChildNodes(const NodeRef& n, IXMLDOMNodeList** children);
HRESULT FirstChild(const NodeRef& n, IXMLDOMNode** child);
HRESULT LastChild(const NodeRef& n, IXMLDOMNode** child);
HRESULT PreviousSibling(const NodeRef& n, IXMLDOMNode** sibling);
HRESULT NextSibling(const NodeRef& n, IXMLDOMNode** sibling);
HRESULT Attributes(const NodeRef& n, IXMLDOMNamedNodeMap** attributes);
HRESULT InsertBefore(DomNode& self, IXMLDOMNode* newChild, IXMLDOMNode* refChild, IXMLDOMNode** outNewChild);
HRESULT ReplaceChild(DomNode& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
HRESULT RemoveChild(const NodeRef& n, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild);
HRESULT HasChildNodes(const NodeRef& n, VARIANT_BOOL* has);
HRESULT OwnerDocument(const NodeRef& n, IXMLDOMDocument2** document);
HRESULT CloneNode(const NodeRef& n, VARIANT_BOOL deep, IXMLDOMNode** clone);
HRESULT Text(const NodeRef& n, BSTR* text);
HRESULT PutText(const NodeRef& n, BSTR text);
HRESULT Xml(const NodeRef& n, BSTR* xml);
HRESULT SelectSingleNode(const NodeRef& n, BSTR query, IXMLDOMNode** result);
HRESULT SelectNodes(const NodeRef& n, BSTR query, IXMLDOMNodeList** result);
HRESULT TransformNode(DomNode& self, IXMLDOMNode* stylesheet, BSTR* output);
HRESULT TransformNodeToObject(DomNode& self, IXMLDOMNode* stylesheet, IUnknown* outputDocument);
}  // namespace ops

// The IXMLDOMNode methods of a DOM object; Derived is also a DomNode.
template <class Derived, class Interface>
class NodeMethods : public Interface {
 public:
  HRESULT get_nodeName(BSTR* v) override { return Run([&](const NodeRef& n) { return ops::NodeName(n, v); }); }
  HRESULT get_nodeValue(BSTR* v) override { return Run([&](const NodeRef& n) { return ops::NodeValue(n, v); }); }
  HRESULT put_nodeValue(BSTR v) override { return Run([&](const NodeRef& n) { return ops::PutNodeValue(n, v); }); }
  HRESULT get_nodeType(DOMNodeType* v) override { return Run([&](const NodeRef& n) { return ops::NodeType(n, v); }); }
  HRESULT get_parentNode(IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::ParentNode(n, v); });
  }
  HRESULT get_childNodes(IXMLDOMNodeList** v) override {
    return Run([&](const NodeRef& n) { return ops::ChildNodes(n, v); });
  }
  HRESULT get_firstChild(IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::FirstChild(n, v); });
  }
  HRESULT get_lastChild(IXMLDOMNode** v) override { return Run([&](const NodeRef& n) { return ops::LastChild(n, v); }); }
  HRESULT get_previousSibling(IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::PreviousSibling(n, v); });
  }
  HRESULT get_nextSibling(IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::NextSibling(n, v); });
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** v) override {
    return Run([&](const NodeRef& n) { return ops::Attributes(n, v); });
  }
  HRESULT insertBefore(IXMLDOMNode* newChild, IXMLDOMNode* refChild, IXMLDOMNode** out) override {
    return RunUnlocked([&] { return ops::InsertBefore(Self(), newChild, refChild, out); });
  }
  HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) override {
    return RunUnlocked([&] { return ops::ReplaceChild(Self(), newChild, oldChild, out); });
  }
  HRESULT removeChild(IXMLDOMNode* oldChild, IXMLDOMNode** out) override {
    return Run([&](const NodeRef& n) { return ops::RemoveChild(n, oldChild, out); });
  }
  HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** out) override {
    return RunUnlocked([&] { return ops::InsertBefore(Self(), newChild, nullptr, out); });
  }
  HRESULT hasChildNodes(VARIANT_BOOL* v) override {
    return Run([&](const NodeRef& n) { return ops::HasChildNodes(n, v); });
  }
  HRESULT get_ownerDocument(IXMLDOMDocument2** v) override {
    return Run([&](const NodeRef& n) { return ops::OwnerDocument(n, v); });
  }
  HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::CloneNode(n, deep, v); });
  }
  HRESULT get_text(BSTR* v) override { return Run([&](const NodeRef& n) { return ops::Text(n, v); }); }
  HRESULT put_text(BSTR v) override { return Run([&](const NodeRef& n) { return ops::PutText(n, v); }); }
  HRESULT get_xml(BSTR* v) override { return Run([&](const NodeRef& n) { return ops::Xml(n, v); }); }
  HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override {
    return RunUnlocked([&] { return ops::TransformNode(Self(), stylesheet, output); });
  }
  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** v) override {
    return Run([&](const NodeRef& n) { return ops::SelectSingleNode(n, query, v); });
  }
  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** v) override {
    return Run([&](const NodeRef& n) { return ops::SelectNodes(n, query, v); });
  }
  HRESULT transformNodeToObject(IXMLDOMNode* stylesheet, IUnknown* outputDocument) override {
    return RunUnlocked([&] { return ops::TransformNodeToObject(Self(), stylesheet, outputDocument); });
  }

 protected:
  DomNode& Self() { return *static_cast<Derived*>(this); }
  template <class Body>
  HRESULT Run(Body&& body) {
    return RunLocked(Self(), std::forward<Body>(body));
  }
};

}  // namespace tessel::xml

// The IID of the DOM objects' first base is the IID of the interface it implements.
template <class Derived, class Interface>
struct iid_traits<tessel::xml::NodeMethods<Derived, Interface>> {
  static constexpr const IID& value = iid_traits<Interface>::value;
};
