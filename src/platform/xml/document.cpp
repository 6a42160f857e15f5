// The document object: creation of nodes, load, save, properties; its class object.
#include "platform/xml/document.h"

#include <fcntl.h>
#include <libxml/tree.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/com/factory.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/attributes.h"
#include "platform/xml/dom.h"
#include "platform/xml/init.h"
#include "platform/xml/node.h"
#include "platform/xml/parse.h"
#include "platform/xml/parse_error.h"
#include "platform/xml/schema.h"
#include "platform/xml/serialize.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// Hashes a (prefix, name) pair by the addresses of its two strings, not their text. Names from one
// dictionary share one address, so most elements fall into a few buckets; equal texts at different
// addresses are merged later by getElementCounts.
struct NamePairHash {
  std::size_t operator()(const std::pair<const xmlChar*, const xmlChar*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

}  // namespace

namespace {

// Property names that getProperty and setProperty compare the caller's name against, exactly and
// case-sensitively.
constexpr char16_t kProhibitDtd[] = u"ProhibitDTD";
constexpr char16_t kMultipleErrors[] = u"MultipleErrorMessages";

// Gives E_INVALIDARG for a null out pointer, leaving nothing written; otherwise writes the
// VARIANT_BOOL form of value.
HRESULT GiveBool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_INVALIDARG;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Matches "xml" in any letter case: OR-ing 0x20 maps only 'X'/'x', 'M'/'m' and 'L'/'l' onto the
// lowercase letters compared. Exactly three characters are required, so "xml-stylesheet" is not
// reserved.
bool IsReservedTarget(std::string_view target) {
  return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
}

// The data of an XML declaration is what a document may begin with.
bool IsDeclarationData(const std::string& data) {
  // Wraps the data in a declaration before a minimal element and parses that. A document comes
  // back only when the data is valid declaration content, e.g. "version='1.0'" passes and "foo"
  // fails. The probe document is freed at once.
  ParseOutcome probe = ParseText("<?xml " + data + "?><x/>", true);
  if (!probe.doc) return false;
  xmlFreeDoc(probe.doc);
  return true;
}

// A load path: a local file path, or a "file:" URL.
std::string LoadPath(std::u16string_view path) {
  // Only an all-lowercase or all-uppercase "file:" prefix is turned into a local path. A mixed
  // case such as "File:", or a URL LocalPathOfUri cannot map, is used as the text itself.
  std::string text = ToUtf8(path);
  if (text.size() >= 5 && (text.compare(0, 5, "file:") == 0 || text.compare(0, 5, "FILE:") == 0))
    if (auto local = LocalPathOfUri(text)) return *local;
  return text;
}

}  // namespace

// Throws std::bad_alloc rather than returning null, so callers never see a half-made document. If
// the dictionary cannot be made, the document is freed first.
xmlDocPtr NewXmlDoc() {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) throw std::bad_alloc();
  doc->dict = xmlDictCreate();  // names of created nodes are shared, as a parse shares them
  if (!doc->dict) {
    xmlFreeDoc(doc);
    throw std::bad_alloc();
  }
  return doc;
}

// libxml2 and libxslt are set up before the first xmlDoc is made. The new tree holds no elements,
// hence the empty names.
XmlDocument::XmlDocument() {
  EnsureInitialised();
  current_ = std::make_unique<Tree>(NewXmlDoc(), this, ElementNames::Empty());
}

XmlDocument::~XmlDocument() = default;

// DomNode declares Owner const but hands back a mutable owner; a document is its own owner.
XmlDocument* XmlDocument::Owner() const { return const_cast<XmlDocument*>(this); }
// The document node is the current xmlDoc itself. libxml2's xmlDoc begins with the same fields as
// xmlNode, which makes the cast usable for walking.
xmlNodePtr XmlDocument::Xml() const { return reinterpret_cast<xmlNodePtr>(current_->doc); }

