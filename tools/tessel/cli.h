// Shared pieces of the `tessel` command-line tool: the component session helpers, errors
// that end a command, and input/output that never leaves a user's file half-written.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessel/tessel.h>

namespace tessel::cli {

// An error of a file at its place (line and column 0 when unknown), and every error of a
// load or a validation: those the component kept, and how many it found.
struct FileError {
  long line = 0, column = 0;
  std::string message;
};
struct FileErrors {
  std::vector<FileError> list;
  long found = 0;
};
// Ends a command: exit status 1 with "tessel: <command>: <text> (0xXXXXXXXX): <detail>" for
// a code of the component, "tessel: <command>: <detail>" for a fault the tool finds itself.
struct CommandError {
  HRESULT code = E_FAIL;
  std::string detail;  // the file, and for parse errors its line and column
  std::vector<std::string> more;  // lines after the first: the other errors of the file
  FileErrors errors;               // the file's errors with their places, if any
};
inline constexpr HRESULT kToolFault = S_OK;  // a CommandError without a component code

// A usage error: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kDefaultMaxErrors = 20;

struct GlobalOptions {
  int verbosity = 0;  // -1 quiet, 0 normal, 1 traces on standard error
  std::string passPhraseFile;  // where the pass phrase of protected content came from, if given
  int maxErrors = kDefaultMaxErrors;  // errors shown per file; 0 shows all
};
const GlobalOptions& Options();
void SetOptions(const GlobalOptions& options);

// The pass phrase of protected content: the first line of a file. What to do when a
// protected part does not decipher.
std::string ReadPassPhrase(const std::string& file);
std::string PassPhraseHint();

// Counts the component's traces of variable list lines it could not convert (they are left
// out of the document), so that the commands can warn about them; the count since the last
// call.
void CountTrace(const FaultlineEntry& entry);
int TakeSkippedTextLines();
// Whether a protected part failed to decipher since the last call: then why its cipher
// text was refused, empty when it was not (a wrong pass phrase, most likely). What to do.
std::optional<std::string> TakeDecipherFailure();
std::string DecipherFailureText(const std::string& fault);
// Traces name files as the user gave them: a file the tool made in its working area (for
// standard input or output) is shown as what it stands for.
void ShowPathAs(const std::string& path, const std::string& shown);
std::string WithPathsAsGiven(std::string text);
// Warns on standard error (unless -q) when lines of a variable list were left out, or when
// characters were read as spaces.
void WarnAboutChangedInput(std::string_view command, std::string_view file);

// Checks what a command that goes through the component's import or export needs before
// it starts: a working area in the temporary folder, and the installation's schema folder
// with the named files. A missing one is named, with what to do about it.
void RequireSchemaFiles(std::initializer_list<std::string_view> files);
// The installation's schema folder and what to do when something is missing from it.
std::string SchemaFolder();
std::string SchemaFolderHint();

// Refuses (as a usage error) a $SOURCE_DATE_EPOCH that is set but holds no time, before a
// command writes a time into its output.
void RequireSourceDate();

// Raises CommandError for a failure code (success codes pass).
HRESULT Require(HRESULT hr, std::string_view detail = {});

// A new services object asked for the interface.
template <class T>
ComPtr<T> NewServices() {
  ComPtr<T> services;
  Require(CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, uuidof<T>(),
                           services.ReleaseAndGetVoidAddress()));
  return services;
}

class InputFile;
// A file loaded as it is on disk, by the component's rule for every load (characters that
// XML does not allow, and bytes that are not UTF-8, are read as spaces when the file does
// not load otherwise), neither deciphered nor upgraded; a parse failure carries its line and
// column.
struct LoadedFile {
  ComPtr<ISRCImportSource> services;  // holds the document
  ComPtr<IXMLDOMElement> root;
};
LoadedFile LoadAsOnDisk(const InputFile& input);

