// Lifetime of the libxml2 nodes behind the DOM objects: node objects, parked subtrees,
// replaced trees, and the document locks.
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/xml/document.h"
#include "platform/xml/lists.h"
#include "platform/xml/node.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// A parked subtree bigger than this is not searched for node objects when one of its
// handles goes; it is freed when the last handle of its tree goes, or with the document.
constexpr std::size_t kSearchLimit = 4096;

bool IsExposed(xmlElementType type) {
  switch (type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return true;
    default:
      return false;
  }
}

// True when a node of the subtree has a node object (stops after `limit` nodes and then
// answers true, which keeps the subtree).
bool HasNodeObjects(xmlNodePtr root, std::size_t limit) {
  std::size_t seen = 0;
  return AnyInSubtree(root, [&](xmlNodePtr n) { return n->_private != nullptr || ++seen > limit; });
}

bool UsesNamespaces(xmlNodePtr root) {
  return AnyInSubtree(root, [](xmlNodePtr n) {
    return (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns != nullptr;
  });
}

bool IsDocumentNs(xmlDocPtr doc, xmlNsPtr ns) {
  for (xmlNsPtr s = doc->oldNs; s; s = s->next)
    if (s == ns) return true;
  return false;
}

// A namespace kept by the document itself (doc->oldNs, freed with it) for a detached
// attribute whose declaration stays behind on its former element.
xmlNsPtr DocumentNs(xmlDocPtr doc, xmlNsPtr ns) {
  xmlNsPtr* tail = &doc->oldNs;
  for (; *tail; tail = &(*tail)->next)
    if (xmlStrEqual((*tail)->href, ns->href) && xmlStrEqual((*tail)->prefix, ns->prefix)) return *tail;
  xmlNsPtr copy = xmlNewNs(nullptr, ns->href, ns->prefix);
  if (!copy) throw std::bad_alloc();
  *tail = copy;
  return copy;
}

}  // namespace

void MakeNamespacesOwn(xmlNodePtr n) {
  if (n->type == XML_ELEMENT_NODE) {
    if (UsesNamespaces(n)) xmlDOMWrapReconcileNamespaces(nullptr, n, 0);
  } else if (n->type == XML_ATTRIBUTE_NODE && n->ns && !IsDocumentNs(n->doc, n->ns)) {
    n->ns = DocumentNs(n->doc, n->ns);  // an attribute alone cannot declare it
  }
}

