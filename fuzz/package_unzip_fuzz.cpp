// The default host's unzipping of a package: arbitrary bytes as the package file, unpacked
// into a fresh directory with small limits. Whatever the bytes, nothing may be written
// outside that directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "package_zip.h"

namespace {

namespace fs = std::filesystem;

// The fuzzer's directory: the package file and, beside it, the directory it unpacks into.
const fs::path& WorkDirectory() {
  struct Directory {
    fs::path path;
    Directory() {
      std::string pattern = fs::temp_directory_path() / "tessel-unzip-fuzz-XXXXXX";
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern;
    }
    ~Directory() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Directory dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& work = WorkDirectory();
  const fs::path file = work / "package.zef";
  const fs::path target = work / "inside" / "ThirdPartyFullExport";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const tessel::hostkit::UnpackLimits limits{.maxEntries = 1000, .maxSize = 16u << 20, .maxRatio = 200, .ratioFrom = 1u << 20};
  tessel::hostkit::UnzipFile(file.string(), target.string(), limits);

  // Everything the unzip wrote is below the target.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work, ec)) {
    if (entry.path() != file && entry.path() != work / "inside") std::abort();
  }
  for (const auto& entry : fs::directory_iterator(work / "inside", ec)) {
    if (entry.path() != target) std::abort();
  }
  fs::remove_all(work / "inside", ec);
  return 0;
}
