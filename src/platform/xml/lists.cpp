/*
 * Implements the childNodes list, the selection list and the attributes map over libxml2's own
 * structures. ChildList and AttributeMap keep a COM reference to their node and run every call
 * through RunLocked on it, reading the children or properties chain afresh, so they follow later
 * edits. SnapshotList instead keeps its document and a fixed vector of node pointers, is
 * registered with the document through AddList, and wraps a pointer only when an item is asked
 * for. In both lists nextNode goes through the same lookup as item and advances the position only
 * when a node was given.
 */
#include "platform/xml/lists.h"

#include "platform/com/utf.h"
#include "platform/xml/attributes.h"
#include "platform/xml/text.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// Runs a list method under the lock of a document with the standard handlers.
template <class Body>
HRESULT UnderLock(XmlDocument* doc, Body&& body) {
  // SnapshotList calls lock through this, on its document, because it holds no node of its own to
  // pass to RunLocked; E_OUTOFMEMORY is the code handed to the catch-all.
  return TESSEL_METHOD_CATCHALL(doc, E_OUTOFMEMORY, std::forward<Body>(body));
}

}  // namespace

// ---- children -----------------------------------------------------------------------------

ChildList::ChildList(ComPtr<IXMLDOMNode> parent) : parent_(std::move(parent)), parentNode_(AsDomNode(parent_.Get())) {}

// Example: after item(3), item(5) on an unchanged document starts from the cached child 3 and
// walks two steps; item(2) is below the cache and walks from the first child.
xmlNodePtr ChildList::ChildAt(XmlDocument& doc, xmlNodePtr parent, LONG index) {
  if (index < 0) return nullptr;
  xmlNodePtr n = parent->children;
  LONG i = 0;
  // The cache is used only while the document's version is unchanged, since an edit may have freed
  // or moved the cached node, and only when it holds a node at all.
  if (cacheVersion_ == doc.Version() && cacheNode_ && cacheIndex_ <= index) {
    n = cacheNode_;
    i = cacheIndex_;
  }
  // Past the end the walk stops with n null and i at the child count, so the result is null.
  for (; n && i < index; n = n->next) ++i;
  // A null result is cached too; its null node keeps the next call from starting there.
  cacheVersion_ = doc.Version();
  cacheIndex_ = i;
  cacheNode_ = n;
  return n;
}

HRESULT ChildList::get_item(LONG index, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return RunLocked(*parentNode_, [&](const NodeRef& p) { return GiveNode(p.doc.Wrap(ChildAt(p.doc, p.node, index)), node); });
}

HRESULT ChildList::get_length(LONG* length) {
  if (!length) return E_INVALIDARG;
  return RunLocked(*parentNode_, [&](const NodeRef& p) {
    LONG n = 0;
    for (xmlNodePtr c = p.node->children; c; c = c->next) ++n;
    *length = n;
    return S_OK;
  });
}

HRESULT ChildList::nextNode(IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return RunLocked(*parentNode_, [&](const NodeRef& p) {
    // A front-to-back pass over an unchanged document walks one step per call, thanks to ChildAt's
    // cache.
    HRESULT hr = GiveNode(p.doc.Wrap(ChildAt(p.doc, p.node, position_)), node);
    // Only a given node advances the position, so calls past the end keep giving the same no-node
    // result.
    if (hr == S_OK) ++position_;
    return hr;
  });
}

HRESULT ChildList::reset() {
  return RunLocked(*parentNode_, [&](const NodeRef&) {
    position_ = 0;
    return S_OK;
  });
}

// ---- selections ---------------------------------------------------------------------------

SnapshotList::SnapshotList(XmlDocument* doc, std::vector<xmlNodePtr> nodes) : doc_(doc), nodes_(std::move(nodes)) {
  // Registration lets the document find this list when a subtree leaves it; the header requires
  // the caller to hold the document's lock here.
  doc_->AddList(this);
}

SnapshotList::~SnapshotList() {
  // The held node objects are swapped out under the lock and released when this local goes out of
  // scope, after the guard.
  decltype(held_) held;
  {
    std::lock_guard<XmlDocument> guard(*doc_);
    held.swap(held_);
    doc_->RemoveList(this);
  }
  // Released outside the lock: a held node may have moved to another document, whose lock
  // its release takes.
}

// A held object comes before wrapping, since its node may have left doc_ and must not be wrapped
// as one of doc_'s.
ComPtr<IXMLDOMNode> SnapshotList::ItemLocked(LONG index) {
  if (index < 0 || static_cast<std::size_t>(index) >= nodes_.size()) return nullptr;
  if (auto it = held_.find(static_cast<std::size_t>(index)); it != held_.end()) return it->second;
  return doc_->Wrap(nodes_[static_cast<std::size_t>(index)]);
}

void SnapshotList::HoldNodesWithin(xmlNodePtr moving) {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (!held_.count(i) && IsWithin(nodes_[i], moving)) held_.emplace(i, doc_->Wrap(nodes_[i]));
}

HRESULT SnapshotList::get_item(LONG index, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return UnderLock(doc_.Get(), [&] { return GiveNode(ItemLocked(index), node); });
}

HRESULT SnapshotList::get_length(LONG* length) {
  if (!length) return E_INVALIDARG;
  *length = static_cast<LONG>(nodes_.size());  // fixed at the selection
  return S_OK;
}

HRESULT SnapshotList::nextNode(IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return UnderLock(doc_.Get(), [&] {
    HRESULT hr = GiveNode(ItemLocked(position_), node);
    if (hr == S_OK) ++position_;
    return hr;
  });
}

HRESULT SnapshotList::reset() {
  return UnderLock(doc_.Get(), [&] {
    position_ = 0;
    return S_OK;
  });
}

// ---- attributes ---------------------------------------------------------------------------

AttributeMap::AttributeMap(ComPtr<IXMLDOMNode> element)
    : element_(std::move(element)), elementNode_(AsDomNode(element_.Get())) {}

HRESULT AttributeMap::getNamedItem(BSTR name, IXMLDOMNode** item) {
  if (!item) return E_INVALIDARG;
  *item = nullptr;
  return RunLocked(*elementNode_, [&](const NodeRef& e) {
    // The name is converted to UTF-8 for FindAttribute; an xmlAttr can be cast to xmlNode because
    // both begin with libxml2's common node header. No match wraps null.
    return GiveNode(e.doc.Wrap(reinterpret_cast<xmlNodePtr>(FindAttribute(e.node, ToUtf8(View(name))))), item);
  });
}

HRESULT AttributeMap::get_item(LONG index, IXMLDOMNode** item) {
  if (!item) return E_INVALIDARG;
  *item = nullptr;
  return RunLocked(*elementNode_, [&](const NodeRef& e) {
    // A negative index starts from no attribute, so it gives no node, as an index past the last
    // attribute does.
    xmlAttrPtr a = index < 0 ? nullptr : e.node->properties;
    for (LONG i = 0; a && i < index; ++i) a = a->next;
    return GiveNode(e.doc.Wrap(reinterpret_cast<xmlNodePtr>(a)), item);
  });
}

HRESULT AttributeMap::get_length(LONG* length) {
  if (!length) return E_INVALIDARG;
  return RunLocked(*elementNode_, [&](const NodeRef& e) {
    LONG n = 0;
    for (xmlAttrPtr a = e.node->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  });
}

}  // namespace tessel::xml
