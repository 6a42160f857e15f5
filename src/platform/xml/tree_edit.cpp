#include "platform/xml/tree_edit.h"

#include <new>
#include <vector>

#include "platform/xml/lists.h"
#include "platform/xml/node.h"
#include "platform/xml/text.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// libxml2's XML_DOM_RECONNS_REMOVEREDUND, which tree.c keeps to itself.
constexpr int kRemoveRedundantDeclarations = 1 << 0;

bool CanHaveChildren(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE;
}

bool AllowedAtTop(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_PI_NODE || n->type == XML_COMMENT_NODE;
}

// Elements among the document's children, not counting the given ones.
int ElementsAtTop(xmlNodePtr doc, xmlNodePtr skip1, xmlNodePtr skip2) {
  int count = 0;
  for (xmlNodePtr c = doc->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && c != skip1 && c != skip2) ++count;
  return count;
}

bool IsText(xmlNodePtr n) { return n && n->type == XML_TEXT_NODE; }

void NoteTouchingTexts(xmlNodePtr a, xmlNodePtr b) {
  if (IsText(a) && IsText(b)) TreeOf(a).textsMayTouch = true;
}

// Links an unlinked node of parent's libxml2 document before `before` (or last).
void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  LinkNode(parent, child, before);
  NoteTouchingTexts(child->prev, child);
  NoteTouchingTexts(child, child->next);
}

std::size_t CountNodeObjects(xmlNodePtr root) {
  std::size_t count = 0;
  AnyInSubtree(root, [&](xmlNodePtr n) {
    count += n->_private != nullptr;
    return false;
  });
  return count;
}

void Adopt(xmlNodePtr child, xmlNodePtr parent) {
  if (xmlDOMWrapAdoptNode(nullptr, child->doc, child, parent->doc, parent, 0) != 0) throw std::bad_alloc();
  TreeOf(parent).names.AddSubtree(child);
}

// The node comes from another document object: node objects in its subtree move with it
// (a dying one lets go of the node instead), and the nodes of selection lists in it get
// node objects first, so that the lists keep reaching them.
void MoveAcross(XmlDocument& from, xmlNodePtr child, XmlDocument& to, xmlNodePtr parent) {
  for (SnapshotList* list : from.Lists()) list->HoldNodesWithin(child);
  std::vector<ComPtr<XmlNode>> moving;
  Tree& source = TreeOf(child);
  AnyInSubtree(child, [&](xmlNodePtr n) {
    auto* object = static_cast<XmlNode*>(n->_private);
    if (!object) return false;
    --source.liveNodes;
    if (object->TryAddRef()) {
      moving.push_back(ComPtr<XmlNode>::Adopt(object));
    } else {
      n->_private = nullptr;
      object->Orphan();
    }
    return false;
  });
  Adopt(child, parent);
  for (auto& object : moving) {
    object->MoveTo(&to);
    to.NodeArrived(object->Xml());
  }
}

// The node comes from another tree of the same document object (one that a load replaced).
void AdoptWithin(xmlNodePtr child, xmlNodePtr parent) {
  std::size_t objects = CountNodeObjects(child);
  TreeOf(child).liveNodes -= objects;
  Adopt(child, parent);
  TreeOf(child).liveNodes += objects;
}

}  // namespace

void LinkNode(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) noexcept {
  child->parent = parent;
  if (before) {
    child->next = before;
    child->prev = before->prev;
    if (before->prev)
      before->prev->next = child;
    else
      parent->children = child;
    before->prev = child;
  } else {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
      parent->last->next = child;
    else
      parent->children = child;
    parent->last = child;
  }
}

bool IsDeclaration(xmlNodePtr n) { return n->type == XML_PI_NODE && xmlStrEqual(n->name, BAD_CAST "xml"); }

