// The full-application package: CSRCZefInfo with its directory and file operations,
// ISRCZefSource and ISRCZefExportSource, and the package save and unpacking of the
// services object.
#include "utilities/package.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "frame/fault.h"
#include "frame/services_catalogue.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "services/file_kinds.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kRelativeDirectory = u"ThirdPartyFullExport";
constexpr std::u16string_view kMainFile = u"velora.xef";
constexpr std::u16string_view kPackageExtension = u"ZEF";
constexpr char16_t kSeparator = sys::kSeparator;

using Steps = std::vector<std::string>;
using sys::FileDescriptor;

// The steps of a name taken relative to the working directory, after `steps` ("/"
// separated; empty steps and "." dropped, ".." going one step back); nullopt when the name
// leads out of the directory.
std::optional<Steps> StepsInside(std::u16string_view relative, Steps steps = {}) {
  const std::string name = ToUtf8(relative);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string step = name.substr(start, end - start);
    if (step == "..") {
      if (steps.empty()) return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(std::move(step));
    }
    start = end + 1;
  }
  return steps;
}

// `base` + "/" + `relative`, without a second separator when `relative` begins with one.
std::u16string Below(std::u16string_view base, std::u16string_view relative) {
  std::u16string path(base);
  if (relative.empty() || relative.front() != kSeparator) path += kSeparator;
  path += relative;
  return path;
}

int LastErrorNumber() { return static_cast<int>(sys::LastError()); }

HRESULT Mapped(HRESULT defaultCode) { return sys::MapSystemError(sys::LastError(), defaultCode); }

