// tessel pack and unpack, and what the other commands do with packages (".zef"): the files
// that an export adds, and the files that info lists and check checks. Packages are made
// and read through the component as the workbench does it: an export of a package fills
// the component's working directory (the main file "velora.xef" and the host's files) and
// the save zips it; an import unzips the package into that directory.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "cli.h"
#include "command.h"

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainFile = "velora.xef";
constexpr std::string_view kFailedTrace = " Failed Path=";
constexpr std::string_view kErrorPart = ", Error=";

std::mutex gFailureMutex;
std::string gPackageFailure;

// Whether a directory inside the package is its top (where the main file is).
bool IsTop(const std::string& directory) { return fs::path("/" + directory).lexically_normal() == "/"; }

// Whether a directory inside the package would take the main file's place.
bool TakesMainFilesPlace(const std::string& directory) {
  const fs::path normal = fs::path("/" + directory).lexically_normal();
  auto step = std::next(normal.begin());
  return step != normal.end() && *step == kMainFile;
}

// Creates the directories of a relative path one level at a time (the component makes the
// last level only); the component refuses a path that leaves the package.
void CreateDirectories(ISRCZefExportSource* package, const std::string& directory, const std::string& where,
                       std::set<std::string>& made) {
  std::string path;
  for (const auto& step : fs::path(directory)) {
    std::string name = step.generic_string();
    if (name.empty() || name == "/" || name == ".") continue;
    path += (path.empty() ? "" : "/") + name;
    if (made.insert(path).second) Require(package->CreateRelativeZefDirectory(Bstr(path.c_str())), where);
  }
}

// The permission bits that the user's file creation mask leaves to a new directory.
fs::perms NewDirectoryPermissions() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return fs::perms::all & ~static_cast<fs::perms>(mask);
}

}  // namespace

std::string WorkingDirectoryOf(IUnknown* services) {
  ComPtr<ISRCZefSource> zef;
  Bstr path;
  if (FAILED(services->QueryInterface(IID_ISRCZefSource, zef.ReleaseAndGetVoidAddress())) ||
      FAILED(zef->GetFullRootZefPath(&path, VARIANT_FALSE)))
    return {};
  return path.Utf8();
}