// Imports a file as an editor would (working copy, text conversion, deciphering,
// evolution, a package's main file); the document then lives in the returned services
// object. A parse failure carries the parse error's line and column. `original` receives
// the file that was loaded as it was on disk (for a package, a copy of its main file).
ComPtr<ISRCImportSource> ImportFile(const InputFile& input, std::string* original = nullptr);
// Why the import's load of a file failed: the parse error of `loaded` (shown as `shownAs`),
// a protected part that did not decipher, a package's fault, or the code.
CommandError LoadFailure(const InputFile& input, HRESULT hr, const std::string& loaded, const std::string& shownAs);
CommandError LoadFailure(const InputFile& input, HRESULT hr);
// The elements that the import restored from the `crypted` elements of the original file,
// with their parents; found right after the load.
struct ProtectedPart {
  ComPtr<IXMLDOMNode> parent;
  std::vector<ComPtr<IXMLDOMNode>> elements;
};
using ProtectedParts = std::vector<ProtectedPart>;
ProtectedParts FindRestoredParts(const std::string& original, ISRCImportSource* services);
// Wraps them again in `crypted` elements (those still in the document, after conflicts were
// solved), so that a later export protects them again.
void RewrapProtected(const ProtectedParts& parts);
// The element children of a node in order: the first, and the one after an element.
ComPtr<IXMLDOMNode> FirstChildElement(IXMLDOMNode* node);
ComPtr<IXMLDOMNode> NextSiblingElement(IXMLDOMNode* element);
// Visits the elements below `root` in document order, without recursion, however deep.
// `path` holds the element-child indexes from the root to the element (its depth is
// path.size()); visit returns whether to go into the element's children.
using ElementPath = std::vector<LONG>;
void WalkElements(IXMLDOMNode* root, const std::function<bool(IXMLDOMNode*, const ElementPath&)>& visit);
// The document of a services object.
ComPtr<IXMLDOMDocument2> DocumentOf(ISRCImportSource* services);
// Writes the document of a services object as the editors see it: the declaration of the
// component's saves, then the document indented as the export indents it, in UTF-8 straight
// from the tree (the document is neither copied nor changed, but for its declaration).
class OutputFile;
void WriteDocument(ISRCImportSource* services, OutputFile& output);
// Whether a file's bytes hold the start of a `crypted` element: without one there is no
// protected part (a cheap look before anything is parsed a second time).
bool MayHoldProtectedParts(const std::string& path);
// Keeps an object (a services object, a document) until the process ends: a tree of
// millions of nodes is not freed node by node just before the process exits. One object
// at a time: keeping another, or ReleaseKept (before a command over several files loads
// the next one), frees the one kept before.
void KeepUntilExit(IUnknown* object);
void ReleaseKept();
// The parse error of a file as "name:line:column: reason", when it does not parse.
FileErrors ErrorsOf(IXMLDOMParseError* error);
// The errors as "NAME:LINE:COLUMN: message" lines, at most --max-errors of them, then a line
// that says how many were left out.
std::vector<std::string> ErrorLines(const std::string& name, const FileErrors& errors);
// Every well-formedness error of the file at `path`, shown as `name`; nothing when it loads.
std::optional<FileErrors> ParseErrorsOf(const std::string& path);
// A command's failure for the errors of a file: the first on the error's line, the rest after.
CommandError FileFailure(HRESULT code, const std::string& name, const FileErrors& errors);
// "tessel: <command>: ..." on standard error, then the error's further lines.
void PrintCommandError(std::string_view command, const CommandError& e);

// An input file as the component reads it: the user's own file, checked to be a regular
// file that can be read; "-" is standard input, first copied into the working area under
// the given extension (removed when the holder goes).
class InputFile {
 public:
  // `displayName` names the file in messages (default: its path).
  InputFile(const std::string& path, std::string_view extensionForStdin, std::string displayName = {});
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& Path() const { return path_; }  // the path to give the component
  const std::string& DisplayName() const { return display_; }
  // The extension, upper-cased: the workbench's file dialog gives extensions so, and the
  // component's rules (which files are upgraded) are written for them.
  std::string Extension() const;

 private:
  std::string path_, display_;
  bool temporary_ = false;
};

// Where a command writes: standard output ("-" or empty), or a file as the component's own
// saves write one: whole or not at all, through symbolic links to the file they name, into
// devices and FIFOs without replacing them. Made before the work, so that a read-only file
// (one without write permission, also for a privileged user) or a missing folder is refused
// first.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  const std::string& DisplayName() const { return display_; }
  // The path the component's own save writes to: the file, or for standard output a file of
  // the working area (with the given extension) that Commit then copies there.
  std::string SavePath(std::string_view defaultExtension);
  // The extension that selects what is written: the target's, else `defaultExtension` (for
  // standard output, a device, or a name without one).
  std::string Extension(std::string_view defaultExtension) const;
  void Commit();
  // Writes the tool's own output.
  void Write(std::string_view bytes);

 private:
  std::string display_, target_, staged_;
};