// The internal DomNode identity is answered here; every other interface goes to ComObject.
HRESULT XmlDocument::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && riid == kDomNodeIid) {
    *ppv = static_cast<DomNode*>(this);
    return S_OK;
  }
  return ComObject::QueryInterface(riid, ppv);
}

// IXMLDOMNode and IXMLDOMDocument are both answered with the IXMLDOMDocument2 pointer, which
// derives from both; null for anything else.
void* XmlDocument::QueryExtra(REFIID riid) {
  if (riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument) return static_cast<IXMLDOMDocument2*>(this);
  return nullptr;
}

// The shared wrapper for the work of public methods: the body runs through TESSEL_METHOD_CATCHALL
// with this document and E_OUTOFMEMORY.
template <class Body>
HRESULT XmlDocument::Locked(Body&& body) {
  return TESSEL_METHOD_CATCHALL(this, E_OUTOFMEMORY, std::forward<Body>(body));
}

void XmlDocument::SetParseError(ComPtr<ParseError> error) { parseError_ = std::move(error); }

// A shallow clone keeps an empty tree. A deep one gets a libxml2 copy with the same declaration,
// its names left unknown. Either way the settings below are copied, but not the parse error or
// ready state.
ComPtr<IXMLDOMNode> XmlDocument::CloneDocument(bool deep) {
  auto copy = NewDocument();
  if (deep) {
    xmlDocPtr doc = CopyDocument(Doc());
    copy->InstallTree(doc, current_->declaration);
  }
  copy->preserveWhiteSpace_ = preserveWhiteSpace_;
  copy->multipleErrors_ = multipleErrors_;
  copy->async_ = async_;
  copy->validateOnParse_ = validateOnParse_;
  copy->url_ = url_;
  copy->schemaDirectory_ = schemaDirectory_;
  return ComPtr<IXMLDOMNode>(static_cast<IXMLDOMDocument2*>(copy.Get()));
}

// ---- creating nodes -------------------------------------------------------------------------

xmlNodePtr XmlDocument::NewElement(const std::string& name) {
  xmlNodePtr element = Need(xmlNewDocNode(Doc(), nullptr, Xc(name), nullptr));
  current_->names.Add(Doc(), element->name);
  return element;
}

// Parks the node before wrapping it, so it is one of the tree's parked roots as the ownership
// invariant requires. Detach hands the only new reference to the caller.
HRESULT XmlDocument::CreateDetached(xmlNodePtr n, IXMLDOMNode** out) {
  Park(n);
  *out = Wrap(n).Detach();
  return S_OK;
}

HRESULT XmlDocument::get_documentElement(IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  return Locked([&] {
    ComPtr<IXMLDOMNode> root = Wrap(xmlDocGetRootElement(Doc()));
    // An empty document answers S_FALSE with a null element rather than failing.
    if (!root) return S_FALSE;
    return root->QueryInterface(element);
  });
}

HRESULT XmlDocument::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (!element) return E_INVALIDARG;
  *element = nullptr;
  ComPtr<IXMLDOMNode> node;
  // An element is a node of NODE_ELEMENT type with no namespace. The element interface is then
  // asked of that node.
  HRESULT hr = createNode(NODE_ELEMENT, tagName, nullptr, node.GetAddressOf());
  if (FAILED(hr)) return hr;
  return node->QueryInterface(element);
}

HRESULT XmlDocument::createTextNode(BSTR data, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return Locked([&] {
    if (!IsXmlText(View(data))) return E_INVALIDARG;
    std::string text = ToUtf8(View(data));
    // The length is passed explicitly, so the whole UTF-8 text is copied by byte count.
    return CreateDetached(Need(xmlNewDocTextLen(Doc(), Xc(text), static_cast<int>(text.size()))), node);
  });
}

HRESULT XmlDocument::createComment(BSTR data, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return Locked([&] {
    if (!IsXmlText(View(data))) return E_INVALIDARG;
    return CreateDetached(Need(xmlNewDocComment(Doc(), Xc(ToUtf8(View(data))))), node);
  });
}

