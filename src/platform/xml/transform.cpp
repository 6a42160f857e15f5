// XSLT 1.0 transforms: transformNode (text result, as xsl:output asks) and
// transformNodeToObject (result document). They run under the security preferences of
// init.h: no file written, no directory created, nothing read from or written to the
// network; documents and style sheets they load are parsed as every other document.
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <new>
#include <string>

#include "platform/xml/document.h"
#include "platform/xml/init.h"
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
  Doc result = Apply(sheet.get(), self);
  if (!result) return E_FAIL;
  // Written as xsl:output says (method, declaration, indentation); the characters come back
  // as UTF-16, so the bytes are taken in UTF-8 whatever encoding the declaration names.
  xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
  if (!buffer) throw std::bad_alloc();
  xsltSaveResultTo(buffer, result.get(), sheet.get());
  std::string text(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)), xmlOutputBufferGetSize(buffer));
  xmlOutputBufferClose(buffer);
  *output = NewBstr(text);
  return S_OK;
}

HRESULT TransformNodeToObject(DomNode& self, IXMLDOMNode* stylesheet, IUnknown* outputDocument) {
  DomNode* style = AsDomNode(stylesheet);
  DomNode* target = AsDomNode(outputDocument);
  // The output must be one of our documents (a document object is its own owner).
  if (!style || !target || static_cast<DomNode*>(target->Owner()) != target) return E_INVALIDARG;
  ErrorCapture quiet;
  Stylesheet sheet = Compile(*style);
  if (!sheet) return E_FAIL;
  Doc result = Apply(sheet.get(), self);
  if (!result) return E_FAIL;
  result->type = XML_DOCUMENT_NODE;  // an html or text output is a document all the same
  XmlDocument& out = *target->Owner();
  std::lock_guard<XmlDocument> guard(out);
  out.InstallTree(result.release(), std::nullopt);
  return S_OK;
}

}  // namespace ops

}  // namespace tessel::xml