void FreeSubtree(xmlNodePtr n) {
  if (n->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else
    xmlFreeNode(n);
}

// ---- trees ------------------------------------------------------------------------------

Tree::Tree(xmlDocPtr d, XmlDocument* o, ElementNames n)
    : doc(d), owner(o), textsMayTouch(d->children != nullptr), names(std::move(n)) {
  doc->_private = this;
}

Tree::~Tree() {
  for (xmlNodePtr n : parked) FreeSubtree(n);
  xmlFreeDoc(doc);
}

// ---- the document's side ----------------------------------------------------------------

void XmlDocument::lock() {
  lock_.lock();
  ++depth_;
}

void XmlDocument::unlock() {
  --depth_;
  lock_.unlock();
}

bool XmlDocument::try_lock() {
  if (!lock_.try_lock()) return false;
  ++depth_;
  return true;
}

ComPtr<IXMLDOMNode> XmlDocument::Wrap(xmlNodePtr n) {
  if (!n) return nullptr;
  if (n->type == XML_DOCUMENT_NODE) {
    if (reinterpret_cast<xmlDocPtr>(n) == current_->doc) return ComPtr<IXMLDOMNode>(this);
    return nullptr;
  }
  if (!IsExposed(n->type)) return nullptr;
  auto* object = static_cast<XmlNode*>(n->_private);
  if (object && object->TryAddRef()) return ComPtr<IXMLDOMNode>::Adopt(object);
  object = new XmlNode(this, n);
  n->_private = object;
  ++TreeOf(n).liveNodes;
  return ComPtr<IXMLDOMNode>::Adopt(object);
}

void XmlDocument::NodeReleased(XmlNode* object, xmlNodePtr n) {
  if (n->_private == object) n->_private = nullptr;
  Tree& tree = TreeOf(n);
  --tree.liveNodes;
  // Inside an operation (the lock held twice), raw pointers may be in use: free nothing.
  if (Busy() || !lists_.empty()) return;
  if (tree.liveNodes == 0) {
    Sweep();
    return;
  }
  FreeUnreachable(n);
}

void XmlDocument::FreeUnreachable(xmlNodePtr n) {
  if (TreeOf(n).parked.empty()) return;  // every node of the tree is in the document
  // A release costs at most a walk as long as a parse allows nesting, not one to the top of
  // a built tree of any depth (releasing a whole deep chain would cost its square): a
  // parked subtree deeper than that stays, as a big one does, until the last handle of its
  // tree goes, or with the document.
  xmlNodePtr root = n;
  for (LONG up = 0; root->parent; root = root->parent)
    if (++up > XML_MAX_ELEMENT_DEPTH) return;
  if (root->type == XML_DOCUMENT_NODE || !IsParked(root) || HasNodeObjects(root, kSearchLimit)) return;
  TreeOf(root).parked.erase(root);
  FreeSubtree(root);
}

// Frees every parked subtree of trees without node objects, and the replaced trees among them.
void XmlDocument::Sweep() {
  auto sweepTree = [](Tree& tree) {
    if (tree.liveNodes != 0) return false;
    for (xmlNodePtr p : tree.parked) FreeSubtree(p);
    tree.parked.clear();
    return true;
  };
  sweepTree(*current_);
  std::erase_if(retired_, [&](const std::unique_ptr<Tree>& t) { return sweepTree(*t); });
}

void XmlDocument::Park(xmlNodePtr n) {
  MakeNamespacesOwn(n);
  TreeOf(n).parked.insert(n);
}

void XmlDocument::Unpark(xmlNodePtr n) { TreeOf(n).parked.erase(n); }

void XmlDocument::Discard(xmlNodePtr n) {
  if (!lists_.empty() || HasNodeObjects(n, SIZE_MAX))
    Park(n);
  else
    FreeSubtree(n);
}

void XmlDocument::InstallTree(xmlDocPtr doc, std::optional<std::string> declaration, ElementNames names) {
  auto tree = std::make_unique<Tree>(doc, this, std::move(names));
  tree->declaration = std::move(declaration);
  std::swap(tree, current_);
  Retire(std::move(tree));
  Changed();
}

void XmlDocument::ExchangeTrees(XmlDocument& other) noexcept {
  std::swap(current_, other.current_);
  current_->owner = this;
  other.current_->owner = &other;
  Changed();
  other.Changed();
}

// The nodes of a replaced tree live on detached, as MSXML's do, while handles hold them.
void XmlDocument::Retire(std::unique_ptr<Tree> tree) {
  if (tree->liveNodes == 0 && lists_.empty()) return;  // nothing can reach it: freed here
  for (xmlNodePtr c = tree->doc->children; c;) {
    xmlNodePtr next = c->next;
    xmlUnlinkNode(c);
    tree->parked.insert(c);  // top-level nodes declare their own namespaces
    c = next;
  }
  retired_.push_back(std::move(tree));
}

namespace {
std::atomic<std::uint64_t> gVersions{0};
}  // namespace

void XmlDocument::Changed() { version_ = editStamp_ = ++gVersions; }

void XmlDocument::ValueChanged() { editStamp_ = ++gVersions; }

void XmlDocument::AddList(SnapshotList* list) { lists_.insert(list); }

void XmlDocument::RemoveList(SnapshotList* list) {
  lists_.erase(list);
  if (lists_.empty() && !Busy()) Sweep();
}

// ---- node objects -------------------------------------------------------------------------

XmlNode::XmlNode(XmlDocument* doc, xmlNodePtr node) : doc_(doc), node_(node) { doc->AddRef(); }

XmlNode::~XmlNode() {
  Owner()->Release();
  for (XmlDocument* d : formerDocs_) d->Release();
}

HRESULT XmlNode::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == kDomNodeIid) {
    *ppv = static_cast<DomNode*>(this);
    return S_OK;
  }
  // The node's type never changes, and the object keeps the node alive.
  if (riid == IID_IUnknown || riid == IID_IXMLDOMNode ||
      (riid == IID_IXMLDOMElement && node_->type == XML_ELEMENT_NODE)) {
    *ppv = static_cast<IXMLDOMElement*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

bool XmlNode::TryAddRef() {
  ULONG count = refs_.load(std::memory_order_relaxed);
  while (count != 0)
    if (refs_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  return false;
}

ULONG XmlNode::Release() {
  ULONG count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count != 0) return count;
  XmlDocument* doc = LockOwner(*this);
  if (node_) doc->NodeReleased(this, node_);
  doc->unlock();
  delete this;  // releases the document, which may go with it
  return 0;
}

void XmlNode::MoveTo(XmlDocument* doc) {
  XmlDocument* old = Owner();
  if (auto it = std::find(formerDocs_.begin(), formerDocs_.end(), doc); it != formerDocs_.end())
    formerDocs_.erase(it);  // back to a document it left: that reference serves again
  else
    doc->AddRef();
  if (std::find(formerDocs_.begin(), formerDocs_.end(), old) == formerDocs_.end())
    formerDocs_.push_back(old);
  else
    old->Release();  // formerDocs_ holds it already
  doc_.store(doc, std::memory_order_release);
}

// ---- handles and locks --------------------------------------------------------------------

DomNode* AsDomNode(IUnknown* unk) {
  void* p = nullptr;
  if (!unk || FAILED(unk->QueryInterface(kDomNodeIid, &p))) return nullptr;
  return static_cast<DomNode*>(p);
}

XmlDocument* LockOwner(const DomNode& node) {
  for (;;) {
    XmlDocument* doc = node.Owner();
    doc->lock();
    if (node.Owner() == doc) return doc;
    doc->unlock();
  }
}

void OwnerLock::unlock() { doc_->unlock(); }

PairLock::PairLock(const DomNode& a, const DomNode& b) {
  for (;;) {
    XmlDocument* x = a.Owner();
    XmlDocument* y = b.Owner();
    if (x == y)
      x->lock();
    else
      std::lock(*x, *y);
    if (a.Owner() == x && b.Owner() == y) {
      first_ = x;
      second_ = y;
      return;
    }
    x->unlock();
    if (y != x) y->unlock();
  }
}

PairLock::~PairLock() {
  if (second_ != first_) second_->unlock();
  first_->unlock();
}

}  // namespace tessel::xml