bool IsLink(int directory, const std::string& name) {
  struct stat st;
  return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A directory opened below `directory` at the first `count` steps, never through a symbolic
// link. Invalid, with the last error set, when a step is missing (path not found) or no
// directory; `throughLink` tells that a step is a link.
FileDescriptor OpenSteps(int directory, const Steps& steps, std::size_t count, bool& throughLink) {
  throughLink = false;
  FileDescriptor current(::dup(directory));
  for (std::size_t i = 0; i < count && current; ++i) {
    int fd = ::openat(current.Get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      throughLink = IsLink(current.Get(), steps[i]);
      if (error == ENOENT) sys::SetLastError(sys::err::PathNotFound);
      else sys::SetLastErrorFromErrno(error);
      return {};
    }
    current = FileDescriptor(fd);
  }
  if (!current) sys::SetLastErrorFromErrno();
  return current;
}

FileDescriptor OpenDirectoryNoLink(std::u16string_view path) {
  FileDescriptor fd(::open(sys::NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) sys::SetLastErrorFromErrno();
  return fd;
}

// The directory that holds the last of `steps` below `directory`: S_OK; 0xA87300A9 when a
// step is a link; S_FALSE, with the last error set, when it cannot be opened.
HRESULT OpenParentBelow(std::u16string_view directory, const Steps& steps, FileDescriptor& parent) {
  FileDescriptor top = OpenDirectoryNoLink(directory);
  if (!top) return S_FALSE;
  bool throughLink = false;
  parent = OpenSteps(top.Get(), steps, steps.size() - 1, throughLink);
  if (throughLink) return code::PackagePathOutside;
  return parent ? S_OK : S_FALSE;
}

// Copies the bytes of one open file into another (the kernel's copy where it can).
bool CopyBytes(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;  // this pair of files cannot be copied by the kernel: read and write
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!sys::WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// `source` copied under a temporary name in `directory`, then put in place as `name`: the
// target is never half-written, and a link in its place is replaced, never followed. With
// failIfExists an existing target stays and the copy fails (file exists).
bool CopyIntoDirectory(std::u16string_view source, int directory, const std::string& name, bool failIfExists) {
  FileDescriptor in(::open(sys::NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in || ::fstat(in.Get(), &st) != 0) return sys::SetLastErrorFromErrno(), false;
  if (S_ISDIR(st.st_mode)) return sys::SetLastErrorFromErrno(EISDIR), false;

  std::string temporary;
  FileDescriptor out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    temporary = "." + name.substr(0, 128) + "." + sys::RandomName(8) + ".tmp";  // within a name's length limit
    out = FileDescriptor(::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  st.st_mode & 0777));
    if (!out && errno != EEXIST) break;
  }
  if (!out) return sys::SetLastErrorFromErrno(), false;
  bool copied = CopyBytes(in.Get(), out.Get());
  int error = errno;
  if (copied && !out.Close()) copied = false, error = errno;
  if (copied) {
    if (!failIfExists) {
      if (::renameat(directory, temporary.c_str(), directory, name.c_str()) == 0) return true;
    } else if (::linkat(directory, temporary.c_str(), directory, name.c_str(), 0) == 0) {
      ::unlinkat(directory, temporary.c_str(), 0);
      return true;
    }
    error = errno;
  }
  ::unlinkat(directory, temporary.c_str(), 0);
  sys::SetLastErrorFromErrno(error);
  return false;
}

// Opens the entries of a directory for reading; null (last error set) when it cannot.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDirectoryEntry(int directory, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st;
  return ::fstatat(directory, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The removal of a directory tree, depth first without recursion and with two open
// directories at most, whatever its depth. Links are removed as entries, never followed.
class TreeRemoval {
 public:
  TreeRemoval(std::u16string_view top, bool resetAttributes) : top_(top), resetAttributes_(resetAttributes) {}

  HRESULT Run(FileDescriptor directory) {
    levels_.push_back({});
    HRESULT hr = EmptyFiles(directory.Get());
    while (SUCCEEDED(hr)) {
      Level& level = levels_.back();
      if (!level.directories.empty()) {
        std::string name = std::move(level.directories.back());
        level.directories.pop_back();
        FileDescriptor child(::openat(directory.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
          sys::SetLastErrorFromErrno();
          return RemoveFailed(Path(name));
        }
        levels_.push_back({std::move(name), {}});
        directory = std::move(child);
        hr = EmptyFiles(directory.Get());
        continue;
      }
      if (levels_.size() == 1) break;
      FileDescriptor parent(::openat(directory.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      std::string name = std::move(level.name);
      levels_.pop_back();
      if (!parent || ::unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) != 0) {
        sys::SetLastErrorFromErrno();
        return RemoveFailed(Path(name));
      }
      directory = std::move(parent);
    }
    return hr;
  }

 private:
  struct Level {
    std::string name;
    std::vector<std::string> directories;  // still to be removed
  };

  // The path of the current level, and of one of its entries, for the traces.
  std::u16string CurrentPath() const {
    std::u16string path = top_;
    for (std::size_t i = 1; i < levels_.size(); ++i) path += kSeparator + FromUtf8(levels_[i].name);
    return path;
  }
  std::u16string Path(const std::string& entry) const { return CurrentPath() + kSeparator + FromUtf8(entry); }

  HRESULT RemoveFailed(const std::u16string& path) {
    Trace("DeleteDirectory: Could not remove directory %s, error = %d", path, LastErrorNumber());
    return code::PackageDirNotRemoved;
  }

  // Removes the entries of a directory that are not directories; keeps the names of the
  // directories for later.
  HRESULT EmptyFiles(int directory) {
    if (resetAttributes_) {
      struct stat st;
      if (::fstat(directory, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU &&
          ::fchmod(directory, st.st_mode | S_IRWXU) != 0) {
        sys::SetLastErrorFromErrno();
        Trace("SetFileAttributes: Could not change attributs of %s, error = %d", CurrentPath(), LastErrorNumber());
        return code::AttributesNotChanged;
      }
    }
    DirHandle entries(::fdopendir(::dup(directory)));
    if (!entries) {
      sys::SetLastErrorFromErrno();
      return code::FileNotFound;  // the search cannot start
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(entries.get());
      if (!entry) break;
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (IsDirectoryEntry(directory, *entry)) {
        levels_.back().directories.push_back(std::move(name));
      } else if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
        sys::SetLastErrorFromErrno();
        Trace("DeleteFile: Could not remove file %s, error = %d", Path(name), LastErrorNumber());
        return code::PackageFileNotDeleted;
      }
    }
    if (errno != 0) {
      sys::SetLastErrorFromErrno();
      Trace("GetLastError: Errror = %d", LastErrorNumber());
      return code::PackageDirNotRemoved;
    }
    return S_OK;
  }

  std::u16string top_;
  bool resetAttributes_;
  std::vector<Level> levels_;
};

ComPtr<IRefshelfPackageHost> PackageHost() {
  return GetService<IRefshelfPackageHost>(REFSHELF_HOST_DIRECTORIES);
}

// The last element of a path.
std::u16string_view FileNameOf(std::u16string_view path) {
  std::size_t slash = path.rfind(kSeparator);
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The start of a file name for a temporary name beside it, so that the temporary name
// (and the one a zip writer makes from it) stays within a directory entry's length limit;
// never cut inside a surrogate pair.
std::u16string_view NameStart(std::u16string_view name) {
  std::size_t units = 100;
  if (name.size() <= units) return name;
  if (name[units - 1] >= 0xD800 && name[units - 1] <= 0xDBFF) --units;
  return name.substr(0, units);
}

bool HasWildcard(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// Whether an entry of the directory matches the file name pattern of its last element
// ("*" and "?" as the host's file search has them; every other character stands for itself).
bool AnyEntryMatches(std::u16string_view pattern) {
  std::u16string directory = sys::DirectoryOf(pattern);
  std::string glob;
  for (char c : ToUtf8(FileNameOf(pattern))) {
    if (c == '[') glob += "[[]";
    else glob += c;
  }
  DirHandle entries(::opendir(directory.empty() ? "." : sys::NativePath(directory).c_str()));
  if (!entries) return false;
  while (const dirent* entry = ::readdir(entries.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != ".." && ::fnmatch(glob.c_str(), entry->d_name, FNM_NOESCAPE | FNM_PERIOD) == 0)
      return true;
  }
  return false;
}

}  // namespace

// ---- CSRCZefInfo --------------------------------------------------------------------------

HRESULT CSRCZefInfo::SetPaths() {
  relativeDirectory = kRelativeDirectory;
  Bstr root;
  ComPtr<IRefshelfPackageHost> host = PackageHost();
  HRESULT hr = host ? host->GetRootDirectory(&root) : E_POINTER;
  Check(hr);
  rootDirectory = root.View();
  // Without a root there is no working directory: never one at the top of the file system.
  if (FAILED(hr) || rootDirectory.empty()) return code::NoPackage;
  fullDirectory = Below(rootDirectory.back() == kSeparator ? rootDirectory.substr(0, rootDirectory.size() - 1)
                                                           : rootDirectory,
                        relativeDirectory);
  return S_OK;
}

HRESULT CSRCZefInfo::RemoveWorkingDirectory() {
  struct stat st;
  if (fullDirectory.empty() || ::lstat(sys::NativePath(fullDirectory).c_str(), &st) != 0) return S_OK;
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return S_OK;
  return DeleteDirectory(fullDirectory, true);
}

HRESULT CSRCZefInfo::Reset() {
  fullApplication = 0;
  return RemoveWorkingDirectory();
}

void CSRCZefInfo::InitForExport() {
  HRESULT hr = Reset();
  if (SUCCEEDED(hr)) hr = SetPaths();
  if (SUCCEEDED(hr)) hr = RemoveWorkingDirectory();  // one left at the new place
  if (SUCCEEDED(hr)) hr = CreateEmptyZefDirectory();
  if (FAILED(hr)) {
    Check(hr);
    Raise(code::ExportNotSaved);
  }
  fullApplication = 1;
}

// The package is under way while it is unzipped (the unzip refuses to run otherwise), and
// is not when the unzip fails: no half-unpacked directory is left.
void CSRCZefInfo::InitForImport(std::u16string_view file) {
  HRESULT hr = Reset();
  if (SUCCEEDED(hr)) hr = SetPaths();
  if (SUCCEEDED(hr)) {
    fullApplication = 1;
    hr = UnzipZefFile(file);
    if (FAILED(hr)) Reset();
  }
  if (FAILED(hr)) {
    Check(hr);
    Raise(code::ImportFailed);
  }
}

std::u16string CSRCZefInfo::MainFilePath() const {
  if (!fullApplication || fullDirectory.empty()) return {};
  return Below(fullDirectory, kMainFile);
}

std::u16string CSRCZefInfo::PackagePath(bool full, bool withSeparator) const {
  std::u16string path = full ? fullDirectory : relativeDirectory;
  if (withSeparator) path += kSeparator;
  return path;
}

HRESULT CSRCZefInfo::ZipAndSaveZefFile(std::u16string_view file) {
  if (!fullApplication) return code::NoPackage;
  if (!sys::DirectoryExists(fullDirectory)) return code::PackageDirMissing;
  ComPtr<IRefshelfPackageHost> host = PackageHost();
  if (!host) return E_POINTER;
  auto failed = [&](std::u16string_view error) {
    Trace("CSRCZefInfo::ZipAndSaveZefFile Failed Path=%s, FileName=%s, Error=%s", fullDirectory, file, error);
  };

  // The host writes a temporary file beside the package, which then replaces the package.
  std::u16string directory = sys::DirectoryOf(file);
  std::u16string temporary = sys::MakeTempFile(directory.empty() ? u"./" : std::u16string_view(directory),
                                               u"." + std::u16string(NameStart(FileNameOf(file))) + u".", u".tmp");
  if (temporary.empty()) {
    failed(FromUtf8(sys::LastErrorText()));
    return Mapped(code::ExportNotSaved);
  }
  Bstr error;
  HRESULT hr = host->ZipDirectory(Bstr(fullDirectory), Bstr(temporary), &error);
  if (FAILED(hr)) {
    failed(error.View());
    DeleteFile(temporary, false);
    return hr;
  }
  struct stat st;
  ::chmod(sys::NativePath(temporary).c_str(),
          ::stat(sys::NativePath(file).c_str(), &st) == 0 ? st.st_mode & 07777 : sys::NewFileMode());
  if (!sys::MoveFile(temporary, file)) {
    hr = Mapped(code::ExportNotSaved);
    failed(FromUtf8(sys::LastErrorText()));
    DeleteFile(temporary, false);
    return hr;
  }
  return S_OK;
}

HRESULT CSRCZefInfo::UnzipZefFile(std::u16string_view file) {
  if (!fullApplication) return code::NoPackage;
  if (HRESULT hr = RemoveWorkingDirectory(); FAILED(hr)) return hr;
  ComPtr<IRefshelfPackageHost> host = PackageHost();
  if (!host) return E_POINTER;
  Bstr error;
  HRESULT hr = host->UnzipFile(Bstr(fullDirectory), Bstr(file), &error);
  if (FAILED(hr)) Trace("CSRCZefInfo::UnzipZefFile Failed Path=%s, FileName=%s, Error=%s", fullDirectory, file, error);
  return hr;
}

HRESULT CSRCZefInfo::CreateEmptyZefDirectory() {
  if (sys::CreateDirectory(fullDirectory)) return S_OK;
  Trace("CSRCZefInfo::CreateEmtpyZefDirectory Path=%s, dwErr CreateDirectory=%d", fullDirectory, LastErrorNumber());
  return code::PackageDirNotCreated;
}

HRESULT CSRCZefInfo::CreateRelativeDirectory(std::u16string_view relative) {
  if (!fullApplication) return code::NoPackage;
  std::optional<Steps> steps = StepsInside(relative);
  if (!steps) return code::PackagePathOutside;
  if (steps->empty()) return S_OK;  // the working directory itself
  const std::u16string path = Below(fullDirectory, relative);
  auto failed = [&] {
    Trace("CSRCZefInfo::CreateDirectory Path=%s, dwErr CreateDirectory=%d", path, LastErrorNumber());
    return Mapped(code::PackageSubdirNotCreated);
  };

  FileDescriptor parent;
  if (HRESULT hr = OpenParentBelow(fullDirectory, *steps, parent); hr != S_OK) return hr == S_FALSE ? failed() : hr;
  const std::string& last = steps->back();
  struct stat st;
  if (::fstatat(parent.Get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return S_OK;
    if (S_ISLNK(st.st_mode)) return code::PackagePathOutside;
  }
  if (::mkdirat(parent.Get(), last.c_str(), 0777) == 0) return S_OK;
  sys::SetLastErrorFromErrno();
  return failed();
}

HRESULT CSRCZefInfo::CopyIntoPackage(std::u16string_view source, std::u16string_view relative,
                                     std::u16string_view name, bool failIfExists) {
  if (!fullApplication) return code::NoPackage;
  if (relative.empty() || name.empty()) return code::InvalidName;
  if (!sys::FileExists(source)) return code::FileNotFound;
  std::optional<Steps> steps = StepsInside(relative);
  if (steps) steps = StepsInside(name, *steps);
  if (!steps) return code::PackagePathOutside;
  if (steps->empty()) return code::InvalidName;  // the working directory itself
  const std::u16string target = Below(fullDirectory, relative) + kSeparator + std::u16string(name);
  auto failed = [&] {
    Trace("CSRCZefInfo::CopyFile File to copy=%s, CopyFile=%s, dwErr Error=%d", source, target, LastErrorNumber());
    return Mapped(code::PackageFileNotCopied);
  };

  FileDescriptor parent;
  if (HRESULT hr = OpenParentBelow(fullDirectory, *steps, parent); hr != S_OK) return hr == S_FALSE ? failed() : hr;
  if (!CopyIntoDirectory(source, parent.Get(), steps->back(), failIfExists)) return failed();
  return S_OK;
}

HRESULT CSRCZefInfo::DeleteFile(std::u16string_view path, bool resetAttributes) {
  const std::string native = sys::NativePath(path);
  struct stat st;
  if (path.empty() || ::lstat(native.c_str(), &st) != 0) return code::FileNotFoundToDelete;
  if (resetAttributes && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 &&
      ::chmod(native.c_str(), st.st_mode | S_IWUSR) != 0) {
    sys::SetLastErrorFromErrno();
    Trace("SetFileAttributes: Could not change attributs of %s, error = %d", path, LastErrorNumber());
    return code::AttributesNotChanged;
  }
  if (::unlink(native.c_str()) == 0) return S_OK;
  sys::SetLastErrorFromErrno();
  Trace("CSRCZefInfo::DeleteFile File to delete=%s, dwErr Error=%d", path, LastErrorNumber());
  return Mapped(code::PackageFileNotDeleted);
}

HRESULT CSRCZefInfo::DeleteDirectory(std::u16string_view path, bool resetAttributes) {
  const std::string native = sys::NativePath(path);
  struct stat st;
  if (path.empty() || ::lstat(native.c_str(), &st) != 0) return code::PackageDirMissing;
  if (S_ISLNK(st.st_mode)) {  // the link goes, not what it leads to
    if (::unlink(native.c_str()) == 0) return S_OK;
    sys::SetLastErrorFromErrno();
    Trace("DeleteDirectory: Could not remove directory %s, error = %d", path, LastErrorNumber());
    return code::PackageDirNotRemoved;
  }
  if (!S_ISDIR(st.st_mode)) return code::PackageDirMissing;
  FileDescriptor directory = OpenDirectoryNoLink(path);
  if (!directory) return code::FileNotFound;
  if (HRESULT hr = TreeRemoval(path, resetAttributes).Run(std::move(directory)); FAILED(hr)) return hr;
  if (::rmdir(native.c_str()) == 0) return S_OK;
  sys::SetLastErrorFromErrno();
  Trace("DeleteDirectory: Could not remove directory %s, error = %d", path, LastErrorNumber());
  return code::PackageDirNotRemoved;
}

// ---- the services object: package save and unpacking -------------------------------------

void CSRCServices::InitPackageExport() { zefInfo_.InitForExport(); }

void CSRCServices::InitPackageImport() { zefInfo_.InitForImport(fileInfo_.fileName); }

std::u16string CSRCServices::PackageMainFile() const { return zefInfo_.MainFilePath(); }

HRESULT CSRCServices::SavePackage(HRESULT failureCode) {
  const std::u16string mainFile = zefInfo_.MainFilePath();
  if (mainFile.empty()) {
    Check(code::NoPackage);
    return code::NoPackage;
  }
  AddProcessingInstruction(fileInfo_.document.Get());
  HRESULT hr = SaveDocument(fileInfo_.document.Get(), mainFile, failureCode);
  Check(hr);
  if (FAILED(hr)) return hr;
  hr = zefInfo_.ZipAndSaveZefFile(fileInfo_.fileName);
  Check(hr);
  return hr;
}

// ---- ISRCZefSource ------------------------------------------------------------------------

HRESULT CSRCServices::GetIsFullApplicationImportExport(VARIANT_BOOL* pvbFullApplication) {
  return TESSEL_METHOD_CATCHALL(&lock_, code::CatchAllWide, [&] {
    CheckPointerArg(pvbFullApplication);
    *pvbFullApplication = EqualsNoCase(fileInfo_.fileExtension, kPackageExtension) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

namespace {

HRESULT PackagePathOut(const CSRCZefInfo& info, bool full, BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) {
  CheckPointerArg(pbstrPath);
  SysFreeString(*pbstrPath);
  *pbstrPath = nullptr;
  if (!info.fullApplication) Raise(code::NoPackage);
  std::u16string path = info.PackagePath(full, vbWithSeparator != VARIANT_FALSE);
  if (path.empty()) Raise(code::PackagePathOutside);
  *pbstrPath = AllocBstr(path);
  return S_OK;
}

void BoolOut(VARIANT_BOOL* out, bool value) { *out = value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

HRESULT CSRCServices::GetFullRootZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) {
  return TESSEL_METHOD(&lock_, [&] { return PackagePathOut(zefInfo_, true, pbstrPath, vbWithSeparator); });
}

HRESULT CSRCServices::GetRelativeZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) {
  return TESSEL_METHOD(&lock_, [&] { return PackagePathOut(zefInfo_, false, pbstrPath, vbWithSeparator); });
}

HRESULT CSRCServices::IsSourceFileExists(BSTR bstrFileName, VARIANT_BOOL* pvbFileExists) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pvbFileExists);
    std::u16string_view name = View(bstrFileName);
    struct stat st;
    BoolOut(pvbFileExists, !name.empty() && (HasWildcard(FileNameOf(name))
                                                 ? AnyEntryMatches(name)
                                                 : ::lstat(sys::NativePath(name).c_str(), &st) == 0));
    return S_OK;
  });
}

// Every existing directory counts, whatever else its attributes say (read-only included).
HRESULT CSRCServices::IsSourceDirectoryExists(BSTR bstrDirectoryName, VARIANT_BOOL* pvbDirectoryExists) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pvbDirectoryExists);
    std::u16string_view name = View(bstrDirectoryName);
    BoolOut(pvbDirectoryExists, !name.empty() && sys::DirectoryExists(name));
    return S_OK;
  });
}

HRESULT CSRCServices::EndZefSession() {
  return TESSEL_METHOD(&lock_, [&] { return RaiseIfFailed(zefInfo_.Reset()); });
}

// ---- ISRCZefExportSource ------------------------------------------------------------------

HRESULT CSRCServices::CreateRelativeZefDirectory(BSTR bstrRelativeDirectory) {
  return TESSEL_METHOD_CATCHALL(&lock_, code::CatchAllPackage, [&] {
    return RaiseIfFailed(zefInfo_.CreateRelativeDirectory(View(bstrRelativeDirectory)));
  });
}

// vbOverWrite is the copy's fail-if-exists flag: true keeps an existing target and fails.
HRESULT CSRCServices::CopyZefFile(BSTR bstrFullFileNameToCopy, BSTR bstrRelativeDirectory, BSTR bstrFileNameWithExt,
                                  VARIANT_BOOL vbOverWrite) {
  return TESSEL_METHOD_CATCHALL(&lock_, code::CatchAllPackage, [&] {
    return RaiseIfFailed(zefInfo_.CopyIntoPackage(View(bstrFullFileNameToCopy), View(bstrRelativeDirectory),
                                                  View(bstrFileNameWithExt), vbOverWrite != VARIANT_FALSE));
  });
}

}  // namespace tessel
