#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "cli.h"

namespace tessel::cli {

namespace {

GlobalOptions gOptions;

constexpr std::uintmax_t kProgressThreshold = 16u << 20;

void RemoveToolTemp();

std::string& ToolTemp() {
  static std::string dir;
  return dir;
}

void RemoveToolTemp() {
  std::error_code ec;
  if (!ToolTemp().empty()) std::filesystem::remove_all(ToolTemp(), ec);
}

}  // namespace

const GlobalOptions& Options() { return gOptions; }

namespace {
std::atomic<int> gSkippedTextLines{0};
}  // namespace

void CountTrace(const FaultlineEntry& entry) {
  // The component's trace for a line of a variable list that it leaves out.
  if (entry.kind == FaultlineEntry::Kind::Trace && entry.text.starts_with(" error when converting:"))
    ++gSkippedTextLines;
}

int TakeSkippedTextLines() { return gSkippedTextLines.exchange(0); }

void WarnAboutSkippedLines(std::string_view command, std::string_view file) {
  const int skipped = TakeSkippedTextLines();
  if (skipped == 0 || Options().verbosity < 0) return;
  std::fprintf(stderr, "tessel: %.*s: warning: %d line(s) of %.*s could not be converted and were left out (-v shows them)\n",
               static_cast<int>(command.size()), command.data(), skipped, static_cast<int>(file.size()), file.data());
}
void SetOptions(const GlobalOptions& options) { gOptions = options; }

HRESULT Require(HRESULT hr, std::string_view detail) {
  if (FAILED(hr)) throw CommandError{hr, std::string(detail)};
  return hr;
}

std::string ToolTempDirectory() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string base = std::filesystem::temp_directory_path().string() + "/tessel-cli-XXXXXX";
    if (!::mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary directory");
    ToolTemp() = base;
    std::atexit(RemoveToolTemp);
  });
  return ToolTemp();
}

std::string UpperExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

std::string ReadAll(std::istream& in) {
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

InputFile::InputFile(const std::string& path, std::string_view extensionForStdin) {
  temporary_ = true;
  if (path == "-") {
    path_ = ToolTempDirectory() + "/stdin." + std::string(extensionForStdin);
    display_ = "standard input";
    std::ofstream out(path_, std::ios::binary);
    out << std::cin.rdbuf();
    return;
  }
  display_ = path;
  if (std::filesystem::is_directory(path))
    throw CommandError{static_cast<HRESULT>(0xA8730091), path + ": a directory, not a file"};
  if (!std::filesystem::exists(path)) throw CommandError{static_cast<HRESULT>(0xA8730091), path + ": no such file"};
  if (!std::filesystem::is_regular_file(path))
    throw CommandError{static_cast<HRESULT>(0xA8730091), path + ": not a regular file"};
  // The workbench's file dialog gives extensions in upper case, and the component's
  // extension rules (which files are upgraded) are written for them: the file is imported
  // through a private link (or copy) named that way. The user's file is only read.
  std::filesystem::path p(path);
  path_ = ToolTempDirectory() + "/" + p.stem().string() + (p.has_extension() ? "." + UpperExtension(path) : "");
  std::error_code ec;
  std::filesystem::create_hard_link(path, path_, ec);
  if (ec) std::filesystem::copy_file(path, path_, ec);
  if (ec) throw CommandError{static_cast<HRESULT>(0xA8A92731), path + ": " + ec.message()};
}

InputFile::~InputFile() {
  if (temporary_) std::remove(path_.c_str());
}

void WriteOutput(const std::string& path, std::string_view bytes) {
  if (path.empty() || path == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return;
  }
  std::filesystem::path target(path);
  std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string tmp = dir + "/." + target.filename().string() + ".tessel-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw CommandError{static_cast<HRESULT>(0xA8730091), path + ": " + std::strerror(errno)};
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0644);
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    std::remove(tmp.c_str());
    throw CommandError{static_cast<HRESULT>(0xA8A92731), path + ": " + std::strerror(e)};
  }
}

void Progress(std::string_view what, const std::string& path) {
  if (gOptions.verbosity < 0 || !::isatty(2)) return;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size < kProgressThreshold) return;
  std::fprintf(stderr, "tessel: %.*s %s (%ju MB)...\n", static_cast<int>(what.size()), what.data(), path.c_str(),
               size >> 20);
}

std::optional<std::string> ParseErrorOf(const std::string& path, const std::string& name) {
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              doc.ReleaseAndGetVoidAddress())))
    return std::nullopt;
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc->load(Bstr(path.c_str()), &ok) != S_FALSE) return std::nullopt;
  ComPtr<IXMLDOMParseError> error;
  if (FAILED(doc->get_parseError(&error)) || !error) return std::nullopt;
  LONG line = 0, column = 0;
  Bstr reason;
  error->get_line(&line);
  error->get_linepos(&column);
  error->get_reason(&reason);
  std::string text = reason.Utf8();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text;
}

ComPtr<ISRCImportSource> ImportFile(const InputFile& input) {
  Progress("loading", input.Path());
  auto services = NewServices<ISRCImportSource>();
  Require(services->InitImportWithoutDlg(Bstr(input.Path().c_str())), input.DisplayName());
  HRESULT hr = services->Load();
  if (FAILED(hr)) {
    auto parse = ParseErrorOf(input.Path(), input.DisplayName());
    services->CloseImport(static_cast<ULONG>(hr), nullptr);
    throw CommandError{hr, parse ? *parse : input.DisplayName()};
  }
  return services;
}

std::string DocumentXml(ISRCImportSource* services, bool indent) {
  if (indent) {
    ComPtr<ISRCUtilitiesEx> ex;
    Require(services->QueryInterface(IID_ISRCUtilitiesEx, ex.ReleaseAndGetVoidAddress()));
    Require(ex->ApplyXSL(Bstr(u"SrcXMLIndent.xsl")), "indentation");
  }
  ComPtr<ISRCUtilities> utilities;
  Require(services->QueryInterface(IID_ISRCUtilities, utilities.ReleaseAndGetVoidAddress()));
  Bstr xml;
  Require(utilities->GetXML(&xml));
  std::string text = xml.Utf8();
  if (text.rfind("<?xml", 0) != 0) text.insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace tessel::cli