HRESULT XmlDocument::createProcessingInstruction(BSTR target, BSTR data, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  return Locked([&] {
    std::string name = ToUtf8(View(target));
    std::string text = ToUtf8(View(data));
    // Data containing "?>" would end the instruction early. A target must be a name without a
    // colon.
    if (!IsXmlText(View(data)) || text.find("?>") != std::string::npos) return E_INVALIDARG;
    if (xmlValidateNCName(Xc(name), 0) != 0) return E_INVALIDARG;
    // "xml" is the XML declaration (which sets the document's); other spellings are reserved.
    if (IsReservedTarget(name) && (name != "xml" || !IsDeclarationData(text))) return E_INVALIDARG;
    return CreateDetached(Need(xmlNewDocPI(Doc(), Xc(name), Xc(text))), node);
  });
}

// Text, comment and processing instruction are delegated with null data, ignoring namespaceURI.
// The rest split the name at its first colon: "a:b" gives prefix "a" and local "b", while "b"
// gives no prefix.
HRESULT XmlDocument::createNode(LONG type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_INVALIDARG;
  *node = nullptr;
  switch (type) {
    case NODE_TEXT:
      return createTextNode(nullptr, node);
    case NODE_COMMENT:
      return createComment(nullptr, node);
    case NODE_PROCESSING_INSTRUCTION:
      return createProcessingInstruction(name, nullptr, node);
    default:
      break;
  }
  return Locked([&]() -> HRESULT {
    std::string qname = ToUtf8(View(name));
    std::string uri = ToUtf8(View(namespaceURI));
    auto colon = qname.find(':');
    std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
    std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
    switch (type) {
      case NODE_ELEMENT: {
        if (!IsQualifiedName(qname)) return E_INVALIDARG;
        // Without a URI the whole qualified name, prefix included, becomes the element's name and
        // no namespace is declared.
        if (uri.empty()) return CreateDetached(NewElement(qname), node);
        xmlNodePtr element = NewElement(local);
        xmlNsPtr ns = xmlNewNs(element, Xc(uri), prefix.empty() ? nullptr : Xc(prefix));
        if (!ns) {
          // The element was never parked, so it is freed here directly.
          xmlFreeNode(element);
          return E_INVALIDARG;  // "xml" bound to another namespace
        }
        xmlSetNs(element, ns);
        return CreateDetached(element, node);
      }
      case NODE_ATTRIBUTE: {
        if (!IsQualifiedName(qname) || DeclaredPrefix(qname)) return E_INVALIDARG;
        if (uri.empty())
          return CreateDetached(reinterpret_cast<xmlNodePtr>(Need(xmlNewDocProp(Doc(), Xc(qname), nullptr))), node);
        // The probe lives only in this stack frame. MakeNamespacesOwn must replace it with a
        // declaration the document keeps before the attribute outlives this call.
        xmlNs probe{};
        probe.href = Xc(uri);
        probe.prefix = prefix.empty() ? nullptr : Xc(prefix);
        xmlAttrPtr a = Need(xmlNewDocProp(Doc(), Xc(local), nullptr));
        a->ns = &probe;
        MakeNamespacesOwn(reinterpret_cast<xmlNodePtr>(a));  // the document keeps the namespace
        return CreateDetached(reinterpret_cast<xmlNodePtr>(a), node);
      }
      case NODE_CDATA_SECTION:
        // CDATA sections and fragments ignore the name and URI.
        return CreateDetached(Need(xmlNewCDataBlock(Doc(), nullptr, 0)), node);
      case NODE_DOCUMENT_FRAGMENT:
        return CreateDetached(Need(xmlNewDocFragment(Doc())), node);
      default:
        return E_INVALIDARG;
    }
  });
}

// ---- load and save --------------------------------------------------------------------------

