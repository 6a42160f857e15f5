// The document object model of Tessel: the subset of the MSXML 4 DOM that the component
// and its callers use, as reference-counted COM-style interfaces of our own. Nodes, node
// lists and documents cross the component boundary (ISRCElement::GetXMLDOMNode hands a node
// out as IUnknown), so a node, and through it its document, lives as long as any reference
// to it: nodes removed from the tree and nodes created and never attached included.
//
// Behaviour follows MSXML where it is observable:
//  - texts are UTF-16 BSTRs; a null BSTR in counts as the empty text;
//  - selectNodes/selectSingleNode evaluate XPath 1.0 relative to the node, results in
//    document order; "/" and "//" search from the root of the node's document;
//  - a node inserted while it has a parent is moved; a node of another document is adopted;
//  - put_text replaces all children of an element by one text node;
//  - the document parses with DOCTYPE refused, no external entity, no network access;
//  - a null [out] pointer is refused with E_INVALIDARG, unless it is said to be optional.
#pragma once

#include "tessel/com.h"

enum DOMNodeType : LONG {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12
};

// MSXML-style parse error codes that the callers look for.
inline constexpr HRESULT XML_E_NOT_LOADED = static_cast<HRESULT>(0xC00CE014);  // validate: nothing loaded
inline constexpr HRESULT XML_E_NO_SCHEMA = static_cast<HRESULT>(0xC00CE224);   // validate: no schema named
// A parse error of the parser proper is 0xC00CE000 | (parser code & 0xFFF); a validation
// error is 0xC00CF000 | (validator code & 0xFFF); a DOCTYPE refused is XML_E_DTD_PROHIBITED.
inline constexpr HRESULT XML_E_DTD_PROHIBITED = static_cast<HRESULT>(0xC00CE5A0);

// Limits of every parse (files, texts, protected content) and of the copies of nodes: a
// document whose elements nest deeper than XML_MAX_ELEMENT_DEPTH levels (the document
// element is level 1), or with an element that carries more than XML_MAX_ATTRIBUTES
// attributes and namespace declarations, is refused with these codes.
inline constexpr LONG XML_MAX_ELEMENT_DEPTH = 512;
inline constexpr LONG XML_MAX_ATTRIBUTES = 256;
inline constexpr HRESULT XML_E_TOO_DEEP = static_cast<HRESULT>(0xC00CE5A1);
inline constexpr HRESULT XML_E_TOO_MANY_ATTRIBUTES = static_cast<HRESULT>(0xC00CE5A2);

// readyState values
inline constexpr LONG READYSTATE_UNINITIALIZED = 0;
inline constexpr LONG READYSTATE_LOADING = 1;
inline constexpr LONG READYSTATE_LOADED = 2;
inline constexpr LONG READYSTATE_INTERACTIVE = 3;
inline constexpr LONG READYSTATE_COMPLETE = 4;

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMElement;
struct IXMLDOMDocument2;
struct IXMLDOMParseError;
struct IXMLDOMParseError2;
struct IXMLDOMParseErrorCollection;

