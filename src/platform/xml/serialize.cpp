#include "platform/xml/serialize.h"

#include <libxml/xmlsave.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <unordered_set>

#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/document.h"
#include "platform/xml/init.h"
#include "platform/xml/text.h"
#include "platform/xml/tree_edit.h"
#include "platform/xml/walk.h"

namespace tessel::xml {

namespace {

constexpr int kSaveOptions = XML_SAVE_NO_DECL | XML_SAVE_AS_XML;
constexpr std::size_t kWriteChunk = 1 << 20;

// Where the serialiser's bytes go: a text, or a file descriptor through a large buffer.
class Sink {
 public:
  explicit Sink(int fd = -1) : fd_(fd) {}
  std::string& Text() { return text_; }
  int Error() const { return error_; }

  bool Write(const char* data, std::size_t size) {
    if (error_) return false;
    text_.append(data, size);
    if (fd_ >= 0 && text_.size() >= kWriteChunk) return Flush();
    return true;
  }
  bool Flush() {
    if (fd_ < 0 || error_) return error_ == 0;
    if (!sys::WriteAll(fd_, text_.data(), text_.size())) {
      error_ = errno ? errno : EIO;
      return false;
    }
    text_.clear();
    return true;
  }
  void Fail(int e) {
    if (!error_) error_ = e;
  }

  static int OnWrite(void* context, const char* buffer, int len) {
    auto* sink = static_cast<Sink*>(context);
    try {
      return sink->Write(buffer, static_cast<std::size_t>(len)) ? len : -1;
    } catch (const std::bad_alloc&) {
      sink->Fail(ENOMEM);
      return -1;
    }
  }
  static int OnClose(void*) { return 0; }

 private:
  int fd_;
  std::string text_;
  int error_ = 0;
};

struct SaveCtxtClose {
  void operator()(xmlSaveCtxtPtr c) const { xmlSaveClose(c); }
};
using SaveContext = std::unique_ptr<xmlSaveCtxt, SaveCtxtClose>;

SaveContext OpenSave(Sink& sink) {
  SaveContext ctxt(xmlSaveToIO(Sink::OnWrite, Sink::OnClose, &sink, "UTF-8", kSaveOptions));
  if (!ctxt) throw std::bad_alloc();
  return ctxt;
}

// The declaration's data with its encoding named as what is written: UTF-8.
std::string DeclarationForUtf8(std::string data) {
  auto at = data.find("encoding");
  if (at == std::string::npos) return data;
  auto quote = data.find_first_of("\"'", at);
  if (quote == std::string::npos) return data;
  auto close = data.find(data[quote], quote + 1);
  if (close == std::string::npos) return data;
  return data.replace(quote + 1, close - quote - 1, "UTF-8");
}

void WriteDocument(Sink& sink, const Tree& tree, bool forFile) {
  if (tree.declaration) {
    std::string decl = "<?xml " + (forFile ? DeclarationForUtf8(*tree.declaration) : *tree.declaration) + "?>\n";
    sink.Write(decl.data(), decl.size());
  }
  SaveContext ctxt = OpenSave(sink);
  xmlSaveDoc(ctxt.get(), tree.doc);
  if (xmlSaveFlush(ctxt.get()) < 0) sink.Fail(EIO);
}

// A subtree whose elements or attributes use namespaces declared above it.
bool UsesOuterNamespaces(xmlNodePtr node) {
  std::unordered_set<xmlNsPtr> declared;
  return AnyInSubtree(node, [&](xmlNodePtr n) {
    if (n->type == XML_ELEMENT_NODE)
      for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) declared.insert(ns);
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return false;
    return n->ns && !declared.count(n->ns) && !xmlStrEqual(n->ns->prefix, BAD_CAST "xml");
  });
}

HRESULT SaveCode(int e) {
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
      return HRESULT_FROM_WIN32(sys::FromErrno(e));
  }
}

}  // namespace

std::string NodeXml(xmlNodePtr node) {
  Sink sink;
  {
    // A subtree is written with the declarations of the namespaces it uses: a copy of it
    // gets them from its ancestors.
    xmlNodePtr copy = nullptr;
    if (node->type == XML_ELEMENT_NODE && UsesOuterNamespaces(node)) {
      copy = CopyNode(node, node->doc, true);
      TreeOf(copy).names.AddSubtree(copy);
    }
    SaveContext ctxt = OpenSave(sink);
    xmlSaveTree(ctxt.get(), copy ? copy : node);
    xmlSaveFlush(ctxt.get());
    ctxt.reset();
    if (copy) xmlFreeNode(copy);
  }
  if (sink.Error() == ENOMEM) throw std::bad_alloc();
  std::string& text = sink.Text();
  if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ') text.erase(0, 1);
  return std::move(text);
}

std::string DocumentXml(const Tree& tree) {
  Sink sink;
  WriteDocument(sink, tree, false);
  if (sink.Error() == ENOMEM) throw std::bad_alloc();
  return std::move(sink.Text());
}

HRESULT SaveDocumentFile(const Tree& tree, std::string_view pathText) {
  std::string target(pathText);
  if (target.empty()) return SaveCode(ENOENT);
  if (target.find('\0') != std::string::npos) return SaveCode(EINVAL);  // it would name another file
  sys::AtomicFile file;
  if (!file.Open(target)) return SaveCode(errno);
  Sink sink(file.Fd());
  try {
    WriteDocument(sink, tree, true);
  } catch (const std::bad_alloc&) {
    sink.Fail(ENOMEM);
  }
  if (!sink.Flush() || sink.Error()) return SaveCode(sink.Error());
  if (!file.Commit()) return SaveCode(errno);
  return S_OK;
}

}  // namespace tessel::xml
