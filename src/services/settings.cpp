// The services object's construction, ISRCSetting, the state display flag, the working
// directory with the copied schema files, temporary names and the host bridge.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tessel/about.h"
#include "tessel/work_area.h"

#include "frame/fault.h"
#include "frame/module.h"
#include "frame/services_catalogue.h"
#include "platform/com/factory.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/location.h"
#include "platform/sys/syserror.h"
#include "platform/sys/work_area.h"
#include "services/services.h"

namespace tessel {

IClassFactory* ServicesClassObject() { return &ClassFactory<CSRCServices>::Instance(); }

CSRCServices::CSRCServices() : exportChoiceCursor_(exportChoices_.end()), importProblemCursor_(importProblems_.end()) {}

CSRCServices::~CSRCServices() = default;

// ---- file information ---------------------------------------------------------------------

void CXMLDocFileInfo::Reset() {
  document = nullptr;
  secondNode = nullptr;
  fileName.clear();
  dtdFilePath.clear();
  dtdFileName.clear();
  xslFileName.clear();
  fileExtension.clear();
  fullDTDFileNameState = false;
}

std::u16string CXMLDocFileInfo::FullDTDFileName() const {
  return fullDTDFileNameState ? dtdFilePath + dtdFileName : dtdFileName;
}

std::u16string CXMLDocFileInfo::SchemaFile(std::u16string_view name) const {
  return sys::WithSeparator(dtdFilePath) + std::u16string(name);
}

// ---- ISRCSetting ----------------------------------------------------------------------------

namespace {

// The four checked text getters: pointer check, the old text freed, a copy (null when empty).
HRESULT GetText(CriticalSection* lock, const std::u16string& field, BSTR* out, Site site) {
  return Boundary(lock, code::CatchAllWide, site, [&] {
    CheckPointerArg(out, site);
    SysFreeString(*out);
    *out = nullptr;
    if (!field.empty()) *out = AllocBstr(field);
    return S_OK;
  });
}

HRESULT SetText(CriticalSection* lock, std::u16string& field, BSTR value, Site site) {
  return Boundary(lock, code::CatchAll, site, [&] {
    field.assign(View(value));
    return S_OK;
  });
}

}  // namespace

HRESULT CSRCServices::Reset() {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.Reset();
    return S_OK;
  });
}

HRESULT CSRCServices::GetFileName(BSTR* p) { return GetText(&lock_, fileInfo_.fileName, p, Site::Here()); }
HRESULT CSRCServices::SetFileName(BSTR v) { return SetText(&lock_, fileInfo_.fileName, v, Site::Here()); }
HRESULT CSRCServices::GetDTDFilePath(BSTR* p) { return GetText(&lock_, fileInfo_.dtdFilePath, p, Site::Here()); }
HRESULT CSRCServices::SetDTDFilePath(BSTR v) { return SetText(&lock_, fileInfo_.dtdFilePath, v, Site::Here()); }
HRESULT CSRCServices::GetDTDFileName(BSTR* p) { return GetText(&lock_, fileInfo_.dtdFileName, p, Site::Here()); }
HRESULT CSRCServices::SetDTDFileName(BSTR v) { return SetText(&lock_, fileInfo_.dtdFileName, v, Site::Here()); }
HRESULT CSRCServices::GetXSLFileName(BSTR* p) { return GetText(&lock_, fileInfo_.xslFileName, p, Site::Here()); }
HRESULT CSRCServices::SetXSLFileName(BSTR v) { return SetText(&lock_, fileInfo_.xslFileName, v, Site::Here()); }
HRESULT CSRCServices::SetFileExtension(BSTR v) { return SetText(&lock_, fileInfo_.fileExtension, v, Site::Here()); }

HRESULT CSRCServices::GetFileExtension(BSTR* p) {
  // Copied at once, like the original: the caller's old text is not freed. A null pointer
  // is refused rather than written through.
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(p);
    *p = fileInfo_.fileExtension.empty() ? nullptr : AllocBstr(fileInfo_.fileExtension);
    return S_OK;
  });
}

HRESULT CSRCServices::GetFullDTDFileNameState(char* p) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(p);
    *p = fileInfo_.fullDTDFileNameState ? 1 : 0;
    return S_OK;
  });
}

