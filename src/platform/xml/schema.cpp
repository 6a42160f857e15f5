#include "platform/xml/schema.h"

#include <libxml/xmlschemas.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/utf.h"
#include "platform/sys/syserror.h"
#include "platform/xml/init.h"
#include "platform/xml/text.h"

namespace tessel::xml {

namespace {

constexpr std::size_t kCacheSize = 16;

struct Problem {
  int code = 0;
  std::string message;
  long line = 0;
  long column = 0;
};

Problem ProblemOf(xmlErrorPtr e) {
  Problem p;
  p.code = e->code;
  p.message = e->message ? e->message : "";
  while (!p.message.empty() && p.message.back() == '\n') p.message.pop_back();
  p.line = e->line;
  if (e->node) p.line = xmlGetLineNo(static_cast<xmlNodePtr>(e->node));  // past 65535 too
  p.column = e->int2;
  return p;
}

void KeepFirst(void* context, xmlErrorPtr e) {
  auto* first = static_cast<Problem*>(context);
  if (!e || e->level < XML_ERR_ERROR || !first->message.empty()) return;
  *first = ProblemOf(e);
}

ParseFailure FailureOf(const Problem& p, int fallbackCode) {
  ParseFailure failure;
  failure.code = ValidatorCode(p.code ? p.code : fallbackCode);
  failure.reason = p.message;
  failure.line = p.line;
  failure.column = p.column;
  return failure;
}

// The problems of a validation: the first, and those after it when every one is asked for.
struct Problems {
  bool all = false;
  std::optional<Problem> first;
  FurtherErrors further;
};

void KeepProblem(void* context, xmlErrorPtr e) {
  auto* problems = static_cast<Problems*>(context);
  if (!e || e->level < XML_ERR_ERROR) return;
  if (!problems->first)
    problems->first = ProblemOf(e);
  else if (problems->all)
    problems->further.Add(FailureOf(ProblemOf(e), XML_SCHEMAV_INTERNAL));
}

struct SchemaFree {
  void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};

struct Compiled {
  std::shared_ptr<xmlSchema> schema;
  HRESULT code = S_OK;
  std::string reason;
};

// A file a compiled schema was read from, as it was then.
struct FileStamp {
  std::string path;
  struct timespec mtime;
  off_t size;
  bool operator==(const FileStamp& o) const {
    return path == o.path && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The file as it is now; nothing (errno set) when it cannot be read. Only a regular file is
// read: a FIFO would hold the validation for ever.
std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  return FileStamp{path, st.st_mtim, st.st_size};
}

struct CacheEntry {
  std::vector<FileStamp> files;  // the schema's own file first, then those it includes
  std::shared_ptr<xmlSchema> schema;
  std::uint64_t used;
};

bool IsCurrent(const CacheEntry& entry) {
  for (const FileStamp& f : entry.files)
    if (StampOf(f.path) != f) return false;
  return true;
}

// Compiled schemas are read-only once made, and shared by validations on any thread. One
// is compiled again when any file it was read from has changed.
Compiled CompileSchema(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, CacheEntry> cache;
  static std::uint64_t clock = 0;

  auto stamp = StampOf(path);
  if (!stamp) {
    int e = errno;
    return {nullptr, sys::SystemErrorCode(sys::FromErrno(e)),
            "The schema " + path + " cannot be read: " + (e == EINVAL ? "not a regular file" : std::strerror(e))};
  }
  std::lock_guard<std::mutex> guard(mutex);
  if (auto it = cache.find(path); it != cache.end()) {
    if (IsCurrent(it->second)) {
      it->second.used = ++clock;
      return {it->second.schema, S_OK, {}};
    }
    cache.erase(it);
  }
  Problem first;
  xmlSchemaPtr schema = nullptr;
  CacheEntry entry;
  entry.files.push_back(*stamp);
  {
    SchemaReading reading;  // lets the schema's own includes and imports be read
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
    if (!parser) throw std::bad_alloc();
    xmlSchemaSetParserStructuredErrors(parser, KeepFirst, &first);
    schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    for (const std::string& file : reading.Files())
      if (auto s = StampOf(file)) entry.files.push_back(*s);
  }
  if (!schema)
    return {nullptr, ParserCode(first.code ? first.code : XML_SCHEMAP_FAILED_PARSE),
            "The schema " + path + " is not valid: " + first.message};
  entry.schema = std::shared_ptr<xmlSchema>(schema, SchemaFree());
  entry.used = ++clock;
  if (cache.size() >= kCacheSize) {
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    cache.erase(oldest);
  }
  auto shared = entry.schema;
  cache[path] = std::move(entry);
  return {shared, S_OK, {}};
}

}  // namespace

HRESULT ValidateDocument(xmlDocPtr doc, const std::u16string& schemaDirectory, const std::u16string& url,
                         bool allErrors, ComPtr<ParseError>& error) {
  auto fail = [&](HRESULT code, std::string reason, HRESULT result) {
    error = ParseError::Make(code, std::move(reason), url);
    return result;
  };
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root) return fail(XML_E_NOT_LOADED, "The document is not loaded.", XML_E_NOT_LOADED);
  if (schemaDirectory.empty()) return fail(XML_E_NO_SCHEMA, "No schema was chosen for the document.", XML_E_NO_SCHEMA);
  // The document element's name is an XML name: it holds no path separator.
  const std::string path = ToUtf8(schemaDirectory) + Cc(root->name) + ".xsd";

  ErrorCapture quiet;
  Compiled compiled = CompileSchema(path);
  // Without its schema a document is not valid: the validation fails and says where it looked.
  if (!compiled.schema) return fail(compiled.code, compiled.reason, compiled.code);
  Problems problems;
  problems.all = allErrors;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(compiled.schema.get());
  if (!validator) throw std::bad_alloc();
  xmlSchemaSetValidStructuredErrors(validator, KeepProblem, &problems);
  int rc = xmlSchemaValidateDoc(validator, doc);
  xmlSchemaFreeValidCtxt(validator);
  if (rc == 0) {
    error = ParseError::Make();
    return S_OK;
  }
  if (rc < 0) return fail(E_FAIL, "The validation could not be run.", E_FAIL);
  error = ParseError::Make(FailureOf(problems.first.value_or(Problem{}), rc), url, std::move(problems.further));
  return S_FALSE;
}

}  // namespace tessel::xml