HRESULT XmlDocument::LoadParsed(ParseOutcome outcome, VARIANT_BOOL* ok) {
  if (outcome.doc) {
    // On success the tree arrives with the element names the parse collected, and the parse error
    // is reset to an empty one.
    InstallTree(outcome.doc, std::move(outcome.declaration), std::move(outcome.names));
    TreeOf(reinterpret_cast<xmlNodePtr>(outcome.doc)).textsMayTouch = false;  // the parser merges texts
    parseError_ = ParseError::Make();
    *ok = VARIANT_TRUE;
    return S_OK;
  }
  // On failure *ok stays VARIANT_FALSE, as set by the callers. The further errors are kept only
  // when "MultipleErrorMessages" is on.
  InstallTree(NewXmlDoc(), std::nullopt, ElementNames::Empty());  // MSXML leaves the document empty after a failed load
  parseError_ = ParseError::Make(*outcome.failure, url_, multipleErrors_ ? std::move(outcome.further) : FurtherErrors{});
  return S_FALSE;
}

HRESULT XmlDocument::load(BSTR path, VARIANT_BOOL* ok) {
  // A null ok is allowed: the result then goes to a local.
  VARIANT_BOOL ignored;
  if (!ok) ok = &ignored;
  *ok = VARIANT_FALSE;
  return Locked([&]() -> HRESULT {
    readyState_ = READYSTATE_LOADING;
    // Sets the ready state back to complete on every way out of the body, an exception included.
    struct Complete {
      LONG& state;
      ~Complete() { state = READYSTATE_COMPLETE; }
    } complete{readyState_};
    // The URL is stored before parsing so that a parse error can name it.
    url_ = View(path);
    std::string file = LoadPath(url_);
    ParseOutcome outcome;
    // A name with a NUL in it would open another file than the one named.
    const bool named = !file.empty() && file.find('\0') == std::string::npos;
    // Clears the last error so that only errors from this load are seen at the check below: ENOENT
    // for an empty path, EINVAL for one with a NUL, or a read error.
    sys::SetLastError(0);
    if (!named) {
      sys::SetLastErrorFromErrno(file.empty() ? ENOENT : EINVAL);
    } else if (sys::FileDescriptor fd = sys::OpenRegularFile(file)) {
      outcome = ParseFileDescriptor(fd.Get(), file, preserveWhiteSpace_);
      if (outcome.readError) sys::SetLastErrorFromErrno(outcome.readError);
    }
    // A system error replaces the content with an empty tree and returns the system code itself,
    // not S_FALSE.
    if (DWORD error = sys::LastError()) {
      if (outcome.doc) xmlFreeDoc(outcome.doc);
      HRESULT code = sys::SystemErrorCode(error);
      InstallTree(NewXmlDoc(), std::nullopt, ElementNames::Empty());
      parseError_ = ParseError::Make(code, sys::LastErrorText(), url_);
      return code;
    }
    return LoadParsed(std::move(outcome), ok);
  });
}

// A load of a text: `parse` gives the outcome.
template <class Parse>
HRESULT XmlDocument::LoadText(VARIANT_BOOL* ok, Parse&& parse) {
  VARIANT_BOOL ignored;
  if (!ok) ok = &ignored;
  *ok = VARIANT_FALSE;
  return Locked([&] {
    readyState_ = READYSTATE_LOADING;
    // A loaded text has no location, so the URL of any earlier load is cleared.
    url_.clear();
    HRESULT hr = LoadParsed(parse(), ok);
    readyState_ = READYSTATE_COMPLETE;
    return hr;
  });
}

HRESULT XmlDocument::loadXML(BSTR xml, VARIANT_BOOL* ok) {
  return LoadText(ok, [&] { return ParseText(ToXmlUtf8(View(xml)), preserveWhiteSpace_); });
}

HRESULT XmlDocument::LoadPieces(const TextPieces& read, VARIANT_BOOL* ok) {
  return LoadText(ok, [&] { return ParsePieces(read, preserveWhiteSpace_); });
}

