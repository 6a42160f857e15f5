// Small helpers for tests that need a DOM document: load a text, reach the document element.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "tessel/tessel.h"

namespace tessel::test {

// A new document (CLSID_DOMDocument40) holding the parsed text.
inline ComPtr<IXMLDOMDocument2> LoadXml(std::u16string_view xml) {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             doc.ReleaseAndGetVoidAddress()),
            S_OK);
  if (!doc) return doc;
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(Bstr(xml), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

inline ComPtr<IXMLDOMNode> DocumentElement(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  return ComPtr<IXMLDOMNode>(root.Get());
}

}  // namespace tessel::test
