// Arbitrary XPath through selectNodes and selectSingleNode, on a document of the input.
// Input: "expression\x01\x01document" (without a document, a small exchange file).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/xml/dom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::Parts(data, size, 2);
  ComPtr<IXMLDOMDocument2> doc;
  if (tessel::CreateDOMDocument(doc.GetAddressOf()) != S_OK) return 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // When the input has no document part, a small exchange file with an attribute, a comment and a
  // processing instruction is loaded instead; a failed load is not checked, so the expression
  // still runs against whatever the document then holds.
  doc->loadXML(Bstr(parts[1].empty() ? std::string_view("<STExchangeFile><program name='a'><STSource>x</STSource>"
                                                         "</program><!--c--><?p d?></STExchangeFile>")
                                     : parts[1]),
               &ok);
  const Bstr expression(parts[0]);
  ComPtr<IXMLDOMNodeList> list;
  if (doc->selectNodes(expression, list.GetAddressOf()) == S_OK && list) {
    ComPtr<IXMLDOMNode> node;
    // At most 100 nodes are visited; ReleaseAndGetAddressOf drops the previous node before
    // nextNode fills the pointer again, and each node found is used as the context for the same
    // expression once more.
    for (int i = 0; i < 100 && list->nextNode(node.ReleaseAndGetAddressOf()) == S_OK && node; ++i) {
      Bstr xml;
      node->get_xml(&xml);
      ComPtr<IXMLDOMNode> again;
      node->selectSingleNode(expression, again.GetAddressOf());
    }
  }
  ComPtr<IXMLDOMElement> root;
  // A document whose load failed may have no root, so the element is checked before it is queried.
  if (doc->get_documentElement(root.GetAddressOf()) == S_OK && root) {
    ComPtr<IXMLDOMNode> single;
    root->selectSingleNode(expression, single.GetAddressOf());
  }
  return 0;
}
