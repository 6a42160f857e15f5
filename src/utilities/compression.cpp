// Compressed exchange files and buffers: the installation's XML compressor "xmill" turns a
// file P into P + ".xm", its expander "xdemill" turns P + ".xm" back into P. Both are run
// from the program directory of the settings service with an argument vector (no shell),
// and their exit status is read: a failed compression keeps the plain file, a failed
// expansion leaves its input as it was.
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "element/wrapper.h"
#include "frame/fault.h"
#include "frame/profile.h"
#include "frame/services_catalogue.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/location.h"
#include "platform/sys/process.h"
#include "platform/sys/syserror.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kCompressor = u"xmill";
constexpr std::u16string_view kExpander = u"xdemill";
constexpr std::u16string_view kCompressedSuffix = u".xm";

std::u16string CompressedName(std::u16string_view plain) { return std::u16string(plain) + std::u16string(kCompressedSuffix); }

// The programs' folder when the host names none: the installed programs' folder beside the
// component's library (so that a moved installation keeps working), or, for a component
// that runs from its build tree, the build's programs.
std::u16string OwnProgramDirectory() {
  const std::filesystem::path& component = sys::ComponentFile();
  if (component.empty()) return {};
#ifdef TESSEL_BUILD_DIR
  if (sys::LiesInside(component, TESSEL_BUILD_DIR)) return sys::FromNativePath(TESSEL_BUILD_DIR "/bin");
#endif
#ifdef TESSEL_INSTALLED_PROGRAMS
  return sys::FromNativePath((component.parent_path() / TESSEL_INSTALLED_PROGRAMS).lexically_normal().native());
#else
  return sys::FromNativePath(component.parent_path().native());
#endif
}

// The program directory: the host's, else the component's own; a failed request is
// reported and the component's own serves.
std::u16string ProgramDirectory(IRefshelfSettings* settings) {
  Bstr directory;
  HRESULT hr = settings->GetProgramDirectory(&directory);
  Check(hr);
  if (hr != S_OK || directory.Empty()) return sys::WithSeparator(OwnProgramDirectory());
  return sys::WithSeparator(directory.View());
}

// Runs a program of the installation to its end; false when it could not be started or
// ended with a failure, which is then reported with the program's own message.
bool RunInstalledProgram(const std::u16string& program, std::vector<std::u16string> arguments, HRESULT failureCode) {
  auto result = sys::RunProgram(program, arguments);
  if (!result) {
    ReportSystemError(failureCode, "CreateProcess : " + ToUtf8(program) + " not started");
    return false;
  }
  if (result->status == 0) return true;
  std::string message = result->errorText;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  Report(failureCode, ToUtf8(program) + " ended with status " + std::to_string(result->status) +
                          (message.empty() ? std::string() : ": " + message));
  return false;
}

// The file's name restored on every way out of SaveZippedFile.
class FileNameRestorer {
 public:
  explicit FileNameRestorer(std::u16string& name) : name_(name), kept_(name) {}
  ~FileNameRestorer() { name_ = kept_; }
  FileNameRestorer(const FileNameRestorer&) = delete;
  FileNameRestorer& operator=(const FileNameRestorer&) = delete;

 private:
  std::u16string& name_;
  std::u16string kept_;
};

// A temporary file of the working area, deleted at the end of its scope.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::u16string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) sys::DeleteFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

bool SameFile(std::u16string_view a, std::u16string_view b) {
  std::error_code error;
  return a == b || std::filesystem::equivalent(sys::NativePath(a), sys::NativePath(b), error);
}

}  // namespace

HRESULT CSRCServices::SaveZippedFile(BSTR ZipedFileDestPath) {
  return TESSEL_METHOD(&lock_, [&] {
    const std::u16string destination(View(ZipedFileDestPath));
    CSRCTimeProfile profile(u"Save Zipped file", destination);
    auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS);
    if (!settings) return code::NoElementInterface;
    FileNameRestorer restorer(fileInfo_.fileName);
    const std::u16string program = ProgramDirectory(settings.Get()) + std::u16string(kCompressor);
    if (!sys::IsRegularFile(program)) {
      Trace("file  {%s} not found", program);
      return code::CompressorMissing;
    }
    const std::u16string compressed = CompressedName(destination);

    fileInfo_.fileName = destination;
    if (HRESULT hr = SaveShortTagged(); FAILED(hr) || !sys::IsRegularFile(destination)) {
      Report(code::CompressorFailed, "the document was not saved for compression");
      return code::CompressorFailed;
    }
    // A file left over under the output's name would pass for the compressor's output.
    if (sys::FileExists(compressed)) sys::DeleteFile(compressed);
    if (!RunInstalledProgram(program, {program, u"-9", u"-d", u"-f", u"-lt", destination}, code::CompressorFailed))
      return code::CompressorFailed;
    if (!sys::IsRegularFile(compressed)) {
      Report(code::CompressorFailed, "zip file not created");
      return code::CompressorFailed;
    }
    if (sys::FileExists(destination) && !sys::DeleteFile(destination))
      ReportSystemError(code::SystemCallFailed, "DeleteFile : can not delete this file");
    if (!sys::MoveFile(compressed, destination)) {
      ReportSystemError(code::CompressorFailed, "zip file not created");
      return code::CompressorFailed;
    }
    return S_OK;
  });
}

