// XSLT 1.0 transforms: transformNode (text result, as xsl:output asks) and
// transformNodeToObject (result document). They run under the security preferences of
// init.h: no file written, no directory created, nothing read from or written to the
// network; documents and style sheets they load are parsed as every other document.
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/xml/document.h"
#include "platform/xml/init.h"
#include "platform/xml/sheet_cache.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

struct StylesheetFree {
  void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
using Stylesheet = std::unique_ptr<xsltStylesheet, StylesheetFree>;

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

struct TransformContextFree {
  void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};

// A document holding a copy of a node (the subtree a transform of a node works on, or a
// style sheet given as its element).
Doc DocumentOf(xmlNodePtr node) {
  Doc doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) throw std::bad_alloc();
  if (node->doc && node->doc->URL) doc->URL = xmlStrdup(node->doc->URL);
  xmlNodePtr copy = CopyNode(node, doc.get(), true);
  if (copy->type == XML_ELEMENT_NODE)
    xmlDocSetRootElement(doc.get(), copy);
  else
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc.get()), copy);  // an empty document: nothing to merge
  return doc;
}

// The style sheet compiled from a copy of its document (libxslt strips and keeps what it
// compiles; the caller's document stays as it is).
Stylesheet Compile(DomNode& style) {
  Doc copy;
  {
    OwnerLock lock(style);
    std::lock_guard<OwnerLock> guard(lock);
    xmlNodePtr node = style.Xml();
    if (node->type == XML_DOCUMENT_NODE)
      copy.reset(CopyDocument(node->doc));
    else if (node->type == XML_ELEMENT_NODE)
      copy = DocumentOf(node);
    if (!copy && (node->type == XML_DOCUMENT_NODE || node->type == XML_ELEMENT_NODE)) throw std::bad_alloc();
  }
  if (!copy) return nullptr;
  Stylesheet sheet(xsltParseStylesheetDoc(copy.get()));
  if (sheet)
    copy.release();  // the style sheet owns it now
  return sheet;
}

// libxslt numbers the elements of its source in their element nodes' content field, which
// libxml2's XPath then trusts for document order. In the caller's live document those
// numbers go stale as soon as nodes move, and later selections would come out of order:
// they are cleared.
void ForgetDocumentOrder(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  for (xmlNodePtr n = root; n; n = NextInSubtree(n, root))
    if (n->type == XML_ELEMENT_NODE) n->content = nullptr;
}

// Runs the transform of a node (under its owner's lock); null when it fails.
Doc Apply(xsltStylesheetPtr sheet, DomNode& source) {
  OwnerLock lock(source);
  std::lock_guard<OwnerLock> guard(lock);
  xmlNodePtr node = source.Xml();
  // A subtree goes through a document of its own; a document is transformed in place
  // unless the style sheet strips white space, which libxslt does in the source itself.
  // The processor walks the source by recursion: only a built document can be deeper.
  RefuseDeeperThanLimit(node);
  Doc own;
  xmlDocPtr input = node->doc;
  if (node->type != XML_DOCUMENT_NODE) {
    own = DocumentOf(node);
    input = own.get();
  }
  std::unique_ptr<xsltTransformContext, TransformContextFree> ctxt(xsltNewTransformContext(sheet, input));
  if (!ctxt) throw std::bad_alloc();
  if (!own && xsltNeedElemSpaceHandling(ctxt.get())) {
    own.reset(CopyDocument(input));
    input = own.get();
    ctxt.reset(xsltNewTransformContext(sheet, input));
    if (!ctxt) throw std::bad_alloc();
  }
  ErrorCapture* capture = CurrentErrorCapture();
  xsltSetTransformErrorFunc(ctxt.get(), capture, CaptureGenericError);
  xsltSetCtxtSecurityPrefs(TransformSecurity(), ctxt.get());
  Doc result(xsltApplyStylesheetUser(sheet, input, nullptr, nullptr, nullptr, ctxt.get()));
  if (!own) ForgetDocumentOrder(input);
  if (ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) result.reset();
  return result;
}

// The text of a transform's result, as xsl:output says (method, declaration,
// indentation); the characters come back as UTF-16, so the bytes are taken in UTF-8
// whatever encoding the declaration names.
HRESULT TextResult(xsltStylesheetPtr sheet, DomNode& self, BSTR* output) {
  Doc result = Apply(sheet, self);
  if (!result) return E_FAIL;
  xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
  if (!buffer) throw std::bad_alloc();
  xsltSaveResultTo(buffer, result.get(), sheet);
  std::string text(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)), xmlOutputBufferGetSize(buffer));
  xmlOutputBufferClose(buffer);
  *output = NewBstr(text);
  return S_OK;
}

