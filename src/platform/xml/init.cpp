/*
 * Sets up libxml2 and libxslt once per process. The parser's resource loader refuses everything
 * except the local files of a schema being compiled. Transforms may load only local files and may
 * not write files, create directories or use the network, and the msxsl node-set function is
 * registered for them. SchemaReading and ErrorCapture are thread-local scopes that stack:
 * constructing one makes it the current one for its thread, and destroying it restores the
 * previous one, so they must end in reverse order. ErrorCapture also routes libxml2's error
 * handlers to itself and keeps only the first message.
 */
#include "platform/xml/init.h"

#include <fcntl.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/sys/files.h"
#include "platform/xml/parse.h"
#include "platform/xml/text.h"

namespace tessel::xml {

namespace {

// This is the namespace under which node-set is registered, so sheets that call msxsl:node-set
// work.
constexpr char kMsxslNamespace[] = "urn:schemas-microsoft-com:xslt";

// These hold the innermost active scope of each thread, or null when there is none.
thread_local SchemaReading* tSchemaReading = nullptr;
thread_local ErrorCapture* tCapture = nullptr;
xsltSecurityPrefsPtr gSecurity = nullptr;

// A first pass into a 512-byte buffer uses a copy of args, so args is still good for a second
// pass. A 600-character message gets a 601-byte string, which is cut back to 600.
std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return small;
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void CaptureStructured(void* context, xmlErrorPtr error) {
  if (auto* capture = static_cast<ErrorCapture*>(context); capture && error && error->message)
    capture->Add(error->message);
}

// libxslt's generic error function is process-wide: it goes to the capture of the calling
// thread, and to standard error as before when there is none.
void XsltGenericError(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (tCapture)
    tCapture->Add(Format(format, args));
  else
    std::vfprintf(stderr, format, args);
  va_end(args);
}

// External entities, DTDs and any other resource the parser asks for are refused; only the
// documents of a schema being compiled are read (local files, DOCTYPE refused).
xmlParserInputPtr RefusingLoader(const char* url, const char*, xmlParserCtxtPtr ctxt) {
  // Only the top-level document of a parse (inputNr 0) is read, and only while a SchemaReading is
  // active; nested inputs such as entities are still refused.
  if (tSchemaReading && ctxt && ctxt->inputNr == 0 && url) {
    if (auto path = LocalPathOfUri(url)) {
      // Replacing the internal-subset handler makes a DOCTYPE in these documents fail.
      ctxt->sax->internalSubset = RefuseDoctype;
      // The path is recorded in the active SchemaReading.
      tSchemaReading->Add(*path);
      return xmlNewInputFromFile(ctxt, path->c_str());
    }
  }
  return nullptr;
}

// Documents and style sheets that a transform loads (document(), xsl:import, xsl:include):
// local files only, parsed as every other document.
xmlDocPtr LoadForTransform(const xmlChar* uri, xmlDictPtr dict, int, void*, xsltLoadType) {
  if (!uri) return nullptr;
  auto path = LocalPathOfUri(Sv(uri));
  if (!path) return nullptr;
  sys::FileDescriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return nullptr;
  return ParseFileDescriptor(fd.Get(), Cc(uri), true, dict).doc;
}

void Initialise() {
  xmlInitParser();
  xmlSetExternalEntityLoader(RefusingLoader);
  xsltInit();
  xsltSetGenericErrorFunc(nullptr, XsltGenericError);
  gSecurity = xsltNewSecurityPrefs();
  // These four options are forbidden; reading local files stays allowed for transforms.
  for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_WRITE_NETWORK,
                                    XSLT_SECPREF_READ_NETWORK})
    xsltSetSecurityPrefs(gSecurity, option, xsltSecurityForbid);
  // The preferences become the default, so they apply to every transform, not only to those given
  // TransformSecurity.
  xsltSetDefaultSecurityPrefs(gSecurity);
  xsltSetLoaderFunc(LoadForTransform);
  xsltRegisterExtModuleFunction(BAD_CAST "node-set", BAD_CAST kMsxslNamespace, xsltFunctionNodeSet);
}

}  // namespace