HRESULT LoadPieces(IXMLDOMDocument2* document, const TextPieces& read, VARIANT_BOOL* ok) {
  DomNode* node = AsDomNode(document);
  // A node of ours that is not a document fails too, since its interface differs from its owner's.
  if (!node || node->Owner() != node->Interface()) return E_INVALIDARG;  // not one of our documents
  return node->Owner()->LoadPieces(read, ok);
}

HRESULT XmlDocument::save(BSTR path) {
  return Locked([&] {
    ErrorCapture quiet;
    return SaveDocumentFile(*current_, sys::NativePath(View(path)));
  });
}

HRESULT XmlDocument::saveWithOptions(BSTR path, LONG options) {
  return Locked([&] {
    ErrorCapture quiet;
    // Only the TESSEL_SAVE_INDENTED bit of options is read; without it the tree is written as it
    // is, which is what save always writes.
    const Layout layout = (options & TESSEL_SAVE_INDENTED) ? Layout::Indented : Layout::AsIs;
    return SaveDocumentFile(*current_, sys::NativePath(View(path)), layout);
  });
}

HRESULT XmlDocument::getElementCounts(BSTR* counts) {
  if (!counts) return E_INVALIDARG;
  *counts = nullptr;
  return Locked([&] {
    // Counted by the name strings first (a parsed tree shares them), then by their text.
    std::unordered_map<std::pair<const xmlChar*, const xmlChar*>, long, NamePairHash> byPointer;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(Doc());
    for (xmlNodePtr n = top; n; n = NextInSubtree(n, top))
      if (n->type == XML_ELEMENT_NODE) ++byPointer[{n->ns ? n->ns->prefix : nullptr, n->name}];
    std::map<std::string, long> byName;
    for (const auto& [name, count] : byPointer) {
      // Example: elements a, p:b and a give "a\t2\np:b\t1\n", sorted in the byte order of
      // std::map.
      std::string qualified = name.first ? std::string(Cc(name.first)) + ":" : std::string();
      byName[qualified + Cc(name.second)] += count;
    }
    std::string table;
    for (const auto& [name, count] : byName) table += name + "\t" + std::to_string(count) + "\n";
    *counts = NewBstr(table);
    return S_OK;
  });
}

HRESULT XmlDocument::get_parseError(IXMLDOMParseError** error) {
  if (!error) return E_INVALIDARG;
  *error = nullptr;
  return Locked([&] {
    // An empty parse error object is made on first request, so the caller always gets one, with
    // its own reference.
    if (!parseError_) parseError_ = ParseError::Make();
    *error = parseError_.Get();
    (*error)->AddRef();
    return S_OK;
  });
}

HRESULT XmlDocument::validate(IXMLDOMParseError** error) {
  if (error) *error = nullptr;
  return Locked([&] {
    ComPtr<ParseError> result;
    HRESULT hr = ValidateDocument(Doc(), schemaDirectory_, url_, multipleErrors_, result);
    // The caller's error is optional; without one, the result is released here.
    if (error) *error = result.Detach();
    return hr;
  });
}

// ---- properties -----------------------------------------------------------------------------

HRESULT XmlDocument::get_readyState(LONG* state) {
  if (!state) return E_INVALIDARG;
  return Locked([&] {
    *state = readyState_;
    return S_OK;
  });
}

