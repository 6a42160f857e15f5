// Shared by the fuzz targets: the default host (silent), a private directory removed when the
// fuzzer ends, files written into it, and the input cut into parts.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <tessel/hostkit.h>
#include <tessel/tessel.h>

namespace fuzz {

inline void Setup() {
  static const bool done = [] {
    static tessel::hostkit::DefaultHost host;
    FaultlineSetSink([](const FaultlineEntry&) {});
    return true;
  }();
  (void)done;
}

// The directory of the target's files ("/" at its end), removed when the fuzzer ends.
inline const std::string& WorkDirectory() {
  struct Directory {
    std::string path;
    Directory() {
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
