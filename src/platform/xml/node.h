// The node object: one per xmlNode that a caller holds (elements, attributes, texts,
// comments, processing instructions, fragments), made lazily and found again through the
// node's _private field, so that a node keeps its identity as long as someone holds it.
#pragma once

#include <libxml/tree.h>

#include <atomic>
#include <vector>

#include "platform/xml/document.h"

namespace tessel::xml {

class XmlNode final : public ComObject<XmlNode, NodeMethods<XmlNode, IXMLDOMElement>>, public DomNode {
 public:
  // Made under the document's lock; holds a reference to the document.
  XmlNode(XmlDocument* doc, xmlNodePtr node);
  ~XmlNode() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG Release() override;
  // A reference, unless the object is already on its way out (count 0).
  bool TryAddRef();

  XmlDocument* Owner() const override { return doc_.load(std::memory_order_acquire); }
  xmlNodePtr Xml() const override { return node_; }
  IXMLDOMNode* Interface() override { return this; }

  // Under the locks of both documents: the node moved into another document.
  void MoveTo(XmlDocument* doc);
  // Under the document's lock: the object is dying while its node moves away; it lets go
  // of the node without touching it again.
  void Orphan() { node_ = nullptr; }

  // ---- IXMLDOMElement (element nodes only; QueryInterface offers it only for them) ------
  HRESULT get_tagName(BSTR* name) override;
  HRESULT getAttribute(BSTR name, BSTR* value) override;
  HRESULT setAttribute(BSTR name, BSTR value) override;
  HRESULT removeAttribute(BSTR name) override;
  HRESULT normalize() override;

 private:
  std::atomic<XmlDocument*> doc_;  // a counted reference
  xmlNodePtr node_;                // guarded by the document's lock
  // Documents the node left: kept referenced until the object goes, since a thread may
  // still be locking one of them on the way to the current owner.
  std::vector<XmlDocument*> formerDocs_;
};

}  // namespace tessel::xml