void CaptureGenericError(void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  // The message is formatted even when there is no capture, and is then dropped.
  if (auto* capture = static_cast<ErrorCapture*>(context)) capture->Add(std::move(message));
}

void EnsureInitialised() {
  static std::once_flag once;
  // call_once lets concurrent first callers initialise exactly once.
  std::call_once(once, Initialise);
}

xsltSecurityPrefsPtr TransformSecurity() {
  EnsureInitialised();
  return gSecurity;
}

SchemaReading::SchemaReading() : previous_(tSchemaReading) { tSchemaReading = this; }
SchemaReading::~SchemaReading() { tSchemaReading = previous_; }

// Both libxml2 handlers and their contexts are saved, so the destructor restores them exactly and
// captures can nest.
ErrorCapture::ErrorCapture()
    : previous_(tCapture),
      previousContext_(xmlGenericErrorContext),
      previousHandler_(reinterpret_cast<void*>(xmlGenericError)),
      previousStructuredContext_(xmlStructuredErrorContext),
      previousStructuredHandler_(reinterpret_cast<void*>(xmlStructuredError)) {
  tCapture = this;
  xmlSetGenericErrorFunc(this, CaptureGenericError);
  xmlSetStructuredErrorFunc(this, CaptureStructured);
}

ErrorCapture::~ErrorCapture() {
  xmlSetStructuredErrorFunc(previousStructuredContext_,
                            reinterpret_cast<xmlStructuredErrorFunc>(previousStructuredHandler_));
  xmlSetGenericErrorFunc(previousContext_, reinterpret_cast<xmlGenericErrorFunc>(previousHandler_));
  tCapture = previous_;
}

void ErrorCapture::Add(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  // Only the first message is kept; later ones are dropped.
  if (first_.empty()) first_ = std::move(message);
}

ErrorCapture* CurrentErrorCapture() { return tCapture; }

std::optional<std::string> LocalPathOfUri(std::string_view uri) {
  std::string_view rest = uri;
  bool fileUri = false;
  if (rest.size() >= 5 && xmlStrncasecmp(BAD_CAST rest.data(), BAD_CAST "file:", 5) == 0) {
    rest.remove_prefix(5);
    fileUri = true;
    if (rest.substr(0, 2) == "//") {  // file://host/path: only the local host
      rest.remove_prefix(2);
      auto slash = rest.find('/');
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost") return std::nullopt;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
  } else {
    // Any other scheme ("http:", "ftp:", ...) is refused.
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    // A colon counts only before any slash, so "a/b:c.xml" is a relative path.
    if (colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash)) {
      bool scheme = true;
      for (std::size_t i = 0; i < colon; ++i) {
        char c = rest[i];
        scheme = scheme && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
      }
      // A scheme starts with a letter and uses letters, digits, '+', '-' and '.'. "http:" is
      // refused; so is a one-letter prefix such as "c:".
      if (scheme && std::isalpha(static_cast<unsigned char>(rest[0]))) return std::nullopt;
    }
  }
  if (rest.empty()) return std::nullopt;
  std::string path(rest);
  // URIs escape characters (%20); a name that exists as written is taken as it is.
  struct stat st;
  // File URIs with '%' are always unescaped. Other names are unescaped only when they do not exist
  // as written, and the decoded name is used only if it exists; for example, "a%20b.xml" becomes
  // "a b.xml".
  if ((fileUri || ::stat(path.c_str(), &st) != 0) && path.find('%') != std::string::npos) {
    if (char* unescaped = xmlURIUnescapeString(path.c_str(), 0, nullptr)) {
      std::string decoded = unescaped;
      xmlFree(unescaped);
      if (fileUri || ::stat(decoded.c_str(), &st) == 0) path = decoded;
    }
  }
  return path;
}

}  // namespace tessel::xml
