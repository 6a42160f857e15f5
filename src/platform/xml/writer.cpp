/*
 * Serialises a libxml2 document into a ByteSink through a 1 MiB buffer. Each top-level node's
 * subtree is walked by parent and sibling links, so depth costs no stack. For the indented layout,
 * Run first checks that the document is simple enough, then writes every top-level node followed
 * by a line end. WriteSubtree drives StartElement and EndElement, which share the open_ stack of
 * per-element indentation flags. Node kinds the writer does not handle go through libxml2's own
 * saver into the same buffer. A sink failure sets failed_, after which bytes are dropped and the
 * result is SinkFailed.
 */
#include "platform/xml/writer.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/xml/indent_rule.h"
#include "platform/xml/text.h"

namespace tessel::xml {

namespace {

using namespace indent_rule;

// Bytes held before the sink gets them; a single piece at least this large bypasses the buffer.
constexpr std::size_t kBufferSize = 1 << 20;

// What libxml2 writes for the characters it escapes; null for the others. A zero byte ends
// every string and stops the scan too.
using EscapeTable = std::array<const char*, 256>;

// The table is indexed by the unsigned byte. Every entry left null is copied as it is.
constexpr EscapeTable TextEscapes() {
  EscapeTable t{};
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['&'] = "&amp;";
  t['\r'] = "&#13;";
  return t;
}

// Newline, tab and double quote are escaped as well, because WriteAttribute always puts the value
// between double quotes.
constexpr EscapeTable AttributeEscapes() {
  EscapeTable t = TextEscapes();
  t['\n'] = "&#10;";
  t['\t'] = "&#9;";
  t['"'] = "&quot;";
  return t;
}

constexpr EscapeTable kTextEscapes = TextEscapes();
constexpr EscapeTable kAttributeEscapes = AttributeEscapes();

class Writer {
 public:
  Writer(ByteSink& sink, Layout layout) : sink_(sink), indent_(layout == Layout::Indented), buffer_(new char[kBufferSize]) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  WriteResult Run(xmlDocPtr doc);

 private:
  bool WriteSubtree(xmlNodePtr top);
  // Writes the start tag; true when the element's children follow (its flag is pushed).
  bool StartElement(xmlNodePtr element);
  void EndElement(xmlNodePtr element);
  bool Indented(xmlNodePtr element);
  void WriteNamespace(const xmlNs* ns);
  void WriteAttribute(xmlAttrPtr attribute);
  void WriteProcessingInstruction(xmlNodePtr pi);
  void WriteCData(const xmlChar* content);
  void WriteThroughLibxml2(xmlNodePtr node);

  void Put(const char* data, std::size_t size) {
    // The piece fits, so it is simply appended.
    if (size <= kBufferSize - used_) {
      std::memcpy(buffer_.get() + used_, data, size);
      used_ += size;
      return;
    }
    // The buffer is flushed first so that byte order is kept; a piece as large as the buffer then
    // goes straight to the sink.
    Flush();
    if (size >= kBufferSize) {
      Deliver(data, size);
      return;
    }
    std::memcpy(buffer_.get(), data, size);
    used_ = size;
  }
  void Put(char c) {
    if (used_ == kBufferSize) Flush();
    buffer_[used_++] = c;
  }
  template <std::size_t N>
  void PutLiteral(const char (&text)[N]) {
    // N counts the literal's terminating zero, hence N - 1.
    Put(text, N - 1);
  }
  void PutString(const xmlChar* s) {
    if (s) Put(Cc(s), std::strlen(Cc(s)));
  }
  void PutName(xmlNodePtr node) {
    if (node->ns && node->ns->prefix) {
      PutString(node->ns->prefix);
      Put(':');
    }
    PutString(node->name);
  }
  void PutEscaped(const xmlChar* s, const EscapeTable& escapes) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    // Each run of unescaped bytes goes out in one Put; e.g. "a<b" puts "a", then "&lt;", then "b".
    for (;;) {
      const unsigned char* run = p;
      while (*p && !escapes[*p]) ++p;
      Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      if (!*p) return;
      const char* escaped = escapes[*p++];
      Put(escaped, std::strlen(escaped));
    }
  }
  void PutIndentation(std::size_t depth) {
    // A line break and two spaces per level: depth 2 gives "\n    ", 5 bytes.
    const std::size_t size = 1 + 2 * depth;
    // Grows with 64 spare spaces so that deeper levels rarely reallocate. resize fills with
    // spaces, and index 0 is set to the line break on every call.
    if (indentation_.size() < size) indentation_.resize(size + 64, ' ');
    indentation_[0] = '\n';
    Put(indentation_.data(), size);
  }
  void Flush() {
    Deliver(buffer_.get(), used_);
    used_ = 0;
  }
  void Deliver(const char* data, std::size_t size) {
    // After the first sink failure nothing more is delivered.
    if (failed_ || size == 0) return;
    if (!sink_.Write(data, size)) failed_ = true;
  }