namespace {

// A package unzipped by the component, without loading its main file.
ComPtr<ISRCImportSource> OpenPackage(const InputFile& input) {
  TakePackageFailure();
  auto services = NewServices<ISRCImportSource>();
  Require(services->InitImportWithoutDlg(Bstr(input.Path().c_str())), input.DisplayName());
  if (WorkingDirectoryOf(services.Get()).empty())
    throw CommandError{static_cast<HRESULT>(0xA8730090), WithPackageFailure(input.DisplayName())};
  return services;
}

// The files of a directory, by name relative to it, sorted; directories end with "/".
std::vector<std::string> FilesBelow(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    std::string name = entry.path().lexically_relative(directory).generic_string();
    names.push_back(entry.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An exchange file inside a package: its extension is ".x" and two letters (".xml" aside).
bool IsExchangeFile(const std::string& name) {
  std::string extension = UpperExtension(name);
  return extension.size() == 3 && extension[0] == 'X' && extension != "XML";
}

// A directory beside `target`, private until it is put in place. Its name begins with at
// most 100 bytes of the target's (whole characters), so that it fits where the target does.
std::string StagingDirectoryFor(const fs::path& target) {
  fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = target.filename().string();
  if (name.size() > 100) {
    std::size_t end = 100;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  std::string pattern = (parent / ("." + name + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw CommandError{kToolFault, target.string() + ": cannot create a directory beside it: " + std::strerror(errno)};
  return pattern;
}

int RunUnpack(const std::string& file, const std::string& out) {
  InputFile input(file, "zef");
  if (input.Extension() != "ZEF") throw UsageError(file + ": a package's name ends with .zef");
  const fs::path target(out);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec)) && !(fs::is_directory(fs::symlink_status(target, ec)) && fs::is_empty(target, ec)))
    throw CommandError{kToolFault, out + ": exists and is not an empty directory"};

  auto services = OpenPackage(input);
  // The files are copied beside the target, and the copy then takes the target's place:
  // an unpacking that fails leaves nothing behind.
  std::string staging = StagingDirectoryFor(target);
  fs::copy(WorkingDirectoryOf(services.Get()), staging, fs::copy_options::recursive, ec);
  if (!ec) fs::permissions(staging, NewDirectoryPermissions(), ec);
  if (!ec && ::rename(staging.c_str(), out.c_str()) != 0) ec.assign(errno, std::generic_category());
  if (ec) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw CommandError{kToolFault, out + ": " + ec.message()};
  }
  EndPackage(services.Get());
  services->EndImport();
  return 0;
}

int RunPack(const std::string& directory, const std::string& out) {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) throw CommandError{kToolFault, directory + ": no such directory"};
  const fs::path main = fs::path(directory) / kMainFile;
  if (!fs::is_regular_file(main, ec))
    throw CommandError{kToolFault, directory + ": holds no velora.xef, the package's main file"};
  if (UpperExtension(out) != "ZEF") throw UsageError(out + ": a package's name ends with .zef");

  std::vector<PackageFile> files;
  for (auto it = fs::recursive_directory_iterator(directory, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(directory);
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) {
      files.push_back({"", relative.generic_string()});
    } else if (relative != kMainFile) {
      std::error_code notThere;
      if (fs::equivalent(it->path(), out, notThere)) continue;  // an earlier package written into the directory
      if (!fs::is_regular_file(it->status()))  // a link to a file counts as that file
        throw CommandError{kToolFault, it->path().string() + ": neither a file nor a directory: not packed"};
      files.push_back({it->path().string(), relative.parent_path().generic_string()});
    }
  }
  if (ec) throw CommandError{kToolFault, directory + ": " + ec.message()};
  std::sort(files.begin(), files.end(), [](const PackageFile& a, const PackageFile& b) {
    return std::tie(a.directory, a.file) < std::tie(b.directory, b.file);
  });
  return ExportDocument(main.string(), out, "", files);
}

struct PackArguments {
  std::string in, out;
};

const RegisterCommand kPack{{"pack", 64, "Make a package (.zef) of a directory that holds velora.xef",
                             "  tessel pack application -o application.zef",
                             [](CLI::App& command) -> Action {
                               auto a = std::make_shared<PackArguments>();
                               command.add_option("DIR", a->in, "directory: velora.xef and the package's other files")
                                   ->required();
                               command.add_option("-o,--output", a->out, "package to write (.zef)")->required();
                               return [a] { return RunPack(a->in, a->out); };
                             }}};

const RegisterCommand kUnpack{{"unpack", 65, "Unpack a package (.zef) into a new directory",
                               "  tessel unpack samples/application.zef -o application",
                               [](CLI::App& command) -> Action {
                                 auto a = std::make_shared<PackArguments>();
                                 command.add_option("FILE", a->in, "package (.zef)")->required();
                                 command.add_option("-o,--output", a->out, "directory to make (absent or empty)")
                                     ->required();
                                 return [a] { return RunUnpack(a->in, a->out); };
                               }}};

}  // namespace

void NotePackageTrace(const FaultlineEntry& entry) {
  if (entry.kind != FaultlineEntry::Kind::Trace || !entry.text.starts_with("CSRCZefInfo::") ||
      entry.text.find(kFailedTrace) == std::string::npos)
    return;
  auto error = entry.text.find(kErrorPart);
  std::lock_guard<std::mutex> guard(gFailureMutex);
  gPackageFailure = error == std::string::npos ? std::string() : entry.text.substr(error + kErrorPart.size());
}

std::string TakePackageFailure() {
  std::lock_guard<std::mutex> guard(gFailureMutex);
  return std::exchange(gPackageFailure, {});
}

PackageFile ParseAddOption(const std::string& value) {
  std::error_code ec;
  auto colon = value.rfind(':');
  if (colon == std::string::npos || fs::exists(value, ec)) return {value, ""};
  return {value.substr(0, colon), value.substr(colon + 1)};
}

