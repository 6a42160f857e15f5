/*
 * Holds the command-line tool's process-wide state and the helpers built on it. CountTrace turns
 * the component's trace entries into counters and a refusal reason, which the Take functions and
 * WarnAboutChangedInput read and reset with exchange, so each reading covers only the trace since
 * the last one. The load helpers run the component's loads, clear leftovers before each load and,
 * on failure, turn reparsed XML errors, decipher faults or package failures into CommandError
 * values. Other helpers walk DOM elements, write documents with a fixed declaration, scan files
 * for a protected-part marker and keep one COM object alive until ReleaseKept.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <utility>

#include <tessel/hostkit.h>

#include "cli.h"

namespace tessel::cli {

namespace {

// Written only by SetOptions and read only through Options().
GlobalOptions gOptions;


}  // namespace

const GlobalOptions& Options() { return gOptions; }

namespace {
// Raised by CountTrace and reset by their readers with exchange.
std::atomic<int> gSkippedTextLines{0};
std::atomic<int> gFilteredLoads{0};
std::atomic<bool> gDecipherFailed{false};
std::mutex gCipherFaultMutex;
std::string gCipherFault;  // why the component refused a cipher text, from its trace
}  // namespace

// Every entry goes to NotePackageTrace first; only Trace entries are then matched, by their
// leading text.
void CountTrace(const FaultlineEntry& entry) {
  NotePackageTrace(entry);
  // The component's trace for a line of a variable list that it leaves out.
  if (entry.kind != FaultlineEntry::Kind::Trace) return;
  if (entry.text.starts_with(" error when converting:")) ++gSkippedTextLines;
  // The load's second try, with the characters that XML does not allow read as spaces.
  if (entry.text.starts_with("XML Load of ") && entry.text.ends_with("(bad chars removed)")) ++gFilteredLoads;
  // The load's deciphering of protected parts failed.
  if (entry.text.starts_with("DecryptDOM")) gDecipherFailed = true;
  constexpr std::string_view kRefused = "Cipher text refused: ";
  if (entry.text.starts_with(kRefused)) {
    std::lock_guard<std::mutex> guard(gCipherFaultMutex);
    // The first refusal is kept until TakeDecipherFailure clears it, so a later refusal does not
    // replace the reason already recorded.
    if (gCipherFault.empty()) gCipherFault = entry.text.substr(kRefused.size());
  }
}

int TakeSkippedTextLines() { return gSkippedTextLines.exchange(0); }

std::optional<std::string> TakeDecipherFailure() {
  std::string fault;
  {
    std::lock_guard<std::mutex> guard(gCipherFaultMutex);
    // The refusal text is cleared even when no failure is flagged, so a reason left from one load
    // is never reported with a later one.
    fault = std::exchange(gCipherFault, {});
  }
  // The result is present only when a DecryptDOM trace was seen; it may then be empty when no
  // refusal text came.
  if (!gDecipherFailed.exchange(false)) return std::nullopt;
  return fault;
}

namespace {
std::mutex gShownMutex;
std::vector<std::pair<std::string, std::string>> gShown;
}  // namespace

// Pairs are kept in the order given and applied in that order; a repeated path is kept twice.
void ShowPathAs(const std::string& path, const std::string& shown) {
  std::lock_guard<std::mutex> guard(gShownMutex);
  gShown.emplace_back(path, shown);
}

std::string WithPathsAsGiven(std::string text) {
  std::lock_guard<std::mutex> guard(gShownMutex);
  for (const auto& [path, shown] : gShown)
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + shown.size()))
      text.replace(at, path.size(), shown);
  return text;
}

// With a refusal reason the cipher text is blamed; without one, a wrong pass phrase is also
// possible, so PassPhraseHint is added.
std::string DecipherFailureText(const std::string& fault) {
  if (!fault.empty())
    return "a protected part could not be deciphered: its cipher text is damaged (" + fault +
           "); take the file again from where it was exported";
  return "a protected part could not be deciphered (a wrong pass phrase, or damaged cipher text): " + PassPhraseHint();
}

// Only the first line is read; one trailing CR from a CRLF file is dropped, and an empty first
// line is a usage error.
std::string ReadPassPhrase(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw CommandError{kToolFault, file + ": " + std::strerror(errno)};
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw UsageError(file + ": the first line holds no pass phrase");
  return line;
}

std::string PassPhraseHint() {
  return Options().passPhraseFile.empty()
             ? "give the pass phrase with --pass-phrase-file FILE or the setting \"XML Cipher Pass Phrase\" of [BUILD]"
             : "check the pass phrase in " + Options().passPhraseFile;
}

void WarnAboutChangedInput(std::string_view command, std::string_view file) {
  const int skipped = TakeSkippedTextLines();
  // Both counters are reset on every call, even when a verbosity below 0 hides the warnings, so no
  // count carries over to the next file.
  if (gFilteredLoads.exchange(0) > 0 && Options().verbosity >= 0)
    std::fprintf(stderr, "tessel: %.*s: warning: %.*s holds characters that XML does not allow; they were read as spaces\n",
                 static_cast<int>(command.size()), command.data(), static_cast<int>(file.size()), file.data());
  if (skipped == 0 || Options().verbosity < 0) return;
  std::fprintf(stderr, "tessel: %.*s: warning: %d line(s) of %.*s could not be converted and were left out (-v shows them)\n",
               static_cast<int>(command.size()), command.data(), skipped, static_cast<int>(file.size()), file.data());
}
void SetOptions(const GlobalOptions& options) { gOptions = options; }

std::string SchemaFolder() { return TesselSchemaFolder(); }

std::string SchemaFolderHint() {
  return "give the folder that holds SrcXmlSchema with --install-root or TESSEL_INSTALL_ROOT";
}

// The checks run in order: a known folder, that it is a directory, then each file. Each name is
// appended directly to the folder text with no separator added. Filesystem errors are not
// examined, so an unreadable entry counts as missing.
void RequireSchemaFiles(std::initializer_list<std::string_view> files) {
  ToolTempDirectory();
  const std::string folder = SchemaFolder();
  if (folder.empty()) throw CommandError{kToolFault, "no installation with a schema folder is known: " + SchemaFolderHint()};
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw CommandError{kToolFault, "the schema folder " + folder + " was not found: " + SchemaFolderHint()};
  for (auto file : files)
    if (!std::filesystem::is_regular_file(folder + std::string(file), error))
      throw CommandError{kToolFault, "the schema folder " + folder + " has no " + std::string(file) + ": " + SchemaFolderHint()};
}

void RequireSourceDate() {
  if (TesselSourceDateEpoch() != TesselSourceDate::kInvalid) return;
  // Reached only when the date is invalid; the variable's own text is quoted back.
  throw UsageError("SOURCE_DATE_EPOCH=\"" + std::string(std::getenv("SOURCE_DATE_EPOCH")) +
                   "\" is not a count of seconds since 1970 (decimal digits, up to 2147483647): give one, or unset it");
}

// Success codes, S_FALSE included, are returned, so callers can still tell them apart.
HRESULT Require(HRESULT hr, std::string_view detail) {
  if (FAILED(hr)) throw CommandError{hr, std::string(detail)};
  return hr;
}

// "archive.tar.gz" gives "GZ"; a name without extension gives "".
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

// Why a document of kind `root` does not fit a file with `extension`, or nothing.
std::optional<std::string> ExtensionMisfit(std::u16string_view root, const std::string& extension) {
  // Example of a misfit message: root X, extension "ZEF", own extension "XEF" gives "the root
  // element X does not fit the extension .zef (expected .xef)".
  if (TesselExtensionFitsRoot(root, TesselFromUtf8(extension))) return std::nullopt;
  auto lower = [](std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string own = TesselToUtf8(TesselExtensionOfRoot(root));
  return "the root element " + TesselToUtf8(root) + " does not fit " +
         (extension.empty() ? std::string("a name without extension") : "the extension ." + lower(extension)) +
         (own.empty() ? std::string(": no file holds this kind") : " (expected ." + lower(own) + ")");
}


namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

FileError ErrorAt(IXMLDOMParseError* error) {
  LONG line = 0, column = 0;
  Bstr reason;
  error->get_line(&line);
  error->get_linepos(&column);
  error->get_reason(&reason);
  return {line, column, Trimmed(reason.Utf8())};
}

}  // namespace

// The parser's full error collection is used when the IXMLDOMParseError2 interface and its
// collection are available; the item loop stops at the first result other than S_OK or a null
// item. With no items, the single error stands alone.
FileErrors ErrorsOf(IXMLDOMParseError* error) {
  FileErrors errors;
  ComPtr<IXMLDOMParseError2> all;
  ComPtr<IXMLDOMParseErrorCollection> list;
  if (SUCCEEDED(error->QueryInterface(IID_IXMLDOMParseError2, all.ReleaseAndGetVoidAddress())) &&
      SUCCEEDED(all->get_allErrors(&list)) && list) {
    ComPtr<IXMLDOMParseError2> item;
    for (LONG i = 0; list->get_item(i, &item) == S_OK && item; ++i) errors.list.push_back(ErrorAt(item.Get()));
    LONG found = 0;
    list->get_found(&found);
    errors.found = found;
  }
  if (errors.list.empty()) errors.list.push_back(ErrorAt(error));
  // found is never below the kept count: with 3 kept errors and a reported count of 0, found
  // becomes 3.
  errors.found = std::max<long>(errors.found, static_cast<long>(errors.list.size()));
  return errors;
}

std::vector<std::string> ErrorLines(const std::string& name, const FileErrors& errors) {
  // A maxErrors of 0 or less shows every kept error.
  const std::size_t limit = Options().maxErrors > 0 ? static_cast<std::size_t>(Options().maxErrors) : errors.list.size();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < errors.list.size() && i < limit; ++i) {
    const FileError& e = errors.list[i];
    // A place without a column (a schema error names an element's line) is "NAME:LINE:".
    lines.push_back(name + ":" + std::to_string(e.line) + (e.column > 0 ? ":" + std::to_string(e.column) : "") + ": " +
                    e.message);
  }
  // Example: found 120, kept 100, maxErrors 10 gives 10 lines and "110 more errors left out" with
  // the hint; with maxErrors 0 it gives 100 lines and "20 more errors left out" without the hint,
  // as all kept errors were shown.
  const long left = errors.found - static_cast<long>(lines.size());
  if (left > 0)
    lines.push_back(name + ": " + std::to_string(left) + " more error" + (left == 1 ? "" : "s") + " left out" +
                    (lines.size() < errors.list.size() ? " (--max-errors 0 shows all that were kept)" : ""));
  return lines;
}

// The file is parsed again by a fresh DOMDocument40 that collects several errors. Only a load
// returning S_FALSE yields errors; a parse that succeeds, a failed creation or a missing error
// object give nothing.
std::optional<FileErrors> ParseErrorsOf(const std::string& path) {
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              doc.ReleaseAndGetVoidAddress())))
    return std::nullopt;
  doc->setProperty(Bstr(u"MultipleErrorMessages"), VARIANT_TRUE);
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (doc->load(Bstr(path.c_str()), &ok) != S_FALSE) return std::nullopt;
  ComPtr<IXMLDOMParseError> error;
  if (FAILED(doc->get_parseError(&error)) || !error) return std::nullopt;
  return ErrorsOf(error.Get());
}

void PrintCommandError(std::string_view command, const CommandError& e) {
  EndProgress();
  const std::string shown(command);
  // A kToolFault carries its whole message in detail, so no code description is printed.
  if (e.code == kToolFault)
    std::fprintf(stderr, "tessel: %s: %s\n", shown.c_str(), e.detail.c_str());
  else
    std::fprintf(stderr, "tessel: %s: %s%s%s\n", shown.c_str(), hostkit::DescribeCode(e.code).c_str(),
                 e.detail.empty() ? "" : ": ", e.detail.c_str());
  for (const auto& line : e.more) std::fprintf(stderr, "%s\n", line.c_str());
}

// The first line becomes the detail and the rest go to more; without lines the name alone is the
// detail.
CommandError FileFailure(HRESULT code, const std::string& name, const FileErrors& errors) {
  std::vector<std::string> lines = ErrorLines(name, errors);
  CommandError failure{code, lines.empty() ? name : lines.front(), {}, errors};
  if (!lines.empty()) failure.more.assign(lines.begin() + 1, lines.end());
  return failure;
}

LoadedFile LoadAsOnDisk(const InputFile& input) {
  StartProgress(input.DisplayName(), input.Path(), "reading");
  LoadedFile loaded{NewServices<ISRCImportSource>(), {}};
  HRESULT hr = loaded.services.As<ISRCUtilitiesEx>()->LoadFile(Bstr(input.Path().c_str()));
  if (FAILED(hr)) {
    // A reparse that finds located errors gives a report with lines and columns; otherwise only
    // the code and the name are reported.
    if (auto errors = ParseErrorsOf(input.Path())) throw FileFailure(hr, input.DisplayName(), *errors);
    throw CommandError{hr, input.DisplayName()};
  }
  ComPtr<IUnknown> root, node;
  if (FAILED(loaded.services->GetRoot(root.ReleaseAndGetUnknownAddress())) || !root)
    throw CommandError{static_cast<HRESULT>(0xA8730083), input.DisplayName() + ": no root element"};
  Require(root.As<ISRCElement>()->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
  loaded.root = node.As<IXMLDOMElement>();
  return loaded;
}

// Precedence: XML errors of the loaded file, then a decipher failure from the trace, then the
// package failure text. TakeDecipherFailure consumes the recorded fault here.
CommandError LoadFailure(const InputFile& input, HRESULT hr, const std::string& loaded, const std::string& shownAs) {
  if (!loaded.empty())
    if (auto errors = ParseErrorsOf(loaded)) return FileFailure(hr, shownAs, *errors);
  if (auto fault = TakeDecipherFailure()) return {kToolFault, input.DisplayName() + ": " + DecipherFailureText(*fault)};
  return {hr, WithPackageFailure(input.DisplayName())};
}

CommandError LoadFailure(const InputFile& input, HRESULT hr) {
  return LoadFailure(input, hr, input.Path(), input.DisplayName());
}

ComPtr<ISRCImportSource> ImportFile(const InputFile& input, std::string* original) {
  RequireSourceDate();  // a variable list's header; protected parts enciphered again
  StartProgress(input.DisplayName(), input.Path(), "reading");
  // Failures left from an earlier file are discarded, so LoadFailure sees only this load's trace.
  TakePackageFailure();
  auto services = NewServices<ISRCImportSource>();
  Require(services->InitImportWithoutDlg(Bstr(input.Path().c_str())), input.DisplayName());
  Require(services.As<ISRCSetting>()->SetFileExtension(Bstr(input.Extension().c_str())));
  // A package's document is its main file, which the load removes once loaded.
  const bool package = input.Extension() == "ZEF";
  const std::string loaded = package ? KeepPackageMainFile(services.Get()) : input.Path();
  if (original) *original = loaded;
  // Cleared again just before Load, after KeepPackageMainFile, so only the load itself can set the
  // decipher state.
  TakeDecipherFailure();
  HRESULT hr = services->Load();
  ProgressPhase("importing");
  if (FAILED(hr)) {
    // The failure is built before CloseImport and EndPackage run.
    CommandError failure = LoadFailure(input, hr, loaded, package ? input.DisplayName() + ":velora.xef" : input.DisplayName());
    services->CloseImport(static_cast<ULONG>(hr), nullptr);
    // A package whose working directory exists yet whose main file was not kept lacks its main
    // file; that message replaces the built failure.
    const bool noMainFile = package && loaded.empty() && !WorkingDirectoryOf(services.Get()).empty();
    EndPackage(services.Get());
    if (noMainFile) throw CommandError{hr, input.DisplayName() + ": the package holds no velora.xef, its main file"};
    throw failure;
  }
  return services;
}

// Returns the node itself when it is an element, else its first following sibling that is one,
// else null.
ComPtr<IXMLDOMNode> ElementFrom(ComPtr<IXMLDOMNode> node) {
  while (node) {
    DOMNodeType type = NODE_INVALID;
    node->get_nodeType(&type);
    if (type == NODE_ELEMENT) return node;
    ComPtr<IXMLDOMNode> next;
    node->get_nextSibling(&next);
    node = next;
  }
  return node;
}

ComPtr<IXMLDOMNode> FirstChildElement(IXMLDOMNode* node) {
  ComPtr<IXMLDOMNode> child;
  node->get_firstChild(&child);
  return ElementFrom(child);
}

ComPtr<IXMLDOMNode> NextSiblingElement(IXMLDOMNode* element) {
  ComPtr<IXMLDOMNode> next;
  element->get_nextSibling(&next);
  return ElementFrom(next);
}

// Visits root's descendant elements in document order. path holds the element's index among its
// element siblings at each depth; visit returns true to go into its children and false to skip
// them. Example: A(B, C), D visits A [0], B [0,0], C [0,1], D [1].
void WalkElements(IXMLDOMNode* root, const std::function<bool(IXMLDOMNode*, const ElementPath&)>& visit) {
  ElementPath path{0};
  ComPtr<IXMLDOMNode> node = FirstChildElement(root);
  while (node) {
    if (visit(node.Get(), path)) {
      if (ComPtr<IXMLDOMNode> child = FirstChildElement(node.Get())) {
        node = child;
        path.push_back(0);
        continue;
      }
    }
    // On to the next element: a sibling, else the sibling of the nearest ancestor that has one.
    while (node) {
      if (ComPtr<IXMLDOMNode> next = NextSiblingElement(node.Get())) {
        node = next;
        ++path.back();
        break;
      }
      path.pop_back();
      // The climb has returned to root's own children, so the walk ends without ever leaving root.
      if (path.empty()) return;
      ComPtr<IXMLDOMNode> parent;
      node->get_parentNode(&parent);
      node = parent;
    }
  }
}

ComPtr<IXMLDOMDocument2> DocumentOf(ISRCImportSource* services) {
  ComPtr<IUnknown> root;
  Require(services->GetRoot(root.ReleaseAndGetUnknownAddress()));
  ComPtr<IUnknown> node;
  Require(root.As<ISRCElement>()->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMDocument2> document;
  Require(node.As<IXMLDOMNode>()->get_ownerDocument(&document));
  return document;
}

namespace {

constexpr std::u16string_view kDeclaration = u"version='1.0' encoding='UTF-8' standalone='yes'";

// The document indented by the sheet into a copy, as text: for the rare documents whose
// indentation only the style sheet processor gives exactly.
std::string IndentedBySheet(ISRCImportSource* services) {
  ComPtr<ISRCUtilitiesEx> ex;
  Require(services->QueryInterface(IID_ISRCUtilitiesEx, ex.ReleaseAndGetVoidAddress()));
  Require(ex->ApplyXSL(Bstr(u"SrcXMLIndent.xsl")), "indentation");
  ComPtr<ISRCUtilities> utilities;
  Require(services->QueryInterface(IID_ISRCUtilities, utilities.ReleaseAndGetVoidAddress()));
  Bstr xml;
  Require(utilities->GetXML(&xml));
  std::string text = xml.Utf8();
  // Any declaration the output had is replaced by kDeclaration, and the line breaks after it are
  // dropped; an output of only a declaration leaves nothing before the new one.
  if (text.rfind("<?xml", 0) == 0) {
    auto end = text.find("?>");
    text.erase(0, end == std::string::npos ? 0 : text.find_first_not_of("\r\n", end + 2));
  }
  text.insert(0, "<?xml " + TesselToUtf8(kDeclaration) + "?>\n");
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace

// The fixed declaration is inserted before the root element. A save result of S_FALSE turns to the
// style sheet's indentation, written through output.Write; any other result must succeed before
// Commit.
void WriteDocument(ISRCImportSource* services, OutputFile& output) {
  ProgressPhase("writing");
  ComPtr<IXMLDOMDocument2> document = DocumentOf(services);
  // The declaration that the component's saves write, whatever the source had.
  ComPtr<IXMLDOMNode> declaration;
  ComPtr<IXMLDOMElement> root;
  Require(document->createProcessingInstruction(Bstr(u"xml"), Bstr(kDeclaration), &declaration));
  Require(document->get_documentElement(&root));
  Require(document->insertBefore(declaration.Get(), root.Get(), nullptr));
  HRESULT hr = document.As<ITesselDocument>()->saveWithOptions(Bstr(output.SavePath("xml").c_str()), TESSEL_SAVE_INDENTED);
  if (hr == S_FALSE) {
    output.Write(IndentedBySheet(services));
    return;
  }
  Require(hr, output.DisplayName());
  output.Commit();
}

// Reads 1 MiB blocks; the last 8 bytes of one block are joined to the first 8 of the next, so a
// marker split across two blocks, 3 bytes then 5, is still found.
bool MayHoldProtectedParts(const std::string& path) {
  static constexpr std::string_view kStart = "<crypted";
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 20, '\0'), carried;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::string_view read(block.data(), static_cast<std::size_t>(in.gcount()));
    if ((carried + std::string(read.substr(0, kStart.size()))).find(kStart) != std::string::npos) return true;
    if (read.find(kStart) != std::string_view::npos) return true;
    carried = std::string(read.substr(read.size() > kStart.size() ? read.size() - kStart.size() : 0));
  }
  // True when reading stopped for anything but the end of the file.
  return !in.eof();  // a file that could not be read is looked at by the parse
}

namespace {

// The heap object is never destroyed, so its reference is not released during static destruction;
// ReleaseKept drops it explicitly.
ComPtr<IUnknown>& Kept() {
  static auto* kept = new ComPtr<IUnknown>;  // never destroyed
  return *kept;
}

}  // namespace

// One object at a time: a new one replaces the held one, and null is ignored.
void KeepUntilExit(IUnknown* object) {
  if (object) Kept() = object;
}

void ReleaseKept() { Kept() = nullptr; }

}  // namespace tessel::cli
