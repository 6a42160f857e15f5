// Service 147: settings, installation root and product texts.
#include "host_object.h"
#include "host_state.h"
#include "text_util.h"

namespace tessel::hostkit {

namespace {

// Section and key names in the host's settings: the installation root and the programs folder sit
// under INSTALL, the product texts under PRODUCT.
constexpr std::string_view kInstallSection = "INSTALL";
constexpr std::string_view kInstallRootKey = "Root";
constexpr std::string_view kProgramsKey = "Programs";
constexpr std::string_view kProductSection = "PRODUCT";
constexpr std::string_view kProductNameKey = "Name";
constexpr std::string_view kProductVersionKey = "Version";
constexpr std::string_view kDefaultProductName = "Tessel";
constexpr std::string_view kDefaultProductVersion = TESSEL_VERSION;

// Answers the component's settings requests from the shared HostState, and every stored lookup
// goes through Read so that it runs under the state's mutex.
class SettingsService final : public HostObject<IRefshelfSettings> {
 public:
  explicit SettingsService(std::shared_ptr<HostState> state) : state_(std::move(state)) {}

  // The host's own option wins over the stored setting; only when both are empty does the call
  // return S_FALSE with a null path. A slash is appended when missing, so "/opt/tessel" is given
  // as "/opt/tessel/".
  HRESULT GetInstallPath(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    std::string root = state_->options.installRoot;
    if (root.empty()) root = Read(kInstallSection, kInstallRootKey).value_or("");
    if (root.empty()) return S_FALSE;  // the component then looks for its own
    if (root.back() != '/') root += '/';
    *path = NewBstr(root);
    return S_OK;
  }

  // Same order and trailing-slash rule as GetInstallPath, with the programDirectory option and the
  // Programs key.
  HRESULT GetProgramDirectory(BSTR* directory) override {
    if (!directory) return E_POINTER;
    *directory = nullptr;
    std::string folder = state_->options.programDirectory;
    if (folder.empty()) folder = Read(kInstallSection, kProgramsKey).value_or("");
    if (folder.empty()) return S_FALSE;  // the component then looks beside itself
    if (folder.back() != '/') folder += '/';
    *directory = NewBstr(folder);
    return S_OK;
  }

  // The first argument is ignored. A stored value, else a copy of defaultValue, else null is
  // returned, always with S_OK, so the result code doesn't tell a stored value from the default.
  HRESULT ReadSetting(ULONG, BSTR section, BSTR key, BSTR defaultValue, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (auto stored = Read(Utf8Of(section), Utf8Of(key))) {
      *value = NewBstr(*stored);
    } else if (defaultValue) {
      *value = SysAllocStringLen(defaultValue, SysStringLen(defaultValue));
    }
    return S_OK;
  }

  HRESULT GetProductName(BSTR* text) override { return Product(kProductNameKey, kDefaultProductName, text); }
  HRESULT GetProductVersion(BSTR* text) override { return Product(kProductVersionKey, kDefaultProductVersion, text); }

 private:
  // Holds the state's mutex only for the lookup; the returned optional owns its string, so it
  // stays usable after the lock is released.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->settings.Get(section, key);
  }

  // Never returns S_FALSE, unlike the path getters: a missing PRODUCT entry gives the built-in
  // fallback, for example "Tessel" for the name.
  HRESULT Product(std::string_view key, std::string_view fallback, BSTR* text) const {
    if (!text) return E_POINTER;
    *text = NewBstr(Read(kProductSection, key).value_or(std::string(fallback)));
    return S_OK;
  }

  std::shared_ptr<HostState> state_;
};

}  // namespace

// The service keeps its own share of the state, so the state lives at least as long as the
// service.
ComPtr<IRefshelfSettings> MakeSettingsService(std::shared_ptr<HostState> state) {
  return MakeHostObject<SettingsService>(std::move(state));
}

}  // namespace tessel::hostkit
