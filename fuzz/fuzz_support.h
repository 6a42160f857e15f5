// Shared by the fuzz targets: the default host (silent), a private directory removed when the
// fuzzer ends, files written into it, and the input cut into parts.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/hostkit.h>
#include <tessel/tessel.h>

namespace fuzz {

// The files of the targets and the component's working area go to a memory file system
// where there is one (unless TMPDIR says otherwise): on a disk, every file rewritten costs a
// flush.
inline void PreferMemoryFileSystem() {
  static const bool done = [] {
    if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    return true;
  }();
  (void)done;
}

inline tessel::hostkit::DefaultHost& Host() {
  static tessel::hostkit::DefaultHost* host = [] {
    PreferMemoryFileSystem();
    static tessel::hostkit::DefaultHost instance;
    FaultlineSetSink([](const FaultlineEntry&) {});
    return &instance;
  }();
  return *host;
}

inline void Setup() { (void)Host(); }

// One input of a target that runs the component with the default host. The messages the
// host keeps are dropped at its end, so that an input holds no memory once done and the
// fuzzer's leak check (run whenever an input ends with more blocks than it began) stays rare.
struct Input {
  Input() { Setup(); }
  ~Input() { Host().ClearShown(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
};

// The directory of the target's files ("/" at its end), removed when the fuzzer ends.
inline const std::string& WorkDirectory() {
  struct Directory {
    std::string path;
    Directory() {
      PreferMemoryFileSystem();
      std::string pattern = std::filesystem::temp_directory_path() / "tessel-fuzz-XXXXXX";
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern + "/";
    }
    ~Directory() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Directory dir;
  return dir.path;
}

inline std::string WriteFile(const std::string& name, std::string_view bytes) {
  const std::string path = WorkDirectory() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// WriteFile for a file that the component only reads: left as it is when the last input
// wrote the same bytes, so that what the component keeps of an unchanged file (a compiled
// style sheet) is kept from one input to the next, as in a workbench.
inline std::string WriteFileOnChange(const std::string& name, std::string_view bytes) {
  static std::map<std::string, std::string> written;
  auto [at, added] = written.try_emplace(name);
  if (!added && at->second == bytes) return WorkDirectory() + name;
  at->second.assign(bytes);
  return WriteFile(name, bytes);
}

// The input cut at each "\x01\x01" into at most `parts` parts (the last takes the rest).
inline std::vector<std::string_view> Parts(const std::uint8_t* data, std::size_t size, std::size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    auto at = rest.find("\x01\x01");
    if (at == std::string_view::npos) break;
    out.push_back(rest.substr(0, at));
    rest = rest.substr(at + 2);
  }
  out.push_back(rest);
  out.resize(parts);
  return out;
}

template <class I>
ComPtr<I> NewServices(REFIID iid) {
  ComPtr<I> services;
  CoCreateInstance(CLSID_SRCServices, nullptr, CLSCTX_INPROC_SERVER, iid, services.ReleaseAndGetVoidAddress());
  if (!services) std::abort();
  return services;
}

}  // namespace fuzz
