// What the host's services share: the options, the settings, the shown messages and the
// package root. Every field after `mutex` is guarded by it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ini.h"
#include "tessel/hostkit.h"

namespace tessel::hostkit {

// How many shown messages the host keeps: a long-running host must not grow with them.
inline constexpr std::size_t kShownKept = 1000;

// The last kShownKept messages: once full, a new message takes the place of the oldest and
// the room of its texts, so that a long run of messages allocates and frees nothing.
class ShownMessages {
 public:
  void Add(HRESULT code, std::string_view arg1, std::string_view arg2) {
    if (ring_.size() < kShownKept) {
      ring_.push_back(ShownMessage{code, std::string(arg1), std::string(arg2)});
      return;
    }
    ShownMessage& oldest = ring_[oldest_];
    oldest.code = code;
    oldest.arg1.assign(arg1);
    oldest.arg2.assign(arg2);
    oldest_ = (oldest_ + 1) % ring_.size();
  }
  // In the order they were shown.
  std::vector<ShownMessage> InOrder() const {
    std::vector<ShownMessage> out(ring_.begin() + static_cast<std::ptrdiff_t>(oldest_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_));
    return out;
  }
  void Clear() {
    ring_.clear();
    oldest_ = 0;
  }

 private:
  std::vector<ShownMessage> ring_;
  std::size_t oldest_ = 0;  // once full
};

struct HostState {
  HostOptions options;
  std::string settingsFile;  // the file read, empty for the built-in defaults

  mutable std::mutex mutex;
  IniSettings settings;
  ShownMessages shown;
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