HRESULT CSRCServices::UnzipFile(BSTR FileSourcePath, BSTR FileDestPath) {
  return TESSEL_METHOD(&lock_, [&] {
    const std::u16string source(View(FileSourcePath));
    CSRCTimeProfile profile(u"UnZip file ", source);
    const std::u16string target = FileDestPath && SysStringLen(FileDestPath) ? std::u16string(View(FileDestPath)) : source;
    const std::u16string compressed = CompressedName(target);

    // The expander reads target + ".xm": a copy of the source, removed again unless the
    // expander consumed it (the source itself when it already has that name).
    std::u16string copy;
    if (!SameFile(source, compressed)) {
      if (sys::CopyFile(source, compressed, false)) copy = compressed;
      else ReportSystemError(code::FileNotAccessible, "CopyFile:File not copied");
    }
    TemporaryFile copyHolder(copy);

    auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS);
    if (!settings) return code::NoElementInterface;
    const std::u16string program = ProgramDirectory(settings.Get()) + std::u16string(kExpander);
    if (!sys::IsRegularFile(program)) {
      Trace("file  {%s} not found", program);
      return code::ExpanderMissing;
    }
    if (!RunInstalledProgram(program, {program, u"-d", u"-f", compressed}, code::ExpanderFailed))
      return code::ExpanderFailed;
    return S_OK;
  });
}

HRESULT CSRCServices::LoadZippedFile(BSTR File) {
  return TESSEL_METHOD(&lock_, [&] {
    Check(UnzipFile(File, nullptr));
    fileInfo_.Reset();
    StyleSheetDirectory();
    HRESULT hr = InitImportWithoutDlg(File);
    if (FAILED(hr)) return hr;
    return LoadReverseShortTagged(View(File));
  });
}

HRESULT CSRCServices::Zip(BSTR* pbsBuffer, LONG* lBufferSize) {
  return TESSEL_METHOD(&lock_, [&] {
    CSRCTimeProfile profile(u"XML Zip");
    CheckPointerArg(pbsBuffer);
    ResetOut(pbsBuffer);
    TemporaryFile temporary(GetTempFileName(false));
    if (temporary.Path().empty()) return code::SystemCallFailed;
    Check(SaveDocument(fileInfo_.document.Get(), temporary.Path(), code::SystemCallFailed));
    if (HRESULT hr = SaveZippedFile(Bstr(temporary.Path())); FAILED(hr)) return hr;

    auto bytes = sys::ReadFile(temporary.Path());
    if (!bytes) {
      ReportSystemError(code::SystemCallFailed, "File not read");
      return code::SystemCallFailed;
    }
    if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) {
      Report(code::InvalidSize, "Invalid Size");
      return code::InvalidSize;
    }
    *pbsBuffer = SysAllocStringByteLen(bytes->data(), static_cast<unsigned>(bytes->size()));
    if (!*pbsBuffer) Raise(E_OUTOFMEMORY);
    if (lBufferSize) *lBufferSize = static_cast<LONG>(bytes->size());
    return S_OK;
  });
}

HRESULT CSRCServices::Unzip(BSTR bsBuffer, LONG lBufferSize) {
  return TESSEL_METHOD(&lock_, [&] {
    CSRCTimeProfile profile(u"XML UnZip");
    CheckPointerArg(bsBuffer);
    // Never more bytes than the buffer holds.
    if (lBufferSize < 0 || static_cast<ULONG>(lBufferSize) > SysStringByteLen(bsBuffer)) Raise(E_INVALIDARG);
    TemporaryFile temporary(GetTempFileName(false));
    if (temporary.Path().empty()) return code::SystemCallFailed;
    if (!sys::WriteFileAtomically(temporary.Path(),
                                  std::string_view(reinterpret_cast<const char*>(bsBuffer), static_cast<std::size_t>(lBufferSize)))) {
      ReportSystemError(code::SystemCallFailed, "File not written");
      return code::SystemCallFailed;
    }
    Check(UnzipFile(Bstr(temporary.Path()), nullptr));
    return LoadReverseShortTagged(temporary.Path());
  });
}

}  // namespace tessel
