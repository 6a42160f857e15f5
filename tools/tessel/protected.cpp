// Keeping protected content marked across an import. The import deciphers every `crypted`
// element and puts its elements back after the other children of its parent, without the
// `crypted` wrapper. The tool wraps them again (with their content in the clear), so that a
// document written by `tessel import` is protected again when `tessel export` saves it.
#include <map>
#include <vector>

#include "cli.h"

namespace tessel::cli {

namespace {

using Path = std::vector<LONG>;  // element-child indexes from the root

ComPtr<IXMLDOMNode> NextElement(ComPtr<IXMLDOMNode> node, bool first) {
  ComPtr<IXMLDOMNode> next;
  if (first)
    node->get_firstChild(&next);
  else
    node->get_nextSibling(&next);
  while (next) {
    DOMNodeType type = NODE_INVALID;
    next->get_nodeType(&type);
    if (type == NODE_ELEMENT) return next;
    ComPtr<IXMLDOMNode> after;
    next->get_nextSibling(&after);
    next = after;
  }
  return next;
}

std::string NameOf(IXMLDOMNode* node) {
  Bstr name;
  node->get_nodeName(&name);
  return name.Utf8();
}

// For every element that holds `crypted` children: its path and how many of its element
// children are not `crypted`.
void FindProtectedParents(ComPtr<IXMLDOMNode> element, Path& path, std::map<Path, LONG>& parents) {
  LONG index = 0, plain = 0;
  bool holdsProtected = false;
  for (auto child = NextElement(element, true); child; child = NextElement(child, false), ++index) {
    if (NameOf(child.Get()) == "crypted") {
      holdsProtected = true;
      continue;
    }
    ++plain;
    path.push_back(index);
    FindProtectedParents(child, path, parents);
    path.pop_back();
  }
  if (holdsProtected) parents[path] = plain;
}

ComPtr<IXMLDOMNode> ElementAt(ComPtr<IXMLDOMNode> root, const Path& path) {
  ComPtr<IXMLDOMNode> node = root;
  for (LONG index : path) {
    node = NextElement(node, true);
    for (LONG i = 0; node && i < index; ++i) node = NextElement(node, false);
    if (!node) return node;
  }
  return node;
}

ComPtr<IXMLDOMNode> RootOf(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMElement> root;
  if (!doc || FAILED(doc->get_documentElement(&root)) || !root) return {};
  return ComPtr<IXMLDOMNode>(root.Get());
}

}  // namespace

ProtectedParts FindRestoredParts(const std::string& original, ISRCImportSource* services) {
  ProtectedParts parts;
  if (!MayHoldProtectedParts(original)) return parts;  // the original is not parsed again
  ComPtr<IXMLDOMDocument2> source;
  Require(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                           source.ReleaseAndGetVoidAddress()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (source->load(Bstr(original.c_str()), &ok) != S_OK) return parts;  // not XML (a text variable list)
  std::map<Path, LONG> parents;
  Path path;
  if (auto root = RootOf(source.Get())) FindProtectedParents(root, path, parents);
  if (parents.empty()) return parts;

  ComPtr<IUnknown> rootUnknown;
  Require(services->GetRoot(rootUnknown.ReleaseAndGetUnknownAddress()));
  ComPtr<IUnknown> nodeUnknown;
  Require(rootUnknown.As<ISRCElement>()->GetXMLDOMNode(nodeUnknown.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMNode> imported = nodeUnknown.As<IXMLDOMNode>();
  for (const auto& [parentPath, plainChildren] : parents) {
    ProtectedPart part;
    part.parent = ElementAt(imported, parentPath);
    if (!part.parent) continue;
    LONG index = 0;
    for (auto child = NextElement(part.parent, true); child; child = NextElement(child, false), ++index)
      if (index >= plainChildren) part.elements.push_back(child);
    parts.push_back(std::move(part));
  }
  return parts;
}

void RewrapProtected(const ProtectedParts& parts) {
  for (const auto& part : parts) {
    ComPtr<IXMLDOMDocument2> document;
    Require(part.parent->get_ownerDocument(&document));
    ComPtr<IXMLDOMElement> wrapper;
    Require(document->createElement(Bstr(u"crypted"), &wrapper));
    for (const auto& element : part.elements) {
      ComPtr<IXMLDOMNode> parent;
      element->get_parentNode(&parent);
      if (parent.Get() == part.parent.Get()) Require(wrapper->appendChild(element.Get(), nullptr));  // not removed
    }
    Require(part.parent->appendChild(wrapper.Get(), nullptr));
  }
}

}  // namespace tessel::cli
