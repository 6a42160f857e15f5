// Writes a document as markup in UTF-8, byte for byte as libxml2's serialiser writes it
// (XML_SAVE_AS_XML, no declaration), or indented as the export indents it: the result of
// the shipped "SrcXMLIndent.xsl" written out, without copying or changing the tree.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

namespace tessel::xml {

// Where written bytes go, piece by piece; false stops the writing.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const char* data, std::size_t size) = 0;
};

enum class Layout {
  AsIs,
  // A line break and two spaces per level between the children of the elements the
  // indentation reaches that hold only elements (with comments and processing
  // instructions); texts, mixed content and xml:space="preserve" stay as they are, and a
  // CDATA section is written as the text it holds, as the sheet's copy makes it.
  Indented,
};

enum class WriteResult {
  Written,
  // Indented only: the document holds what the style sheet processor alone indents exactly
  // (namespace declarations below the document element, namespaces the document element
  // does not declare, node kinds other than elements, texts, CDATA sections, comments and
  // processing instructions, no document element). What was written so far is unusable.
  Declined,
  SinkFailed,
};

// The document's nodes, each followed by a line end; walks without recursion, so any depth
// is written.
WriteResult WriteDocumentContent(xmlDocPtr doc, Layout layout, ByteSink& sink);

}  // namespace tessel::xml