HRESULT XmlDocument::get_async(VARIANT_BOOL* value) {
  return Locked([&] { return GiveBool(async_, value); });
}
// Loads are synchronous whatever the setting; it is kept for callers that read it back.
HRESULT XmlDocument::put_async(VARIANT_BOOL value) {
  return Locked([&] {
    async_ = value != VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT XmlDocument::get_validateOnParse(VARIANT_BOOL* value) {
  return Locked([&] { return GiveBool(validateOnParse_, value); });
}
// Kept for callers that read it back: loads check well-formedness only (a DTD is refused,
// so there is nothing to validate against while parsing); validate() checks the schema.
HRESULT XmlDocument::put_validateOnParse(VARIANT_BOOL value) {
  return Locked([&] {
    validateOnParse_ = value != VARIANT_FALSE;
    return S_OK;
  });
}

// External resources are never resolved.
HRESULT XmlDocument::get_resolveExternals(VARIANT_BOOL* value) { return GiveBool(false, value); }
// Only false is accepted: external resources are never resolved.
HRESULT XmlDocument::put_resolveExternals(VARIANT_BOOL value) { return value ? E_NOTIMPL : S_OK; }

HRESULT XmlDocument::get_preserveWhiteSpace(VARIANT_BOOL* value) {
  return Locked([&] { return GiveBool(preserveWhiteSpace_, value); });
}

HRESULT XmlDocument::put_preserveWhiteSpace(VARIANT_BOOL value) {
  return Locked([&] {
    preserveWhiteSpace_ = value != VARIANT_FALSE;
    return S_OK;
  });
}

// "ProhibitDTD" is always true: every parse refuses a DTD. "MultipleErrorMessages" puts
// every error of a load or a validation into the parse error's list.
HRESULT XmlDocument::getProperty(BSTR name, VARIANT_BOOL* value) {
  // An unknown name is E_INVALIDARG. "ProhibitDTD" is a constant and needs no lock.
  if (View(name) == kMultipleErrors) return Locked([&] { return GiveBool(multipleErrors_, value); });
  if (View(name) != kProhibitDtd) return E_INVALIDARG;
  return GiveBool(true, value);
}

HRESULT XmlDocument::setProperty(BSTR name, VARIANT_BOOL value) {
  if (View(name) == kMultipleErrors)
    return Locked([&] {
      multipleErrors_ = value != VARIANT_FALSE;
      return S_OK;
    });
  if (View(name) != kProhibitDtd) return E_INVALIDARG;
  // Asking to allow a DTD is E_NOTIMPL.
  return value ? S_OK : E_NOTIMPL;
}

ComPtr<XmlDocument> NewDocument() { return XmlDocument::Make(); }

void ChooseSchemaDirectory(IXMLDOMDocument2* document, std::u16string_view directory) {
  DomNode* node = AsDomNode(document);
  // Anything that is not one of our document objects is silently ignored.
  if (!node || static_cast<DomNode*>(node->Owner()) != node) return;
  OwnerLock lock(*node);
  std::lock_guard<OwnerLock> guard(lock);
  // A separator is appended so "<root>.xsd" can follow directly. An empty directory stays empty,
  // leaving validate() to answer XML_E_NO_SCHEMA.
  node->Owner()->ChooseSchemaDirectory(directory.empty() ? std::u16string() : sys::WithSeparator(directory));
}

bool NestsTooDeep(IXMLDOMDocument2* document) {
  DomNode* node = AsDomNode(document);
  if (!node) return false;
  OwnerLock lock(*node);
  std::lock_guard<OwnerLock> guard(lock);
  // Any node of ours is accepted; the walk starts from what its Xml() gives.
  return NestsDeeperThan(node->Xml(), static_cast<std::size_t>(XML_MAX_ELEMENT_DEPTH));
}

}  // namespace tessel::xml

namespace tessel {

HRESULT CreateDOMDocument(IXMLDOMDocument2** out) {
  // A null out pointer is E_POINTER here, where the document's methods answer E_INVALIDARG.
  if (!out) return E_POINTER;
  *out = nullptr;
  // No document exists yet, so the catch-all gets no object.
  return TESSEL_METHOD_CATCHALL(nullptr, E_OUTOFMEMORY, [&] {
    return CreateNew<xml::XmlDocument>(IID_IXMLDOMDocument2, reinterpret_cast<void**>(out));
  });
}

// The same factory instance is returned on every call.
IClassFactory* DocumentClassObject() { return &ClassFactory<xml::XmlDocument>::Instance(); }

}  // namespace tessel