HRESULT CSRCServices::SetFullDTDFileNameState(char v) {
  return TESSEL_METHOD(&lock_, [&] {
    fileInfo_.fullDTDFileNameState = v != 0;
    return S_OK;
  });
}

HRESULT CSRCServices::SetDisplayImportWizard(char v) {
  return TESSEL_METHOD(&lock_, [&] {
    displayImportWizard_ = v;
    return S_OK;
  });
}

HRESULT CSRCServices::GetDisplayImportWizard(char* p) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(p);
    *p = displayImportWizard_;
    return S_OK;
  });
}

// ---- state display (ISRCNorvikServices) ----------------------------------------------------

HRESULT CSRCServices::SetStateDisplayMessage(USHORT usState) {
  return TESSEL_METHOD(nullptr, [&] {
    stateDisplayMessage_ = usState != 0 ? 1 : 0;
    return S_OK;
  });
}

HRESULT CSRCServices::GetStateDisplayMessage(USHORT* usState) {
  return TESSEL_METHOD(nullptr, [&] {
    if (!usState) return E_INVALIDARG;
    *usState = stateDisplayMessage_;
    return S_OK;
  });
}

// ---- working directory and temporary names -------------------------------------------------

namespace {

constexpr std::u16string_view kSchemaFolder = u"SrcXmlSchema";
constexpr std::u16string_view kVeloraFolder = u"VELORA";
constexpr std::u16string_view kTempPrefix = u"ZR";

// Installation roots in the order they are tried after the settings service: the
// environment; the data installed with the component, found from where the component lies
// (<prefix>/share/tessel beside <prefix>/lib) so that a moved installation keeps working;
// and, for a component that runs from its build tree, the source tree it was built from.
// An installed component never looks there: when its data is missing, the installed place
// is returned for the caller to report.
std::u16string InstallRootFromEnvironment() {
  const char* env = std::getenv("TESSEL_INSTALL_ROOT");
  if (env && *env) return sys::FromNativePath(env);
  const std::filesystem::path& component = sys::ComponentFile();
  std::u16string installed;
#ifdef TESSEL_INSTALLED_DATA
  if (!component.empty()) {
    installed = sys::FromNativePath((component.parent_path() / TESSEL_INSTALLED_DATA).lexically_normal().native());
    if (sys::DirectoryExists(sys::WithSeparator(installed) + std::u16string(kSchemaFolder))) return installed;
  }
#endif
#if defined(TESSEL_BUILD_SCHEMA_ROOT) && defined(TESSEL_BUILD_DIR)
  if (!component.empty() && sys::LiesInside(component, TESSEL_BUILD_DIR)) return FromUtf8(TESSEL_BUILD_SCHEMA_ROOT);
#endif
  return installed;
}

}  // namespace

namespace {

// The directory below which the working area is made: the host's temporary directory, else
// the system's.
std::u16string WorkAreaBase() {
  if (auto dirs = GetService<IRefshelfHostDirectories>(REFSHELF_HOST_DIRECTORIES)) {
    Bstr dir;
    HRESULT hr = dirs->GetTempDirectory(&dir);
    Check(hr);
    if (SUCCEEDED(hr) && !dir.Empty()) return sys::WithSeparator(dir.View());
  }
  return sys::SystemTempDirectory();
}

}  // namespace

std::u16string CSRCServices::GetTempFileName(bool directoryOnly) {
  std::u16string base = WorkAreaBase();
  std::u16string area = sys::ProcessWorkArea(base);
  if (area.empty()) {
    ReportSystemError(code::SystemCallFailed, "GetTempPath : private directory not available in " + ToUtf8(base));
    return {};
  }
  if (directoryOnly) return area;
  std::u16string file = sys::MakeTempFile(area, kTempPrefix);
  if (file.empty()) ReportSystemError(code::SystemCallFailed, "GetTempFileName : no temporary file");
  return file;
}

