#include "platform/xml/parse.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/xml/init.h"
#include "platform/xml/text.h"
#include "tessel/xmldom.h"

namespace tessel::xml {

namespace {

// Short texts (attribute values mostly) are kept inside their text node: no allocation of their own.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;
constexpr char kDtdProhibited[] = "DTD is prohibited.";
constexpr char kTooDeep[] = "Elements are nested deeper than 512 levels.";
constexpr char kTooManyAttributes[] = "An element has more than 256 attributes and namespace declarations.";
constexpr char kXsltNamespace[] = "http://www.w3.org/1999/XSL/Transform";
constexpr std::size_t kSourceLineLimit = 4096;  // bytes of the source line kept around the error

// Flags of the open elements while white space is dropped.
enum : unsigned char { kSpacePreserve = 1, kKeepBlanks = 2 };

struct ParseState {
  std::optional<ParseFailure> failure;
  FurtherErrors further;
  bool doctype = false;
  bool dropBlanks = false;
  std::size_t depth = 0;  // of the open elements
  ParseTally names;
  std::vector<unsigned char> open;  // per open element
  std::string pending;              // white space held back
  // libxml2's own handlers, called after ours.
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
  charactersSAXFunc characters = nullptr;
  commentSAXFunc comment = nullptr;
  processingInstructionSAXFunc instruction = nullptr;
  cdataBlockSAXFunc cdata = nullptr;
  referenceSAXFunc reference = nullptr;
};

ParseState& StateOf(void* ctx) { return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// The line of the input around the current position.
std::string SourceLine(xmlParserCtxtPtr ctxt) {
  xmlParserInputPtr in = ctxt->input;
  if (!in || !in->base || !in->cur || in->cur < in->base) return {};
  const xmlChar* cur = in->cur > in->end ? in->end : in->cur;
  const xmlChar* begin = cur;
  while (begin > in->base && begin[-1] != '\n' && static_cast<std::size_t>(cur - begin) < kSourceLineLimit) --begin;
  const xmlChar* end = cur;
  while (end < in->end && *end != '\n' && *end != '\r' && static_cast<std::size_t>(end - begin) < 2 * kSourceLineLimit)
    ++end;
  // Keep whole UTF-8 characters at a cut.
  while (begin < cur && (*begin & 0xC0) == 0x80) ++begin;
  while (end > cur && end < in->end && (*end & 0xC0) == 0x80) --end;
  return std::string(Cc(begin), static_cast<std::size_t>(end - begin));
}

ParseFailure FailureHere(xmlParserCtxtPtr ctxt, HRESULT code, std::string reason, long line, long column) {
  ParseFailure f;
  f.code = code;
  f.reason = std::move(reason);
  while (!f.reason.empty() && (f.reason.back() == '\n' || f.reason.back() == '\r')) f.reason.pop_back();
  f.line = line;
  f.column = column;
  f.filepos = xmlByteConsumed(ctxt);
  f.srcText = SourceLine(ctxt);
  return f;
}

void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState& st = StateOf(ctx);
  st.doctype = true;
  if (!st.failure) {
    long line = ctxt->input ? ctxt->input->line : 0;
    long column = ctxt->input ? ctxt->input->col : 0;
    st.failure = FailureHere(ctxt, XML_E_DTD_PROHIBITED, kDtdProhibited, line, column);
  }
  xmlStopParser(ctxt);
}

void OnError(void* ctx, xmlErrorPtr e) {
  if (!e || e->level < XML_ERR_ERROR) return;
  ParseState& st = StateOf(ctx);
  // The parser goes on past a well-formedness error (making nothing more) and reports the
  // ones after it.
  if (st.failure && st.further.kept.size() + 1 >= static_cast<std::size_t>(TESSEL_MAX_KEPT_ERRORS)) {
    ++st.further.found;
    return;
  }
  ParseFailure failure = FailureHere(static_cast<xmlParserCtxtPtr>(ctx), ParserCode(e->code),
                                     e->message ? e->message : "", e->line, e->int2);
  if (st.failure)
    st.further.Add(std::move(failure));
  else
    st.failure = std::move(failure);
}

bool IsBlank(const xmlChar* s, int len) {
  for (int i = 0; i < len; ++i)
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') return false;
  return true;
}

// White space is dropped as it is read, so that no node is made for it: a run of character
// data that begins with white space is held back until it is known whether more characters
// follow in the same text node (they take it along) or markup does (it is dropped).
void KeepPending(ParseState& st, void* ctx) {
  if (st.pending.empty()) return;
  st.characters(ctx, Xc(st.pending), static_cast<int>(st.pending.size()));
  st.pending.clear();
}

void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState& st = StateOf(ctx);
  const bool keep = !st.open.empty() && (st.open.back() & kKeepBlanks);
  const bool startsText = !ctxt->node || !ctxt->node->last || ctxt->node->last->type != XML_TEXT_NODE;
  if (!keep && (startsText || !st.pending.empty()) && IsBlank(ch, len)) {
    st.pending.append(Cc(ch), static_cast<std::size_t>(len));
    return;
  }
  KeepPending(st, ctx);
  st.characters(ctx, ch, len);
}

void DropPending(void* ctx) { StateOf(ctx).pending.clear(); }

// The parser's own depth limit is lifted (XML_PARSE_HUGE, for long texts): ours stops a
// document before its nesting can exhaust the stack of any walk or copy.
bool RefuseDeeper(void* ctx, ParseState& st) {
  if (++st.depth <= static_cast<std::size_t>(XML_MAX_ELEMENT_DEPTH)) return false;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!st.failure)
    st.failure = FailureHere(ctxt, XML_E_TOO_DEEP, kTooDeep, ctxt->input ? ctxt->input->line : 0,
                             ctxt->input ? ctxt->input->col : 0);
  xmlStopParser(ctxt);
  return true;
}

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
                    const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  ParseState& st = StateOf(ctx);
  if (RefuseDeeper(ctx, st)) return;
  st.names.Element(localname);
  if (!st.dropBlanks) {
    st.start(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
    return;
  }
  st.pending.clear();
  unsigned char flags = st.open.empty() ? 0 : (st.open.back() & kSpacePreserve);
  for (int i = 0; i < nbAttributes; ++i) {
    const xmlChar** a = attributes + 5 * i;  // localname, prefix, URI, value, end of value
    if (a[1] && xmlStrEqual(a[1], BAD_CAST "xml") && xmlStrEqual(a[0], BAD_CAST "space")) {
      std::string_view value(Cc(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      if (value == "preserve") flags |= kSpacePreserve;
      if (value == "default") flags &= static_cast<unsigned char>(~kSpacePreserve);
    }
  }
  // White space in xsl:text is the style sheet's output; it stays whatever the setting.
  bool xslText = uri && xmlStrEqual(uri, BAD_CAST kXsltNamespace) && xmlStrEqual(localname, BAD_CAST "text");
  if ((flags & kSpacePreserve) || xslText) flags |= kKeepBlanks;
  st.open.push_back(flags);
  st.start(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

void OnEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  ParseState& st = StateOf(ctx);
  --st.depth;
  st.pending.clear();
  if (!st.open.empty()) st.open.pop_back();
  st.end(ctx, localname, prefix, uri);
}

// Markup that ends a run of character data: white space held back was a node of its own.
void OnComment(void* ctx, const xmlChar* value) {
  DropPending(ctx);
  StateOf(ctx).comment(ctx, value);
}
void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  DropPending(ctx);
  StateOf(ctx).instruction(ctx, target, data);
}
void OnCData(void* ctx, const xmlChar* value, int len) {
  DropPending(ctx);
  StateOf(ctx).cdata(ctx, value, len);
}
void OnReference(void* ctx, const xmlChar* name) {
  KeepPending(StateOf(ctx), ctx);  // part of the same text
  StateOf(ctx).reference(ctx, name);
}

struct ContextFree {
  void operator()(xmlParserCtxtPtr c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    c->myDoc = nullptr;
    xmlFreeParserCtxt(c);
  }
};
using Context = std::unique_ptr<xmlParserCtxt, ContextFree>;

Context NewContext(ParseState& st, bool keepWhiteSpace, xmlDictPtr dict) {
  EnsureInitialised();
  Context ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  if (dict) {  // share the caller's dictionary (libxslt's, for documents it loads)
    xmlDictFree(ctxt->dict);
    ctxt->dict = dict;
    xmlDictReference(dict);
  }
  ctxt->_private = &st;
  ctxt->sax->internalSubset = OnDoctype;
  ctxt->sax->serror = OnError;
  // Every element is counted under its name as it is made.
  st.start = std::exchange(ctxt->sax->startElementNs, OnStartElement);
  st.end = std::exchange(ctxt->sax->endElementNs, OnEndElement);
  st.dropBlanks = !keepWhiteSpace;
  if (st.dropBlanks) {
    xmlSAXHandlerPtr sax = ctxt->sax;
    st.characters = std::exchange(sax->characters, OnCharacters);
    sax->ignorableWhitespace = OnCharacters;  // all character data comes through one door
    st.comment = std::exchange(sax->comment, OnComment);
    st.instruction = std::exchange(sax->processingInstruction, OnProcessingInstruction);
    st.cdata = std::exchange(sax->cdataBlock, OnCData);
    st.reference = std::exchange(sax->reference, OnReference);
  }
  return ctxt;
}

// The declaration of the source; the encoding it names only when the bytes were in it.
std::optional<std::string> Declaration(xmlDocPtr doc, bool withEncoding) {
  if (doc->standalone == -1) return std::nullopt;  // no XML declaration in the source
  std::string d = "version=\"" + std::string(doc->version ? Cc(doc->version) : "1.0") + "\"";
  if (withEncoding && doc->encoding) d += " encoding=\"" + std::string(Cc(doc->encoding)) + "\"";
  if (doc->standalone == 1) d += " standalone=\"yes\"";
  if (doc->standalone == 0) d += " standalone=\"no\"";
  return d;
}

ParseOutcome Finish(xmlParserCtxtPtr ctxt, ParseState& st, xmlDocPtr doc, bool fromBytes) {
  ParseOutcome out;
  bool ok = doc && !st.doctype && !st.failure && ctxt->wellFormed;
  if (!ok) {
    if (doc) xmlFreeDoc(doc);
    out.failure = st.failure;
    out.further = std::move(st.further);
    if (!out.failure) {  // libxml2 gave up without saying why
      ParseFailure f;
      f.code = ParserCode(XML_ERR_INTERNAL_ERROR);
      f.reason = "The document could not be parsed.";
      out.failure = f;
    }
    return out;
  }
  out.declaration = Declaration(doc, fromBytes);
  out.names = st.names.Finish(doc);
  out.doc = doc;
  return out;
}

// Counts the attributes and namespace declarations of each start tag in the bytes before the
// parser reads them: libxml2 looks for duplicates among an element's attributes in time
// that grows with the square of their number, before any handler of ours is called.
// Comments, CDATA sections, processing instructions and quoted values are stepped over; at
// a DOCTYPE it stops counting, since the parse refuses the document there.
class AttributeScanner {
 public:
  // False when a start tag in the bytes has more than the limit.
  bool Scan(const char* p, std::size_t n);
  long Line() const { return line_; }  // of that tag

 private:
  enum class State : unsigned char { Text, Open, Bang, BangDash, Comment, CData, Pi, EndTag, Tag, Quote, Off };
  static bool StartsName(unsigned char c) { return c >= 0x80 || c == '_' || c == ':' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
  // Steps over bytes up to `stop` (true when it was found; p is then past it).
  static bool Skip(const char*& p, const char* end, char stop) {
    const void* at = std::memchr(p, stop, static_cast<std::size_t>(end - p));
    p = at ? static_cast<const char*>(at) + 1 : end;
    return at != nullptr;
  }

  State state_ = State::Text;
  char quote_ = 0;
  int run_ = 0;    // closing characters seen in a row ("--", "]]", "?")
  long count_ = 0;  // of the open start tag
  long lines_ = 1;  // the line that the next bytes begin on
  long line_ = 0;
};

bool AttributeScanner::Scan(const char* p, std::size_t n) {
  const char* const begin = p;
  const char* const end = p + n;
  while (p < end) {
    switch (state_) {
      case State::Text:
        if (Skip(p, end, '<')) state_ = State::Open;
        break;
      case State::Open: {
        const char c = *p++;
        run_ = 0;
        count_ = 0;
        state_ = c == '!'                                  ? State::Bang
                 : c == '?'                                ? State::Pi
                 : c == '/'                                ? State::EndTag
                 : StartsName(static_cast<unsigned char>(c)) ? State::Tag
                                                           : State::Text;
        break;
      }
      case State::Bang: {
        const char c = *p++;
        state_ = c == '-' ? State::BangDash : c == '[' ? State::CData : State::Off;
        break;
      }
      case State::BangDash:
        state_ = *p++ == '-' ? State::Comment : State::Text;
        break;
      case State::Comment:
      case State::CData: {
        const char c = *p++;
        if (c == (state_ == State::Comment ? '-' : ']')) {
          ++run_;
          break;
        }
        if (c == '>' && run_ >= 2) state_ = State::Text;
        run_ = 0;
        break;
      }
      case State::Pi: {
        const char c = *p++;
        if (c == '>' && run_) state_ = State::Text;
        run_ = c == '?';
        break;
      }
      case State::EndTag:
        if (Skip(p, end, '>')) state_ = State::Text;
        break;
      case State::Tag: {
        const char c = *p++;
        if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::Quote;
        } else if (c == '>') {
          state_ = State::Text;
        } else if (c == '=' && ++count_ > XML_MAX_ATTRIBUTES) {
          line_ = lines_ + static_cast<long>(std::count(begin, p, '\n'));
          return false;
        }
        break;
      }
      case State::Quote:
        if (Skip(p, end, quote_)) state_ = State::Tag;
        break;
      case State::Off:
        return true;
    }
  }
  lines_ += static_cast<long>(std::count(begin, end, '\n'));
  return true;
}

ParseFailure TooManyAttributes(const AttributeScanner& scanner) {
  ParseFailure f;
  f.code = XML_E_TOO_MANY_ATTRIBUTES;
  f.reason = kTooManyAttributes;
  f.line = scanner.Line();
  return f;
}

// Reads a file descriptor through a large buffer (libxml2 asks for a few kilobytes at a time),
// left uninitialised: a small file touches only the pages it fills.
struct FdReader {
  static constexpr std::size_t kBufferSize = 1 << 18;
  int fd;
  std::unique_ptr<char[]> buffer{new char[kBufferSize]};
  std::size_t pos = 0, len = 0;
  int error = 0;
  AttributeScanner scanner;
  bool tooManyAttributes = false;

  static int Read(void* context, char* out, int want) {
    auto* r = static_cast<FdReader*>(context);
    if (r->pos == r->len) {
      ssize_t n;
      do n = ::read(r->fd, r->buffer.get(), kBufferSize);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        r->error = errno;
        return -1;
      }
      r->pos = 0;
      r->len = static_cast<std::size_t>(n);
      if (n == 0) return 0;
      if (!r->scanner.Scan(r->buffer.get(), r->len)) {
        r->tooManyAttributes = true;
        return -1;
      }
    }
    std::size_t k = std::min(r->len - r->pos, static_cast<std::size_t>(want));
    std::memcpy(out, r->buffer.get() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
  }
  static int Close(void*) { return 0; }
};

}  // namespace

void FurtherErrors::Add(ParseFailure failure) {
  ++found;
  if (kept.size() + 1 < static_cast<std::size_t>(TESSEL_MAX_KEPT_ERRORS)) kept.push_back(std::move(failure));
}

void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

ParseOutcome ParseFileDescriptor(int fd, const std::string& url, bool keepWhiteSpace, xmlDictPtr dict) {
  ParseState st;
  Context ctxt = NewContext(st, keepWhiteSpace, dict);
  FdReader reader{fd};
  xmlDocPtr doc = xmlCtxtReadIO(ctxt.get(), FdReader::Read, FdReader::Close, &reader, url.c_str(), nullptr, kOptions);
  if (reader.tooManyAttributes) {
    if (doc) xmlFreeDoc(doc);
    ParseOutcome out;
    out.failure = TooManyAttributes(reader.scanner);
    return out;
  }
  ParseOutcome out = Finish(ctxt.get(), st, doc, true);
  out.readError = reader.error;
  return out;
}

ParseOutcome ParseText(std::string_view utf8, bool keepWhiteSpace) {
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
    ParseOutcome out;
    out.failure = ParseFailure{ParserCode(XML_ERR_NO_MEMORY), "The text is too large to parse.", 0, 0, 0, {}};
    return out;
  }
  if (AttributeScanner scanner; !scanner.Scan(utf8.data(), utf8.size())) {
    ParseOutcome out;
    out.failure = TooManyAttributes(scanner);
    return out;
  }
  ParseState st;
  Context ctxt = NewContext(st, keepWhiteSpace, nullptr);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                    kOptions | XML_PARSE_IGNORE_ENC);
  return Finish(ctxt.get(), st, doc, false);
}

ParseOutcome ParsePieces(const TextPieces& read, bool keepWhiteSpace) {
  ParseState st;
  Context ctxt = NewContext(st, keepWhiteSpace, nullptr);
  auto pieces = [](void* context, char* out, int want) { return (*static_cast<const TextPieces*>(context))(out, want); };
  xmlDocPtr doc = xmlCtxtReadIO(ctxt.get(), pieces, FdReader::Close, const_cast<TextPieces*>(&read), nullptr, "UTF-8",
                                kOptions | XML_PARSE_IGNORE_ENC);
  return Finish(ctxt.get(), st, doc, false);
}

}  // namespace tessel::xml
