// What the host's services share: the options, the settings, the shown messages and the
// package root. Every field after `mutex` is guarded by it.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ini.h"
#include "tessel/hostkit.h"

namespace tessel::hostkit {

// How many shown messages the host keeps: a long-running host must not grow with them.
inline constexpr std::size_t kShownKept = 1000;

struct HostState {
  HostOptions options;
  std::string settingsFile;  // the file read, empty for the built-in defaults

  mutable std::mutex mutex;
  IniSettings settings;
  std::deque<ShownMessage> shown;  // the last kShownKept
  std::string packageRoot;  // made on first request, removed with the host
};

// The service objects, each sharing the host's state.
ComPtr<IRefshelfSettings> MakeSettingsService(std::shared_ptr<HostState> state);
ComPtr<IRefshelfTextCatalogue> MakeTextCatalogue();
ComPtr<IRefshelfMessageDisplay> MakeMessageDisplay(std::shared_ptr<HostState> state);
ComPtr<IRefshelfHostDirectories> MakeDirectoriesService(std::shared_ptr<HostState> state);

// The system's temporary directory, or the one of the options; no final separator.
std::string TempDirectory(const HostState& state);

}  // namespace tessel::hostkit