namespace {

// The installation's schema folder, with a final separator: below the root that the
// settings service gives, else below the first root of the environment (or its "VELORA"
// folder). When it is missing, the place looked in (reported when `report`); empty when no
// root is known.
std::u16string InstalledSchemaFolder(bool report) {
  std::u16string root;
  if (auto settings = GetService<IRefshelfSettings>(REFSHELF_SETTINGS)) {
    Bstr path;
    HRESULT hr = settings->GetInstallPath(&path);
    if (report) Check(hr);
    if (SUCCEEDED(hr)) root = path.View();
  }
  if (root.empty()) {
    root = InstallRootFromEnvironment();
    if (!root.empty()) {
      root = sys::WithSeparator(root);
      if (!sys::DirectoryExists(root + std::u16string(kSchemaFolder))) {
        std::u16string velora = root + std::u16string(kVeloraFolder) + sys::kSeparator;
        if (sys::DirectoryExists(velora + std::u16string(kSchemaFolder))) {
          root = velora;
        } else if (report) {
          ReportSystemError(code::RegistryValueMissing, ToUtf8(velora + std::u16string(kSchemaFolder)));
        }
      }
    }
  }
  if (root.empty()) return {};
  return sys::WithSeparator(sys::WithSeparator(root) + std::u16string(kSchemaFolder));
}

}  // namespace

void CSRCServices::CopySchemaFiles() {
  workingDirectory_ = GetTempFileName(true);
  std::u16string schemaDir = InstalledSchemaFolder(true);
  if (schemaDir.empty() || workingDirectory_.empty()) return;

  DIR* dir = ::opendir(sys::NativePath(schemaDir).c_str());
  if (!dir) return;
  bool complete = true;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::u16string name = sys::FromNativePath(entry->d_name);
    std::u16string source = schemaDir + name;
    if (!sys::IsRegularFile(source)) continue;
    std::u16string target = workingDirectory_ + name;
    if (sys::FileExists(target)) continue;
    // A copy is made writable for its owner (the installed files may be read-only); a copy
    // that another object made meanwhile is no failure.
    bool failed = sys::CopyFile(source, target, true)
                      ? !sys::MakeOwnerWritable(target)
                      : sys::LastError() != sys::err::FileExists && sys::LastError() != sys::err::AlreadyExists;
    if (failed) {
      ReportSystemError(code::FileNotAccessible, ToUtf8(target));
      complete = false;
    }
    errno = 0;
  }
  if (errno != 0) {
    sys::SetLastErrorFromErrno();
    ReportSystemError(code::FileNotAccessible, "DTD copy error");
    complete = false;
  }
  ::closedir(dir);
  // Without all the copies (a full disk), the installed files are read where they lie rather
  // than a folder that lacks some of them.
  if (!complete) {
    Trace("Schema files read from %s: their copies could not all be made", schemaDir);
    workingDirectory_ = schemaDir;
  }
}

std::u16string CSRCServices::GetSchemaDirectory() {
  if (workingDirectory_.empty()) CopySchemaFiles();
  return workingDirectory_;
}

ComPtr<ISRCOutgoingSingleton> CSRCServices::GetHostBridge() {
  Lock guard(lock_);
  if (!hostBridge_) {
    HRESULT hr = CreateComponentInstance(CLSID_SRCOutgoingSingleton, IID_ISRCOutgoingSingleton,
                                         hostBridge_.ReleaseAndGetVoidAddress());
    Check(hr);
  }
  return hostBridge_;
}

HRESULT CSRCServices::SelectFileThroughHost(USHORT service, USHORT fileKind, Bstr& fileName, Bstr& extension) {
  ComPtr<ISRCOutgoingSingleton> bridge = GetHostBridge();
  NotNull(bridge.Get());
  Check(bridge->OnFire_OnUnlockOutputSheet(service));
  HRESULT hr = bridge->OnFire_OnSelectFile(static_cast<ISRCExportSource*>(this), service, fileKind, &fileName,
                                           &extension);
  Check(hr);
  return hr;
}

}  // namespace tessel

std::string TesselWorkArea(std::string* base) {
  std::u16string below = tessel::WorkAreaBase();
  if (base) *base = tessel::ToUtf8(below);
  return tessel::ToUtf8(tessel::sys::ProcessWorkArea(below));
}

std::string TesselSchemaFolder() { return tessel::ToUtf8(tessel::InstalledSchemaFolder(false)); }