void AddToPackage(ISRCExportSource* exporter, const std::vector<PackageFile>& files) {
  ComPtr<ISRCZefExportSource> package;
  Require(exporter->QueryInterface(IID_ISRCZefExportSource, package.ReleaseAndGetVoidAddress()));
  std::set<std::string> made;
  for (const PackageFile& f : files) {
    const std::string where = f.directory.empty() ? f.file : f.file + ":" + f.directory;
    if (TakesMainFilesPlace(f.directory)) throw UsageError(where + ": velora.xef is the package's main file");
    CreateDirectories(package.Get(), f.directory, where, made);
    if (f.file.empty()) continue;
    std::error_code ec;
    if (fs::is_directory(f.file, ec)) throw UsageError(f.file + ": a directory: --add takes one file at a time");
    if (!fs::is_regular_file(f.file, ec)) throw CommandError{static_cast<HRESULT>(0xA8730091), f.file};
    const std::string name = fs::path(f.file).filename().string();
    if (name == kMainFile && IsTop(f.directory)) throw UsageError(where + ": velora.xef is the package's main file");
    // An existing target stays and the copy fails: two files of one name are a mistake.
    Require(package->CopyZefFile(Bstr(fs::absolute(f.file).string().c_str()),
                                 Bstr(f.directory.empty() ? "." : f.directory.c_str()), Bstr(name.c_str()), VARIANT_TRUE),
            where);
  }
}

std::string WithPackageFailure(const std::string& displayName) {
  std::string reason = TakePackageFailure();
  return reason.empty() ? displayName : displayName + ": " + reason;
}

std::string KeepPackageMainFile(ISRCImportSource* services) {
  static std::atomic<int> kept{0};
  const std::string work = WorkingDirectoryOf(services);
  const fs::path main = fs::path(work) / kMainFile;
  std::error_code ec;
  if (work.empty() || !fs::is_regular_file(main, ec)) return {};
  const std::string copy = ToolTempDirectory() + "package-main-" + std::to_string(++kept) + ".xef";
  fs::create_hard_link(main, copy, ec);
  if (ec) fs::copy_file(main, copy, ec);
  return ec ? std::string() : copy;
}

void EndPackage(IUnknown* services) {
  ComPtr<ISRCZefSource> zef;
  if (SUCCEEDED(services->QueryInterface(IID_ISRCZefSource, zef.ReleaseAndGetVoidAddress())) &&
      !WorkingDirectoryOf(services).empty())
    zef->EndZefSession();
}

int DescribePackage(const InputFile& input) {
  auto services = OpenPackage(input);
  std::string work = WorkingDirectoryOf(services.Get());
  const bool listed = !JsonReports() && Options().verbosity >= 0;
  if (listed) {
    std::printf("package:        %s (%ju bytes)\n", input.DisplayName().c_str(),
                static_cast<std::uintmax_t>(fs::file_size(input.Path())));
    auto names = FilesBelow(work);
    std::printf("files:          %zu\n", names.size());
    for (const auto& name : names) {
      if (name.back() == '/')
        std::printf("  %s\n", name.c_str());
      else
        std::printf("  %-40s %ju bytes\n", name.c_str(), static_cast<std::uintmax_t>(fs::file_size(work + "/" + name)));
    }
  }
  const std::string main = work + "/" + std::string(kMainFile);
  if (fs::is_regular_file(main)) {
    if (listed) std::printf("main file:\n");
    DescribeDocument(InputFile(main, "xml", input.DisplayName() + ":" + std::string(kMainFile)));
  } else if (JsonReports()) {
    FileReport report;
    report.file = input.DisplayName();
    report.reason = "no velora.xef, the package's main file";
    EmitJson(report);
  } else if (listed) {
    std::printf("main file:      none (no velora.xef)\n");
  }
  EndPackage(services.Get());
  services->EndImport();
  return 0;
}

bool CheckPackage(const InputFile& input, const std::string& name) {
  auto services = OpenPackage(input);
  std::string work = WorkingDirectoryOf(services.Get());
  bool allGood = true;
  if (!fs::is_regular_file(work + "/" + std::string(kMainFile))) {
    FileReport report;
    report.file = name;
    report.status = "failed";
    report.reason = "no velora.xef, the package's main file";
    EmitCheckReport(report);
    allGood = false;
  }
  for (const auto& file : FilesBelow(work)) {
    if (file.back() == '/' || !IsExchangeFile(file)) continue;
    // The main file is of the package's kind, whatever its own extension says.
    std::string extension = file == kMainFile ? "ZEF" : UpperExtension(file);
    allGood = CheckExchangeFile(InputFile(work + "/" + file, "xml", name + ":" + file), name + ":" + file, extension) &&
              allGood;
  }
  EndPackage(services.Get());
  services->EndImport();
  return allGood;
}

}  // namespace tessel::cli