inline constexpr IID IID_IXMLDOMNode{0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList{0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap{0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement{0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument{0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2{0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMParseError{0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
inline constexpr IID IID_IXMLDOMParseError2{0x3EFAA428, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
inline constexpr IID IID_IXMLDOMParseErrorCollection{0x3EFAA429, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
// Class of the document object; DllGetClassObject serves it as CoCreateInstance would.
inline constexpr CLSID CLSID_DOMDocument40{0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

struct IXMLDOMNode : IUnknown {
  STDMETHOD(get_nodeName)(BSTR* name) = 0;
  // Text of a text, comment, CDATA or processing-instruction node, or the value of an
  // attribute; S_FALSE and null for elements and documents.
  STDMETHOD(get_nodeValue)(BSTR* value) = 0;
  STDMETHOD(put_nodeValue)(BSTR value) = 0;
  STDMETHOD(get_nodeType)(DOMNodeType* type) = 0;
  // S_FALSE and null when there is none (a document, a detached node, an attribute).
  STDMETHOD(get_parentNode)(IXMLDOMNode** parent) = 0;
  // A live list of the children (all kinds).
  STDMETHOD(get_childNodes)(IXMLDOMNodeList** children) = 0;
  STDMETHOD(get_firstChild)(IXMLDOMNode** child) = 0;
  STDMETHOD(get_lastChild)(IXMLDOMNode** child) = 0;
  STDMETHOD(get_previousSibling)(IXMLDOMNode** sibling) = 0;
  STDMETHOD(get_nextSibling)(IXMLDOMNode** sibling) = 0;
  // The attributes of an element (S_FALSE and null for other nodes). Namespace declarations
  // are not among them; getAttribute/setAttribute reach them as "xmlns" and "xmlns:p".
  STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributes) = 0;
  // refChild null appends. newChild may come from another document. outNewChild may be null.
  STDMETHOD(insertBefore)(IXMLDOMNode* newChild, IXMLDOMNode* refChild, IXMLDOMNode** outNewChild) = 0;
  STDMETHOD(replaceChild)(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
  // E_INVALIDARG when oldChild is not a child of this node.
  STDMETHOD(removeChild)(IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
  STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  STDMETHOD(hasChildNodes)(VARIANT_BOOL* has) = 0;
  STDMETHOD(get_ownerDocument)(IXMLDOMDocument2** document) = 0;
  // The clone belongs to the same document, unattached; it may then be appended anywhere.
  STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  // Concatenated text of the node and its descendants.
  STDMETHOD(get_text)(BSTR* text) = 0;
  // Replaces all children by one text node (elements), or sets the value (other nodes).
  // E_INVALIDARG when the text holds a character that XML does not allow.
  STDMETHOD(put_text)(BSTR text) = 0;
  // The node serialised as UTF-16 text, without XML declaration (except for a document,
  // which includes the declaration when it has one).
  STDMETHOD(get_xml)(BSTR* xml) = 0;
  // XSLT 1.0 with this node's document (or the subtree of this node) as the source. The
  // text is written as xsl:output says (method, declaration, indentation); a declaration
  // names the style sheet's encoding, while the text itself is UTF-16.
  STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* output) = 0;
  // XPath 1.0; S_FALSE and null when nothing matches; E_FAIL-class code for a bad expression.
  STDMETHOD(selectSingleNode)(BSTR query, IXMLDOMNode** result) = 0;
  // XPath 1.0; a snapshot list in document order (possibly empty). Namespace nodes are left
  // out; an expression that does not give nodes (count(...)) fails like a bad one.
  STDMETHOD(selectNodes)(BSTR query, IXMLDOMNodeList** result) = 0;
  // The result becomes the content of outputDocument (an IXMLDOMDocument2): the tree as the
  // transform builds it (xsl:output, which says how to write text, plays no part; a style
  // sheet that wants indentation in it writes the white space itself).
  STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, IUnknown* outputDocument) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMNode, IID_IXMLDOMNode);

struct IXMLDOMNodeList : IUnknown {
  // S_FALSE and null when index is out of range.
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** node) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;
  // The node at the list's own position, which then moves on; S_FALSE and null at the end.
  STDMETHOD(nextNode)(IXMLDOMNode** node) = 0;
  STDMETHOD(reset)() = 0;
};
TESSEL_DECLARE_IID(IXMLDOMNodeList, IID_IXMLDOMNodeList);

struct IXMLDOMNamedNodeMap : IUnknown {
  STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** item) = 0;
  STDMETHOD(get_item)(LONG index, IXMLDOMNode** item) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);

struct IXMLDOMElement : IXMLDOMNode {
  STDMETHOD(get_tagName)(BSTR* name) = 0;
  // S_OK and the value; S_FALSE and null when the attribute is missing. Names are
  // qualified names as written ("xsi:noNamespaceSchemaLocation").
  STDMETHOD(getAttribute)(BSTR name, BSTR* value) = 0;
  // E_INVALIDARG when the value holds a character that XML does not allow.
  STDMETHOD(setAttribute)(BSTR name, BSTR value) = 0;
  STDMETHOD(removeAttribute)(BSTR name) = 0;
  // Merges adjacent text nodes of the subtree.
  STDMETHOD(normalize)() = 0;
};
TESSEL_DECLARE_IID(IXMLDOMElement, IID_IXMLDOMElement);

struct IXMLDOMParseError : IUnknown {
  STDMETHOD(get_errorCode)(LONG* code) = 0;  // 0 when there was no error
  STDMETHOD(get_url)(BSTR* url) = 0;
  STDMETHOD(get_reason)(BSTR* reason) = 0;
  STDMETHOD(get_srcText)(BSTR* text) = 0;  // the source line of the error
  STDMETHOD(get_line)(LONG* line) = 0;     // 1-based; 0 when unknown
  STDMETHOD(get_linepos)(LONG* column) = 0;  // 1-based, in characters
  STDMETHOD(get_filepos)(LONG* position) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMParseError, IID_IXMLDOMParseError);

// Every error of a load or a validation, not only the first: with the document's property
// "MultipleErrorMessages" true, a load goes on past a well-formedness error to report the
// ones after it (no document is made), and a validation reports every schema error. The
// first TESSEL_MAX_KEPT_ERRORS errors are kept; the rest are counted.
inline constexpr LONG TESSEL_MAX_KEPT_ERRORS = 1000;

struct IXMLDOMParseErrorCollection : IUnknown {
  // The error at index (0-based), S_FALSE and null past the end.
  STDMETHOD(get_item)(LONG index, IXMLDOMParseError2** error) = 0;
  STDMETHOD(get_length)(LONG* length) = 0;  // the errors kept
  // Tessel's own addition: every error found, also those past the kept ones.
  STDMETHOD(get_found)(LONG* count) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMParseErrorCollection, IID_IXMLDOMParseErrorCollection);

struct IXMLDOMParseError2 : IXMLDOMParseError {
  // The errors in the order found, this one first: only this one unless the document's
  // "MultipleErrorMessages" was true. An object without an error gives an empty list.
  STDMETHOD(get_allErrors)(IXMLDOMParseErrorCollection** errors) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMParseError2, IID_IXMLDOMParseError2);

struct IXMLDOMDocument2 : IXMLDOMNode {
  // S_FALSE and null when there is none.
  STDMETHOD(get_documentElement)(IXMLDOMElement** element) = 0;
  STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) = 0;
  STDMETHOD(createTextNode)(BSTR data, IXMLDOMNode** node) = 0;
  STDMETHOD(createComment)(BSTR data, IXMLDOMNode** node) = 0;
  // target "xml" sets the document's declaration (version, encoding, standalone) when the
  // instruction is inserted into the document; it is written first, and is not a child node.
  STDMETHOD(createProcessingInstruction)(BSTR target, BSTR data, IXMLDOMNode** node) = 0;
  STDMETHOD(createNode)(LONG type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  // Replaces the content with the parsed file. *ok is VARIANT_TRUE on success. Returns S_OK
  // when parsed, S_FALSE when the text did not parse (see get_parseError), a failure code
  // when the file cannot be read (HRESULT_FROM_WIN32 of the system error). ok may be null.
  STDMETHOD(load)(BSTR path, VARIANT_BOOL* ok) = 0;
  STDMETHOD(loadXML)(BSTR xml, VARIANT_BOOL* ok) = 0;
  // Writes UTF-8 (a declaration names UTF-8 as its encoding); a temporary file in the
  // target's directory is renamed over the target (keeping its permissions), so a failed
  // save leaves the old file as it was. A target without write permission counts as
  // read-only, also for a privileged user. Codes: E_INVALIDARG (directory missing),
  // E_ACCESSDENIED, E_OUTOFMEMORY, HRESULT_FROM_WIN32 of other system errors.
  STDMETHOD(save)(BSTR path) = 0;
  STDMETHOD(get_parseError)(IXMLDOMParseError** error) = 0;
  STDMETHOD(get_readyState)(LONG* state) = 0;
  // Loads are synchronous whatever async says, and check well-formedness only whatever
  // validateOnParse says (validate() checks the schema); both are kept for reading back.
  STDMETHOD(get_async)(VARIANT_BOOL* value) = 0;
  STDMETHOD(put_async)(VARIANT_BOOL value) = 0;
  STDMETHOD(get_validateOnParse)(VARIANT_BOOL* value) = 0;
  STDMETHOD(put_validateOnParse)(VARIANT_BOOL value) = 0;
  // Always false: external resources are never resolved (setting true gives E_NOTIMPL).
  STDMETHOD(get_resolveExternals)(VARIANT_BOOL* value) = 0;
  STDMETHOD(put_resolveExternals)(VARIANT_BOOL value) = 0;
  STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* value) = 0;
  STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL value) = 0;
  // Boolean properties ("ProhibitDTD", "MultipleErrorMessages"); E_INVALIDARG for an
  // unknown name. "ProhibitDTD" is always true: setting it false gives E_NOTIMPL.
  STDMETHOD(getProperty)(BSTR name, VARIANT_BOOL* value) = 0;
  STDMETHOD(setProperty)(BSTR name, VARIANT_BOOL value) = 0;
  // Validates against the XML Schema named by xsi:noNamespaceSchemaLocation of the root,
  // resolved against the document's URL. S_OK valid, S_FALSE invalid (see the error).
  // error may be null.
  STDMETHOD(validate)(IXMLDOMParseError** error) = 0;
};
TESSEL_DECLARE_IID(IXMLDOMDocument2, IID_IXMLDOMDocument2);

// Tessel's own additions to the document object (MSXML has none such), for callers that
// write or describe big documents without walking them node by node: the save of the
// export, indented without changing the document, and the count of its elements.
inline constexpr LONG TESSEL_SAVE_INDENTED = 0x1;             // indented as the export writes it
inline constexpr IID IID_ITesselDocument{0x6E3A1C52, 0x94D7, 0x4B0E, {0x8F, 0x21, 0x5C, 0x7A, 0x03, 0xD9, 0x1E, 0x64}};

struct ITesselDocument : IUnknown {
  // As save, with the options. Indented: a line break and two spaces per level between the
  // children of the elements that hold only elements (with comments and processing
  // instructions), from the document element down; texts, mixed content and everything
  // under xml:space="preserve" stay as they are, CDATA sections are written as their text:
  // the shipped "SrcXMLIndent.xsl" applied, then saved. S_FALSE, with nothing written,
  // for a document whose indentation only that sheet run by the style sheet processor
  // gives exactly (namespace declarations below the document element, no document element).
  STDMETHOD(saveWithOptions)(BSTR path, LONG options) = 0;
  // The elements under the document node by qualified name: a line "name<TAB>count<LF>"
  // for each name, in the order of the names' bytes (UTF-8).
  STDMETHOD(getElementCounts)(BSTR* counts) = 0;
};
TESSEL_DECLARE_IID(ITesselDocument, IID_ITesselDocument);
