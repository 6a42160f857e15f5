// The document object (class DOMDocument40) and the ownership of its libxml2 trees.
//
// Ownership: the document object owns the xmlDoc it works on (its current tree) and the
// trees that earlier loads replaced while something still referred to their nodes. Each
// tree keeps its parked roots: subtrees that are detached (removed, replaced, created and
// not yet attached). Node objects (XmlNode, one per xmlNode through _private) hold a strong
// reference to their document object, so a parked node lives as long as its handle.
// Invariant: every xmlNode is in its tree or under one of the tree's parked roots, the
// tree is doc->_private, and every node object's owner is the tree's document object.
//
// Parked subtrees are freed with the document, or earlier when nothing can reach them any
// more: no node object in them and no node list of the document alive.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/com/object.h"
#include "platform/xml/dom.h"
#include "platform/xml/dom_node.h"
#include "platform/xml/names.h"
#include "platform/xml/select_index.h"

namespace tessel::xml {

class XmlDocument;
class XmlNode;
class SnapshotList;
class ParseError;

// One libxml2 document of a document object.
struct Tree {
  Tree(xmlDocPtr d, XmlDocument* o, ElementNames n = ElementNames::Unknown());
  ~Tree();  // frees the parked roots, then the xmlDoc
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  xmlDocPtr doc;
  XmlDocument* owner;
  std::unordered_set<xmlNodePtr> parked;
  std::size_t liveNodes = 0;  // node objects of this tree's nodes
  // The data of the document's "xml" declaration ("version='1.0' encoding='UTF-8'"), when
  // it has one.
  std::optional<std::string> declaration;
  // Whether two text nodes may stand side by side (so that normalize has work to do). An
  // empty or parsed tree has none; edits that make two texts touch set it.
  bool textsMayTouch;
  ElementNames names;
  // The indexes of repeated selections by attribute value (made when asked).
  SelectionIndexCache indexes;
};

inline Tree& TreeOf(xmlNodePtr n) { return *static_cast<Tree*>(n->doc->_private); }
inline XmlDocument& OwnerOf(xmlNodePtr n) { return *TreeOf(n).owner; }

// Frees a detached subtree (an attribute or any other node).
void FreeSubtree(xmlNodePtr n);
// A detached subtree keeps pointers to namespace declarations of its former ancestors,
// which go with them: it gets declarations of its own.
void MakeNamespacesOwn(xmlNodePtr n);

class XmlDocument final
    : public ComObject<XmlDocument, NodeMethods<XmlDocument, IXMLDOMDocument2>, ITesselDocument>,
      public DomNode {
 public:
  XmlDocument();
  ~XmlDocument() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  void* QueryExtra(REFIID riid);

  // DomNode: the document node of the current tree.
  // Out of line: their thunks then live in one object only (inline copies of them, made in
  // objects built with other flags, left a thunk unresolved at link time).
  XmlDocument* Owner() const override;
  xmlNodePtr Xml() const override;
  IXMLDOMNode* Interface() override { return this; }

  // The document lock: re-entrant, taken by every operation on the document, its nodes
  // and its lists (creating and releasing node objects included).
  void lock();
  void unlock();
  bool try_lock();

  // ---- under the lock ----------------------------------------------------------------
  Tree& Current() { return *current_; }
  xmlDocPtr Doc() { return current_->doc; }

  // The node object of a node (made when there is none); the document object itself for
  // the document node. Null for nodes that have no object (namespace nodes).
  ComPtr<IXMLDOMNode> Wrap(xmlNodePtr n);
  // A node object's last reference went: forgets it and frees what nothing reaches now.
  void NodeReleased(XmlNode* object, xmlNodePtr n);
  // A node object that moves with its node into this document from another.
  void NodeArrived(xmlNodePtr n) { ++TreeOf(n).liveNodes; }

  // Detached subtrees: Park keeps one (its namespaces made its own), Unpark takes it back
  // before it is attached, Discard parks it when something may still reach it and frees it
  // otherwise.
  void Park(xmlNodePtr n);
  void Unpark(xmlNodePtr n);
  void Discard(xmlNodePtr n);
  bool IsParked(xmlNodePtr n) { return n->parent == nullptr && TreeOf(n).parked.count(n) != 0; }

  // Replaces the content by a new xmlDoc (a load, a transform result); the nodes of the old
  // one stay valid for the handles that hold them.
  // The names of its elements come with it when it is known what it holds.
  void InstallTree(xmlDocPtr doc, std::optional<std::string> declaration,
                   ElementNames names = ElementNames::Unknown());
  // Whether nothing but the caller's one reference reaches the document or its current
  // tree: no other reference, no node object of the tree, no node list.
  bool Unshared() const { return RefCount() == 1 && current_->liveNodes == 0 && lists_.empty(); }
  // Exchanges the current trees of two documents (for one that is Unshared, whose content
  // moves to the other without being copied).
  void ExchangeTrees(XmlDocument& other) noexcept;

  // The structure changed (lists drop their cached positions). Versions come from one
  // process-wide count, so no two states of any documents share one.
  void Changed();
  std::uint64_t Version() const { return version_; }
  // A value changed (an attribute's, a text's) where the structure did not. The edit stamp
  // changes with every edit of either kind, from the same process-wide count, so that what
  // was made from the document at one stamp is still right while the stamp is the same.
  void ValueChanged();
  std::uint64_t EditStamp() const { return editStamp_; }

  // Selection lists pin every node of the document while they live.
  void AddList(SnapshotList* list);
  void RemoveList(SnapshotList* list);
  const std::unordered_set<SnapshotList*>& Lists() const { return lists_; }

  // A new document with a copy of the content (deep) or empty, with the same settings.
  ComPtr<IXMLDOMNode> CloneDocument(bool deep);

  bool PreserveWhiteSpace() const { return preserveWhiteSpace_; }
  // The directory whose "<root>.xsd" validate() checks the document against.
  void ChooseSchemaDirectory(std::u16string directory) { schemaDirectory_ = std::move(directory); }
  const std::u16string& Url() const { return url_; }

  // ---- IXMLDOMDocument2 ------------------------------------------------------------------
  HRESULT get_documentElement(IXMLDOMElement** element) override;
  HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override;
  HRESULT createTextNode(BSTR data, IXMLDOMNode** node) override;
  HRESULT createComment(BSTR data, IXMLDOMNode** node) override;
  HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** node) override;
  HRESULT createNode(LONG type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  HRESULT load(BSTR path, VARIANT_BOOL* ok) override;
  HRESULT loadXML(BSTR xml, VARIANT_BOOL* ok) override;
  HRESULT save(BSTR path) override;
  HRESULT get_parseError(IXMLDOMParseError** error) override;
  HRESULT get_readyState(LONG* state) override;
  HRESULT get_async(VARIANT_BOOL* value) override;
  HRESULT put_async(VARIANT_BOOL value) override;
  HRESULT get_validateOnParse(VARIANT_BOOL* value) override;
  HRESULT put_validateOnParse(VARIANT_BOOL value) override;
  HRESULT get_resolveExternals(VARIANT_BOOL* value) override;
  HRESULT put_resolveExternals(VARIANT_BOOL value) override;
  HRESULT get_preserveWhiteSpace(VARIANT_BOOL* value) override;
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) override;
  HRESULT getProperty(BSTR name, VARIANT_BOOL* value) override;
  HRESULT setProperty(BSTR name, VARIANT_BOOL value) override;
  HRESULT validate(IXMLDOMParseError** error) override;