// Blocks SIGINT, SIGTERM and SIGHUP in every thread and waits for them on a thread of its
// own, which removes the working area, then ends the process as the signal would have.
// Called first, before any other thread is made.
void HandleInterruptions();

std::string ReadAll(std::istream& in);

// Why a document whose root element is `root` does not fit a file with `extension` (upper
// case), naming the extension expected; nothing when it fits.
std::optional<std::string> ExtensionMisfit(std::u16string_view root, const std::string& extension);

// The extension of a path without its dot, upper-cased.
std::string UpperExtension(const std::string& path);

// A progress line on standard error for long operations on big files (terminals only).
// The progress line on a file over 16 MB while standard error is a terminal (and not -q):
// "tessel: FILE: reading 42%" while the file is read, then the phase; updated in place and
// cleared by EndProgress, which the reports and error messages call before they print.
void StartProgress(const std::string& shown, const std::string& path, const std::string& phase);
void ProgressPhase(const std::string& phase);
void EndProgress();

// ---- packages (".zef"; package.cpp)

// A file that an export adds to its package, below a directory of the package ("" for its
// top); with no file, the directory alone.
struct PackageFile {
  std::string file;
  std::string directory;
};
// "FILE[:DIR]" of the --add option (a FILE whose own name holds ":" is taken whole).
PackageFile ParseAddOption(const std::string& value);
// Adds the files to the package of an export under way (directories made level by level;
// a second file of one name is refused).
void AddToPackage(ISRCExportSource* exporter, const std::vector<PackageFile>& files);
// The package's working directory while a services object has a package under way.
std::string WorkingDirectoryOf(IUnknown* services);
// Ends the package of a services object when one is under way (its directory removed).
void EndPackage(IUnknown* services);
// Remembers what the package host said when it failed (from the component's traces), and
// gives it once, after the file's name.
void NotePackageTrace(const FaultlineEntry& entry);
std::string TakePackageFailure();
std::string WithPackageFailure(const std::string& displayName);
// The files of a package and its main file's description (info), and the checks of its
// exchange files (check).
int DescribePackage(const InputFile& input);
bool CheckPackage(const InputFile& input, const std::string& name);
// The copy of a package's main file as the import found it (before its working copy went),
// for the protected parts; empty when there is none.
std::string KeepPackageMainFile(ISRCImportSource* services);

// Exports a document as `tessel export` does, adding files when the output is a package.
int ExportDocument(const std::string& in, const std::string& out, const std::string& tag,
                   const std::vector<PackageFile>& files);
// What info shows of one exchange file, and how check checks one under a name and as of an
// extension (upper case).
void DescribeDocument(const InputFile& input);

// What check or info found in one file, for its report.
struct FileReport {
  std::string file;    // as the user named it
  std::string status;  // check: "ok", "invalid", "not validated", "failed"; info: "failed" or empty
  std::string kind, version;
  std::vector<std::pair<std::string, std::string>> header, contentHeader;  // their attributes
  long elements = -1;  // -1: not counted
  std::map<std::string, long> counts;
  long protectedParts = 0;
  std::string reason;              // why it failed or was not validated
  FileErrors errors;               // with their places
  std::vector<std::string> more;   // the text report's lines after the first
};
// Reports on standard output: as a JSON array of one object per file (--json), else as
// each command's text. Begin before the first file, end after the last.
void BeginReports(bool json);
bool JsonReports();
void EmitJson(const FileReport& report);
void EndReports();
// check's report of a file: a line (none for a good file with -q), or the JSON object.
void EmitCheckReport(const FileReport& report);
// The files that arguments name: each file as named, each directory searched through (links
// followed, each directory once) for exchange files and packages, in name order.
std::vector<std::string> FilesNamedBy(const std::vector<std::string>& arguments);
bool CheckExchangeFile(const InputFile& input, const std::string& name, const std::string& extension);

// The component's working area of this process (with a final "/"), where the tool keeps
// its temporary files; a temporary folder where none can be made is named in the error.
std::string ToolTempDirectory();

}  // namespace tessel::cli
