// The expander of xmill's format on arbitrary bytes: it refuses them with FormatError or
// gives back bytes whose checksum matched, never a fault. Whatever it gives back is then
// compressed and expanded again, and must come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string expanded;
  try {
    expanded = xmill::Expand(input, {.maxSize = 64u << 20});
  } catch (const xmill::FormatError&) {
    return 0;
  }
  const std::string again = xmill::Expand(xmill::Compress(expanded, {.level = 1}));
  if (again != expanded) std::abort();
  return 0;
}
