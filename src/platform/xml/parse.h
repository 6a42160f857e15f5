// Parsing for the DOM layer. Every parse refuses a DOCTYPE (before anything of it is read,
// so neither entity expansion nor an external DTD can happen), resolves no external entity
// and never reaches the network. Large documents and long lines are fine; elements nested
// deeper than XML_MAX_ELEMENT_DEPTH and elements with more than XML_MAX_ATTRIBUTES
// attributes are refused (tessel/xmldom.h).
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/dom.h"
#include "platform/xml/names.h"
#include "tessel/com.h"

namespace tessel::xml {

// The first error of a parse, as the parse error object reports it.
struct ParseFailure {
  HRESULT code = 0;
  std::string reason;
  long line = 0;      // 1-based; 0 when unknown
  long column = 0;    // 1-based, in characters
  long filepos = 0;   // bytes consumed when the error was found
  std::string srcText;
};

// The errors after the first: the first TESSEL_MAX_KEPT_ERRORS - 1 kept, all counted.
struct FurtherErrors {
  std::vector<ParseFailure> kept;
  long found = 0;
  void Add(ParseFailure failure);
};

struct ParseOutcome {
  xmlDocPtr doc = nullptr;  // the caller's on success
  ElementNames names = ElementNames::Unknown();  // of doc
  // The data of the document's XML declaration ("version=\"1.0\" encoding=\"UTF-8\"").
  std::optional<std::string> declaration;
  std::optional<ParseFailure> failure;
  FurtherErrors further;
  int readError = 0;  // errno of a failed read of the file
};

// White space: with keepWhiteSpace false, text nodes of white space only are dropped,
// except inside xml:space="preserve" and inside xsl:text.
ParseOutcome ParseFileDescriptor(int fd, const std::string& url, bool keepWhiteSpace, xmlDictPtr dict = nullptr);
// A text already in UTF-8; its declared encoding is ignored.
ParseOutcome ParseText(std::string_view utf8, bool keepWhiteSpace);
// The same for a text read a piece at a time.
ParseOutcome ParsePieces(const TextPieces& read, bool keepWhiteSpace);

// The parser's codes as the DOM reports them.
constexpr HRESULT ParserCode(int code) {
  return static_cast<HRESULT>(0xC00CE000u | (static_cast<unsigned>(code) & 0xFFFu));
}
constexpr HRESULT ValidatorCode(int code) {
  return static_cast<HRESULT>(0xC00CF000u | (static_cast<unsigned>(code) & 0xFFFu));
}

// Stops a parse at its DOCTYPE (a SAX internalSubset handler for parser contexts that
// libxml2 makes itself, such as those of schema includes).
void RefuseDoctype(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId);

}  // namespace tessel::xml
