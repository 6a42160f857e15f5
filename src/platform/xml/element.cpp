// The IXMLDOMElement methods of element nodes: the tag name, attributes by their qualified
// names, and normalize.
#include <libxml/tree.h>

#include "platform/com/utf.h"
#include "platform/xml/attributes.h"
#include "platform/xml/dom.h"
#include "platform/xml/node.h"
#include "platform/xml/text.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// Tag and attribute methods answer E_FAIL for any other node type; normalize is the only method
// here that does not check this.
bool IsElement(const NodeRef& n) { return n.node->type == XML_ELEMENT_NODE; }

// Merges each run of adjacent text nodes of the subtree into its first node.
void MergeTexts(XmlDocument& doc, xmlNodePtr root) {
  // The tree's textsMayTouch flag lets the walk be skipped while no adjacent texts can exist.
  Tree& tree = TreeOf(root);
  if (!tree.textsMayTouch) return;
  for (xmlNodePtr n = root; n; n = NextInSubtree(n, root)) {
    // The inner loop lets n take in every following text before the walk moves on. For example,
    // the texts "a", "b" and "c" become one node "ab", then "abc".
    while (n->type == XML_TEXT_NODE && n->next && n->next->type == XML_TEXT_NODE) {
      xmlNodePtr next = n->next;
      // A text with no content adds nothing; a failed concatenation is thrown as bad_alloc, which
      // RunLocked turns into E_OUTOFMEMORY.
      if (next->content && xmlTextConcat(n, next->content, xmlStrlen(next->content)) != 0) throw std::bad_alloc();
      xmlUnlinkNode(next);
      doc.Discard(next);  // a handle of it keeps it, detached
      doc.Changed();
    }
  }
  // The flag is cleared only when the walk started at the document element; merging a smaller
  // subtree leaves touching texts possible elsewhere.
  if (root == xmlDocGetRootElement(root->doc)) tree.textsMayTouch = false;
}

}  // namespace

HRESULT XmlNode::get_tagName(BSTR* name) {
  return RunLocked(*this, [&](const NodeRef& n) { return IsElement(n) ? ops::NodeName(n, name) : E_FAIL; });
}

// The output is cleared before locking, so every failing path leaves it null.
HRESULT XmlNode::getAttribute(BSTR name, BSTR* value) {
  if (!value) return E_INVALIDARG;
  *value = nullptr;
  return RunLocked(*this, [&](const NodeRef& n) {
    if (!IsElement(n)) return E_FAIL;
    std::string qname = ToUtf8(View(name));
    // A name that DeclaredPrefix treats as a namespace declaration is answered with that
    // declaration's URI rather than with an attribute; a missing one gives S_FALSE.
    if (auto prefix = DeclaredPrefix(qname)) {
      xmlNsPtr ns = FindNamespaceDecl(n.node, *prefix);
      if (!ns) return S_FALSE;
      *value = NewBstr(ns->href);
      return S_OK;
    }
    xmlAttrPtr a = FindAttribute(n.node, qname);
    if (!a) return S_FALSE;
    *value = NewBstr(AttributeValue(a));
    return S_OK;
  });
}

namespace {

// setAttribute on an element node of the document, under its lock.
HRESULT SetAttributeChecked(XmlDocument& doc, xmlNodePtr element, std::u16string_view name,
                            std::u16string_view value) {
  if (element->type != XML_ELEMENT_NODE) return E_FAIL;
  std::string qname = ToUtf8(name);
  if (!IsQualifiedName(qname) || !IsXmlText(value)) return E_INVALIDARG;
  // Declarations of the reserved prefixes xml and xmlns are refused like invalid names.
  if (auto prefix = DeclaredPrefix(qname); prefix && (*prefix == "xml" || *prefix == "xmlns")) return E_INVALIDARG;
  SetAttribute(doc, element, qname, ToUtf8(value));
  return S_OK;
}

}  // namespace

HRESULT XmlNode::setAttribute(BSTR name, BSTR value) {
  return RunLocked(*this, [&](const NodeRef& n) { return SetAttributeChecked(n.doc, n.node, View(name), View(value)); });
}

HRESULT SetAttributeOf(IXMLDOMDocument2* document, ElementId element, std::u16string_view name,
                       std::u16string_view value, ElementId* parent) {
  // Only our own document objects qualify; the element handle is a libxml2 node of that document,
  // used under its lock.
  DomNode* self = AsDomNode(document);
  if (!self) return E_NOINTERFACE;
  if (!element) return E_INVALIDARG;
  return RunLocked(*self, [&](const NodeRef& n) {
    auto* e = static_cast<xmlNodePtr>(const_cast<void*>(element));
    // The parent is read under the same lock, before the attribute is set.
    if (parent) *parent = e->parent;
    return SetAttributeChecked(n.doc, e, name, value);
  });
}

HRESULT XmlNode::removeAttribute(BSTR name) {
  return RunLocked(*this, [&](const NodeRef& n) {
    if (!IsElement(n)) return E_FAIL;
    std::string qname = ToUtf8(View(name));
    if (auto prefix = DeclaredPrefix(qname)) {
      xmlNsPtr ns = FindNamespaceDecl(n.node, *prefix);
      // Removing a declaration or attribute that is not there succeeds and changes nothing.
      if (!ns) return S_OK;
      // A declaration still in use stays: removing it would leave names without namespace.
      if (AnyInSubtree(n.node, [&](xmlNodePtr x) {
            return (x->type == XML_ELEMENT_NODE || x->type == XML_ATTRIBUTE_NODE) && x->ns == ns;
          }))
        return E_FAIL;
      // The declaration is cut out of this element's singly linked nsDef list by rewriting the
      // link that points to it.
      xmlNsPtr* link = &n.node->nsDef;
      while (*link != ns) link = &(*link)->next;
      *link = ns->next;
      ns->next = nullptr;
      xmlFreeNs(ns);
      return S_OK;
    }
    xmlAttrPtr a = FindAttribute(n.node, qname);
    if (!a) return S_OK;
    // A removed attribute is unlinked and discarded as merged texts are, and the document is told
    // of the change.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    n.doc.Discard(reinterpret_cast<xmlNodePtr>(a));
    n.doc.Changed();
    return S_OK;
  });
}

HRESULT XmlNode::normalize() {
  return RunLocked(*this, [&](const NodeRef& n) {
    MergeTexts(n.doc, n.node);
    return S_OK;
  });
}

}  // namespace tessel::xml
