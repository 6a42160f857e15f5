// The IXMLDOMNode operations, shared by the document and the node objects.
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/utf.h"
#include "platform/xml/attributes.h"
#include "platform/xml/document.h"
#include "platform/xml/lists.h"
#include "platform/xml/node.h"
#include "platform/xml/select.h"
#include "platform/xml/serialize.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml::ops {

namespace {

// Always S_OK once the string is made; callers set their out pointer to null before calling.
HRESULT GiveText(const std::string& utf8, BSTR* out) {
  *out = NewBstr(utf8);
  return S_OK;
}

// The kinds whose nodeValue is their own text; elements, documents and fragments have none, so
// NodeValue gives S_FALSE and PutNodeText E_FAIL for them.
bool HasValue(xmlElementType t) {
  return t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_COMMENT_NODE || t == XML_PI_NODE ||
         t == XML_ATTRIBUTE_NODE;
}

// The text of an element, fragment or document: its text and CDATA descendants, in order.
std::string DescendantText(xmlNodePtr root) {
  std::string text;
  // Starts after root, so root itself is never read; comments and processing instructions inside
  // are skipped, as are text nodes with no content.
  for (xmlNodePtr n = NextInSubtree(root, root); n; n = NextInSubtree(n, root))
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) text += Cc(n->content);
  return text;
}

std::string ValueOf(xmlNodePtr n) {
  // An attribute's value lives in its child text nodes, so it is assembled by AttributeValue; the
  // other kinds keep it in content.
  if (n->type == XML_ATTRIBUTE_NODE) return AttributeValue(reinterpret_cast<xmlAttrPtr>(n));
  return std::string(Sv(n->content));
}

HRESULT SetValue(XmlDocument& doc, xmlNodePtr n, std::u16string_view value) {
  // The value is checked before any change, so text with characters XML forbids leaves the node as
  // it was.
  if (!IsXmlText(value)) return E_INVALIDARG;
  std::string utf8 = ToUtf8(value);
  if (n->type == XML_ATTRIBUTE_NODE) {
    SetAttributeValue(doc, reinterpret_cast<xmlAttrPtr>(n), utf8);
  } else {
    xmlNodeSetContentLen(n, Xc(utf8), static_cast<int>(utf8.size()));
    // xmlNodeSetContentLen reports no failure, so a non-empty value that left content null is
    // taken as allocation failure.
    if (utf8.size() && !n->content) throw std::bad_alloc();
    doc.ValueChanged();  // the text of an attribute, maybe
  }
  return S_OK;
}

}  // namespace

HRESULT NodeName(const NodeRef& n, BSTR* name) {
  if (!name) return E_INVALIDARG;
  *name = nullptr;
  switch (n.node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return GiveText(QualifiedName(n.node), name);
    case XML_TEXT_NODE:
      return GiveText("#text", name);
    case XML_CDATA_SECTION_NODE:
      return GiveText("#cdata-section", name);
    case XML_COMMENT_NODE:
      return GiveText("#comment", name);
    case XML_DOCUMENT_NODE:
      return GiveText("#document", name);
    case XML_DOCUMENT_FRAG_NODE:
      return GiveText("#document-fragment", name);
    default:
      // Other kinds give libxml2's own name, such as a processing instruction's target.
      return GiveText(std::string(Sv(n.node->name)), name);
  }
}

HRESULT NodeValue(const NodeRef& n, BSTR* value) {
  if (!value) return E_INVALIDARG;
  *value = nullptr;
  if (!HasValue(n.node->type)) return S_FALSE;
  return GiveText(ValueOf(n.node), value);
}

HRESULT PutNodeValue(const NodeRef& n, BSTR value) { return PutNodeText(n, View(value)); }

HRESULT PutNodeText(const NodeRef& n, std::u16string_view value) {
  if (!HasValue(n.node->type)) return E_FAIL;
  return SetValue(n.doc, n.node, value);
}

