// Node lists and the attribute map.
//  - ChildList: the live list of a node's children (childNodes).
//  - SnapshotList: the result of a selection, in document order. It keeps the nodes as
//    libxml2 pointers and makes node objects only for the items asked for; while it lives,
//    its document frees no node (the pointers stay valid), and a node that moves to another
//    document gets its node object first.
//  - AttributeMap: the attributes of an element (attributes).
// nextNode and reset keep each list's own position; item(i) is by index.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/com/object.h"
#include "platform/xml/document.h"

namespace tessel::xml {

class ChildList final : public ComObject<ChildList, IXMLDOMNodeList> {
 public:
  explicit ChildList(ComPtr<IXMLDOMNode> parent);

  HRESULT get_item(LONG index, IXMLDOMNode** node) override;
  HRESULT get_length(LONG* length) override;
  HRESULT nextNode(IXMLDOMNode** node) override;
  HRESULT reset() override;

 private:
  // The child at index (under the lock), walking from the last position asked for when the
  // document has not changed since.
  xmlNodePtr ChildAt(XmlDocument& doc, xmlNodePtr parent, LONG index);

  ComPtr<IXMLDOMNode> parent_;
  DomNode* parentNode_;
  LONG position_ = 0;
  std::uint64_t cacheVersion_ = UINT64_MAX;
  LONG cacheIndex_ = 0;
  xmlNodePtr cacheNode_ = nullptr;
};

class SnapshotList final : public ComObject<SnapshotList, IXMLDOMNodeList> {
 public:
  // Made under the document's lock.
  SnapshotList(XmlDocument* doc, std::vector<xmlNodePtr> nodes);
  ~SnapshotList() override;

  HRESULT get_item(LONG index, IXMLDOMNode** node) override;
  HRESULT get_length(LONG* length) override;
  HRESULT nextNode(IXMLDOMNode** node) override;
  HRESULT reset() override;

  // Under the document's lock, before the subtree of `moving` leaves for another document:
  // the items inside it get their node objects, which move with them.
  void HoldNodesWithin(xmlNodePtr moving);

 private:
  ComPtr<IXMLDOMNode> ItemLocked(LONG index);

  ComPtr<XmlDocument> doc_;
  std::vector<xmlNodePtr> nodes_;
  std::unordered_map<std::size_t, ComPtr<IXMLDOMNode>> held_;
  LONG position_ = 0;
};

class AttributeMap final : public ComObject<AttributeMap, IXMLDOMNamedNodeMap> {
 public:
  explicit AttributeMap(ComPtr<IXMLDOMNode> element);

  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override;
  HRESULT get_item(LONG index, IXMLDOMNode** item) override;
  HRESULT get_length(LONG* length) override;

 private:
  ComPtr<IXMLDOMNode> element_;
  DomNode* elementNode_;
};

}  // namespace tessel::xml
