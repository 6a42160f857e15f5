/*
 * Builds the default host: it finds and loads the INI settings file, then registers settings, text
 * catalogue, message display and directory services in Refshelf by service number. Registration
 * records, for each number, our service and the one registered before it, so that the destructor
 * can restore those that are still ours, latest first. It also installs a trace sink on standard
 * error when no other sink is present and TESSEL_LOG is unset, and takes it away again only while
 * it is still installed. The accessors read the services back from those slots, and the destructor
 * finally removes the package root under the state's mutex.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host_state.h"
#include "tessel/hostkit.h"

namespace tessel::hostkit {

namespace {

constexpr std::string_view kSettingsName = "tessel/tessel.ini";

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// $XDG_CONFIG_HOME/tessel/tessel.ini, else ~/.config/tessel/tessel.ini; empty when absent.
std::string DefaultSettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // XDG_CONFIG_HOME counts only when it is an absolute path; when it is unset, empty or relative,
  // HOME/.config is used, and when neither is set the result is empty.
  if (config && *config == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  }
  if (base.empty()) return {};
  std::string path = base + "/" + std::string(kSettingsName);
  // Only a regular file counts, so a directory or a missing file by that name gives an empty path
  // and the constructor loads nothing.
  return IsRegularFile(path) ? path : std::string();
}

// The component's traces on standard error, one line each.
struct TracesOnStandardError {
  void operator()(const FaultlineEntry& e) const { std::fprintf(stderr, "%s\n", FaultlineFormat(e).c_str()); }
};

}  // namespace

struct DefaultHost::Registration {
  struct Slot {
    ULONG number;
    ComPtr<IUnknown> ours;
    ComPtr<IUnknown> previous;
  };
  std::vector<Slot> slots;

  Slot* Find(ULONG number) {
    for (auto& slot : slots)
      if (slot.number == number) return &slot;
    return nullptr;
  }

  // Registers our service of that number (replacing the one we registered before).
  void Add(ULONG number, IUnknown* service) {
    // A second Add for the same number keeps the service found before the first one, so Remove and
    // the destructor still go back to the original rather than to our earlier service.
    if (Slot* slot = Find(number)) {
      slot->ours = service;
    } else {
      IUnknown* previous = nullptr;
      RefshelfGetService(number, &previous);
      slots.push_back({number, service, ComPtr<IUnknown>::Adopt(previous)});
    }
    RefshelfRegisterService(number, service);
  }

  // Puts back what was registered before ours.
  void Remove(ULONG number) {
    Slot* slot = Find(number);
    if (!slot) return;
    RefshelfRegisterService(number, slot->previous.Get());
    // The index comes from the slot's address in the vector; after the erase, the slot pointer is
    // no longer valid.
    slots.erase(slots.begin() + (slot - slots.data()));
  }

  // The component is silent without a sink: the default host shows its traces on standard
  // error, unless the host installed a sink of its own or TESSEL_LOG names a log file.
  bool showsTraces = false;

  void ShowTraces() {
    const char* log = std::getenv("TESSEL_LOG");
    if (log && *log) return;
    // Setting our sink hands back the one that was there before; if there was one it is put back
    // at once, so a host's own sink wins and showsTraces stays false.
    FaultlineSink previous = FaultlineSetSink(TracesOnStandardError{});
    if (previous)
      FaultlineSetSink(std::move(previous));
    else
      showsTraces = true;
  }

  // Puts back what was registered before, unless someone replaced our service (or sink)
  // meanwhile.
  ~Registration() {
    if (showsTraces) {
      FaultlineSink current = FaultlineSetSink({});
      // target returns non-null only while our stderr sink is still the one installed; any other
      // sink is put back in place.
      if (!current.target<TracesOnStandardError>()) FaultlineSetSink(std::move(current));
    }
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
      IUnknown* current = nullptr;
      RefshelfGetService(it->number, &current);
      ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(current);
      // A service that someone registered after us is left alone; only our own is replaced by the
      // one found before it.
      if (held.Get() == it->ours.Get()) RefshelfRegisterService(it->number, it->previous.Get());
    }
  }

  template <class T>
  ComPtr<T> Get(ULONG number) const {
    for (const auto& slot : slots)
      if (slot.number == number) return slot.ours.As<T>();
    return {};
  }
};

DefaultHost::DefaultHost(HostOptions options) : state_(std::make_shared<HostState>()) {
  // A settings file given in the options takes the place of the default; when both are empty, the
  // settings stay as they were built.
  state_->settingsFile = options.settingsFile.empty() ? DefaultSettingsFile() : options.settingsFile;
  if (!state_->settingsFile.empty()) state_->settings = IniSettings::Load(state_->settingsFile);
  state_->options = std::move(options);

  registration_ = std::make_unique<Registration>();
  registration_->Add(REFSHELF_SETTINGS, MakeSettingsService(state_).Get());
  registration_->Add(REFSHELF_TEXT_CATALOGUE, MakeTextCatalogue().Get());
  registration_->Add(REFSHELF_MESSAGE_DISPLAY, MakeMessageDisplay(state_).Get());
  registration_->Add(REFSHELF_HOST_DIRECTORIES, MakeDirectoriesService(state_).Get());
  registration_->ShowTraces();
}

DefaultHost::~DefaultHost() {
  // Our services are unregistered first, before the package root is removed under the mutex.
  registration_.reset();
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (!state_->packageRoot.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(state_->packageRoot, ec);  // links inside are removed, not followed
  }
}

void DefaultHost::SetHostNode(std::optional<HostNodeDescription> node) {
  if (node) {
    registration_->Add(REFSHELF_HOST_NODE, MakeHostNode(std::move(*node)).Get());
  } else {
    // Removing does nothing when no host node was set before.
    registration_->Remove(REFSHELF_HOST_NODE);
  }
}

void DefaultHost::SetSetting(std::string_view section, std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->settings.Set(section, key, value);
}

std::optional<std::string> DefaultHost::Setting(std::string_view section, std::string_view key) const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->settings.Get(section, key);
}

std::vector<ShownMessage> DefaultHost::Shown() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->shown.InOrder();
}

void DefaultHost::ClearShown() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->shown.Clear();
}

std::string DefaultHost::SettingsFile() const { return state_->settingsFile; }

ComPtr<IRefshelfSettings> DefaultHost::Settings() const {
  return registration_->Get<IRefshelfSettings>(REFSHELF_SETTINGS);
}
ComPtr<IRefshelfTextCatalogue> DefaultHost::TextCatalogue() const {
  return registration_->Get<IRefshelfTextCatalogue>(REFSHELF_TEXT_CATALOGUE);
}
ComPtr<IRefshelfMessageDisplay> DefaultHost::MessageDisplay() const {
  return registration_->Get<IRefshelfMessageDisplay>(REFSHELF_MESSAGE_DISPLAY);
}
ComPtr<IRefshelfHostDirectories> DefaultHost::Directories() const {
  return registration_->Get<IRefshelfHostDirectories>(REFSHELF_HOST_DIRECTORIES);
}
ComPtr<IRefshelfPackageHost> DefaultHost::PackageHost() const {
  // There is no slot of its own: the directory service is asked for the package host interface,
  // which gives an empty pointer when that service does not offer it.
  return registration_->Get<IRefshelfPackageHost>(REFSHELF_HOST_DIRECTORIES);
}

}  // namespace tessel::hostkit
