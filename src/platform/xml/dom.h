// The DOM layer for the rest of the component: documents (class DOMDocument40) that behave
// as MSXML 4's do where the component relies on it, built on libxml2 and libxslt. See
// include/tessel/xmldom.h for the interfaces and their contract.
#pragma once

#include <functional>
#include <string_view>

#include "tessel/comptr.h"
#include "tessel/xmldom.h"

namespace tessel {

// A new empty document (what CreateDocument of the services object makes).
HRESULT CreateDOMDocument(IXMLDOMDocument2** out);

// The class object of CLSID_DOMDocument40 (also declared in frame/module.h).
IClassFactory* DocumentClassObject();

namespace xml {
// The process-wide set-up of libxml2 and libxslt (parser, entity loader that refuses
// everything, XSLT security preferences, msxsl:node-set): done once, on first use, safely
// from any thread. Creating a document does it; nothing else needs to call it.
void EnsureInitialised();

// A text in UTF-8 read a piece at a time: fills up to `want` bytes at `out` and returns how
// many, 0 at its end (-1 gives up). It must not throw.
using TextPieces = std::function<int(char* out, int want)>;

// Loads a document of ours from a text read a piece at a time, as loadXML loads a whole text
// (its declared encoding ignored): the text is never whole in memory.
HRESULT LoadPieces(IXMLDOMDocument2* document, const TextPieces& read, VARIANT_BOOL* ok);

// Lends `use` the text of a node of ours (what get_text gives) in UTF-8, under the document's
// lock, as the tree holds it when it is one text node (copied only when it is several).
HRESULT LendText(IXMLDOMNode* node, const std::function<void(std::string_view utf8)>& use);

// Sets the value of a node of ours as put_nodeValue does, from a text of the caller (no
// BSTR made); E_NOINTERFACE for a node that is not ours.
HRESULT PutValue(IXMLDOMNode* node, std::u16string_view value);

// An element of a document of ours as a plain identity, for indexes that hold many elements
// without an object each: it stays the element's while the element is in the document.
using ElementId = const void*;

// Visits in document order the elements that a plain location path selects in a document
// of ours, with the value of one attribute in UTF-8 (null when the element has none), under
// the document's lock; `visit` must not call into the document. The path's steps are a name
// (without a prefix) or "*", each after "/", the last one after "/" or "//". False, without
// a visit, for any other path.
bool VisitPath(IXMLDOMDocument2* document, std::u16string_view path, std::string_view attribute,
               const std::function<void(ElementId, const std::string_view* value)>& visit);

// Visits the elements of a node's subtree (the node itself when it is one) in document
// order, under the document's lock; `visit` must not call into the document. False, without
// a visit, for a node that is not ours.
bool VisitElements(IXMLDOMNode* root, const std::function<void(ElementId)>& visit);

// The identity of a node of ours (null for anything else), and the node of an identity.
ElementId IdOf(IXMLDOMNode* node);
// The identity of an element's parent, without a DOM object for it (null for none, and for
// a node that is not ours).
ElementId ParentIdOf(IXMLDOMNode* element);
ComPtr<IXMLDOMNode> NodeWithId(IXMLDOMDocument2* document, ElementId id);

// setAttribute on an element of a document of ours given by its identity, without a DOM
// object for it; its parent's identity into *parent. E_NOINTERFACE for a document that is
// not ours.
HRESULT SetAttributeOf(IXMLDOMDocument2* document, ElementId element, std::u16string_view name,
                       std::u16string_view value, ElementId* parent);

// Whether the document's elements nest deeper than XML_MAX_ELEMENT_DEPTH: only a built one
// can, since every parse refuses deeper documents.
bool NestsTooDeep(IXMLDOMDocument2* document);

// The schema directory of a document of the component: validate() checks the document
// against the file named after its document element there ("<root>.xsd"), never against a
// location the document names. Without one, validate() answers XML_E_NO_SCHEMA.
void ChooseSchemaDirectory(IXMLDOMDocument2* document, std::u16string_view directory);
}  // namespace xml

}  // namespace tessel