HRESULT DocumentResult(xsltStylesheetPtr sheet, DomNode& self, DomNode& target) {
  Doc result = Apply(sheet, self);
  if (!result) return E_FAIL;
  result->type = XML_DOCUMENT_NODE;  // an html or text output is a document all the same
  XmlDocument& out = *target.Owner();
  std::lock_guard<XmlDocument> guard(out);
  out.InstallTree(result.release(), std::nullopt);
  return S_OK;
}

// The output of transformNodeToObject must be one of our documents (a document object is
// its own owner).
DomNode* OutputDocument(IUnknown* outputDocument) {
  DomNode* target = AsDomNode(outputDocument);
  return target && static_cast<DomNode*>(target->Owner()) == target ? target : nullptr;
}

}  // namespace

namespace ops {

HRESULT TransformNode(DomNode& self, IXMLDOMNode* stylesheet, BSTR* output) {
  if (!output) return E_INVALIDARG;
  *output = nullptr;
  DomNode* style = AsDomNode(stylesheet);
  if (!style) return E_INVALIDARG;
  ErrorCapture quiet;
  Stylesheet sheet = Compile(*style);
  if (!sheet) return E_FAIL;
  return TextResult(sheet.get(), self, output);
}

HRESULT TransformNodeToObject(DomNode& self, IXMLDOMNode* stylesheet, IUnknown* outputDocument) {
  DomNode* style = AsDomNode(stylesheet);
  DomNode* target = OutputDocument(outputDocument);
  if (!style || !target) return E_INVALIDARG;
  ErrorCapture quiet;
  Stylesheet sheet = Compile(*style);
  if (!sheet) return E_FAIL;
  return DocumentResult(sheet.get(), self, *target);
}

}  // namespace ops

// ---- compiled sheets of files ----------------------------------------------------------------

class CompiledSheet {
 public:
  CompiledSheet(SheetStamp stamp, Stylesheet sheet) : stamp_(std::move(stamp)), sheet_(std::move(sheet)) {}
  const SheetStamp& Stamp() const { return stamp_; }
  xsltStylesheetPtr Get() const { return sheet_.get(); }

 private:
  SheetStamp stamp_;
  Stylesheet sheet_;
};

namespace {

constexpr std::size_t kKeptSheets = 16;

bool SameFile(const SheetStamp& a, const SheetStamp& b) {
  return a.path == b.path && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.size == b.size && a.inode == b.inode && a.device == b.device;
}

// The sheets used last, the latest first.
struct SheetCache {
  std::mutex lock;
  std::list<SheetHandle> sheets;
};

SheetCache& Sheets() {
  static SheetCache* cache = new SheetCache;  // compiled sheets live as long as the process
  return *cache;
}

}  // namespace

std::optional<SheetStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return SheetStamp{path, st.st_mtim, st.st_size, st.st_ino, st.st_dev};
}

SheetHandle CachedSheet(const SheetStamp& stamp) {
  SheetCache& cache = Sheets();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (auto it = cache.sheets.begin(); it != cache.sheets.end(); ++it) {
    if ((*it)->Stamp().path != stamp.path) continue;
    if (!SameFile((*it)->Stamp(), stamp)) {
      cache.sheets.erase(it);  // the file changed
      return nullptr;
    }
    cache.sheets.splice(cache.sheets.begin(), cache.sheets, it);
    return cache.sheets.front();
  }
  return nullptr;
}

SheetHandle CompileSheetFile(const SheetStamp& stamp, IXMLDOMNode* sheet) {
  DomNode* style = AsDomNode(sheet);
  if (!style) return nullptr;
  ErrorCapture quiet;
  Stylesheet compiled = Compile(*style);
  if (!compiled) return nullptr;
  auto handle = std::make_shared<const CompiledSheet>(stamp, std::move(compiled));
  SheetCache& cache = Sheets();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.sheets.remove_if([&](const SheetHandle& kept) { return kept->Stamp().path == stamp.path; });
  cache.sheets.push_front(handle);
  if (cache.sheets.size() > kKeptSheets) cache.sheets.pop_back();
  return handle;
}

HRESULT TransformToText(IXMLDOMNode* source, const CompiledSheet& sheet, BSTR* output) {
  if (!output) return E_INVALIDARG;
  *output = nullptr;
  DomNode* self = AsDomNode(source);
  if (!self) return E_INVALIDARG;
  return RunUnlocked([&] {
    ErrorCapture quiet;
    return TextResult(sheet.Get(), *self, output);
  });
}

HRESULT TransformToDocument(IXMLDOMNode* source, const CompiledSheet& sheet, IUnknown* outputDocument) {
  DomNode* self = AsDomNode(source);
  DomNode* target = OutputDocument(outputDocument);
  if (!self || !target) return E_INVALIDARG;
  return RunUnlocked([&] {
    ErrorCapture quiet;
    return DocumentResult(sheet.Get(), *self, *target);
  });
}

}  // namespace tessel::xml
