#include "platform/sys/location.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <system_error>

namespace tessel::sys {

namespace {

std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path() : real;
}

// The loaded object that holds this code: its name as the loader found it, or, for the
// program itself (which the loader leaves unnamed), the program's file.
std::filesystem::path LoadedObjectFile() {
  Dl_info info{};
  link_map* object = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&LoadedObjectFile), &info, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) == 0 ||
      !object)
    return {};
  if (object->l_name && *object->l_name) return Resolved(object->l_name);
  return Resolved("/proc/self/exe");
}

}  // namespace

const std::filesystem::path& ComponentFile() {
  static const std::filesystem::path file = LoadedObjectFile();
  return file;
}

bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& directory) {
  std::error_code ec;
  std::filesystem::path inner = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  std::filesystem::path outer = std::filesystem::weakly_canonical(directory, ec);
  if (ec || outer.empty()) return false;
  if (!outer.has_filename()) outer = outer.parent_path();  // a final separator
  auto [end, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end() && inner != outer;
}

}  // namespace tessel::sys
