/*
 * Writes documents and nodes as UTF-8 XML through libxml2's save API into byte sinks. TextSink
 * collects the bytes as a string, and FileSink writes them to a descriptor, keeping only the first
 * error. WriteDocument writes the tree's stored declaration itself, then hands the content to
 * WriteDocumentContent. NodeXml serialises one node, going through a deep copy when an element
 * uses namespaces declared above it. SaveDocumentFile writes through sys::AtomicFile and calls
 * Commit only after every byte has gone out, turning errno values into HRESULTs with SaveCode.
 */
#include "platform/xml/serialize.h"

#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/document.h"
#include "platform/xml/init.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

// XML_SAVE_NO_DECL: libxml2 never writes a declaration; WriteDocument writes the one kept in
// tree.declaration.
constexpr int kSaveOptions = XML_SAVE_NO_DECL | XML_SAVE_AS_XML;

// The bytes as text.
class TextSink final : public ByteSink {
 public:
  std::string& Text() { return text_; }
  bool Write(const char* data, std::size_t size) override {
    text_.append(data, size);
    return true;
  }
  // Callback for xmlSaveToIO: a bad_alloc must not cross libxml2's C frames, so it becomes -1,
  // which makes xmlSaveFlush return a negative value that NodeXml turns back into bad_alloc.
  static int OnWrite(void* context, const char* buffer, int len) {
    try {
      static_cast<TextSink*>(context)->Write(buffer, static_cast<std::size_t>(len));
      return len;
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }

 private:
  std::string text_;
};

// The bytes written to a file descriptor as they come; the first failure is kept.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  int Error() const { return error_; }
  void Fail(int e) {
    // Only the first error is kept, so a later failure cannot hide the cause.
    if (!error_) error_ = e;
  }
  bool Write(const char* data, std::size_t size) override {
    if (error_) return false;
    if (sys::WriteAll(fd_, data, size)) return true;
    // WriteAll may fail without setting errno; EIO keeps Error() nonzero after any failure.
    Fail(errno ? errno : EIO);
    return false;
  }

 private:
  int fd_;
  int error_ = 0;
};

struct SaveCtxtClose {
  void operator()(xmlSaveCtxtPtr c) const { xmlSaveClose(c); }
};
using SaveContext = std::unique_ptr<xmlSaveCtxt, SaveCtxtClose>;

// The declaration's data with its encoding named as what is written: UTF-8.
std::string DeclarationForUtf8(std::string data) {
  // Example: `version="1.0" encoding='ISO-8859-1'` finds the apostrophe after "encoding", its
  // matching apostrophe, and becomes `encoding='UTF-8'`; no "encoding" or no closing quote leaves
  // the data unchanged.
  auto at = data.find("encoding");
  if (at == std::string::npos) return data;
  auto quote = data.find_first_of("\"'", at);
  if (quote == std::string::npos) return data;
  auto close = data.find(data[quote], quote + 1);
  if (close == std::string::npos) return data;
  return data.replace(quote + 1, close - quote - 1, "UTF-8");
}

WriteResult WriteDocument(ByteSink& sink, const Tree& tree, Layout layout, bool forFile) {
  if (tree.declaration) {
    // Only file output renames the encoding, since those bytes are UTF-8; the text form keeps the
    // declaration as stored.
    std::string decl =
        "<?xml " + (forFile ? DeclarationForUtf8(*tree.declaration) : *tree.declaration) + "?>\n";
    if (!sink.Write(decl.data(), decl.size())) return WriteResult::SinkFailed;
  }
  return WriteDocumentContent(tree.doc, layout, sink);
}

// A subtree whose elements or attributes use namespaces declared above it.
bool UsesOuterNamespaces(xmlNodePtr node) {
  // Declarations are recorded as elements are visited, so a use counts as outer unless an element
  // visited before it declared that namespace; the xml prefix is bound without any declaration.
  std::unordered_set<xmlNsPtr> declared;
  return AnyInSubtree(node, [&](xmlNodePtr n) {
    if (n->type == XML_ELEMENT_NODE)
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) declared.insert(ns);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return false;
    return n->ns && !declared.count(n->ns) && !xmlStrEqual(n->ns->prefix, BAD_CAST "xml");
  });
}

HRESULT SaveCode(int e) {
  // The thread's last system error is set before the errno is mapped.
  sys::SetLastErrorFromErrno(e);
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
    case EINVAL:
      return E_INVALIDARG;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return sys::SystemErrorCode(sys::FromErrno(e));
  }
}

}  // namespace

std::string NodeXml(xmlNodePtr node) {
  TextSink sink;
  bool failed = false;
  {
    // A subtree is written with the declarations of the namespaces it uses: a copy of it
    // gets them from its ancestors.
    xmlNodePtr copy = nullptr;
    if (node->type == XML_ELEMENT_NODE && UsesOuterNamespaces(node)) {
      // The copy lives only for this save and is freed once the context has been closed.
      copy = CopyNode(node, node->doc, true);
      TreeOf(copy).names.AddSubtree(copy);
    }
    SaveContext ctxt(xmlSaveToIO(TextSink::OnWrite, nullptr, &sink, "UTF-8", kSaveOptions));
    if (!ctxt) throw std::bad_alloc();
    xmlSaveTree(ctxt.get(), copy ? copy : node);
    failed = xmlSaveFlush(ctxt.get()) < 0;
    // The context is closed before the copy it wrote from is freed.
    ctxt.reset();
    if (copy) xmlFreeNode(copy);
  }
  if (failed) throw std::bad_alloc();
  std::string& text = sink.Text();
  // libxml2 writes an attribute with a leading space (` name="v"`); the space is dropped.
  if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ') text.erase(0, 1);
  return std::move(text);
}

std::string DocumentXml(const Tree& tree) {
  TextSink sink;
  if (WriteDocument(sink, tree, Layout::AsIs, false) != WriteResult::Written) throw std::bad_alloc();
  return std::move(sink.Text());
}

HRESULT SaveDocumentFile(const Tree& tree, std::string_view pathText, Layout layout) {
  std::string target(pathText);
  // An empty path is reported as ENOENT, that is E_INVALIDARG.
  if (target.empty()) return SaveCode(ENOENT);
  if (target.find('\0') != std::string::npos) return SaveCode(EINVAL);  // it would name another file
  sys::AtomicFile file;
  if (!file.Open(target)) return SaveCode(errno);
  if (file.Direct()) {
    // A device or a FIFO cannot take bytes back: they go once the whole document is written.
    TextSink text;
    try {
      // Declined returns S_FALSE before WriteAll or Commit, so nothing reaches the target.
      if (WriteDocument(text, tree, layout, true) == WriteResult::Declined) return S_FALSE;
    } catch (const std::bad_alloc&) {
      return SaveCode(ENOMEM);
    }
    if (!sys::WriteAll(file.Fd(), text.Text().data(), text.Text().size()) || !file.Commit()) return SaveCode(errno);
    return S_OK;
  }
  // Other files are streamed into AtomicFile's descriptor; any error returns before Commit, so the
  // target keeps its old content.
  FileSink sink(file.Fd());
  try {
    if (WriteDocument(sink, tree, layout, true) == WriteResult::Declined) return S_FALSE;  // the temporary goes
  } catch (const std::bad_alloc&) {
    // Out of memory goes through the same error path as a failed write, as ENOMEM.
    sink.Fail(ENOMEM);
  }
  if (sink.Error()) return SaveCode(sink.Error());
  if (!file.Commit()) return SaveCode(errno);
  return S_OK;
}

}  // namespace tessel::xml