  ByteSink& sink_;
  const bool indent_;
  bool declined_ = false;
  bool failed_ = false;
  xmlNodePtr root_ = nullptr;
  bool plainAttributes_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::vector<bool> open_;  // per open element: whether it is indented
  std::string indentation_;
};

WriteResult Writer::Run(xmlDocPtr doc) {
  root_ = xmlDocGetRootElement(doc);
  if (indent_) {
    // Without a document element or with any failed indent_rule check, nothing is indented here
    // and Declined is returned.
    if (!root_ || !PlainTopLevel(doc) || !PlainDeclarations(root_)) return WriteResult::Declined;
    plainAttributes_ = AttributesArePlain(doc, root_);
  }
  for (xmlNodePtr top = doc->children; top && !failed_; top = top->next) {
    if (!WriteSubtree(top)) return WriteResult::Declined;
    if (top->type != XML_XINCLUDE_START && top->type != XML_XINCLUDE_END) Put('\n');
  }
  Flush();
  return failed_ ? WriteResult::SinkFailed : WriteResult::Written;
}

// A node and everything below it, in document order, by the parent and sibling links.
bool Writer::WriteSubtree(xmlNodePtr top) {
  // Each top-level node starts with no open element.
  open_.clear();
  xmlNodePtr n = top;
  for (;;) {
    // Each child of an indented element starts on its own line, one level per open element.
    if (!open_.empty() && open_.back()) PutIndentation(open_.size());
    bool descend = false;
    switch (n->type) {
      case XML_ELEMENT_NODE:
        descend = StartElement(n);
        if (declined_) return false;
        break;
      case XML_TEXT_NODE:
        if (!n->content) break;
        // A text marked with xmlStringTextNoenc is written without escaping.
        if (n->name == xmlStringTextNoenc)
          PutString(n->content);
        else
          PutEscaped(n->content, kTextEscapes);
        break;
      case XML_CDATA_SECTION_NODE:
        // Indented output writes the section's content as escaped text.
        if (indent_) {
          if (n->content) PutEscaped(n->content, kTextEscapes);
        } else {
          WriteCData(n->content);
        }
        break;
      case XML_COMMENT_NODE:
        if (!n->content) break;
        PutLiteral("<!--");
        PutString(n->content);
        PutLiteral("-->");
        break;
      case XML_PI_NODE:
        WriteProcessingInstruction(n);
        break;
      case XML_ENTITY_REF_NODE:
        // Entity references and, below, other node kinds are not indented here; false makes Run
        // return Declined.
        if (indent_) return false;
        Put('&');
        PutString(n->name);
        Put(';');
        break;
      default:
        if (indent_) return false;
        WriteThroughLibxml2(n);
    }
    // On a sink failure the walk stops, and Run's loop then ends on failed_.
    if (failed_) return true;
    if (descend) {
      n = n->children;
      continue;
    }
    // Climbing closes each element whose last child is done. E.g. for <a><b/></a>: after b, n
    // rises to a and </a> is written.
    while (n != top && !n->next) {
      n = n->parent;
      EndElement(n);
    }
    if (n == top) return true;
    n = n->next;
  }
}

bool Writer::StartElement(xmlNodePtr element) {
  bool indented = false;
  if (indent_) {
    bool preserve = false;
    if (!InspectNamespaces(element, root_, plainAttributes_, preserve)) {
      declined_ = true;
      return false;
    }
    // The parent must itself be indented, or there must be no parent, so indentation stops below
    // any element that is not indented.
    const bool reached = open_.empty() || open_.back();
    indented = reached && !preserve && Indented(element);
  }
  Put('<');
  PutName(element);
  for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) WriteNamespace(ns);
  for (xmlAttrPtr a = element->properties; a; a = a->next) WriteAttribute(a);
  // A childless element gets an empty-element tag and pushes nothing, so EndElement is never
  // called for it.
  if (!element->children) {
    PutLiteral("/>");
    return false;
  }
  Put('>');
  open_.push_back(indented);
  return true;
}

