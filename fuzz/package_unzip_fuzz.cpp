// The default host's unzipping of a package: arbitrary bytes as the package file, unpacked
// into a fresh directory with small limits. Whatever the bytes, nothing may be written
// outside that directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "fuzz_support.h"
#include "package_zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = fuzz::WorkDirectory();
  const fs::path file = fuzz::WriteFile("package.zef", std::string_view(reinterpret_cast<const char*>(data), size));
  const fs::path target = work / "inside" / "ThirdPartyFullExport";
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
