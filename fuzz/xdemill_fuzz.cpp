// The expander of xmill's format on arbitrary bytes: it refuses them with FormatError or
// gives back bytes whose checksum matched, never a fault. Whatever it gives back is then
// compressed and expanded again, and must come back the same. An input whose first byte is
// odd goes straight to the rebuilding of XML from its split form (which the checksum and the
// back end otherwise shield from most changed bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format.h"
#include "xml_split.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kLimit = 64u << 20;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string expanded;
  try {
    expanded = size > 0 && (data[0] & 1) ? xmill::JoinXml(input.substr(1), kLimit) : xmill::Expand(input, {.maxSize = kLimit});
  } catch (const xmill::FormatError&) {
    return 0;
  }
  const std::string again = xmill::Expand(xmill::Compress(expanded, {.level = 1}));
  if (again != expanded) std::abort();
  return 0;
}