void Writer::EndElement(xmlNodePtr element) {
  const bool indented = open_.back();
  open_.pop_back();
  // An indented element's end tag goes on its own line, one level less than its children.
  if (indented) PutIndentation(open_.size());
  PutLiteral("</");
  PutName(element);
  Put('>');
}

// Element children and no text: CDATA sections count as text, as they do for the sheet.
bool Writer::Indented(xmlNodePtr element) {
  bool elements = false;
  for (xmlNodePtr c = element->children; c; c = c->next) {
    // Any text child, even whitespace, keeps the element unindented.
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) return false;
    if (c->type == XML_ELEMENT_NODE) elements = true;
  }
  return elements;
}

void Writer::WriteNamespace(const xmlNs* ns) {
  // Only namespaces declared on this element with a URI are written, and never one for the xml
  // prefix.
  if (ns->type != XML_LOCAL_NAMESPACE || !ns->href || xmlStrEqual(ns->prefix, BAD_CAST "xml")) return;
  if (ns->prefix) {
    PutLiteral(" xmlns:");
    PutString(ns->prefix);
  } else {
    PutLiteral(" xmlns");
  }
  Put('=');
  // Quoted as libxml2 quotes: double quotes, single ones around a value that holds double
  // quotes only, and &quot; for a value that holds both.
  const char* href = Cc(ns->href);
  if (!std::strchr(href, '"')) {
    Put('"');
    PutString(ns->href);
    Put('"');
  } else if (!std::strchr(href, '\'')) {
    Put('\'');
    PutString(ns->href);
    Put('\'');
  } else {
    Put('"');
    for (const char* p = href; *p; ++p) {
      if (*p == '"')
        PutLiteral("&quot;");
      else
        Put(*p);
    }
    Put('"');
  }
}

void Writer::WriteAttribute(xmlAttrPtr attribute) {
  Put(' ');
  PutName(reinterpret_cast<xmlNodePtr>(attribute));
  PutLiteral("=\"");
  for (xmlNodePtr c = attribute->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE) {
      if (c->content) PutEscaped(c->content, kAttributeEscapes);
    } else if (c->type == XML_ENTITY_REF_NODE) {
      Put('&');
      PutString(c->name);
      Put(';');
    }
  }
  Put('"');
}

void Writer::WriteProcessingInstruction(xmlNodePtr pi) {
  PutLiteral("<?");
  PutString(pi->name);
  if (pi->content) {
    Put(' ');
    PutString(pi->content);
  }
  PutLiteral("?>");
}

// A "]]>" in the text ends one section after its "]]" and starts the next.
void Writer::WriteCData(const xmlChar* content) {
  if (!content || !*content) {
    PutLiteral("<![CDATA[]]>");
    return;
  }
  const char* start = Cc(content);
  const char* end = start;
  for (; *end; ++end) {
    // end[1] and end[2] are read only after the bytes before them matched, so the zero terminator
    // is never passed. E.g. "a]]>b" gives <![CDATA[a]]]]><![CDATA[>b]]>.
    if (end[0] == ']' && end[1] == ']' && end[2] == '>') {
      end += 2;
      PutLiteral("<![CDATA[");
      Put(start, static_cast<std::size_t>(end - start));
      PutLiteral("]]>");
      start = end;
    }
  }
  if (start != end) {
    PutLiteral("<![CDATA[");
    Put(start, static_cast<std::size_t>(end - start));
    PutLiteral("]]>");
  }
}

// Node kinds that the component's documents do not hold (document types, declarations of
// entities and elements, ...) are written by libxml2 itself.
void Writer::WriteThroughLibxml2(xmlNodePtr node) {
  auto write = [](void* context, const char* data, int size) {
    auto* writer = static_cast<Writer*>(context);
    try {
      writer->Put(data, static_cast<std::size_t>(size));
    } catch (...) {
      // Returning -1 tells libxml2 that the write failed.
      writer->failed_ = true;  // no exception crosses libxml2
      return -1;
    }
    return size;
  };
  // No declaration, XML output; the bytes land in this writer's buffer through write.
  xmlSaveCtxtPtr ctxt = xmlSaveToIO(write, nullptr, this, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (!ctxt) throw std::bad_alloc();
  xmlSaveTree(ctxt, node);
  xmlSaveClose(ctxt);
}

}  // namespace

WriteResult WriteDocumentContent(xmlDocPtr doc, Layout layout, ByteSink& sink) {
  Writer writer(sink, layout);
  return writer.Run(doc);
}

}  // namespace tessel::xml