HRESULT InsertChild(XmlDocument& doc, xmlNodePtr parent, XmlDocument& from, xmlNodePtr child, xmlNodePtr ref,
                    xmlNodePtr replacing) {
  if (ref && (ref->parent != parent || ref->type == XML_ATTRIBUTE_NODE)) return E_INVALIDARG;
  if (!CanHaveChildren(parent)) return E_FAIL;
  if (child->type == XML_DOCUMENT_NODE || child->type == XML_ATTRIBUTE_NODE) return E_FAIL;
  // A node into itself or its own descendant (a node without children, or of another
  // document, has none: no walk up a deep tree for them).
  if (parent == child || (child->children && child->doc == parent->doc && IsWithin(parent, child))) return E_FAIL;
  if (child->type == XML_DOCUMENT_FRAG_NODE) {
    if (parent->type == XML_DOCUMENT_NODE) {
      int elements = ElementsAtTop(parent, replacing, nullptr);
      for (xmlNodePtr c = child->children; c; c = c->next) {
        if (!AllowedAtTop(c) && !IsDeclaration(c)) return E_FAIL;
        elements += c->type == XML_ELEMENT_NODE;
      }
      if (elements > 1) return E_FAIL;
    }
    while (xmlNodePtr c = child->children) {
      HRESULT hr = InsertChild(doc, parent, from, c, ref, replacing);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  if (IsDeclaration(child)) {
    // The XML declaration belongs to the document (it is written first); the instruction
    // itself stays outside the tree.
    if (parent->type != XML_DOCUMENT_NODE) return E_FAIL;
    TreeOf(parent).declaration = std::string(Sv(child->content));
    return S_OK;
  }
  if (parent->type == XML_DOCUMENT_NODE) {
    if (!AllowedAtTop(child)) return E_FAIL;
    if (child->type == XML_ELEMENT_NODE && ElementsAtTop(parent, child, replacing) > 0) return E_FAIL;
  }
  if (child == ref) return S_OK;

  if (child->parent) {
    UnlinkFromParent(child);
    from.Changed();
    MakeNamespacesOwn(child);
  } else {
    from.Unpark(child);
  }
  if (&from != &doc)
    MoveAcross(from, child, doc, parent);
  else if (child->doc != parent->doc)
    AdoptWithin(child, parent);
  Link(parent, child, ref);
  // Declarations the node brought along that its new ancestors already make go again.
  if (child->type == XML_ELEMENT_NODE && child->nsDef && parent->type == XML_ELEMENT_NODE)
    xmlDOMWrapReconcileNamespaces(nullptr, child, kRemoveRedundantDeclarations);
  doc.Changed();
  return S_OK;
}

void UnlinkFromParent(xmlNodePtr n) {
  xmlNodePtr prev = n->prev, next = n->next;
  xmlUnlinkNode(n);
  NoteTouchingTexts(prev, next);
}

void ReplaceChildrenByText(XmlDocument& doc, xmlNodePtr parent, const std::string& text) {
  xmlNodePtr fresh = nullptr;
  if (!text.empty()) {
    fresh = xmlNewDocTextLen(parent->doc, Xc(text), static_cast<int>(text.size()));
    if (!fresh) throw std::bad_alloc();
  }
  while (xmlNodePtr c = parent->children) {
    xmlUnlinkNode(c);
    doc.Discard(c);
  }
  if (fresh) Link(parent, fresh, nullptr);
  doc.Changed();
}

void RefuseDeeperThanLimit(xmlNodePtr root) {
  if (NestsDeeperThan(root, static_cast<std::size_t>(XML_MAX_ELEMENT_DEPTH))) throw ComError(XML_E_TOO_DEEP);
}

xmlNodePtr CopyNode(xmlNodePtr node, xmlDocPtr doc, bool deep) {
  if (deep) RefuseDeeperThanLimit(node);
  return Need(xmlDocCopyNode(node, doc, deep ? 1 : 2));
}

xmlDocPtr CopyDocument(xmlDocPtr doc) {
  RefuseDeeperThanLimit(reinterpret_cast<xmlNodePtr>(doc));
  return Need(xmlCopyDoc(doc, 1));
}

}  // namespace tessel::xml