HRESULT NodeType(const NodeRef& n, DOMNodeType* type) {
  if (!type) return E_INVALIDARG;
  switch (n.node->type) {
    case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
    case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
    case XML_TEXT_NODE: *type = NODE_TEXT; break;
    case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
    case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
    case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
    case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
    case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
    case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
    // Any libxml2 kind without a DOM counterpart, such as a DTD node, is reported as NODE_INVALID.
    default: *type = NODE_INVALID; break;
  }
  return S_OK;
}

HRESULT ParentNode(const NodeRef& n, IXMLDOMNode** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  // libxml2 gives an attribute its element as parent, but the DOM gives none.
  if (n.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;  // attributes have no parent in the DOM
  return GiveNode(n.doc.Wrap(n.node->parent), parent);
}

HRESULT ChildNodes(const NodeRef& n, IXMLDOMNodeList** children) {
  if (!children) return E_INVALIDARG;
  *children = ChildList::Make(ComPtr<IXMLDOMNode>(n.self.Interface())).Detach();
  return S_OK;
}

HRESULT FirstChild(const NodeRef& n, IXMLDOMNode** child) {
  if (!child) return E_INVALIDARG;
  *child = nullptr;
  return GiveNode(n.doc.Wrap(n.node->children), child);
}

HRESULT LastChild(const NodeRef& n, IXMLDOMNode** child) {
  if (!child) return E_INVALIDARG;
  *child = nullptr;
  return GiveNode(n.doc.Wrap(n.node->last), child);
}

HRESULT PreviousSibling(const NodeRef& n, IXMLDOMNode** sibling) {
  if (!sibling) return E_INVALIDARG;
  *sibling = nullptr;
  if (n.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
  return GiveNode(n.doc.Wrap(n.node->prev), sibling);
}

HRESULT NextSibling(const NodeRef& n, IXMLDOMNode** sibling) {
  if (!sibling) return E_INVALIDARG;
  *sibling = nullptr;
  if (n.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
  return GiveNode(n.doc.Wrap(n.node->next), sibling);
}

HRESULT Attributes(const NodeRef& n, IXMLDOMNamedNodeMap** attributes) {
  if (!attributes) return E_INVALIDARG;
  *attributes = nullptr;
  if (n.node->type != XML_ELEMENT_NODE) return S_FALSE;
  *attributes = AttributeMap::Make(ComPtr<IXMLDOMNode>(n.self.Interface())).Detach();
  return S_OK;
}

HRESULT InsertBefore(DomNode& self, IXMLDOMNode* newChild, IXMLDOMNode* refChild, IXMLDOMNode** outNewChild) {
  if (outNewChild) *outNewChild = nullptr;
  DomNode* child = AsDomNode(newChild);
  DomNode* ref = refChild ? AsDomNode(refChild) : nullptr;
  if (!child || (refChild && !ref)) return E_INVALIDARG;
  // The two documents involved (self's and newChild's, which may differ) are locked together;
  // First serves as self's document and Second as newChild's.
  PairLock locks(self, *child);
  XmlDocument& doc = locks.First();
  // The reference node must belong to self's document; InsertChild handles the rest of its checks.
  if (ref && ref->Owner() != &doc) return E_INVALIDARG;  // not one of our children
  HRESULT hr = InsertChild(doc, self.Xml(), locks.Second(), child->Xml(), ref ? ref->Xml() : nullptr, nullptr);
  if (SUCCEEDED(hr) && outNewChild) {
    // newChild is returned only on success, with a reference the caller owns.
    newChild->AddRef();
    *outNewChild = newChild;
  }
  return hr;
}

HRESULT ReplaceChild(DomNode& self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) {
  if (outOldChild) *outOldChild = nullptr;
  DomNode* child = AsDomNode(newChild);
  DomNode* old = AsDomNode(oldChild);
  if (!child || !old) return E_INVALIDARG;
  PairLock locks(self, *child);
  XmlDocument& doc = locks.First();
  // oldChild must be a real child of self in this document; an attribute never is.
  if (old->Owner() != &doc) return E_INVALIDARG;
  xmlNodePtr o = old->Xml();
  if (o->parent != self.Xml() || o->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  // Replacing a node with itself changes nothing but still returns it.
  if (child->Xml() != o) {
    // The new child goes in before the old one first, so a failed insert leaves the old child
    // where it was.
    HRESULT hr = InsertChild(doc, self.Xml(), locks.Second(), child->Xml(), o, o);
    if (FAILED(hr)) return hr;
    UnlinkFromParent(o);
    // The removed node is kept by the document, not freed, as RemoveChild's does.
    doc.Discard(o);
    doc.Changed();
  }
  if (outOldChild) {
    oldChild->AddRef();
    *outOldChild = oldChild;
  }
  return S_OK;
}

HRESULT RemoveChild(const NodeRef& n, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) {
  if (outOldChild) *outOldChild = nullptr;
  DomNode* old = AsDomNode(oldChild);
  if (!old || old->Owner() != &n.doc) return E_INVALIDARG;
  xmlNodePtr o = old->Xml();
  if (o->parent != n.node || o->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  UnlinkFromParent(o);
  // Unlinked first, so Discard gets a node no longer in the tree.
  n.doc.Discard(o);  // kept: the caller holds it
  n.doc.Changed();
  if (outOldChild) {
    oldChild->AddRef();
    *outOldChild = oldChild;
  }
  return S_OK;
}

HRESULT HasChildNodes(const NodeRef& n, VARIANT_BOOL* has) {
  if (!has) return E_INVALIDARG;
  *has = n.node->children ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT OwnerDocument(const NodeRef& n, IXMLDOMDocument2** document) {
  if (!document) return E_INVALIDARG;
  *document = nullptr;
  // A document node has no owner document, as in the DOM.
  if (n.node->type == XML_DOCUMENT_NODE) return S_FALSE;
  n.doc.AddRef();
  *document = &n.doc;
  return S_OK;
}

HRESULT CloneNode(const NodeRef& n, VARIANT_BOOL deep, IXMLDOMNode** clone) {
  if (!clone) return E_INVALIDARG;
  *clone = nullptr;
  if (n.node->type == XML_DOCUMENT_NODE) {
    *clone = n.doc.CloneDocument(deep != VARIANT_FALSE).Detach();
    return S_OK;
  }
  // The copy stays in this node's libxml2 document, so it shares its dictionary.
  xmlNodePtr copy = CopyNode(n.node, n.node->doc, deep != VARIANT_FALSE);
  // Every element that enters a tree must be counted, or a "//name" bound could fall below the
  // true number.
  TreeOf(copy).names.AddSubtree(copy);
  // Parked, the copy stays owned by the document while it is attached nowhere.
  n.doc.Park(copy);
  return GiveNode(n.doc.Wrap(copy), clone);
}

HRESULT Text(const NodeRef& n, BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  // Example: <a>x<!--c-->y</a> gives "xy"; a text or attribute node gives its own value.
  return GiveText(HasValue(n.node->type) ? ValueOf(n.node) : DescendantText(n.node), text);
}

HRESULT PutText(const NodeRef& n, BSTR text) {
  switch (n.node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      std::u16string_view value = View(text);
      if (!IsXmlText(value)) return E_INVALIDARG;
      // An element's or fragment's children are all replaced by the given text.
      ReplaceChildrenByText(n.doc, n.node, ToUtf8(value));
      return S_OK;
    }
    case XML_DOCUMENT_NODE:
      return E_FAIL;
    default:
      // Every other kind, such as an attribute or comment, sets its value; SetValue does the check
      // of the text.
      return SetValue(n.doc, n.node, View(text));
  }
}

HRESULT Xml(const NodeRef& n, BSTR* xml) {
  if (!xml) return E_INVALIDARG;
  *xml = nullptr;
  // A document serialises as a whole from its current tree; any other node as itself.
  return GiveText(n.node->type == XML_DOCUMENT_NODE ? DocumentXml(n.doc.Current()) : NodeXml(n.node), xml);
}

HRESULT SelectSingleNode(const NodeRef& n, BSTR query, IXMLDOMNode** result) {
  if (!result) return E_INVALIDARG;
  *result = nullptr;
  std::vector<xmlNodePtr> nodes;
  // true asks Select for a single match; none gives a null result.
  HRESULT hr = Select(n.node, ToUtf8(View(query)), true, nodes);
  if (FAILED(hr)) return hr;
  return GiveNode(nodes.empty() ? nullptr : n.doc.Wrap(nodes.front()), result);
}

HRESULT SelectNodes(const NodeRef& n, BSTR query, IXMLDOMNodeList** result) {
  if (!result) return E_INVALIDARG;
  *result = nullptr;
  std::vector<xmlNodePtr> nodes;
  HRESULT hr = Select(n.node, ToUtf8(View(query)), false, nodes);
  if (FAILED(hr)) return hr;
  *result = SnapshotList::Make(&n.doc, std::move(nodes)).Detach();
  return S_OK;
}

}  // namespace tessel::xml::ops

namespace tessel::xml {

// The view handed to use is valid only during the call; a single text node is lent without a copy.
HRESULT LendText(IXMLDOMNode* node, const std::function<void(std::string_view utf8)>& use) {
  DomNode* self = AsDomNode(node);
  if (!self) return E_INVALIDARG;
  return RunLocked(*self, [&](const NodeRef& n) {
    if (ops::HasValue(n.node->type)) {
      use(ops::ValueOf(n.node));
      return S_OK;
    }
    // The text of an element: its one text node as it stands, else its text nodes joined.
    xmlNodePtr only = nullptr;
    for (xmlNodePtr d = NextInSubtree(n.node, n.node); d; d = NextInSubtree(d, n.node)) {
      if ((d->type != XML_TEXT_NODE && d->type != XML_CDATA_SECTION_NODE) || !d->content) continue;
      // A second text node means the text must be joined into a new string.
      if (only) {
        use(ops::DescendantText(n.node));
        return S_OK;
      }
      only = d;
    }
    // An element with no text lends an empty view.
    use(only ? Sv(only->content) : std::string_view());
    return S_OK;
  });
}

namespace {

struct PathStep {
  // Only the last step may have this set.
  bool descendants = false;  // after "//"
  std::string name;          // empty for "*"
};

// The steps of a plain path as VisitPath takes it; nothing for any other path.
std::optional<std::vector<PathStep>> PlainSteps(std::u16string_view path) {
  // Example: "/root//item" gives {root} then {descendants, item}; "//a/b", "/a/" (empty step), "a"
  // (no leading slash), predicates, attributes, prefixes, unions, quotes and whitespace all give
  // nullopt, as does an empty path.
  std::vector<PathStep> steps;
  const std::string text = ToUtf8(path);
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '/') return std::nullopt;
    PathStep step;
    // A second slash right after the first marks a descendant step.
    if (++at < text.size() && text[at] == '/') step.descendants = true, ++at;
    const std::size_t end = text.find('/', at);
    step.name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (step.name.empty() || step.name.find_first_of(":[]()@|=' \"\t\r\n") != std::string::npos) return std::nullopt;
    // An empty name stands for "*": any element, whatever its namespace.
    if (step.name == "*") step.name.clear();
    steps.push_back(std::move(step));
    at = end == std::string::npos ? text.size() : end;
  }
  for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    if (steps[i].descendants) return std::nullopt;  // the set would nest: not in document order
  if (steps.empty()) return std::nullopt;
  return steps;
}

bool NameMatches(xmlNodePtr n, const std::string& name) {
  // A named step matches only an element in no namespace, so an element in a default namespace
  // never matches.
  return n->type == XML_ELEMENT_NODE && (name.empty() || (!n->ns && Sv(n->name) == name));
}

}  // namespace

// Returns false when the document is not ours or the path is not plain, before anything is
// visited; the walk starts from the document node.
bool VisitPath(IXMLDOMDocument2* document, std::u16string_view path, std::string_view attribute,
               const std::function<void(ElementId, const std::string_view* value)>& visit) {
  DomNode* self = AsDomNode(document);
  const auto steps = PlainSteps(path);
  if (!self || !steps) return false;
  return SUCCEEDED(RunLocked(*self, [&](const NodeRef& n) {
    std::vector<xmlNodePtr> set{n.node}, next;
    // Every step but the last keeps the matching children of the current set, so each set stays in
    // document order.
    for (std::size_t s = 0; s + 1 < steps->size(); ++s) {
      next.clear();
      for (xmlNodePtr context : set)
        for (xmlNodePtr c = context->children; c; c = c->next)
          if (NameMatches(c, (*steps)[s].name)) next.push_back(c);
      set.swap(next);
    }
    const PathStep& last = steps->back();
    std::string joined;
    auto take = [&](xmlNodePtr e) {
      // The attribute is matched by local name with no namespace; without it visit gets a null
      // value.
      xmlAttrPtr a = e->properties;
      while (a && (a->ns || Sv(a->name) != attribute)) a = a->next;
      if (!a) return visit(e, nullptr);
      std::string_view value;
      xmlNodePtr only = a->children;
      // One text child is lent straight from its content; otherwise the value is joined into
      // joined, which each element reuses, so a view holds only during its visit.
      if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
        value = Sv(only->content);
      } else {
        joined = AttributeValue(a);
        value = joined;
      }
      visit(e, &value);
    };
    for (xmlNodePtr context : set) {
      if (!last.descendants) {
        for (xmlNodePtr c = context->children; c; c = c->next)
          if (NameMatches(c, last.name)) take(c);
        continue;
      }
      // A descendant step visits the context's descendants, never the context itself.
      for (xmlNodePtr d = context->children ? NextInSubtree(context, context) : nullptr; d; d = NextInSubtree(d, context))
        if (NameMatches(d, last.name)) take(d);
    }
    return S_OK;
  }));
}

HRESULT PutValue(IXMLDOMNode* node, std::u16string_view value) {
  DomNode* self = AsDomNode(node);
  // A node that is not one of ours gives E_NOINTERFACE.
  if (!self) return E_NOINTERFACE;
  return RunLocked(*self, [&](const NodeRef& n) {
    return ops::PutNodeText(n, value);
  });
}

bool VisitElements(IXMLDOMNode* root, const std::function<void(ElementId)>& visit) {
  DomNode* self = AsDomNode(root);
  if (!self) return false;
  RunLocked(*self, [&](const NodeRef& n) {
    // The walk begins with root itself, so an element root is visited first, then its descendant
    // elements in document order.
    for (xmlNodePtr d = n.node; d; d = NextInSubtree(d, n.node))
      if (d->type == XML_ELEMENT_NODE) visit(d);
    return S_OK;
  });
  return true;
}

ElementId IdOf(IXMLDOMNode* node) {
  DomNode* self = AsDomNode(node);
  if (!self) return nullptr;
  ElementId id = nullptr;
  RunLocked(*self, [&](const NodeRef& n) {
    // An ElementId is the libxml2 node pointer, read under the node's lock.
    id = n.node;
    return S_OK;
  });
  return id;
}

ElementId ParentIdOf(IXMLDOMNode* element) {
  DomNode* self = AsDomNode(element);
  if (!self) return nullptr;
  ElementId id = nullptr;
  RunLocked(*self, [&](const NodeRef& n) {
    // Only elements give a parent id, which may be the document node; other kinds give null.
    if (n.node->type == XML_ELEMENT_NODE) id = n.node->parent;
    return S_OK;
  });
  return id;
}

ComPtr<IXMLDOMNode> NodeWithId(IXMLDOMDocument2* document, ElementId id) {
  DomNode* self = AsDomNode(document);
  ComPtr<IXMLDOMNode> node;
  if (!self || !id) return node;
  RunLocked(*self, [&](const NodeRef& n) {
    // The id is taken back as the node pointer IdOf gave and wrapped by this document under its
    // lock; a null id or foreign document gives an empty pointer.
    node = n.doc.Wrap(static_cast<xmlNodePtr>(const_cast<void*>(id)));
    return S_OK;
  });
  return node;
}

}  // namespace tessel::xml
