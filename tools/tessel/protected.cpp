// Keeping protected content marked across an import. The import deciphers every `crypted`
// element and puts its elements back after the other children of its parent, without the
// `crypted` wrapper. The tool wraps them again (with their content in the clear), so that a
// document written by `tessel import` is protected again when `tessel export` saves it.
#include <map>
#include <vector>

#include "cli.h"

namespace tessel::cli {

namespace {

std::string NameOf(IXMLDOMNode* node) {
  Bstr name;
  node->get_nodeName(&name);
  return name.Utf8();
}

// For every element that holds `crypted` children: its path and how many of its element
// children are not `crypted`.
std::map<ElementPath, LONG> FindProtectedParents(IXMLDOMNode* root) {
  std::map<ElementPath, LONG> parents;
  WalkElements(root, [&](IXMLDOMNode* element, const ElementPath& path) {
    if (NameOf(element) != "crypted") return true;
    ElementPath parentPath(path.begin(), path.end() - 1);
    if (!parents.count(parentPath)) {
      ComPtr<IXMLDOMNode> parent;
      element->get_parentNode(&parent);
      LONG plain = 0;
      for (auto child = FirstChildElement(parent.Get()); child; child = NextSiblingElement(child.Get()))
        if (NameOf(child.Get()) != "crypted") ++plain;
      parents[parentPath] = plain;
    }
    return false;  // enciphered text, nothing to walk
  });
  return parents;
}

ComPtr<IXMLDOMNode> ElementAt(ComPtr<IXMLDOMNode> root, const ElementPath& path) {
  ComPtr<IXMLDOMNode> node = root;
  for (LONG index : path) {
    node = FirstChildElement(node.Get());
    for (LONG i = 0; node && i < index; ++i) node = NextSiblingElement(node.Get());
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
  auto root = RootOf(source.Get());
  if (!root) return parts;
  std::map<ElementPath, LONG> parents = FindProtectedParents(root.Get());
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
    for (auto child = FirstChildElement(part.parent.Get()); child; child = NextSiblingElement(child.Get()), ++index)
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
