// Small helpers for the DOM layer's tests: documents from texts, texts of nodes, selections.
#pragma once

#include <gtest/gtest.h>
#include <libxml/xmlsave.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/dom.h"
#include "tessel/comptr.h"

namespace tessel::test {

// A creation failure is recorded as a test failure, but the pointer is still returned, possibly
// null.
inline ComPtr<IXMLDOMDocument2> NewDoc() {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CreateDOMDocument(doc.GetAddressOf()), S_OK);
  return doc;
}

// preserveWhiteSpace is set before loadXML because it decides which text nodes the load keeps. A
// refused load fails the test through both the HRESULT and the out flag.
inline ComPtr<IXMLDOMDocument2> Parse(std::string_view xml, bool preserveWhiteSpace = false) {
  auto doc = NewDoc();
  doc->put_preserveWhiteSpace(preserveWhiteSpace ? VARIANT_TRUE : VARIANT_FALSE);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(Bstr(xml), &ok), S_OK) << xml;
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

// Xml, Text and Name return the node's string converted from its BSTR to UTF-8.
inline std::string Xml(IXMLDOMNode* node) {
  Bstr s;
  EXPECT_EQ(node->get_xml(&s), S_OK);
  return s.Utf8();
}

inline std::string Text(IXMLDOMNode* node) {
  Bstr s;
  EXPECT_EQ(node->get_text(&s), S_OK);
  return s.Utf8();
}

inline std::string Name(IXMLDOMNode* node) {
  Bstr s;
  EXPECT_EQ(node->get_nodeName(&s), S_OK);
  return s.Utf8();
}

// The call is checked with SUCCEEDED, not S_OK, because selectSingleNode answers S_FALSE with a
// null node when nothing matches; the result is then null.
inline ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* node, std::string_view query) {
  ComPtr<IXMLDOMNode> result;
  EXPECT_TRUE(SUCCEEDED(node->selectSingleNode(Bstr(query), result.GetAddressOf()))) << query;
  return result;
}

inline ComPtr<IXMLDOMNodeList> SelectAll(IXMLDOMNode* node, std::string_view query) {
  ComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(node->selectNodes(Bstr(query), list.GetAddressOf()), S_OK) << query;
  return list;
}

// The items of a list, each as its xml.
inline std::vector<std::string> Items(IXMLDOMNodeList* list) {
  // A null item is written as "<null>", so a list that holds a null entry still shows up in a
  // comparison.
  std::vector<std::string> out;
  LONG n = 0;
  EXPECT_EQ(list->get_length(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> item;
    EXPECT_EQ(list->get_item(i, item.GetAddressOf()), S_OK);
    out.push_back(item ? Xml(item.Get()) : "<null>");
  }
  return out;
}

inline ComPtr<IXMLDOMElement> AsElement(IXMLDOMNode* node) {
  ComPtr<IXMLDOMElement> e;
  // The cast goes through QueryInterface, so a node that is not an element fails the test and
  // yields null.
  EXPECT_EQ(node->QueryInterface(e.GetAddressOf()), S_OK);
  return e;
}

inline ComPtr<IXMLDOMElement> Root(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(root.GetAddressOf()), S_OK);
  return root;
}

inline ComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument2* doc, std::string_view name) {
  ComPtr<IXMLDOMElement> e;
  EXPECT_EQ(doc->createElement(Bstr(name), e.GetAddressOf()), S_OK);
  return e;
}

inline void Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  EXPECT_EQ(parent->appendChild(child, nullptr), S_OK);
}

// A document as libxml2's own serialiser writes it in UTF-8, without declaration: the
// reference the component's serialiser is held to.
inline std::string ByLibxml2(xmlDocPtr doc) {
  std::string out;
  // The callback appends each chunk to the string passed as context and returns the full size,
  // which tells libxml2 that every byte was taken.
  auto write = [](void* context, const char* data, int size) {
    static_cast<std::string*>(context)->append(data, static_cast<std::size_t>(size));
    return size;
  };
  // Writes UTF-8 in XML mode with no declaration, so output compares directly with the component's
  // xml of a document.
  xmlSaveCtxtPtr ctxt = xmlSaveToIO(write, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  xmlSaveDoc(ctxt, doc);
  // Closing the context flushes what is still buffered; out is complete only after this call.
  xmlSaveClose(ctxt);
  return out;
}

}  // namespace tessel::test
