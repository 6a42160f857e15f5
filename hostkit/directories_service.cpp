// Service 113: the temporary directory and, on the same object, the package host.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "host_object.h"
#include "host_state.h"
#include "package_zip.h"
#include "text_util.h"

namespace tessel::hostkit {

namespace {

std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The user's private folder below the temporary directory: made 0700, and refused when it
// is a link, someone else's, or open to others.
std::string PrivateDirectory(const std::string& temp) {
  std::string dir = (temp == "/" ? "" : temp) + "/tessel-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return {};
  return dir;
}

class DirectoriesService final : public HostObject<IRefshelfHostDirectories, IRefshelfPackageHost> {
 public:
  explicit DirectoriesService(std::shared_ptr<HostState> state) : state_(std::move(state)) {}

  HRESULT GetTempDirectory(BSTR* directory) override {
    if (!directory) return E_POINTER;
    *directory = NewBstr(TempDirectory(*state_));
    return S_OK;
  }

  // A directory of this host's own below the user's private folder, so that two processes
  // never share a package working directory.
  HRESULT GetRootDirectory(BSTR* directory) override {
    if (!directory) return E_POINTER;
    *directory = nullptr;
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->packageRoot.empty()) {
      std::string priv = PrivateDirectory(TempDirectory(*state_));
      if (priv.empty()) return E_ACCESSDENIED;
      std::string pattern = priv + "/package-XXXXXX";
      if (!::mkdtemp(pattern.data())) return E_FAIL;
      state_->packageRoot = pattern;
    }
    *directory = NewBstr(state_->packageRoot);
    return S_OK;
  }

  HRESULT ZipDirectory(BSTR directory, BSTR file, BSTR* error) override {
    return Answer(hostkit::ZipDirectory(Utf8Of(directory), Utf8Of(file)), error);
  }

  HRESULT UnzipFile(BSTR directory, BSTR file, BSTR* error) override {
    return Answer(hostkit::UnzipFile(Utf8Of(file), Utf8Of(directory), state_->options.unpackLimits), error);
  }

 private:
  static HRESULT Answer(const PackageResult& result, BSTR* error) {
    if (error) *error = result.error.empty() ? nullptr : NewBstr(result.error);
    return result.code;
  }

  std::shared_ptr<HostState> state_;
};

}  // namespace

std::string TempDirectory(const HostState& state) {
  if (!state.options.tempDirectory.empty()) return WithoutFinalSeparator(state.options.tempDirectory);
  // $TMPDIR as it is, so that one that cannot be used is named in the error; empty is unset.
  const char* env = std::getenv("TMPDIR");
  return WithoutFinalSeparator(env && *env ? env : "/tmp");
}

ComPtr<IRefshelfHostDirectories> MakeDirectoriesService(std::shared_ptr<HostState> state) {
  return MakeHostObject<DirectoriesService>(std::move(state));
}

}  // namespace tessel::hostkit