  // ---- ITesselDocument -----------------------------------------------------------------
  HRESULT saveWithOptions(BSTR path, LONG options) override;
  HRESULT getElementCounts(BSTR* counts) override;

  // loadXML of a text read a piece at a time.
  HRESULT LoadPieces(const TextPieces& read, VARIANT_BOOL* ok);

  // The parse error object of the last load or validation.
  void SetParseError(ComPtr<ParseError> error);

 private:
  template <class Body>
  HRESULT Locked(Body&& body);
  HRESULT CreateDetached(xmlNodePtr n, IXMLDOMNode** out);
  xmlNodePtr NewElement(const std::string& name);  // not attached, counted in the names
  HRESULT LoadParsed(struct ParseOutcome outcome, VARIANT_BOOL* ok);
  template <class Parse>
  HRESULT LoadText(VARIANT_BOOL* ok, Parse&& parse);
  void Retire(std::unique_ptr<Tree> tree);
  void FreeUnreachable(xmlNodePtr n);
  void Sweep();
  bool Busy() const { return depth_ > 1; }

  CriticalSection lock_;
  int depth_ = 0;  // lock depth of the owning thread
  std::unique_ptr<Tree> current_;
  std::vector<std::unique_ptr<Tree>> retired_;
  std::unordered_set<SnapshotList*> lists_;
  std::uint64_t version_ = 0;
  std::uint64_t editStamp_ = 0;
  ComPtr<ParseError> parseError_;
  std::u16string url_;
  std::u16string schemaDirectory_;
  LONG readyState_ = READYSTATE_COMPLETE;
  bool async_ = true;
  bool validateOnParse_ = true;
  bool preserveWhiteSpace_ = false;
  bool multipleErrors_ = false;  // "MultipleErrorMessages"
};

// A new empty document object.
ComPtr<XmlDocument> NewDocument();
// A new empty libxml2 document with a dictionary, as every tree of a document object has.
xmlDocPtr NewXmlDoc();

}  // namespace tessel::xml
