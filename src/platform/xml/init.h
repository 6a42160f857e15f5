// The process-wide state of libxml2 and libxslt that the DOM layer sets once, lazily and
// thread-safely on first use: the parser's initialisation, an external entity loader that
// refuses everything, libxslt's security preferences (no file writes, no directories, no
// network), its document loader (our safe parse), and msxsl:node-set.
#pragma once

#include <libxslt/security.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::xml {

void EnsureInitialised();

// The security preferences every transform runs under.
xsltSecurityPrefsPtr TransformSecurity();

// While alive on a thread, the entity loader lets XML Schema compilation read the local
// schema documents it includes or imports (each parsed with its DOCTYPE refused), and
// notes which files they were.
class SchemaReading {
 public:
  SchemaReading();
  ~SchemaReading();
  SchemaReading(const SchemaReading&) = delete;
  SchemaReading& operator=(const SchemaReading&) = delete;
  const std::vector<std::string>& Files() const { return files_; }
  void Add(std::string path) { files_.push_back(std::move(path)); }

 private:
  std::vector<std::string> files_;
  SchemaReading* previous_;
};

// While alive on a thread, libxml2's and libxslt's error messages go here instead of to
// standard error; `first` keeps the first one.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  void Add(std::string message);
  const std::string& First() const { return first_; }

 private:
  std::string first_;
  ErrorCapture* previous_;
  void* previousContext_;
  void* previousHandler_;
  void* previousStructuredContext_;
  void* previousStructuredHandler_;
};
// The capture active on this thread, if any.
ErrorCapture* CurrentErrorCapture();
// An error function (libxml2's and libxslt's generic form) that adds to the capture given
// as its context.
void CaptureGenericError(void* context, const char* format, ...);

// The local file a URI names ("file:" URIs and plain paths); nullopt for any other scheme,
// so that nothing is ever fetched from the network.
std::optional<std::string> LocalPathOfUri(std::string_view uri);

}  // namespace tessel::xml
